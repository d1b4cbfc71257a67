/*
 * Sizes the radial table and writes it as text, building titles and rows in one line buffer that
 * is emptied after each write so that both wrap at the same cell count.
 */
#include "multibody/output/radial_output_file.hpp"

#include <algorithm>
#include <fstream>

#include "multibody/wind/wind_model.hpp"
#include "multibody/output/result_files.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

void radial_output_table::size(int columns, int rows) {
    // Negative counts become 0 before the size arithmetic, where a conversion to std::size_t would
    // turn them into huge sizes.
    ncols = std::max(columns, 0);
    nrows = std::max(rows, 0);
    // The extra entry is column 0, the radii: 3 quantity columns and 20 rows give 4 labels and 80
    // values.
    labels.assign(static_cast<std::size_t>(ncols) + 1, std::string());
    values.assign((static_cast<std::size_t>(ncols) + 1) * static_cast<std::size_t>(nrows), 0.0);
}

void write_output_at_time_file(const radial_output_table& table, const output_context& context) {
    const std::string name = std::string(numerics::trim_trailing_blanks(table.filename)) + ".dat";
    std::ofstream file;
    std::int32_t unit = 0;
    if (!open_result_file(file, name, std::ios::out | std::ios::trunc, unit)) {
        numerics::log("*** ERROR *** Error opening out aeroload output_at_time file");
        return;
    }
    file << numerics::list_directed_record(
                {std::string("# Version ID : ") + std::string(numerics::trim_trailing_blanks(context.version_id))})
         << '\n';
    file << numerics::list_directed_record({std::string("# Radial output at time: "), context.clock.time}) << '\n';

    const int cells = table.ncols + 1;
    std::string line;
    for (int j = 0; j < cells; ++j) {
        line += "# ";
        line += fixed_field(table.labels[static_cast<std::size_t>(j)], 11);
        // A line ends when it is full or when the cells run out: 450 cells give lines of 200, 200
        // and 50, while exactly 200 give one line and no empty one after it.
        if ((j + 1) % radial_cells_per_line == 0 || j + 1 == cells) {
            file << line << '\n';
            line.clear();
        }
    }
    static const numerics::real_field_format cell("(1X,1PE12.5)");
    for (int i = 1; i <= table.nrows; ++i) {
        for (int j = 0; j < cells; ++j) {
            cell.append(line, table.value(j, i));
            if ((j + 1) % radial_cells_per_line == 0 || j + 1 == cells) {
                file << line << '\n';
                line.clear();
            }
        }
    }
    close_result_file(file, name);
}

}  // namespace multibody
