/*
 * Checks the reading of Mann commands and the evaluation of the box they describe. The reader
 * tests send command text through read(), which returns the filled input with the log and the
 * outcome of the block. The evaluation tests write boxes whose values encode their own indices,
 * set up the state with box_fixture::init() and then ask for fluctuations through at(). Successive
 * at() calls share the buffer in the state, so their order decides when planes are read again.
 * Expected values follow from node_value by plain arithmetic, without a second interpolation
 * routine.
 */
#include "multibody/wind/mann_turbulence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "multibody/wind/mann_initialisation.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/command_text.hpp"
#include "support/test_support.hpp"
#include "turbulence_test_files.hpp"

namespace {

using multibody::mann_input_type;
using multibody::mann_state_type;
using multibody::wind_vector;

// ---------------------------------------------------------------- reader

struct mann_read {
    k2test::block_run run;
    mann_input_type input;
};

// The lambda fills result.input while the block is read, so the input keeps what was read before a
// failure and can be examined even for a block that did not complete.
mann_read read(const std::string& text) {
    mann_read result;
    result.run = k2test::run_block_reader(text, "m.kmf", [&](multibody::command_file_type*& current) {
        return multibody::read_mann(current, result.input);
    });
    return result;
}

const std::string all_dims = "box_dim_u 16 2.0 ;\nbox_dim_v 4 3.0 ;\nbox_dim_w 4 4.0 ;\n";
const std::string all_files = "filename_u u.bin ;\nfilename_v v.bin ;\nfilename_w w.bin ;\n";
const std::string power_error = " *** ERROR *** in turbulence box dimensions. Value must be a power of 2.";
const std::string success = " Mann commands read with succes";
const std::string incomplete = " *** ERROR *** Not all needed Mann commands present - error";

// A component counts as used when it has both a file name and dimensions. A complete block needs
// the three dimensions but no file name: dimensions alone pass with three notes, while a missing
// box_dim_w fails even though filename_w is given.
TEST(MannReader, CommandTextsOfTheEdgeCases) {
    struct reader_case {
        const char* what;
        std::string text;
        // False also for a refused dimension. The block then ends at once, without the line about
        // missing commands.
        bool complete;
        std::vector<std::string> log;
        std::function<void(const mann_input_type&)> check;
    };
    // Point counts must be powers of 2 from 2 to 2^19 = 524288. 1 is refused although it is 2^0,
    // and 2^20 is refused as too large.
    const reader_case cases[] = {
        {"complete", all_files + all_dims + "end ;\n", true, {success},
         [](const mann_input_type& in) {
             EXPECT_EQ(in.box_points, (std::array<int, 3>{16, 4, 4}));
             EXPECT_EQ(in.box_spacing, (std::array<float, 3>{2.0f, 3.0f, 4.0f}));
             EXPECT_EQ(in.component_used, (std::array<bool, 3>{true, true, true}));
             EXPECT_EQ(in.filename_v, "v.bin");
             EXPECT_FALSE(in.std_scaling);
             EXPECT_FALSE(in.turb_parameters);
         }},
        {"1000 points", "box_dim_u 1000 2.0 ;\nend ;\n", false, {power_error}, nullptr},
        {"1 point", "box_dim_v 1 2.0 ;\nend ;\n", false, {power_error}, nullptr},
        {"2^20 points", "box_dim_w 1048576 2.0 ;\nend ;\n", false, {power_error}, nullptr},
        {"2^19 points", "box_dim_u 524288 0.5 ;\nbox_dim_v 2 3 ;\nbox_dim_w 2 3 ;\nend ;\n", true,
         {" In mann turb: U-component not used", " In mann turb: V-component not used",
          " In mann turb: W-component not used", success},
         [](const mann_input_type& in) { EXPECT_EQ(in.box_points[0], 524288); }},
        {"only filename_u", "filename_u u.bin ;\n" + all_dims + "end ;\n", true,
         {" In mann turb: V-component not used", " In mann turb: W-component not used", success},
         [](const mann_input_type& in) {
             EXPECT_EQ(in.component_used, (std::array<bool, 3>{true, false, false}));
             // An unused component still has a placeholder name, so component_used, not an empty
             // name, tells whether it takes part.
             EXPECT_EQ(in.filename_w, "dummy_w.dat");
         }},
        {"no box_dim_w", all_files + "box_dim_u 16 2.0 ;\nbox_dim_v 4 3.0 ;\nend ;\n", false,
         {" In mann turb: W-component not used", incomplete}, nullptr},
        {"dont_scale 0.5", all_files + all_dims + "dont_scale 0.5 ;\nend ;\n", true, {success},
         [](const mann_input_type& in) { EXPECT_EQ(in.dont_scale, 1); }},
        {"dont_scale 0.4", all_files + all_dims + "dont_scale 0.4 ;\nend ;\n", true, {success},
         [](const mann_input_type& in) { EXPECT_EQ(in.dont_scale, 0); }},
        {"dont_scale -0.5", all_files + all_dims + "dont_scale -0.5 ;\nend ;\n", true, {success},
         [](const mann_input_type& in) { EXPECT_EQ(in.dont_scale, -1); }},
        {"std_scaling and parameters",
         all_files + all_dims + "std_scaling 1 0.8 0.5 ;\ncreate_turb_parameters 29.4 1.0 3.9 7 -1 ;\nend ;\n", true,
         {success},
         [](const mann_input_type& in) {
             ASSERT_TRUE(in.std_scaling);
             EXPECT_EQ(*in.std_scaling, (std::array<double, 3>{1.0, 0.8, 0.5}));
             ASSERT_TRUE(in.turb_parameters);
             EXPECT_EQ(in.turb_parameters->length_scale, 29.4f);
             EXPECT_EQ(in.turb_parameters->seed, 7);
             EXPECT_EQ(in.turb_parameters->high_freq_comp, -1);
             // The command has no word for the library, so the default name stays.
             EXPECT_EQ(in.turb_parameters->dll_name, "Qorb.dll");
         }},
        {"L, alpha eps and gamma not positive",
         all_files + all_dims + "create_turb_parameters 0 -1 0 1948.7 0 ;\nend ;\n", true,
         {" *** ERROR *** Mann turbulence length scale must be larger than zero!",
          " *** ERROR *** Mann turbulence alpha eps value must be larger than zero!",
          " *** ERROR *** Mann turbulence gamma value must be larger than zero!", success},
         [](const mann_input_type& in) {
             // Values that are not positive are reported but do not stop the reader: the block
             // completes and the parameters are engaged. The seed 1948.7 loses its fraction and is
             // not rounded to 1949.
             ASSERT_TRUE(in.turb_parameters);
             EXPECT_EQ(in.turb_parameters->alpha_eps, -1.0f);  // kept as given
             EXPECT_EQ(in.turb_parameters->seed, 1948);
             EXPECT_EQ(in.turb_parameters->high_freq_comp, 0);
         }},
        {"point counts, seed and switch truncated, the scaling switch rounded",
         all_files + "box_dim_u 16.9 2.0 ;\nbox_dim_v 4.0 3.0 ;\nbox_dim_w 4 4.0 ;\ndont_scale 2.0 ;\n"
                     "create_turb_parameters 29.4 1.0 3.9 7.0 -1.5 ;\nend ;\n",
         true, {success},
         [](const mann_input_type& in) {
             // 16.9 is cut to 16 before the power of 2 is checked, so it passes. The switch -1.5
             // is cut towards zero to -1, where rounding down would give -2. dont_scale keeps the
             // value 2 and is not reduced to 0 or 1.
             EXPECT_EQ(in.box_points, (std::array<int, 3>{16, 4, 4}));
             EXPECT_EQ(in.dont_scale, 2);
             ASSERT_TRUE(in.turb_parameters);
             EXPECT_EQ(in.turb_parameters->seed, 7);
             EXPECT_EQ(in.turb_parameters->high_freq_comp, -1);
         }},
        {"unknown command", all_files + "box_dimension 3 ;\n" + all_dims + "end ;\n", true,
         {" *** ERROR ***  in command line 4 Masterfile name: m.kmf - unknown command: box_dimension", success},
         nullptr},
        {"unreadable number", all_files + "box_dim_u 16 two ;\nend ;\n", false,
         {" *** ERROR *** Error reading parameters in command line: box_dim_u 16",
          " *** ERROR ***  in command line 4 Masterfile name: m.kmf"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = read(c.text);
        EXPECT_EQ(r.run.file_goes_on, c.complete);
        // The whole log is compared, so an additional, missing or reordered line fails the case.
        EXPECT_EQ(r.run.log, c.log);
        // Cases without a check hold an empty std::function, and calling one throws
        // std::bad_function_call.
        if (c.check) c.check(r.input);
    }
}

// A seed, switch or point count that no truncation or rounding makes a whole
// number of the int32 range refuses the model at its line: read on, the
// block's later lines would be taken for other commands.
TEST(MannReader, WordsThatAreNoWholeNumberRefuseTheModelAtTheirLine) {
    // The message repeats the words accepted before the bad one, then gives the reason. 2147483648
    // is one above the int32 limit, and 4294967296 is 2^32, which would become 0 if cut to 32
    // bits. 2147483647.5 is refused because dont_scale is rounded, here to 2147483648; truncation
    // would have kept it in range.
    const struct {
        std::string line, message;
    } cases[] = {
        {"create_turb_parameters 29.4 1 3.9 seven 1 ;",
         "create_turb_parameters 29.4 1 3.9 - the seed seven is not a whole number"},
        {"create_turb_parameters 29.4 1 3.9 2147483648 1 ;",
         "create_turb_parameters 29.4 1 3.9 - the seed 2147483648 is above 2147483647"},
        {"create_turb_parameters 29.4 1 3.9 7 nan ;",
         "create_turb_parameters 29.4 1 3.9 7 - the switch nan is not a whole number"},
        {"box_dim_v four 3.0 ;", "box_dim_v - the point count four is not a whole number"},
        {"box_dim_w 4294967296 3.0 ;", "box_dim_w - the point count 4294967296 is above 2147483647"},
        {"dont_scale nan ;", "dont_scale - the switch nan is not a whole number"},
        {"dont_scale 2147483647.5 ;", "dont_scale - the switch 2147483647.5 is above 2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // An unreadable spacing merely ends the block, but these words refuse the model, so the
        // lines are collected by another helper. A single expected line shows that nothing after
        // the bad word was reported.
        const auto log = k2test::refusal_lines(all_files + c.line + "\n" + all_dims + "end ;\n", "m.kmf",
                                               [](multibody::command_file_type*& current) {
                                                   mann_input_type input;
                                                   multibody::read_mann(current, input);
                                               });
        EXPECT_EQ(log, std::vector<std::string>{" *** ERROR *** Error reading parameters in command line: " +
                                                c.message + ". Line number: 4 Masterfile name: m.kmf"});
    }
}

TEST(MannReader, EndOfFileEndsTheSubBlock) {
    // The text stops without its end command. The block fails with the end-of-file error, and the
    // line about missing Mann commands is not added although two dimensions are absent.
    const auto r = read(all_files + "box_dim_u 16 2.0 ;\n");
    EXPECT_FALSE(r.run.file_goes_on);
    ASSERT_FALSE(r.run.log.empty());
    EXPECT_NE(r.run.log.back().find("End of file reached inside a block"), std::string::npos);
    EXPECT_EQ(r.run.log.size(), 2u);  // the line reader's note and the block's error
}

// ------------------------------------------------------------ evaluation

// A box of 16 x 4 x 4 points, spacings 2, 3, 4 m, value 100 plane + 10 j + k.
constexpr int n_u = 16, n_v = 4, n_w = 4;
constexpr float dx = 2.0f, dy = 3.0f, dz = 4.0f;
// The digits show the place: plane 5, j = 2, k = 3 gives 523. The value is linear in each index,
// so between nodes inside the box the same formula holds with fractional indices.
float node_value(int plane, int j, int k) { return static_cast<float>(100 * plane + 10 * j + k); }

// The constructor writes the files and fills the input, while init() is a separate step, so a test
// can first change diameter, which decides the buffer length. The object must not be copied or
// moved after construction, because state.sleep holds its address.
struct box_fixture {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    mann_input_type input;
    mann_state_type state;
    double wsp = 10.0;
    double diameter = 4.0;  // buffered: 5 D / dx = 10 planes, one D behind = 3 planes
    int sleeps = 0;

    explicit box_fixture(std::array<bool, 3> used = {true, true, true}) {
        for (int c = 0; c < 3; ++c) {
            // Files are written for unused components as well, so leaving one out rests on
            // component_used and not on a missing file.
            input.filename(c) = "box_" + std::to_string(c) + ".bin";
            // Component c + 1 has the values shifted by 1000 c.
            k2test::write_mann_box(dir.path() / input.filename(c), n_u, n_v, n_w,
                                   [c](int i, int j, int k) { return node_value(i, j, k) + 1000.0f * c; });
        }
        input.box_points = {n_u, n_v, n_w};
        input.box_spacing = {dx, dy, dz};
        input.component_used = used;
        // With scaling off the mean is 0 and the factor 1, so an evaluation returns the numbers of
        // the file.
        input.dont_scale = 1;
        // Takes the place of the real wait between attempts to open a file, so ten retries cost no
        // time and can be counted.
        state.sleep = [this](std::chrono::milliseconds) { ++sleeps; };
    }
    // ASSERT_TRUE leaves only this function and not the calling test. It needs a function that
    // returns void, so it could not stand in at().
    void init() {
        multibody::turbulence_context context;
        context.wsp = wsp;
        context.max_rotor_diameter = diameter;
        context.deltat = 0.1;
        numerics::log_capture quiet;
        ASSERT_TRUE(multibody::init_mann_turbulence(&input, state, 0.1, 0.0, 0.0, context));
    }
    // Fluctuations at the box point (X, y, z) at t = 1 s: x = t U - X.
    wind_vector at(float x_box, float y, float z, wind_vector start = {-1.0f, -1.0f, -1.0f}) {
        const float x = static_cast<float>(1.0 * wsp) - x_box;
        multibody::compute_mann_turbulence({x, y, z}, input, state, 1.0, wsp, diameter, start);
        return start;
    }
};

// y falls with its index, from 4.5 at j = 1 to -4.5 at j = 4, while z rises with its own, from -6
// at k = 1 to 6 at k = 4. Mixing up the two directions would mirror the box.
float y_of(int j) { return 1.5f * dy - static_cast<float>(j - 1) * dy; }
float z_of(int k) { return -1.5f * dz + static_cast<float>(k - 1) * dz; }

TEST(MannEvaluation, ANodeGivesExactlyItsValueInEveryComponent) {
    box_fixture box;
    box.init();
    EXPECT_FALSE(box.state.whole_box);
    EXPECT_EQ(box.state.n_buf, 10);
    struct node { int plane, j, k; };
    // On a node the neighbouring points have no weight, so equality is asked exactly and not
    // within a tolerance. The nodes include corners and edges of the plane, where an index that is
    // off by one would reach past the box.
    for (const node n : {node{1, 1, 1}, node{5, 2, 3}, node{5, 4, 4}, node{7, 4, 1}, node{9, 1, 4}}) {
        const wind_vector f = box.at(static_cast<float>(n.plane - 1) * dx, y_of(n.j), z_of(n.k));
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(f[c], node_value(n.plane, n.j, n.k) + 1000.0f * c) << n.plane << " " << n.j << " " << n.k;
        }
    }
}

TEST(MannEvaluation, CentreLineIsTheMeanOfTheCentralFourAndYIsLinear) {
    box_fixture box;
    box.init();
    // Between lateral indices 2, 3 and vertical indices 2, 3.
    EXPECT_FLOAT_EQ(box.at(4 * dx, 0.0f, 0.0f)[0], 100.0f * 5 + 10.0f * 2.5f + 2.5f);
    // Halfway between planes 5 and 6 on a node line: linear in x.
    EXPECT_FLOAT_EQ(box.at(4.5f * dx, y_of(2), z_of(3))[1], 1000.0f + 100.0f * 5.5f + 23.0f);
}

TEST(MannEvaluation, BoxContinuesLaterallyAndVerticallyByMirroring) {
    box_fixture box;
    box.init();
    const float x = 4 * dx;  // plane 5
    struct mirror_case { float y, z; float expected; };
    const mirror_case cases[] = {
        {y_of(1) + 1.0f, z_of(2), node_value(5, 1, 2)},           // less than a spacing beyond j = 1: the edge line
        {y_of(4) - 2.9f, z_of(2), node_value(5, 4, 2)},           // beyond j = n_v
        {y_of(2), z_of(4) + 3.9f, node_value(5, 2, 4)},           // above k = n_w
        {y_of(2), z_of(1) - 0.5f, node_value(5, 2, 1)},           // below k = 1
        {y_of(1) + 2.0f * dy, z_of(2), node_value(5, 2, 2)},      // two spacings out: line 2 again
        {y_of(1) + 2.0f * dy - 8.0f * dy, z_of(2), node_value(5, 2, 2)},  // period 2 n_v dy
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(box.at(x, c.y, c.z)[0], c.expected) << c.y << " " << c.z;
}

TEST(MannEvaluation, BufferIsReadOnceAndAgainOnlyPastItsThirdLastPlane) {
    box_fixture box;
    box.init();
    numerics::log_capture log;
    // The number of these lines in the log stands for the number of buffer reads.
    const std::string read_line = "In mann turb - reading new buffer, posM(1)=";
    // First point on plane 5: the buffer starts 3 planes behind it.
    box.at(4 * dx, 0.0f, 0.0f);
    EXPECT_EQ(log.count(read_line), 1);
    EXPECT_EQ(box.state.buffer_offset, 2);
    // Planes 6 .. 9 lie within offset + n_buf - 3 = 9.
    for (int plane = 6; plane <= 9; ++plane) box.at(static_cast<float>(plane - 1) * dx, 0.0f, 0.0f);
    EXPECT_EQ(log.count(read_line), 1);
    // Plane 10 is past the limit of 9, so the buffer is read again, from plane 10 - 3 = 7. That
    // leaves plane 1, asked for next, before its start.
    const wind_vector f = box.at(9 * dx, y_of(3), z_of(1));  // plane 10
    EXPECT_EQ(log.count(read_line), 2);
    EXPECT_EQ(f[2], 2000.0f + node_value(10, 3, 1));
    // A point before the buffer reads backwards.
    EXPECT_EQ(box.at(0.0f, y_of(3), z_of(1))[0], node_value(1, 3, 1));
    // Three reads in all: for plane 5, for plane 10 and for the step back to plane 1.
    EXPECT_EQ(log.count(read_line), 3);
    EXPECT_EQ(log.lines()[0], " In mann turb - reading new buffer, posM(1)= 2");
}

// The box is 16 x 2 = 32 m long, so X = 40 m lies 8 m into its second pass. That is plane 5 again,
// and the value is 522.
TEST(MannEvaluation, PlanesBeyondTheBoxComeFromItsStartInBufferedMode) {
    box_fixture box;
    box.init();
    // X = 20 dx lies on record 21 mod 16 = 5; the plane coordinate is not wrapped.
    EXPECT_EQ(box.at(20 * dx, y_of(2), z_of(2))[0], node_value(5, 2, 2));
}

TEST(MannEvaluation, ABufferTooShortForThePointClampsToItsLastPlane) {
    box_fixture box;
    box.diameter = 0.5;  // 5 D / dx = 1.25: one plane; the point's plane lies one beyond it
    box.init();
    EXPECT_EQ(box.state.n_buf, 1);
    numerics::log_capture log;
    // The value is that of plane 6, 611, and is not extrapolated to plane 7. The point gives one
    // log line although three components are evaluated.
    const wind_vector f = box.at(6 * dx, y_of(1), z_of(1));  // plane 7; the buffer holds plane 6
    EXPECT_EQ(f[0], node_value(6, 1, 1));
    EXPECT_EQ(log.count(" *** ERROR *** Out of x bounds: "), 1);
    EXPECT_EQ(log.lines().back(), " *** ERROR *** Out of x bounds: -2 reading Mann turbulence, limit values used");
}

TEST(MannEvaluation, WholeBoxIsReadOnceAndRepeatsWithItsLength) {
    box_fixture box;
    box.diameter = 400.0;  // 1000 planes wanted, the box has 16
    box.init();
    EXPECT_TRUE(box.state.whole_box);
    EXPECT_EQ(box.state.n_buf, n_u);
    numerics::log_capture log;
    // 16 planes of 2 m make 32 m. The stretch from plane 16 back to plane 1 belongs to the period,
    // so it is not 15 spacings.
    const float period = n_u * dx;
    for (const float x : {0.0f, 3.0f * dx, 7.25f * dx, 15.5f * dx}) {
        const float here = box.at(x, y_of(2), z_of(3))[0];
        // A turn of -1 makes X negative, which has to wrap upwards into the range from 0 to 32 m.
        for (const int turns : {1, 3, -1}) {
            EXPECT_FLOAT_EQ(box.at(x + turns * period, y_of(2), z_of(3))[0], here) << x << " " << turns;
        }
    }
    // From the last plane to the first: weighted by X mod n_u dx.
    EXPECT_FLOAT_EQ(box.at(15.5f * dx, y_of(2), z_of(3))[0], 0.5f * (node_value(16, 2, 3) + node_value(1, 2, 3)));
    // X = -0.5 wraps to 31.5, three quarters of the way from plane 16 to plane 1: 0.25 x 1623 +
    // 0.75 x 123 = 498. A remainder that kept its negative sign would miss this stretch.
    EXPECT_FLOAT_EQ(box.at(-0.25f * dx, y_of(2), z_of(3))[0],
                    0.25f * node_value(16, 2, 3) + 0.75f * node_value(1, 2, 3));
    // One read serves all these points, including the steps backwards, which would read again in
    // buffered mode.
    EXPECT_EQ(log.count("In mann turb - reading new buffer"), 1);
    EXPECT_EQ(log.count("Out of x bounds"), 0);
}

TEST(MannEvaluation, UnusedComponentsAreLeftUntouched) {
    box_fixture box({false, true, false});
    box.init();
    // All three components start at 7. u and w have to come back as they were given, not as zero,
    // while v is overwritten with 1000 + 311 = 1311.
    const wind_vector f = box.at(2 * dx, y_of(1), z_of(1), {7.0f, 7.0f, 7.0f});
    EXPECT_EQ(f[0], 7.0f);
    EXPECT_EQ(f[1], 1000.0f + node_value(3, 1, 1));
    EXPECT_EQ(f[2], 7.0f);
}

TEST(MannEvaluation, BoxFilesAreCheckedBeforeTheBufferChanges) {
    struct bad_case {
        const char* what;
        // Applied after a first successful read, so the check has to be repeated for a later
        // buffer and not made just once at the start.
        std::function<void(box_fixture&)> damage;
        std::string line;  // a log line that contains it
        // Only a box that exists but cannot be opened is tried again. A missing file or one of the
        // wrong size stops without waiting.
        int sleeps;
        std::string reason;  // of the model_error: logged by the catcher unless marked logged
        bool logged;
    };
    // A whole file has 4 x 16 x 16 = 1024 bytes, and cutting its last value leaves 1020. A
    // directory in the place of box_0.bin exists but cannot be opened as a box. In the first two
    // cases box_0.bin is intact, so reading it into the buffer before the other files are checked
    // would show in the comparison with the old buffer.
    const bad_case cases[] = {
        {"short record", [](box_fixture& b) { std::filesystem::resize_file(b.dir.path() / "box_1.bin", 4 * 16 * 16 - 4); },
         "*** ERROR *** Mann turbulence file box_1.bin holds 1020 bytes, the box of 16 x 4 x 4 points needs 1024", 0,
         "Mann turbulence file of the wrong size: box_1.bin", true},
        {"missing", [](box_fixture& b) { std::filesystem::remove(b.dir.path() / "box_2.bin"); },
         "Timed out opening file Mann turbulence file", 0, "Mann turbulence file box_2.bin does not exist", true},
        {"not openable",
         [](box_fixture& b) {
             std::filesystem::remove(b.dir.path() / "box_0.bin");
             std::filesystem::create_directory(b.dir.path() / "box_0.bin");
         },
         "Timed out opening file Mann turbulence file", 10,
         "Mann turbulence file box_0.bin cannot be opened (10 retries a second apart)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        box_fixture box;
        box.init();
        box.at(4 * dx, 0.0f, 0.0f);
        // A copy, because the buffer in the state would be changed in place.
        const auto before = box.state.buffer;
        const int offset = box.state.buffer_offset;
        c.damage(box);
        numerics::log_capture log;
        try {
            // Plane 13 is past the limit of 9 for the buffer read at plane 5, which forces a new
            // read. A point within the limit would be served from the buffer and the damage would
            // go unnoticed.
            box.at(12 * dx, 0.0f, 0.0f);
            ADD_FAILURE() << "no model_error";
        } catch (const numerics::model_error& e) {
            EXPECT_EQ(std::string(e.what()), c.reason);
            // line_logged() tells the catcher whether the log already has the error line or still
            // needs it from the reason.
            EXPECT_EQ(e.line_logged(), c.logged);
        }
        EXPECT_EQ(log.count(c.line), 1);
        EXPECT_EQ(log.count("No access to file box_0.bin ... waiting 1 sec"), c.sleeps);
        EXPECT_EQ(box.sleeps, c.sleeps);
        EXPECT_EQ(box.state.buffer, before);
        EXPECT_EQ(box.state.buffer_offset, offset);
    }
}

TEST(MannEvaluation, CloseGivesUpTheUnitsOfTheUsedComponents) {
    box_fixture box({true, false, true});
    box.init();
    // A used component holds a unit number above 10 once init() is done.
    EXPECT_GT(box.input.box_unit[0], 10);
    multibody::close_mann_turbulence(box.input);
    // 0 stands for no unit. Component 1, unused here, has it too, so the whole array can be
    // compared.
    EXPECT_EQ(box.input.box_unit, (std::array<int, 3>{0, 0, 0}));
}

}  // namespace
