/*
 * Feeds command text to the readers of the five bearing kinds and checks the log, the filled
 * records and where the reading stops. A reader takes lines from the current file until an end
 * line, a faulty bearing_vector line or the end of the file, and then reports whether the block
 * was complete. The main bodies must exist before the reading, because the word "last" is turned
 * into a node number on the spot. Checks on the frame number are not made here, so a record can
 * hold a value that creation refuses.
 */
#include "multibody/constraint/bearing_input.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "multibody/topology/command_text.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "structure_fixture.hpp"

namespace {

using namespace multibody;
using Eigen::Vector3d;

// Enough for every kind but bearing3, which also needs omegas. The first number of bearing_vector
// is the coordinate system, the other three are the vector. Tests that append a line count on
// these being four lines.
const char* const complete = "name shaft_rot ;\nmbdy1 tower last ;\nbody2 shaft 1 ;\nbearing_vector 2 0 0 -1 ;\n";

struct bodies : k2test::structure_fixture {
    bodies() {
        add_main_body("tower", {4}, Vector3d::Zero());
        add_main_body("shaft", {2}, Vector3d(0, 0, 4));
    }
};

TEST(BearingReaders, EndLinesOfEveryKind) {
    bodies b;
    const std::span<const main_body_type> mb(b.main_bodies);
    bearing1_input_type b1;
    bearing2_input_type b2;
    bearing3_input_type b3;
    bearing4_input_type b4;
    bearing5_input_type b5;
    struct end_case {
        // The file pointer is passed by reference, so a reader is able to change which file is
        // current. The lambdas below hold references to b1 to b5, which must outlive the table.
        std::function<bool(command_file_type*&)> read;
        std::string text;
        const char* end_line;
    };
    // The order of the cases matters, as both cases of a kind share one record. The second finds
    // the fields filled by the first and must still report missing commands: completeness is
    // judged by the lines read in this call, not by the record. Words after end, such as "other",
    // do not matter.
    const std::vector<end_case> cases = {
        {[&](auto& c) { return read_bearing1(c, b1, mb); }, std::string(complete) + "end bearing1 ;\n",
         " Bearing1 constraint input commands read with succes"},
        {[&](auto& c) { return read_bearing1(c, b1, mb); }, "name x ;\nend ;\n",
         " *** ERROR *** Not all needed bearing1 constraint commands present - error"},
        {[&](auto& c) { return read_bearing2(c, b2, mb); }, std::string(complete) + "end ;\n",
         " bearing2 constraint input commands read with succes"},
        {[&](auto& c) { return read_bearing2(c, b2, mb); }, "end ;\n",
         " *** ERROR *** Not all needed bearing2 constraint commands present - error"},
        {[&](auto& c) { return read_bearing3(c, b3, mb); }, std::string(complete) + "omegas 1.2 ;\nend ;\n",
         " bearing3 constraint input commands read with succes"},
        {[&](auto& c) { return read_bearing3(c, b3, mb); }, std::string(complete) + "end ;\n",
         " *** ERROR *** Not all needed bearing3 constraint commands present - error"},
        {[&](auto& c) { return read_bearing4(c, b4, mb); }, std::string(complete) + "end other ;\n",
         " bea4 constraint input commands read with succes"},
        {[&](auto& c) { return read_bearing4(c, b4, mb); }, "mbdy1 tower 1 ;\nend ;\n",
         " *** ERROR *** Not all needed bea4 constraint commands present - error"},
        {[&](auto& c) { return read_bearing5(c, b5, mb); }, std::string(complete) + "end ;\n",
         " bearing5 constraint input commands read with succes"},
        {[&](auto& c) { return read_bearing5(c, b5, mb); }, "bearing_vector 0 0 0 1 ;\nend ;\n",
         " *** ERROR *** Not all needed bearing5 constraint commands present - error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        numerics::log_capture capture;
        k2test::command_text file(c.text);
        // The result is true for incomplete blocks too. It tells that the reading ended inside the
        // file, not that the input is usable.
        EXPECT_TRUE(c.read(file.current));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.end_line});
    }
    EXPECT_EQ(b2.name, "shaft_rot");
    EXPECT_EQ(b2.mbdy1, "tower");
    // "last" on a tower of 4 elements gives node 4 + 1 = 5.
    EXPECT_EQ(b2.node1, 5);
    EXPECT_EQ(b2.mbdy2, "shaft");
    EXPECT_EQ(b2.node2, 1);
    EXPECT_EQ(b2.coordinate_system, 2);
    EXPECT_EQ(b2.bearing_vector, (std::array<double, 3>{0, 0, -1}));
    // No disable_at line was read, so the default of -1 must still be there.
    EXPECT_EQ(b2.disable_at, -1.0);
    // The second bearing3 case had no omegas line and left the 1.2 of the first untouched.
    EXPECT_EQ(b3.omegas, 1.2);
}

// The halves tell the rounding rules apart: rounding to even would turn 0.5 into 0 and 2.5 into 2,
// where 1 and 3 are expected. The results -1 and 3 show that the reader does not limit the frame
// to the valid 0, 1 and 2.
TEST(BearingReaders, CoordinateSystemIsRoundedHalvesAwayFromZero) {
    bodies b;
    struct round_case {
        const char* first;
        std::int32_t frame;
    };
    for (const round_case& c : {round_case{"0.5", 1}, round_case{"-0.5", -1}, round_case{"1.49", 1},
                                round_case{"2.5", 3}, round_case{"0", 0}}) {
        numerics::log_capture capture;
        k2test::command_text file(std::string("bearing_vector ") + c.first + " 0 2 0 ;\nend ;\n");
        bearing5_input_type input;
        // The block lacks its name and bodies, but the values read before the end line are kept in
        // the record all the same.
        read_bearing5(file.current, input, b.main_bodies);
        EXPECT_EQ(input.coordinate_system, c.frame) << c.first;
        EXPECT_EQ(input.bearing_vector, (std::array<double, 3>{0, 2, 0}));
    }
}

TEST(BearingReaders, FaultyLines) {
    bodies b;
    {
        // disable_at is not a bearing4 command; the reading goes on.
        numerics::log_capture capture;
        k2test::command_text file(std::string(complete) + "disable_at 5 ;\nend ;\n");
        bearing4_input_type input;
        read_bearing4(file.current, input, b.main_bodies);
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{" *** ERROR ***  in command line 5 Masterfile name: m.kmf - unknown command: "
                                            "disable_at",
                                            " bea4 constraint input commands read with succes"}));
    }
    {
        // Three values: the reading stops without an end test; the next
        // lines are the caller's.
        numerics::log_capture capture;
        k2test::command_text file("name yaw ;\nbearing_vector 0 0 1 ;\nname other ;\nend ;\n");
        bearing2_input_type input;
        // A faulty vector line still returns true, so the caller cannot tell it from a normal end
        // by the result; the log line is the sign.
        EXPECT_TRUE(read_bearing2(file.current, input, b.main_bodies));
        EXPECT_EQ(input.name, "yaw");
        EXPECT_EQ(capture.lines().back(), " *** ERROR ***  in command line 2 Masterfile name: m.kmf");
        EXPECT_EQ(capture.count("bearing2 constraint"), 0);
        EXPECT_EQ(file.next_first_word(), "name");
    }
    {
        // "last" after an unknown main body stops the model while reading.
        numerics::log_capture capture;
        k2test::command_text file("mbdy1 hub last ;\nend ;\n");
        bearing1_input_type input;
        // "last" needs the size of the main body, so an unknown name cannot wait until the bearing
        // is created.
        EXPECT_THROW(read_bearing1(file.current, input, b.main_bodies), numerics::model_error);
        EXPECT_TRUE(capture.contains("*** ERROR *** Main body not found, name: hub"));
    }
    {
        numerics::log_capture capture;
        k2test::command_text file("name yaw ;\n");
        bearing3_input_type input;
        // Running out of lines before an end gives false, unlike the incomplete or faulty blocks
        // above.
        EXPECT_FALSE(read_bearing3(file.current, input, b.main_bodies));
        EXPECT_EQ(capture.count("End of file reached inside a block"), 1);
    }
}

}  // namespace
