/*
 * Checks the reading of orientation blocks from model text into base and relative orientation
 * records. The tests wrap command lines in a text reader, pass its current position to one of the
 * read functions and compare the record and the captured log. Single sub-blocks are read first,
 * then whole orientation blocks, where records are appended to one input across calls. Rotations
 * are stored as four Euler parameters with the scalar first, and the log wording and line numbers
 * are compared exactly.
 */
#include "multibody/topology/orientation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "multibody/body/main_body.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/vector_algebra.hpp"
#include "support/command_text.hpp"

namespace {

using multibody::base_orientation_type;
using multibody::relative_orientation_type;
using Eigen::Matrix3d;

using std::numbers::pi;
const double orientation_c45 = std::cos(pi / 4);
const double s45 = std::sin(pi / 4);
// Products of a few rotations by sines and cosines of exact angles.
constexpr double tight = 1e-15;

// Compares component by component, sign included. The negated set describes the same rotation but
// would fail here, so the reader's choice of sign is held fixed too.
void expect_parameters(const std::array<double, 4>& actual, const std::array<double, 4>& expected) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(actual[k], expected[k], tight) << "component " << k;
}

// Lets a test compare rotations as matrices, where the sign of the parameter set plays no part.
Matrix3d matrix_of(const std::array<double, 4>& e) {
    return numerics::euler_parameters_to_matrix(Eigen::Vector4d(e[0], e[1], e[2], e[3]));
}

// Adds the closing end line itself, so the commands passed in must each finish with their own line
// break and leave the end out.
base_orientation_type read_base(const std::string& commands) {
    k2test::command_text file(commands + "end ;\n");
    base_orientation_type record;
    multibody::read_base_orientation(file.current, record);
    return record;
}

TEST(BaseOrientation, RotationCommands) {
    struct rotation_case {
        const char* commands;
        std::array<double, 4> parameters;
    };
    // An angle enters as its half, so 90 degrees gives the cosine and sine of 45. The axis (0, 0,
    // 2) is multiplied by the sine without being scaled, which leaves a set of norm above 1,
    // whereas body_eulerpar divides by the norm and turns (2, 0, 0, 0) into (1, 0, 0, 0).
    const std::vector<rotation_case> cases = {
        // 90 degrees about z.
        {"body_eulerang 0 0 90 ;\n", {orientation_c45, 0, 0, s45}},
        // The axis is taken as given: norm above 1.
        {"mbdy_axisangle 0 0 2 90 ;\n", {orientation_c45, 0, 0, 2 * s45}},
        // Normalised to unit length.
        {"body_eulerpar 2 0 0 0 ;\n", {1, 0, 0, 0}},
        // Replaces the angle rotation before it.
        {"body_eulerang 0 0 90 ;\nbody_eulerpar 0 1 0 0 ;\n", {0, 1, 0, 0}},
        // Turns further from the Euler-parameter rotation: (x) then z: (0,1,0,0)(x)(c45,0,0,s45).
        {"body_eulerpar 0 1 0 0 ;\nbody_eulerang 0 0 90 ;\n", {0, orientation_c45, -s45, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        expect_parameters(read_base(c.commands).euler_parameters, c.parameters);
    }
}

// Each later rotation turns about the axes already turned: A = A_first A_second.
TEST(BaseOrientation, RotationsAccumulateInBodyAxes) {
    // Two separate commands must give Rx Ry and not Ry Rx. The two products differ at 90 degrees,
    // so a reversed order would be caught.
    const base_orientation_type one = read_base("body_eulerang 90 0 0 ;\nbody_eulerang 0 90 0 ;\n");
    EXPECT_NEAR((matrix_of(one.euler_parameters) - numerics::rot1_matrix(pi / 2) * numerics::rot2_matrix(pi / 2))
                    .norm(),
                0.0, 1e-15);
    // One command with three angles: Rx(t1) Ry(t2) Rz(t3).
    const base_orientation_type three = read_base("body_eulerang 10 20 30 ;\n");
    // The commands give degrees, while the matrix functions take radians.
    const double d = pi / 180;
    EXPECT_NEAR((matrix_of(three.euler_parameters) -
                 numerics::rot1_matrix(10 * d) * numerics::rot2_matrix(20 * d) * numerics::rot3_matrix(30 * d))
                    .norm(),
                0.0, 1e-15);
}

TEST(BaseOrientation, ReadsARecordAndReportsCompleteness) {
    k2test::command_text file(
        "mbdy tower ;\n"
        "inipos 1 2 -3 ;\n"
        "body_eulerang 0 0 0 ;\n"
        "body_ini_rotvec_d1 0 0 5 2 ;\n"
        "mbdy_ini_rotvec_d1 1 0 0 7 ;\n"
        "end base ;\n");
    numerics::log_capture capture;
    base_orientation_type record;
    multibody::read_base_orientation(file.current, record);
    // The text mixes the prefixes mbdy and body, which are accepted alike.
    EXPECT_EQ(record.body_name, "tower");
    EXPECT_EQ(record.initial_position, (std::array<double, 3>{1, 2, -3}));
    EXPECT_EQ(record.initial_rotation_velocity, (std::array<double, 3>{0, 0, 2}));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{" *** ERROR *** mbdy_ini_rotvec_d1 allready defined. Line skipped, line nr: 5",
                                        " Base orientation input commands read with succes"}));

    capture.clear();
    // A zero axis has no direction to scale, so the velocity has to come out as zero and not as a
    // division by zero. The text also leaves out inipos, which is what makes the record
    // incomplete: the error is logged, but nothing is thrown and the position stays at zero.
    const base_orientation_type still = read_base("body ground ;\nbody_ini_rotvec_d1 0 0 0 3 ;\nbody_eulerang 0 0 0 ;\n");
    EXPECT_EQ(still.initial_rotation_velocity, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(still.initial_position, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR *** Not all needed base orientation commands present - error"});
}

TEST(BaseOrientation, UnreadableNumberEndsTheSubBlock) {
    // Three ways to fail: too few numbers, a word in place of a number, and four zeros, which
    // cannot be scaled to unit length.
    for (const char* command : {"inipos 1 2 ;", "body_eulerang 1 x 3 ;", "body_eulerpar 0 0 0 0 ;"}) {
        SCOPED_TRACE(command);
        k2test::command_text file(std::string("body tower ;\n") + command + "\nend ;\nafter ;\n");
        numerics::log_capture capture;
        base_orientation_type record;
        multibody::read_base_orientation(file.current, record);
        ASSERT_FALSE(capture.lines().empty());
        EXPECT_EQ(capture.lines().back(), " *** ERROR ***  in command line 2 Masterfile name: m.kmf");
        // What was read before the faulty line is kept, and the rotation stays at the identity
        // instead of being half written.
        EXPECT_EQ(record.body_name, "tower");
        expect_parameters(record.euler_parameters, {1, 0, 0, 0});
        // The reader returns at the faulty line without consuming the end line, so the caller goes
        // on from there.
        EXPECT_EQ(file.next_first_word(), "end");
    }
}

// The word last is resolved through the main body list: tower has 11 nodes, so node1 becomes 11.
// That list must therefore be filled before relative orientations are read.
TEST(RelativeOrientation, ReadsBodiesNodesAndRotation) {
    std::vector<multibody::main_body_type> main_bodies(2);
    main_bodies[0].name = "tower";
    main_bodies[0].nnodes = 11;
    main_bodies[1].name = "towertop";
    k2test::command_text file(
        "mbdy1 tower last ;\n"
        "body2 towertop 3.0 ;\n"
        "body2_eulerpar 2 0 0 0 ;\n"
        "mbdy2_ini_rotvec_d1 0 3 0 -1.5 ;\n"
        "end relative ;\n");
    numerics::log_capture capture;
    relative_orientation_type record;
    multibody::read_relative_orientation(file.current, record, main_bodies);
    EXPECT_EQ(record.body1_name, "tower");
    EXPECT_EQ(record.node1, 11);
    EXPECT_EQ(record.body2_name, "towertop");
    // Written as 3.0 in the text: a decimal point is accepted as long as the value is whole.
    EXPECT_EQ(record.node2, 3);
    // Relative Euler parameters are taken unchanged.
    EXPECT_EQ(record.euler_parameters, (std::array<double, 4>{2, 0, 0, 0}));
    // The axis (0, 3, 0) is scaled to unit length and multiplied by the signed speed -1.5.
    EXPECT_EQ(record.initial_rotation_velocity, (std::array<double, 3>{0, -1.5, 0}));
    // No relpos was given and the closing line still reports success, so the relative position is
    // optional and defaults to zero.
    EXPECT_EQ(record.relative_position, (std::array<double, 3>{0, 0, 0}));
    EXPECT_FALSE(record.applied);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" relative orientation input commands read with succes"});
}

// A node with a fraction names no node: the model is refused at its line,
// with the node as written.
TEST(RelativeOrientation, NodeWithAFractionRefusesTheModel) {
    std::vector<multibody::main_body_type> main_bodies(1);
    main_bodies[0].name = "tower";
    k2test::command_text file("mbdy1 tower last ;\nbody2 towertop 1.5 ;\nbody2_eulerpar 1 0 0 0 ;\nend ;\n");
    numerics::log_capture capture;
    relative_orientation_type record;
    EXPECT_THROW(multibody::read_relative_orientation(file.current, record, main_bodies), numerics::model_error);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{" *** ERROR *** Error reading parameters in command line: body2 towertop - the "
                                        "node 1.5 is not a whole number. Line number: 2 Masterfile name: m.kmf"}));
    // The exception comes before the node is stored, so neither 1 nor 2 is left behind as a
    // rounded value.
    EXPECT_EQ(record.node2, 0);
}

TEST(RelativeOrientation, MissingRotationAndUnknownMainBody) {
    std::vector<multibody::main_body_type> main_bodies(1);
    main_bodies[0].name = "tower";
    {
        // Bodies, nodes and position are present but no rotation. This is reported as incomplete
        // without an exception, and the position read stays in the record.
        k2test::command_text file("body1 tower 1 ;\nbody2 tower 2 ;\nrelpos 0 0 1 ;\nend ;\n");
        numerics::log_capture capture;
        relative_orientation_type record;
        multibody::read_relative_orientation(file.current, record, main_bodies);
        EXPECT_EQ(record.relative_position, (std::array<double, 3>{0, 0, 1}));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                       " *** ERROR *** Not all needed relative orientation commands present - error"});
    }
    {
        // A misspelt name together with last cannot be resolved to a node number, so reading stops
        // with model_error instead of logging and going on.
        k2test::command_text file("body1 towr last ;\nend ;\n");
        numerics::log_capture capture;
        relative_orientation_type record;
        EXPECT_THROW(multibody::read_relative_orientation(file.current, record, main_bodies), numerics::model_error);
        EXPECT_TRUE(capture.contains("*** ERROR *** Main body not found, name: towr"));
    }
}

TEST(OrientationSubBlock, ListsInReadingOrderAcrossSubBlocks) {
    std::vector<multibody::main_body_type> main_bodies(2);
    main_bodies[0].name = "tower";
    main_bodies[1].name = "shaft";
    const std::string first =
        "begin base ;\n body tower ;\n inipos 0 0 0 ;\n body_eulerang 0 0 0 ;\nend base ;\n"
        "begin relative ;\n body1 tower 2 ;\n body2 shaft 1 ;\n body2_eulerang 0 0 0 ;\nend relative ;\n"
        "begin unknown ;\n"
        "bogus ;\n"
        "end orientation ;\n";
    // Here the relative sub-block precedes the base one. Each kind has its own list, so this order
    // does not affect the indices.
    const std::string second =
        "begin relative ;\n body1 shaft 1 ;\n body2 tower 1 ;\n body2_eulerang 90 0 0 ;\nend relative ;\n"
        "begin base ;\n body shaft ;\nend base ;\n"
        "end orientation ;\n";
    k2test::command_text file(first + second);
    multibody::orientation_input_type input;
    numerics::log_capture capture;
    // Reading stops after the end line of the first block. The second call therefore continues
    // with the following text and appends to the same input.
    multibody::read_orientation(file.current, input, main_bodies);
    EXPECT_EQ(capture.count("Unknown begin command in topologi orientation. Line number: 11 Masterfile name: m.kmf"), 1);
    EXPECT_TRUE(capture.contains(" *** ERROR ***  in command line 12 Masterfile name: m.kmf"));
    multibody::read_orientation(file.current, input, main_bodies);
    EXPECT_EQ(capture.count(" Orientation input commands read with succes"), 2);
    ASSERT_EQ(input.n_base_orientations, 2);
    ASSERT_EQ(input.n_relative_orientations, 2);
    EXPECT_EQ(input.base_orientations[0].body_name, "tower");
    // This sub-block holds only a body name, yet its record is still appended and counted, so a
    // record in the list is not proof that all its commands were given.
    EXPECT_EQ(input.base_orientations[1].body_name, "shaft");
    EXPECT_EQ(input.relative_orientations[0].node1, 2);
    EXPECT_EQ(input.relative_orientations[1].body1_name, "shaft");
}

// A relative sub-block whose "end" line was written "begin": the reader keeps
// the error line of each such command line and names the sub-block left open,
// with the bodies it holds, once; the lines up to the next "end" go into the
// same record. At the end of the file the open sub-block is named too.
TEST(OrientationSubBlock, SubBlockLeftOpenIsNamedWithItsBodies) {
    const std::string text =
        "begin relative ;\n body1 shaft 2 ;\n body2 hub3 1 ;\n body2_eulerang 0 0 -120 ;\n"
        "begin relative ;\n"
        "begin relative ;\n body1 hub1 2 ;\n body2 blade1 1 ;\n body2_eulerang 0 0 0 ;\nend relative ;\n"
        "end orientation ;\n";
    k2test::command_text file(text);
    multibody::orientation_input_type input;
    numerics::log_capture capture;
    // The main body list can be empty because all nodes are written as numbers, so there is no
    // last to resolve.
    multibody::read_orientation(file.current, input, {});
    const std::string open_line =
        " *** ERROR *** The relative orientation (body1 shaft, body2 hub3) sub-block begun in line 1 Masterfile name: "
        "m.kmf is not closed: a begin line stands before its end line, and the lines up to the next end line go into "
        "this orientation";
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR ***  in command line 5 Masterfile name: m.kmf",
                                                         open_line,
                                                         " *** ERROR ***  in command line 6 Masterfile name: m.kmf",
                                                         " relative orientation input commands read with succes",
                                                         " Orientation input commands read with succes"}));
    // Only one record results, since both sets of commands went into it. The later body2 line
    // replaced hub3 by blade1.
    ASSERT_EQ(input.n_relative_orientations, 1);
    EXPECT_EQ(input.relative_orientations[0].body2_name, "blade1");

    // The text ends inside the sub-block, with neither an end nor a further begin line. The reader
    // must notice the end of the file, and the message gives that as the reason in place of a
    // begin line.
    k2test::command_text cut("begin base ;\n body tower ;\n inipos 0 0 0 ;\n");
    capture.clear();
    multibody::read_orientation(cut.current, input, {});
    EXPECT_TRUE(capture.contains(" *** ERROR *** The base orientation (body tower) sub-block begun in line 1 "
                                 "Masterfile name: m.kmf is not closed: the file ends before its end line"));
}

}  // namespace
