#pragma once
// The result files of the steady-state computation and the optimal-operation
// search, and the interpolated airfoil data of the blade's points.
//
//   power curve (".pwr"):        one line per operational point: wind speed,
//                                power, thrust, Cp, Ct, pitch-bearing torque,
//                                root moments, pitch, rotor speed, tip
//                                position, inertias; with gradients the
//                                finite-difference and frozen-wake sets;
//   distributions (".ind" name): per operational point three files, named
//                                base + "_u" / "_fext_u" / "_defl_u" + the
//                                wind speed in mm/s: the aerodynamic points,
//                                the external nodal forces, the element
//                                deflections; a later point whose wind speed
//                                gives the same tag gets "_" and its number
//                                after the tag;
//   optimal operation (".opt"):  the search's table in the layout of the
//                                operational data files;
//   airfoil data (".pcs" name):  one file per aerodynamic point,
//                                base + "_" + point + "_at_" + s + "m.",
//                                1440 angles over the point's table range.
//
// Normal or full-precision number formats by the model's
// print_full_precision (not the airfoil files). A writer that cannot open or
// write one of its files logs "*** ERROR *** Error writing file: <name>" and
// reports no success.
#include <string>
#include <vector>

#include "application/shell/program_state.hpp"
#include "application/shell/ui_ports.hpp"
#include "computation/aerodynamics/compute_optimal_operation.hpp"
#include "computation/model/linear_model.hpp"
#include "computation/structural/model_structural_assembly.hpp"

namespace application {

// The power curve's lines. A point whose drivetrain inertia is exactly 0 has
// its structural matrices set up for the entire turbine first (which stores
// the inertias); the isolated-blade flag is then left cleared.
std::vector<std::string> power_curve_lines(computation::linear_model& model, int point_count, bool gradients,
                                           bool full_precision, const computation::structural_settings& structural,
                                           bool& blade_only);

// The three files of one operational point, as lines.
std::vector<std::string> steady_state_lines(computation::linear_model& model, int op, bool full_precision);
std::vector<std::string> steady_state_force_lines(const computation::linear_model& model, int op,
                                                  bool full_precision);
std::vector<std::string> steady_state_deflection_lines(const computation::linear_model& model, int op,
                                                       bool full_precision);
// The wind-speed tags of points 1..n: 1000 V rounded, in I5, blanks removed;
// a tag already taken by an earlier point gets "_" and the point number.
std::vector<std::string> wind_speed_tags(const computation::linear_model& model, int point_count);

// The optimal-operation file's lines, one per column of the table.
std::vector<std::string> optimal_operation_lines(const computation::optimal_operation_table& table,
                                                 bool full_precision);

// The airfoil file of aerodynamic point g (1..Ns), as lines; its name.
std::vector<std::string> airfoil_coefficient_lines(computation::linear_model& model, int g);
std::string airfoil_coefficient_file_name(const std::string& chosen_name, int g, double s);

// 30039: Save dialog "Save power curve" ("Power curve (*.pwr)"), then the writer.
void savepower(program_state& state, file_dialog_port& files, message_port& messages);
void savepower_cmdline(program_state& state);

// 30040: Save dialog "Save induction data" ("Induction (*.ind)"), then the writer.
void saveinduction(program_state& state, file_dialog_port& files, message_port& messages);
void saveinduction_cmdline(program_state& state);

// 30054: Save dialog "Save optimal power data" ("Optimal power data (*.opt)"), then the writer.
void saveoptipower(program_state& state, file_dialog_port& files, message_port& messages);
void saveoptipower_cmdline(program_state& state);

// 30048: Save dialog "Save airfoil data" ("Profile coeff. (*.pcs)"), then the writer.
void saveprofilecoeffs(program_state& state, file_dialog_port& files, message_port& messages);
void saveprofilecoeffs_cmdline(program_state& state);

}  // namespace application
