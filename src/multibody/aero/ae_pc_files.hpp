#pragma once
// Blade-layout ("ae") and profile-coefficient ("pc") files.
//
// ae file: the number of sets; per set a line with its set number (ignored:
// sets are numbered by their order) and its row count, then one row per line:
// radius, chord, relative thickness, pc set number. After reading, the radius
// column holds radius / (radius of the set's last row), so it ends at 1.
//
// pc file: the number of sets; per set the number of tables; per table a line
// with its table number (a real, ignored), row count and relative thickness,
// then one row per line: angle of attack [deg], Cl, Cd, Cm. Angles are stored
// in radians.
//
// Both are read list-directed: each read starts on a new line, continues over
// following lines when one holds too few values, and ignores what stands
// after its values. Values are stored in single precision, as in the files.
// The data live only while one rotor is initialised.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace multibody {

struct ae_set_type {
    int nrows = 0;
    double blade_length = 0.0;     // radius of the last row, in the file's unit
    std::vector<float> radius;     // relative radius after reading (last row 1)
    std::vector<float> chord;      // [m]
    std::vector<float> thickness;  // relative thickness [% of chord]
    std::vector<int> pc_set;       // pc set of the profile at this radius
};

struct ae_data_type {
    int nsets = 0;
    std::vector<ae_set_type> sets;  // sets[i - 1] is set i
};

struct pc_table_type {
    int nrows = 0;
    float thickness = 0.0f;
    std::vector<float> alpha;  // [rad]
    std::vector<float> cl, cd, cm;
};

struct pc_set_type {
    int ntables = 0;
    std::vector<pc_table_type> tables;  // in file order
};

struct pc_data_type {
    int nsets = 0;
    std::vector<pc_set_type> sets;
};

// Read the file into the record (replacing what it held). A file that cannot
// be found or opened logs "*** ERROR *** Error opening AE data file <name>"
// (pc: "*** ERROR *** Error opening PC data file <name>"), a failed read "*** ERROR ***
// Error during read of AE file" (PC); the sets read completely before a
// failed read stay, and the set count is theirs.
// A count that is no count - not written as a whole number, negative, an ae
// set without rows or a pc table without rows in a set in use (below),
// beyond the int32 range - or one larger than the rest of
// the file can hold (checked before anything is allocated for it) counts as a
// failed read, with one line that names the count where it stands and as the
// file writes it:
//   "*** ERROR *** AE file <name>, set <s> (line <l>), column 2: row count 1.5
//   is not a whole number" (numerics::count_fault; "... row count 99999 is
//   more than the rest of the file can hold"; the file's set count: "AE file
//   <name> (line 1), column 1: set count ...");
// so does a file that ends before the sets, tables or rows it counts:
//   "*** ERROR *** AE file <name>, set <s> declares 20 rows and holds 19: its
//   rows end at line <l>, the end of the file" ("PC file <name>, set <s>
//   declares 9 tables and holds 7: its tables end ..."; "AE file <name> ends
//   before its set count").
// An ae set whose last radius is not positive (no relative radii) counts as a
// failed read. So does an ae row that describes no blade section - a radius
// not above the row before, a chord or relative thickness that is not
// positive and finite - and a pc table whose angles fall, or a pc set whose
// table thicknesses fall or are not positive and finite; and a value of a row
// (or a pc table's thickness) that does not read: a word, "nan" or a quoted
// number (no number), or a number beyond what its column holds (single
// precision, an int pc set). Each of these first gets one line that names
// the value where it stands and as the file writes it:
//   "*** ERROR *** AE file <name>, set <s>, row <r> (line <l>), column <c>:
//   chord 1.0e-50 - a positive finite chord is expected"
//   "*** ERROR *** PC file <name>, set <s>, table <t>, row <r> (line <l>),
//   column <c>: lift coefficient abc is not a number"
// (a pc table's thickness: "table <t> (line <l>), column 3"; the line is the
// one the row's READ starts on). True when the whole file was
// read. `unit` is the file unit the caller took for it. `pi` is the library's
// double pi, for the degree conversion.
// A pc table of no rows gives no coefficients: it is refused in the sets in
// use, `sets_in_use` (the pc set numbers the ae rows of the rotor's blades
// name; every set when none are given), "... table <t> (line <l>), column 2:
// row count 0 is below 1"; in a set that is not in use it is read as it
// stands, and the set stays in the record.
bool read_ae_file(ae_data_type& ae_data, std::string_view file_name, int unit);
bool read_pc_file(pc_data_type& pc_data, std::string_view file_name, int unit, double pi,
                  std::optional<std::span<const int>> sets_in_use = std::nullopt);

}  // namespace multibody
