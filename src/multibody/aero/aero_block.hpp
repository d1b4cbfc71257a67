#pragma once
// The aero block of the model file: the settings of one aerodynamic rotor
// (blades, ae and pc files, induction, tip-loss, calculation and dynamic-stall
// codes, the distribution of aerodynamic sections, the centre line of every
// blade, the hub vector) and its sub-blocks.
#include "multibody/aero/aero_rotor.hpp"
#include "multibody/command/command_reader.hpp"

namespace multibody {

// Reads one aero block, its "begin aero" line already read, up to and
// including its "end" line. Appends one aero input and one aero rotor to the
// lists before the first command and fills them. Ends with "Aerodynamic
// commands read with succes" or "*** ERROR *** Not all needed aerodynamic
// commands present - error"; a parameter that cannot be read ends the block at
// once (its remaining lines are then read by the caller).
void read_aero(command_file_type*& current, aero_lists& lists);

// The defaults a dynamic-stall parameter record gets when the aero block or
// the rotor initialisation first needs it; an existing record is kept.
dynstall_bv_type& ensure_dynstall_bv(aero_input_type& input);
dynstall_rjt_type& ensure_dynstall_rjt(aero_input_type& input);
dynstall_vantrel_type& ensure_dynstall_vantrel(aero_input_type& input);

}  // namespace multibody
