/*
 * Finds main bodies by name and translates node or element numbers along a main body into a
 * structure body and a local number. Both translations first find the main body, then walk its
 * bodies in order with a running sum of their element counts, which the caller's function
 * supplies. They depend on the body indices filled by the build: while that count is 0 no body is
 * found.
 */
#include "multibody/body/main_body_lookup.hpp"

#include <string>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

// One template serves const and non-const lists. The result refers to the caller's own element, so
// it must not be kept across a change that reallocates the list.
template <class MainBody>
MainBody& find_in(std::span<MainBody> main_bodies, std::string_view name) {
    const std::string_view wanted = numerics::trim_trailing_blanks(name);
    for (auto& main_body : main_bodies) {
        if (numerics::trim_trailing_blanks(main_body.name) == wanted) return main_body;
    }
    numerics::stop_program_logged("Main body not found, name: " + std::string(wanted));
}

}  // namespace

main_body_type& find_main_body(std::span<main_body_type> main_bodies, std::string_view name) {
    return find_in(main_bodies, name);
}

const main_body_type& find_main_body(std::span<const main_body_type> main_bodies, std::string_view name) {
    return find_in(main_bodies, name);
}

// The span is written out because template deduction does not convert a vector to one.
main_body_type& find_main_body(std::vector<main_body_type>& main_bodies, std::string_view name) {
    return find_in(std::span<main_body_type>(main_bodies), name);
}

const main_body_type& find_main_body(const std::vector<main_body_type>& main_bodies, std::string_view name) {
    return find_in(std::span<const main_body_type>(main_bodies), name);
}

std::optional<body_location> locate_body_by_node(std::span<const main_body_type> main_bodies,
                                                 const body_element_count& n_elements, std::string_view name,
                                                 std::int32_t node, std::int32_t side, bool log_failure) {
    const main_body_type& main_body = find_main_body(main_bodies, name);
    std::int32_t elements_before = 0;  // E_(j-1)
    // A node below 1 would give a local node outside its body; it is refused
    // like a node beyond the main body.
    for (std::int32_t j = 0; node >= 1 && j < main_body.n_body_indices; ++j) {
        // Here node >= elements_before + 1 holds on every pass, so local numbers start at 1. With
        // bodies of 3 and 2 elements, node 4 on side 0 is local node 4 of the first body; on
        // another side it passes on and becomes 4 - 3 = 1 of the second.
        const std::int32_t body_index = main_body.body_indices[j];
        const std::int32_t n_j = n_elements(body_index);
        const std::int32_t last_node = elements_before + n_j + 1;  // L_j = E_j + 1
        if (node < last_node) return body_location{body_index, node - elements_before};
        if (node == last_node && side == 0) return body_location{body_index, n_j + 1};
        elements_before += n_j;
    }
    if (log_failure) {
        numerics::log("*** ERROR *** Error finding body based on main body name and node number, name: ",
                      numerics::trim_trailing_blanks(name), " node:", node);
    }
    return std::nullopt;
}

std::optional<body_location> locate_body_by_element(std::span<const main_body_type> main_bodies,
                                                    const body_element_count& n_elements, std::string_view name,
                                                    std::int32_t element) {
    const main_body_type& main_body = find_main_body(main_bodies, name);
    std::int32_t elements_before = 0;
    for (std::int32_t j = 0; element >= 1 && j < main_body.n_body_indices; ++j) {
        const std::int32_t body_index = main_body.body_indices[j];
        const std::int32_t elements_through = elements_before + n_elements(body_index);  // E_j
        // An element belongs to one body only, so no side is needed. With 3 and 2 elements,
        // element 3 is the first body's last, and element 4 gives 4 - 3 = 1 in the second.
        if (elements_through >= element) return body_location{body_index, element - elements_before};
        elements_before = elements_through;
    }
    numerics::log("*** ERROR *** Error finding body based on main body name and element number, name: ",
                  numerics::trim_trailing_blanks(name), element);
    return std::nullopt;
}

}  // namespace multibody
