/*
 * Checks the text lines and files that hold frequencies and damping of modes over wind or rotor
 * speed. Small builders fill result stores with values that can be worked out by hand, and the
 * tests compare the formatted lines with them character by character. The last two tests go
 * through the command itself, which takes the file name from the program state and reports back
 * through its success flag.
 */
#include "application/shell/campbell_file.hpp"

#include <gtest/gtest.h>

#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using namespace application;

// Stability results of nA modes at the given points with recognisable values:
// frequency 0.5 m + p, damping 10 m, real part -m (mode m, point p, from 1).
computation::stability_results stability(int modes, int points) {
    computation::stability_results r;
    r.mode_count = modes;
    r.point_count = points;
    r.stability_frequencies.resize(modes, points);
    r.stability_damping.resize(modes, points);
    r.stability_real_parts.resize(modes, points);
    for (int p = 0; p < points; ++p) {
        for (int m = 0; m < modes; ++m) {
            // Rows are modes and columns are points. Mode 2 at point 1 has m = 1 and p = 0, which
            // gives 0.5 * 2 + 1 = 2.0, with damping 20 and real part -2.
            r.stability_frequencies(m, p) = 0.5 * (m + 1) + (p + 1);
            r.stability_damping(m, p) = 10.0 * (m + 1);
            r.stability_real_parts(m, p) = -(m + 1);
        }
    }
    return r;
}

computation::operational_point_table table(std::initializer_list<double> winds) {
    computation::operational_point_table t;
    t.count = static_cast<int>(winds.size());
    // The wind speeds fill row 0; the two other rows stay zero.
    t.points = Eigen::MatrixXd::Zero(3, t.count);
    int p = 0;
    for (const double v : winds) t.points(0, p++) = v;
    return t;
}

TEST(CampbellFile, AeroelasticTwoModesTwoPointsHeaderAndSevenColumns) {
    const auto lines = aeroelastic_campbell_lines(stability(2, 2), table({4.0, 25.0}), false);
    ASSERT_EQ(lines.size(), 3u);
    // One wind column and three groups of two modes make 7 columns of 14 characters. The mode
    // numbers start again in each group: frequency, damping, real part.
    EXPECT_EQ(lines[0],
              "  # Wind [m/s]             1             2             1             2             1             2");
    // Numbers have a leading zero before the point, so 4.0 is written as 0.400000E+01. The
    // frequencies of point 1 are 0.5 + 1 = 1.5 and 1.0 + 1 = 2.0.
    EXPECT_EQ(lines[1],
              "  0.400000E+01  0.150000E+01  0.200000E+01  0.100000E+02  0.200000E+02 -0.100000E+01 -0.200000E+01");
    EXPECT_EQ(lines[2].size(), 7u * 14u);
    EXPECT_EQ(lines[2].substr(0, 28), "  0.250000E+02  0.250000E+01");
}

TEST(CampbellFile, FullPrecisionOnlyForAeroelasticResults) {
    const auto lines = aeroelastic_campbell_lines(stability(1, 1), table({1.5}), true);
    ASSERT_EQ(lines.size(), 2u);
    // In full precision each column is 30 wide: 18 blanks and the 12 characters of the label, then
    // 29 blanks and a digit for each value.
    EXPECT_EQ(lines[0], std::string(18, ' ') + "# Wind [m/s]" + std::string(29, ' ') + "1" + std::string(29, ' ') +
                            "1" + std::string(29, ' ') + "1");
    EXPECT_EQ(lines[1].substr(0, 30), "        0.1500000000000000E+01");
    EXPECT_EQ(lines[1].size(), 4u * 30u);
}

computation::modal_results modal(int modes, int points, bool versus_wind) {
    computation::modal_results r;
    r.mode_count = modes;
    r.point_count = points;
    r.versus_wind = versus_wind;
    r.modal_frequencies = Eigen::MatrixXd::Constant(modes, points, 0.25);
    r.modal_damping = Eigen::MatrixXd::Constant(modes, points, 2.0);
    r.modal_points.resize(3, points);
    // Both possible abscissas are stored with different values, so a line shows which one was
    // taken: 1.0 or 2.0 is the rotor speed, 8.0 or 9.0 the wind.
    for (int p = 0; p < points; ++p) r.modal_points.col(p) << 1.0 + p, -0.1, 8.0 + p;  // rotor speed, pitch, wind
    return r;
}

TEST(CampbellFile, StructuralVersusRotorSpeedAndVersusWind) {
    const auto speed = structural_campbell_lines(modal(1, 2, false));
    ASSERT_EQ(speed.size(), 3u);
    EXPECT_EQ(speed[0], "# Speed[rad/s]             1             1");
    // Point 2 has the speed 1.0 + 1 = 2. Structural results have two groups, frequency and
    // damping, and no real parts.
    EXPECT_EQ(speed[2], "  0.200000E+01  0.250000E+00  0.200000E+01");
    const auto wind = structural_campbell_lines(modal(2, 1, true));
    EXPECT_EQ(wind[0], "  # Wind [m/s]             1             2             1             2");
    EXPECT_EQ(wind[1].substr(0, 14), "  0.800000E+01");
}

TEST(CampbellFile, CommandWritesFromTheStoreNotFromTheShellCounts) {
    k2test::scratch_dir dir;
    program_state state;
    state.run.result_point_count = 7;  // a later run's count: the store holds 2 points
    // Contradicts the store as well, which is versus rotor speed with one mode; the file must
    // follow the store in all three.
    state.run.versus_wind = true;
    state.settings.structural_mode_count = 5;
    state.files.chosen = true;
    // The blanks at the end must not become part of the file name, as the file is read back below
    // without them.
    state.files.chosen_name = (dir.path() / "modes.cmb").string() + "   ";
    savefreqdamp_cmdline(state, modal(1, 2, false), {}, true);
    EXPECT_TRUE(state.files.success);
    EXPECT_EQ(k2test::read_file(dir.path() / "modes.cmb"),
              "# Speed[rad/s]             1             1\n"
              "  0.100000E+01  0.250000E+00  0.200000E+01\n"
              "  0.200000E+01  0.250000E+00  0.200000E+01\n");
}

TEST(CampbellFile, NoNameOrUnwritableFileIsNoSuccess) {
    k2test::scratch_dir dir;
    program_state state;
    // Starts as true, so that the false below can just come from the command.
    state.files.success = true;
    state.files.chosen = false;
    savefreqdamp_cmdline(state, modal(1, 1, false), {}, false);
    EXPECT_FALSE(state.files.success);

    numerics::log_capture log;
    state.files.chosen = true;
    state.files.aeroelastic_results = true;
    // The folder "missing" is never created, so the file cannot be opened for writing.
    const std::string name = (dir.path() / "missing" / "a.cmb").string();
    state.files.chosen_name = name;
    state.operational_points = table({5.0});
    savefreqdamp_cmdline(state, {}, stability(1, 1), false);
    EXPECT_FALSE(state.files.success);
    // The whole log is compared: one line, with its leading blank and the full name.
    EXPECT_EQ(log.lines(), std::vector<std::string>{" *** ERROR *** Error writing file: " + name});
}

}  // namespace
