// The soil block and its elements: reading, placing the sections along the
// centre line and storing their reference state.
#include "multibody/loads/soil_elements.hpp"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "multibody/body/main_body.hpp"
#include "multibody/loads/soil_springs.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/command_text.hpp"

namespace {

using namespace multibody;

// Runs the soil block reader on `text` (the lines after "begin soil ;"),
// with the data files given written beside the model file.
struct soil_run {
    // Null until read_soil_block has created the list, which is why tests assert the pointer
    // before they use it.
    std::unique_ptr<soil_element_list> list;
    k2test::block_run run;
};

// The data files are written inside the callback, just before the reader runs, because their
// relative names must resolve in the directory that is current at that moment.
soil_run read_soil(const std::string& text, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    soil_run result;
    result.run = k2test::run_block_reader(text, "m.kmf", [&](command_file_type*& current) {
        for (const auto& [name, contents] : files) {
            // The temporary stream closes at the end of this statement, so the contents are on
            // disk before the reader opens the file.
            std::ofstream(name) << contents;
        }
        read_soil_block(current, result.list);
    });
    return result;
}

// Both depths, -50 and 50, carry the same row, so the table does not vary with depth: zero at
// deflection 0 and `value` at deflection 1. A value of 2.0 is stored as 2000.
std::string set_text(int set, const std::string& component, double value) {
    return "#" + std::to_string(set) + "\n" + component + "\n2 2\n0 1\n-50 0 " + std::to_string(value) +
           "\n50 0 " + std::to_string(value) + "\n";
}

// Each `set` line reads at once from the latest `datafile`, so set 3 comes from soil_a.dat and set
// 0 from soil_b.dat. The number may be written as a real, as in `0.0`, provided it is whole.
TEST(SoilBlock, AnElementTakesOneSpringPerSetFromTheFileNamedBeforeIt) {
    const soil_run r = read_soil(
        "begin soil_element ;\n"
        "  mbdy_name pile ;\n"
        "  datafile soil_a.dat ;\n"
        "  set 3 ;\n"
        "  datafile soil_b.dat ;\n"
        "  set 0.0 ;\n"
        "  soilsections uniform 2.5 ;\n"
        "  damping_k_factor 0.05 ;\n"
        "end soil_element ;\n"
        "begin soil_elements ;\n"
        "end soil ;\n"
        "next ;\n",
        {{"soil_a.dat", set_text(3, "lateral", 2.0)}, {"soil_b.dat", set_text(0, "axial", 5.0)}});
    EXPECT_EQ(r.run.log, (std::vector<std::string>{" Succes opening soil_a.dat", " Succes opening soil_b.dat",
                                                   " Soil element commands read with succes",
                                                   " *** ERROR ***  in command line 10 Masterfile name: m.kmf"
                                                   " - unknown block: soil_elements",
                                                   " Soil commands read with succes"}));
    EXPECT_EQ(r.run.next_word, "next");
    ASSERT_TRUE(r.list);
    ASSERT_EQ(r.list->count, 1);
    const soil_element_type& e = r.list->elements.front();
    EXPECT_EQ(e.main_body_name, "pile");
    // The 2.5 in the input is rounded to 3.
    EXPECT_EQ(e.section_count, 3);
    EXPECT_EQ(e.damping_factor, 0.05);
    // One field serves all `set` lines, so it keeps the number of the last one read.
    EXPECT_EQ(e.set_number, 0);
    ASSERT_EQ(e.spring_count, 2);
    EXPECT_EQ(e.springs[0].component_name, "lateral");
    EXPECT_EQ(e.springs[0].values(0, 1), 2000.0);
    EXPECT_EQ(e.springs[1].component_name, "axial");
    EXPECT_EQ(e.springs[1].values(0, 1), 5000.0);
    EXPECT_EQ(e.interpolation_method, "linear");
}

// The word is read as a real and rounded before the limit is applied: 2.5 gives 3 with no message,
// while 1, 0 and -1.5 are reported and raised to 2.
TEST(SoilBlock, SectionCountsBelowTwoAreRaisedToTwo) {
    struct count_case {
        const char* word;
        std::int32_t sections;
        bool raised;
    };
    for (const count_case& c : {count_case{"2.5", 3, false}, {"2", 2, false}, {"1", 2, true}, {"0", 2, true},
                                {"-1.5", 2, true}}) {
        SCOPED_TRACE(c.word);
        const soil_run r = read_soil(std::string("begin soil_element ;\n  body_name pile ;\n  soilsections uniform ") +
                                     c.word + " ;\nend soil_element ;\nend soil ;\n");
        std::vector<std::string> expected;
        if (c.raised) {
            expected = {" *** ERROR *** Number of soil sections less than 2 - ERROR",
                        " *** ERROR *** Number of soil sections is set to 2 - continuing"};
        }
        // A body name and a section count do not complete an element. The message takes the place
        // of the element's success line, yet the element stays in the list and the block is read
        // to its end.
        expected.push_back(" *** ERROR *** Not all needed soil element commands present - ERROR");
        expected.push_back(" Soil commands read with succes");
        EXPECT_EQ(r.run.log, expected);
        EXPECT_EQ(r.list->elements.front().section_count, c.sections);
        EXPECT_EQ(r.list->elements.front().damping_factor, 0.0);
    }
}

TEST(SoilBlock, ARefusedLineLeavesTheRestOfTheElementToTheBlockReader) {
    struct refused_case {
        const char* line;
        std::vector<std::string> messages;
    };
    // An unknown distribution word such as `cosine` is refused without a message of its own. The
    // count 100001 is the first whole number above the limit.
    const std::vector<refused_case> cases = {
        {"soilsections cosine 4", {}},
        {"soilsections uniform 100001", {" *** ERROR *** Number of soil sections above 100000 - ERROR"}},
        {"set 1", {" *** ERROR *** Error in soil element input, filename not specified before set, line 2"}},
        {"damping_k_factor stiff",
         {" *** ERROR *** Error reading parameters in command line: damping_k_factor stiff"}},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.line);
        const soil_run r = read_soil(std::string("begin soil_element ;\n  ") + c.line +
                                     " ;\n  body_name pile ;\nend soil_element ;\nend soil ;\n");
        std::vector<std::string> expected = c.messages;
        expected.push_back(" *** ERROR ***  in command line 3 Masterfile name: m.kmf - unknown command: body_name");
        expected.push_back(" Soil commands read with succes");
        EXPECT_EQ(r.run.log, expected);
        EXPECT_EQ(r.run.next_word, "end");  // the block's own end line is left over
        // The name came after the refused line, so it never reached the element, which is
        // nevertheless in the list.
        EXPECT_TRUE(r.list->elements.front().main_body_name.empty());
    }
}

// A set number with a fraction names no set of the file: the model is
// refused at its line.
TEST(SoilBlock, ASetNumberWithAFractionRefusesTheModel) {
    k2test::command_text file(
        "begin soil_element ;\n  datafile soil_a.dat ;\n  set 1.5 ;\nend soil_element ;\nend soil ;\n");
    // The file does hold a set 1, so cutting 1.5 down to 1 would find a table. The log expected
    // below has no line about opening the file, which shows that the number is refused before the
    // file is touched.
    file.dir.write("soil_a.dat", set_text(1, "lateral", 2.0));
    std::unique_ptr<soil_element_list> list;
    numerics::log_capture capture;
    EXPECT_THROW(read_soil_block(file.current, list), numerics::model_error);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR *** Error reading parameters in command line: set - the set "
                                       "number 1.5 is not a whole number. Line number: 3 Masterfile name: m.kmf"});
}

// An empty block still creates the list, so a null pointer and a count of 0 are different results.
TEST(SoilBlock, AnEmptyBlockGivesAnEmptyList) {
    const soil_run r = read_soil("end soil ;\n");
    ASSERT_TRUE(r.list);
    EXPECT_EQ(r.list->count, 0);
    EXPECT_EQ(r.run.log, std::vector<std::string>{" Soil commands read with succes"});
}

// A main body "pile" whose centre line runs down the z axis for 12 m with a
// twist, and an element of `n` sections on it.
struct placed {
    std::vector<main_body_type> main_bodies;
    soil_element_type element;
    explicit placed(std::int32_t n) {
        main_body_type& pile = main_bodies.emplace_back();
        pile.name = "pile";
        pile.c2_def = std::make_shared<c2_def_type>();
        pile.c2_def->nsec = 3;
        for (int i = 0; i < 3; ++i) {
            c2_section_type& s = pile.c2_def->sec.emplace_back();
            s.position = Eigen::Vector3d(0.0, 0.0, 6.0 * i);
            // The twist makes the frame change along the pile; with a constant frame, the
            // comparison in the placing test could not tell one section's frame from another's.
            s.twist = 0.1 * i;
            s.defined = true;
        }
        element.main_body_name = "pile";
        element.section_count = n;
    }
};

// Four sections lie at i / 3 of the curve, that is at 0, 4, 8 and 12 m. The inner two fall between
// the defining points at 0, 6 and 12 m, so they depend on interpolation.
TEST(SoilSections, SpreadEvenlyFromTheStartToTheEndOfTheCentreLine) {
    placed p(4);
    place_soil_sections(p.element, p.main_bodies);
    ASSERT_EQ(p.element.sections.size(), 4u);
    c2_def_type& c2 = *p.main_bodies[0].c2_def;
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const soil_section_type& s = p.element.sections[i];
        Eigen::Vector3d position;
        Eigen::Matrix3d frame;
        evaluate_c2_curve(c2, i / 3.0, position, frame);
        EXPECT_NEAR((s.initial_position - position).norm(), 0.0, 1e-14);
        // This checks against hand values, independently of evaluate_c2_curve, which the
        // comparison above relies on.
        EXPECT_NEAR((s.initial_position - Eigen::Vector3d(0.0, 0.0, 4.0 * i)).norm(), 0.0, 1e-12);
        EXPECT_TRUE(s.initial_frame.isApprox(frame, 1e-14));
        EXPECT_EQ(s.initial_frame_t, s.initial_frame.transpose());
        EXPECT_NEAR(s.distance, 4.0 * i, 1e-12);
        EXPECT_NEAR(s.relative_distance, i / 3.0, 1e-15);
    }
}

TEST(SoilSections, AMissingMainBodyStopsTheModel) {
    placed p(2);
    // The existing name `pile` is contained in `monopile`, so a partial match would not be enough
    // to pass.
    p.element.main_body_name = "monopile";
    numerics::log_capture capture;
    EXPECT_THROW(place_soil_sections(p.element, p.main_bodies), numerics::model_error);
    EXPECT_TRUE(capture.contains("*** ERROR *** Main body not found, name: monopile"));
}

TEST(SoilSections, TheReferenceStateIsTheCurrentOneWithEachSpringsSlope) {
    placed p(2);
    // Placing creates the two sections that are given their current state below.
    place_soil_sections(p.element, p.main_bodies);
    soil_spring_type spring;
    spring.component_name = "lateral";
    spring.depth_count = spring.deflection_count = 2;
    spring.depths = {-10.0, 10.0};
    spring.deflections = {0.0, 1.0};
    spring.values.resize(2, 2);
    // The depth rows give slopes of 100 at -10 and 300 at 10, hence 200 + 10 z in between.
    spring.values << 0.0, 100.0, 0.0, 300.0;  // modulus 200 + 10 z
    p.element.springs = {spring, spring};
    // The springs are assigned directly here, so the count has to be set by hand to agree with
    // them.
    p.element.spring_count = 2;
    // The current depths -4 and 8 lie inside the table and differ from the initial ones, 0 and 12.
    // Using the initial position would therefore give other slopes.
    p.element.sections[0].position = Eigen::Vector3d(1.0, 2.0, -4.0);
    p.element.sections[1].position = Eigen::Vector3d(1.0, 2.0, 8.0);
    // Not a rotation, merely a value that is easy to recognise when the frame is copied.
    p.element.sections[1].frame = Eigen::Matrix3d::Identity() * 2.0;
    init_soil_section_states(p.element);
    for (const soil_section_type& s : p.element.sections) {
        EXPECT_EQ(s.reference_position, s.position);
        EXPECT_EQ(s.reference_frame, s.frame);
        ASSERT_EQ(s.reference_slopes.size(), 2u);
        // The slope is taken at the section's current z: 160 at -4 and 280 at 8.
        EXPECT_NEAR(s.reference_slopes[0], 200.0 + 10.0 * s.position(2), 1e-6);
        // There is one slope per spring, in spring order; two equal springs must give exactly
        // equal slopes.
        EXPECT_EQ(s.reference_slopes[1], s.reference_slopes[0]);
    }
}

}  // namespace
