#pragma once
// Flap data files of the trailing-edge flap model and the lookup of the flap
// coefficients.
//
// File layout (text): lines 1, 2, 4, 6, 8 free text (never parsed); line 3
// alpha0 [rad], line 5 dCl/dalpha [1/rad], line 7 dCl/dbeta [1/deg], each the
// first list-directed value of its line; line 9 the row count N as an integer
// in its first 20 characters; then N rows of eight list-directed reals (a row
// may run over several lines; values after the eighth of a row's last line are
// skipped): two row keys, steady Cl, attached Cl, separated Cl, Cd, Cm, f_st.
//
// Grid: row i * 100 + j (1-based) holds angle of attack -180 + i degrees
// (i = 0..360) and flap angle j - 50 degrees (j = 1..100); a full table has
// 36,100 rows.
#include <string_view>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/dynstall_parameters.hpp"

namespace multibody {

inline constexpr int flap_table_rows = 36100;

// Reads the file into the flap section's file part and sets cd0 to the table's
// Cd at (alpha0, 0). Near-zero slopes become 1e-15 with a warning. A file that
// cannot be opened, a header that is short or unreadable, or fewer rows than
// announced is a logged error; the rows read completely are kept (n_rows is
// their number) and the result is false. A row count that the rest of the file
// cannot hold ("*** ERROR *** <name>: count <n> does not fit the file") reads
// no rows.
bool read_flap_data_file(std::string_view file_name, flap_section_type& flap);

// The six coefficients of the table (steady Cl, attached Cl, separated Cl, Cd,
// Cm, f_st) at angle of attack alpha [rad] and flap angle beta [deg], bilinear
// in the grid cell; row numbers are limited to 1..N. A table without rows
// gives zeros.
struct flap_coefficients {
    double cl_steady = 0.0;
    double cl_attached = 0.0;
    double cl_separated = 0.0;
    double cd = 0.0;
    double cm = 0.0;
    double f_static = 0.0;
};
flap_coefficients interpolate_flap_gradients(const flap_section_type& flap, double alpha, double beta);

// Sets the flap angle [deg] of every section of blade `blade` that lies on flap
// section `flap_number`. A flap or blade number outside the model changes nothing.
void set_flap_control(aero_rotor_type& rotor, int blade, int flap_number, const dynstall_vantrel_type& parameters,
                      double angle);
// The flap angle of the first section of the blade on the flap section; 0 when
// it has none there (or the numbers lie outside the model).
double get_flap_angle(const aero_rotor_type& rotor, int blade, int flap_number,
                      const dynstall_vantrel_type& parameters);

}  // namespace multibody
