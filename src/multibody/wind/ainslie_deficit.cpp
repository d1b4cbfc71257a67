/*
 * Computes wake deficit profiles by handing the problem to an outside library through files and
 * reading its answers back into the wake's sources. The upstream sources are first put in order of
 * travel time; that order fixes both the positions asked for and the number of the result file
 * each source reads. Both input files must be complete before the library is called, and the
 * results are read only once the completion file exists. A failure on the way logs a line and ends
 * the run early.
 */
#include "multibody/wind/ainslie_deficit.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "multibody/wind/wake_files.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

constexpr const char* result_base = "u-deriv-r.dat";

// The value takes 12 columns and the gap 23, so the comment starts in column 36, in line with the
// fixed lines and the I3,32X count line.
std::string value_line(double value, std::string_view comment) {
    return numerics::format_text("(1PE12.5,23X,A)", {value, std::string(comment)});
}

// The error code keeps a failed removal, such as a file that is not there, from throwing and
// ending the run.
void remove_file(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(numerics::resolve_output_path(name), ignored);
}

}  // namespace

// No status goes back to the caller: run_ainslie_deficit goes on to wait for the result file
// whether or not the entry was called.
void call_ainslie_dll(std::string_view library) {
    void* handle = numerics::load_dll(std::string(numerics::trim_trailing_blanks(library)));
    if (handle == nullptr) {
        numerics::log("*** ERROR *** vendel_17.dll could not be loaded - error!");
        return;
    }
    void* entry = numerics::get_dll_procedure(handle, "VENDEL_17");
    if (entry == nullptr) {
        numerics::log("*** ERROR *** Error in vendel_17.dll - error!");
    } else {
        reinterpret_cast<void (*)()>(entry)();
    }
    // Reached with or without the entry, so a loaded library is released on both paths.
    numerics::unload_dll(handle);
}

// Needs a nonzero rotor_radius and wsp, since radii, distances and speeds are divided by them.
void run_ainslie_deficit(wake_type& wake, double rotor_radius, double wsp, double tint,
                         const ainslie_run_settings& settings) {
    const std::string run_name(numerics::trim_trailing_blanks(wake.deficit_run_name));
    // Upstream sources by increasing travel time; equal times keep their order.
    std::vector<int> order;
    for (int s = 1; s <= wake.nsource; ++s) {
        // Source numbers count from 1, hence the s - 1 at each access. A source with zero or
        // negative travel time gets no output position and is left unchanged.
        if (wake.sources[static_cast<std::size_t>(s - 1)].travel_time > 0.0) order.push_back(s);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return wake.sources[static_cast<std::size_t>(a - 1)].travel_time <
               wake.sources[static_cast<std::size_t>(b - 1)].travel_time;
    });
    // Distance in rotor radii: a travel time of 20 s at 8 m/s with a 40 m radius gives 4.
    auto distance = [&](const wake_source_type& source) { return source.travel_time * wsp / rotor_radius; };

    {
        // The enclosing braces end the stream's life, which flushes and closes the file before the
        // library is called.
        std::ofstream in(
            numerics::resolve_output_path(std::string(numerics::trim_trailing_blanks(wake.deficit_input_file))),
            std::ios::binary);
        if (!in.is_open()) {
            numerics::log("*** ERROR *** In wake meandering model. Error opening input file for ", run_name);
            return;
        }
        // Starts at the same 0.1 floor as the output positions below, so no requested position
        // lies beyond the maximum distance.
        double farthest = 0.1;
        for (const wake_source_type& source : wake.sources) farthest = std::max(farthest, distance(source));
        in << numerics::trim_trailing_blanks(wake.initial_deficit_file)
           << "             !! input file with initial velocity deficit \n"
           << value_line(wake.k2, "!! k2 in computation of eddy viscosity") << '\n'
           << value_line(wake.k1, "!! k1") << '\n'
           << value_line(static_cast<double>(0.23f) * std::pow(tint, static_cast<double>(0.3f)),
                         "!! ti turbulence intensity eps=k1*ti")
           << '\n'
           << value_line(farthest, "!! max downstream distance downwind - non-dim with radius") << '\n'
           << "2                                  !! radius channel number\n"
           << "3                                  !! deficit channel number\n"
           << "0.005                              !! dx\n"
           << "0.01                               !! dr\n"
           << numerics::format_text("(I3,32X,A)", {static_cast<long long>(order.size()),
                                                   std::string("!! number of downstream positions for output")})
           << '\n';
        for (int s : order) {
            in << value_line(std::max(distance(wake.sources[static_cast<std::size_t>(s - 1)]), 0.1),
                             "!! Downstream position for output")
               << '\n';
        }
        in << "3                                  !! Number of output channels\n"
           << "7                                  !! Radius\n"
           << "1                                  !! u\n"
           << "4                                  !! du/dr\n";
    }
    {
        std::ofstream profile(
            numerics::resolve_output_path(std::string(numerics::trim_trailing_blanks(wake.initial_deficit_file))),
            std::ios::binary);
        if (!profile.is_open()) {
            numerics::log("*** ERROR *** In wake meandering model. Error opening deficit file for ", run_name);
            return;
        }
        // The stored deficit is a signed speed difference, negative where the wake is slower: -2
        // at wsp 8 is written as 0.75.
        for (int k = 1; k <= wake.initial_points; ++k) {
            const std::size_t i = static_cast<std::size_t>(k - 1);
            profile << numerics::format_text("(I2,1X,1PE12.5,1X,1PE12.5)",
                                             {static_cast<long long>(k), wake.initial_radius[i] / rotor_radius,
                                              wake.initial_deficit[i] / wsp + 1.0})
                    << '\n';
        }
    }

    call_ainslie_dll(settings.library);

    auto sleep = [&](int ms) {
        if (settings.sleep) {
            settings.sleep(std::chrono::milliseconds(ms));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    };
    // With the error code, a check that fails counts as "not there yet" and the waiting goes on.
    auto results_ready = [] {
        std::error_code ignored;
        return std::filesystem::exists(numerics::resolve_output_path(result_base), ignored);
    };
    sleep(10);
    bool ready = results_ready();
    // Gives up after about 50 s of waiting (1000 times 50 ms); a result found at the first check
    // skips the loop.
    for (int attempt = 0; attempt < 1000 && !ready; ++attempt) {
        sleep(50);
        ready = results_ready();
    }
    if (!ready) {
        numerics::log("*** ERROR *** In wake meandering model. Error retrieving results from ", run_name);
        return;
    }
    // Only the lowest bit counts: 1 and 3 delete, 0 and 2 keep.
    const bool delete_files = wake.delete_deficit_files % 2 != 0;
    if (delete_files) {
        remove_file(std::string(numerics::trim_trailing_blanks(wake.deficit_input_file)));
        remove_file(std::string(numerics::trim_trailing_blanks(wake.initial_deficit_file)));
        // The completion file has done its work here, but the numbered files are still to be read,
        // so each is removed in the loop after its own reading.
        remove_file(result_base);
    }

    int c = 0;
    for (int s : order) {
        ++c;
        const std::string name = result_base + std::to_string(c);
        std::ifstream in(numerics::resolve_output_path(name), std::ios::binary);
        std::string head;
        std::optional<int> n;
        if (in.is_open() && std::getline(in, head)) n = read_wake_profile_count(head);
        std::vector<std::vector<double>> rows;
        if (n) rows = read_wake_profile_rows(in, *n, 3);
        // Two rows are the least that radial_step below can be formed from. Returning here leaves
        // this and the later numbered files in place, while sources already read keep their new
        // profiles.
        if (!n || rows.size() < 2) {
            numerics::log("*** ERROR *** In wake meandering model. Error Retrieving results from ", run_name);
            return;
        }
        wake_source_type& source = wake.sources[static_cast<std::size_t>(s - 1)];
        set_deficit_profile(source, rows, rotor_radius, wsp);
        // The gradient is stored as the file gives it, relative to radius and wind speed, without
        // scaling.
        for (std::size_t k = 0; k < rows.size(); ++k) source.deficit_gradient[k] = rows[k][2];
        source.radial_step = source.deficit_radius[1] - source.deficit_radius[0];
        // Closed before the removal because some platforms refuse to delete an open file.
        in.close();
        if (delete_files) remove_file(name);
    }
}

}  // namespace multibody
