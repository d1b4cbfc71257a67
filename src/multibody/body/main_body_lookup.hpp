#pragma once
// Lookups of main bodies by name, and of the body that holds a node or an
// element numbered along a main body.
//
// Numbering along a main body: nodes 1 to nnodes, element k joins nodes k and
// k + 1. The main body is cut into bodies in order; consecutive bodies share
// their boundary node and each body numbers its own nodes and elements from 1.
// With E_j the elements of bodies 1 to j (E_0 = 0), body j holds main-body
// nodes E_(j-1) + 1 to E_j + 1 and elements E_(j-1) + 1 to E_j. The word
// `last` of the inputs is resolved to nnodes by their readers; these lookups
// take numbers only.
#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "multibody/body/main_body.hpp"

namespace multibody {

// The first main body, in list order, whose name equals `name` (trailing
// blanks do not count; case does). When none matches: logs "*** ERROR ***
// Main body not found, name: " with the name and stops the program
// (numerics::model_error).
main_body_type& find_main_body(std::span<main_body_type> main_bodies, std::string_view name);
const main_body_type& find_main_body(std::span<const main_body_type> main_bodies, std::string_view name);
main_body_type& find_main_body(std::vector<main_body_type>& main_bodies, std::string_view name);
const main_body_type& find_main_body(const std::vector<main_body_type>& main_bodies, std::string_view name);

// A body of the structure found by a lookup: its 0-based position in the
// structure's body list and the node or element number within that body.
struct body_location {
    std::int32_t body_index = 0;
    std::int32_t local_number = 0;
};

// Gives the number of elements of the structure body at a 0-based position.
using body_element_count = std::function<std::int32_t(std::int32_t body_index)>;

// The body of main body `name` that holds main-body node `node`. At a
// boundary node shared by two bodies, side 0 picks the body that ends there
// and any other side the body that starts there. No body (after the message
// "*** ERROR *** Error finding body based on main body name and node number,
// name: ") when the node lies below 1 or beyond the main body, or is its last
// node asked for with a non-zero side. The lookup of the name stops the program when it
// fails. Without `log_failure` the caller reports a missing node itself (the
// orientation placement names the orientation that asked for it).
std::optional<body_location> locate_body_by_node(std::span<const main_body_type> main_bodies,
                                                 const body_element_count& n_elements, std::string_view name,
                                                 std::int32_t node, std::int32_t side, bool log_failure = true);

// The body of main body `name` that holds main-body element `element`; no body
// (after "*** ERROR *** Error finding body based on main body name and element
// number, name: ") below 1 or beyond the last element.
std::optional<body_location> locate_body_by_element(std::span<const main_body_type> main_bodies,
                                                    const body_element_count& n_elements, std::string_view name,
                                                    std::int32_t element);

// The same on the structure's body list itself (any record with an
// `n_elements` field): a pointer to the body, or nullptr when none holds the
// node or element, and the local number.
namespace detail {
template <class Body>
std::int32_t element_count_at(std::span<Body> bodies, std::int32_t index) {
    // The build stores only positions of bodies it appended.
    assert(index >= 0 && static_cast<std::size_t>(index) < bodies.size());
    return static_cast<std::int32_t>(bodies[index].n_elements);
}
}  // namespace detail

template <class Body>
Body* find_body_by_node(std::span<const main_body_type> main_bodies, std::span<Body> bodies, std::string_view name,
                        std::int32_t node, std::int32_t side, std::int32_t& local_node, bool log_failure = true) {
    const auto found = locate_body_by_node(
        main_bodies, [&](std::int32_t index) { return detail::element_count_at(bodies, index); }, name, node, side,
        log_failure);
    if (!found) return nullptr;
    local_node = found->local_number;
    return &bodies[found->body_index];
}

template <class Body>
Body* find_body_by_element(std::span<const main_body_type> main_bodies, std::span<Body> bodies, std::string_view name,
                           std::int32_t element, std::int32_t& local_element) {
    const auto found = locate_body_by_element(
        main_bodies, [&](std::int32_t index) { return detail::element_count_at(bodies, index); }, name, element);
    if (!found) return nullptr;
    local_element = found->local_number;
    return &bodies[found->body_index];
}

}  // namespace multibody
