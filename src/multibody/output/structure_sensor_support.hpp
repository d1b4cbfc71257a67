#pragma once
// Pieces shared by the evaluators of the structural sensor families (mbdy,
// body, wind): when labels are needed, fixed-width number fields of labels,
// the "Empty" value, and the lookups of bodies along a main body.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "multibody/body/main_body.hpp"
#include "multibody/body/structure_body.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// True when a writer takes the labels of this call: the first output step
// ("1"), or a DLL exchange array, which keeps all four fields at every step.
// The other writers read only the values of later steps, so their labels are
// not built then.
bool labels_wanted(std::string_view word, const output_block_type& set);

// Iw and Fw.d fields: right-aligned, asterisks when the number does not fit.
std::string integer_field(int width, long long n);
std::string fixed_point_field(int width, int decimals, double x);

// The text cut or blank-padded to n characters.
std::string padded(std::string_view text, std::size_t n);

// The text without trailing blanks, cut to n characters.
std::string cut(std::string_view text, std::size_t n);

// Value 0 with " Empty" as description and name and the given unit.
void set_empty_value(output_value_type& value, std::string_view unit);

// The main bodies and bodies of the open model (empty spans when it has none).
std::span<const main_body_type> context_main_bodies(const output_context& context);
std::span<structure_body_type> context_bodies(const output_context& context);

// The body that holds element `element` of main body `name`, and the number
// of the element within it. A name that matches no main body stops the run
// (model_error). An element beyond the main body is logged by the lookup; one
// below 1 is refused without a message. nullptr when none holds it.
structure_body_type* body_of_main_body_element(const output_context& context, std::string_view name,
                                               std::int32_t element, std::int32_t& local_element);

// The body holding element 1 of the main body named by a coordinate word;
// nullptr after "*** ERROR ***  finding mbdy <word> in mainbody output - error"
// when the main body has no element 1.
structure_body_type* coordinate_body(const output_context& context, std::string_view word);

}  // namespace multibody
