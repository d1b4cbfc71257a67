#pragma once
// The "output_at_time aero" block: one radial table of rotor aerodynamics at
// one simulation time, one column per quantity line.
#include "multibody/command/command_reader.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// Reads the block, from the line after its begin line ("begin output_at_time
// aero <time> ;") up to and including its "end" line, into `set`: at_kind,
// at_time (word 4 of the begin line, seconds), the file name, and one record
// per quantity line whose word 1 is the quantity name and whose parameters
// are the line's numbers (blade, component, coordinate system, as the
// quantity takes them). A quantity line whose numbers cannot be read ends the
// reading at once; the rest of the block is then left to the caller. The end
// of the model file inside the block ends it after the end-of-file error line.
void read_output_at_aero(const command_line_type& begin_line, command_file_type*& current, output_block_type& set);

}  // namespace multibody
