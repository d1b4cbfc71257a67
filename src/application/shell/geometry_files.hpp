#pragma once
// The result files of the model's geometry, written from the translated
// linear model alone (no computation needed): they describe the unloaded
// structure, i.e. the undeflected reference state (point 0).
//
//   element data (".bea"):      per substructure, body and element the 18
//                               section values, then each element's first node
//                               and triad; plus a "_plot" companion with two
//                               lines per element (start and end along the
//                               curve) for step plots;
//   aerodynamic points (".aeo"): per section of the blade its element, place,
//                               curve position, chord and thickness, then its
//                               position in the element and in the substructure
//                               and its chord axes;
//   blade geometry (".geo"):    "_aero": leading edge, trailing edge and
//                               aerodynamic centre of every section; "_struct":
//                               elastic axis, centre of gravity and shear
//                               centre at both ends of every blade element.
//
// The blade is the last body of the rotor substructure (3). Units: m, deg,
// GPa as the titles say. A writer that cannot open or write one of its files
// logs "*** ERROR *** Error writing file: <name>" and reports no success.
#include <string>
#include <vector>

#include "application/shell/program_state.hpp"
#include "application/shell/ui_ports.hpp"
#include "computation/model/linear_model.hpp"

namespace application {

// The element data file and its plot companion, as lines.
std::vector<std::string> element_data_lines(const computation::linear_model& model);
std::vector<std::string> element_data_plot_lines(const computation::linear_model& model);

// The aerodynamic point file, as lines.
std::vector<std::string> aero_point_lines(const computation::linear_model& model);

// The aerodynamic and the structural blade geometry file, as lines.
std::vector<std::string> blade_geometry_aero_lines(const computation::linear_model& model);
std::vector<std::string> blade_geometry_struct_lines(const computation::linear_model& model);

// Save dialog "Save element data" ("Element data. (*.bea)"), then the writer.
void savebeamdata(program_state& state, const computation::linear_model& model, file_dialog_port& files,
                  message_port& messages);
// Writes the chosen name and base + "_plot." + extension (three characters).
void savebeamdata_cmdline(program_state& state, const computation::linear_model& model);

// Save dialog "Save aerodynamic point data" ("Aerodynamic point data. (*.aeo)"), then the writer.
void saveaeropointdata(program_state& state, const computation::linear_model& model, file_dialog_port& files,
                       message_port& messages);
void saveaeropointdata_cmdline(program_state& state, const computation::linear_model& model);

// Save dialog "Save blade geometry" ("Blade geometry. (*.geo)"), then the writer.
void savebladegeometry(program_state& state, const computation::linear_model& model, file_dialog_port& files,
                       message_port& messages);
// Writes base + "_aero." and base + "_struct." + extension (four characters);
// the chosen name itself is not written.
void savebladegeometry_cmdline(program_state& state, const computation::linear_model& model);

}  // namespace application
