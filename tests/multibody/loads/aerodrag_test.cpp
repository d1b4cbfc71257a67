// Aerodrag elements: reading, placing the sections with their drag
// coefficient and diameter, and the drag in the wind.
#include "multibody/loads/aerodrag.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "multibody/body/main_body.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/command_text.hpp"

namespace {

using namespace multibody;

// Owns what one reader call produced: the element list it built and the captured outcome, namely
// the log lines and the word that follows the block. The tests compare both, because most refusals
// show up only in the log.
struct aerodrag_run {
    std::unique_ptr<aerodrag_element_list> list;
    k2test::block_run run;
};

// Runs the block reader on text instead of a model file. The lambda captures result.list by
// reference, so the list is already filled when the run's outcome is assigned and the pair
// returned. The name m.kmf is the one the error lines quote.
aerodrag_run read_aerodrag(const std::string& text) {
    aerodrag_run result;
    result.run = k2test::run_block_reader(
        text, "m.kmf", [&](command_file_type*& current) { read_aerodrag_block(current, result.list); });
    return result;
}

// An element sub-block holding `lines` (each ended by " ;\n").
std::string element_text(const std::vector<std::string>& lines) {
    std::string text = "begin aerodrag_element ;\n";
    for (const std::string& line : lines) text += "  " + line + " ;\n";
    return text + "end aerodrag_element ;\nend aerodrag ;\n";
}

// Uses commands that are all accepted, so the exact log comparison also proves that nothing was
// reported besides the two success lines.
TEST(AerodragBlock, AFullElementIsReadWithItsRows) {
    const aerodrag_run r = read_aerodrag(
        element_text({"mbdy_name tower", "aerodrag_sections uniform 4.5", "nsec 2", "sec 0.0 1.2 4.0",
                       "sec 10.0 1.0 2.0"}) + "next ;\n");
    EXPECT_EQ(r.run.log, (std::vector<std::string>{" aerodrag element commands read with succes",
                                                   " Aerodrag commands read with succes"}));
    // The reader must consume the block's own end line and stop there, leaving the following word
    // for its caller.
    EXPECT_EQ(r.run.next_word, "next");
    ASSERT_EQ(r.list->count, 1);
    const aerodrag_element_type& e = r.list->elements.front();
    EXPECT_EQ(e.main_body_name, "tower");
    EXPECT_EQ(e.section_distribution, "uniform");
    // The count 4.5 is rounded to 5; cutting off the fraction would give 4.
    EXPECT_EQ(e.section_count, 5);
    ASSERT_EQ(e.row_count, 2);
    EXPECT_EQ(e.rows[1].z, 10.0);
    EXPECT_EQ(e.rows[1].drag_coefficient, 1.0);
    EXPECT_EQ(e.rows[1].diameter, 2.0);
    // No update_states command was given, so this is the default.
    EXPECT_TRUE(e.update_states);
}

TEST(AerodragBlock, UpdateStatesIsTrueOnlyForAWholeOne) {
    // The number is cut to its whole part before it is compared with 1, so 1.7 counts as 1 and is
    // true. This differs from the section count, where 4.5 is rounded up to 5.
    for (const auto& [word, flag] : std::vector<std::pair<std::string, bool>>{{"1.7", true}, {"2", false}, {"0", false}}) {
        SCOPED_TRACE(word);
        const aerodrag_run r = read_aerodrag(element_text({"update_states " + word}));
        EXPECT_EQ(r.list->elements.front().update_states, flag);
    }
    // An unreadable word keeps the default true and does not end the element. The reader goes on
    // to the element's end line, where it finds that needed commands such as mbdy_name were never
    // given, and the block still finishes normally.
    const aerodrag_run r = read_aerodrag(element_text({"update_states often"}));
    EXPECT_TRUE(r.list->elements.front().update_states);
    EXPECT_EQ(r.run.log, (std::vector<std::string>{
                             " *** ERROR *** Error reading parameters in command line: update_states often",
                             " *** ERROR *** Error in command line 2 Masterfile name: m.kmf",
                             " *** ERROR *** Not all needed aerodrag element commands present - error",
                             " Aerodrag commands read with succes"}));
}

TEST(AerodragBlock, LinesThatEndTheElementLeaveTheRestToTheBlockReader) {
    struct refused_case {
        std::vector<std::string> lines;  // the last one ends the element reader
        std::vector<std::string> messages;
    };
    // Each case stops the element reader at its last line. An unknown distribution does so without
    // a message of its own, while the others say why: a limit of 100000 exceeded, rows before
    // nsec, more rows than nsec, a negative z or a missing parameter.
    const std::vector<refused_case> cases = {
        {{"aerodrag_sections cosine 5"}, {}},
        {{"aerodrag_sections uniform 100001"}, {" *** ERROR *** Number of aerodrag sections above 100000 - ERROR"}},
        {{"nsec 100001"}, {" *** ERROR *** Number of aerodrag section rows above 100000 - ERROR"}},
        {{"sec 0 1 1"}, {" *** ERROR *** Error in aerodrag element data command - ndata not specifyed before data"}},
        {{"nsec 1", "sec 0 1 1", "sec 1 1 1"}, {" *** ERROR *** More input sections rows than specified in nsec"}},
        {{"nsec 2", "sec -0.01 1 1"}, {" *** ERROR *** Z in aerodrag element section 1 <0.0 - Error"}},
        {{"nsec 2", "sec 0 1"},
         {" *** ERROR *** Not correct number of parameters in command line",
          " *** ERROR *** Error reading parameters in command line: sec 0"}},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        std::vector<std::string> lines = c.lines;
        // This command is valid inside an element but unknown to the block reader, so the
        // complaint about it proves that the element reader had already returned.
        lines.push_back("mbdy_name tower");
        const aerodrag_run r = read_aerodrag(element_text(lines));
        std::vector<std::string> expected = c.messages;
        // The block reader meets the next line of the element, and takes the
        // element's end line for its own.
        expected.push_back(" *** ERROR *** Error in command line " + std::to_string(c.lines.size() + 2) +
                           " Masterfile name: m.kmf - unknown command: mbdy_name");
        expected.push_back(" Aerodrag commands read with succes");
        EXPECT_EQ(r.run.log, expected);
        // The element's end line has closed the block, so the word left over is the "end" of the
        // real "end aerodrag" line.
        EXPECT_EQ(r.run.next_word, "end");
    }
}

TEST(AerodragBlock, ReportedLinesDoNotEndTheElement) {
    const aerodrag_run r = read_aerodrag(
        "begin tower_drag ;\n" +
        element_text({"aerodrag_sections uniform 1", "nsec 3", "sec -1e-7 1.2 4", "sec 5 1.1 3", "sec 6 1.0 2",
                      "drag 1.0", "mbdy_name tower"}));
    EXPECT_EQ(r.run.log,
              (std::vector<std::string>{
                  " Error in command line 1 Masterfile name: m.kmf - unknown block: tower_drag",
                  " *** ERROR *** Number of aerodrag sections less than 2 - ERROR",
                  " *** ERROR *** Number of aerodrag sections is set to 2 - continuing",
                  " *** ERROR *** Error in command line 8 Masterfile name: m.kmf - unknown command: drag",
                  " aerodrag element commands read with succes", " Aerodrag commands read with succes"}));
    const aerodrag_element_type& e = r.list->elements.front();
    EXPECT_EQ(e.section_count, 2);
    ASSERT_EQ(e.rows.size(), 3u);
    EXPECT_EQ(e.rows[2].z, 6.0);
    EXPECT_EQ(e.rows[2].diameter, 2.0);
}

// The drag is interpolated between the rows around a section: a row whose z
// repeats or falls refuses the model, after the error line and the line's.
TEST(AerodragBlock, StationsThatDoNotIncreaseRefuseTheModel) {
    // One value equal to the previous z of 5 and one below it, since both must be refused.
    for (const std::string z : {"5", "4.9"}) {
        SCOPED_TRACE(z);
        k2test::command_text file(
            element_text({"mbdy_name tower", "aerodrag_sections uniform 4", "nsec 3", "sec 0 1.2 4", "sec 5 1.1 3",
                          "sec " + z + " 1.0 2"}),
            "m.kmf");
        // The list and the log capture live outside the call because it throws; the messages have
        // to be read after the exception has passed.
        std::unique_ptr<aerodrag_element_list> list;
        numerics::log_capture log;
        EXPECT_THROW(read_aerodrag_block(file.current, list), numerics::model_error);
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{
                      " *** ERROR **** Z in aerodrag element section data not continously increasing - Error",
                      " *** ERROR *** Error in command line 7 Masterfile name: m.kmf"}));
    }
}

// A main body "tower" with a straight centre line down the z axis of the
// given length, and an element of `n` sections on it with the given rows.
struct tower {
    std::vector<main_body_type> main_bodies;
    aerodrag_element_type element;
    tower(double length, std::int32_t n, std::vector<aerodrag_row_type> rows) {
        main_body_type& body = main_bodies.emplace_back();
        body.name = "tower";
        body.c2_def = std::make_shared<c2_def_type>();
        // Three points at 0, half and full length, for example 0, 10 and 20 m, all on the z axis,
        // so distance along the curve equals z and expected values can be worked out by hand.
        body.c2_def->nsec = 3;
        for (int i = 0; i < 3; ++i) {
            c2_section_type& s = body.c2_def->sec.emplace_back();
            s.position = Eigen::Vector3d(0.0, 0.0, 0.5 * length * i);
            s.defined = true;
        }
        element.main_body_name = "tower";
        element.section_distribution = "uniform";
        element.section_count = n;
        // The count has to be taken before the rows are moved into the element, because the
        // moved-from vector no longer holds them reliably.
        element.row_count = static_cast<std::int32_t>(rows.size());
        element.rows = std::move(rows);
    }
};

TEST(AerodragSections, PlacedAtEqualCurveStepsFromTheStartToTheEndOfTheCentreLine) {
    tower t(20.0, 5, {{0.0, 1.2, 4.0}});
    init_aerodrag_element(t.element, t.main_bodies);
    ASSERT_EQ(t.element.sections.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const aerodrag_section_type& s = t.element.sections[i];
        Eigen::Vector3d position;
        Eigen::Matrix3d frame;
        // Five sections make four equal steps, so section i lies at curve parameter 0.25 i, which
        // is 5 i metres on this 20 m line.
        evaluate_c2_curve(*t.main_bodies[0].c2_def, 0.25 * i, position, frame);
        EXPECT_NEAR((s.initial_position - position).norm(), 0.0, 1e-14);
        EXPECT_NEAR(s.initial_position(2), 5.0 * i, 1e-12);
        EXPECT_TRUE(s.initial_frame.isApprox(frame, 1e-14));
        EXPECT_EQ(s.initial_frame_t, s.initial_frame.transpose());
        EXPECT_NEAR(s.distance, 5.0 * i, 1e-12);  // the sum of the chords
        // Placing the sections leaves the relative distance at zero; only the absolute distance is
        // filled in.
        EXPECT_EQ(s.relative_distance, 0.0);
    }
}

TEST(AerodragSections, CoefficientAndDiameterAreInterpolatedByDistance) {
    // Four sections on 15 m lie 5 m apart. At 5 m the values are halfway between the rows, 1.1 and
    // 3. At 15 m the slope of the last interval is carried on: 1.0 - 0.5 * 0.2 = 0.9 and 2 - 0.5 *
    // 2 = 1.
    tower t(15.0, 4, {{0.0, 1.2, 4.0}, {10.0, 1.0, 2.0}});
    numerics::log_capture capture;
    init_aerodrag_element(t.element, t.main_bodies);
    // Continuing past the last row is done without any message.
    EXPECT_TRUE(capture.lines().empty());
    ASSERT_EQ(t.element.sections.size(), 4u);
    // Distances 0, 5, 10, 15: the last is continued beyond the last row.
    const double coefficients[] = {1.2, 1.1, 1.0, 0.9};
    const double diameters[] = {4.0, 3.0, 2.0, 1.0};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(t.element.sections[i].drag_coefficient, coefficients[i], 1e-12);
        EXPECT_NEAR(t.element.sections[i].diameter, diameters[i], 1e-12);
    }
}

TEST(AerodragSections, ANegativeDiameterIsReportedAndSetToZero) {
    // The second section is at 18 m, between the rows at 10 and 20 m, where the diameter is 2 -
    // 0.8 * 4 = -1.2. Only the diameter is replaced by zero; the coefficient keeps its
    // interpolated 1.0.
    tower t(18.0, 2, {{0.0, 1.2, 4.0}, {10.0, 1.0, 2.0}, {20.0, 1.0, -2.0}});
    numerics::log_capture capture;
    init_aerodrag_element(t.element, t.main_bodies);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 tests for a prefix. The prefix stops after the first digit of the
    // radius, so 18 and 17.99... both match, and the full number is then parsed from the last word
    // and compared with a tolerance.
    EXPECT_EQ(lines[0].rfind(" *** ERROR *** In aerodrag of tower the diameter is negative at radius 1", 0), 0u);
    EXPECT_NEAR(std::stod(lines[0].substr(lines[0].rfind(' '))), 18.0, 1e-12);
    EXPECT_EQ(lines[1], " Local diameter is internally set to zero!");
    EXPECT_NEAR(t.element.sections[1].drag_coefficient, 1.0, 1e-12);
    EXPECT_EQ(t.element.sections[1].diameter, 0.0);
    EXPECT_EQ(t.element.sections[0].diameter, 4.0);
}

TEST(AerodragSections, OneRowHoldsEverywhereAndNoRowGivesNoDrag) {
    // The only row is at z = 2 while the sections are at 0, 5 and 10 m, so its values must hold on
    // both sides of it.
    tower one(10.0, 3, {{2.0, 0.7, 1.5}});
    init_aerodrag_element(one.element, one.main_bodies);
    tower none(10.0, 3, {});
    init_aerodrag_element(none.element, none.main_bodies);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(one.element.sections[i].drag_coefficient, 0.7);
        EXPECT_EQ(one.element.sections[i].diameter, 1.5);
        EXPECT_EQ(none.element.sections[i].drag_coefficient, 0.0);
        EXPECT_EQ(none.element.sections[i].diameter, 0.0);
    }
}

// A section of diameter 2 and coefficient 0.6 whose first axis is global y,
// in a constant wind along global y.
struct drag_case {
    wind_input wind;
    aerodrag_element_list list;
    // Points into the list held by this same object, so a copy of the struct would still refer to
    // the section of the first one.
    aerodrag_section_type* section = nullptr;
    explicit drag_case(double wsp) {
        wind.settings.wsp = wsp;
        wind.settings.shear_type = 1;
        wind.settings.center_pos0 = {0.0, 0.0, -90.0};
        wind.settings.density = 1.225;
        // Swallows whatever init_wind logs, so the setup adds nothing to the test output.
        numerics::log_capture quiet;
        init_wind(wind, 100.0);
        section = &list.elements.emplace_back().sections.emplace_back();
        // The columns are the section axes in global coordinates: the first is (0, 1, 0), the
        // second (-1, 0, 0). The transpose, which turns global vectors into section axes, is set
        // by hand because no placement code runs here.
        section->frame << 0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;
        section->frame_t = section->frame.transpose();
        section->position = Eigen::Vector3d(3.0, 4.0, -50.0);
        section->drag_coefficient = 0.6;
        section->diameter = 2.0;
    }
};

TEST(AerodragLoads, DragIsHalfRhoVSquaredDTimesCPerSectionAxis) {
    for (const double wsp : {10.0, -10.0}) {
        SCOPED_TRACE(wsp);
        drag_case c(wsp);
        compute_aerodrag_loads(&c.list, c.wind, wind_clock{});
        // 0.5 * 1.225 * 10^2 * 2 * 0.6, for a wind from either side.
        EXPECT_NEAR(c.section->force(0), 73.5, 1e-9);
        EXPECT_EQ(c.section->force(1), 0.0);
        EXPECT_EQ(c.section->force(2), 0.0);
        EXPECT_EQ(c.section->moment, Eigen::Vector3d::Zero());
        // The wind is stored in global axes, where y has index 1, and the relative velocity in
        // section axes, where the same direction has index 0.
        EXPECT_NEAR(c.section->wind_velocity(1), wsp, 1e-5);
        EXPECT_NEAR(c.section->relative_velocity(0), wsp, 1e-5);
    }
    // A section that moves with the wind feels none.
    drag_case c(10.0);
    // The section velocity is given in global axes and is subtracted from the wind: 10 - 10 leaves
    // nothing to cause drag.
    c.section->velocity = Eigen::Vector3d(0.0, 10.0, 0.0);
    compute_aerodrag_loads(&c.list, c.wind, wind_clock{});
    EXPECT_NEAR(c.section->force.norm(), 0.0, 1e-9);
}

TEST(AerodragLoads, TheRampFadesTheDragInBetweenFiveAndTenSeconds) {
    drag_case c(10.0);
    struct ramp_point {
        double time, factor;
    };
    // The points lie at the start, just before 5 s, midway, at the end of the ramp and well after
    // it; 7.5 s gives half of 73.5.
    for (const ramp_point p : {ramp_point{0.0, 0.0}, {4.9, 0.0}, {7.5, 0.5}, {10.0, 1.0}, {30.0, 1.0}}) {
        SCOPED_TRACE(p.time);
        // The first argument asks for a wind update and is true only at time 0, so the later
        // points reuse the wind stored by that first call.
        compute_aerodrag_loads_ramped(p.time == 0.0, &c.list, c.wind, wind_clock{p.time, 0.02, 100.0});
        EXPECT_NEAR(c.section->force(0), p.factor * 73.5, 1e-9);
        EXPECT_NEAR(c.section->drag_force(0), 73.5, 1e-9);  // kept unfaded
    }
    // Without the update the stored wind is used.
    c.section->wind_velocity = Eigen::Vector3d(0.0, 20.0, 0.0);
    // At 12 s the ramp is complete, so the factor comes from the wind alone: 20 instead of 10
    // gives four times the drag. A recomputed wind would have overwritten the 20.
    compute_aerodrag_loads_ramped(false, &c.list, c.wind, wind_clock{12.0, 0.02, 100.0});
    EXPECT_NEAR(c.section->force(0), 4.0 * 73.5, 1e-9);
}

}  // namespace
