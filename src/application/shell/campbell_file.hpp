#pragma once
// The Campbell file (".cmb"): frequencies and damping ratios (and, for
// aeroelastic modes, the real parts) of every stored mode, one line per point.
//
// Columns: the abscissa (wind speed [m/s], or rotor speed [rad/s] for a
// structural run versus rotor speed), the frequencies [Hz] of modes 1..n, their
// damping ratios [%] and, for aeroelastic modes, their real parts [1/s]. The
// header repeats the mode numbers once per quantity above their columns.
//
// Counts and flags come from the store written (its point count, mode count and
// versus-wind flag), never from the shell's current settings, which a later
// dialog or run may have changed.
#include <filesystem>
#include <string>
#include <vector>

#include "application/shell/program_state.hpp"
#include "application/shell/ui_ports.hpp"
#include "computation/analysis/result_stores.hpp"

namespace application {

// Lines of the file for structural modes: (A14, 2nM I14) header, (2nM+1 E14.6) lines.
std::vector<std::string> structural_campbell_lines(const computation::modal_results& results);

// Lines for aeroelastic modes: (A14, 3nA I14) header and (3nA+1 E14.6) lines,
// or A30/I30/E30.16 with full precision. The wind speed of each point is the
// operational point table's; lines stop at the smaller of the two point counts.
std::vector<std::string> aeroelastic_campbell_lines(const computation::stability_results& results,
                                                    const computation::operational_point_table& points,
                                                    bool full_precision);

// The Save dialog "Save frequencies" ("Campbell Data (*.cmb)"), then
// savefreqdamp_cmdline in either case.
void savefreqdamp(program_state& state, const computation::modal_results& modal,
                  const computation::stability_results& stability, bool full_precision, file_dialog_port& files,
                  message_port& messages);

// Writes the file of the kind the selector names under the chosen name. The
// success flag: true after writing; false when no name was chosen or the file
// could not be written (then logged "*** ERROR *** Error writing file: <name>").
void savefreqdamp_cmdline(program_state& state, const computation::modal_results& modal,
                          const computation::stability_results& stability, bool full_precision);

}  // namespace application
