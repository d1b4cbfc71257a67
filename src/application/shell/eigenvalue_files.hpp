#pragma once
// The eigenvalue files: for every point of the last modal or stability run one
// text file with all eigenvalues of the solved system as the eigensolution
// store holds them, one line (2E14.6) per eigenvalue: real part [1/s],
// imaginary part [rad/s]. No header. After a closed-loop run only the
// open-loop state count of rows is written.
//
// File names: the chosen name split into folder, base and extension (of the
// file-name part only); point k gives base + "_ops_" + k + "." + the first
// three characters of the extension. Points 1..99 are written in two
// characters (" 1", "12"), higher points with all their digits ("100"). A name
// without extension gives files without one.
#include <string>
#include <string_view>

#include "application/shell/program_state.hpp"
#include "application/shell/ui_ports.hpp"
#include "computation/analysis/result_stores.hpp"

namespace application {

// File name of point k for the chosen name.
std::string eigenvalue_file_name(std::string_view chosen_name, int point);

// Writes the files of every point the store holds. False at the first file
// that cannot be written (logged "*** ERROR *** Error writing file: <name>").
bool write_eigenvalue_files(std::string_view chosen_name, const computation::eigensolution_store& store);

// The Save dialog "Save eigenvalues" ("All eigenvalues (*.dat)"), then the files.
void saveeigenvalues(program_state& state, const computation::eigensolution_store& store, file_dialog_port& files,
                     message_port& messages);

// The files for a name chosen before. Success flag: true after writing, false
// when no name was chosen or a file could not be written.
void saveeigenvalues_cmdline(program_state& state, const computation::eigensolution_store& store);

}  // namespace application
