/*
 * Checks how the structure block of a master file is read: what lands in the model, which lines
 * are logged, which status comes back and where reading stops. The text tests build a block from
 * shared sub-block strings, consume its "begin" line, and pass the file to read_topology; several
 * then take one more word to see what was left unread. Status 0 means the block reached an "end"
 * line, even if the end checks logged errors, and -1 that a command failed or the file ran out. A
 * repeated main body name throws instead. The tests at the end work on topology records without
 * any text.
 */
#include "multibody/topology/topology.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "multibody/model/master_reader.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/command_text.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::multibody_model;

using std::numbers::pi;
const std::string line_message = " *** ERROR ***  in command line ";

// Opens a model-file text whose first line is the structure block's "begin"
// line, reads that line as the master reader does, and hands the block over.
struct structure_text {
    // Stays open after the constructor, so a test can ask it for the next word and learn where
    // read_topology stopped.
    k2test::command_text file;
    multibody_model model;
    // 99 is neither of the results the tests expect, 0 and -1, so a block that was never read
    // cannot pass for one that was.
    int status = 99;
    explicit structure_text(const std::string& text, bool read = true) : file("begin new_kmf_structure ;\n" + text) {
        EXPECT_EQ(file.next_first_word(), "begin");
        if (read) status = multibody::read_topology(file.current, model);
    }
};

// Sub-blocks that satisfy the order rules and the end checks.
const std::string tower_body =
    "begin main_body ;\n name tower ;\n type timoschenko ;\n nbodies 1 ;\n node_distribution c2_def ;\n"
    " begin c2_def ;\n  nsec 2 ;\n  sec 1 0 0 0 0 ;\n  sec 2 0 0 10 0 ;\n end c2_def ;\n"
    "end main_body ;\n";
// Two lines with nothing between them: even an empty sub-block counts as an orientation for the
// order rules and the end checks.
const std::string orientation = "begin orientation ;\nend orientation ;\n";
// Five lines long. The line numbers expected further down depend on the lengths of these strings
// (11, 2 and 5), so adding a line to one of them shifts those numbers.
const std::string constraint = "begin constraint ;\n begin fix0 ;\n  body tower ;\n end fix0 ;\nend constraint ;\n";

// Runs the reader on a fixture file with a tower and a blade that use different options, so that
// each optional field is seen both given and left out where that matters.
TEST(StructureBlock, ReadsACompleteModel) {
    // The master file is opened by a bare relative name, so the working directory has to be the
    // fixture folder before open() and for as long as the block is read.
    k2test::cwd_guard in_fixtures(k2test::fixtures_dir() / "structure");
    multibody::command_file_type master;
    master.name = "two_main_bodies.kmf";
    ASSERT_TRUE(master.open());
    multibody::command_file_type* current = &master;
    multibody::block_reader_state begin_line;
    // Skips whatever precedes the block. The loop also stops at the end of the file, so the check
    // of the second word below is what proves that the block was found.
    while (begin_line.next(current) && begin_line.word(1) != "begin") {
    }
    ASSERT_EQ(begin_line.word(2), "new_kmf_structure");

    numerics::log_capture capture;
    multibody_model model;
    EXPECT_EQ(multibody::read_topology(current, model), 0);
    const auto lines = capture.lines();
    // back() on an empty vector is undefined, hence a fatal check before the last line is looked
    // at.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " Topologi commands read with succes");
    EXPECT_EQ(capture.count("*** ERROR ***"), 0) << testing::PrintToString(lines);
    EXPECT_TRUE(capture.contains(" Topologi main body tower commands read with succes"));
    EXPECT_TRUE(capture.contains(" Topologi main body blade1 commands read with succes"));
    EXPECT_EQ(capture.count("*** WARNING ***"), 0) << testing::PrintToString(lines);

    ASSERT_TRUE(model.topology);
    const multibody::topology_type& t = *model.topology;
    EXPECT_EQ(t.beam_output_file, "info/beam.dat");
    EXPECT_TRUE(t.beam_output_requested && t.body_output_requested && t.struct_inertia_output_requested &&
                t.body_eigenanalysis_requested && t.constraint_output_requested &&
                t.structure_eigenanalysis_requested);
    EXPECT_EQ(t.body_output_file, "info/body.dat");
    EXPECT_EQ(t.struct_inertia_output_file, "info/inertia.dat");
    EXPECT_EQ(t.body_eigenanalysis_file, "info/body_eigen.dat");
    EXPECT_EQ(t.constraint_output_file, "info/constraint.dat");
    EXPECT_EQ(t.structure_eigenanalysis_file, "info/struct_eigen.dat");
    // The analysis is requested, yet its flag is false. A command without a third word sets the
    // flag to true, so the fixture must give a value that rounds to 0.
    EXPECT_FALSE(t.structure_eigenanalysis_flag);

    ASSERT_EQ(t.n_main_bodies, 2);
    ASSERT_EQ(t.main_bodies.size(), 2u);
    const multibody::main_body_type& tower = t.main_bodies[0];
    EXPECT_EQ(tower.name, "tower");
    EXPECT_EQ(tower.type, "timoschenko");
    EXPECT_EQ(tower.nbodies, 2);
    EXPECT_EQ(tower.nnodes, 11);
    EXPECT_EQ(tower.node_distribution, "uniform");
    EXPECT_EQ(tower.body_distribution, "auto");
    EXPECT_EQ(tower.damping_kind, "pos");
    EXPECT_EQ(tower.damping, (std::array<double, 6>{0, 0, 0, 4.0e-3, 4.0e-3, 4.5e-4}));
    // Gravity is optional per body: the tower carries its own value, while the blade below has
    // none, which is a different state from a stored zero.
    ASSERT_TRUE(tower.gravity.has_value());
    EXPECT_EQ(*tower.gravity, 9.81);
    ASSERT_EQ(tower.n_concentrated_masses, 2);
    // Both masses sit on node 11, the last of the tower's 11 nodes; node numbers count from 1,
    // while the arrays here are indexed from 0.
    EXPECT_EQ(tower.concentrated_masses[0].node, 11);
    EXPECT_EQ(tower.concentrated_masses[0].offset, (std::array<double, 3>{0, 0, -1.5}));
    EXPECT_EQ(tower.concentrated_masses[0].mass, 2.4e5);
    EXPECT_EQ(tower.concentrated_masses[0].inertia, (std::array<double, 3>{1.7e6, 1.2e6, 1.6e6}));
    EXPECT_EQ(tower.concentrated_masses[0].products, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(tower.concentrated_masses[1].node, 11);
    EXPECT_EQ(tower.concentrated_masses[1].products, (std::array<double, 3>{1, 2, 3}));
    ASSERT_TRUE(tower.timoshenko_input);
    EXPECT_EQ(tower.timoshenko_input->nrows, 2);
    ASSERT_TRUE(tower.c2_def);
    EXPECT_EQ(tower.c2_def->nsec, 2);

    const multibody::main_body_type& blade = t.main_bodies[1];
    EXPECT_EQ(blade.name, "blade1");
    EXPECT_EQ(blade.nbodies, 1);
    EXPECT_EQ(blade.nnodes, 5);  // the c2_def distribution takes the section count
    EXPECT_EQ(blade.body_distribution, "auto_old");
    EXPECT_EQ(blade.damping_kind, "jtp");
    EXPECT_FALSE(blade.gravity.has_value());
    EXPECT_EQ(blade.n_concentrated_masses, 0);
    ASSERT_TRUE(blade.timoshenko_input);
    EXPECT_EQ(blade.timoshenko_input->nrows, 3);
    // Angles are held in radians. The third row's pitch of pi / 2 is 90 degrees, and the fifth
    // section's twist of -13 degrees is about -0.2269.
    EXPECT_DOUBLE_EQ(blade.timoshenko_input->rows[2].pitch, pi / 2);
    ASSERT_TRUE(blade.c2_def);
    EXPECT_DOUBLE_EQ(blade.c2_def->sec[4].twist, -13.0 * pi / 180);

    ASSERT_TRUE(t.orientation_input);
    const auto& o = *t.orientation_input;
    ASSERT_EQ(o.n_base_orientations, 1);
    EXPECT_EQ(o.base_orientations[0].body_name, "tower");
    ASSERT_EQ(o.n_relative_orientations, 1);
    EXPECT_EQ(o.relative_orientations[0].node1, 11);  // `last` of the tower
    EXPECT_EQ(o.relative_orientations[0].body2_name, "blade1");
    EXPECT_EQ(o.relative_orientations[0].relative_position, (std::array<double, 3>{0, -2, 0}));
    // Euler parameters hold the sine of half the turning angle: a turn of 90 degrees gives sin(pi
    // / 4), about 0.7071. The tolerance leaves room for rounding in the trigonometry.
    EXPECT_NEAR(o.relative_orientations[0].euler_parameters[1], std::sin(pi / 4), 1e-15);

    // The master reader goes on after the block.
    multibody::block_reader_state after;
    // Passes over lines without a first word; the first line that has one must be the command that
    // follows the block, which shows that the block's "end" was consumed and nothing beyond it.
    while (after.next(current) && after.word(1).empty()) {
    }
    EXPECT_EQ(after.word(1), "exit");
}

struct failure_case {
    const char* name;
    std::string text;
    std::string message;  // the command's own message, before the line message
    int failing_line;     // line of the failing command in the file (the "begin" line is line 1)
    const char* next_word;
};

// A failing command ends the block at once with status -1; its remaining
// lines, "end" included, are left to the master reader.
TEST(StructureBlock, FailingCommandsEndTheBlock) {
    const std::vector<failure_case> cases = {
        {"main body after orientation", tower_body + orientation + "begin main_body ;\nend main_body ;\nend ;\n",
         " *** ERROR *** Main_body is written after orientation has been defined", 15, "end"},
        {"main body after constraint", tower_body + orientation + constraint + "begin main_body ;\nend ;\n",
         " *** ERROR *** Main_body is written after a constraint has been defined", 20, "end"},
        {"orientation after constraint", tower_body + constraint + orientation + "end ;\n",
         " *** ERROR *** Orientation is written after a constraint has been defined", 18, "end"},
        {"eigenanalysis flag 1.5", "structure_eigenanalysis_file_name e.dat 1.5 ;\nend ;\n",
         " *** ERROR *** in structure_eigenanalysis_file_name 3rd parameter must be 0 or 1", 2, "end"},
        {"eigenanalysis flag -1", "structure_eigenanalysis_file_name e.dat -1 ;\nend ;\n",
         " *** ERROR *** in structure_eigenanalysis_file_name 3rd parameter must be 0 or 1", 2, "end"},
        {"eigenanalysis four words", "structure_eigenanalysis_file_name e.dat 1 2 ;\nend ;\n",
         " *** ERROR *** in structure_eigenanalysis_file_name number of parameters (2 or 3 needed!)", 2, "end"},
        {"eigenanalysis one word", "structure_eigenanalysis_file_name ;\nend ;\n",
         " *** ERROR *** in structure_eigenanalysis_file_name number of parameters (2 or 3 needed!)", 2, "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        numerics::log_capture capture;
        structure_text s(c.text);
        EXPECT_EQ(s.status, -1);
        const auto lines = capture.lines();
        // Fatal, because size() - 2 is unsigned and would wrap round to a huge index with fewer
        // than two lines.
        ASSERT_GE(lines.size(), 2u);
        // The order matters: the command's own message comes first, then the generic line with the
        // position.
        EXPECT_EQ(lines[lines.size() - 2], c.message);
        EXPECT_EQ(lines.back(), line_message + std::to_string(c.failing_line) + " Masterfile name: m.kmf");
        EXPECT_FALSE(capture.contains("Topologi commands read with succes"));
        // In the first case this "end" is the one of the refused main_body sub-block, so a refused
        // sub-block is not skipped over either.
        EXPECT_EQ(s.file.next_first_word(), c.next_word);
    }
}

TEST(StructureBlock, EigenanalysisFlagRoundsHalvesAwayFromZero) {
    struct flag_case {
        const char* words;
        bool flag;
    };
    // 0.5 must become 1, where rounding halves to even would give 0. 0.4 and -0.4 both become 0,
    // and a missing third word means true. Rounding comes before the range check, which is why 1.5
    // is refused in the test above: it becomes 2.
    for (const auto& c : {flag_case{"e.dat", true}, flag_case{"e.dat 0.4", false}, flag_case{"e.dat 0.5", true},
                          flag_case{"e.dat 1", true}, flag_case{"e.dat -0.4", false}}) {
        SCOPED_TRACE(c.words);
        structure_text s(std::string("structure_eigenanalysis_file_name ") + c.words + " ;\n" + tower_body +
                         orientation + constraint + "end ;\n");
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.model.topology->structure_eigenanalysis_flag, c.flag);
        EXPECT_EQ(s.model.topology->structure_eigenanalysis_file, "e.dat");
    }
    // The name and the request stay set when the flag fails.
    structure_text failed("structure_eigenanalysis_file_name e.dat 3 ;\nend ;\n");
    // The topology record exists even though the read returned -1, so callers can find a partly
    // filled model after a failure.
    EXPECT_TRUE(failed.model.topology->structure_eigenanalysis_requested);
    EXPECT_EQ(failed.model.topology->structure_eigenanalysis_file, "e.dat");
}

TEST(StructureBlock, EndChecksAndUnknownLines) {
    {
        numerics::log_capture capture;
        structure_text s(tower_body + orientation + "end ;\nnext ;\n");
        // A missing sub-block is logged but does not change the status: the block was still read
        // to its "end".
        EXPECT_EQ(s.status, 0);
        const auto lines = capture.lines();
        ASSERT_GE(lines.size(), 2u);
        // The line naming the missing part comes before the summary line, and nothing is logged
        // after the two.
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{" *** ERROR *** In topologi, constraint not defined!",
                                            " *** ERROR *** Not all needed topologi commands present."}));
        EXPECT_EQ(s.file.next_first_word(), "next");
    }
    {
        numerics::log_capture capture;
        structure_text s(tower_body + constraint + "end ;\n");
        EXPECT_EQ(s.status, 0);
        EXPECT_TRUE(capture.contains(" *** ERROR *** In topologi, orientation not defined!"));
        // The sub-blocks are checked separately, so a block with a constraint but no orientation
        // gets no message about the constraint.
        EXPECT_FALSE(capture.contains("constraint not defined"));
    }
    {
        // An unknown sub-block: its "begin" line and its command are reported,
        // and its "end" line ends the structure block.
        numerics::log_capture capture;
        structure_text s("begin foo ;\n  bar 1 ;\nend foo ;\nend new_kmf_structure ;\n");
        EXPECT_EQ(s.status, 0);
        EXPECT_TRUE(capture.contains(" *** ERROR *** Unknown begin command in topologi. Line number: 2 "
                                     "Masterfile name: m.kmf"));
        EXPECT_TRUE(capture.contains(line_message + "3 Masterfile name: m.kmf"));
        EXPECT_EQ(s.file.next_first_word(), "end");
    }
}

// Reads two blocks into the same model. The bodies have different names, so the one that remains
// tells which block won.
TEST(StructureBlock, SecondBlockReplacesTheFirst) {
    const std::string blade_body =
        "begin main_body ;\n name blade ;\n type timoschenko ;\n nbodies 1 ;\n node_distribution c2_def ;\n"
        "end main_body ;\n";
    k2test::command_text file("begin new_kmf_structure ;\n" + tower_body + orientation + constraint + "end ;\n" +
                              "begin new_kmf_structure ;\n" + blade_body + orientation + constraint + "end ;\n");
    multibody_model model;
    numerics::log_capture capture;
    // Each read_topology call needs its own "begin" line consumed first. Finding "begin" again
    // after the first call also shows that the call stopped right after its "end".
    EXPECT_EQ(file.next_first_word(), "begin");
    multibody::read_topology(file.current, model);
    // The first read must stay silent about repeats; the message belongs to the second, when the
    // model already holds a topology.
    EXPECT_FALSE(capture.contains("called more than once"));
    EXPECT_EQ(file.next_first_word(), "begin");
    multibody::read_topology(file.current, model);
    EXPECT_EQ(capture.count(" *** ERROR *** Topologi_input is called more than once! Previous topologi_input are "
                            "neglected"),
              1);
    ASSERT_EQ(model.topology->n_main_bodies, 1);
    EXPECT_EQ(model.topology->main_bodies[0].name, "blade");
    // The tower of the first block is gone altogether, and looking up an unknown name throws
    // instead of returning an empty result.
    EXPECT_THROW(multibody::find_main_body(*model.topology, "tower"), numerics::model_error);
}

// The lookups take the first main body of a name: a second one, given in the
// block or through an include of the bodies twice, refuses the model with the
// lines of both sub-blocks.
TEST(StructureBlock, MainBodyGivenTwiceRefusesTheModel) {
    // Names itself tower and also copies from tower, so the copy source exists but the new body's
    // name is already taken.
    const std::string copy = "begin main_body ;\n name tower ;\n copy_main_body tower ;\nend main_body ;\n";
    const struct {
        const char* name;
        std::string text;  // after the block's "begin" line
        std::string line;
    } cases[] = {
        {"in the block", tower_body + tower_body,
         " *** ERROR *** Main body tower is given twice in the structure, by the main_body sub-blocks in command "
         "line 2 Masterfile name: m.kmf and in command line 13 Masterfile name: m.kmf - each main body needs a "
         "name of its own"},
        {"a copy of its own name", tower_body + copy,
         " *** ERROR *** Main body tower is given twice in the structure, by the main_body sub-blocks in command "
         "line 2 Masterfile name: m.kmf and in command line 13 Masterfile name: m.kmf - each main body needs a "
         "name of its own"},
        {"an include read twice", "continue_in_file bodies.kmf ;\ncontinue_in_file bodies.kmf ;\n",
         " *** ERROR *** Main body tower is given twice in the structure, by the main_body sub-blocks in command "
         "line 1 Masterfile name: bodies.kmf and in command line 1 Masterfile name: bodies.kmf - each main body "
         "needs a name of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        k2test::command_text file("begin new_kmf_structure ;\n" + c.text + orientation + constraint + "end ;\n");
        // The included file has to exist before read_topology runs, as the continue_in_file
        // commands are carried out during the read. It is written for the other cases too, where
        // nothing refers to it.
        file.dir.write("bodies.kmf", tower_body);
        EXPECT_EQ(file.next_first_word(), "begin");
        multibody_model model;
        numerics::log_capture capture;
        // Unlike a failing command, which returns -1, a repeated name leaves by an exception, so
        // there is no status to compare.
        EXPECT_THROW(multibody::read_topology(file.current, model), numerics::model_error);
        EXPECT_EQ(capture.lines().back(), c.line);
    }
}

// The text ends inside the orientation sub-block. The result is -1, and neither the success line
// nor the end checks appear, because those belong to a block that reached its "end".
TEST(StructureBlock, EndOfFileInsideTheBlock) {
    numerics::log_capture capture;
    structure_text s(tower_body + "begin orientation ;\n");
    EXPECT_EQ(s.status, -1);
    EXPECT_FALSE(capture.contains("Topologi commands read with succes"));
    EXPECT_FALSE(capture.contains("Not all needed topologi commands"));
}

// Appending adds a record with default values and raises n_main_bodies along with the vector.
// Names written to earlier records must survive when the vector grows.
TEST(StructureBlock, AppendMainBodyKeepsEarlierOnes) {
    multibody::topology_type topology;
    multibody::append_main_body(topology);
    topology.main_bodies.back().name = "first";
    multibody::append_main_body(topology);
    EXPECT_EQ(topology.n_main_bodies, 2);
    EXPECT_EQ(topology.main_bodies[0].name, "first");
    EXPECT_EQ(topology.main_bodies[1].name, "");
    EXPECT_EQ(topology.main_bodies[1].body_distribution, "auto");
}

}  // namespace

namespace {

// Stands in for the structure record and its build.
struct recorded_structure {
    // Addresses of the topologies passed in, not owned and used for comparison only; one entry per
    // call.
    std::vector<const multibody::topology_type*> builds;
};
// Found through its argument: recorded_structure lives in this unnamed namespace, so
// init_structure_topology picks up this overload when it is instantiated for that type. It must
// therefore stay in the same namespace as the type.
void build_structure(recorded_structure& structure, multibody::topology_type& topology) {
    structure.builds.push_back(&topology);
}

// A null topology must lead to no build at all. Once one is set, a single build with that same
// object is expected, not with a copy.
TEST(StructureBlock, StartUpBuildsOnlyWithATopology) {
    recorded_structure structure;
    std::unique_ptr<multibody::topology_type> topology;
    multibody::init_structure_topology(structure, topology);
    EXPECT_TRUE(structure.builds.empty());
    topology = std::make_unique<multibody::topology_type>();
    multibody::init_structure_topology(structure, topology);
    EXPECT_EQ(structure.builds, std::vector<const multibody::topology_type*>{topology.get()});
}

}  // namespace
