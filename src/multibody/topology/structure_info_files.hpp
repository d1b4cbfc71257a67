#pragma once
// Structure information files: plain-text reports of the built structure at
// the end of a model's start-up (the bodies' initial, undeformed state with
// their assembled matrices). Nothing in the program reads them back.
//
// Every file starts with the same header: the version text, a title, the
// local time and date of the writing. The clock is injectable so that a test
// can fix the instant; the program uses the local time of the computer.
//
// Lines are written with fixed column formats through numerics::format_records:
// a number too wide for its field becomes a field of asterisks.
#include <complex>
#include <ctime>
#include <functional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace multibody {

struct structure_type;
struct topology_type;

// The instant written into a header (tm_hour, tm_min, tm_sec, tm_mday,
// tm_mon from 0, tm_year from 1900, as std::localtime gives them).
using info_file_clock = std::function<std::tm()>;
std::tm local_clock();

struct info_file_context {
    std::string version_id;             // the library version text (at most 64 characters)
    info_file_clock clock = local_clock;
};

// The requested files of the structure block, in the fixed order beam,
// body, structure inertia, body eigenanalysis, constraint. Nothing without a
// structure block (topology null). A structure eigenanalysis request writes
// nothing.
void write_structure_info_files(const structure_type& structure, const topology_type* topology,
                                const info_file_context& context);

// The single writers. A file that cannot be opened logs
// "*** ERROR *** Error opening out file <name>" and is skipped.
void write_beam_output(const structure_type& structure, std::string_view file_name, const info_file_context& context);
void write_body_output(const structure_type& structure, std::string_view file_name, const info_file_context& context);
// Does not create missing folders of its path: its open then fails.
void write_struct_inertia_output(const structure_type& structure, std::string_view file_name,
                                 const info_file_context& context);
void write_body_eigenanalysis(const structure_type& structure, std::string_view file_name,
                              const info_file_context& context);
void write_constraint_output(const structure_type& structure, std::string_view file_name,
                             const info_file_context& context);

// One reported mode of a body: lambda, the negated eigenvalue of the free
// motion z = z0 exp(sigma t) (a damped mode has a positive real part), and
// the position of its eigenvector among the solver's 2n columns.
struct body_mode {
    std::complex<double> lambda;
    int column = 0;
};

// The n modes of 2n eigenvalues: one member of every complex-conjugate pair,
// matched by value (each eigenvalue of positive imaginary part with the
// closest unused one of negative imaginary part), whatever the order the
// solver returned them in; the remaining real eigenvalues (overdamped or
// rigid motions) two by two in the order of their real parts, one reported per
// two. Modes in increasing undamped frequency |lambda|.
std::vector<body_mode> select_body_modes(std::span<const std::complex<double>> lambda);

}  // namespace multibody
