// The hydro block: water properties, hydro elements and the placing of their
// sections along the main body.
#include "multibody/loads/hydro_block.hpp"

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loads_test_support.hpp"
#include "multibody/body/c2_def.hpp"
#include "multibody/body/main_body.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/loads/aerodrag.hpp"
#include "multibody/loads/soil_elements.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/command_text.hpp"

namespace {

using namespace multibody;
using lines = std::vector<std::string>;

// Factor handed to the block reader for the angles in the command file: 30 becomes pi / 6 and 90
// becomes pi / 2 in the first test.
constexpr double deg = std::numbers::pi / 180.0;

// Result of one read. The loads pointer starts null and is filled by the reader, so a test can
// hand the same object to a second read and check what is kept.
struct hydro_run {
    std::unique_ptr<hydro_loads_type> loads;
    k2test::block_run run;
};

// Feeds the text to the hydro block reader under the file name m.kmf. The log lines and the word
// that follows the block come back in run, the data in loads.
hydro_run read_hydro(const std::string& text) {
    hydro_run result;
    result.run = k2test::run_block_reader(
        text, "m.kmf", [&](command_file_type*& current) { read_hydro_block(current, result.loads, deg); });
    return result;
}

// Common tail of the messages about a refused line. For a word the reader does not know, the tests
// append " - unknown command: " and the word. The file name must match the one used in read_hydro.
std::string line_error(int line) {
    return " *** ERROR *** Error in command line " + std::to_string(line) + " Masterfile name: m.kmf";
}

TEST(HydroBlock, ReadsWaterPropertiesAndElements) {
    // The trailing numbers count the command lines, because the expected messages quote them.
    // Adding or removing a line here shifts the 19 reported for the unknown block.
    const hydro_run r = read_hydro(
        "begin water_properties ;\n"           // 1
        "  rho 1025 ;\n"                       // 2
        "  mwl -20 ;\n"                        // 3
        "  current 1.5 2.0 0.5 30 ;\n"         // 4
        "  wave_direction 90 ;\n"              // 5
        "  mudlevel 30 ;\n"                    // 6
        "  water_kinematics_dll wave.dll x ;\n"  // 7
        "end water_properties ;\n"             // 8
        "begin hydro_element ;\n"              // 9
        "  mbdy_name pile ;\n"                 // 10
        "  hydrosections auto 2 ;\n"           // 11
        "  buoyancy 1.9 ;\n"                   // 12
        "  update_states 0 ;\n"                // 13
        "  update_kinematics 2 ;\n"            // 14
        "  nsec 2 ;\n"                         // 15
        "  sec 0 1 0.7 0 0 6 0.01 ;\n"         // 16
        "  sec 10 1.1 0.8 ;\n"                 // 17
        "end hydro_element ;\n"                // 18
        "begin waves ;\n"                      // 19
        "end hydro ;\n"
        "next ;\n");
    // An unknown block is reported and passed over: the hydro block still reads on to its own end
    // and logs success.
    EXPECT_EQ(r.run.log, (lines{" Hydroload water properties commands read with succes",
                                " Reading data of hydro element connected to mbdy : pile",
                                " Hydroload element commands read with succes",
                                " Error in command line 19 Masterfile name: m.kmf - unknown block: waves",
                                " Hydrodynamic commands read with succes"}));
    // The reader consumes the line "end hydro" and stops at the word after it, where the caller
    // goes on reading.
    EXPECT_EQ(r.run.next_word, "next");
    ASSERT_TRUE(r.loads);
    const water_properties_type& w = r.loads->water;
    EXPECT_EQ(w.rho, 1025.0);
    EXPECT_EQ(w.mwl, -20.0);
    // The text sets no gravity, so this is the default. It is 9.81 rounded to single precision and
    // widened to double, which is why the exact comparison needs the long literal.
    EXPECT_EQ(w.gravity, 9.8100004196167);
    // The kind 1.5 is rounded to the nearest whole number, with halves going away from zero, so it
    // gives 2.
    EXPECT_EQ(w.current_kind, 2);
    EXPECT_EQ(w.current_speed, 2.0);
    EXPECT_EQ(w.current_exponent, 0.5);
    EXPECT_DOUBLE_EQ(w.current_direction, std::numbers::pi / 6.0);
    EXPECT_DOUBLE_EQ(w.wave_direction, std::numbers::pi / 2.0);
    EXPECT_EQ(w.mudlevel, 30.0);
    // Reading the plug-in command leaves the pointer null, so later code cannot take the command's
    // presence in the file to mean that a plug-in is attached.
    EXPECT_EQ(w.kinematics_dll, nullptr);
    ASSERT_EQ(r.loads->element_count, 1);
    const hydro_element_type& e = r.loads->elements.front();
    EXPECT_EQ(e.main_body_name, "pile");
    EXPECT_EQ(e.distribution, "auto");
    EXPECT_EQ(e.distribution_count, 2);
    // Switches do not follow the rounding of the counts. 1.9 is on while 2 is off, as when the
    // fraction is dropped and the result compared with 1; rounding 1.9 to 2 would turn this switch
    // off.
    EXPECT_TRUE(e.buoyancy);
    EXPECT_FALSE(e.update_states);
    EXPECT_FALSE(e.update_kinematics);
    // No command in the text sets this switch, so it shows the default.
    EXPECT_TRUE(e.added_mass_as_matrix);
    ASSERT_EQ(e.section_rows_12.size(), 2u);
    // A row may stop early: seven values are given here and three in the next row, and the rest of
    // the 12 are filled with zeros.
    EXPECT_EQ(e.section_rows_12[0], (std::vector<double>{0, 1, 0.7, 0, 0, 6, 0.01, 0, 0, 0, 0, 0}));
    EXPECT_EQ(e.section_rows_12[1], (std::vector<double>{10, 1.1, 0.8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(HydroBlock, ASecondBlockKeepsTheWaterAndAppendsElements) {
    // The first read creates the loads object with water data and no elements, the state that the
    // second read has to build on.
    hydro_run r = read_hydro("begin water_properties ;\n rho 1025 ;\n mwl -5 ;\nend water_properties ;\nend hydro ;\n");
    EXPECT_EQ(r.loads->element_count, 0);
    EXPECT_EQ(r.run.log, (lines{" Hydroload water properties commands read with succes",
                                " Hydrodynamic commands read with succes"}));
    // The lambda passes the existing object instead of a null pointer, so the reader must add to
    // it. Replacing it would lose the density and the water level checked below.
    k2test::run_block_reader("begin hydro_element ;\nend hydro_element ;\nbegin hydro_element ;\n"
                             "mbdy_name b ;\nend hydro_element ;\nend hydro ;\n",
                             "m.kmf", [&](command_file_type*& current) { read_hydro_block(current, r.loads, deg); });
    EXPECT_EQ(r.loads->water.rho, 1025.0);
    EXPECT_EQ(r.loads->water.mwl, -5.0);
    ASSERT_EQ(r.loads->element_count, 2);
    // An element block without any command still counts as an element, with an empty name. Indices
    // into the elements therefore follow the blocks in the file, filled or not.
    EXPECT_EQ(r.loads->elements[0].main_body_name, "");
    EXPECT_EQ(r.loads->elements[1].main_body_name, "b");
}

TEST(WaterProperties, MessagesAndRefusedLines) {
    struct water_case {
        std::string text;  // the sub-block's lines before its end
        lines messages;
        // The current kind and speed expected after the read, which show whether a refused line
        // left the earlier values alone.
        std::int32_t kind;
        double speed;
    };
    // Both rho and mwl are required. The first case gives just rho and gets this message, while
    // the second gives both, in reverse order, and succeeds.
    const std::string not_all = " *** ERROR *** Not all needed hydroload water properties commands present - error";
    // The range is checked after rounding: 2.5 becomes 3 and -0.5 becomes -1, so both are refused.
    const std::string refused_kind = " *** ERROR *** Current kind must be 0, 1 or 2 - current command ignored";
    // In the fourth case a valid current line comes first. The refused second line changes
    // nothing, so kind 1 and speed 3 remain; where no valid line came before, both stay 0.
    const std::vector<water_case> cases = {
        {" rho 1 ;\n", {not_all}, 0, 0.0},
        {" mwl 2 ;\n rho 1 ;\n",
         {" In hydroload: MWL is greater than zero!, please check input",
          " Hydroload water properties commands read with succes"},
         0, 0.0},
        {" waves 2 ;\n", {line_error(2) + " - unknown command: waves", not_all}, 0, 0.0},
        {" current 1 3 0 0 ;\n current -0.5 1 0 0 ;\n", {refused_kind, line_error(3), not_all}, 1, 3.0},
        {" current 3 1 0 0 ;\n", {refused_kind, line_error(2), not_all}, 0, 0.0},
        {" current 2.5 1 0 0 ;\n", {refused_kind, line_error(2), not_all}, 0, 0.0},
    };
    for (const water_case& c : cases) {
        SCOPED_TRACE(c.text);
        const hydro_run r = read_hydro("begin water_properties ;\n" + c.text + "end water_properties ;\nend hydro ;\n");
        lines expected = c.messages;
        // The closing message of the outer block comes even when the water sub-block failed, so it
        // does not mean that the water data are complete.
        expected.push_back(" Hydrodynamic commands read with succes");
        EXPECT_EQ(r.run.log, expected);
        EXPECT_EQ(r.loads->water.current_kind, c.kind);
        EXPECT_EQ(r.loads->water.current_speed, c.speed);
    }
}

TEST(WaterProperties, AnUnreadableNumberHandsTheRestToTheBlock) {
    const hydro_run r = read_hydro("begin water_properties ;\n rho heavy ;\n mwl -3 ;\nend water_properties ;\n"
                                   "after ;\nend hydro ;\n");
    // The sub-block's own end closes the hydro block.
    EXPECT_EQ(r.run.log, (lines{" *** ERROR *** Error reading parameters in command line: rho heavy",
                                line_error(3) + " - unknown command: mwl", " Hydrodynamic commands read with succes"}));
    // The hydro block is already closed by the inner end, so reading stops at this word and the
    // real "end hydro" is left unread.
    EXPECT_EQ(r.run.next_word, "after");
    // Neither value was stored: rho failed to parse and mwl never reached the water reader. These
    // are the defaults.
    EXPECT_EQ(r.loads->water.rho, 1000.0);
    EXPECT_EQ(r.loads->water.mwl, 0.0);
}

TEST(HydroElement, RefusedAndFaultyLines) {
    const std::string head = "begin hydro_element ;\n mbdy_name pile ;\n hydrosections uniform 3 ;\n";  // lines 1-3
    const std::string read = " Reading data of hydro element connected to mbdy : pile";
    const std::string ok = " Hydroload element commands read with succes";
    const std::string not_all = " *** ERROR *** Not all needed hydroload element commands present - error";
    struct element_case {
        std::string lines_text;  // from line 4 on, before the element's end
        lines messages;          // between the name line and the block's end
        // Rows held after the read. Storage follows nsec and not the number of sec lines, so nsec
        // 5 with a single sec line still gives 5.
        std::size_t rows;
        std::string next;        // first word the block reader meets after the element ended early
    };
    // Faults fall into two groups. A row too many, a row before nsec, a negative z, an unreadable
    // row or an nsec above 100000 ends the element. An unreadable switch, an unknown word, or
    // sec_type and nsec after the first row is reported and the element reads on. Fewer rows than
    // nsec are accepted, but no row at all gives the message about missing commands.
    const std::vector<element_case> cases = {
        {" nsec 5 ;\n sec 0 ;\n sec 1 ;\n sec 2 ;\n sec 3 ;\n sec 4 ;\n sec 5 ;\n",
         {" *** ERROR *** More input sections rows than specified in nsec"}, 5, "end"},
        {" sec 0 ;\n", {" *** ERROR *** Error in hydroload tarv element data command - ndata not specifyed before data"},
         0, "end"},
        {" nsec 2 ;\n sec -0.5 ;\n", {" *** ERROR *** Z in hydroload tarv element section 1 <0.0 - Error"}, 2, "end"},
        {" nsec 2 ;\n sec 0 ;\n sec_type 2 ;\n nsec 4 ;\n", {line_error(6), line_error(7), ok}, 2, ""},
        {" nsec 2 ;\n sec 0 1 x ;\n", {" *** ERROR *** Error reading parameters in command line: sec 0"}, 2, "end"},
        {" buoyancy 1 ;\n buoyancy on ;\n nsec 1 ;\n sec 0 ;\n",
         {" *** ERROR *** Error reading parameters in command line: buoyancy on", line_error(5), ok}, 1, ""},
        {" nsec 1 ;\n sec 0 ;\n waves ;\n", {line_error(6) + " - unknown command: waves", ok}, 1, ""},
        {" nsec 5 ;\n sec 0 ;\n", {ok}, 5, ""},
        {" nsec 1 ;\n", {not_all}, 1, ""},
        {" nsec 100001 ;\n", {" *** ERROR *** Number of hydro section rows above 100000 - ERROR"}, 0, "end"},
    };
    for (const element_case& c : cases) {
        SCOPED_TRACE(c.lines_text);
        const hydro_run r = read_hydro(head + c.lines_text + "end hydro_element ;\nend hydro ;\nnext ;\n");
        lines expected{read};
        // The name line comes first in every case because the head is read without error before
        // the case's own lines.
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
        expected.push_back(" Hydrodynamic commands read with succes");
        EXPECT_EQ(r.run.log, expected);
        const hydro_element_type& e = r.loads->elements.front();
        EXPECT_EQ(e.section_rows_12.size(), c.rows);
        // Still 1 in the case that gives sec_type 2 after a row. Rows already stored have 12
        // values, and a late change of type would no longer fit them.
        EXPECT_EQ(e.sec_type, 1);
        EXPECT_TRUE(e.section_rows_15.empty());
        // When the element ends early, its end line closes the hydro block and "end" of "end
        // hydro" is the next word. Otherwise both blocks close properly and "next" follows.
        EXPECT_EQ(r.run.next_word, c.next.empty() ? "next" : "end");
        if (c.lines_text.find("buoyancy") != std::string::npos) {
            EXPECT_TRUE(e.buoyancy);  // the unreadable value left the switch on
        }
    }
}

// The section data are interpolated between the rows around a point: a row
// whose z repeats or falls refuses the model after the error line and the
// line's.
TEST(HydroElement, StationsThatDoNotIncreaseRefuseTheModel) {
    // One value repeats the previous z of 10 and the other falls below it. Equal stations would
    // make the interpolation divide by a zero distance.
    for (const std::string z : {"10", "9.5"}) {
        SCOPED_TRACE(z);
        k2test::command_text file("begin hydro_element ;\n mbdy_name pile ;\n hydrosections uniform 3 ;\n"
                                  " nsec 3 ;\n sec 0 ;\n sec 10 ;\n sec " +
                                      z + " ;\nend hydro_element ;\nend hydro ;\n",
                                  "m.kmf");
        std::unique_ptr<hydro_loads_type> loads;
        // Must exist before the read, so that the lines logged ahead of the throw are caught.
        numerics::log_capture log;
        EXPECT_THROW(read_hydro_block(file.current, loads, deg), numerics::model_error);
        EXPECT_EQ(log.lines(),
                  (lines{" Reading data of hydro element connected to mbdy : pile",
                         " *** ERROR **** Z in hydroload tarv element section data not continously increasing - Error",
                         line_error(7)}));
    }
}

TEST(HydroElement, SectionCountRules) {
    // One distribution line with the messages it causes and the values stored from it.
    struct count_case {
        const char* line;
        lines messages;
        std::string distribution;
        std::int32_t count;
        bool ends_element = false;  // the remaining lines reach the block
    };
    // A uniform distribution needs both ends, so a count below 2 is raised to 2 and reading
    // continues.
    const lines raised{" *** ERROR *** Number of hydro sections less than 2 - ERROR",
                       " *** ERROR *** Number of hydro sections is set to 2 - continuing"};
    // The minimum of 2 does not apply to auto, where 0 is a valid count. An unknown distribution
    // keeps its name but no count and ends the element without a message of its own; a count above
    // 100000 also leaves 0, with a message.
    for (const count_case& c : {count_case{"hydrosections uniform 1", raised, "uniform", 2},
                                count_case{"hydrosections uniform -3", raised, "uniform", 2},
                                count_case{"hydrosections uniform 2.5", {}, "uniform", 3},
                                count_case{"hydrosections auto 0", {}, "auto", 0},
                                count_case{"hydrosections cosine 4", {}, "cosine", 0, true},
                                count_case{"hydrosections uniform 100001",
                                           {" *** ERROR *** Number of hydro sections above 100000 - ERROR"},
                                           "uniform",
                                           0,
                                           true}}) {
        SCOPED_TRACE(c.line);
        const hydro_run r = read_hydro(std::string("begin hydro_element ;\n ") + c.line +
                                       " ;\n nsec 1 ;\n sec 0 ;\n mbdy_name p ;\nend hydro_element ;\nend hydro ;\n");
        const hydro_element_type& e = r.loads->elements.front();
        EXPECT_EQ(e.distribution, c.distribution);
        EXPECT_EQ(e.distribution_count, c.count);
        lines expected = c.messages;
        if (c.ends_element) {
            // The element ended at once; its remaining lines reach the block.
            const char* words[] = {"nsec", "sec", "mbdy_name"};
            for (int line = 3; line <= 5; ++line) {
                expected.push_back(line_error(line) + " - unknown command: " + words[line - 3]);
            }
            expected.push_back(" Hydrodynamic commands read with succes");
            // The element's end line has closed the hydro block, which leaves "end hydro" unread.
            EXPECT_EQ(r.run.next_word, "end");
        } else {
            expected.push_back(" Reading data of hydro element connected to mbdy : p");
            expected.push_back(" Hydroload element commands read with succes");
            expected.push_back(" Hydrodynamic commands read with succes");
        }
        EXPECT_EQ(r.run.log, expected);
    }
}

// A main body "pile" whose centre line runs down the z axis for 20 m, cut
// into bodies whose elements end at 0, 5, 10 and 20 m, and an element on it.
struct placed_pile {
    std::vector<main_body_type> main_bodies;
    structure_type structure;
    hydro_element_type element;
    // Builds the same 20 m line twice: as three centre line points at 0, 10 and 20 m, and as two
    // structure bodies joined at 10 m.
    placed_pile() {
        main_body_type& pile = main_bodies.emplace_back();
        pile.name = "pile";
        pile.c2_def = std::make_shared<c2_def_type>();
        pile.c2_def->nsec = 3;
        for (int i = 0; i < 3; ++i) {
            c2_section_type& s = pile.c2_def->sec.emplace_back();
            s.position = Eigen::Vector3d(0.0, 0.0, 10.0 * i);
            s.defined = true;
        }
        // Nodes at 0, 5 and 10 m. The second body is a single 10 m element, so the uneven node
        // spacing shows up in the auto placement.
        structure.bodies.push_back(loadtest::straight_body({5.0, 5.0}));
        structure.bodies.push_back(loadtest::straight_body({10.0}));
        // Moves the second body's origin to the end of the first; without this both would start at
        // z 0.
        structure.bodies[1].displacements.head(3) = Eigen::Vector3d(0.0, 0.0, 10.0);
        // Ties the main body to the two entries of the structure, listed from the top down.
        pile.body_indices = {0, 1};
        pile.n_body_indices = 2;
        element.main_body_name = "pile";
    }
    // Takes the rows by value because it pads them with zeros, to 12 values for type 1 and 15
    // otherwise. Callers can then list just the leading values they need, such as z alone.
    void rows(std::vector<std::vector<double>> r, std::int32_t type = 1) {
        element.sec_type = type;
        const std::size_t width = type == 1 ? 12 : 15;
        for (auto& row : r) row.resize(width, 0.0);
        // Kept equal to the number of rows, as the reader would have set it from the nsec command.
        element.nsec = static_cast<std::int32_t>(r.size());
        element.rows() = r;
    }
    // Places the sections and returns their distances. Some tests call it just for the placing and
    // then look at element.sections.
    std::vector<double> distances() {
        init_hydro_element(element, main_bodies, structure);
        std::vector<double> d;
        for (const hydro_section_type& s : element.sections) d.push_back(s.distance);
        return d;
    }
};

// The size check ends this helper before the loop can index past the shorter vector; the caller
// still runs on.
void expect_near(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;
}

TEST(HydroSections, PlacedUniformlyOrAtTheBreakpoints) {
    struct placement_case {
        std::string distribution;
        std::int32_t count;
        std::vector<double> rows;  // row distances
        std::vector<double> distances;
    };
    // Uniform spacing is the length over the count less one, 20 / 10 = 2 m. For auto the count is
    // the number of extra points in each interval: with 1, the intervals 0-5, 5-10 and 10-20 gain
    // 2.5, 7.5 and 15. An unknown distribution gives no sections.
    const std::vector<placement_case> cases = {
        {"uniform", 11, {0.0}, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
        // Rows at 0, 8, 16 are fractions 0, 0.5, 1 of the last row; nodes at
        // 0, 0.25, 0.5, 1 of the body: 0.5 and 1 come once.
        {"auto", 0, {0.0, 8.0, 16.0}, {0, 5, 10, 20}},
        {"auto", 1, {0.0, 8.0, 16.0}, {0, 2.5, 5, 7.5, 10, 15, 20}},
        {"auto", 0, {0.0, 4.0}, {0, 5, 10, 20}},
        {"cosine", 3, {0.0}, {}},
    };
    for (const placement_case& c : cases) {
        SCOPED_TRACE(c.distribution + " " + std::to_string(c.count) + " " + std::to_string(c.rows.size()));
        placed_pile p;
        p.element.distribution = c.distribution;
        p.element.distribution_count = c.count;
        std::vector<std::vector<double>> rows;
        for (double z : c.rows) rows.push_back({z});
        p.rows(rows);
        expect_near(p.distances(), c.distances);
        EXPECT_EQ(p.element.section_count, static_cast<std::int32_t>(c.distances.size()));
        for (const hydro_section_type& s : p.element.sections) {
            // The centre line is straight along z from the origin, so a section's position is its
            // distance on the z axis.
            EXPECT_NEAR((s.initial_position - Eigen::Vector3d(0.0, 0.0, s.distance)).norm(), 0.0, 1e-9);
            // Relative to the 20 m of the main body, not to the last row, which lies at 8, 16 or 4
            // m in other uses of the rows or at 0 in the uniform case.
            EXPECT_NEAR(s.relative_distance, s.distance / 20.0, 1e-12);
            EXPECT_EQ(s.initial_frame_t, s.initial_frame.transpose());
        }
    }
}

TEST(HydroSections, AnElementWithoutRowsGetsNoSections) {
    placed_pile p;
    // These settings would give three sections if rows were present, so the empty result comes
    // from the missing rows alone.
    p.element.distribution = "uniform";
    p.element.distribution_count = 3;
    EXPECT_TRUE(p.distances().empty());
    EXPECT_EQ(p.element.section_count, 0);
}

TEST(HydroSections, AMissingMainBodyStopsTheModel) {
    placed_pile p;
    // No main body carries this name. The search must stop the model with a message that names it,
    // not leave the element without sections.
    p.element.main_body_name = "monopile";
    numerics::log_capture capture;
    EXPECT_THROW(init_hydro_element(p.element, p.main_bodies, p.structure), numerics::model_error);
    EXPECT_TRUE(capture.contains("*** ERROR *** Main body not found, name: monopile"));
}

TEST(HydroSections, CoefficientsFollowTheRowsLinearly) {
    placed_pile p;
    p.element.distribution = "uniform";
    // Eleven sections over 20 m lie 2 m apart, so section i is at 2 i metres; the indices below
    // rely on that.
    p.element.distribution_count = 11;
    // z, Ca, Cd, inertia area, added-mass area, D, taper, point Cd, point Ca,
    // point linear Cd, inner area, torsion Cd. The diameter falls from 6 to 4
    // over 16 m and goes on falling beyond the last row.
    p.rows({{0.0, 1.0, 0.6, 28.0, 28.0, 6.0, -0.0625, 0, 0, 0, 3.0, 0.1},
            {8.0, 1.0, 0.7, 24.0, 20.0, 5.0, -0.0625, 0, 0, 0, 3.0, 0.1},
            {8.6, 1.0, 0.7, 24.0, 19.4, 4.925, -0.0625, 2.0, 3.0, 4.0, 3.0, 0.1},
            {16.0, 1.0, 0.8, 20.0, 12.0, 4.0, -0.0625, 0, 0, 0, 3.0, 0.1}});
    p.distances();
    ASSERT_EQ(p.element.sections.size(), 11u);
    const double pi = std::numbers::pi;
    for (const hydro_section_type& s : p.element.sections) {
        SCOPED_TRACE(s.distance);
        // The rows lose 2 m of diameter in 16 m, or 1/8 per metre. At 8.6 m this gives 4.925, the
        // value in the third row.
        const double d = 6.0 - s.distance / 8.0;
        const double r = d / 2.0;
        EXPECT_NEAR(s.diameter, d, 1e-12);
        EXPECT_NEAR(s.radius, r, 1e-12);
        EXPECT_NEAR(s.area, pi * r * r, 1e-10);
        // The taper is the slope of the radius, half that of the diameter: -1/16. At the top, with
        // radius 3, the area changes by about -1.18 square metres per metre.
        EXPECT_NEAR(s.area_slope, 2.0 * pi * r * -0.0625, 1e-12);  // d(area)/ds
        // The rows give an inner area of 3, and the inner radius is that of a circle of this area.
        EXPECT_NEAR(s.inner_radius, std::sqrt(3.0 / pi), 1e-12);
        EXPECT_NEAR(s.area_moment(0), pi / 4.0 * std::pow(r, 4), 1e-9);
        EXPECT_EQ(s.added_mass_coefficient, Eigen::Vector2d(1.0, 1.0));
        EXPECT_EQ(s.torsion_drag_coefficient, 0.1);
    }
    EXPECT_NEAR(p.element.sections[10].diameter, 3.5, 1e-12);  // extrapolated
    // Section 2 is at 4 m, halfway between the rows with 28 and 20.
    EXPECT_NEAR(p.element.sections[2].added_mass_area, 24.0, 1e-12);
    // Beyond 16 m the slope of the last two rows goes on: (12 - 19.4) / 7.4 = -1 per metre, so 12
    // - 4 = 8 at 20 m.
    EXPECT_NEAR(p.element.sections[10].added_mass_area, 8.0, 1e-12);
    // The point coefficients of the row at 8.6 m go to the section at 8 m.
    for (std::size_t i = 0; i < 11; ++i) {
        // Section 4 is the nearest, 0.6 m away against 1.4 m for the one at 10 m. The values
        // arrive whole, not shared or interpolated, and the zeros of the row at 8 m do not
        // displace them.
        const bool has = i == 4;
        EXPECT_EQ(p.element.sections[i].point_drag_coefficient, has ? 2.0 : 0.0) << i;
        EXPECT_EQ(p.element.sections[i].point_added_mass_coefficient, has ? 3.0 : 0.0) << i;
        EXPECT_EQ(p.element.sections[i].point_linear_drag_coefficient, has ? 4.0 : 0.0) << i;
    }
}

TEST(HydroSections, FifteenValueRowsGiveAreaMomentsFromTheRadiiOfGyration) {
    // The same data as one row and as two equal rows. A single row leaves nothing to interpolate
    // between and has to hold over the whole length.
    for (const auto& rows : {std::vector<std::vector<double>>{{0.0, 2.0, 0.5, 1.0, 1.1, 1.2, 0.6, 0.7, 3, 4, 5, 6}},
                             std::vector<std::vector<double>>{{0.0, 2.0, 0.5, 1.0, 1.1, 1.2, 0.6, 0.7, 3, 4, 5, 6},
                                                              {20.0, 2.0, 0.5, 1.0, 1.1, 1.2, 0.6, 0.7, 3, 4, 5, 6}}}) {
        SCOPED_TRACE(rows.size());
        placed_pile p;
        p.element.distribution = "uniform";
        p.element.distribution_count = 3;
        p.rows(rows, 2);
        p.distances();
        for (const hydro_section_type& s : p.element.sections) {
            EXPECT_NEAR(s.area, 2.0, 1e-12);
            // Area times the radius of gyration squared: 2 * 0.5^2 = 0.5 for the first axis and 2
            // * 1^2 = 2 for the second.
            EXPECT_NEAR(s.area_moment(0), 0.5, 1e-12);
            EXPECT_NEAR(s.area_moment(1), 2.0, 1e-12);
            EXPECT_NEAR(s.added_mass_coefficient(1), 1.2, 1e-12);
            EXPECT_NEAR(s.drag_coefficient(0), 0.6, 1e-12);
            EXPECT_NEAR(s.inertia_area(1), 4.0, 1e-12);
            EXPECT_NEAR(s.added_mass_area, 5.0, 1e-12);
            EXPECT_NEAR(s.diameter, 6.0, 1e-12);
            // This row type fills the diameter but leaves radius and taper at zero, so the radius
            // cannot be taken as half the diameter here.
            EXPECT_EQ(s.radius, 0.0);
            EXPECT_EQ(s.taper, 0.0);
        }
    }
}

// The section counts, row counts, section types and current kinds of the
// load blocks: a word, nan or a number beyond int32 once rounded refuses the
// model at its line; fractions are rounded as before.
TEST(LoadBlockWholeNumbers, RefuseTheModelAtTheirLine) {
    hydro_element_type hydro;
    aerodrag_element_type drag;
    soil_element_type soil;
    water_properties_type water;
    using reader = std::function<void(command_file_type*&)>;
    const reader hydro_reader = [&](command_file_type*& c) { read_hydro_element(c, hydro); };
    const reader drag_reader = [&](command_file_type*& c) { read_aerodrag_element(c, drag); };
    const reader soil_reader = [&](command_file_type*& c) { read_soil_element(c, soil); };
    // A factor of 1 leaves the angles as written, since the angles play no part in this test.
    const reader water_reader = [&](command_file_type*& c) { read_water_properties(c, water, 1.0); };
    const struct {
        // Refers to one of the four readers above, which outlive the table.
        const reader& read;
        const char* text;
        // The part of the message between the common start and the line number: the command, the
        // value as written and the reason.
        const char* line;
    } cases[] = {
        {hydro_reader, "hydrosections uniform x ;", "hydrosections uniform - the section count x is not a whole number"},
        {hydro_reader, "nsec 1e308 ;", "nsec - the row count 1e308 is above 2147483647"},
        {hydro_reader, "sec_type nan ;", "sec_type - the section type nan is not a whole number"},
        {water_reader, "current two 1 0 0 ;", "current - the current kind two is not a whole number"},
        {water_reader, "current -2147483648.5 1 0 0 ;", "current - the current kind -2147483648.5 is below -2147483648"},
        {drag_reader, "aerodrag_sections uniform 2147483648 ;",
         "aerodrag_sections uniform - the section count 2147483648 is above 2147483647"},
        {drag_reader, "nsec ten ;", "nsec - the row count ten is not a whole number"},
        {soil_reader, "soilsections uniform inf ;", "soilsections uniform - the section count inf is above 2147483647"},
    };
    // The limit applies to the rounded value: -2147483648.5 rounds to one below the smallest
    // int32. Infinity is reported as above the limit, while nan counts as not a whole number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Exactly one line is expected, so a refusal must not be followed by further messages.
        EXPECT_EQ(k2test::refusal_lines(std::string(c.text) + "\nend ;\n", "m.kmf", c.read),
                  lines{" *** ERROR *** Error reading parameters in command line: " + std::string(c.line) +
                        ". Line number: 1 Masterfile name: m.kmf"});
    }
    // Rounded as before.
    k2test::command_text file("hydrosections uniform 4.4 ;\nsec_type 1.6 ;\nnsec 2.5 ;\nend ;\n");
    numerics::log_capture capture;
    hydro_element_type rounded;
    // The values are stored although this element has neither a name nor rows.
    read_hydro_element(file.current, rounded);
    // 4.4 goes down to 4, 1.6 up to 2, and the half in 2.5 away from zero to 3.
    EXPECT_EQ(rounded.distribution_count, 4);
    EXPECT_EQ(rounded.sec_type, 2);
    EXPECT_EQ(rounded.nsec, 3);
    k2test::command_text current_file("current 1.6 0.5 1 0 ;\nend ;\n");
    water_properties_type rounded_water;
    read_water_properties(current_file.current, rounded_water, 1.0);
    // 1.6 rounds to 2, which is still within the accepted kinds 0 to 2.
    EXPECT_EQ(rounded_water.current_kind, 2);
}

}  // namespace
