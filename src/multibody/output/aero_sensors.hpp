#pragma once
// The two sensor families that observe an aero rotor, as evaluators of the
// output step. Both hand their records to the one table of aero sensor cases
// (output/aero/aero_sensor_engine); they differ only in how they walk the set
// and which rotor a record observes:
//
//   "aero"     the model's first rotor and first aero settings; nothing is
//              written while the model has no rotor. The walk re-reads the
//              set's record count before every record and moves on past all
//              channels a case wrote (at least one record).
//   "aero_mr"  the rotor (and, for the cases that need them, the settings)
//              named by word 3, looked up at every evaluation ("time" looks up
//              nothing); a name that matches no rotor logs the lookup's
//              message and gives the line's records empty channels. The walk
//              covers the records counted at entry, one record at a time; the
//              further records of a multi-channel line carry no family word
//              and are passed over.
//
// Labels are built when a writer takes them: at the set's first output step
// (protocol word "1") and at every step of a controller's output list.
#include <string_view>

#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

void evaluate_aero_sensors(const output_context& context, std::string_view word, output_block_type& set,
                           bool start_flag);

void evaluate_aero_mr_sensors(const output_context& context, std::string_view word, output_block_type& set,
                              bool start_flag);

}  // namespace multibody
