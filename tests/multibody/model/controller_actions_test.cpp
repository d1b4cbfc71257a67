// Actions of the controller DLLs: reading an actions sub-block family by
// family, and what each applier does with the values received.
#include "multibody/model/controller_actions.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <numbers>
#include <string>
#include <vector>

#include "controller_test_support.hpp"
#include "multibody/aero/dynstall_parameters.hpp"
#include "multibody/aero/dynstall_vantrel.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/rotor_induction.hpp"
#include "multibody/constraint/named_variables.hpp"
#include "support/spring_chain.hpp"

namespace {

using namespace multibody;

std::string in_line_error(int line) {
    return " *** ERROR ***  in command line " + std::to_string(line) + " Masterfile name: m.kmf";
}

// What one read leaves behind: the list, the lines logged meanwhile, and whether the file
// continued after the sub-block. The flag is false when the text ran out before an end line.
struct actions_read {
    action_list_type list;
    std::vector<std::string> log;
    bool file_goes_on = true;
};

// Reads `text` (the lines after "begin actions ;") into a list.
actions_read read_actions(const std::string& text, multibody_model& model, action_list_type list = {}) {
    // The list is moved in rather than built fresh, so a test can pass a list that already holds
    // actions and see what a second sub-block does with it.
    actions_read result{std::move(list), {}, true};
    k2test::command_text file(text, "m.kmf");
    // Opened before the read and alive until its lines are copied, so the log holds what this one
    // sub-block wrote.
    numerics::log_capture capture;
    result.file_goes_on = read_actions_block(file.current, result.list, model);
    result.log = capture.lines();
    return result;
}

// Words 1 and 2 of every action.
std::vector<std::string> names(const action_list_type& list) {
    std::vector<std::string> out;
    // An action without a name shows up as ":", a follow-on position of a count as ":ignore", and
    // one whose parameters could not be read as its family alone, such as "aero:".
    for (const action_type& action : list.actions) out.push_back(action.word(1) + ":" + action.word(2));
    return out;
}

// Applies `list` with `values` at a clock of time 0.5 s and step 0.1 s.
struct apply_run {
    // Members are initialised in the order declared: output is built on clock and context on
    // output, so the order of these three lines matters. The model is held by the context and has
    // to outlive the run.
    wind_clock clock{0.5, 0.1, 10.0};
    output_context output;
    action_context context;
    explicit apply_run(multibody_model& model) : output(clock, model.outputs), context{model, output} {}
    void apply(action_list_type& list, const std::vector<double>& values) { apply_actions(list, values, context); }
};

// Actions are numbered from 1, and new ones come with empty words and zero parameters. Growing by
// 0 changes nothing, shrinking takes actions off the end, and shrinking by more than there are (5
// of 2) stops at an empty list.
TEST(ActionList, GrowAndShrink) {
    action_list_type list;
    grow_action_list(list, 3);
    ASSERT_EQ(list.count(), 3);
    EXPECT_TRUE(list.action(3).word(1).empty());
    EXPECT_EQ(list.action(3).param(25), 0.0);
    list.action(1).word(1) = "first";
    shrink_action_list(list, 1);
    // The named action is number 1 and survives, which shows that the last of the three was
    // dropped.
    EXPECT_EQ(names(list), (std::vector<std::string>{"first:", ":"}));
    grow_action_list(list, 0);
    EXPECT_EQ(list.count(), 2);
    shrink_action_list(list, 5);
    EXPECT_EQ(list.count(), 0);
    grow_action_list(list, 1);
    shrink_action_list(list, 1);
    EXPECT_EQ(list.count(), 0);
}

// The position of an action in the list is the position of its value in what the DLL returns.
// "ignore 2" therefore occupies two positions, 2 and 3, and moves the wind action to position 4.
TEST(ActionsBlock, FourActionsOfThreeFamiliesTakeTheirValuesInOrder) {
    multibody_model model;
    auto read = read_actions(
        "aero beta 1 1 ;\ngeneral ignore 2 ;\nwind windspeed_u ;\nend actions ;\n", model);
    EXPECT_EQ(read.log, std::vector<std::string>{" Actions commands read"});
    EXPECT_EQ(names(read.list),
              (std::vector<std::string>{"aero:beta", "general:ignore", ":ignore", "wind:windspeed_u"}));
    EXPECT_EQ(read.list.action(1).word(3), "1");
    // The first position of a count keeps the number 2; the follow-on position has no family word
    // and a zero parameter.
    EXPECT_EQ(read.list.action(2).param(1), 2.0);
    EXPECT_EQ(read.list.action(3).param(1), 0.0);
    apply_run run(model);
    run.apply(read.list, {1.0, 2.0, 3.0, 4.0});
    // Value 4 arrives at the wind speed because the two ignored positions swallowed 2 and 3.
    EXPECT_EQ(*model.wind_cells.speed, 4.0);
    // An empty list does nothing; a second sub-block replaces the first.
    read = read_actions("end actions ;\n", model, std::move(read.list));
    EXPECT_EQ(read.list.count(), 0);
    run.apply(read.list, {});
}

TEST(ActionsBlock, RefusedLinesAndUnreadableParameters) {
    struct read_case {
        std::string line;
        std::vector<std::string> log;      // before "Actions commands read"
        std::vector<std::string> actions;  // words 1:2 of each action
    };
    const std::string unreadable = " *** ERROR *** Error reading parameters in command line: ";
    // Two outcomes are told apart. An unknown command adds no action, so later lines move up by
    // one. A known command with unusable parameters keeps one position under its family name, so
    // the values of later lines stay where they were. Too few words bring the extra "Not correct
    // number" line first; a number out of range brings the "Error reading" line without it. The
    // body family leaves out the line that names the command line.
    const std::vector<read_case> cases = {
        {"wind ignore 2", {in_line_error(1) + " - unknown command: ignore", " Action sensor neglected"}, {}},
        {"body spin 1", {in_line_error(1) + " - unknown command: spin", " *** ERROR *** Action sensor neglected"}, {}},
        {"mbdy spin 1", {in_line_error(1) + " - unknown command: spin", " Action sensor neglected"}, {}},
        {"hydro force 1",
         {" *** ERROR *** Error in command line 1 Masterfile name: m.kmf - unknown command: hydro"},
         {}},
        // Unreadable: the action keeps its position without a name.
        {"aero beta 1", {" *** ERROR *** Not correct number of parameters in command line",
                             unreadable + "aero beta", in_line_error(1)}, {"aero:"}},
        {"general ignore", {" *** ERROR *** Not correct number of parameters in command line",
                             unreadable + "general ignore", in_line_error(1)}, {"general:"}},
        {"body force_ext tower 2", {" *** ERROR *** Not correct number of parameters in command line",
                                    unreadable + "body force_ext"}, {"body:"}},
        // Counts below 1 and axes outside 1..3 are refused the same way.
        {"general ignore 0", {unreadable + "general ignore", in_line_error(1)}, {"general:"}},
        {"aero bem_grid_a -3", {unreadable + "aero bem_grid_a", in_line_error(1)}, {"aero:"}},
        {"body force_ext tower 2 4", {unreadable + "body force_ext"}, {"body:"}},
        {"mbdy moment_ext tower 2 -4 global", {unreadable + "mbdy moment_ext", in_line_error(1)}, {"mbdy:"}},
        {"body ignore 3", {}, {"body:ignore", ":ignore", ":ignore"}},
        {"body printvar", {}, {"body:printvar"}},
        {"general stop_simulation", {}, {"general:stop_simulation"}},
    };
    // A new model per case, so that nothing set by one line reaches the next.
    for (const read_case& c : cases) {
        multibody_model model;
        const auto read = read_actions(c.line + " ;\nend actions ;\n", model);
        std::vector<std::string> log = c.log;
        // The closing line is written even when the line before it was refused.
        log.push_back(" Actions commands read");
        EXPECT_EQ(read.log, log) << c.line;
        EXPECT_EQ(names(read.list), c.actions) << c.line;
    }
    // A node, axis, blade, flap or value count that is no number refuses the model at its line; an axis or a
    // count beyond the int32 range too (a node beyond it addresses no node, as one of 0 does).
    const struct {
        const char* line;
        // The middle part of the message: the command as far as it could be read, then the reason.
        // For "aero beta 1 nan" the blade was read, so the text is "aero beta 1" followed by the
        // complaint about the flap number.
        const char* words;
    } refused[] = {
        {"aero beta x 1", "aero beta - the blade number x is not a whole number"},
        {"aero beta 1 nan", "aero beta 1 - the flap number nan is not a whole number"},
        {"body force_ext tower x 1", "body force_ext tower - the node x is not a whole number"},
        {"body force_int tower 2 3 blade1 two", "body force_int tower 2 3 blade1 - the node two is not a whole number"},
        {"mbdy force_ext tower 1 x global", "mbdy force_ext tower 1 - the axis x is not a whole number"},
        {"mbdy moment_ext tower 1 -1e308 global", "mbdy moment_ext tower 1 - the axis -1e308 is below -2147483648"},
        {"mbdy force_int tower 2 1 local blade1 inf", "mbdy force_int tower 2 1 local blade1 - the node inf is above "
                                                      "2147483647"},
        {"aero ignore x", "aero ignore - the value count x is not a whole number"},
        {"general ignore 2147483647.5", "general ignore - the value count 2147483647.5 is above 2147483647"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.line);
        multibody_model model;
        action_list_type list;
        // Unlike the lines in the table above, these end the reading of the model, and the whole
        // report is a single line with the line number at its end.
        EXPECT_EQ(k2test::refusal_lines(std::string(r.line) + " ;\nend actions ;\n", "m.kmf",
                                        [&](command_file_type*& current) { read_actions_block(current, list, model); }),
                  std::vector<std::string>{" *** ERROR *** Error reading parameters in command line: " +
                                           std::string(r.words) + ". Line number: 1 Masterfile name: m.kmf"});
    }
    // Rounded as before: node 2.4 is node 2, axis 2.6 axis 3; a node beyond the int32 range is kept.
    {
        multibody_model model;
        // Neither line is refused although 1e308 is far beyond the nodes of any body; whether a
        // node exists is checked against the body when the action is applied.
        const auto read = read_actions("mbdy force_ext tower 2.4 2.6 global ;\nbody force_ext tower 1e308 1 ;\n"
                                       "end actions ;\n", model);
        EXPECT_EQ(read.log, std::vector<std::string>{" Actions commands read"});
        EXPECT_EQ(names(read.list), (std::vector<std::string>{"mbdy:force_ext", "body:force_ext"}));
    }
    // A printvar line after a line whose numbers could not be used is complete.
    multibody_model model;
    // The first line fails on its count of 0. If that failure carried over, the printvar line
    // after it would lose its name as well.
    const auto read = read_actions("aero ignore 0 ;\naero printvar ;\nend actions ;\n", model);
    EXPECT_EQ(names(read.list), (std::vector<std::string>{"aero:", "aero:printvar"}));
    // The end of the file inside the sub-block ends it.
    EXPECT_FALSE(read_actions("general printvar ;\n", model).file_goes_on);
}

// Words and numbers are stored apart, each counted from 1 in the order of the line. The mbdy
// commands have a frame word in fourth place, which pushes the second body from word 4 to word 5,
// while its node stays parameter 3. The appliers rely on these places.
TEST(ActionsBlock, StoredWordsAndParametersOfTheBodyFamilies) {
    multibody_model model;
    const auto read = read_actions("body force_int tower 2 3 blade1 4 ;\n"
                                   "mbdy force_int tower 2 -1 local blade1 3 ;\n"
                                   "mbdy moment_int tower 2 1 global blade1 3 ;\n"
                                   "mbdy moment_int tower 2 1 global blade1 3 0.5 ;\n"
                                   "body bearing_angle pitch1 ;\nend actions ;\n",
                                   model);
    ASSERT_EQ(read.list.count(), 5);
    const action_type& body = read.list.action(1);
    EXPECT_EQ(body.word(3), "tower");
    EXPECT_EQ(body.word(4), "blade1");
    EXPECT_EQ(body.param(1), 2.0);
    EXPECT_EQ(body.param(2), 3.0);
    EXPECT_EQ(body.param(3), 4.0);
    const action_type& mbdy = read.list.action(2);
    EXPECT_EQ(mbdy.word(4), "local");
    EXPECT_EQ(mbdy.word(5), "blade1");
    // The sign of the axis is kept at reading; it turns the load round when the action is applied.
    EXPECT_EQ(mbdy.param(2), -1.0);
    EXPECT_EQ(mbdy.param(3), 3.0);
    // A factor left out is stored as 0, and the applier then works with factor 1. Parameter 4
    // being 0 is thus the mark for "not given".
    EXPECT_EQ(read.list.action(3).param(4), 0.0);
    EXPECT_EQ(read.list.action(4).param(4), 0.5);
    EXPECT_EQ(read.list.action(5).word(3), "pitch1");
}

// The list is laid out as 2 ignored positions, 480 grid positions (30 radial times 16 azimuthal)
// and 1 wind position, 483 in all. A grid action takes its whole block of values at once, so the
// test also checks that the position afterwards is the right one.
TEST(AeroActions, BemGridTakesTheRadialIndexFastest) {
    multibody_model model;
    aero_rotor_type& rotor = append_aero_rotor(model.aero);
    rotor.induction = std::make_unique<induction_type>();
    auto grid = std::make_shared<induction_grid_type>();
    grid->nradial = 30;
    grid->nazimuth = 16;
    grid->points.resize(480);
    // The grid is shared with the rotor, so the test reads the results through its own pointer.
    rotor.induction->grid = grid;
    const auto read = read_actions("general ignore 2 ;\naero bem_grid_a 480 ;\nwind windspeed_u ;\nend actions ;\n",
                                   model);
    ASSERT_EQ(read.list.count(), 483);
    std::vector<double> values(483);
    // Each value equals its own position counted from 1, so a number found in the grid tells
    // directly which position it was taken from.
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<double>(k + 1);
    action_list_type list = read.list;
    apply_run run(model);
    run.apply(list, values);
    EXPECT_TRUE(grid->external_induction);
    // Action 3 takes values 3..482: point (a, j) holds value 3 + (a - 1) 30 + (j - 1).
    EXPECT_EQ(grid->point(1, 1).a, 3.0);
    // One azimuth step is 30 values: 3 + 30 = 33. The last point is 3 + 15 * 30 + 29 = 482.
    EXPECT_EQ(grid->point(2, 1).a, 33.0);
    EXPECT_EQ(grid->point(1, 30).a, 32.0);
    EXPECT_EQ(grid->point(16, 30).a, 482.0);
    // The position moved on by 480: the wind action takes the last value.
    EXPECT_EQ(*model.wind_cells.speed, 483.0);

    // A count that is not the grid's: one line, grid unchanged, values passed over.
    multibody_model other;
    aero_rotor_type& small_rotor = append_aero_rotor(other.aero);
    small_rotor.induction = std::make_unique<induction_type>();
    small_rotor.induction->grid = std::make_shared<induction_grid_type>();
    small_rotor.induction->grid->nradial = 2;
    small_rotor.induction->grid->nazimuth = 16;
    small_rotor.induction->grid->points.resize(32);
    // The grid has 2 * 16 = 32 points but the command announces 3. The three positions still
    // count, so the wind action reads the fourth value.
    auto wrong = read_actions("aero bem_grid_a 3 ;\nwind windspeed_u ;\nend actions ;\n", other);
    apply_run other_run(other);
    numerics::log_capture capture;
    other_run.apply(wrong.list, {1.0, 2.0, 3.0, 4.0});
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" *** ERROR *** Number of used grid points soes not match "
                                                        "with actual number 32 in aero actions bem_grid_a command"});
    // The flag stays off when the counts differ, together with the point values: a grid is taken
    // over as a whole or not at all.
    EXPECT_FALSE(small_rotor.induction->grid->external_induction);
    EXPECT_EQ(small_rotor.induction->grid->point(1, 1).a, 0.0);
    EXPECT_EQ(*other.wind_cells.speed, 4.0);
}

// "aero beta <blade> <flap>" sets the flap angle of every aerodynamic
// section of that flap on that blade, with the flap model only.
TEST(AeroActions, BetaSetsTheFlapAngleOfTheFlapsSectionsOnItsBlade) {
    multibody_model model;
    aero_input_type& input = append_aero_input(model.aero);
    aero_rotor_type& rotor = append_aero_rotor(model.aero);
    rotor.blades.resize(2);
    for (aero_blade_type& blade : rotor.blades) {
        blade.sections.resize(3);
        // A separate state object for each section, so that an angle written to one section cannot
        // show up in another.
        for (aero_section_type& section : blade.sections) section.flap_state = std::make_shared<flap_section_state_type>();
    }
    input.dynstall_vantrel = std::make_unique<dynstall_vantrel_type>();
    dynstall_vantrel_type& flaps = *input.dynstall_vantrel;
    flaps.n_flaps = 1;
    flaps.flaps[0].n_aero_sections = 3;
    // Entries of the two lists belong together by index and count from 1: the flap covers blade 2
    // section 2, blade 2 section 3 and blade 1 section 2. Blades are mixed on purpose within one
    // flap, because the action has to pick the entries of its own blade.
    flaps.flaps[0].entry_blade = {2, 2, 1};
    flaps.flaps[0].entry_section = {2, 3, 2};
    // Blade and section numbers count from 1 here, as they do in the command and in the flap's
    // entries.
    const auto angle = [&](int b, int s) {
        return rotor.blades[static_cast<std::size_t>(b - 1)].sections[static_cast<std::size_t>(s - 1)].flap_state->flap_angle;
    };
    // Method 2 has to run first. The section states are kept between the passes, so angles set
    // under method 3 would still be there when method 2 expects zeros.
    for (const int method : {2, 3}) {
        SCOPED_TRACE(method);
        input.dynstall_method = method;
        auto read = read_actions("aero beta 2 1 ;\ngeneral ignore 1 ;\naero beta 1 1 ;\nend actions ;\n", model);
        apply_run run(model);
        // The ignored 99 separates the two flap actions: blade 2 gets value 1 and blade 1 gets
        // value 3. The numbers arrive in the sections unchanged.
        run.apply(read.list, {7.5, 99.0, -3.0});
        const double blade2 = method == 3 ? 7.5 : 0.0, blade1 = method == 3 ? -3.0 : 0.0;
        EXPECT_EQ(angle(2, 2), blade2);
        EXPECT_EQ(angle(2, 3), blade2);
        EXPECT_EQ(angle(1, 2), blade1);
        // The sections outside the flap's entries, on both blades, keep their zero.
        for (const auto& [b, s] : {std::pair{1, 1}, {1, 3}, {2, 1}}) EXPECT_EQ(angle(b, s), 0.0) << b << s;
    }
}

// Seventeen positions meet three values. The grid action needs 16 and leaves the grid alone rather
// than filling part of it; the wind action at position 17 finds no value and keeps the speed at 0.
TEST(AeroActions, AppliersNeverReadBeyondTheValuesReceived) {
    multibody_model model;
    aero_rotor_type& rotor = append_aero_rotor(model.aero);
    rotor.induction = std::make_unique<induction_type>();
    rotor.induction->grid = std::make_shared<induction_grid_type>();
    rotor.induction->grid->nradial = 1;
    rotor.induction->grid->nazimuth = 16;
    rotor.induction->grid->points.resize(16);
    auto read = read_actions("aero bem_grid_a 16 ;\nwind windspeed_u ;\nend actions ;\n", model);
    apply_run run(model);
    run.apply(read.list, {1.0, 2.0, 3.0});  // fewer values than actions
    EXPECT_FALSE(rotor.induction->grid->external_induction);
    EXPECT_EQ(*model.wind_cells.speed, 0.0);
}

TEST(GeneralActions, StopSimulationWhenTheValueRoundsToOne) {
    struct stop_case {
        double value;
        bool stops;
    };
    // The value is rounded to the nearest whole number and has to be exactly 1: 0.5 and 1.4 round
    // to 1, while 0.4 gives 0 and 1.6 gives 2. The two limits of the interval are covered from
    // both sides.
    for (const stop_case& c : std::vector<stop_case>{{0.4, false}, {1.6, false}, {0.5, true}, {1.4, true}}) {
        multibody_model model;
        auto read = read_actions("general stop_simulation ;\nend actions ;\n", model);
        apply_run run(model);
        numerics::log_capture capture;
        if (c.stops) {
            // The stop leaves apply_actions as an exception, so actions after it in the list are
            // not reached. The message is already logged by then and is the last line.
            EXPECT_THROW(run.apply(read.list, {c.value}), simulation_stopped) << c.value;
            EXPECT_EQ(capture.lines().back(), " Simulation terminated by external dll");
        } else {
            EXPECT_NO_THROW(run.apply(read.list, {c.value})) << c.value;
            EXPECT_TRUE(capture.lines().empty());
        }
    }
    // A requested end is a model error to a caller that only knows those.
    EXPECT_TRUE((std::is_base_of_v<numerics::model_error, simulation_stopped>));
}

// The aero form prints the complete value vector but uses up one position like the others, so wind
// still prints value 3 and mbdy value 5.
TEST(GeneralActions, PrintvarWritesItsOwnValueAeroPrintvarAllValues) {
    multibody_model model;
    auto read = read_actions("general printvar ;\naero printvar ;\nwind printvar ;\nbody printvar ;\n"
                             "mbdy printvar ;\nend actions ;\n",
                             model);
    apply_run run(model);
    numerics::log_capture capture;
    run.apply(read.list, {2.5, -1.0, 3.0, 4.0, 0.125});
    EXPECT_EQ(capture.console_lines(),
              (std::vector<std::string>{" local_test_var = 2.5", " local_test_var = 2.5 -1 3 4 0.125",
                                        " local_test_var = 3", " local_test_var = 4", " local_test_var = 0.125"}));
    // The values go to the console alone; the log stays empty.
    EXPECT_TRUE(capture.lines().empty());
}

// --- body and mbdy actions on the small model ----------------------------------

struct opened_small_model {
    multibody_model model;
    // Opens the small model, optionally with one piece of its text replaced. The replacement is
    // meant for turning bearing1 into bearing2, which is why the matching end line is changed
    // along with it whenever a text is given.
    opened_small_model(const std::string& from = "", const std::string& to = "") {
        k2test::small_model small;
        if (!from.empty()) {
            small.replace(from, to);
            small.replace("end bearing1", "end bearing2");
        }
        EXPECT_TRUE(small.open(model));
    }
    // Finds a body by name for reading its loads. An unknown name marks the test as failed and
    // returns the first body, because a reference has to be returned; the model must therefore
    // have at least one body.
    structure_body_type& body(const std::string& name) {
        for (structure_body_type& b : model.structure.bodies)
            if (b.name == name) return b;
        ADD_FAILURE() << name;
        return model.structure.bodies.front();
    }
    void clear_loads() {
        for (structure_body_type& b : model.structure.bodies) b.load_vector.setZero();
    }
    // Reads the lines, clears the loads and applies the values, in that order, so the load vectors
    // afterwards hold the effect of this call alone. The log handed back has the appliers' lines
    // only; what the reading logged was captured inside read_actions and is not passed on.
    void apply(const std::string& lines, const std::vector<double>& values, std::vector<std::string>* log = nullptr) {
        auto read = read_actions(lines + "end actions ;\n", model);
        clear_loads();
        apply_run run(model);
        numerics::log_capture capture;
        run.apply(read.list, values);
        if (log != nullptr) *log = capture.lines();
    }
};

// Load vectors start with node 1: three force components, then three moment components. Forces are
// stored in global axes, moments in the axes of the body they act on. That is why the moment
// checks multiply by the transposed rotation matrix and the force checks do not.
TEST(BodyActions, ForcesMomentsAndInternalPairs) {
    opened_small_model small;
    structure_body_type& tower = small.body("tower");
    structure_body_type& blade = small.body("blade1");
    // mbdy force_ext, axis -2 in global axes: (0, -v, 0) on the reference node.
    small.apply("mbdy force_ext tower 1 -2 global ;\n", {3.0});
    EXPECT_EQ(tower.load_vector.head(3), vector3(0.0, -3.0, 0.0));
    // body force_int: the second node gets exactly the negated global vector.
    small.apply("body force_int blade1 1 2 tower 1 ;\n", {2.0});
    // In the body family the axis belongs to the first body named. Column 1 of its rotation matrix
    // is its axis 2 in global coordinates, scaled by the value 2.
    const vector3 f = 2.0 * blade.body_rotation_matrix.col(1);
    EXPECT_EQ(vector3(blade.load_vector.head(3)), f);
    EXPECT_EQ(vector3(tower.load_vector.head(3)), vector3(-f));
    EXPECT_GT(std::abs(f(2)), 1.0);  // the blade's axis 2 is turned away from global axis 2
    // mbdy in the local frame at node 1: element 1 of the main body's first body.
    small.apply("mbdy force_ext blade1 1 3 local ;\n", {1.0});
    // Two rotations in a row: the element frame gives axis 3 within the body, and the body matrix
    // turns that into global axes.
    const vector3 local = blade.body_rotation_matrix * blade.elements[0].geometry.element_frame.col(2);
    EXPECT_NEAR((vector3(blade.load_vector.head(3)) - local).norm(), 0.0, 1e-15);
    // mbdy in the frame of another main body.
    small.apply("mbdy force_ext tower 1 1 blade1 ;\n", {1.0});
    EXPECT_NEAR((vector3(tower.load_vector.head(3)) - blade.body_rotation_matrix.col(0)).norm(), 0.0, 1e-15);
    // mbdy moment_int without factor: factor 1, pair equal and opposite.
    small.apply("mbdy moment_int tower 1 3 global blade1 1 ;\n", {5.0});
    // Both halves start from the same global moment, (0, 0, 5) and its negative, and each is
    // turned into the axes of its own body. The stored numbers can therefore differ although the
    // pair cancels.
    EXPECT_EQ(vector3(tower.load_vector.segment(3, 3)), tower.body_rotation_matrix.transpose() * vector3(0, 0, 5.0));
    EXPECT_EQ(vector3(blade.load_vector.segment(3, 3)), blade.body_rotation_matrix.transpose() * vector3(0, 0, -5.0));
    small.apply("mbdy moment_int tower 1 3 global blade1 1 0.5 ;\n", {5.0});
    // The factor scales the value before it is turned: 5 * 0.5 = 2.5.
    EXPECT_EQ(vector3(tower.load_vector.segment(3, 3)), tower.body_rotation_matrix.transpose() * vector3(0, 0, 2.5));
}

// Failures at applying time are logged and the action adds no load; the run goes on. A body action
// with an unknown body gives two lines, one from the search and one from the action, while an
// unknown frame name gives one.
TEST(BodyActions, UnknownBodiesNodesAndFrames) {
    opened_small_model small;
    std::vector<std::string> log;
    small.apply("body force_ext tower 4 1 ;\n", {1.0}, &log);
    EXPECT_EQ(log, std::vector<std::string>{" *** ERROR ***  in external force, node number too high"});
    // A pair whose second node is too high adds nothing at all.
    small.apply("body force_int tower 1 1 blade1 9 ;\n", {1.0}, &log);
    EXPECT_EQ(log, std::vector<std::string>{" *** ERROR ***  in external force, node number too high"});
    EXPECT_EQ(small.body("tower").load_vector.norm(), 0.0);
    small.apply("body force_ext mast 1 1 ;\n", {1.0}, &log);
    EXPECT_EQ(log, (std::vector<std::string>{" *** ERROR *** Body mast not found",
                                             " *** ERROR *** In body actions, body mast not found - error"}));
    small.apply("mbdy force_ext tower 1 1 hub ;\n", {1.0}, &log);
    EXPECT_EQ(log, std::vector<std::string>{" *** ERROR ***  finding mbdy hub in mainbody actions - error"});
    EXPECT_EQ(small.body("tower").load_vector.norm(), 0.0);
    small.apply("mbdy force_ext tower 9 1 global ;\n", {1.0}, &log);
    // Checked with ASSERT because the next line reads the second entry. A node beyond the main
    // body's last one is reported as the main body not being found.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], " *** ERROR *** In mbdy actions, main body tower not found - error");
}

// An mbdy pair with either end missing applies neither half (no net load).
TEST(BodyActions, MbdyPairWithAMissingEndAddsNothing) {
    opened_small_model small;
    const struct {
        const char* line;
        // The main body that the last log line has to name: the one whose node 9 does not exist,
        // be it the first or the second of the pair.
        const char* missing;
    } cases[] = {
        {"mbdy force_int tower 1 1 global blade1 9 ;\n", "blade1"},
        {"mbdy force_int tower 9 1 global blade1 1 ;\n", "tower"},
        {"mbdy moment_int tower 9 3 global blade1 1 ;\n", "tower"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        small.apply(c.line, {1.0}, &log);
        EXPECT_EQ(log.back(), std::string(" *** ERROR *** In mbdy actions, main body ") + c.missing +
                                  " not found - error")
            << c.line;
        // All bodies are looked at, since a half that was applied could have ended up on either
        // end of the pair.
        for (const structure_body_type& b : small.model.structure.bodies)
            EXPECT_EQ(b.load_vector.norm(), 0.0) << c.line << b.name;
    }
}

TEST(BodyActions, BearingAngleSetsTheBearingsNamedValue) {
    // The text replacement makes the bearing one whose angle is a named variable, which the
    // bearing_angle action looks up by name.
    opened_small_model small("begin bearing1", "begin bearing2");
    named_variable_type* angle = find_named_variable(small.model.constraints.named_variables, "rotor_axis");
    ASSERT_NE(angle, nullptr);
    // The unknown name comes second and is given 9. The angle still being 0.75 afterwards shows
    // that this value did not land on the known bearing.
    small.apply("body bearing_angle rotor_axis ;\nbody bearing_angle unknown ;\n", {0.75, 9.0});
    EXPECT_EQ(*angle->value, 0.75);
}

}  // namespace

namespace {

// The constraint family reads its lines through the bearing actions and
// writes a returned value into the bearing's named variable.
TEST(ActionsBlock, ConstraintLinesDriveBearingVariables) {
    multibody::multibody_model model;
    // This model is not opened from a file, so the conversion factor that the angle_deg form needs
    // is set by hand.
    model.constants.deg_to_rad = std::numbers::pi / 180.0;
    double pitch = 0.0;
    // The registered variable refers to the local pitch, so a value written by the action can be
    // read there directly. It has to stay alive while the action is applied.
    multibody::register_named_variable(model.constraints.named_variables, pitch, "pitch1", "rad");
    actions_read read = read_actions("constraint bearing2 angle_deg pitch1 ;\nconstraint bearing1 angle pitch1 ;\nend ;\n",
                                     model);
    // bearing1 is not accepted as a command here and takes no position. The sub-block also ends at
    // a bare "end", without the word "actions".
    EXPECT_EQ(names(read.list), std::vector<std::string>{"constraint:bearing2"});
    EXPECT_EQ(read.log,
              (std::vector<std::string>{in_line_error(2) + " - unknown command: bearing1", " Actions commands read"}));
    apply_run run(model);
    run.apply(read.list, {45.0});
    // 45 degrees arrive as 45 * pi / 180 = 0.785 rad.
    EXPECT_EQ(pitch, 45.0 * std::numbers::pi / 180.0);
}

}  // namespace

namespace {

// A control action receives the values from its own position to the end of the vector, not just
// one, yet moves the position on by one. The inputs of successive actions therefore overlap. Both
// spellings, esys and ext_sys, lead to the same family.
TEST(EsysActions, ControlHandsTheSystemEveryValueFromItsOwnPosition) {
    multibody_model model;
    const k2_chain_calls* calls = k2test::spring_chain_plugin();
    esys_list& systems = model.external_loads.external_systems;
    k2test::add_spring_chain(systems, 1, 1, 3, "first");
    k2test::add_spring_chain(systems, 1, 1, 3, "second");
    auto read = read_actions("general printvar ;\nesys control first ;\next_sys control second ;\n"
                             "esys spin first ;\nesys control nobody ;\nend actions ;\n",
                             model);
    EXPECT_EQ(read.log, (std::vector<std::string>{in_line_error(4) + " - unknown command: spin",
                                                  " Action sensor neglected", " Actions commands read"}));
    // The refused spin line takes no position, so the action for "nobody" is number 4 rather than
    // 5.
    ASSERT_EQ(names(read.list), (std::vector<std::string>{"general:printvar", "esys:control", "ext_sys:control",
                                                          "esys:control"}));
    EXPECT_EQ(read.list.action(3).word(3), "second");

    apply_run run(model);
    numerics::log_capture capture;
    run.apply(read.list, {1.0, 2.0, 3.0, 4.0, 5.0});
    // Action 2 gets values 2..5, action 3 values 3..5, action 4 values 4..5 for
    // a system that does not exist.
    ASSERT_EQ(calls->n_input, 2);
    // The address tells which system was served: both chains come from the same plug-in and differ
    // by their instance alone.
    EXPECT_EQ(calls->input_instance[0], &systems.systems[0].instance);
    // From position 2 of 5 values there are 5 - 2 + 1 = 4 left, running from 2 to 5; the next
    // action gets 3, starting at 3.
    EXPECT_EQ(calls->input_n[0], 4);
    EXPECT_EQ(calls->input_first[0], 2.0);
    EXPECT_EQ(calls->input_last[0], 5.0);
    EXPECT_EQ(calls->input_instance[1], &systems.systems[1].instance);
    EXPECT_EQ(calls->input_n[1], 3);
    EXPECT_EQ(calls->input_first[1], 3.0);
    const std::vector<std::string> log = capture.lines();
    ASSERT_FALSE(log.empty());
    // The name is printed at its full width of 256 characters: 6 letters and 250 blanks.
    EXPECT_EQ(log.back(), " *** ERROR *** In extsys actions, nobody" + std::string(250, ' ') + " not found - error");
}

}  // namespace
