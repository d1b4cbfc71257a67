#pragma once
// The text files of the wake model: the upstream rotor's Ct and Cq
// distribution, the final deficit profiles of the sources, a given deficit
// profile, and the head line of profile files (one character, then the row
// count in ten columns).
//
// Written files begin with a line of 120 underscores and "  Version ID : "
// with the library's version text. Numbers in 1PE12.5 (one digit before the
// point, five after, 12 columns).
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "multibody/wind/wake_model.hpp"

namespace multibody {

// The row count of a profile file's first line (format A1, I10); nullopt
// when the line cannot be read.
std::optional<int> read_wake_profile_count(std::string_view line);

// Rows of a text file after its head line, each with `columns` numbers in
// free form (blanks or commas); stops at the first row that cannot be read
// or after `rows` rows.
std::vector<std::vector<double>> read_wake_profile_rows(std::istream& in, int rows, int columns);

// Sets a source's deficit profile from rows whose first two columns are r/R and
// u/U: radius r·R [m] and deficit (u/U − 1)·U [m/s]; the gradients are sized
// to the rows and left to the caller.
void set_deficit_profile(wake_source_type& source, const std::vector<std::vector<double>>& rows,
                         double rotor_radius, double wsp);

// A given profile (r/R, u/U per row) for rotor radius R and wind speed U:
// radius = (r/R) R, deficit = (u/U - 1) U, gradient by forward differences
// [(m/s)/m], the last one repeated. False, with the profile untouched, when the
// file cannot be opened, its first line cannot be read or it has fewer than
// two rows.
bool read_specific_deficit_file(const std::string& name, double rotor_radius, double wsp, wake_source_type& source);

// The Ct and Cq file: rows of (r/R, Ct, Cq). False after
// "*** ERROR *** Error opening ct_cq_file: " and the name when it cannot be
// opened (its folders are created first).
bool write_ct_cq_file(const std::string& name, std::string_view version,
                      std::span<const std::array<double, 3>> rows);

// The final-deficit file: every upstream source's profile, radius / R and
// deficit / U. False after an error line when it cannot be written.
bool write_final_deficits_file(const std::string& name, std::string_view version, const wake_type& wake,
                               double rotor_radius, double wsp);

}  // namespace multibody
