#include "application/shell/result_file_output.hpp"

#include <fstream>

#include "numerics/log.hpp"
#include "numerics/paths.hpp"

namespace application {

namespace {

std::string strip_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

std::string trimmed_name(std::string_view name) {
    const std::size_t end = name.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1));
}

std::string derived_file_name(std::string_view chosen_name, std::string_view suffix, std::size_t extension_length,
                              bool first_dot) {
    numerics::path_parts parts = numerics::split_path(chosen_name);
    if (first_dot) {
        // The file name's first dot (a leading one belongs to the name).
        const std::string name = parts.base + parts.extension;
        const std::size_t dot = name.find('.', 1);
        parts.base = dot == std::string::npos ? name : name.substr(0, dot);
        parts.extension = dot == std::string::npos ? std::string() : name.substr(dot);
    }
    std::string result = parts.directory + strip_blanks(parts.base) + std::string(suffix);
    if (!parts.extension.empty()) result += "." + strip_blanks(parts.extension.substr(1, extension_length));
    return result;
}

void log_write_error(std::string_view name) {
    numerics::log("*** ERROR *** Error writing file: ", name);
}

bool write_text_file(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (out) {
        for (const std::string& line : lines) out << line << '\n';
        out.close();
    }
    if (!out) {
        log_write_error(path.string());
        return false;
    }
    return true;
}

}  // namespace application
