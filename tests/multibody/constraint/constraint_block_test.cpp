/*
 * Follows constraint commands from text to finished constraints. The reader turns a sub-block into
 * input records per kind plus a list of dll constraints, logging what it cannot use. Creation then
 * turns those records into constraints on the structure's bodies, grouped by kind whatever their
 * order in the text. The last test runs the whole chain on a turbine model file: topology,
 * structure, constraints and published bearing angles, each step relying on the one before.
 */
#include "multibody/constraint/constraint_block.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multibody/model/master_reader.hpp"
#include "multibody/constraint/bearing_creation.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/topology/command_text.hpp"
#include "multibody/topology/structure.hpp"
#include "multibody/topology/topology.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "structure_fixture.hpp"
#include "support/test_support.hpp"

namespace {

using namespace multibody;
using Eigen::Vector3d;

const std::string success = " constraint input commands read with succes";
// Builds the prefix shared by the reader's messages; the tests append the reason where one is
// logged. The default name is the one under which the text given to read_block is reported.
std::string line_error(int line, const char* file = "m.kmf") {
    return " *** ERROR ***  in command line " + std::to_string(line) + " Masterfile name: " + file;
}

// What one read leaves behind: the log, the parsed records and the place where reading stopped.
struct constraint_block_read_result {
    std::vector<std::string> lines;
    constraint_input_type input;
    dll_constraint_list dll;
    std::string next_word;
};

// Reads one sub-block that must end properly, so text that runs out needs a direct call to the
// reader instead. The word after the sub-block is fetched last, which shows that the reader
// consumed its own end line and nothing beyond it.
constraint_block_read_result read_block(const std::string& text, std::span<const main_body_type> main_bodies = {}) {
    constraint_block_read_result r;
    numerics::log_capture capture;
    k2test::command_text file(text);
    EXPECT_TRUE(read_constraint_block(file.current, r.input, r.dll, main_bodies));
    r.lines = capture.lines();
    r.next_word = file.next_first_word();
    return r;
}

// Errors do not stop the sub-block: in each case reading goes on to an "end" line and the success
// line is still logged last. The word after "end" is not checked, so "end other" closes the
// sub-block too.
TEST(ConstraintBlock, LinesOfTheSubBlockReader) {
    struct line_case {
        std::string text;
        std::vector<std::string> lines;
        std::string next_word;  // first word after the sub-block
    };
    const std::vector<line_case> cases = {
        {"end constraint ;\nnext ;\n", {success}, "next"},
        // Lines without words are skipped (one without ";" is reported by the line reader).
        {"begin ;\n;\n\nend ;\nnext ;\n", {" *** ERROR *** No line termination in command line 3", success}, "next"},
        {"end other ;\nnext ;\n", {success}, "next"},
        {"exit ;\nend ;\n", {line_error(1) + " - unknown command: exit", success}, "<eof>"},
        // A misspelt kind: its lines are read here, its "end" ends the sub-block.
        {"begin fixx ;\nbody tower ;\nend fixx ;\nend constraint ;\n",
         {" *** ERROR *** Unknown begin command in topologi constraint. Line number: 1 Masterfile name: m.kmf",
          line_error(2) + " - unknown command: body", success},
         "end"},
        // A kind reader stopped by a bad number leaves its "end" line here.
        {"begin bearing5 ;\nbearing_vector 0 0 1 ;\nname x ;\nend bearing5 ;\nend constraint ;\n",
         {" *** ERROR *** Not correct number of parameters in command line",
          " *** ERROR *** Error reading parameters in command line: bearing_vector 0", line_error(2),
          line_error(3) + " - unknown command: name",
          success},
         "end"},
    };
    for (const line_case& c : cases) {
        // Names the input text in a failure message, since the cases share the same checks.
        SCOPED_TRACE(c.text);
        const constraint_block_read_result r = read_block(c.text);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.next_word, c.next_word);
    }
}

// Kinds that appear more than once keep their file order within their own list, and every list has
// its own counter. Empty blocks still add a record.
TEST(ConstraintBlock, RecordsOfEveryKindInFileOrder) {
    const constraint_block_read_result r = read_block(
        "begin dll ;\nneq 1 ;\nend ;\nbegin fix0 ;\nbody a ;\nend ;\nbegin fix0 ;\nbody b ;\nend ;\n"
        "begin fix1 ;\nend ;\nbegin fix2 ;\nend ;\nbegin fix3 ;\nend ;\nbegin fix4 ;\nend ;\n"
        "begin bearing1 ;\nend ;\nbegin bearing2 ;\nname p1 ;\nend ;\nbegin bearing2 ;\nname p2 ;\nend ;\n"
        "begin bearing3 ;\nend ;\nbegin bearing4 ;\nend ;\nbegin bearing5 ;\nend ;\nend constraint ;\n");
    const constraint_input_type& in = r.input;
    EXPECT_EQ(in.n_fix0, 2);
    ASSERT_EQ(in.fix0.size(), 2u);
    EXPECT_EQ(in.fix0[0].mbdy, "a");
    EXPECT_EQ(in.fix0[1].mbdy, "b");
    EXPECT_EQ(in.n_bearing2, 2);
    EXPECT_EQ(in.bearing2[1].name, "p2");
    const std::vector<std::int32_t> counts = {in.n_fix1, in.n_fix2, in.n_fix3, in.n_fix4,
                                              in.n_bearing1, in.n_bearing3, in.n_bearing4, in.n_bearing5};
    // Eight kinds occur once each in the text, so eight ones are expected.
    EXPECT_EQ(counts, std::vector<std::int32_t>(8, 1));
    EXPECT_EQ(in.fix4[0].time, 2.0);  // defaults kept where nothing was read
    EXPECT_EQ(r.dll.size(), 1u);
    EXPECT_EQ(r.lines.back(), success);
}

// The fix0 block is opened in m.kmf and closed in more.kmf, so the reader has to carry its state
// across the change of file.
TEST(ConstraintBlock, MessagesOfAnIncludedFileCarryItsLineNumbersAndName) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    dir.write("more.kmf", "body tower ;\nbad ;\nend fix0 ;\nend constraint ;\nexit ;\n");
    dir.write("m.kmf", "begin fix0 ;\ncontinue_in_file more.kmf ;\nnext ;\n");
    command_file_type master;
    master.name = "m.kmf";
    ASSERT_TRUE(master.open());
    command_file_type* current = &master;
    numerics::log_capture capture;
    constraint_input_type input;
    dll_constraint_list dll;
    EXPECT_TRUE(read_constraint_block(current, input, dll, {}));
    EXPECT_TRUE(capture.contains(line_error(2, "more.kmf")));
    EXPECT_EQ(input.fix0.at(0).mbdy, "tower");
    // The "end constraint" in the included file ends the sub-block, so neither the "exit" after it
    // nor the "next" in m.kmf is reached.
    EXPECT_EQ(capture.lines().back(), success);
}

// Running out of text makes the reader return false, unlike the errors it reads past. The end may
// come inside a kind's block or between blocks; the message is logged once either way, not once
// per nesting level.
TEST(ConstraintBlock, EndOfFileInsideTheSubBlockEndsTheReading) {
    for (const char* text : {"begin fix1 ;\nbody1 a 1 ;\n", "foo ;\n", "begin dll ;\n", "begin bearing4 ;\n"}) {
        numerics::log_capture capture;
        k2test::command_text file(text);
        constraint_input_type input;
        dll_constraint_list dll;
        EXPECT_FALSE(read_constraint_block(file.current, input, dll, {})) << text;
        EXPECT_EQ(capture.count("End of file reached inside a block"), 1) << text;
        EXPECT_EQ(capture.count(success), 0);
    }
}

// The text names dll, bearing1, fix4 and fix0 in that order, and creation must rearrange them.
TEST(ConstraintBlock, CreationFollowsTheKindOrder) {
    k2test::structure_fixture f;
    f.add_main_body("tower", {2, 2}, Vector3d::Zero());
    f.add_main_body("shaft", {2}, Vector3d(0, 0, 4), numerics::rot1_matrix(1.2));
    constraint_block_read_result r = read_block(
        "begin dll ;\ndll '" + (k2test::plugin_dir() / "k2_constraint_plugin.so").string() +
            "' ;\nneq 1 ;\nnbodies 1 ;\nmbdy_node shaft last ;\nend ;\n"
            "begin bearing1 ;\nname rot ;\nmbdy1 tower last ;\nmbdy2 shaft 1 ;\nbearing_vector 0 0 0 1 ;\nend ;\n"
            "begin fix4 ;\nmbdy1 tower 2 ;\nmbdy2 shaft 2 ;\nend ;\n"
            "begin fix0 ;\nmbdy tower ;\nend ;\nend ;\n",
        f.main_bodies);
    // The joint between the tower's two bodies, as the build adds it.
    append_fix1(r.input.fix1);
    // The record is filled in by hand because this test does not run the build step. The counter
    // must agree with the list.
    r.input.n_fix1 = 1;
    r.input.fix1[0] = {"tower", "tower", 3, 3, 0, 1, -1.0};

    constraint_model_data data;
    // The dll records are moved into the model data before creation, which writes each one's
    // constraint index there.
    data.dll_constraints = std::move(r.dll);
    numerics::log_capture capture;
    create_constraints(f.structure, f.main_bodies, r.input, data);
    std::vector<int> types;
    for (const auto& c : f.structure.constraints) types.push_back(c.type);
    // Grouped by kind this reads: fix0 gives 3; fix1 gives 4, 6, 6, 6; fix4 gives 4; bearing1
    // gives 4, 6, 6; the dll gives 100. That makes ten constraints.
    EXPECT_EQ(types, (std::vector<int>{3, 4, 6, 6, 6, 4, 4, 6, 6, 100}));
    EXPECT_EQ(f.constraint(10).index, 1);
    // The stored index counts from one, so 10 is the last of the ten constraints.
    EXPECT_EQ(data.dll_constraints[0].constraint_index, 10);
    EXPECT_EQ(data.bearing_sensors.bearing_sensor_count, 1);
    // The joint takes the last node of body 1 and the first of body 2.
    EXPECT_EQ(f.constraint(2).body[0], &f.body(0));
    EXPECT_EQ(f.constraint(2).body[1], &f.body(1));
    // Two bodies of two elements give the tower nodes 1 to 5. Node 3 is shared, so it becomes node
    // 3 of the first body and node 1 of the second.
    EXPECT_EQ(f.constraint(2).node, (std::vector<std::int32_t>{3, 1}));
    // Every constraint must already hold in the starting position, so that a simulation does not
    // begin with a jump.
    for (const auto& c : f.structure.constraints) EXPECT_LT(k2test::start_residual(c), 1e-14);
}

// The fixture turbine read from its model file, built, and joined.
struct joined_turbine {
    multibody_model model;
    numerics::log_capture capture;
    // The working directory is changed only while the constructor runs, so that relative file
    // names resolve. The log capture is a member and is therefore active before the reading starts
    // and until the test ends.
    joined_turbine() {
        k2test::cwd_guard in_fixtures(k2test::fixtures_dir() / "constraint");
        command_file_type master;
        master.name = "turbine.kmf";
        EXPECT_TRUE(master.open());
        command_file_type* current = &master;
        block_reader_state begin_line;
        // Skips to the first "begin" line, the point from which the topology reader takes over.
        // The loop has no body because next() does the reading, and it also stops when the file
        // runs out.
        while (begin_line.next(current) && begin_line.word(1) != "begin") {
        }
        EXPECT_EQ(read_topology(current, model), 0);
        topology_type& topology = *model.topology;
        // The build must come before creation: it makes the bodies that the constraints refer to
        // and adds the joints between bodies of one main body to the constraint input.
        build_structure(model.structure, topology);
        constraint_input_type& in = *topology.constraint_input;
        create_constraints(model.structure, topology.main_bodies, in, model.constraints,
                           &model.external_loads.external_systems);
        if (in.n_bearing2 > 0) {
            // Runs after creation because the published variables point into the finished
            // constraints.
            register_bearing2_angles(in.n_bearing2, in.bearing2, model.structure, model.constraints.named_variables);
        }
    }
};

TEST(ConstraintBlock, FixtureTurbineStartsWithZeroResidualGeometry) {
    joined_turbine t;
    EXPECT_EQ(t.capture.count("*** ERROR ***"), 0) << testing::PrintToString(t.capture.lines());
    const structure_type& s = t.model.structure;
    std::vector<int> types;
    for (const auto& c : s.constraints) types.push_back(c.type);
    // fix0; fix1 shaft-hub, then the tower joint; fix3 (axis y); bearing1; bearing2.
    EXPECT_EQ(types, (std::vector<int>{3, 4, 6, 6, 6, 4, 6, 6, 6, 6, 4, 6, 6, 4, 6, 6, 13}));
    // Lengths of tens of metres placed through a few rotations.
    const double tolerance = 1e-12;
    for (std::size_t i = 0; i < s.constraints.size(); ++i) {
        EXPECT_LT(k2test::start_residual(s.constraints[i]), tolerance) << "constraint " << i + 1;
    }
    // The tower joint holds body 1's last node to body 2's first.
    EXPECT_EQ(s.constraints[5].body[0], &s.bodies[0]);
    EXPECT_EQ(s.constraints[5].body[1], &s.bodies[1]);
    EXPECT_EQ(s.constraints[5].node[1], 1);

    // The bearings' sensors read zero at the start, the pitch angle is published.
    auto& sensors = t.model.constraints.bearing_sensors;
    for (const char* name : {"shaft_rot", "pitch1"}) {
        bearing_sensor_type* sensor = find_bearing_sensor(sensors, name);
        ASSERT_NE(sensor, nullptr) << name;
        update_bearing_sensor(*sensor, true, 3.141592653589793, 0.02);
        EXPECT_NEAR(sensor->angle, 0.0, tolerance) << name;
    }
    named_variable_type* pitch = find_named_variable(t.model.constraints.named_variables, "pitch1");
    ASSERT_NE(pitch, nullptr);
    // The variable holds the address of the constraint's own parameter, not a copy of its value.
    // The constraints must therefore stay in place once the angle has been registered.
    EXPECT_EQ(pitch->value, &t.model.structure.constraints[16].param[0]);
}

}  // namespace
