/*
 * Drives the set-up of a Mann turbulence box from input to finished state, with one group of tests
 * for buffer geometry and scale factors and one for the calls to an external box generator.
 * init_fixture holds the scratch directory, input, state and context; a test adjusts these
 * members, writes the box files it needs and then calls init(). Results are read from the state,
 * from the captured log and from fluctuations evaluated afterwards with that same state.
 * generated_box adds names and generator parameters, while generator_plugin holds the library open
 * to read which calls it received.
 */
#include "multibody/wind/mann_initialisation.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../fixtures/plugins/k2_mann_generator_plugin.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"
#include "turbulence_test_files.hpp"

namespace {

using multibody::mann_input_type;
using multibody::mann_state_type;
using multibody::turbulence_context;
using multibody::wind_vector;

// The order of the members matters: dir is built before cwd, which needs its path, and is
// destroyed after it, so the scratch directory outlives the guard. The box names in input are
// relative to this directory.
struct init_fixture {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    mann_input_type input;
    mann_state_type state;
    turbulence_context context;
    // With the wind speed of 10 set below, 0.1 gives u a target deviation of 0.1 x 10 = 1, so the
    // ratios in std_scaling can be read directly as target deviations.
    double intensity = 0.1;
    double duration = 20.0;

    // For planes 2 m apart, a diameter of 400 asks for 5 x 400 / 2 = 1000 planes, so the boxes of
    // 16 and 64 planes are held whole and a series longer than the box can wrap round.
    init_fixture(int n_u, int n_v, int n_w, std::array<float, 3> spacing) {
        input.box_points = {n_u, n_v, n_w};
        input.box_spacing = spacing;
        context.wsp = 10.0;
        context.deltat = 0.05;
        context.max_rotor_diameter = 400.0;
    }
    // Component c's box of seeded standard normal values.
    void random_box(int c, unsigned seed, double level = 0.0) {
        input.filename(c) = "random_" + std::to_string(c) + ".bin";
        // Set by hand, because the command reader that would work it out from the commands does
        // not run here.
        input.component_used[c] = true;
        // The engine starts afresh on each call, so a box depends on its seed and not on boxes
        // written before it. Equal seeds would make two components copies of one another, hence a
        // separate seed per component in the tests.
        std::mt19937 engine(seed);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        k2test::write_mann_box(dir.path() / input.filename(c), input.box_points[0], input.box_points[1],
                               input.box_points[2], [&](int, int, int) { return static_cast<float>(level) + normal(engine); });
    }
    // Box files that the scaling needs must exist by now, since it reads them during this call
    // unless dont_scale is set. The refusals tested below arrive as model_error, not as a false
    // result.
    bool init() { return multibody::init_mann_turbulence(&input, state, intensity, duration, 0.0, context); }
    // The scaled fluctuations along the box centre line at the scaling times.
    std::array<std::vector<double>, 3> centre_series() {
        std::array<std::vector<double>, 3> series;
        // Gives the same count as the scaling itself: 20 / 0.05 makes the 400 samples that the
        // refusal messages below report. A last partial step is not sampled.
        const int n_t = static_cast<int>(std::trunc(duration / context.deltat));
        numerics::log_capture quiet;
        for (int i = 0; i < n_t; ++i) {
            wind_vector f{};
            // The point stays at the origin while time runs, so the box moves past it by 10 x 0.05
            // = 0.5 m per step, a quarter of a 2 m plane spacing.
            multibody::compute_mann_turbulence({0.0f, 0.0f, 0.0f}, input, state, i * context.deltat, context.wsp,
                                               context.max_rotor_diameter, f);
            for (int c = 0; c < 3; ++c) series[c].push_back(f[c]);
        }
        return series;
    }
};

// Divides by n - 1, so it needs at least two values: a single one gives 0 / 0, which is not a
// number. The divisor matters at the tolerances used below: with 400 samples, dividing by n would
// shift the deviation by about 0.125 %, far more than 1e-5.
double sample_deviation(const std::vector<double>& x) {
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    double sum = 0.0;
    for (double v : x) sum += (v - mean) * (v - mean);
    return std::sqrt(sum / static_cast<double>(x.size() - 1));
}

TEST(MannInitialisation, ShortBoxIsAnnouncedWithItsDuration) {
    init_fixture f(4096, 2, 2, {1.5f, 2.0f, 2.0f});
    f.input.filename_u = "u.bin";
    f.input.component_used[0] = true;
    // Needed because the box is all zeros: with scaling on, it would be refused for its zero
    // variance.
    f.input.dont_scale = 1;
    k2test::write_mann_box(f.dir.path() / "u.bin", 4096, 2, 2, [](int, int, int) { return 0.0f; });
    f.duration = 700.0;
    numerics::log_capture log;
    ASSERT_TRUE(f.init());
    // 4096 x 1.5 m at 10 m/s.
    EXPECT_EQ(log.count("  Mann turb. box shorter than required - turbulence is reused after every    614.40 seconds"),
              1);
    EXPECT_EQ(log.lines()[0], " Initialization of Mann turbulence");
    EXPECT_EQ(log.lines()[1], " Opening turbulence file u.bin");
}

TEST(MannInitialisation, DontScaleReadsNoFile) {
    init_fixture f(16, 4, 4, {2.0f, 3.0f, 4.0f});
    f.input.filename_u = "u.bin";
    f.input.component_used[0] = true;
    // Scaling is off for a negative switch as well as for the 1 used in other tests.
    f.input.dont_scale = -1;
    // A box of the wrong size would be refused by any read.
    k2test::write_mann_box(f.dir.path() / "u.bin", 3, 4, 4, [](int, int, int) { return 0.0f; });
    numerics::log_capture log;
    ASSERT_TRUE(f.init());
    EXPECT_EQ(f.state.scale, (std::array<double, 3>{1.0, 1.0, 1.0}));
    EXPECT_EQ(f.state.mean, (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(log.count("holds"), 0);
    const auto lines = log.lines();
    // The factors close the log, and v and w are listed with 1 although they have no box here:
    // with scaling off, the factor does not depend on whether a component is used.
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{" In Mann module:", " Scale factor u= 1", " Scale factor v= 1",
                                              " Scale factor w= 1"}));
    // Buffer geometry: y decreasing from +1.5 dy, z increasing from -1.5 dz.
    EXPECT_EQ(f.state.y_grid, (std::vector<float>{4.5f, 1.5f, -1.5f, -4.5f}));
    EXPECT_EQ(f.state.z_grid, (std::vector<float>{-6.0f, -2.0f, 2.0f, 6.0f}));
    // first_read is still set because init() has read no plane. whole_box is set because 1000
    // planes are wanted and the box has only 16.
    EXPECT_TRUE(f.state.first_read);
    EXPECT_TRUE(f.state.whole_box);
    EXPECT_EQ(f.state.buffer_offset, 1 - 16);
}

TEST(MannInitialisation, RatiosGiveTheTargetDeviationsOfTheCentreSeries) {
    // 64 planes of 2 m at 10 m/s: the 400 scaling samples of 20 s wrap the box three times.
    init_fixture f(64, 4, 4, {2.0f, 3.0f, 4.0f});
    f.input.std_scaling = std::array<double, 3>{1.0, 0.8, 0.5};
    // The levels 3 and -1 shift the boxes of u and w off zero. A deviation does not notice such a
    // shift, so the mean is checked on its own at the end.
    f.random_box(0, 1, 3.0);
    f.random_box(1, 2);
    f.random_box(2, 3, -1.0);
    numerics::log_capture log;
    ASSERT_TRUE(f.init());
    EXPECT_EQ(log.count("var_target"), 0);  // logged only without ratios
    // The target variance is (ratio x intensity x wind speed) squared: (0.8 x 0.1 x 10)^2 = 0.64.
    EXPECT_NEAR(f.state.var_target[1], 0.64, 1e-12);
    const auto series = f.centre_series();
    // sigma = ratio I U; single-precision boxes and fluctuations: 1e-5 relative.
    const double targets[3] = {1.0, 0.8, 0.5};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sample_deviation(series[c]), targets[c], 1e-5 * targets[c]) << c;
    // The box mean along the centre line is removed.
    EXPECT_NEAR(f.state.mean[0], 3.0, 0.5);
}

TEST(MannInitialisation, WithoutRatiosEveryComponentTakesTheScaleOfU) {
    init_fixture f(64, 4, 4, {2.0f, 3.0f, 4.0f});
    f.random_box(0, 4);
    f.random_box(1, 5);
    numerics::log_capture log;
    ASSERT_TRUE(f.init());
    EXPECT_EQ(log.count("In mann, var_target(1)= 1"), 1);
    // The box of v comes from another seed, so a factor worked out from its own variance would
    // differ. Exact equality shows that the factor is taken over from u.
    EXPECT_EQ(f.state.scale[1], f.state.scale[0]);
    EXPECT_EQ(f.state.scale[2], 0.0);  // w unused
    EXPECT_NEAR(sample_deviation(f.centre_series()[0]), 1.0, 1e-5);
}

// Without ratios v has no target of its own and borrows the factor of u, which does not exist
// here. The message counts components from 1, so komp= 2 is v, at index 1.
TEST(MannInitialisation, UnusedUWithoutRatiosStopsAtComponentTwo) {
    init_fixture f(64, 4, 4, {2.0f, 3.0f, 4.0f});
    f.random_box(1, 6);
    numerics::log_capture log;
    EXPECT_THROW(f.init(), numerics::model_error);
    EXPECT_EQ(log.lines().back(),
              " *** ERROR *** In mann module: Turbulence factor for komp= 2 not defined and u-box does not exist");
}

// With horizontal_input the target applies to the deviation of the horizontal speed, not to that
// of u. The lateral part changes that speed as well, so the factors are corrected in rounds until
// they hardly move.
TEST(MannInitialisation, IdentityRotationEndsTheHorizontalCorrectionAtItsThreshold) {
    init_fixture f(64, 4, 4, {2.0f, 3.0f, 4.0f});
    f.random_box(0, 7);
    f.random_box(1, 8);
    f.random_box(2, 9);
    f.input.std_scaling = std::array<double, 3>{1.0, 0.8, 0.5};
    f.intensity = 0.3;  // large enough for the lateral part to matter
    f.context.horizontal_input = true;
    {
        numerics::log_capture quiet;
        ASSERT_TRUE(f.init());
    }
    const auto series = f.centre_series();
    std::vector<double> horizontal;
    for (std::size_t i = 0; i < series[0].size(); ++i) {
        // The lateral part enters through its square: at u = 0 and v = 2.4, one deviation of v
        // here, the horizontal speed is 10.28 instead of 10.
        horizontal.push_back(std::hypot(f.context.wsp + series[0][i], series[1][i]));
    }
    const double sigma_u = 0.3 * 10.0;
    // The last round changed the scales by at most 1e-4: the horizontal
    // variance matches the target to about twice that.
    EXPECT_NEAR(std::pow(sample_deviation(horizontal), 2) / (sigma_u * sigma_u), 1.0, 3e-4);
    // The correction did act: u alone no longer has the target deviation.
    EXPECT_GT(std::fabs(sample_deviation(series[0]) - sigma_u), 1e-3);
}

TEST(MannInitialisation, ScalesWithoutAFiniteValueAreRefused) {
    struct refused_case {
        const char* what;
        double duration;
        double wsp;
        float level_spread;  // 0: a constant box
        // Looked for as a part of a log line, which is why two of the cases can leave out its
        // beginning.
        std::string line;
    };
    // A duration of 0.07 / 0.05 = 1.4 steps is cut to one sample, whose variance would divide by
    // zero. A spread of 0 makes a box of zeros. Without wind the box stands still, so 400 samples
    // repeat one value and have no variance although the box itself varies.
    const refused_case cases[] = {
        {"one sample", 0.07, 10.0, 1.0f,
         " *** ERROR *** In mann module: Turbulence factor for komp= 1 is not finite: 1 scaling samples"},
        {"zero variance", 20.0, 10.0, 0.0f, "is not finite: 400 scaling samples with variance 0 at wsp 10"},
        {"no wind", 20.0, 0.0, 1.0f, "is not finite: 400 scaling samples with variance 0 at wsp 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        init_fixture f(16, 4, 4, {2.0f, 3.0f, 4.0f});
        f.duration = c.duration;
        f.context.wsp = c.wsp;
        f.input.filename_u = "u.bin";
        f.input.component_used[0] = true;
        k2test::write_mann_box(f.dir.path() / "u.bin", 16, 4, 4,
                               [&](int i, int j, int k) { return c.level_spread * static_cast<float>(i * j * k % 7); });
        numerics::log_capture log;
        EXPECT_THROW(f.init(), numerics::model_error);
        EXPECT_EQ(log.count(c.line), 1) << log.lines().back();
        EXPECT_EQ(f.state.n_buf, 0);  // the state is left as created
    }
}

// Box dimensions from the model are checked against the box file before a
// plane of them is allocated: a 2^20 x 2^20 plane (4 TB) never is.
TEST(MannInitialisation, BoxFileSizeIsCheckedBeforeAPlaneIsAllocated) {
    // The counts go straight into input, since the command reader refuses 2^20 points. The size
    // needed is 16 x 2^20 x 2^20 x 4 = 2^46 bytes; 32-bit arithmetic would reduce that to 0, so
    // the check has to count in 64 bits.
    init_fixture f(16, 1 << 20, 1 << 20, {2.0f, 3.0f, 4.0f});
    f.input.filename_u = "u.bin";
    f.input.component_used[0] = true;
    k2test::write_mann_box(f.dir.path() / "u.bin", 16, 4, 4, [](int, int, int) { return 0.0f; });
    numerics::log_capture log;
    EXPECT_THROW(f.init(), numerics::model_error);
    EXPECT_EQ(log.count("*** ERROR *** Mann turbulence file u.bin holds 1024 bytes, the box of 16 x 1048576 x "
                        "1048576 points needs 70368744177664"),
              1);
}

TEST(MannInitialisation, MissingBoxWithoutGeneratorParametersStops) {
    init_fixture f(16, 4, 4, {2.0f, 3.0f, 4.0f});
    // No generator parameters are given, so nothing can make the box and the missing file is
    // final.
    f.input.filename_v = "absent_v.bin";
    f.input.component_used[1] = true;
    numerics::log_capture log;
    try {
        f.init();
        ADD_FAILURE() << "no model_error";
    } catch (const numerics::model_error& e) {
        // The log holds the plain line only: the catcher logs the reason as
        // the error line.
        EXPECT_EQ(std::string(e.what()), "Turbulence file absent_v.bin does not exist");
        EXPECT_FALSE(e.line_logged());
    }
    EXPECT_EQ(log.lines().back(), " Turbulence file absent_v.bin does not exist");
}

// ------------------------------------------------------ generator protocol

struct generator_plugin {
    void* handle;
    const k2_mann_generator_calls* calls;
    explicit generator_plugin(const char* file) {
        handle = numerics::load_dll((k2test::plugin_dir() / file).string());
        EXPECT_NE(handle, nullptr);
        auto reset = reinterpret_cast<void (*)()>(numerics::get_dll_procedure(handle, "k2_mann_generator_reset"));
        auto record = reinterpret_cast<const k2_mann_generator_calls* (*)()>(
            numerics::get_dll_procedure(handle, "k2_mann_generator_calls_record"));
        // The static data of a library lasts as long as it stays loaded, so the record is cleared
        // before a test counts on it.
        reset();
        calls = record();
    }
    ~generator_plugin() { numerics::unload_dll(handle); }
    // A copy would unload the same handle a second time.
    generator_plugin(const generator_plugin&) = delete;
    generator_plugin& operator=(const generator_plugin&) = delete;
    // Copies the names into strings, so the comparison is by text and the result does not depend
    // on the library staying loaded.
    std::vector<std::string> order() const {
        std::vector<std::string> names;
        for (int i = 0; i < calls->n_calls; ++i) names.emplace_back(calls->order[i]);
        return names;
    }
};

// A 32 x 8 x 4 box set with generator parameters and the plug-in as generator.
struct generated_box : init_fixture {
    explicit generated_box(const char* plugin) : init_fixture(32, 8, 4, {0.5f, 4.0f, 2.0f}) { setup(*this, plugin); }
    static void setup(init_fixture& f, const char* plugin) {
    f.input.filename_u = "boxes/gen_u.bin";
    f.input.filename_v = "boxes/gen_v.bin";
    f.input.filename_w = "boxes/gen_w.bin";
    f.input.component_used = {true, true, true};
    // Engages the optional: without parameters, a missing box file ends init() instead of starting
    // the generator.
    f.input.turb_parameters.emplace();
    f.input.turb_parameters->length_scale = 29.4f;
    f.input.turb_parameters->alpha_eps = 0.5f;
    f.input.turb_parameters->gamma = 3.9f;
    f.input.turb_parameters->seed = 77;
    // The full path makes init() load the same library that generator_plugin holds.
    f.input.turb_parameters->dll_name = (k2test::plugin_dir() / plugin).string();
    // Keeps init() from reading a box, so a test of a failed generation gets past init() and can
    // look at what follows.
    f.input.dont_scale = 1;
    }
};

TEST(MannGenerator, EntriesAreCalledInOrderWithTheirValuesAndPaddedNames) {
    generator_plugin plugin("k2_mann_generator_plugin.so");
    generated_box f("k2_mann_generator_plugin.so");
    numerics::log_capture log;
    ASSERT_TRUE(f.init());
    EXPECT_EQ(plugin.order(),
              (std::vector<std::string>{"SetParam1", "SetParam2", "SetParam3", "SetFileName", "Simulate"}));
    const auto* c = plugin.calls;
    // The lengths are points times spacing, in the order u, v, w: 32 x 0.5 = 16, 8 x 4 = 32 and 4
    // x 2 = 8.
    EXPECT_EQ(c->lengths[0], 16.0f);
    EXPECT_EQ(c->lengths[1], 32.0f);
    EXPECT_EQ(c->lengths[2], 8.0f);
    EXPECT_EQ(c->points[0], 32);
    EXPECT_EQ(c->points[1], 8);
    EXPECT_EQ(c->points[2], 4);
    EXPECT_EQ(c->alpha_eps, 0.5f);
    EXPECT_EQ(c->length_scale, 29.4f);
    EXPECT_EQ(c->gamma, 3.9f);
    EXPECT_EQ(c->seed, 77);
    EXPECT_EQ(c->high_freq_comp, -1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c->name_lengths[k], 256);
        const std::string expected_name = std::string("boxes/gen_") + "uvw"[k] + ".bin";
        // A name crosses as a fixed field of 256 characters: the text, one null, then blanks to
        // the end. For the 15 characters of boxes/gen_u.bin the null is at index 15 and the blanks
        // run from 16 to 255. The explicit length keeps the string from ending at the null.
        const std::string buffer(c->names[k], 256);
        EXPECT_EQ(buffer.substr(0, expected_name.size()), expected_name);
        EXPECT_EQ(buffer[expected_name.size()], '\0');
        EXPECT_EQ(buffer.find_first_not_of(' ', expected_name.size() + 1), std::string::npos);
    }
    EXPECT_EQ(c->files_written, 3);
    EXPECT_EQ(log.count(" Turbulence file boxes/gen_u.bin does not exist"), 1);
    // The line says qorb.dll whatever library dll_name gives.
    EXPECT_EQ(log.count(" Turbulence files are generated by qorb.dll"), 1);
    // The generated box passes the size check, and every node evaluates to
    // the file's value (a cell volume of 4 m^3, a power of 2, keeps the
    // weighted sum exact).
    std::ifstream file(f.dir.path() / "boxes/gen_v.bin", std::ios::binary);
    std::vector<float> raw(32 * 8 * 4);
    file.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(4 * raw.size()));
    ASSERT_TRUE(file);
    // In the file the plane is the slowest index and k the fastest. Plane 6, j = 2, k = 3 lies at
    // x_box = 2.5, y = 10, z = 1 and is value (5 x 8 + 1) x 4 + 2 = 166, counted from 0. At time 0
    // the box coordinate is the negated x, hence -x_box.
    for (int plane = 1; plane <= 32; plane += 5) {
        for (int j = 1; j <= 8; ++j) {
            for (int k = 1; k <= 4; ++k) {
                const float x_box = static_cast<float>(plane - 1) * 0.5f;
                const float y = 3.5f * 4.0f - static_cast<float>(j - 1) * 4.0f;
                const float z = -1.5f * 2.0f + static_cast<float>(k - 1) * 2.0f;
                wind_vector out{};
                multibody::compute_mann_turbulence({-x_box, y, z}, f.input, f.state, 0.0, 10.0, 400.0, out);
                EXPECT_EQ(out[1], raw[((plane - 1) * 8 + (j - 1)) * 4 + (k - 1)]) << plane << j << k;
            }
        }
    }
}

TEST(MannGenerator, SameSeedSameBytes) {
    // Held over both runs, so the library is not loaded afresh in between: the second run has to
    // start again from the seed by itself.
    generator_plugin plugin("k2_mann_generator_plugin.so");
    std::string first;
    for (int run = 0; run < 2; ++run) {
        generated_box f("k2_mann_generator_plugin.so");
        numerics::log_capture quiet;
        ASSERT_TRUE(f.init());
        const std::string bytes = k2test::read_file(f.dir.path() / "boxes/gen_w.bin");
        // Without this check two empty files would pass as equal.
        EXPECT_EQ(bytes.size(), 4u * 32 * 8 * 4);
        if (run == 0) {
            first = bytes;
        } else {
            EXPECT_EQ(bytes, first);
        }
    }
}

TEST(MannGenerator, MissingEntryEndsTheGenerationWithoutLaterCalls) {
    generator_plugin plugin("k2_mann_generator_partial_plugin.so");
    generated_box f("k2_mann_generator_partial_plugin.so");
    numerics::log_capture log;
    // No box was made: the first buffer read stops at the missing file.
    ASSERT_TRUE(f.init());
    // The generation stops at the first entry it cannot find, so neither SetFileName nor Simulate
    // is reached.
    EXPECT_EQ(plugin.order(), (std::vector<std::string>{"SetParam1", "SetParam2"}));
    EXPECT_EQ(log.count(" *** ERROR *** In Mann simulation. The DLL subroutineSetParam3 could not be loaded - error!"),
              1);
    wind_vector out{};
    EXPECT_THROW(multibody::compute_mann_turbulence({0, 0, 0}, f.input, f.state, 0.0, 10.0, 400.0, out),
                 numerics::model_error);
    EXPECT_EQ(log.lines().back(), " Timed out opening file Mann turbulence file");
}

TEST(MannGenerator, WithoutAGeneratedBoxTheScalingStopsAtOnce) {
    generator_plugin plugin("k2_mann_generator_partial_plugin.so");
    generated_box f("k2_mann_generator_partial_plugin.so");
    // Scaling needs the box during init(), so the failure comes there and not at the first
    // evaluation as in the test above.
    f.input.dont_scale = 0;
    numerics::log_capture log;
    EXPECT_THROW(f.init(), numerics::model_error);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    // The line that names the file comes just before the general one that ends the log.
    EXPECT_EQ(lines[lines.size() - 2], " *** ERROR *** Mann turbulence file boxes/gen_u.bin does not exist");
    EXPECT_EQ(lines.back(), " Error opening file Mann turbulence file");
    EXPECT_EQ(log.count("No access"), 0);  // a missing file is not waited for
}

// The generator leaves the process once the generation ends, after Simulate
// as after a missing entry (no other handle on it is held here).
TEST(MannGenerator, GeneratorIsReleasedWhenTheGenerationEnds) {
    for (const char* plugin : {"k2_mann_generator_plugin.so", "k2_mann_generator_partial_plugin.so"}) {
        generated_box f(plugin);
        numerics::log_capture quiet;
        ASSERT_TRUE(f.init()) << plugin;
        EXPECT_EQ(f.input.turb_parameters->dll_handle, nullptr) << plugin;
        EXPECT_EQ(f.input.turb_parameters->dll_proc, nullptr) << plugin;
        const std::string path = (k2test::plugin_dir() / plugin).string();
        // RTLD_NOLOAD returns a handle only if the library is already in memory and loads nothing
        // itself. Such a handle counts as a new reference, so it is given back below; otherwise a
        // failure here would keep the library loaded for later tests.
        void* still_loaded = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still_loaded, nullptr) << plugin;
        if (still_loaded != nullptr) ::dlclose(still_loaded);
    }
}

TEST(MannGenerator, UnloadableLibraryIsLoggedAndGeneratesNothing) {
    generated_box f("no_such_generator.so");
    f.input.turb_parameters->dll_name = "Qorb.dll";
    numerics::log_capture log;
    // A generator that cannot be loaded is only logged. init() still succeeds because, with
    // scaling off, nothing needs the box yet.
    ASSERT_TRUE(f.init());
    EXPECT_EQ(log.count(" *** ERROR *** Mann simulation DLL Qorb.dll could not be loaded - error!"), 1);
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "boxes/gen_u.bin"));
}

}  // namespace
