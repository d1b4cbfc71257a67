/*
 * Checks the reading of a block of Tarv commands and, on small turbulence files written on the
 * spot, the opening, scaling, buffering and evaluation of the wind. Tests that need files go
 * through tarv_fixture: a test alters spec or context, init() writes the three files and
 * initialises the state, and at() evaluates the wind, moving the buffer windows in that state
 * forward as time goes on. The order of calls matters: a change to spec after init() has no
 * effect, and unscaled() must follow init(), which sets the scaling. Many log lines are compared
 * whole, so their wording and blanks count.
 */
#include "multibody/wind/tarv_turbulence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "support/command_text.hpp"
#include "support/test_support.hpp"
#include "turbulence_test_files.hpp"

namespace {

using multibody::tarv_turbulence_state;
using multibody::wind_vector;

// ---------------------------------------------------------------- reader

TEST(TarvReader, CommandTextsAndEndLines) {
    struct reader_case {
        const char* what;
        std::string text;
        bool complete;
        std::vector<std::string> log;
        std::array<double, 3> ratios;
    };
    // The middle ratio is 0.8 widened from single precision, 0.800000011920929. The ratios are
    // compared exactly, so a double literal 0.8 would not match.
    const std::array<double, 3> defaults{1.0, static_cast<double>(0.8f), 0.5};
    const std::string files = "filename_u tu.bin ;\nfilename_v tv.bin ;\nfilename_w tw.bin ;\n";
    const reader_case cases[] = {
        {"complete", files + "end ;\n", true, {" Tarv commands read with succes"}, defaults},
        {"ratios", "std_scaling 1 0.7 0.4 ;\n" + files + "end ;\n", true, {" Tarv commands read with succes"},
         {1.0, 0.7, 0.4}},
        {"no w file", "filename_u tu.bin ;\nfilename_v tv.bin ;\nend ;\n", false,
         {" *** ERROR *** Not all needed Tarv Turbulence commands present - error"}, defaults},
        {"unknown command", files + "file_u x ;\nend ;\n", true,
         {" *** ERROR ***  in command line 4 Masterfile name: m.kmf - unknown command: file_u",
          " Tarv commands read with succes"},
         defaults},
        {"unreadable ratio", files + "std_scaling 1 0.7 ;\nend ;\n", false,
         {" *** ERROR *** Not correct number of parameters in command line",
          " *** ERROR *** Error reading parameters in command line: std_scaling 1",
          " *** ERROR ***  in command line 4 Masterfile name: m.kmf"},
         defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tarv_turbulence_state state;
        const auto run = k2test::run_block_reader(c.text, "m.kmf", [&](multibody::command_file_type*& current) {
            return multibody::read_tarv_turbulence(current, state);
        });
        EXPECT_EQ(run.file_goes_on, c.complete);
        EXPECT_EQ(run.log, c.log);
        EXPECT_EQ(state.std_scaling, c.ratios);
        if (c.complete) {
            // Index 1 is the v file: the state counts the components u, v, w from 0.
            EXPECT_EQ(state.filename[1], "tv.bin");
        }
    }
}

TEST(TarvReader, EndOfFileEndsTheSubBlock) {
    tarv_turbulence_state state;
    const auto run = k2test::run_block_reader("filename_u tu.bin ;\n", "m.kmf", [&](multibody::command_file_type*& c) {
        return multibody::read_tarv_turbulence(c, state);
    });
    EXPECT_FALSE(run.file_goes_on);
    EXPECT_NE(run.log.back().find("End of file reached inside a block"), std::string::npos);
}

// ------------------------------------------------------ files and buffer

struct tarv_fixture {
    // The directory must be declared before the guard, because cwd is built from dir.path() and
    // members are destroyed in reverse order. The working directory matters since the state holds
    // bare names such as tu.bin.
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    tarv_turbulence_state state;
    multibody::turbulence_context context;
    // One description per file in the order u, v, w. Left alone, it gives 17 series, 8 azimuth
    // positions, rings at 2 and 4 m, and samples equal to step + series.
    std::array<k2test::tarv_file_spec, 3> spec;

    tarv_fixture() {
        // These values give a target deviation of 0.1 x 10 = 1 and 100 / 0.125 = 800 time steps
        // for the scaling. The large diameter makes the buffer long: 2 x 400 / 10 / 0.125 = 640
        // steps.
        context.wsp = 10.0;
        context.tint = 0.1;
        context.deltat = 0.125;
        context.time_stop = 100.0;
        context.max_rotor_diameter = 400.0;
        for (auto& s : spec) s.n_steps = 1300;
    }
    bool init() {
        for (int k = 0; k < 3; ++k) {
            // The leading std::string is needed: adding a char to a plain literal would move a
            // pointer instead of joining text.
            state.filename[k] = std::string("t") + "uvw"[k] + ".bin";
            k2test::write_tarv_file(dir.path() / state.filename[k], spec[k]);
        }
        return multibody::init_tarv_turbulence(state, context);
    }
    // Sample j of buffer step `step` of component k.
    float held(int k, int step, int j) const {
        // k counts from 0, step and j from 1. The buffer has one block per component, and within a
        // block the series of one step lie side by side. With 17 series and 640 steps, held(1, 2,
        // 3) is element 10880 + 17 + 2 = 10899. The values are those of the file, without scale
        // and mean.
        return state.buffer[static_cast<std::size_t>(k) * state.n_series[0] * state.n_buf +
                            static_cast<std::size_t>(step - 1) * state.n_series[k] + (j - 1)];
    }
    wind_vector at(double time, float y, float z) {
        wind_vector f{};
        multibody::compute_tarv_turbulence({0.0f, y, z}, state, time, context.wsp, context.max_rotor_diameter, f);
        return f;
    }
    // Replaces the scaling found by init(), so that at() returns the file samples themselves and
    // expected values can be written as step + series.
    void unscaled() {
        state.scale = {1.0f, 1.0f, 1.0f};
        state.mean = {0.0f, 0.0f, 0.0f};
    }
};

TEST(TarvFiles, HeadersAreEchoedLabelByLabel) {
    tarv_fixture f;
    numerics::log_capture log;
    ASSERT_TRUE(f.init());
    const auto lines = log.lines();
    const std::vector<std::string> u_echo(lines.begin() + 1, lines.begin() + 17);
    EXPECT_EQ(lines[0], " Initialization of tarv turbulence");
    // The escapes \xc3\xb8 are the two UTF-8 bytes of one letter. The second one ends where it
    // should only because the n after it is no hexadecimal digit.
    EXPECT_EQ(u_echo, (std::vector<std::string>{
                          " Filename:               tu.bin",
                          " Txt:                    test turbulence",
                          " Antal tidsserier:       17",
                          " Antal step i tidsserier: 1300",
                          " Tidsskridt (sek):       0.125",
                          " Middelvind i fil (m/s): 10",
                          " Middelvind \xc3\xb8nsket (m/s): 10",
                          " Turbulensint:           0.1",
                          " Laengdescala (m):       340.2",
                          " Skalering af int. vind: 1",
                          " Antal azimuthpos:       8",
                          " Antal radielle pos:     2",
                          " Placeret i radierne (m) ",
                          " 0",
                          " 2",
                          " 4",
                      }));
    EXPECT_EQ(log.count(" Filename:"), 3);
    // Only the 15 characters of the text itself are compared, so whatever follows them in
    // header_text does not matter.
    EXPECT_EQ(f.state.header_text.substr(0, 15), "test turbulence");
    // Radius index 1 is the centre, so index 3 is the outer ring.
    EXPECT_EQ(f.state.radius(2, 3), 4.0f);
}

TEST(TarvFiles, BufferLengthAndRefillCounts) {
    struct refill_case {
        float time_step;
        int n_buf;
        int n_keep;
    };
    // 400 m at 10 m/s: 2 D / U / dt steps in the buffer, D / (U dt) + 1 kept;
    // 0.1 s in single precision makes D / (U dt) fall just below 400.
    for (const refill_case c : {refill_case{0.125f, 640, 321}, refill_case{0.1f, 800, 400}}) {
        SCOPED_TRACE(c.time_step);
        tarv_fixture f;
        for (auto& s : f.spec) s.time_step = c.time_step;
        f.context.deltat = c.time_step;
        {
            numerics::log_capture quiet;
            ASSERT_TRUE(f.init());
        }
        EXPECT_EQ(f.state.n_buf, c.n_buf);
        EXPECT_EQ(f.held(1, c.n_buf, 5), static_cast<float>(c.n_buf + 5));  // steps 1 .. n_buf of the file
        multibody::refill_tarv_buffer(f.state, 1, 10.0, 400.0);
        // The newest steps are the ones kept: the start becomes 1 + 640 - 321 = 320 for 0.125 s.
        // For 0.1 s the quotient is cut to 399 before 1 is added, which gives 1 + 800 - 400 = 401.
        const int start = 1 + c.n_buf - c.n_keep;
        EXPECT_EQ(f.state.buffer_start[1], start);
        EXPECT_EQ(f.state.buffer_start[0], 1);  // per component
        // Kept steps moved to the front, the rest read on: buffer step s holds file step start + s - 1.
        for (const int step : {1, c.n_keep, c.n_keep + 1, c.n_buf}) {
            // Steps n_keep and n_keep + 1 lie on either side of the seam between moved and newly
            // read data, where an offset of one step would show.
            EXPECT_EQ(f.held(1, step, 3), static_cast<float>(start + step - 1 + 3)) << step;
        }
    }
}

TEST(TarvFiles, EvaluationRefillsUntilTheAskedTimeIsCovered) {
    tarv_fixture f;
    {
        numerics::log_capture quiet;
        ASSERT_TRUE(f.init());
    }
    f.unscaled();
    numerics::log_capture log;
    // Within the first buffer; the centre at t lies at file step t / dt + 1.
    EXPECT_FLOAT_EQ(f.at(10.0, 0.0f, 0.0f)[0], 81.0f + 1.0f);
    EXPECT_EQ(f.state.buffer_start[0], 1);
    // Past (n_buf - 2) dt = 79.75 s: one refill.
    EXPECT_FLOAT_EQ(f.at(80.0, 0.0f, 0.0f)[0], 641.0f + 1.0f);
    // The window now runs from step 320 to 959, so 80 s, at step 641, lies inside it.
    EXPECT_EQ(f.state.buffer_start[0], 320);
    // Far ahead in one call: as many refills as needed.
    EXPECT_FLOAT_EQ(f.at(150.0, 0.0f, 0.0f)[2], 1201.0f + 1.0f);
    // A refill moves the start by 640 - 321 = 319 steps: 1, 320, 639. The window from 639 reaches
    // step 1278 and so holds step 1201.
    EXPECT_EQ((f.state.buffer_start[2] - 1) % 319, 0);
    EXPECT_EQ(log.count("Warning"), 0);
    // Back before the buffer: its first step, with the warning and the time.
    EXPECT_FLOAT_EQ(f.at(1.0, 0.0f, 0.0f)[0], static_cast<float>(f.state.buffer_start[0]) + 1.0f);
    // 1 s is step 9, which has left a window that starts at 639. The evaluation does not read
    // backwards in the file.
    EXPECT_EQ(log.lines().back(), " Warning (exceeding turbulence box limits). time= 1");
}

TEST(TarvFiles, AzimuthIndicesCentreAndRings) {
    tarv_fixture f;
    // Step 1 holds 10 series + 1; the centre alternates so that it has a variance.
    for (auto& s : f.spec) s.sample = [](int step, int series) { return static_cast<std::int16_t>(10 * series + step % 2); };
    {
        numerics::log_capture quiet;
        ASSERT_TRUE(f.init());
    }
    f.unscaled();
    // Series 1 + (a - 1) 2 + r of ring r at azimuth position a.
    auto ring_value = [](int a, int r) { return 10.0f * static_cast<float>(1 + (a - 1) * 2 + r) + 1.0f; };
    // The component counts from 1 here, unlike in the state's arrays, so component 3 starts after
    // 2 x 17 series. The fourth argument counts the centre as 1, which makes 2 the first ring.
    EXPECT_EQ(multibody::tarv_series_index(f.state, 3, 9, 2, 0), 2 * 17 + 2);  // a beyond 8: one turn back
    EXPECT_EQ(multibody::tarv_series_index(f.state, 3, 5, 1, 0), 2 * 17 + 1);  // the centre for every a
    numerics::log_capture log;
    EXPECT_FLOAT_EQ(f.at(0.0, 0.0f, -2.0f)[0], ring_value(1, 1));  // along -z: psi = 0, position 1
    EXPECT_FLOAT_EQ(f.at(0.0, 2.0f, 0.0f)[1], ring_value(3, 1));   // along +y: psi = pi/2, position 3
    EXPECT_FLOAT_EQ(f.at(0.0, 0.0f, 0.0f)[2], 11.0f);              // the centre series
    // The weights go with the squared radius: at r = 1 between 0 and 2 the centre gets (4 - 1) / 4
    // = 0.75, and the value is 0.75 x 11 + 0.25 x 21 = 13.5.
    EXPECT_FLOAT_EQ(f.at(0.0, 0.0f, -1.0f)[0], 0.75f * 11.0f + 0.25f * ring_value(1, 1));  // area weights in r
    // Just below 2 pi, between rings 1 and 2: positions 8 and 1.
    const double psi = std::atan2(-0.002, 3.0) + 2.0 * M_PI;
    const double w8 = (2.0 * M_PI - psi) / (M_PI / 4.0);
    const double inner = 0.5 * (16.0 - 9.0) / 6.0;  // weight of ring 1 at r = 3
    auto radial = [&](int a) { return inner * ring_value(a, 1) + (1.0 - inner) * ring_value(a, 2); };
    // Position 8 weighs only w8 = 0.00085, but its values lie 140 above those of position 1. That
    // moves the result by about 0.12, far more than the tolerance, so a missing wrap from 8 to 1
    // would show.
    EXPECT_NEAR(f.at(0.0, -0.002f, -3.0f)[0], w8 * radial(8) + (1.0 - w8) * radial(1), 1e-3);
    EXPECT_EQ(log.count("Warning"), 0);
    // Beyond the outermost ring: the outer interval extrapolated, with the warning.
    EXPECT_FLOAT_EQ(f.at(0.0, 0.0f, -5.0f)[0], -0.75f * ring_value(1, 1) + 1.75f * ring_value(1, 2));
    // The radius is not held at 4: the squared-radius weights continue outwards as (16 - 25) / 12
    // = -0.75 and 1.75.
    EXPECT_EQ(log.lines().back(), " Warning (exceeding turbulence box limits). time= 0 radius= 5 max radius= 4");
}

TEST(TarvFiles, DefaultRatiosGiveTheTargetDeviations) {
    tarv_fixture f;
    std::array<std::vector<double>, 3> centre;
    for (int k = 0; k < 3; ++k) {
        // Fixed seeds make the run repeatable, and a different one per component keeps the three
        // files apart.
        std::mt19937 engine(11 + k);
        std::uniform_int_distribution<int> uniform(-3000, 3000);
        std::vector<std::int16_t> samples(1300 * 17);
        for (auto& s : samples) s = static_cast<std::int16_t>(uniform(engine));
        f.spec[k].divisor = 1000;
        // The lambda must own a copy of samples: the vector ends with this pass of the loop, while
        // init() calls the lambda later.
        f.spec[k].sample = [samples](int step, int series) { return samples[(step - 1) * 17 + (series - 1)]; };
        // deltat = time step: the scaling series is the centre samples of steps 1 .. 800.
        for (int step = 1; step <= 800; ++step) centre[k].push_back(samples[(step - 1) * 17] / 1000.0);
    }
    {
        numerics::log_capture quiet;
        ASSERT_TRUE(f.init());
    }
    const double targets[3] = {1.0, 0.8, 0.5};  // I U, 0.8 I U, 0.5 I U
    for (int k = 0; k < 3; ++k) {
        double mean = 0.0, sum = 0.0;
        for (double v : centre[k]) mean += v;
        mean /= 800.0;
        for (double v : centre[k]) sum += (v - mean) * (v - mean);
        // The deviation is taken with n - 1. Dividing by 800 would change it by about 6e-4
        // relative, well above the tolerance.
        const double deviation = std::sqrt(sum / 799.0);
        // Single-precision statistics: 1e-5 relative.
        EXPECT_NEAR(f.state.scale[k] * deviation, targets[k], 1e-5 * targets[k]) << k;
        EXPECT_NEAR(f.state.mean[k], mean, 1e-5);
    }
}

TEST(TarvFiles, EmptyNamesEndTheInitialisationAtTheUFile) {
    tarv_turbulence_state state;
    multibody::turbulence_context context;
    numerics::log_capture log;
    EXPECT_FALSE(multibody::init_tarv_turbulence(state, context));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{" Initialization of tarv turbulence",
                                                     " *** ERROR ***  opening " + std::string(256, ' ')}));
    EXPECT_FALSE(state.ready);
    // 5 is a marker: a state that is not ready must leave the output alone, not set it to zero.
    wind_vector out{5.0f, 5.0f, 5.0f};
    multibody::compute_tarv_turbulence({0, 0, 0}, state, 0.0, 10.0, 400.0, out);
    EXPECT_EQ(out, (wind_vector{5.0f, 5.0f, 5.0f}));
}

TEST(TarvFiles, FilesThatCannotBeUsedAreRefusedWithTheirFault) {
    struct bad_case {
        const char* what;
        int component;
        std::function<void(k2test::tarv_file_spec&)> damage;
        std::string fault;
    };
    // The intact file has 1300 steps x 17 series x 2 bytes = 44200 bytes of samples and 84 of
    // header. The case that disagrees with u is consistent in itself, 1 + 3 x 4 = 13 series, so
    // only the comparison between files can refuse it.
    const bad_case cases[] = {
        {"truncated", 1, [](auto& s) { s.cut_bytes = 2; },
         "the file holds 44282 bytes, its header promises 44284"},
        {"series count", 0, [](auto& s) { s.n_series = 16; }, "the number of series 16 is not 1 + rings x azimuth positions = 17"},
        {"no steps", 2, [](auto& s) { s.n_steps = 0; },
         "the counts of rings (2), azimuth positions (8), series (17) and steps (0) must be positive"},
        {"zero divisor", 0, [](auto& s) { s.divisor = 0; }, "the sample divisor is zero"},
        {"zero time step", 0, [](auto& s) { s.time_step = 0.0f; }, "the time step must be positive"},
        {"radii", 0, [](auto& s) { s.radii = {4.0f, 2.0f}; }, "the ring radii must increase from above zero"},
        {"disagrees with u", 2,
         [](auto& s) {
             s.n_radial = 3;
             s.n_azimuth = 4;
             s.n_series = 13;
             s.radii = {1.0f, 2.0f, 3.0f};
         },
         "its rings, azimuth positions, series or time step differ from the u file"},
        {"other time step", 1, [](auto& s) { s.time_step = 0.25f; },
         "its rings, azimuth positions, series or time step differ from the u file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tarv_fixture f;
        // The description must be damaged before init(), which writes the files from it.
        c.damage(f.spec[c.component]);
        numerics::log_capture log;
        EXPECT_FALSE(f.init());
        const std::string name = std::string("t") + "uvw"[c.component] + ".bin";
        EXPECT_EQ(log.lines().back(), " *** ERROR *** Tarv turbulence file " + name + ": " + c.fault);
        EXPECT_FALSE(f.state.ready);
    }
}

TEST(TarvFiles, PastTheFileEndTheLastStepIsHeldWithOneWarning) {
    tarv_fixture f;
    for (auto& s : f.spec) s.n_steps = 700;  // 87.4 s; the scaling runs to 100 s
    numerics::log_capture log;
    ASSERT_TRUE(f.init());
    f.unscaled();
    EXPECT_FLOAT_EQ(f.at(300.0, 0.0f, 0.0f)[1], 701.0f);
    EXPECT_FLOAT_EQ(f.at(400.0, 0.0f, 0.0f)[1], 701.0f);
    // Step 700 lies at 699 x 0.125 = 87.375 s. The capture spans the initialisation and both
    // evaluations, so a count of one shows that the warning is not repeated; the total of three is
    // one per file.
    EXPECT_EQ(log.count(" Warning (end of tarv turbulence file tv.bin). Its last step is held from time= 87.375"), 1);
    EXPECT_EQ(log.count("Warning (end of tarv turbulence file"), 3);
}

TEST(TarvFiles, CloseEndsTheUse) {
    tarv_fixture f;
    {
        numerics::log_capture quiet;
        ASSERT_TRUE(f.init());
    }
    // Checked before the call, so that the closed files below are known to be its work.
    EXPECT_TRUE(f.state.files[2].is_open());
    multibody::close_tarv_turbulence(f.state);
    EXPECT_FALSE(f.state.files[0].is_open());
    EXPECT_FALSE(f.state.ready);
}

}  // namespace
