#pragma once
// Model-file paths on Linux.
//
// Model files name paths the Windows way ("..\data\Blade.ae", "c:\models\x.kmf")
// and the command reader lower-cases unquoted words, while Linux file names are
// case-sensitive. Every file or folder a model names goes through this resolver:
// '\' becomes '/', a drive letter is dropped, the exact path is tried first and
// then a case-insensitive (ASCII) match component by component. Relative names
// are relative to a base folder, by default the current working directory (the
// shell makes the master model file's folder the working directory).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace numerics {

// Model-file names are written the Windows way: '\' becomes '/', a drive letter
// "c:" is dropped, trailing blanks trimmed.
std::filesystem::path normalize_model_path(std::string_view name);
// An existing file or folder: exact path first, then a case-insensitive match
// component by component. Relative names are relative to base (default: the
// current working directory; the result is then relative too). nullopt when
// nothing matches. When several entries match a component case-insensitively,
// the first in byte order that leads to a match is taken.
std::optional<std::filesystem::path> resolve_input_path(std::string_view name, const std::filesystem::path& base = {});
// A path to write: existing folders (and an existing file) are matched
// case-insensitively, missing parts are kept as written.
std::filesystem::path resolve_output_path(std::string_view name, const std::filesystem::path& base = {});

struct path_parts { std::string directory; std::string base; std::string extension; };  // extension with its dot
// Text split of a path: directory with its trailing separator ('/' or '\', a drive
// "c:" stays in it), base name, extension from the last dot of the file-name
// component only ("dir.v2/name" has none; ".profile" is a base name). Trailing
// blanks are trimmed first.
path_parts split_path(std::string_view path);

// A file name derived from a chosen name: folder + base + suffix, then "."
// and the first `extension_length` characters of the extension (blanks
// removed). Only the file-name component is split: at its last dot, or at its
// first with `first_dot`. A name without a dot gives folder + name + suffix,
// with no dot and no extension.
std::string derived_file_name(std::string_view chosen_name, std::string_view suffix, std::size_t extension_length,
                              bool first_dot = false);

}  // namespace numerics
