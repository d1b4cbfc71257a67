#pragma once
// The binary result files of the modal and stability runs, which load back
// into the same model so that diagrams, text files and the turbine view work
// without computing again:
//
//   ".kmd"  structural modes (modal_results);
//   ".ksd"  aeroelastic modes, the operational points and the rotor's steady
//           state at every operational point (the modes are drawn on the
//           deflected rotor).
//
// Records (numerics/binary_records.hpp), P points, M modes, D = ndofs:
//   ".kmd"  header 20 bytes: P, M, D, versus-wind flag, blade-only flag; per
//           point: 24 + 24 M bytes (rotor speed, pitch, wind speed; frequencies,
//           damping ratios, norms of the M modes), then 16 M D bytes (mode by
//           mode, DOF by DOF: real part, imaginary part).
//   ".ksd"  header 16 bytes: P, M, D, blade-only flag; per point 24 bytes: the
//           operational point (wind speed, pitch, rotor speed); per point
//           24 M bytes (frequencies, damping ratios, norms) and
//           16 M (D + S + F) bytes (structural, dynamic-stall and point-force
//           parts of the modes, S = naerostates_ds, F = naeroforces); then per
//           point the rotor's steady state (rotor_steady_state_records).
// The counts of bodies, elements and aerodynamic points of the steady states
// are not in the file: both sides take them from the open model.
//
// Loading checks the whole file before anything changes: the header's DOF
// count against the model's, the exact file size that the header and the
// model's counts give, and every record's two counts while the file is read
// into scratch. Only a complete, valid file replaces the stores, counts,
// flags, operational points and steady states.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "application/shell/program_state.hpp"
#include "application/shell/ui_ports.hpp"
#include "computation/analysis/result_stores.hpp"
#include "computation/model/linear_model.hpp"

namespace application {

enum class results_load_status { loaded, open_failed, dof_mismatch, invalid_file };

// The box a command shows for a failed load: "Model mismatch - Number of DOFS"
// for a DOF count that differs from the model's, else
// "Error in reading the results file. Please see log-file!"; empty after success.
std::string_view load_failure_text(results_load_status status);

// The reals of the rotor's steady state as the ".ksd" file holds them: one list
// of fields per record, in file order (the steady state's head values and its
// ten operating values; per body its relative triad, triad and position; per
// element its 43 deflection reals in six records, its triad and position; per
// aerodynamic point six records of its geometry, induction and loads). The
// pointers point into `state`.
std::vector<std::vector<double*>> rotor_steady_state_records(computation::steady_state_type& state,
                                                             const computation::substructure_type& rotor);

// Bytes of the records of one rotor steady state (counts included), from the
// model's bodies, elements and aerodynamic sections.
std::int64_t rotor_steady_state_bytes(const computation::substructure_type& rotor);

// Pure writers. False, with "*** ERROR *** Error writing file: <name>" logged,
// when the file cannot be created or written. The counts are the store's own.
bool write_modal_results_file(const std::filesystem::path& path, const computation::modal_results& results);
bool write_stability_results_file(const std::filesystem::path& path, const computation::stability_results& results,
                                  const computation::operational_point_table& points,
                                  const computation::linear_model& model);

// The Save dialog ("Save stability data" / "Save modal data" by the selector),
// then savemodaldata_cmdline in either case.
void savemodaldata(program_state& state, const computation::modal_results& modal,
                   const computation::stability_results& stability, const computation::linear_model& model,
                   file_dialog_port& files, message_port& messages);

// Writes the file of the selected kind under the chosen name. Success flag:
// true after writing; false when no name was chosen or writing failed.
void savemodaldata_cmdline(program_state& state, const computation::modal_results& modal,
                           const computation::stability_results& stability, const computation::linear_model& model);

// Reads the file named in the file-dialog state, of the selected kind. On
// success it replaces the store of that kind and the run's counts and flags
// (".kmd": result point count, structural mode count, versus-wind and
// blade-only flags, highest rotor speed := the last point's rotor speed;
// ".ksd": the operational points, the aeroelastic mode count, the result point
// count, the blade-only flag and the rotor's steady states 1..P). The success
// flag tells whether it loaded. On failure nothing changes; the log holds
// "Error opening <name>" or "*** ERROR *** Invalid results file: <name>" (a DOF
// mismatch has only the command's box).
results_load_status loadmodaldata(program_state& state, computation::linear_model& model,
                                  computation::modal_results& modal, computation::stability_results& stability);

}  // namespace application
