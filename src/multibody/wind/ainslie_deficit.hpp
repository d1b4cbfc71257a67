#pragma once
// The downstream development of the wake deficit by the Ainslie eddy-viscosity
// model, which an outside library computes ("vendel_17.dll", entry
// "VENDEL_17", called without arguments). Library and program exchange only
// files in the working directory:
//
//   input file (wake_type::deficit_input_file), written here:
//     1   the initial profile file name, then "             !! input file with initial velocity deficit "
//     2   k2, 3 k1, 4 0.23 TI^0.3, 5 max(T_s U / R, 0.1) over all sources (1PE12.5, 23 blanks, comment)
//     6-9 fixed lines: radius channel 2, deficit channel 3, dx 0.005, dr 0.01
//     10  the number of upstream sources (I3, 32 blanks, comment)
//         per upstream source, by increasing travel time: max(T_s U / R, 0.1)
//         then the output channels: 3 channels, 7 (radius), 1 (u), 4 (du/dr)
//   initial profile file (wake_type::initial_deficit_file): per point k
//     k (I2), r/R and u/U (1X,1PE12.5 each);
//   result files "u-deriv-r.dat<c>" (c = 1, 2, ... by increasing travel
//     time), written by the library: one character and the row count (A1, I10),
//     then r/R, u/U and d(u/U)/d(r/R) per row in free form, the first row at
//     the wake centre; and "u-deriv-r.dat", whose existence says that the
//     results are complete.
//
// Distances downstream are in rotor radii R, speeds relative to U = wsp.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "multibody/wind/wake_model.hpp"

namespace multibody {

struct ainslie_run_settings {
    std::string library = "vendel_17.dll";
    // Waits between the checks for the results; empty: the thread sleeps.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Writes the input and initial profile files, calls the library, waits for
// "u-deriv-r.dat" (10 ms, then up to 1000 checks 50 ms apart), reads every
// upstream source's profile (radial_step from its first two rows) and
// deletes the exchanged files when delete_deficit_files is odd. A failure
// logs its line with the run name and ends the run; sources not reached keep
// no profile. Result files with fewer than two rows are refused like an
// unreadable first line.
void run_ainslie_deficit(wake_type& wake, double rotor_radius, double wsp, double tint,
                         const ainslie_run_settings& settings = {});

// Loads the library, calls its entry and releases it; the two failures are
// logged ("could not be loaded", "Error in vendel_17.dll").
void call_ainslie_dll(std::string_view library);

}  // namespace multibody
