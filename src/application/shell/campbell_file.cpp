/*
 * Turns stored modal or stability results into the lines of a Campbell file and writes them. Both
 * line builders limit their counts to the stored matrices, make a header with header_line and then
 * add one value_line per point. The save command first asks for a name and then runs the
 * command-line variant. That variant picks the builder from the selector in the shared file state
 * and leaves the outcome in its success flag.
 */
#include "application/shell/campbell_file.hpp"

#include <algorithm>
#include <span>

#include "application/shell/file_dialogs.hpp"
#include "application/shell/result_file_output.hpp"
#include "numerics/fortran_io.hpp"

namespace application {

namespace {

// Label in Aw, then the mode numbers 1..n repeated `groups` times in Iw.
std::string header_line(const std::string& label, int n, int groups, int width) {
    // The items must match the format in number and order: with n = 2 and two groups they are the
    // label, 1, 2, 1, 2, which "(A14,4I14)" writes as one record.
    std::vector<numerics::format_item> items{label};
    for (int g = 0; g < groups; ++g) {
        for (int m = 1; m <= n; ++m) items.emplace_back(static_cast<long long>(m));
    }
    const std::string w = std::to_string(width);
    // The repeat count is kept at 1 or more, because a Fortran format has no repeat count of zero;
    // with no modes the label is the sole item.
    const std::string format = "(A" + w + "," + std::to_string(std::max(groups * n, 1)) + "I" + w + ")";
    return numerics::format_records(format, items).front();
}

// One value line: the abscissa, then row `column` of each matrix in turn.
std::string value_line(const numerics::real_field_format& field, double abscissa,
                       std::initializer_list<const Eigen::MatrixXd*> blocks, int column, int n) {
    std::string line;
    field.append(line, abscissa);
    for (const Eigen::MatrixXd* block : blocks) {
        // Modes are the rows and points the columns, so a line takes one column from each block:
        // for two modes and two blocks it is abscissa, f1, f2, d1, d2.
        for (int m = 0; m < n; ++m) field.append(line, (*block)(m, column));
    }
    return line;
}

}  // namespace

std::vector<std::string> structural_campbell_lines(const computation::modal_results& results) {
    // The limits come from the frequencies, so the damping matrix must have at least as many rows
    // and columns.
    const int n = std::min<int>(results.mode_count, static_cast<int>(results.modal_frequencies.rows()));
    // Never beyond the arrays, whatever the counts say.
    const int points = std::min<int>({results.point_count, static_cast<int>(results.modal_frequencies.cols()),
                                      static_cast<int>(results.modal_points.cols())});
    std::vector<std::string> lines{header_line(results.versus_wind ? "# Wind [m/s]" : "# Speed[rad/s]", n, 2, 14)};
    const numerics::real_field_format field("(E14.6)");
    for (int j = 0; j < points; ++j) {
        const double abscissa = results.modal_points(results.versus_wind ? 2 : 0, j);
        lines.push_back(value_line(field, abscissa, {&results.modal_frequencies, &results.modal_damping}, j, n));
    }
    return lines;
}

std::vector<std::string> aeroelastic_campbell_lines(const computation::stability_results& results,
                                                    const computation::operational_point_table& points,
                                                    bool full_precision) {
    const int n = std::min<int>(results.mode_count, static_cast<int>(results.stability_frequencies.rows()));
    // The header width must equal the field width of the format below, 30 with E30.16 and 14 with
    // E14.6, or the mode numbers leave their columns.
    const int width = full_precision ? 30 : 14;
    const int count = std::min<int>({results.point_count, static_cast<int>(results.stability_frequencies.cols()),
                                     points.count, static_cast<int>(points.points.cols())});
    std::vector<std::string> lines{header_line("# Wind [m/s]", n, 3, width)};
    const numerics::real_field_format field(full_precision ? "(E30.16)" : "(E14.6)");
    for (int j = 0; j < count; ++j) {
        lines.push_back(value_line(
            field, points.wind_speed(j + 1),
            {&results.stability_frequencies, &results.stability_damping, &results.stability_real_parts}, j, n));
    }
    return lines;
}

void savefreqdamp(program_state& state, const computation::modal_results& modal,
                  const computation::stability_results& stability, bool full_precision, file_dialog_port& files,
                  message_port& messages) {
    // The answer is not looked at here: savefreqdamp_cmdline tests the chosen flag itself.
    ask_save_file(state.files, "Save frequencies", "Campbell Data (*.cmb)", "*.cmb", files, messages);
    savefreqdamp_cmdline(state, modal, stability, full_precision);
}

void savefreqdamp_cmdline(program_state& state, const computation::modal_results& modal,
                          const computation::stability_results& stability, bool full_precision) {
    file_dialog_state& files = state.files;
    if (!files.chosen) {
        files.success = false;
        return;
    }
    const std::vector<std::string> lines =
        files.aeroelastic_results ? aeroelastic_campbell_lines(stability, state.operational_points, full_precision)
                                  : structural_campbell_lines(modal);
    files.success = write_text_file(trimmed_name(files.chosen_name), lines);
}

}  // namespace application
