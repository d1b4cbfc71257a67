#include "multibody/output/output_step.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "multibody/external/esys_block.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"
#include "output_run.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::output_block_type;

// Every call of the writer dispatch, step by step: the words of one step
// joined by blanks, a value shown as its word ("1", or "v" for a blank word).
struct recorder {
    std::map<int, std::string> steps;
    int current = 0;
    void attach(k2test::output_run& run) {
        run.context.observer = [this](int, const multibody::output_value_type&, std::string_view word,
                                      const output_block_type&) {
            std::string& line = steps[current];
            if (!line.empty()) line += ' ';
            line += word.empty() ? std::string("v") : std::string(word);
        };
    }
    std::string at(int step) const {
        const auto found = steps.find(step);
        return found == steps.end() ? std::string() : found->second;
    }
};

// A DLL output list of two general sensors (time and a constant): the
// exchange array keeps what the writers were sent, and no file is written.
output_block_type& add_general_set(multibody::output_set_list& list, int first_step, int last_step) {
    output_block_type& set = multibody::append_output_set(list);
    multibody::grow_sensor_list(set, 2);
    set.sensor(1).word(1) = "general";
    set.sensor(1).word(2) = "time";
    set.sensor(2).word(1) = "general";
    set.sensor(2).word(2) = "constant";
    set.sensor(2).param(1) = 5.0;
    set.data_format = "velk_dll";
    set.dll_capacity = 2;
    set.dll_values.resize(2);
    set.first_step = first_step;
    set.last_step = last_step;
    return set;
}

void step_through(k2test::output_run& run, recorder& rec, output_block_type& set, int from, int to) {
    for (int k = from; k <= to; ++k) {
        rec.current = k;
        run.at_step(k);
        multibody::output_step(set, false, run.context);
    }
}

TEST(OutputStep, FamiliesAreEvaluatedInTheFixedOrder) {
    std::string order;
    for (const auto& family : multibody::output_families()) order += std::string(family.word) + ' ';
    EXPECT_EQ(order, "aero aero_mr wind wind_wake general dll hydro body constraint mbdy force esys ");
}

TEST(OutputStep, WindowFromStep101To200) {
    k2test::output_run run;
    recorder rec;
    rec.attach(run);
    output_block_type& set = add_general_set(run.lists.output_sets, 101, 200);
    step_through(run, rec, set, 1, 202);
    EXPECT_EQ(rec.at(1), "open newstep");
    for (int k : {2, 50, 100}) EXPECT_EQ(rec.at(k), "newstep") << k;
    EXPECT_EQ(rec.at(101), "newstep 1 1");
    for (int k : {102, 150, 199}) EXPECT_EQ(rec.at(k), "newstep v v") << k;
    EXPECT_EQ(rec.at(200), "newstep v v close");
    EXPECT_EQ(rec.at(201), "");
    EXPECT_EQ(rec.at(202), "");
    EXPECT_EQ(set.nchannels, 2);
    // The exchange array holds the values of step 200: t and the constant.
    EXPECT_DOUBLE_EQ(set.dll_values[0].value, 200 * 0.02);
    EXPECT_EQ(set.dll_values[0].name, "Time");
    EXPECT_EQ(set.dll_values[1].value, 5.0);
}

TEST(OutputStep, OneStepWindowStepZeroAndNoLastStep) {
    {
        k2test::output_run run;
        recorder rec;
        rec.attach(run);
        output_block_type& set = add_general_set(run.lists.output_sets, 1, 1);
        step_through(run, rec, set, 1, 2);
        EXPECT_EQ(rec.at(1), "open newstep 1 1 close");
        EXPECT_EQ(rec.at(2), "");
    }
    {
        // Below dt/2 the step is 0: "newstep" only, values only when the
        // window starts at 0 or before; a set is never opened there.
        for (const auto& [first, expected] : {std::pair{1, "newstep"}, std::pair{0, "newstep 1 1"}}) {
            k2test::output_run run;
            recorder rec;
            rec.attach(run);
            output_block_type& set = add_general_set(run.lists.output_sets, first, 5);
            run.clock.time = 0.4 * run.clock.time_step;
            multibody::output_step(set, false, run.context);
            EXPECT_EQ(rec.at(0), expected) << first;
        }
    }
    {
        k2test::output_run run;
        recorder rec;
        rec.attach(run);
        output_block_type& set = add_general_set(run.lists.output_sets, 1, 0);
        step_through(run, rec, set, 1, 400);
        EXPECT_EQ(rec.at(1), "open newstep 1 1");
        EXPECT_EQ(rec.at(400), "newstep v v");
    }
}

TEST(OutputStep, RoundsHalfStepsAwayFromZeroAndIgnoresTimesWithoutAStep) {
    k2test::output_run run;
    recorder rec;
    rec.attach(run);
    output_block_type& set = add_general_set(run.lists.output_sets, 1, 3);
    run.clock.time_step = 0.5;
    run.clock.time = 0.75;  // 1.5 steps: step 2
    rec.current = 2;
    multibody::output_step(set, false, run.context);
    EXPECT_EQ(rec.at(2), "newstep v v");
    rec.current = 9;
    for (const auto& [t, dt] : {std::pair{1.0, 0.0}, std::pair{1.0, -0.5}, std::pair{std::nan(""), 0.5},
                                std::pair{std::numeric_limits<double>::infinity(), 0.5}, std::pair{1.0, 1e-320}}) {
        run.clock.time = t;
        run.clock.time_step = dt;
        multibody::output_step(set, false, run.context);
    }
    EXPECT_EQ(rec.at(9), "");
}

TEST(OutputStep, StopAt150ThenFinishClosesTheWindowAtTheCurrentStep) {
    k2test::output_run run;
    recorder rec;
    rec.attach(run);
    output_block_type& windowed = add_general_set(run.lists.output_sets, 101, 200);
    output_block_type& ended = add_general_set(run.lists.output_sets, 1, 100);
    output_block_type& open_ended = add_general_set(run.lists.output_sets, 1, 0);
    for (int k = 1; k <= 150; ++k) {
        run.at_step(k);
        for (output_block_type* set : {&windowed, &ended, &open_ended}) multibody::output_step(*set, false, run.context);
    }
    rec.steps.clear();
    rec.current = 150;
    multibody::stop_output(run.context);
    EXPECT_EQ(windowed.last_step, 150);
    EXPECT_EQ(ended.last_step, 100);     // its window had already ended
    EXPECT_EQ(open_ended.last_step, 0);  // without last step it keeps none
    // finish_output: the windowed set steps 150 once more and closes; the
    // ended one gets nothing; the set without last step steps (a DLL list
    // holds no writer to close; a file set is closed, see the writers' tests).
    EXPECT_EQ(rec.at(150), "newstep v v close newstep v v");
}

TEST(OutputStep, GeneralStatusSeesTheStartFlagOfTheCaller) {
    k2test::output_run run;
    output_block_type& set = add_general_set(run.lists.output_sets, 1, 0);
    set.sensor(2).word(2) = "status";
    run.at_step(1);
    multibody::output_step(set, true, run.context);
    EXPECT_EQ(set.dll_values[1].value, 0.0);
    run.at_step(2);
    multibody::output_step(set, true, run.context);
    EXPECT_EQ(set.dll_values[1].value, 1.0);
}

TEST(OutputStep, ASetWithoutRecordsIsRefusedAtEveryProtocolCall) {
    k2test::output_run run;
    output_block_type& set = multibody::append_output_set(run.lists.output_sets);
    set.filename = "nothing";
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    numerics::log_capture capture;
    run.at_step(1);
    multibody::output_step(set, false, run.context);
    const std::string refusal =
        " More sensors in output than defined for output format: velk_ascii" + std::string(246, ' ');
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{refusal, refusal}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The external systems' output procedures run at the end, with the time.
double seen_time = 0.0;
int output_calls = 0;
void test_output(std::int32_t*, double* time, double* outputs) {
    seen_time = *time;
    ++output_calls;
    outputs[0] = 1.0;
}
// Two frame values of an animated system: 0.5 and -2.
void test_visual(std::int32_t*, std::int32_t* mode, double* values) {
    if (*mode == 1) {
        values[0] = 0.5;
        values[1] = -2.0;
    }
}

TEST(OutputStep, FinishAppendsAnAnimationFrameAndCallsTheSystemsOutput) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    k2test::output_run run;
    multibody::esys_list systems;
    multibody::esys_type& system = multibody::append_esys(systems);
    system.output_proc = test_output;
    system.noutputs = 1;
    system.visual_proc = test_visual;
    system.nvisual_frame = 2;
    multibody::structure_type structure;
    run.context.external_systems = &systems;
    run.context.structure = &structure;
    run.context.animation_file = "Anim\\run.dat";
    dir.write("anim/run.dat", "HEAD!");  // written by the start-up, found case-insensitively
    run.clock.time = 12.5;
    {
        numerics::log_capture capture;
        multibody::finish_output(run.context);
        EXPECT_TRUE(capture.lines().empty());
    }
    EXPECT_EQ(output_calls, 1);
    EXPECT_EQ(seen_time, 12.5);
    const std::string bytes = k2test::read_bytes((dir.path() / "anim/run.dat").string());
    ASSERT_EQ(bytes.size(), 5u + 16u);  // the header and one frame of two doubles
    EXPECT_EQ(bytes.substr(0, 5), "HEAD!");
    double values[2];
    std::memcpy(values, bytes.data() + 5, sizeof values);
    EXPECT_EQ(values[0], 0.5);
    EXPECT_EQ(values[1], -2.0);

    // Without the file the start-up should have written: the error line, no file.
    run.context.animation_file = "missing/run.dat";
    numerics::log_capture capture;
    multibody::finish_output(run.context);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR *** opening animation file missing/run.dat"}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
