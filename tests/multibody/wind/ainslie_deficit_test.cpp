/*
 * Checks the wake deficit run and the files around it. The run writes input files into the working
 * directory, calls a library that leaves one result file per downstream position, and reads these
 * back into the wake sources. A fixture library with a known closed form stands behind the normal
 * runs, and a name that cannot be loaded drives the error paths. File names are fixed and
 * relative, so each test first moves into a scratch directory of its own. Profiles in the files
 * are scaled by radius and wind speed, while the sources hold metres and m/s.
 */
#include "multibody/wind/ainslie_deficit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "multibody/wind/wake_files.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::wake_type;

// The fixture library's closed form (see k2_ainslie_plugin.cpp).
double plugin_u(double x, double r, double a0) {
    // x and r are in rotor radii and the result is a fraction of the wind speed. At x = 4, r = 0
    // and a0 = 0.4, s2 is 1.4 and the speed 1 - 0.4 / 1.4 = 0.714, a deficit of -2.86 m/s at 10
    // m/s.
    const double s2 = 1.0 + 0.1 * x;
    return 1.0 - a0 / s2 * std::exp(-r * r / s2);
}

// Replaces the wait between attempts with a counter, so tests that run into the timeout finish at
// once. The pointer is captured as it is: the counter must outlive the settings, and null means no
// counting.
multibody::ainslie_run_settings fixture_run(int* sleeps = nullptr) {
    multibody::ainslie_run_settings settings;
    settings.library = (k2test::plugin_dir() / "k2_ainslie_plugin.so").string();
    settings.sleep = [sleeps](std::chrono::milliseconds) {
        if (sleeps != nullptr) ++*sleeps;
    };
    return settings;
}

// Sources with the given travel times; a three-point initial profile of
// radius R = 50 whose centre speed is 0.6 U.
wake_type wake_with_times(const std::vector<double>& times) {
    // Vector and nsource must agree, so both are set from the same list. A negative travel time
    // marks a source for which no profile is computed.
    wake_type wake;
    wake.nsource = static_cast<int>(times.size());
    wake.sources.resize(times.size());
    for (std::size_t s = 0; s < times.size(); ++s) wake.sources[s].travel_time = times[s];
    wake.k1 = 0.1;
    wake.k2 = 0.016;
    wake.initial_points = 3;
    wake.initial_radius = {0.0, 30.0, 60.0};
    wake.initial_deficit = {-4.0, -4.0, 0.0};
    return wake;
}

TEST(AinslieRun, ExchangeFilesAndTravelTimeOrder) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    // At these values a travel time T lies T * 10 / 50 radii downstream: 20, 5 and 12 s give 4, 1
    // and 2.4.
    const double radius = 50.0, u = 10.0;
    // 20, 5 and 12 s; a fourth source downstream. 0.25 s gives T U / R = 0.05.
    wake_type wake = wake_with_times({20.0, 5.0, 12.0, -3.0, 0.25});
    numerics::log_capture capture;
    // The sources are served in order of travel time, not of index: source 5 takes the first
    // result, then 2, 3 and 1. Source 4 is left out, so four positions are written for five
    // sources. Source 5 would lie at 0.05 radii and is raised to 0.1.
    multibody::run_ainslie_deficit(wake, radius, u, 0.1, fixture_run());
    EXPECT_TRUE(capture.lines().empty());

    const std::string input = k2test::read_file(dir.path() / "wake_deficit_input.dat");
    const std::string expected =
        "wake_initial_deficit.dat             !! input file with initial velocity deficit \n"
        " 1.60000E-02                       !! k2 in computation of eddy viscosity\n"
        " 1.00000E-01                       !! k1\n"
        " 1.15273E-01                       !! ti turbulence intensity eps=k1*ti\n"
        " 4.00000E+00                       !! max downstream distance downwind - non-dim with radius\n"
        "2                                  !! radius channel number\n"
        "3                                  !! deficit channel number\n"
        "0.005                              !! dx\n"
        "0.01                               !! dr\n"
        "  4                                !! number of downstream positions for output\n"
        " 1.00000E-01                       !! Downstream position for output\n"
        " 1.00000E+00                       !! Downstream position for output\n"
        " 2.40000E+00                       !! Downstream position for output\n"
        " 4.00000E+00                       !! Downstream position for output\n"
        "3                                  !! Number of output channels\n"
        "7                                  !! Radius\n"
        "1                                  !! u\n"
        "4                                  !! du/dr\n";
    EXPECT_EQ(input, expected);
    // Radii are divided by 50 m and deficits turned into speeds: 30 m becomes 0.6, and -4 m/s at
    // 10 m/s becomes 1 - 0.4 = 0.6.
    EXPECT_EQ(k2test::read_file(dir.path() / "wake_initial_deficit.dat"),
              " 1  0.00000E+00  6.00000E-01\n 2  6.00000E-01  6.00000E-01\n 3  1.20000E+00  1.00000E+00\n");

    // Each source holds the profile at its own distance: the files were read
    // in the order of the travel times.
    for (int s : {1, 2, 3, 5}) {
        SCOPED_TRACE(s);
        // s counts sources from 1, as the files do, hence the shift by one.
        const auto& source = wake.sources[static_cast<std::size_t>(s - 1)];
        // Repeats the lower limit of 0.1 radii, without which source 5 would be compared at the
        // wrong distance.
        const double x = std::max(source.travel_time * u / radius, 0.1);
        ASSERT_GE(source.deficit_points, 2);
        // Fatal checks, since the lines below take the first and last points and read through the
        // optional step.
        ASSERT_TRUE(source.radial_step);
        EXPECT_NEAR(*source.radial_step, 0.25 * radius, 1e-9);
        EXPECT_EQ(source.deficit_radius.front(), 0.0);
        // Stops one short of the last point. The closed form never quite reaches the free wind
        // speed, but the stored profile must end at exactly 0, which is checked after the loop.
        for (int k = 0; k + 1 < source.deficit_points; ++k) {
            const double r = 0.25 * k;
            EXPECT_NEAR(source.deficit[k], (plugin_u(x, r, 0.4) - 1.0) * u, 1e-8);
        }
        EXPECT_EQ(source.deficit.back(), 0.0);
    }
    EXPECT_EQ(wake.sources[3].deficit_points, 0);  // downstream: no profile
    // delete_deficit_files 0 keeps every exchanged file.
    for (const char* name : {"wake_deficit_input.dat", "wake_initial_deficit.dat", "u-deriv-r.dat", "u-deriv-r.dat4"}) {
        // One numbered result file belongs to each position, so with four positions the last one
        // ends in 4.
        EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
    }
}

TEST(AinslieRun, OddFlagDeletesTheFilesAndTenthSourceReadsFileTen) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    std::vector<double> times;
    // The times rise with the index, so source 10 must read the file numbered 10. Taking the file
    // numbered 1 would give x = 0.4 and a centre deficit of -3.85 instead of -2.86 m/s, far
    // outside the tolerance.
    for (int s = 1; s <= 10; ++s) times.push_back(2.0 * s);
    wake_type wake = wake_with_times(times);
    wake.delete_deficit_files = 1;
    numerics::log_capture capture;
    multibody::run_ainslie_deficit(wake, 50.0, 10.0, 0.1, fixture_run());
    EXPECT_TRUE(capture.lines().empty());
    const double x = 20.0 * 10.0 / 50.0;
    EXPECT_NEAR(wake.sources[9].deficit[0], (plugin_u(x, 0.0, 0.4) - 1.0) * 10.0, 1e-8);
    // With the flag at 1 the run removes its input files as well as the results, so nothing at all
    // may remain.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(AinslieRun, MissingLibraryWaitsAndTimesOut) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    wake_type wake = wake_with_times({5.0});
    // Declared before the settings, whose sleep function keeps a pointer to it.
    int sleeps = 0;
    auto settings = fixture_run(&sleeps);
    settings.library = "no_such_wake_library.dll";
    numerics::log_capture capture;
    multibody::run_ainslie_deficit(wake, 50.0, 10.0, 0.1, settings);
    // A failed load does not end the run: it still waits for result files, and the second line is
    // logged once it gives up. The first line carries a fixed library name, not the one from the
    // settings.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  " *** ERROR *** vendel_17.dll could not be loaded - error!",
                  " *** ERROR *** In wake meandering model. Error retrieving results from wake deficit run"}));
    // Pins the length of the wait. A change to the number of attempts shows up here.
    EXPECT_EQ(sleeps, 1001);
    EXPECT_EQ(wake.sources[0].deficit_points, 0);
}

// The library cannot be loaded, but result files are already in place, so the run reads those.
// Source 1 gets a usable profile, while source 2's file announces a single point and is refused.
TEST(AinslieRun, LeftoverResultsAreReadAndShortFilesRefused) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    dir.write("u-deriv-r.dat", "done\n");
    // The header gives the number of rows; each row holds radius, speed and gradient, separated by
    // blanks or commas.
    dir.write("u-deriv-r.dat1", "#         3\n0 0.5 0\n0.5, 0.75, 0.5\n1.0 1.0 0.0\n");
    dir.write("u-deriv-r.dat2", "#         1\n0 0.5 0\n");
    wake_type wake = wake_with_times({5.0, 8.0});
    auto settings = fixture_run();
    settings.library = "no_such_wake_library.dll";
    numerics::log_capture capture;
    multibody::run_ainslie_deficit(wake, 40.0, 10.0, 0.1, settings);
    // "Retrieving" has a capital here and a small letter in the timeout message, so the two
    // failures can be told apart in the log.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  " *** ERROR *** vendel_17.dll could not be loaded - error!",
                  " *** ERROR *** In wake meandering model. Error Retrieving results from wake deficit run"}));
    EXPECT_EQ(wake.sources[0].deficit_radius, (std::vector<double>{0.0, 20.0, 40.0}));
    // With R = 40 and U = 10 the middle row 0.5, 0.75 becomes 20 m and (0.75 - 1) * 10 = -2.5 m/s.
    // The gradient is stored just as the file gives it.
    EXPECT_EQ(wake.sources[0].deficit, (std::vector<double>{-5.0, -2.5, 0.0}));
    EXPECT_EQ(wake.sources[0].deficit_gradient, (std::vector<double>{0.0, 0.5, 0.0}));
    EXPECT_EQ(wake.sources[1].deficit_points, 0);
}

// ---------------------------------------------------------------- files

TEST(WakeFiles, CtCqAndFinalDeficitTexts) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    const std::string bar(120, '_');
    const std::array<double, 3> rows[] = {{0.5, 0.8, 0.05}, {1.0, 0.0, -0.125}};
    // The scratch directory starts out empty, so the writer has to create "out" itself.
    ASSERT_TRUE(multibody::write_ct_cq_file("out/ctcq.dat", "k2 v1", rows));
    EXPECT_EQ(k2test::read_file(dir.path() / "out/ctcq.dat"),
              bar + "\n  Version ID : k2 v1\n  Ct and Cq distribution of upstream turbine\n" + bar +
                  "\n  r/R          Ct           Cq\n"
                  "  5.00000E-01  8.00000E-01  5.00000E-02\n"
                  "  1.00000E+00  0.00000E+00 -1.25000E-01\n");

    // The first source has a negative travel time and no points, and gets no section in the file.
    // The second keeps its own number, 2, instead of being renumbered.
    wake_type wake = wake_with_times({-1.0, 4.0});
    wake.sources[1].source_pos = {0.1f, -500.0f, -90.0f};
    wake.sources[1].deficit_points = 2;
    wake.sources[1].deficit_radius = {0.0, 40.0};
    wake.sources[1].deficit = {-2.5, 0.0};
    // The last two arguments scale the profile back: 40 m / 40 gives 1, and -2.5 / 10 gives -0.25.
    ASSERT_TRUE(multibody::write_final_deficits_file("fin.dat", "k2 v1", wake, 40.0, 10.0));
    EXPECT_EQ(k2test::read_file(dir.path() / "fin.dat"),
              bar + "\n  Version ID : k2 v1\n" + bar +
                  "\nFinal deficit of wake source number   2\n x_pos (global) 0.1\n y_pos (global) -500\n"
                  " z_pos (global) -90\n\n           radius r/R  deficit1..N\n"
                  "           0.00000E+00 -2.50000E-01\n           1.00000E+00  0.00000E+00\n");

    numerics::log_capture capture;
    // fin.dat is an ordinary file by now, so it cannot serve as a directory and opening must fail:
    // false is returned and one line logged.
    EXPECT_FALSE(multibody::write_ct_cq_file("fin.dat/x.dat", "v", rows));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" *** ERROR *** Error opening ct_cq_file: fin.dat/x.dat"});
}

TEST(WakeFiles, GivenProfileGradientsAndRefusals) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    dir.write("p.dat", "x         3\n0.0 0.5\n0.5,0.75\n1.0 1.0\n");
    dir.write("short.dat", "x         1\n0.0 0.5\n");
    dir.write("bad.dat", "x    three\n0.0 0.5\n1.0 1.0\n");
    multibody::wake_source_type source;
    ASSERT_TRUE(multibody::read_specific_deficit_file("p.dat", 40.0, 10.0, source));
    EXPECT_EQ(source.deficit_radius, (std::vector<double>{0.0, 20.0, 40.0}));
    EXPECT_EQ(source.deficit, (std::vector<double>{-5.0, -2.5, 0.0}));
    // This file has no gradient column, so the gradient comes from the scaled profile: (-2.5 +
    // 5.0) / 20 = 0.125 m/s per metre, the same at each point because the profile is a straight
    // line. In the library results above, the file's own 0.5 is kept unscaled.
    EXPECT_EQ(source.deficit_gradient, (std::vector<double>{0.125, 0.125, 0.125}));
    // A given profile may have uneven radii, so no step is stored.
    EXPECT_FALSE(source.radial_step);
    multibody::wake_source_type other;
    // Three refusals: fewer than two points, a count that is not a number, and a file that does
    // not exist. The source must still be without points after them.
    EXPECT_FALSE(multibody::read_specific_deficit_file("short.dat", 40.0, 10.0, other));
    EXPECT_FALSE(multibody::read_specific_deficit_file("bad.dat", 40.0, 10.0, other));
    EXPECT_FALSE(multibody::read_specific_deficit_file("none.dat", 40.0, 10.0, other));
    EXPECT_EQ(other.deficit_points, 0);
}

}  // namespace
