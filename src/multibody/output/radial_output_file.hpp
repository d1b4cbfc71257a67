#pragma once
// The radial aerodynamic table of an output_at_time set and its text file.
//
// The table has one row per aerodynamic section of blade 1 of the first aero
// rotor and the columns 0..ncols: column 0 the sections' radii, column j the
// quantity of the set's record j. The file, the set's file name with ".dat":
//   " # Version ID : <version>"                  (free format)
//   " # Radial output at time: <t>"              (free format, t the current time [s])
//   titles: per column "# " and the first 11 characters of its label (13 characters)
//   rows:   per column (1X,1PE12.5) of the value (13 characters)
// with at most 200 cells per line: a wider table goes on in a new line after
// every 200 cells, for the titles and every row alike.
#include <cstdint>
#include <string>
#include <vector>

#include "multibody/output/output_context.hpp"

namespace multibody {

inline constexpr int radial_label_length = 75;
inline constexpr int radial_cells_per_line = 200;

struct radial_output_table {
    std::string filename;             // the set's file name (the file adds ".dat")
    std::int32_t ncols = 0;           // quantity columns: the set's nsensors
    std::int32_t nrows = 0;           // sections of blade 1 of the first aero rotor
    std::vector<std::string> labels;  // labels[j], j = 0..ncols
    std::vector<double> values;       // column j, row i (1-based) at j nrows + i - 1

    // Sizes the table (negative counts as 0) with blank labels and zero values.
    void size(int columns, int rows);
    double& value(int column, int row) {
        return values[static_cast<std::size_t>(column) * static_cast<std::size_t>(nrows) +
                      static_cast<std::size_t>(row - 1)];
    }
    double value(int column, int row) const {
        return values[static_cast<std::size_t>(column) * static_cast<std::size_t>(nrows) +
                      static_cast<std::size_t>(row - 1)];
    }
};

// Writes the table's file (the folders of its name are created). A file that
// cannot be opened logs "*** ERROR *** Error opening out aeroload
// output_at_time file" and writes nothing; a failed write logs
// "*** ERROR *** Error writing file: <name>".
void write_output_at_time_file(const radial_output_table& table, const output_context& context);

}  // namespace multibody
