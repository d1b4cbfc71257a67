#pragma once
// The modal amplitude files (".amp"): for every mode and point of a finished
// structural or aeroelastic analysis, how strongly and in which phase the
// parts of the turbine move in that mode.
//
//   isolated blade:  the blade table, magnitude and phase of the edgewise and
//                    flapwise displacement and the torsion of every element's
//                    end node, each mode scaled so that the largest of the three
//                    at the tip is 1 with phase 0;
//   whole turbine:   the turbine table, the last nodes of tower, shaft and
//                    blade with the blade motion split into its symmetric,
//                    backward and forward whirling parts, each mode's fifteen
//                    magnitudes scaled by their largest at the point; the
//                    gnuplot script "plot_turbinemodes.gnu" beside it; and a
//                    binary companion (".bin", framed records) with the full
//                    complex motion of every node, not scaled.
//
// Motions are the bodies' linear motion matrices times the stored mode shapes,
// at the steady state of each point when the points are operational points,
// at the undeflected reference state 0 for a rotor-speed sweep. Phases are in
// degrees, in (-180, 180]. Counts and flags come from the store written.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Dense>

#include "application/shell/program_state.hpp"
#include "application/shell/ui_ports.hpp"
#include "computation/analysis/result_stores.hpp"
#include "computation/model/linear_model.hpp"

namespace application {

// What the amplitude writers read of a result store.
struct mode_shape_set {
    int modes = 0;
    int points = 0;
    // Per point, DOFs x modes (at least): the complex shape over the structural DOFs.
    const std::vector<Eigen::MatrixXd>* shapes_re = nullptr;
    const std::vector<Eigen::MatrixXd>* shapes_im = nullptr;
    Eigen::MatrixXd point_table;  // 3 x points: rotor speed [rad/s], pitch [rad], wind speed [m/s]
    bool versus_wind = false;     // abscissa wind speed and motions at each point's steady state
    bool blade_only = false;
};

// The structural store's modes; its point table is modal_points.
mode_shape_set structural_mode_shapes(const computation::modal_results& results);
// The aeroelastic store's modes at the operational points; the point table is
// taken from the rotor's steady states 1..points.
mode_shape_set aeroelastic_mode_shapes(const computation::stability_results& results,
                                       const computation::linear_model& model);

// The model holds every state and DOF the set needs (a set of another model
// or beyond the steady states would be read out of range): empty when it
// does, else what does not fit, as the log line of the refusal says it.
std::string mode_shapes_misfit(const mode_shape_set& set, const computation::linear_model& model);
bool fits_model(const mode_shape_set& set, const computation::linear_model& model);

// The blade table: lines 1-3 of titles, then per point one line per element
// and an empty line.
std::vector<std::string> writeout_blade_modeshapes(computation::linear_model& model, const mode_shape_set& set);

// The turbine table: five title lines, then one line per point.
std::vector<std::string> writeout_3bladedturbine_modeshapes(computation::linear_model& model,
                                                            const mode_shape_set& set);

// The binary companion with the motion of every node.
bool writeout_3bladedturbine_modeshapes_allnodes_alldofs(computation::linear_model& model, const mode_shape_set& set,
                                                         const std::filesystem::path& path);

// The lines of the gnuplot script for the turbine table `data_name` (the file
// name without its folder): x axis in m/s for wind-speed points, else in rpm.
std::vector<std::string> gnuplot_turbinemodes(int modes, bool wind_axis, std::string_view data_name);

// The companion's name: the chosen name's extension replaced by "bin"; in the
// same folder "bin" for a name without extension.
std::string modal_amplitude_companion_name(std::string_view chosen_name);

// The Save dialog "Save modal amplitudes" ("Amplitudes (*.amp)"), then the files.
void savemodalamp(program_state& state, computation::linear_model& model, const computation::modal_results& modal,
                  const computation::stability_results& stability, file_dialog_port& files, message_port& messages);

// The files of the store the selector names, for a name chosen before: the
// table, and for a turbine analysis the script (beside the chosen file) and
// the companion. Success flag: true after writing; false when no name was
// chosen or a file could not be written (logged).
void savemodalamp_cmdline(program_state& state, computation::linear_model& model,
                          const computation::modal_results& modal, const computation::stability_results& stability);

}  // namespace application
