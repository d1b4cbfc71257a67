/*
 * Writes result text files and reports a failure as one log line and a false return.
 */
#include "application/shell/result_file_output.hpp"

#include <fstream>

#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace application {

std::string trimmed_name(std::string_view name) { return std::string(numerics::trim_trailing_blanks(name)); }

void log_write_error(std::string_view name) {
    numerics::log("*** ERROR *** Error writing file: ", name);
}

bool write_text_file(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (out) {
        for (const std::string& line : lines) out << line << '\n';
        // Closing flushes the buffer, so a write that fails only now, as on a full disk, still
        // sets the stream state tested below.
        out.close();
    }
    if (!out) {
        log_write_error(path.string());
        return false;
    }
    return true;
}

}  // namespace application
