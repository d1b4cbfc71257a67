/*
 * Checks how the text of a main_body sub-block becomes a record, and how the later build refuses
 * concentrated masses it cannot use. The helper sub_block writes the text to a scratch file, opens
 * it as a command file and reads it into a new last element of a vector, so that a later sub-block
 * can copy from an earlier one in the same vector. The tests then look at the filled record, at
 * the captured log lines, and at the first word left unread, which shows where the reader stopped.
 * Some faults are logged and reading returns normally, while others throw model_error, and the
 * tests keep these two outcomes apart.
 */
#include "multibody/body/main_body.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "build_test_support.hpp"
#include "multibody/command/command_reader.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/topology/main_body_build.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::main_body_type;

// The tests append the line number and the file name. The double blank before "in" belongs to the
// expected text, because log lines are compared whole.
const std::string main_body_line_message = " *** ERROR ***  in command line ";

// A main_body sub-block text (without its "begin" line) in a scratch folder
// that is the working directory, read into the last of `main_bodies`.
struct sub_block {
    // Declaration order matters: the folder must exist before the guard makes it the working
    // directory, and on destruction the guard goes first, while the folder is still there.
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    multibody::command_file_type record;
    // Points into this same object, so a copied sub_block would go on reading through the record
    // of the original.
    multibody::command_file_type* current = &record;

    // Writes the file before opening it, because open() looks for the bare name in the working
    // directory that the guard has just set. The check is an EXPECT, since gtest's fatal ASSERT
    // macros cannot be used in a constructor.
    explicit sub_block(const std::string& text) {
        dir.write("m.kmf", text);
        record.name = "m.kmf";
        EXPECT_TRUE(record.open());
    }
    // Appends an empty record first and hands it over together with the whole list, which is where
    // a copy command finds its source. The reference from back() holds only while the vector does
    // not grow during the read.
    void read_into(std::vector<main_body_type>& main_bodies) {
        main_bodies.emplace_back();
        multibody::read_main_body(current, main_bodies.back(), main_bodies);
    }
    // Reads on from where read_main_body stopped and uses up that line, so a second call would
    // give the word of a later line. The text "<eof>" stands for no line left.
    std::string next_first_word() {
        multibody::block_reader_state state;
        return state.next(current) ? state.word(1) : "<eof>";
    }
};

// A complete c2_def sub-block with its own begin and end lines, ready to be put inside a main_body
// text. Its nsec of 7 is the node count that the c2_def distribution must yield.
const std::string c2_lines = " begin c2_def ;\n  nsec 7 ;\n"
                             "  sec 1 0 0 0 0 ;\n  sec 2 0 0 1 0 ;\n  sec 3 0 0 2 0 ;\n  sec 4 0 0 3 0 ;\n"
                             "  sec 5 0 0 4 0 ;\n  sec 6 0 0 5 0 ;\n  sec 7 0 0 6 0 ;\n end c2_def ;\n";

TEST(MainBody, CountsAreWholeNumbersAndTheC2DistributionTakesTheSectionCount) {
    std::vector<main_body_type> main_bodies;
    // The count 2.0 is accepted because its fraction is zero. With a uniform distribution the
    // number is taken directly as the node count, so 10 gives nnodes 10.
    sub_block file("name tower ;\ntype timoschenko ;\nnbodies 2.0 ;\nnode_distribution uniform 10 ;\n"
                   "damping 1 2 3 4 5 6 ;\nend ;\n");
    file.read_into(main_bodies);
    EXPECT_EQ(main_bodies[0].nbodies, 2);
    EXPECT_EQ(main_bodies[0].nnodes, 10);

    // A count or node with a fraction would stand for another main body than
    // the file describes: the model is refused at its line, with one line.
    const struct {
        const char* command;
        const char* line;
    } fractions[] = {
        {"nbodies 2.9", "nbodies - the body count 2.9 is not a whole number"},
        {"node_distribution uniform 10.99", "node_distribution uniform - the node count 10.99 is not a whole number"},
        {"nbodies -0.5", "nbodies - the body count -0.5 is not a whole number"},
        {"concentrated_mass 5.7 0 0 1 2000 10 20 30", "concentrated_mass - the node 5.7 is not a whole number"},
    };
    for (const auto& f : fractions) {
        SCOPED_TRACE(f.command);
        std::vector<main_body_type> bodies;
        sub_block damaged(std::string("name tower ;\n") + f.command + " ;\nend ;\n");
        numerics::log_capture capture;
        EXPECT_THROW(damaged.read_into(bodies), numerics::model_error);
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{" Reading data of main body : tower",
                                            " *** ERROR *** Error reading parameters in command line: " +
                                                std::string(f.line) + ". Line number: 2 Masterfile name: m.kmf"}));
        // The refusal comes before anything is stored: 2.9 must not leave a truncated 2 behind,
        // nor 10.99 a 10. For -0.5, which would truncate to the initial 0, only the throw and the
        // message above tell the difference.
        EXPECT_EQ(bodies[0].nbodies, 0);
        EXPECT_EQ(bodies[0].nnodes, 0);
    }

    // The distribution is named before the c2_def sub-block appears, so the node count can only be
    // known once that sub-block has been read. An empty timoschenko_input sub-block is enough for
    // the closing success line.
    sub_block c2("name blade ;\ntype timoschenko ;\nnbodies 1 ;\nnode_distribution c2_def ;\n" + c2_lines +
                 "begin timoschenko_input ;\nend timoschenko_input ;\nend main_body ;\n");
    numerics::log_capture capture;
    c2.read_into(main_bodies);
    // The vector still holds the tower from the first read, so the blade is element 1.
    EXPECT_EQ(main_bodies[1].nnodes, 7);
    EXPECT_TRUE(capture.contains(" *** INFO *** No damping applied to main_body blade"));
    EXPECT_TRUE(capture.contains(" Reading data of main body : blade"));
    EXPECT_EQ(capture.lines().back(), " Topologi main body blade commands read with succes");
}

TEST(MainBody, ConcentratedMasses) {
    // One command text with the record it must leave and, for a refused command, the message that
    // explains it.
    struct mass_case {
        const char* name;
        std::string commands;
        bool ok;
        // The order of the record differs from that of the command, which gives node, offset,
        // mass, inertia, products. So "5 0 0 1 2000 10 20 30" becomes {2000, 5, {0, 0, 1}, {10,
        // 20, 30}, {0, 0, 0}}.
        multibody::concentrated_mass_type mass;  // the last mass of the list
        std::string message;                     // before the line message when not ok
    };
    // The 8 or 11 parameters include the node: node, three offsets, mass and three moments make 8,
    // and three products make 11. The word "last" needs a node count that is already known, so it
    // gives node 11 after "uniform 11" but fails after "c2_def", whose count comes from a later
    // sub-block.
    const std::vector<mass_case> cases = {
        {"seven numbers", "concentrated_mass 5 0 0 1 2000 10 20 30 ;\n", true,
         {2000, 5, {0, 0, 1}, {10, 20, 30}, {0, 0, 0}}, ""},
        {"ten numbers", "concentrated_mass 5.0 1 2 3 50 10 20 30 -1 -2 -3 ;\n", true,
         {50, 5, {1, 2, 3}, {10, 20, 30}, {-1, -2, -3}}, ""},
        {"last after a uniform count", "node_distribution uniform 11 ;\nconcentrated_mass last 0 0 0 1 1 1 1 ;\n", true,
         {1, 11, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}}, ""},
        // The node is read before the word count is checked.
        {"nine numbers", "concentrated_mass 5 0 0 1 2000 10 20 30 1 ;\n", false, {0, 5, {}, {}, {}},
         " *** ERROR *** in concentrated_mass number of parameters (8 or 11 needed!)"},
        {"last before a node count", "node_distribution c2_def ;\nconcentrated_mass last 0 0 0 1 1 1 1 ;\n", false, {},
         " *** ERROR *** In concentrated node : Last node is requested but not defined yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<main_body_type> main_bodies;
        // The extra "next" line after the end shows whether the reader used up the end line or
        // stopped before it.
        sub_block file("name m ;\n" + c.commands + "end ;\nnext ;\n");
        numerics::log_capture capture;
        file.read_into(main_bodies);
        const main_body_type& body = main_bodies[0];
        // Holds for refused commands as well, because the record is appended before its values are
        // read. These are ASSERTs since the next line takes element 0.
        ASSERT_EQ(body.n_concentrated_masses, 1);
        ASSERT_EQ(body.concentrated_masses.size(), 1u);
        const auto& mass = body.concentrated_masses[0];
        // A failing command leaves its zero mass in the list.
        EXPECT_EQ(mass.mass, c.mass.mass);
        EXPECT_EQ(mass.node, c.mass.node);
        EXPECT_EQ(mass.offset, c.mass.offset);
        EXPECT_EQ(mass.inertia, c.mass.inertia);
        EXPECT_EQ(mass.products, c.mass.products);
        if (c.ok) {
            EXPECT_EQ(file.next_first_word(), "next");
        } else {
            const auto lines = capture.lines();
            ASSERT_GE(lines.size(), 2u);
            // The specific message comes second to last and the line message closes the log, so
            // both are counted from the back. The ASSERT above keeps this index from going below
            // zero.
            EXPECT_EQ(lines[lines.size() - 2], c.message);
            const int failing_line = c.commands.find('\n') + 1 == c.commands.size() ? 2 : 3;
            EXPECT_EQ(lines.back(), main_body_line_message + std::to_string(failing_line) + " Masterfile name: m.kmf");
            // The sub-block's "end" line is left to the structure-block reader.
            EXPECT_EQ(file.next_first_word(), "end");
        }
    }
}

// A concentrated mass the build refuses is named with each value at fault as
// its command writes it: a negative mass, a value beyond 1e150 in size, an
// inertia tensor that is not positive semi-definite (its entries as written).
TEST(MainBody, RefusedConcentratedMassesAreNamedAsTheCommandWritesThem) {
    // Every text below puts an acceptable mass first, so the one under test is number 2. This also
    // shows that the message counts masses within the main body.
    const std::string head = " *** ERROR *** Concentrated mass 2 of main body towertop: ";
    const struct {
        // Given as offset x, y, z, then the mass, then Ixx, Iyy, Izz, and optionally Ixy, Ixz,
        // Iyz.
        const char* numbers;  // after the node
        // Empty when the build must accept the mass. Two faults in one command give two lines, as
        // with offset -1e308 and Iyz -2.5e+151. For the tensor with ones on the diagonal and Ixy
        // 3, the principal moments are 1 + 3 = 4, 1 - 3 = -2 and 1, hence the reported -2. The
        // accepted case is the first one with the sign of its mass turned, and its two zero
        // moments still count as semi-definite.
        std::vector<std::string> lines;
    } cases[] = {
        {"0.0 1.900000e+00 -1.750000e+00 -2.400000e+05 0.0 0.0 1.741490e+06",
         {head + "the mass -2.400000e+05 is negative - a mass of 0 or more is expected"}},
        {"0 0 0 -1.0d-3 0 0 0", {head + "the mass -1.0d-3 is negative - a mass of 0 or more is expected"}},
        {"0 0 0 2.400000e+155 0 0 0",
         {head + "mass 2.400000e+155 - a mass of finite size (at most 1e150) is expected"}},
        {"-1e308 0 0 1 0 0 0 0 0 -2.5e+151",
         {head + "offset x -1e308 - an offset of finite size (at most 1e150) is expected",
          head + "product of inertia Iyz -2.5e+151 - a product of inertia of finite size (at most 1e150) is expected"}},
        {"0 0 0 1 -1.0e+00 2 3",
         {head + "the inertia tensor of Ixx -1.0e+00, Iyy 2, Izz 3 is not positive semi-definite - its smallest "
                 "principal moment is -1"}},
        {"0 0 0 1 1.0 1.0 1.0 3.00 0 0",
         {head + "the inertia tensor of Ixx 1.0, Iyy 1.0, Izz 1.0 with the products Ixy 3.00, Ixz 0, Iyz 0 is not "
                 "positive semi-definite - its smallest principal moment is -2"}},
        {"0.0 1.900000e+00 -1.750000e+00 2.400000e+05 0.0 0.0 1.741490e+06", {}},
    };
    // Numbers no double holds and words that are none, refused as the
    // command is read; the main body's line follows.
    const struct {
        const char* numbers;
        // The reader reports these itself, since a value such as 1e400 cannot reach the build as a
        // finite double. The texts keep the spelling of the command, including the d exponent.
        std::string line;
    } unread[] = {
        {"0 0 0 1e400 0 0 0", head + "mass 1e400 - a mass of finite size (at most 1e150) is expected"},
        {"0 0 -inf 1 0 0 0", head + "offset z -inf - an offset of finite size (at most 1e150) is expected"},
        {"0 0 0 1 0 0 0 0 0 -1.0d999",
         head + "product of inertia Iyz -1.0d999 - a product of inertia of finite size (at most 1e150) is expected"},
        {"0 0 0 nan 0 0 0", head + "mass nan is not a number"},
        {"0 0 0 1 0 0 5o.0", head + "moment of inertia Izz 5o.0 is not a number"},
    };
    for (const auto& c : unread) {
        SCOPED_TRACE(c.numbers);
        std::vector<main_body_type> read;
        sub_block file(std::string("name towertop ;\nconcentrated_mass 1 0 0 0 1 1 1 1 ;\nconcentrated_mass 1 ") +
                       c.numbers + " ;\nend ;\n");
        numerics::log_capture capture;
        file.read_into(read);
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{" Reading data of main body : towertop", c.line,
                                                             main_body_line_message + "3 Masterfile name: m.kmf"}));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numbers);
        std::vector<main_body_type> read;
        sub_block file(std::string("name towertop ;\nconcentrated_mass 1 0 0 0 1 1 1 1 ;\nconcentrated_mass 1 ") +
                       c.numbers + " ;\nend ;\n");
        file.read_into(read);
        // The text read above holds only a name and masses, so its masses are moved onto a main
        // body that can be built. It has three nodes, which makes node 1 valid. List and count are
        // taken over together so that they still agree.
        multibody::main_body_type towertop = buildtest::uniform_main_body("towertop", 3, 1);
        towertop.concentrated_masses = read[0].concentrated_masses;
        towertop.n_concentrated_masses = read[0].n_concentrated_masses;
        multibody::topology_type topology = buildtest::topology_of({towertop});
        multibody::structure_type structure;
        // Starts after the reading, so the captured lines come from the build alone.
        numerics::log_capture capture;
        if (c.lines.empty()) {
            EXPECT_NO_THROW(multibody::build_main_bodies(structure, topology));
            EXPECT_EQ(capture.count("*** ERROR ***"), 0);
            continue;
        }
        EXPECT_THROW(multibody::build_main_bodies(structure, topology), numerics::model_error);
        const std::vector<std::string> lines = capture.lines();
        // One line for each fault plus the closing line, so the build gathers the faults of a mass
        // before it throws instead of stopping at the first.
        ASSERT_EQ(lines.size(), c.lines.size() + 1);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), c.lines);
        EXPECT_EQ(lines.back(), " *** ERROR *** The model is not opened");
    }
}

// Separates faults that stop the reading from faults that are logged and passed over.
TEST(MainBody, FailingCommandsAndMissingRequiredCommands) {
    struct failure_case {
        const char* name;
        const char* commands;
        // Only the end of the log is compared, so lines written earlier, such as the one that
        // announces the main body, need not be listed.
        std::vector<std::string> tail;  // the last lines of the log
        // The value "end" means the reader gave up at the bad command and left the rest, while
        // "next" means it went on through an end line.
        const char* next_word;
    };
    // In the last case neither unknown word stops the reader. The body of the unknown sub-block is
    // not skipped, so its "end something" line closes the main body itself, and "next" is the
    // first word left.
    const std::vector<failure_case> cases = {
        {"bad body distribution", "body_distribution even ;\nend ;\n", {main_body_line_message + "2 Masterfile name: m.kmf"},
         "end"},
        {"bad node distribution", "node_distribution random 5 ;\nend ;\n", {main_body_line_message + "2 Masterfile name: m.kmf"},
         "end"},
        {"uniform without a count", "node_distribution uniform ;\nend ;\n",
         {main_body_line_message + "2 Masterfile name: m.kmf"}, "end"},
        {"damping with five numbers", "damping 1 2 3 4 5 ;\nend ;\n", {main_body_line_message + "2 Masterfile name: m.kmf"},
         "end"},
        {"required commands missing", "type timoschenko ;\nnbodies 1 ;\nend ;\nnext ;\n",
         {" *** INFO *** No damping applied to main_body m",
          " *** ERROR *** Not all needed topologi main body commands present - error"},
         "next"},
        {"unknown command and unknown sub-block", "bogus ;\nbegin something ;\nend something ;\nnext ;\n",
         {main_body_line_message + "2 Masterfile name: m.kmf - unknown command: bogus",
          " *** ERROR *** Unknown begin command in topologi main body. Line number: 3 Masterfile name: m.kmf",
          " *** INFO *** No damping applied to main_body m",
          " *** ERROR *** Not all needed topologi main body commands present - error"},
         "next"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<main_body_type> main_bodies;
        sub_block file(std::string("name m ;\n") + c.commands);
        numerics::log_capture capture;
        file.read_into(main_bodies);
        const auto lines = capture.lines();
        // Needed before the subtraction below, which would otherwise step in front of the first
        // line.
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - c.tail.size(), lines.end()), c.tail);
        EXPECT_EQ(file.next_first_word(), c.next_word);
    }
}

TEST(MainBody, CopyTakesEverySettingUnderItsOwnName) {
    std::vector<main_body_type> main_bodies;
    // The settings are chosen so that the copy can be recognised by them, for example the node
    // count 7 that comes from the c2_def sections.
    sub_block source("name blade1 ;\ntype timoschenko ;\nnbodies 3 ;\nnode_distribution c2_def ;\n"
                     "body_distribution auto_old ;\ndamping_posdef 1 2 3 4 5 6 ;\ngravity 3.7 ;\n"
                     "concentrated_mass 2 0 0 0 10 1 1 1 ;\n" +
                     c2_lines + "begin timoschenko_input ;\nend timoschenko_input ;\nend main_body ;\n");
    source.read_into(main_bodies);

    // The name follows the copy command and so becomes the name of the new main body. The text
    // gives no type, count or distribution of its own, yet ends with the success line, so copied
    // settings satisfy the check for required commands.
    sub_block copy("copy_main_body blade1 ;\nname blade2 ;\nconcentrated_mass 3 0 0 0 20 1 1 1 ;\nend ;\n");
    numerics::log_capture capture;
    copy.read_into(main_bodies);
    EXPECT_EQ(capture.lines().back(), " Topologi main body blade2 commands read with succes");
    // Both references are taken after the second read, because its emplace_back may move the
    // elements of the vector.
    const main_body_type& a = main_bodies[0];
    const main_body_type& b = main_bodies[1];
    EXPECT_EQ(b.name, "blade2");
    EXPECT_EQ(b.type, a.type);
    EXPECT_EQ(b.nbodies, 3);
    EXPECT_EQ(b.nnodes, 7);
    EXPECT_EQ(b.body_distribution, "auto_old");
    EXPECT_EQ(b.node_distribution, "c2_def");
    EXPECT_EQ(b.damping, a.damping);
    // The kind is set by the command word: damping_posdef is stored as "pos".
    EXPECT_EQ(b.damping_kind, "pos");
    EXPECT_EQ(b.gravity, a.gravity);
    // Centre line and section data are shared; the masses are the copy's own.
    EXPECT_EQ(b.c2_def, a.c2_def);
    EXPECT_EQ(b.timoshenko_input, a.timoshenko_input);
    ASSERT_EQ(a.n_concentrated_masses, 1);
    // The copy starts with the source's mass of 10 and adds its own of 20. The source still has
    // one mass, so the append did not reach its list.
    ASSERT_EQ(b.n_concentrated_masses, 2);
    EXPECT_EQ(b.concentrated_masses[0].mass, 10);
    EXPECT_EQ(b.concentrated_masses[1].mass, 20);

    // A name given before the copy is kept.
    main_body_type target;
    target.name = "kept";
    multibody::copy_main_body(target, a);
    EXPECT_EQ(target.name, "kept");
    EXPECT_EQ(target.nbodies, 3);
}

// An unknown source throws instead of being logged and passed over. The list holds only the record
// being read, so no element carries the requested name.
TEST(MainBody, CopyOfAnUnknownMainBodyStops) {
    std::vector<main_body_type> main_bodies;
    sub_block file("copy_main_body nothere ;\nname x ;\nend ;\n");
    numerics::log_capture capture;
    EXPECT_THROW(file.read_into(main_bodies), numerics::model_error);
    EXPECT_TRUE(capture.contains(" *** ERROR *** Main body not found, name: nothere"));
}

// The two kinds alternate in the text, which shows that each is replaced by its own second
// sub-block and is not disturbed by the other kind.
TEST(MainBody, SecondSubBlockOfAKindReplacesTheFirst) {
    std::vector<main_body_type> main_bodies;
    sub_block file("name m ;\n"
                   "begin timoschenko_input ;\nfilename a.st ;\nend timoschenko_input ;\n"
                   "begin c2_def ;\nnsec 2 ;\nend c2_def ;\n"
                   "begin timoschenko_input ;\nfilename b.st ;\nend timoschenko_input ;\n"
                   "begin c2_def ;\nnsec 3 ;\nend c2_def ;\n"
                   "end ;\n");
    file.read_into(main_bodies);
    // Both pointers are checked first because the next lines dereference them.
    ASSERT_TRUE(main_bodies[0].timoshenko_input && main_bodies[0].c2_def);
    EXPECT_EQ(main_bodies[0].timoshenko_input->filename, "b.st");
    EXPECT_EQ(main_bodies[0].c2_def->nsec, 3);
}

// The vector and its separate count must grow together. Setting the first mass to 5 between the
// calls shows that a later append keeps the existing records and adds a zeroed one at the end.
TEST(MainBody, AppendConcentratedMassGrowsByOneZeroRecord) {
    std::vector<multibody::concentrated_mass_type> masses;
    std::int32_t count = 0;
    multibody::append_concentrated_mass(masses, count);
    masses.back().mass = 5;
    multibody::append_concentrated_mass(masses, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(masses[0].mass, 5);
    EXPECT_EQ(masses[1].mass, 0);
    EXPECT_EQ(masses[1].node, 0);
}

}  // namespace
