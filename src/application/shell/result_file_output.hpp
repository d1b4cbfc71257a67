#pragma once
// Small pieces every result-file writer of the shell shares: the chosen name
// as a path, text files written and checked, and the one error line of a file
// that could not be written.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/paths.hpp"

namespace application {

// The box a command shows when its writer reported a failure.
inline constexpr std::string_view save_results_error_text = "Error in saving results. Please see log-file!";

// The name chosen in a file dialog with its trailing blanks removed.
std::string trimmed_name(std::string_view name);

// File names derived from the chosen name (numerics/paths.hpp).
using numerics::derived_file_name;

// Logs "*** ERROR *** Error writing file: <name>".
void log_write_error(std::string_view name);

// Creates or replaces the file and writes the lines, each ended by '\n'.
// False, with the error line logged, when the file cannot be created or written.
bool write_text_file(const std::filesystem::path& path, const std::vector<std::string>& lines);

}  // namespace application
