#pragma once
// Small helpers of the dynamic-stall and flap tests: profiles on the default
// grid built from closed-form polars, and a sub-block reader run on a scratch
// model file.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <numbers>

#include "multibody/aero/aero_profile.hpp"
#include "multibody/aero/aero_rotor.hpp"
#include "multibody/command/command_reader.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace dynstall_test {

using std::numbers::pi;
inline constexpr double degree = pi / 180.0;

using polar = std::function<double(double)>;

// The default 360-point grid, point i at (i - 1) h - pi, tables in single precision.
inline std::unique_ptr<multibody::aero_profile_type> make_profile(const polar& cl, const polar& cd = {},
                                                                  const polar& cm = {}, float chord = 2.0f) {
    auto p = std::make_unique<multibody::aero_profile_type>(multibody::default_profile_record());
    p->chord = chord;
    for (int i = 1; i <= p->n_alpha; ++i) {
        const double a = (i - 1) * p->alpha_step - pi;
        p->cl.push_back(static_cast<float>(cl(a)));
        p->cd.push_back(static_cast<float>(cd ? cd(a) : 0.0));
        p->cm.push_back(static_cast<float>(cm ? cm(a) : 0.0));
    }
    return p;
}

inline double grid_angle(int i) { return (i - 1) * multibody::default_alpha_step - pi; }

struct read_result {
    std::vector<std::string> log;
    std::string next_word;  // word 1 of the first line after the reader returned ("" at end of file)
};

// Writes `text` to a.kmf in `dir`, runs `reader` on it with the working
// directory in `dir` and reports the log and the first word left to the caller.
template <class Reader>
read_result run_reader(const k2test::scratch_dir& dir, const std::string& text, Reader&& reader) {
    dir.write("a.kmf", text);
    k2test::cwd_guard cwd(dir.path());
    auto master = std::make_unique<multibody::command_file_type>();
    master->name = "a.kmf";
    if (!master->open()) return {};
    multibody::command_file_type* current = master.get();
    read_result result;
    {
        numerics::log_capture log;
        reader(current);
        result.log = log.lines();
    }
    numerics::log_capture rest;
    multibody::block_reader_state state;
    if (state.next(current)) result.next_word = state.word(1);
    return result;
}

inline std::string command_line_error(int line) {
    return " *** ERROR *** Error in command line " + std::to_string(line) + " Masterfile name: a.kmf";
}

}  // namespace dynstall_test
