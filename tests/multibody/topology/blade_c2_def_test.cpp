/*
 * Feeds blade_c2_def command blocks to the reader and then asks the resulting records for
 * positions, twists and frames along the blade. The reader is judged by its records, its log and
 * the word at which the command file goes on. The curve functions take a parameter from 0 to 1,
 * the share of the accumulated chord, and it is they, not the reader, that refuse sections from
 * which no curve can be made. A record is marked ready only when its curve could be prepared, so
 * reading has to come first and a refused record stays unready.
 */
#include "multibody/topology/blade_c2_def.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/command_text.hpp"

namespace {

using multibody::blade_c2_def_type;
using Eigen::Matrix3d;
using Eigen::Vector3d;

using std::numbers::pi;
// Expected among the console lines, not in the log, where a short blade still reads as a success.
const std::string few_sections_warning =
    " Number of blade_c2_def sections less than 4, problems with akima splimes will occur!";

// Clears the capture first, so a test can share one capture between calls and still see only the
// lines of the last. next_word receives the first word the caller would meet next, which shows how
// far the reader went.
std::vector<blade_c2_def_type> read_blades(const std::string& text, int blades, numerics::log_capture& capture,
                                           std::string* next_word = nullptr) {
    k2test::command_text file(text);
    std::vector<blade_c2_def_type> records;
    capture.clear();
    multibody::read_blade_c2_def(file.current, blades, records);
    if (next_word != nullptr) *next_word = file.next_first_word();
    return records;
}

TEST(BladeC2Def, BladeZeroGivesEveryBladeItsSections) {
    std::string text = "blade 0 30 ;\n";
    for (int i = 1; i <= 30; ++i) text += "sec " + std::to_string(i) + " 0 0 " + std::to_string(i) + " 90 ;\n";
    text += "end blade_c2_def ;\n";
    numerics::log_capture capture;
    const auto blades = read_blades(text, 3, capture);
    ASSERT_EQ(blades.size(), 3u);
    for (const auto& blade : blades) {
        ASSERT_EQ(blade.n_sections, 30);
        // Sections count from 1 in the text and from 0 in the record: sections[4] is sec 5, at z =
        // 5. The 90 degrees of the text are stored as radians.
        EXPECT_EQ(blade.sections[4].position, Vector3d(0, 0, 5));
        EXPECT_DOUBLE_EQ(blade.sections[4].twist, pi / 2);
    }
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" blade_c2_inputs read with succes"});
    EXPECT_TRUE(capture.console_lines().empty());
}

TEST(BladeC2Def, ReaderFaults) {
    // next_word tells the two ways out apart: "end" means the reader stopped at the faulty command
    // and left the rest of the block unread, "next" that it read past its own end line before it
    // reported.
    struct fault_case {
        const char* name;
        const char* text;
        std::vector<std::string> log;
        const char* next_word;
    };
    // Missing blades and sections can be known only at the end of the block, so those cases end at
    // "next". The unknown command is logged and skipped, and the check at the end then adds its
    // own line. For blade 0 a bad section number is reported against blade 1, the first that
    // receives it.
    const std::vector<fault_case> cases = {
        {"sec before blade 1", "blade 2 4 ;\nsec 1 0 0 0 0 ;\nend ;\n",
         {" *** ERROR *** Error in blade_c2_input command - blade command not specifyed before sec"}, "end"},
        {"section never given", "blade 0 4 ;\nsec 1 0 0 0 0 ;\nsec 2 0 0 1 0 ;\nsec 3 0 0 2 0 ;\nend ;\nnext ;\n",
         {" *** ERROR *** Not all needed blade_c2_input commands present - error"}, "next"},
        {"blade never given", "blade 1 4 ;\nend ;\nnext ;\n",
         {" *** ERROR *** Not all needed blade_c2_input commands present - error"}, "next"},
        {"unknown command goes on", "foo ;\nend ;\nnext ;\n",
         {" *** ERROR *** Error in command line 1 Masterfile name: m.kmf - unknown command: foo",
          " *** ERROR *** Not all needed blade_c2_input commands present - error"},
         "next"},
        {"blade number above the blade count", "blade 3 4 ;\nend ;\n",
         {" *** ERROR *** Blade number 3 outside 0 to 2 in blade_c2_input command",
          " *** ERROR *** Error in command line 1 Masterfile name: m.kmf"},
         "end"},
        {"section number above the section count", "blade 0 4 ;\nsec 5 0 0 0 0 ;\nend ;\n",
         {" *** ERROR *** Section number 5 outside 1 to 4 of blade 1 in blade_c2_input command",
          " *** ERROR *** Error in command line 2 Masterfile name: m.kmf"},
         "end"},
        {"section number 0", "blade 1 4 ;\nsec 0 0 0 0 0 ;\nend ;\n",
         {" *** ERROR *** Section number 0 outside 1 to 4 of blade 1 in blade_c2_input command",
          " *** ERROR *** Error in command line 2 Masterfile name: m.kmf"},
         "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        numerics::log_capture capture;
        std::string next;
        // Two blades, so 3 is the first blade number out of range.
        read_blades(c.text, 2, capture, &next);
        EXPECT_EQ(capture.lines(), c.log);
        EXPECT_EQ(next, c.next_word);
    }
}

TEST(BladeC2Def, ParameterCountOfSec) {
    numerics::log_capture capture;
    std::string next;
    // Four parameters: a parameter error that ends the block.
    read_blades("blade 1 4 ;\nsec 1 0 0 0 ;\nend ;\n", 1, capture, &next);
    // Stops the test here if nothing was logged, since back() on an empty vector is undefined.
    ASSERT_FALSE(capture.lines().empty());
    EXPECT_EQ(capture.lines().back(), " *** ERROR *** Error in command line 2 Masterfile name: m.kmf");
    EXPECT_EQ(next, "end");
    // Six parameters: the sixth is ignored.
    const auto blades = read_blades("blade 1 2 ;\nsec 1 0 0 0 0 ;\nsec 2 1 2 3 45 99 ;\nend ;\n", 1, capture);
    // Two sections are enough to read the block; only the console warning concerns their number.
    EXPECT_EQ(blades[0].sections[1].position, Vector3d(1, 2, 3));
    EXPECT_DOUBLE_EQ(blades[0].sections[1].twist, pi / 4);
    EXPECT_EQ(capture.lines().back(), " blade_c2_inputs read with succes");
}

// A straight line along z with the twist growing linearly: exact positions,
// tangent e3 = z, and the frame of the twist.
TEST(BladeC2Def, StraightLineAlongZ) {
    numerics::log_capture capture;
    // The sections are unevenly spaced but the twist grows by 11.25 degrees per metre throughout,
    // for example 5 * 11.25 = 56.25, so position and twist are both linear in the parameter.
    auto blades = read_blades("blade 1 5 ;\nsec 1 0 0 0 0 ;\nsec 2 0 0 2 22.5 ;\nsec 3 0 0 5 56.25 ;\n"
                              "sec 4 0 0 6 67.5 ;\nsec 5 0 0 8 90 ;\nend ;\n",
                              1, capture);
    blade_c2_def_type& blade = blades[0];
    // 0, 0.25 and 1 fall on sections; 0.6 lies between two, at z = 4.8 with a twist of 54 degrees.
    for (double t : {0.0, 0.25, 0.6, 1.0}) {
        SCOPED_TRACE(t);
        Vector3d position;
        Matrix3d frame;
        multibody::blade_c2_frame(blade, t, position, frame);
        EXPECT_NEAR((position - Vector3d(0, 0, 8 * t)).norm(), 0.0, 1e-13);
        const double twist = t * pi / 2;
        EXPECT_NEAR(multibody::blade_c2_twist(blade, t), twist, 1e-14);
        // The twist turns the first two axes about the tangent: at 90 degrees e1 reaches +y and e2
        // reaches -x.
        EXPECT_NEAR((frame.col(0) - Vector3d(std::cos(twist), std::sin(twist), 0)).norm(), 0.0, 1e-14);
        EXPECT_NEAR((frame.col(1) - Vector3d(-std::sin(twist), std::cos(twist), 0)).norm(), 0.0, 1e-14);
        EXPECT_NEAR((frame.col(2) - Vector3d(0, 0, 1)).norm(), 0.0, 1e-14);
    }
    EXPECT_TRUE(blade.ready);
    // The section parameter is its share of the accumulated chord.
    EXPECT_EQ(blade.breaks_x, (std::vector<double>{0.0, 0.25, 0.625, 0.75, 1.0}));
}

TEST(BladeC2Def, FewSectionsWarnAndAreFitted) {
    numerics::log_capture capture;
    // Both chords are sqrt(2) long, which puts the middle section at parameter 0.5. They meet at
    // exactly 90 degrees, the largest turn that is still accepted.
    auto blades = read_blades("blade 1 3 ;\nsec 1 0 0 0 0 ;\nsec 2 0 1 1 0 ;\nsec 3 0 0 2 0 ;\nend ;\n", 1, capture);
    EXPECT_EQ(capture.console_lines(), std::vector<std::string>{few_sections_warning});
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" blade_c2_inputs read with succes"});
    // The curve passes through its sections.
    EXPECT_NEAR((multibody::blade_c2_position(blades[0], 0.5) - Vector3d(0, 1, 1)).norm(), 0.0, 1e-14);
    EXPECT_NEAR((multibody::blade_c2_position(blades[0], 1.0) - Vector3d(0, 0, 2)).norm(), 0.0, 1e-14);
}

TEST(BladeC2Def, LocalFrame) {
    struct frame_case {
        const char* name;
        Vector3d tangent;
        Vector3d e1, e2, e3;
    };
    const double s = std::sqrt(0.5);
    // The tangents are not of unit length, so the function has to normalise them. e1 is e2 x e3 in
    // each case: for -z, e2 stays on +y and e1 becomes (0, 1, 0) x (0, 0, -1) = (-1, 0, 0), while
    // the diagonal keeps e1 on +x.
    const std::vector<frame_case> cases = {
        {"-z", {0, 0, -2}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        // No special case near the y axis: e2 is normal to x and e3.
        {"y-z diagonal", {0, 1, 1}, {1, 0, 0}, {0, s, -s}, {0, s, s}},
        {"+y", {0, 3, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        // Along x no direction is normal to both: e2 takes the y axis.
        {"+x", {4, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero twist shows the frame as the tangent alone sets it; the straight line test covers
        // the turn by the twist.
        const Matrix3d frame = multibody::blade_c2_local_frame(c.tangent, 0.0);
        EXPECT_NEAR((frame.col(0) - c.e1).norm(), 0.0, 1e-15);
        EXPECT_NEAR((frame.col(1) - c.e2).norm(), 0.0, 1e-15);
        EXPECT_NEAR((frame.col(2) - c.e3).norm(), 0.0, 1e-15);
        // +1 means a right-handed frame; a mirrored one would give -1.
        EXPECT_NEAR(frame.determinant(), 1.0, 1e-15);
    }
}

TEST(BladeC2Def, RefusesRecordsWithoutACurve) {
    numerics::log_capture capture;
    // Blade 1 has both sections at (0, 0, 1), so its chord is zero and gives no parameter. Blade 2
    // announces four sections and gets none. The reader still returns both records, so the curve
    // functions have to refuse them.
    auto blades = read_blades("blade 1 2 ;\nsec 1 0 0 1 0 ;\nsec 2 0 0 1 0 ;\nblade 2 4 ;\nend ;\n", 2, capture);
    EXPECT_THROW(multibody::blade_c2_position(blades[0], 0.5), numerics::model_error);
    EXPECT_TRUE(capture.contains(" *** ERROR *** Blade centre line (blade_c2_def), section 2: it lies at the point "
                                 "of section 1 - consecutive sections must be apart"));
    EXPECT_THROW(multibody::blade_c2_twist(blades[1], 0.5), numerics::model_error);
    EXPECT_TRUE(capture.contains("sections not defined"));
    // A failed attempt must not leave the mark behind, or a later call would take the record for a
    // finished curve.
    EXPECT_FALSE(blades[0].ready || blades[1].ready);
    // A blade line that folds back onto itself.
    auto folded = read_blades("blade 1 3 ;\nsec 1 0 0 0 0 ;\nsec 2 0 0 5 0 ;\nsec 3 0 0 1 0 ;\nend ;\n", 1, capture);
    // The segments run 5 up and then 4 down along z, a turn of 180 degrees.
    EXPECT_THROW(multibody::blade_c2_position(folded[0], 0.5), numerics::model_error);
    EXPECT_TRUE(capture.contains(" *** ERROR *** Blade centre line (blade_c2_def), section 3: the segment from "
                                 "section 2 turns back against the segment before it (180.0 deg apart) - at most 90 "
                                 "deg is expected"));
}

// A blade, section count or section number that is no number of the int32
// range once rounded refuses the model at its line.
TEST(BladeC2Def, WholeNumberWordsRefuseTheModelAtTheirLine) {
    // line holds only the part of the message that differs; the comparison adds the shared start
    // and end. In the last case 2147483647.5 rounds to 2147483648, one more than an int32 can
    // hold.
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"blade x 3 ;\n", "blade - the blade number x is not a whole number. Line number: 1"},
        {"blade 1 nan ;\n", "blade 1 - the section count nan is not a whole number. Line number: 1"},
        {"blade 0 3 ;\nsec 2147483647.5 0 0 0 0 ;\n",
         "sec - the section number 2147483647.5 is above 2147483647. Line number: 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<multibody::blade_c2_def_type> blades;
        // Unlike the faults that the reader logs before it returns, these refuse the model, so the
        // call runs inside refusal_lines, which gives back the lines logged. The blade count of 3
        // keeps the blade numbers in range, which leaves the word itself as the fault.
        EXPECT_EQ(k2test::refusal_lines(std::string(c.text) + "end ;\n", "m.kmf",
                                        [&](multibody::command_file_type*& current) {
                                            multibody::read_blade_c2_def(current, 3, blades);
                                        }),
                  std::vector<std::string>{" *** ERROR *** Error reading parameters in command line: " +
                                           std::string(c.line) + " Masterfile name: m.kmf"});
    }
}

}  // namespace
