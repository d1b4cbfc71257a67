#pragma once
// Readers of the "output" and "output_at_time" blocks of the model file.
#include "multibody/command/command_reader.hpp"
#include "multibody/output/output_sets.hpp"
#include "multibody/output/sensor_lines.hpp"

namespace multibody {

// Most scans a "buffer" command may ask the text writer to hold; the writer
// allocates scans x channels values when the set opens.
inline constexpr int max_buffer_scans = 1000000;

// Reads an "output" block, from the line after its begin line up to and
// including its "end" line, into `set`: "filename", "data_format", "time"
// (the recording window), "buffer" (scans of the text writer) and one sensor
// line per family word. The window is computed in output steps from the
// simulation length T [s] and the time step dt [s] as they stand when the
// block is read (the simulation block's time_stop and the global time step);
// step k is the output step at the time k dt.
//
// A "time" or "buffer" line whose numbers cannot be read ends the reading at
// once (after the parameter message); the rest of the block is then left to
// the caller. The end of the model file inside the block ends it too, after
// the end-of-file error line. However the reading ends, the records read are
// numbered as channels.
//
// `context` gives the `force` and `esys` sensor lines the open model's forces
// and external systems.
void read_output_block(command_file_type*& current, output_block_type& set, double simulation_length,
                       double time_step, const sensor_read_context& context = {});

// Looks at word 3 of the block's begin line: "aero" reads the block into
// `set` (read_output_at_aero); no word returns at once, leaving the block's
// lines to the caller; "end" logs "Output_at commands read"; any other word is
// a command-line error.
void read_output_at_time_block(command_file_type*& current, const command_line_type& begin_line,
                               output_block_type& set);

}  // namespace multibody
