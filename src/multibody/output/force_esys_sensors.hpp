#pragma once
// The `force` and `esys` sensor families: the outputs of the plug-in forces
// and of the external systems as result channels.
//
// "force <name> [only k] ;" makes one record per output of the named force
// (each record carries the family word and the name); "esys <system> ;" one
// record per output of the named external system (parameters: the system's
// index and the output number).
#include <string_view>

#include "multibody/command/command_reader.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"
#include "multibody/output/sensor_lines.hpp"

namespace multibody {

// No force yet ("*** ERROR *** Force module sensor used before defined" and
// "Make sure Force module is written earlier in input file than where its
// sensor is used"), an unknown name, a force without outputs or a bad "only"
// option: the command-line error, then the program stops. A plug-in force
// named here is loaded and initialised at once.
void read_force_output_sensor(const command_line_type& line, const command_file_type& current,
                              output_block_type& set, const sensor_read_context& context);

// An unknown system: the command-line error and "*** ERROR *** ESYS does not
// exist :: Output sensor neglected"; a system without outputs adds nothing.
void read_esys_output_sensor(const command_line_type& line, const command_file_type& current,
                             output_block_type& set, const sensor_read_context& context);

// Refreshes each named force's outputs and sends value i of the force through
// its i-th record (description "FORCE <name><i in 4 columns> <label i>", unit
// "?"); switched-off records send nothing.
void evaluate_force_output_sensor(const output_context& context, std::string_view word, output_block_type& set,
                                  bool start_flag);

// Sends output k of the system as "ESYS <name> SENSOR <k>", unit "N/A"; a
// system index or output number outside the system's present outputs gives
// the value 0.
void evaluate_esys_output_sensor(const output_context& context, std::string_view word, output_block_type& set,
                                 bool start_flag);

}  // namespace multibody
