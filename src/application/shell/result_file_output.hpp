#pragma once
// Small pieces every result-file writer of the shell shares: the chosen name
// as a path, text files written and checked, and the one error line of a file
// that could not be written.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace application {

// The box a command shows when its writer reported a failure.
inline constexpr std::string_view save_results_error_text = "Error in saving results. Please see log-file!";

// The name chosen in a file dialog with its trailing blanks removed.
std::string trimmed_name(std::string_view name);

// A file name derived from the chosen name: folder + base + suffix, then "."
// and the first `extension_length` characters of the extension (blanks
// removed). Only the file-name component is split: at its last dot, or at its
// first with `first_dot`. A name without a dot gives folder + name + suffix,
// with no dot and no extension.
std::string derived_file_name(std::string_view chosen_name, std::string_view suffix, std::size_t extension_length,
                              bool first_dot = false);

// Logs "*** ERROR *** Error writing file: <name>".
void log_write_error(std::string_view name);

// Creates or replaces the file and writes the lines, each ended by '\n'.
// False, with the error line logged, when the file cannot be created or written.
bool write_text_file(const std::filesystem::path& path, const std::vector<std::string>& lines);

}  // namespace application
