/*
 * Turns the eigenvalue matrix of an eigensolution store into text files, one matrix column per
 * file. The dialog command obtains a name and then hands over to the command-line variant, which
 * reads that name from the shared dialog state and leaves the outcome in the success flag there.
 * The chosen flag and the name must therefore be set before the command-line variant runs.
 */
#include "application/shell/eigenvalue_files.hpp"

#include <algorithm>

#include "application/shell/file_dialogs.hpp"
#include "application/shell/result_file_output.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/paths.hpp"

namespace application {

std::string eigenvalue_file_name(std::string_view chosen_name, int point) {
    const numerics::path_parts parts = numerics::split_path(chosen_name);
    // I2 for the first 99 points keeps the names of existing result sets; a
    // larger number gets all its digits instead of asterisks.
    const std::string number =
        point <= 99 ? numerics::format_text("(I2)", {static_cast<long long>(point)}) : std::to_string(point);
    std::string name = parts.directory + trimmed_name(parts.base) + "_ops_" + number;
    if (!parts.extension.empty()) {
        name += '.';
        // The extension still carries its dot at index 0, so the copy starts at 1: ".data" becomes
        // "dat".
        name += trimmed_name(parts.extension.substr(1, 3));
    }
    return name;
}

bool write_eigenvalue_files(std::string_view chosen_name, const computation::eigensolution_store& store) {
    // Both counts are capped by the matrix size, so neither k - 1 nor i can index outside it.
    const int points = std::min(store.point_count, static_cast<int>(store.eigenvalues.cols()));
    const int rows = std::min(store.openloop_state_count, store.rows());
    const numerics::real_field_format field("(E14.6)");
    for (int k = 1; k <= points; ++k) {
        std::vector<std::string> lines;
        // A negative row count would turn into a huge unsigned size here.
        lines.reserve(static_cast<std::size_t>(std::max(rows, 0)));
        for (int i = 0; i < rows; ++i) {
            const std::complex<double> lambda = store.eigenvalues(i, k - 1);
            std::string line;
            field.append(line, lambda.real());
            field.append(line, lambda.imag());
            lines.push_back(std::move(line));
        }
        // Files of earlier points stay on disk when a later one fails.
        if (!write_text_file(eigenvalue_file_name(chosen_name, k), lines)) return false;
    }
    return true;
}

void saveeigenvalues(program_state& state, const computation::eigensolution_store& store, file_dialog_port& files,
                     message_port& messages) {
    ask_save_file(state.files, "Save eigenvalues", "All eigenvalues (*.dat)", "*.dat", files, messages);
    saveeigenvalues_cmdline(state, store);
}

void saveeigenvalues_cmdline(program_state& state, const computation::eigensolution_store& store) {
    file_dialog_state& files = state.files;
    if (!files.chosen) {
        files.success = false;
        return;
    }
    files.success = write_eigenvalue_files(trimmed_name(files.chosen_name), store);
}

}  // namespace application
