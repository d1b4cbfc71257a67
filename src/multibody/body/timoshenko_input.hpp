// Timoshenko section data of a main body: the `timoschenko_input` sub-block of a
// `main_body` block and the reader of the section data file it names.
//
// A section data file holds any number of main sets ("#n" header lines), each with
// subsets ("$m <rows>" header lines) of rows of 19 section values along the main
// body. The sub-block names the file and the set; the reader loads that one subset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "numerics/model_error.hpp"

namespace multibody {

struct command_file_type;

// One row of a section data file. Lengths in metres, all values in consistent SI
// units. The columns of the file are in the order of the fields.
struct timoshenko_row_type {
    double z = 0.0;      // position along the main body; normalised to end at 1 after loading
    double m = 0.0;      // mass per unit length [kg/m]
    double x_cg = 0.0;   // centre of gravity in the section frame
    double y_cg = 0.0;
    double ri_x = 0.0;   // radius of gyration for rotation about the section x axis
    double ri_y = 0.0;   // radius of gyration for rotation about the section y axis
    double x_sh = 0.0;   // shear centre
    double y_sh = 0.0;
    double E = 0.0;      // modulus of elasticity [N/m^2]
    double G = 0.0;      // shear modulus [N/m^2]
    double Ix = 0.0;     // area moment of inertia about x (bending in the section's y direction)
    double Iy = 0.0;     // area moment of inertia about y (bending in the section's x direction)
    double K = 0.0;      // torsional stiffness constant (multiplies G)
    double kx = 0.0;     // shear factor for shear in x
    double ky = 0.0;     // shear factor for shear in y
    double A = 0.0;      // cross-section area
    double pitch = 0.0;  // structural pitch [rad]; degrees in the file
    double x_e = 0.0;    // elastic centre: the beam's reference axis in the section
    double y_e = 0.0;
};

inline constexpr int timoshenko_columns = 19;

// The selected set of one main body's section data file. Owned by the main body.
struct timoshenko_input_type {
    std::string filename;                  // as given by the `filename` command, trailing blanks removed
    std::int32_t main_set = 0;             // n of the "#n" header to load
    std::int32_t subset = 0;               // m of the "$m" header inside that main set
    std::int32_t nrows = 0;                // rows of the loaded subset (its header's count)
    double length = 0.0;                   // z of the last row as written in the file, before normalising
    std::vector<timoshenko_row_type> rows; // rows[0] .. rows[nrows-1] in file order
    // Set when the last load found no file: the refusal for the rows the file
    // could not give, made as the one line that says so is logged and
    // carrying that line only. It is thrown where the rows are needed.
    std::optional<numerics::model_error> file_not_found;
};

// Reads the `timoschenko_input` sub-block (its "begin" line already read) up to and
// including its "end" line, and loads the data file as soon as `set` is read.
// Success and failure are reported in the log; a set number that is no whole
// number (a fraction, a word, beyond int32) refuses the model (read_whole_count).
void read_timoshenko_input(command_file_type*& current, timoshenko_input_type& input);

// Loads subset `subset` of main set `main_set` from `filename` into `rows`, `nrows`
// and `length`. A missing file leaves the record unchanged and sets
// `file_not_found` (logged); a file that cannot be read, that ends before the
// set is found, or whose first column does not increase from row to row (every
// such row logged as "*** ERROR *** Z not continously increasing in datafile
// ...") stops the model (numerics::model_error after the message). So does a
// row count that is no whole number of 1 to 2147483647 (written as an integer
// or a real: "49" and "49.0" count 49 rows), with one line naming the file,
// the set, the header's line and the count as written ("*** ERROR ***
// Timoshenko data file <name>, set #1 $1 (line 16): row count 1.5 is not a
// whole number"; numerics::count_fault), and a set whose rows end (at the
// next set's header or the end of the file) before
// the count of its header, with one line naming the file, the set, the count,
// the rows it holds and the line where they end; and a row with a mass per
// length below 0, an E, G, Ix, Iy, K, kx, ky or A that is not above 0, or a
// value that is no number or beyond the range of double: every such value is
// logged with the file, set, row, the line the row starts on, the column and
// the value as the file writes it.
void read_timoshenko_file(timoshenko_input_type& input);

}  // namespace multibody
