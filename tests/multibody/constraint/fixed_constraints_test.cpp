/*
 * Covers the input kinds fix0 to fix4 and the elementary constraints they turn into. The readers
 * fill plain records from a sub-block and log whether it was complete; the creators find the body
 * that holds a main body's node and append constraints with their start values. fix0 holds a whole
 * body frame, fix1 joins two nodes rigidly, fix2 and fix3 hold chosen translations or rotations,
 * and fix4 brings two nodes together over a time. Most creation tests fill the records directly,
 * so reading and creating can fail separately.
 */
#include "multibody/constraint/fixed_constraints.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "multibody/topology/command_text.hpp"
#include "multibody/constraint/bearing_input.hpp"
#include "support/command_text.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/model_error.hpp"
#include "structure_fixture.hpp"

namespace {

using namespace multibody;
using Eigen::Vector3d;

// Exact rotations and unit vectors.
constexpr double fixed_constraints_tight = 1e-14;

// A tower of 2 bodies (3 + 2 elements, 6 nodes) standing on the ground and a
// shaft of one body (2 elements) turned by 90 degrees about x, on top.
struct fixed_constraints_model : k2test::structure_fixture {
    // Bodies are numbered in the order they are added: 0 and 1 are the tower, 2 is the shaft. The
    // tower's 5 elements of 1 m reach z = 5, where the shaft starts, and its node 4 is shared by
    // both tower bodies.
    fixed_constraints_model() {
        add_main_body("tower", {3, 2}, Vector3d::Zero());
        add_main_body("shaft", {2}, Vector3d(0, 0, 5), numerics::rot1_matrix(std::numbers::pi / 2));
    }
};

std::string last_line(const numerics::log_capture& capture) {
    const auto lines = capture.lines();
    // An empty capture gives an empty string, so a comparison fails normally where back() on an
    // empty list would be undefined.
    return lines.empty() ? std::string() : lines.back();
}

TEST(FixReaders, EndLinesOfEveryKind) {
    fixed_constraints_model m;
    struct end_case {
        // The readers differ in their records and in whether they need the bodies; wrapping them
        // in one function type lets a single loop run them all.
        std::function<bool(command_file_type*&)> read;
        const char* text;
        const char* end_line;
    };
    // The records are shared by the cases below. The first case puts "tower" into f0 and the
    // second still has to end with the error line, so completeness is judged for each reading and
    // not by what the record holds.
    fix0_input_type f0;
    fix1_input_type f1;
    fix2_input_type f2;
    fix3_input_type f3;
    fix4_input_type f4;
    // The kinds that take a node number need the bodies so that "last" can be turned into a number
    // while reading.
    const std::span<const main_body_type> bodies(m.main_bodies);
    const std::vector<end_case> cases = {
        {[&](auto& c) { return read_fix0(c, f0); }, "mbdy tower ;\nend fix0 ;\n",
         " Fix0 constraint input commands read with succes"},
        {[&](auto& c) { return read_fix0(c, f0); }, "disable_at 3 ;\nend ;\n",
         " *** ERROR *** Not all needed Fix0 constraint commands present - error"},
        {[&](auto& c) { return read_fix1(c, f1, bodies); }, "body1 tower last ;\nmbdy2 shaft 1 ;\nend ;\n",
         " Fix1 constraint input commands read with succes"},
        {[&](auto& c) { return read_fix1(c, f1, bodies); }, "body1 tower last ;\nend ;\n",
         " *** ERROR *** Not all needed fix1 constraint commands present - error"},
        {[&](auto& c) { return read_fix2(c, f2); }, "body tower ;\ndof 1 1 0 ;\nend ;\n",
         " fix2 constraint input commands read with succes"},
        {[&](auto& c) { return read_fix2(c, f2); }, "dof 1 1 0 ;\nend ;\n",
         " *** ERROR *** Not all needed fix2 constraint commands present - error"},
        {[&](auto& c) { return read_fix3(c, f3, bodies); }, "mbdy shaft 2 ;\ndof 0 1 0 ;\nend ;\n",
         " fix3 constraint input commands read with succes"},
        {[&](auto& c) { return read_fix3(c, f3, bodies); }, "mbdy shaft 2 ;\nend ;\n",
         " *** ERROR *** Not all needed fix3 constraint commands present - error"},
        {[&](auto& c) { return read_fix4(c, f4, bodies); }, "body1 tower 6 ;\nbody2 shaft 1 ;\nend ;\n",
         " fix4 constraint input commands read with succes"},
        {[&](auto& c) { return read_fix4(c, f4, bodies); }, "body2 shaft 1 ;\ntime 1 ;\nend ;\n",
         " *** ERROR *** Not all needed fix4 constraint commands present - error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        numerics::log_capture capture;
        k2test::command_text file(c.text);
        // An incomplete sub-block returns true as well; the difference between the two outcomes is
        // in the log line alone.
        EXPECT_TRUE(c.read(file.current));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.end_line});
    }
}

TEST(FixReaders, CommandValuesAndFaultyLines) {
    fixed_constraints_model m;
    const std::span<const main_body_type> bodies(m.main_bodies);
    {
        // "last" is the node count; a node word is a whole number, written as
        // a real or not; a later command wins.
        numerics::log_capture capture;
        k2test::command_text file("mbdy1 tower last ;\nbody2 shaft 2.0 ;\ndisable_at 10 ;\nend ;\n");
        fix1_input_type input;
        read_fix1(file.current, input, bodies);
        EXPECT_EQ(input.mbdy1, "tower");
        // The tower has 3 + 2 = 5 elements and so 6 nodes, with the node shared by its two bodies
        // counted once.
        EXPECT_EQ(input.node1, 6);
        EXPECT_EQ(input.mbdy2, "shaft");
        EXPECT_EQ(input.node2, 2);
        EXPECT_EQ(input.disable_at, 10.0);
    }
    {
        // disable_at is no fix2 command; a node word after the fix2 name is not read.
        numerics::log_capture capture;
        // An unknown command is logged and skipped, and reading goes on to the dof line. Its first
        // flag, 1.5, is cut to 1.
        k2test::command_text file("body tower 4 ;\ndisable_at 3 ;\ndof 1.5 0 1 ;\nend ;\n");
        fix2_input_type input;
        read_fix2(file.current, input);
        EXPECT_EQ(input.node, 1);
        EXPECT_EQ(input.dof, (std::array<std::int32_t, 3>{1, 0, 1}));
        EXPECT_EQ(capture.lines().front(),
                  " *** ERROR ***  in command line 2 Masterfile name: m.kmf - unknown command: disable_at");
        EXPECT_EQ(last_line(capture), " fix2 constraint input commands read with succes");
    }
    {
        // A name without its node: the parameter error, the reader's line, and
        // the rest of the sub-block is the caller's.
        numerics::log_capture capture;
        k2test::command_text file("body1 tower ;\nbody2 shaft 1 ;\nend ;\n");
        fix4_input_type input;
        EXPECT_TRUE(read_fix4(file.current, input, bodies));
        EXPECT_EQ(input.mbdy1, "tower");
        // The name was stored before the missing node was noticed, but the time keeps its default
        // of 2.0 because reading stopped there.
        EXPECT_EQ(input.time, 2.0);
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{" *** ERROR *** Not correct number of parameters in command line",
                                            " *** ERROR *** Error reading parameters in command line: body1 tower",
                                            " *** ERROR ***  in command line 1 Masterfile name: m.kmf"}));
        // Unlike an unknown command, a missing parameter ends the reader at once, which leaves the
        // next line to the caller.
        EXPECT_EQ(file.next_first_word(), "body2");
    }
    {
        // A node with a fraction names no node: the model is refused at its line.
        numerics::log_capture capture;
        k2test::command_text file("body1 tower 2.9 ;\nbody2 shaft 1 ;\nend ;\n");
        fix4_input_type input;
        // A missing node is only logged, but a node that is present and no whole number throws, so
        // that it is not silently cut to node 2.
        EXPECT_THROW(read_fix4(file.current, input, bodies), numerics::model_error);
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{" *** ERROR *** Error reading parameters in command line: body1 tower - the "
                                            "node 2.9 is not a whole number. Line number: 1 Masterfile name: m.kmf"}));
    }
    {
        // The file ends inside the sub-block: one error line, no endless reading.
        numerics::log_capture capture;
        k2test::command_text file("mbdy tower ;\n");
        fix0_input_type input;
        EXPECT_FALSE(read_fix0(file.current, input));
        EXPECT_EQ(capture.count("End of file reached inside a block"), 1);
        EXPECT_EQ(capture.count("Fix0 constraint input"), 0);
    }
}

TEST(FixCreation, Fix0AndFix1) {
    fixed_constraints_model m;
    std::vector<fix0_input_type> fix0(1);
    fix0[0].mbdy = "tower";
    create_fix0(m.structure, m.main_bodies, fix0, 1);
    ASSERT_EQ(m.structure.n_constraints, 1);
    EXPECT_EQ(m.constraint(1).type, fixed_body_frame);
    EXPECT_EQ(m.constraint(1).body[0], &m.body(0));
    // The record was left at its default, and -1.0 is what a constraint carries when no disabling
    // time was given.
    EXPECT_EQ(m.constraint(1).disable_at, -1.0);

    // Last tower node (end of body 2) to the shaft's first node.
    std::vector<fix1_input_type> fix1(1);
    // Tower node 6 is joined to shaft node 1, and the last value is the disabling time of 10.
    fix1[0] = {"tower", "shaft", 6, 1, 0, 0, 10.0};
    create_fix1(m.structure, m.main_bodies, fix1, 1);
    ASSERT_EQ(m.structure.n_constraints, 5);
    // Code 4 gives 3 equations for the position, and three of code 6 give one each for the
    // rotation: 6 in all, enough to hold the two nodes rigidly together.
    const std::vector<int> types = {4, 6, 6, 6};
    for (int k = 0; k < 4; ++k) {
        const constraint_type& c = m.constraint(2 + k);
        SCOPED_TRACE(k);
        EXPECT_EQ(c.type, types[k]);
        EXPECT_EQ(c.body[0], &m.body(1));
        EXPECT_EQ(c.body[1], &m.body(2));
        // Main body nodes are turned into body nodes: the second tower body starts at tower node
        // 4, so node 6 is its third.
        EXPECT_EQ(c.node, (std::vector<std::int32_t>{3, 1}));
        // All four constraints carry the same time; if one were missed, part of the joint would
        // remain after the rest is gone.
        EXPECT_EQ(c.disable_at, 10.0);
        EXPECT_LT(k2test::start_residual(c), fixed_constraints_tight);
    }
    // Axis pairs (1, 2), (1, 3), (2, 3) of the tower body's frame (global axes).
    EXPECT_EQ(m.constraint(3).param, (std::vector<double>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(m.constraint(4).param, (std::vector<double>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(m.constraint(5).param, (std::vector<double>{0, 1, 0, 0, 0, 1}));
}

TEST(FixCreation, Fix2DirectionsFix3AxesFix4Ramp) {
    struct dof_case {
        std::array<std::int32_t, 3> dof;
        std::vector<std::int32_t> directions;
    };
    // A direction is held when its flag equals 1 exactly. The flag 2 in the second case is
    // non-zero and still creates nothing.
    for (const dof_case& c : {dof_case{{1, 0, 1}, {1, 3}}, dof_case{{2, 0, 0}, {}}, dof_case{{1, 1, 1}, {1, 2, 3}}}) {
        fixed_constraints_model m;
        std::vector<fix2_input_type> fix2(1);
        fix2[0].mbdy = "shaft";
        fix2[0].dof = c.dof;
        create_fix2(m.structure, m.main_bodies, fix2, 1);
        ASSERT_EQ(m.structure.constraints.size(), c.directions.size());
        for (std::size_t i = 0; i < c.directions.size(); ++i) {
            EXPECT_EQ(m.structure.constraints[i].type, fixed_body_coordinate);
            EXPECT_EQ(m.structure.constraints[i].direction, c.directions[i]);
            // The held value is the start coordinate of the shaft's origin (0, 0, 5), so it is 5
            // for direction 3 and zero for the others.
            EXPECT_EQ(m.structure.constraints[i].param[0], c.directions[i] == 3 ? 5.0 : 0.0);
        }
    }

    fixed_constraints_model m;
    std::vector<fix3_input_type> fix3(1);
    fix3[0].mbdy = "shaft";
    fix3[0].node = 2;
    fix3[0].dof = {1, 1, 1};
    create_fix3(m.structure, m.main_bodies, fix3, 1);
    ASSERT_EQ(m.structure.n_constraints, 3);
    // The two vectors of pair i lie in the plane normal to global axis i, so keeping them at right
    // angles stops a turn about that axis. The sign in the second pair does not matter, since the
    // dot product is zero either way.
    const std::vector<std::vector<double>> params = {{0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 0, -1}, {1, 0, 0, 0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        const constraint_type& c = m.constraint(1 + i);
        EXPECT_EQ(c.type, perpendicular_vectors);
        // With a single body the second vector of the pair belongs to the ground. Type 6 accepts
        // this because it keeps a body count set before the allocation.
        EXPECT_EQ(c.nbodies, 1);
        EXPECT_EQ(c.node[0], 2);
        // A tolerance is needed because the vectors pass through a rotation matrix built from the
        // sine and cosine of pi/2, which are not exact.
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(c.param[k], params[i][k], fixed_constraints_tight) << i << " " << k;
        EXPECT_LT(k2test::start_residual(c), fixed_constraints_tight);
    }

    // These go into the structure that already holds the three fix3 constraints, so they become
    // numbers 4 and 5.
    std::vector<fix4_input_type> fix4(2);
    fix4[0] = {"tower", "shaft", 4, 3, 2.0, 0, 0};
    fix4[1] = {"tower", "shaft", 4, 3, 0.0, 0, 0};
    create_fix4(m.structure, m.main_bodies, fix4, 2);
    ASSERT_EQ(m.structure.n_constraints, 5);
    // The ramp keeps the start offset (tower node 4 = body 1's last node at
    // z = 3; shaft node 3 at (0, 0, 5) + Rx(90) (0, 0, 2) = (0, -2, 5)).
    EXPECT_EQ(m.constraint(4).param[0], 2.0);
    // The offset is shaft node minus tower node: (0, -2, 5) - (0, 0, 3) = (0, -2, 2).
    EXPECT_TRUE(Vector3d(m.constraint(4).param[1], m.constraint(4).param[2], m.constraint(4).param[3])
                    .isApprox(Vector3d(0, -2, 2), fixed_constraints_tight));
    EXPECT_EQ(m.constraint(5).param[0], 0.0);
    // With a time of zero there is no ramp and no offset is stored.
    EXPECT_EQ(m.constraint(5).param[1], 0.0);
    // Tower node 4 is both the end of the first body and the start of the second; the lookup
    // settles on the body that ends there.
    EXPECT_EQ(m.constraint(4).body[0], &m.body(0));
}

TEST(FixCreation, NodesOutsideTheMainBodyStopTheModel) {
    struct node_case {
        std::int32_t node;
        const char* message;
    };
    // The tower's nodes run from 1 to 6, so 7 and 0 are the nearest numbers outside at either end.
    for (const node_case& c : {node_case{7, "tower node: 7"}, node_case{0, "tower node: 0"}}) {
        fixed_constraints_model m;
        numerics::log_capture capture;
        std::vector<fix1_input_type> fix1(1);
        fix1[0] = {"tower", "shaft", c.node, 1, 0, 0, -1.0};
        EXPECT_THROW(create_fix1(m.structure, m.main_bodies, fix1, 1), numerics::model_error);
        EXPECT_TRUE(capture.contains(
            "*** ERROR *** Error finding body based on main body name and node number, name: "));
    }
    fixed_constraints_model m;
    numerics::log_capture capture;
    std::vector<fix0_input_type> blank(1);
    // Here the main body itself is not found, which has a log line of its own, different from the
    // one for a bad node number.
    EXPECT_THROW(create_fix0(m.structure, m.main_bodies, blank, 1), numerics::model_error);
    EXPECT_TRUE(capture.contains("*** ERROR *** Main body not found, name: "));
}

// A dof flag or a bearing frame that is no number of the int32 range once
// truncated (rounded) refuses the model at its line; fractions keep their
// truncation and rounding.
TEST(FixReaders, WholeNumberWordsRefuseTheModelAtTheirLine) {
    fix2_input_type fix2;
    bearing1_input_type bearing;
    using reader = std::function<void(command_file_type*&)>;
    const reader fix2_reader = [&](command_file_type*& c) { read_fix2(c, fix2); };
    const reader bearing_reader = [&](command_file_type*& c) { read_bearing1(c, bearing, {}); };
    const struct {
        // The table refers to the two functions above and does not copy them, so they must be
        // named variables that outlive it. A temporary lambda in a row would not do.
        const reader& read;
        const char* text;
        const char* line;
    } cases[] = {
        {fix2_reader, "dof 1 x 0 ;", "dof 1 - the flag x is not a whole number"},
        {fix2_reader, "dof nan 0 0 ;", "dof - the flag nan is not a whole number"},
        {fix2_reader, "dof 1 0 2147483648 ;", "dof 1 0 - the flag 2147483648 is above 2147483647"},
        {bearing_reader, "bearing_vector two 0 0 1 ;", "bearing_vector - the frame two is not a whole number"},
        {bearing_reader, "bearing_vector 1e308 0 0 1 ;", "bearing_vector - the frame 1e308 is above 2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(k2test::refusal_lines(std::string(c.text) + "\nend ;\n", "m.kmf", c.read),
                  std::vector<std::string>{" *** ERROR *** Error reading parameters in command line: " +
                                           std::string(c.line) + ". Line number: 1 Masterfile name: m.kmf"});
    }
    // Flags are cut towards zero, so 1.9 becomes 1 and -0.5 becomes 0, not -1.
    k2test::command_text file("dof 1.9 -0.5 0 ;\nend ;\n");
    numerics::log_capture capture;
    fix2_input_type truncated;
    read_fix2(file.current, truncated);
    EXPECT_EQ(truncated.dof, (std::array<std::int32_t, 3>{1, 0, 0}));
    // The frame number is rounded instead: 1.5 becomes 2, where cutting it as for the flags would
    // give 1.
    k2test::command_text bearing_file("bearing_vector 1.5 0 0 1 ;\nend ;\n");
    bearing1_input_type rounded;
    read_bearing1(bearing_file.current, rounded, {});
    EXPECT_EQ(rounded.coordinate_system, 2);
}

}  // namespace
