#include "application/shell/result_file_output.hpp"

#include <fstream>

#include "numerics/log.hpp"

namespace application {

std::string trimmed_name(std::string_view name) {
    const std::size_t end = name.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1));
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
