#pragma once
// The "dll" sensor family: one element of the array sent to a controller DLL
// ("outvec", the values of its output list) or of the array it returned at its
// last call ("inpvec"). The DLL is given by its position in the dll block
// (params 1 = n, params 2 = e) or by its kind and name (words 2 to 4 = kind,
// name, vector word; params 1 = e); n and e are rounded to whole numbers.
//
// A position, name, kind or element that designates no existing element gives
// the value 0 with the labels " Empty" and nothing in the log; only an unknown
// vector word of the named forms logs
//   "*** ERROR *** Error in velk_dll output command. Only "outvec" or "inpvec" available"
// (or the type2_dll text) at every output step. The unit is "-" in every case.
#include <string_view>

#include "multibody/output/dll_list.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// Sends the value of every "dll" record of the set; `list` may be null (a
// model without dll block).
void evaluate_dll_sensors(const dll_list* list, std::string_view word, output_block_type& set,
                          const output_context& context);

// The family evaluator of the output step (the list of the context).
void evaluate_dll_family(const output_context& context, std::string_view word, output_block_type& set,
                         bool start_flag);

}  // namespace multibody
