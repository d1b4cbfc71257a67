/*
 * Builds fixed-width label text and finds structure bodies for the sensor evaluators. The lookups
 * start from spans that are empty when the context lacks a topology or structure, and
 * coordinate_body goes through body_of_main_body_element with element 1. The returned pointers
 * refer to the structure's own bodies, so the caller owns nothing.
 */
#include "multibody/output/structure_sensor_support.hpp"

#include "multibody/body/main_body_lookup.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/output/sensor_output.hpp"
#include "multibody/topology/topology.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

bool labels_wanted(std::string_view word, const output_block_type& set) {
    if (protocol_word(word) == "1") return true;
    const std::string_view format = protocol_word(set.data_format);
    return format == "velk_dll" || format == "type2_dll";
}

// The edit descriptor is built at run time: width 3 with n = 7 uses "(I3)" and gives "  7".
std::string integer_field(int width, long long n) {
    return numerics::format_text("(I" + std::to_string(width) + ")", {n});
}

// Width 8 with 3 decimals uses "(F8.3)", so 1.5 becomes "   1.500".
std::string fixed_point_field(int width, int decimals, double x) {
    return numerics::format_text("(F" + std::to_string(width) + "." + std::to_string(decimals) + ")", {x});
}

std::string padded(std::string_view text, std::size_t n) {
    std::string out(text.substr(0, std::min(n, text.size())));
    out.resize(n, ' ');
    return out;
}

// The cut comes before the trim, so blanks exposed by the cut go too: "ab cd" cut to 3 characters
// gives "ab".
std::string cut(std::string_view text, std::size_t n) {
    return std::string(numerics::trim_trailing_blanks(text.substr(0, std::min(n, text.size()))));
}

void set_empty_value(output_value_type& value, std::string_view unit) {
    value.value = 0.0;
    value.description = " Empty";
    value.name = " Empty";
    value.unit = unit;
}

std::span<const main_body_type> context_main_bodies(const output_context& context) {
    if (context.topology == nullptr) return {};
    return context.topology->main_bodies;
}

std::span<structure_body_type> context_bodies(const output_context& context) {
    if (context.structure == nullptr) return {};
    return context.structure->bodies;
}

structure_body_type* body_of_main_body_element(const output_context& context, std::string_view name,
                                               std::int32_t element, std::int32_t& local_element) {
    const std::span<const main_body_type> main_bodies = context_main_bodies(context);
    if (element < 1) {
        // The name is still judged: one that names no main body stops the run.
        find_main_body(main_bodies, name);
        return nullptr;
    }
    const std::span<structure_body_type> bodies = context_bodies(context);
    // A main body of a model whose structure is not built has no bodies to hold the element.
    const auto count = [&](std::int32_t index) {
        // An index outside the span counts as 0 elements, which keeps this from reading beyond the
        // bodies.
        return index >= 0 && static_cast<std::size_t>(index) < bodies.size() ? bodies[index].n_elements : 0;
    };
    const auto found = locate_body_by_element(main_bodies, count, name, element);
    if (!found || static_cast<std::size_t>(found->body_index) >= bodies.size()) return nullptr;
    // Written only on success; when nullptr is returned the caller's number stays as it was.
    local_element = found->local_number;
    return &bodies[found->body_index];
}

structure_body_type* coordinate_body(const output_context& context, std::string_view word) {
    std::int32_t local = 0;
    structure_body_type* body = body_of_main_body_element(context, word, 1, local);
    if (body == nullptr) {
        numerics::log("*** ERROR ***  finding mbdy ", numerics::trim_trailing_blanks(word),
                      " in mainbody output - error");
    }
    return body;
}

}  // namespace multibody
