/*
 * Checks the wake model from its command block to the wind it returns at a point. The reader tests
 * run read_wakes on texts and compare the log and the filled wake_type. The later tests build a
 * wake_type by hand: straight_paths supplies sources with meander paths, give_profile adds the
 * deficit profiles, and compute_wake_deficit combines both into a changed wind vector. The
 * low-pass filter and the initial profile from momentum theory are tested on their own, against
 * closed formulas. Sources are numbered from 1 in calls but stored from index 0.
 */
#include "multibody/wind/wake_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <numbers>

#include "multibody/wind/mann_initialisation.hpp"
#include "numerics/log.hpp"
#include "support/command_text.hpp"
#include "support/test_support.hpp"
#include "turbulence_test_files.hpp"

namespace {

using multibody::wake_source_type;
using multibody::wake_type;
using multibody::wind_vector;

using std::numbers::pi;

// ---------------------------------------------------------------- reader

TEST(WakeReader, CommandTextsOfTheEdgeCases) {
    const std::string ok = " Wake commands read with succes";
    const std::string incomplete = " *** ERROR *** Not all needed Wake commands present - error";
    const std::string unused[3] = {" In mann turb: U-component not used", " In mann turb: V-component not used",
                                   " In mann turb: W-component not used"};
    // One row of the table: the text, whether reading may go on, the exact log, and a look at the
    // filled model. A null check means that only the log, the return value and the default input
    // name are compared.
    struct reader_case {
        const char* what;
        std::string text;
        bool goes_on;
        std::vector<std::string> log;
        std::function<void(const wake_type&)> check;
    };
    const reader_case cases[] = {
        {"complete, upper case and a blank command",
         "NSOURCE 2 ;\n;\nsource_pos 0 -500 -90 ;\nsource_pos 100 -800 -90 ;\nop_data 1.2 90 ;\n"
         "ble_parameters 0.1 0.016 1 ;\ntint_meander 0.08 ;\nend ;\n",
         true, {ok},
         [](const wake_type& w) {
             // Fatal on a mismatch, because the next line indexes the second source.
             ASSERT_EQ(w.nsource, 2);
             EXPECT_EQ(w.sources[1].source_pos, (std::array<float, 3>{100.0f, -800.0f, -90.0f}));
             EXPECT_DOUBLE_EQ((*w.op_data)[0], 1.2);
             // The angle is given in degrees and stored in radians through the factor pi / 180
             // handed to read_wakes: 90 becomes pi / 2.
             EXPECT_DOUBLE_EQ((*w.op_data)[1], pi / 2);
             EXPECT_DOUBLE_EQ(w.k1, 0.1);
             EXPECT_DOUBLE_EQ(w.k2, 0.016);
             EXPECT_EQ(w.delete_deficit_files, 1);
             EXPECT_DOUBLE_EQ(*w.tint_meander, 0.08);
             EXPECT_FALSE(w.micro_turbulence);
         }},
        {"third ble value 2 keeps the files", "ble_parameters 0.1 0.016 2 ;\nend ;\n", true, {incomplete},
         [](const wake_type& w) { EXPECT_EQ(w.delete_deficit_files, 2); }},
        {"source_pos before nsource", "source_pos 0 0 0 ;\nnsource 1 ;\nend ;\n", false,
         {" *** ERROR ***  in wake input - nource not specified before source_pos"}, nullptr},
        {"more positions than nsource", "nsource 1 ;\nsource_pos 0 0 0 ;\nsource_pos 1 0 0 ;\nend ;\n", false,
         {" *** ERROR ***  in wake input - more source positions than nsource"}, nullptr},
        {"end after too few positions", "nsource 3 ;\nsource_pos 5 6 7 ;\nop_data 1 2 ;\nend ;\n", true,
         {incomplete},
         [](const wake_type& w) {
             // The list gets its size from nsource, not from the positions read. One of three
             // positions was given, so the last source is still at the origin and the block counts
             // as incomplete.
             ASSERT_EQ(w.sources.size(), 3u);
             EXPECT_EQ(w.sources[2].source_pos, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
         }},
        {"the count and the flag rounded", "nsource 1.5 ;\nble_parameters 0.1 0.016 2.0 ;\nend ;\n", true,
         {incomplete},
         [](const wake_type& w) {
             // The count 1.5 rounds to 2, and the list is sized with the rounded count, so both
             // must agree.
             EXPECT_EQ(w.nsource, 2);
             EXPECT_EQ(w.sources.size(), 2u);
             EXPECT_EQ(w.delete_deficit_files, 2);
         }},
        {"too many sources stop", "nsource 100001 ;\nend ;\n", false,
         {" *** ERROR ***  in command line 1 Masterfile name: w.kmf"}, nullptr},
        {"unknown command and sub-block go on",
         "nsources 1 ;\nbegin mann_other ;\nmicroturb_factors 0.5 0.25 ;\nend ;\n", true,
         {" *** ERROR ***  in command line 1 Masterfile name: w.kmf - unknown command: nsources",
          " *** ERROR ***  in command line 2 Masterfile name: w.kmf - unknown block: mann_other", incomplete},
         [](const wake_type& w) {
             ASSERT_TRUE(w.micro_turbulence);
             EXPECT_DOUBLE_EQ(w.micro_turbulence->factor_deficit, 0.5);
             EXPECT_DOUBLE_EQ(w.micro_turbulence->factor_gradient, 0.25);
             // The command sets the two factors only; micro_std keeps its default of 1.
             EXPECT_DOUBLE_EQ(w.micro_turbulence->micro_std, 1.0);
             EXPECT_FALSE(w.micro_turbulence->micro_input);  // factors alone: no box
         }},
        {"file names and box sub-blocks",
         "write_ct_cq_file res/ctcq.dat ;\nwrite_final_deficits fin.dat ;\nuse_specific_deficit_file p.dat ;\n"
         "begin mann_meanderturb ;\ncreate_turb_parameters 30 1 3.9 7 1 ;\nbox_dim_u 8 10 ;\nbox_dim_v 4 20 ;\n"
         "box_dim_w 4 20 ;\nend mann_meanderturb ;\nbegin mann_microturb ;\nbox_dim_u 8 2 ;\nbox_dim_v 4 2 ;\n"
         "box_dim_w 4 2 ;\nend mann_microturb ;\nend ;\n",
         true,
         {unused[0], unused[1], unused[2], " Mann commands read with succes",
          " *** WARNING *** Highfreq compensensation is active in wake meander turbulence", unused[0], unused[1],
          unused[2], " Mann commands read with succes", incomplete},
         [](const wake_type& w) {
             EXPECT_EQ(*w.write_ct_cq_file, "res/ctcq.dat");
             EXPECT_EQ(*w.write_final_deficits, "fin.dat");
             EXPECT_EQ(*w.use_specific_deficit_file, "p.dat");
             ASSERT_TRUE(w.meander_turbulence);
             // The first number of box_dim_u is the count of points and the second the spacing: 8
             // points, 10 apart.
             EXPECT_EQ(w.meander_turbulence->box_spacing[0], 10.0f);
             ASSERT_TRUE(w.micro_turbulence && w.micro_turbulence->micro_input);
             // Without microturb_factors the box sub-block leaves the factors at their defaults,
             // 0.6 for the deficit and 0.35 for the gradient.
             EXPECT_DOUBLE_EQ(w.micro_turbulence->factor_deficit, 0.6);
             EXPECT_DOUBLE_EQ(w.micro_turbulence->factor_gradient, 0.35);
         }},
        {"end of file", "nsource 1 ;\n", false,
         {" *** INFO *** End of file reached. Line number 1 Masterfile name: w.kmf",
          " *** ERROR *** End of file reached inside a block. Line number 1 Masterfile name: w.kmf"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wake_type wake;
        bool goes_on = false;
        // The lambda returns false whatever the reader said, so the reader's own answer is kept in
        // goes_on and compared below.
        const auto run = k2test::run_block_reader(c.text, "w.kmf", [&](multibody::command_file_type*& current) {
            goes_on = multibody::read_wakes(current, wake, pi / 180.0);
            return false;
        });
        EXPECT_EQ(goes_on, c.goes_on);
        EXPECT_EQ(run.log, c.log);
        if (c.check) c.check(wake);
        // No command sets the names of the deficit run.
        EXPECT_EQ(wake.deficit_input_file, "wake_deficit_input.dat");
    }
}

// A source count or deficit-file flag that no rounding makes a whole number
// of the int32 range refuses the model at its line: read on, the block's
// later lines would be taken for other commands.
TEST(WakeReader, WordsThatAreNoWholeNumberRefuseTheModelAtTheirLine) {
    // The rows cover text that is no number, NaN, and values beyond either end of int32. The range
    // applies after rounding: -2147483648.5 is refused although its whole part would fit. The
    // message repeats the words already read from the line before it names the bad one.
    const struct {
        std::string line, message;
    } cases[] = {
        {"nsource two ;", "nsource - the source count two is not a whole number"},
        {"nsource nan ;", "nsource - the source count nan is not a whole number"},
        {"nsource 2147483648 ;", "nsource - the source count 2147483648 is above 2147483647"},
        {"ble_parameters 0.1 0.016 yes ;", "ble_parameters 0.1 0.016 - the flag yes is not a whole number"},
        {"ble_parameters 0.1 0.016 nan ;", "ble_parameters 0.1 0.016 - the flag nan is not a whole number"},
        {"ble_parameters 0.1 0.016 -2147483648.5 ;",
         "ble_parameters 0.1 0.016 - the flag -2147483648.5 is below -2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto log = k2test::refusal_lines("tint_meander 0.08 ;\n" + c.line + "\nop_data 1 2 ;\nend ;\n", "w.kmf",
                                               [](multibody::command_file_type*& current) {
                                                   wake_type wake;
                                                   multibody::read_wakes(current, wake, pi / 180.0);
                                               });
        EXPECT_EQ(log, std::vector<std::string>{" *** ERROR *** Error reading parameters in command line: " +
                                                c.message + ". Line number: 2 Masterfile name: w.kmf"});
    }
}

// ---------------------------------------------------------------- meandering

// A wake set of sources whose paths move linearly: point k of source s at
// (0, s + k, -k) with time step 0.5 s.
wake_type straight_paths(int n_sources, int steps) {
    wake_type wake;
    wake.nsource = n_sources;
    wake.sources.resize(static_cast<std::size_t>(n_sources));
    wake.meander_time_step = 0.5;
    // The path runs one step past time_stop, so interpolation at the stop time still has a
    // following point. With 12 steps the points lie at 0 to 5.5 s and time_stop is 5 s.
    wake.time_stop = 0.5 * (steps - 2);
    wake.wsp = 10.0;
    for (int s = 1; s <= n_sources; ++s) {
        auto& source = wake.sources[static_cast<std::size_t>(s - 1)];
        // A travel time above zero makes the source count as upstream; the strongest-wake test
        // sets it to 0 to take a source out.
        source.travel_time = 30.0;
        for (int k = 0; k < steps; ++k) {
            source.meander_path.push_back({0.0f, static_cast<float>(s + k), static_cast<float>(-k)});
        }
        source.meander_steps = steps;
    }
    return wake;
}

TEST(WakeMeander, PathInterpolationAndItsEnds) {
    const wake_type wake = straight_paths(2, 12);  // time_stop = 5 s
    auto c = multibody::compute_wake_meander_position(0.0, wake, 2);
    EXPECT_EQ(c, (std::array<double, 3>{0.0, 2.0, 0.0}));
    // 0.75 s is 1.5 steps of 0.5 s, halfway between point 1 at (0, 2, -1) and point 2 at (0, 3,
    // -2), which gives y = 2.5 and z = -1.5.
    c = multibody::compute_wake_meander_position(0.75, wake, 1);
    EXPECT_NEAR(c[1], 2.5, 1e-6);
    EXPECT_NEAR(c[2], -1.5, 1e-6);
    // 5 s is point 10 of source 1, so y = 1 + 10 = 11.
    c = multibody::compute_wake_meander_position(5.0, wake, 1);
    EXPECT_NEAR(c[1], 11.0, 1e-6);
    // Outside 0 .. time_stop the path's ends hold.
    EXPECT_EQ(multibody::compute_wake_meander_position(-3.0, wake, 1), multibody::compute_wake_meander_position(0.0, wake, 1));
    EXPECT_EQ(multibody::compute_wake_meander_position(99.0, wake, 1), multibody::compute_wake_meander_position(5.0, wake, 1));
}

// ---------------------------------------------------------------- deficit

// A profile of N points, radii r_k and deficits d_k, gradients g_k.
void give_profile(wake_source_type& source, std::vector<double> r, std::vector<double> d, std::vector<double> g) {
    // The three lists must have the same length, since the point count is taken from the radii
    // alone. The radial step is left as it was, so a caller that changes profiles has to reset or
    // set it.
    source.deficit_points = static_cast<int>(r.size());
    source.deficit_radius = std::move(r);
    source.deficit = std::move(d);
    source.deficit_gradient = std::move(g);
}

TEST(WakeDeficit, ProfileLookupInsideAndBeyondTheWake) {
    wake_type wake = straight_paths(1, 12);
    for (auto& p : wake.sources[0].meander_path) p = {0.0f, 0.0f, 0.0f};  // centre on the axis
    give_profile(wake.sources[0], {0.0, 20.0, 40.0, 60.0}, {-4.0, -3.0, -1.0, 0.0}, {0, 0, 0, 0});
    // Returns what the wake adds to the u component. The path is flat at the origin, so the radius
    // is the distance of (y, z) from the axis. Without micro-turbulence v and w must come back
    // unchanged, which is checked on every call.
    auto deficit_at = [&](float y, float z) {
        wind_vector v{10.0f, 1.0f, 2.0f};
        multibody::compute_wake_deficit(1.0, wake, {-50.0f, y, z}, v);
        EXPECT_EQ(v[1], 1.0f);
        EXPECT_EQ(v[2], 2.0f);
        return v[0] - 10.0;
    };
    for (int pass = 0; pass < 2; ++pass) {  // searched, then with the run's constant step
        SCOPED_TRACE(pass);
        EXPECT_NEAR(deficit_at(0.0f, 0.0f), -4.0, 1e-6);
        // Radius 30 lies midway between -3 at 20 and -1 at 40, hence -2. The next line has radius
        // 50, midway between -1 and 0.
        EXPECT_NEAR(deficit_at(30.0f, 0.0f), -2.0, 1e-6);
        EXPECT_NEAR(deficit_at(0.0f, -50.0f), -0.5, 1e-6);
        EXPECT_NEAR(deficit_at(36.0f, 48.0f), 0.0, 1e-6);  // r = 60: the edge gives nothing
        EXPECT_NEAR(deficit_at(0.0f, 70.0f), 0.0, 1e-6);
        // From here the interval follows from the step instead of a search, and the second pass
        // must give the same deficits.
        wake.sources[0].radial_step = 20.0;
    }
    // A profile whose first row lies out from the centre extrapolates inside it.
    wake.sources[0].radial_step.reset();
    give_profile(wake.sources[0], {10.0, 20.0, 30.0}, {-3.0, -2.0, 0.0}, {0, 0, 0});
    // The first interval has a slope of 0.1 per metre; carried inward from radius 10 to 4 it gives
    // -3 - 6 * 0.1 = -3.6.
    EXPECT_NEAR(deficit_at(4.0f, 0.0f), -3.6, 1e-5);
    // The rows start at 10, not 0, so the interval has to be counted from the first row. Radius 4
    // then lies before it and must still use the first interval.
    wake.sources[0].radial_step = 10.0;
    EXPECT_NEAR(deficit_at(4.0f, 0.0f), -3.6, 1e-5);
    EXPECT_NEAR(deficit_at(25.0f, 0.0f), -1.0, 1e-5);
}

TEST(WakeDeficit, IntervalOfAConstantStepCountsFromTheFirstRow) {
    wake_source_type centred;
    give_profile(centred, {0.0, 2.0, 4.0, 6.0}, {0, 0, 0, 0}, {0, 0, 0, 0});
    centred.radial_step = 2.0;
    wake_source_type searched = centred;
    searched.radial_step.reset();
    // Apart from 0 these radii avoid the rows themselves, some by only 0.01, to catch an interval
    // that is off by one.
    for (double r : {0.0, 0.5, 1.99, 2.01, 3.9, 4.5, 5.99}) {
        EXPECT_EQ(multibody::wake_profile_interval(centred, r), multibody::wake_profile_interval(searched, r)) << r;
    }
    // Intervals are numbered from 1: radius 3 lies between the rows at 2 and 4, the second
    // interval.
    EXPECT_EQ(multibody::wake_profile_interval(centred, 3.0), 2);
}

TEST(WakeDeficit, StrongestWakeWinsWithItsOwnSourceOnly) {
    wake_type wake = straight_paths(3, 12);
    for (auto& source : wake.sources) {
        for (auto& p : source.meander_path) p = {0.0f, 0.0f, 0.0f};
    }
    give_profile(wake.sources[0], {0.0, 50.0}, {-2.0, 0.0}, {0.0, 0.0});
    give_profile(wake.sources[1], {0.0, 50.0}, {-3.0, 0.0}, {0.0, 0.0});
    give_profile(wake.sources[2], {0.0, 50.0}, {-5.0, 0.0}, {0.0, 0.0});
    // Source 3 has the largest deficit, so it would win if the upstream condition were dropped.
    wake.sources[2].travel_time = 0.0;  // abeam: not upstream
    wind_vector v{10.0f, 0.0f, 0.0f};
    multibody::compute_wake_deficit(0.0, wake, {0.0f, 0.0f, 0.0f}, v);
    // Deficits are not added up: 10 - 3 = 7 from source 2 alone, where a sum with source 1 would
    // give 5.
    EXPECT_FLOAT_EQ(v[0], 7.0f);
    // No sources: nothing at all.
    wake.nsource = 0;
    v = {10.0f, 0.0f, 0.0f};
    multibody::compute_wake_deficit(0.0, wake, {0.0f, 0.0f, 0.0f}, v);
    EXPECT_EQ(v[0], 10.0f);
}

// ---------------------------------------------------------------- filter

TEST(WakeMeander, LowPassFilterKeepsBelowTheCutOffOnly) {
    const int n = 64;
    std::vector<double> samples(n), spectrum(n);
    // Samples a cosine that makes a whole number of cycles in n points, so its energy falls on a
    // single frequency index and the filter either keeps or removes it entirely.
    auto wave = [&](int harmonic, double amplitude, double phase) {
        std::vector<double> x(n);
        for (int j = 0; j < n; ++j) x[j] = amplitude * std::cos(2.0 * pi * harmonic * j / n + phase);
        return x;
    };
    // The ends matter most. At cut-off 1 the lower wave has harmonic 0 and is just a constant, and
    // at 32 the removed wave is the highest frequency that 64 samples can hold.
    for (int cutoff : {1, 3, 8, 32}) {
        SCOPED_TRACE(cutoff);
        const auto below = wave(cutoff - 1, 1.5, 0.3);
        const auto at = wave(cutoff, 0.7, -0.4);
        for (int j = 0; j < n; ++j) samples[j] = 2.0 + below[j] + at[j];
        // The samples are filtered in place. The component at the cut-off index itself must go,
        // while the one just below it stays.
        multibody::low_pass_meander_component(samples, spectrum, cutoff);
        for (int j = 0; j < n; ++j) {
            // The mean is frequency index 0: it stays for every cut-off above 0.
            EXPECT_NEAR(samples[j], 2.0 + below[j], 1e-12);
        }
    }
    // An index at or beyond the highest frequency removes nothing.
    const auto top = wave(n / 2, 1.0, 0.0);
    samples = top;
    multibody::low_pass_meander_component(samples, spectrum, n / 2 + 1);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(samples[j], top[j], 1e-12);
    // m_c = 0 removes the mean too.
    for (int j = 0; j < n; ++j) samples[j] = 3.0 + top[j];
    multibody::low_pass_meander_component(samples, spectrum, 0);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(samples[j], 0.0, 1e-12);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- momentum theory

TEST(WakeInitialProfile, UniformInductionFromTheCentre) {
    const double radius = 63.0, u = 8.0;
    std::vector<double> x;
    // Eleven stations from the centre to the tip, as fractions of the rotor radius; the profile
    // keeps one point for each.
    for (int i = 0; i <= 10; ++i) x.push_back(0.1 * i);
    for (double a : {0.1, 0.3, 0.47}) {
        SCOPED_TRACE(a);
        const std::vector<double> induction(x.size(), a);
        multibody::wake_type wake;
        multibody::compute_initial_wake_profile(wake, x, induction, radius, u, 1.0);
        ASSERT_EQ(wake.initial_points, 11);
        // With uniform induction the annuli add up to one mass balance for the whole rotor. For a
        // = 0.3 the wake edge lies at 63 * sqrt(0.7 / 0.4), about 83.3.
        EXPECT_NEAR(wake.initial_radius.back(), radius * std::sqrt((1.0 - a) / (1.0 - 2.0 * a)), 1e-12 * radius);
        EXPECT_EQ(wake.initial_radius.front(), 0.0);
        // Stops before the last point, because the wake edge carries no deficit and the annulus
        // check needs a point i + 1.
        for (int i = 0; i < 10; ++i) {
            EXPECT_NEAR(wake.initial_deficit[static_cast<std::size_t>(i)], -2.0 * a * u, 1e-14);
            // Mass flow of the annulus: rotor speed (1 - a) U, wake speed (1 - 2a) U.
            const double r1 = x[i] * radius, r2 = x[i + 1] * radius;
            const double w1 = wake.initial_radius[i], w2 = wake.initial_radius[i + 1];
            EXPECT_NEAR((w2 * w2 - w1 * w1) * (1.0 - 2.0 * a), (r2 * r2 - r1 * r1) * (1.0 - a), 1e-9);
        }
        EXPECT_EQ(wake.initial_deficit.back(), 0.0);
        // The expansion factor scales every radius.
        multibody::wake_type expanded;
        multibody::compute_initial_wake_profile(expanded, x, induction, radius, u, 0.9);
        EXPECT_NEAR(expanded.initial_radius.back(), 0.9 * wake.initial_radius.back(), 1e-12);
    }
    // Induction beyond 0.47 is taken as 0.47.
    multibody::wake_type capped, at_cap;
    // The wake speed (1 - 2a) U falls to zero at a = 0.5, where the expansion would divide by
    // zero. The cap keeps 1 - 2a at 0.06 or more, and 0.8 must therefore give exactly the same
    // profile as 0.47.
    multibody::compute_initial_wake_profile(capped, x, std::vector<double>(x.size(), 0.8), radius, u, 1.0);
    multibody::compute_initial_wake_profile(at_cap, x, std::vector<double>(x.size(), 0.47), radius, u, 1.0);
    EXPECT_EQ(capped.initial_radius, at_cap.initial_radius);
    EXPECT_EQ(capped.initial_deficit, at_cap.initial_deficit);
}

}  // namespace

namespace {

// Both wakes share one micro box of constant fluctuations (1, 2, 3) m/s; the
// local factor 0.6 |d / U| + 0.35 |g| tells whose wake gave the turbulence.
struct micro_wakes {
    // The directory is declared before the guard because the guard is built from its path; members
    // are destroyed in reverse order, so the guard goes first.
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    multibody::wake_type wake = straight_paths(2, 12);
    micro_wakes(double d1, double g1, double d2, double g2) {
        for (auto& source : wake.sources) {
            for (auto& p : source.meander_path) p = {0.0f, 0.0f, 0.0f};
        }
        // Both rows hold the same values, so the lookup gives this deficit and gradient at
        // whatever radius inside 50 is asked for.
        give_profile(wake.sources[0], {0.0, 50.0}, {d1, d1}, {g1, g1});
        give_profile(wake.sources[1], {0.0, 50.0}, {d2, d2}, {g2, g2});
        wake.micro_turbulence = std::make_unique<multibody::wake_micro_turbulence_type>();
        auto& input = *(wake.micro_turbulence->micro_input = std::make_unique<multibody::mann_input_type>());
        input.box_points = {8, 4, 4};
        input.box_spacing = {4.0f, 40.0f, 40.0f};
        input.component_used = {true, true, true};
        // Leaves the box values as written, so that the expected winds can be worked out from 1, 2
        // and 3 directly.
        input.dont_scale = 1;
        const float values[3] = {1.0f, 2.0f, 3.0f};
        for (int c = 0; c < 3; ++c) {
            // The stored name is relative while the file is written under the scratch directory,
            // so reading it back relies on the working directory set above.
            input.filename(c) = k2test::joined({"m", std::to_string(c), ".bin"});
            k2test::write_mann_box(dir.path() / input.filename(c), 8, 4, 4, [&](int, int, int) { return values[c]; });
        }
        multibody::turbulence_context context;
        context.wsp = 10.0;
        numerics::log_capture quiet;
        // Has to follow the writing of the three files, and it fills the state that
        // compute_wake_deficit uses later.
        multibody::init_mann_turbulence(&input, wake.micro_turbulence->micro_state, 0.1, 3.0, 0.0, context);
    }
    wind_vector at_centre() {
        wind_vector v{10.0f, 0.0f, 0.0f};
        numerics::log_capture quiet;
        // The point lies about 1.4 from the axis, well inside both profiles.
        multibody::compute_wake_deficit(1.0, wake, {-20.0f, 1.0f, 1.0f}, v);
        return v;
    }
};

TEST(WakeDeficit, MicroTurbulenceOfTheSelectedWakeOnly) {
    {
        micro_wakes equal(-3.0, 0.5, -3.0, 2.0);  // equal deficits: source 1 wins
        // f = 0.18 + 0.175 = 0.355, so u is 7.355 and v is 0.71. The gradients differ on purpose:
        // with equal deficits only they show which source was taken, and source 2 would give f =
        // 0.88.
        const double f = 0.6 * 0.3 + 0.35 * 0.5;
        const wind_vector v = equal.at_centre();
        EXPECT_NEAR(v[0], 10.0 - 3.0 + 1.0 * f, 1e-5);
        EXPECT_NEAR(v[1], 2.0 * f, 1e-5);
        EXPECT_NEAR(v[2], 3.0 * f, 1e-5);
    }
    {
        micro_wakes stronger(-3.0, 0.5, -4.0, 2.0);  // source 2 is stronger
        // f = 0.24 + 0.7 = 0.94, so u = 6.94 and w = 2.82. Deficit, gradient and turbulence all
        // come from source 2, although source 1 shares the same box.
        const double f = 0.6 * 0.4 + 0.35 * 2.0;
        const wind_vector v = stronger.at_centre();
        EXPECT_NEAR(v[0], 10.0 - 4.0 + 1.0 * f, 1e-5);
        EXPECT_NEAR(v[2], 3.0 * f, 1e-5);
    }
}

}  // namespace
