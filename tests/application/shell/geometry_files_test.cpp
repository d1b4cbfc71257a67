// The geometry files of the translated fixture turbine (a straight blade of
// three 1 m elements, chords 0.6 to 0.2 m), saved through the menu and read
// back with a plain parser.
#include "application/shell/geometry_files.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "application/shell/result_file_output.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace application;
using k2test::numbers;

// Takes three neighbouring columns of a parsed row as a vector. The indexing is unchecked, so v
// must hold at least first + 3 numbers.
Eigen::Vector3d at(const std::vector<double>& v, std::size_t first) { return {v[first], v[first + 1], v[first + 2]}; }

// Opens the fixture turbine before each test and saves through the shell's own menu commands.
// Expected values come from the model the shell holds, so the files are compared with the data
// they were written from.
class geometry_files_test : public k2test::shell_fixture {
protected:
    void SetUp() override {
        open_fixture_turbine();
    }

    // Saves through the menu item under `name` in the scratch folder.
    void save(int id, const std::string& name) {
        // Must be set before the command runs, as the fake dialog returns this result at once.
        files.result = {true, (scratch.path() / name).string(), 0};
        shell.on_command(id);
    }

    // Valid only after SetUp has opened a model, because both pointers are followed without a
    // check.
    const computation::linear_model& model() const { return *state.model->linear; }
};

// The length caps the extension and first_dot selects where it starts. With the first dot,
// "pol.v2.pcs" splits into "pol" and "v2.pcs", and three characters of the latter leave "v2.",
// hence "pol_1.v2.". With the last dot, "st.v1.ind" keeps "st.v1" as its stem.
TEST(derived_file_names, split_in_the_file_name_only) {
    const struct {
        const char* chosen;
        const char* suffix;
        std::size_t length;
        bool first_dot;
        const char* expected;
    } cases[] = {
        {"/r/blade.geo", "_aero", 4, false, "/r/blade_aero.geo"},
        {"/r/blade.geom", "_aero", 4, false, "/r/blade_aero.geom"},
        {"/r/blade.geometry", "_aero", 4, false, "/r/blade_aero.geom"},
        {"/r/st.bea", "_plot", 3, false, "/r/st_plot.bea"},
        {"/r/st.data", "_u8000", 3, false, "/r/st_u8000.dat"},
        {"/r/st.v1.ind", "_u8000", 3, false, "/r/st.v1_u8000.ind"},
        {"/my.run/st", "_plot", 3, false, "/my.run/st_plot"},
        {"st", "_struct", 4, false, "st_struct"},
        {"/my.run/pol.pcs", "_5_at_12.500m", 3, true, "/my.run/pol_5_at_12.500m.pcs"},
        {"/my.run/pol.v2.pcs", "_1", 3, true, "/my.run/pol_1.v2."},
        {"/my.run/pol", "_1", 3, true, "/my.run/pol_1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(derived_file_name(c.chosen, c.suffix, c.length, c.first_dot), c.expected) << c.chosen;
    }
}

TEST_F(geometry_files_test, blade_geometry_edges_a_chord_apart_and_elements_joined) {
    save(30066, "blade.geo");
    EXPECT_TRUE(state.files.success);
    // The chosen name is only a stem for the two derived files, "_aero" and "_struct"; nothing is
    // written under the name itself.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "blade.geo"));
    const auto aero = k2test::read_lines(scratch.path() / "blade_aero.geo");
    const auto& sections = model().substructure(3).body_aero.back().section;
    // One title line, then one row for each aerodynamic section.
    ASSERT_EQ(aero.size(), sections.size() + 1);
    EXPECT_EQ(aero[0].substr(0, 36), "        # LE x [m]          LE y [m]");
    for (std::size_t j = 0; j < sections.size(); ++j) {
        const auto v = numbers(aero[j + 1]);
        ASSERT_EQ(v.size(), 9u);
        // The nine columns are three points of x, y and z: leading edge, trailing edge and
        // aerodynamic centre.
        const Eigen::Vector3d le = at(v, 0), te = at(v, 3), ac = at(v, 6);
        EXPECT_NEAR((le - te).norm(), sections[j].chord, 2e-6) << j;
        // The aerodynamic centre a quarter chord behind the leading edge.
        EXPECT_LT((ac - (0.75 * le + 0.25 * te)).norm(), 2e-6) << j;
    }

    const auto structural = k2test::read_lines(scratch.path() / "blade_struct.geo");
    const auto& elements = model().substructure(3).body.back().element;
    ASSERT_EQ(structural.size(), 2 * elements.size() + 1);
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const auto start = numbers(structural[2 * e + 1]);
        const auto end = numbers(structural[2 * e + 2]);
        EXPECT_NEAR((at(end, 0) - at(start, 0)).norm(), elements[e].length, 2e-6) << e;
        if (e + 1 < elements.size()) {
            const auto next = numbers(structural[2 * e + 3]);
            // All nine columns must carry over from one element's end to the next one's start, not
            // just the first three used for the length, so a jump in any of the points shows up.
            for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(end[i], next[i], 2e-6) << e << " " << i;
        }
    }
}

TEST_F(geometry_files_test, element_data_rows_and_unloaded_frames) {
    save(30064, "st.bea");
    EXPECT_TRUE(state.files.success);
    const auto lines = k2test::read_lines(scratch.path() / "st.bea");
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Bodies of substructure no.  1");
    EXPECT_EQ(lines[1], "Elements of body no.  1");
    EXPECT_EQ(lines[2].substr(0, 36), "       # Elem. no.        Length [m]");

    // The blade's rows: length, curve position and moduli in GPa.
    const auto& blade = model().substructure(3).body.back();
    // The first line of exactly 81 dashes closes block 1. The rules between the elements of block
    // 2 have 90 dashes and so do not match.
    const auto heading = std::find(lines.begin(), lines.end(),
                                   std::string(81, '-'));
    ASSERT_NE(heading, lines.end());
    EXPECT_EQ(*(heading + 1), "Position and orientation of elements in substructure coordinates (unloaded blade)");
    // The blade is the last body: its three rows end block 1.
    for (std::size_t e = 0; e < blade.element.size(); ++e) {
        // The 3 is the number of blade elements in the fixture: element 0 is three lines above the
        // dashes and element 2 directly above them. A fixture with another element count needs
        // another offset.
        const auto v = numbers(*(heading - 3 + static_cast<std::ptrdiff_t>(e)));
        ASSERT_EQ(v.size(), 19u);
        EXPECT_EQ(v[0], static_cast<double>(e + 1));
        EXPECT_NEAR(v[1], blade.element[e].length, 1e-6);
        EXPECT_NEAR(v[2], blade.element[e].curve_s, 1e-6);
        EXPECT_NEAR(v[11], blade.element[e].e_modulus * 1e-9, 1e-6);
    }
    // Block 2 of the blade: unit triads, first node of element e at e - 1 m
    // from the blade's first node.
    const auto& states = model().substructure(3).state.front().body.back().element;
    // Found by counting back from the end of the file, where each blade element takes four lines,
    // three matrix rows and a rule. With three elements the block is the last twelve lines.
    const std::size_t last_block = lines.size() - 4 * blade.element.size();
    for (std::size_t e = 0; e < blade.element.size(); ++e) {
        Eigen::Matrix<double, 3, 4> m;
        for (int row = 0; row < 3; ++row) {
            const auto v = numbers(lines[last_block + 4 * e + static_cast<std::size_t>(row)]);
            // The first row of an element starts with one extra number, so it has five where the
            // other two have four. Skipping it lines up the columns: position first, then the
            // three axes of the triad.
            const std::size_t skip = row == 0 ? 1 : 0;
            ASSERT_EQ(v.size(), 4 + skip);
            for (int c = 0; c < 4; ++c) m(row, c) = v[skip + static_cast<std::size_t>(c)];
        }
        EXPECT_EQ(lines[last_block + 4 * e + 3], std::string(5 * 18, '-'));
        EXPECT_LT((m.col(0) - states[e].position).norm(), 2e-6) << e;
        // The product is the identity only if the three axes have unit length and are
        // perpendicular. The tolerance is wider than for positions because rounding errors of the
        // printed digits add up in the products.
        EXPECT_LT((m.rightCols<3>().transpose() * m.rightCols<3>() - Eigen::Matrix3d::Identity()).norm(), 1e-5);
        EXPECT_NEAR((m.col(0) - states.front().position).norm(), static_cast<double>(e), 2e-6);
    }

    // The plot companion: each element from s - L to s.
    const auto plot = k2test::read_lines(scratch.path() / "st_plot.bea");
    ASSERT_GE(plot.size(), 2 * blade.element.size());
    EXPECT_EQ(plot[0], "# Bodies of substructure no.  1");
    for (std::size_t e = 0; e < blade.element.size(); ++e) {
        // Two rows per element, again counted from the end: with three elements, element 0 is on
        // the last six lines' first pair and element 2 on the final two lines.
        const auto start = numbers(plot[plot.size() - 2 * blade.element.size() + 2 * e]);
        const auto end = numbers(plot[plot.size() - 2 * blade.element.size() + 2 * e + 1]);
        ASSERT_EQ(start.size(), 19u);
        // Column 2 is the curve position, which grows by one element length between the two rows,
        // while column 1 holds the length itself.
        EXPECT_NEAR(end[2] - start[2], blade.element[e].length, 2e-6);
        EXPECT_NEAR(start[1], blade.element[e].length, 1e-6);
    }
}

TEST_F(geometry_files_test, aero_points_in_their_element_and_in_the_substructure_agree) {
    save(30065, "p.aeo");
    EXPECT_TRUE(state.files.success);
    const auto lines = k2test::read_lines(scratch.path() / "p.aeo");
    const auto& sections = model().substructure(3).body_aero.back().section;
    const std::size_t ns = sections.size();
    // A title line, ns rows, three lines of headings, then four lines per point: 4 + 5 ns. If ns
    // were 3, that would be 19 lines with the second block starting at index 7.
    ASSERT_EQ(lines.size(), 4 + 5 * ns);
    EXPECT_EQ(lines[0].substr(0, 18), " # Aero. point no.");
    for (std::size_t j = 0; j < ns; ++j) {
        const auto v = numbers(lines[1 + j]);
        ASSERT_EQ(v.size(), 6u);
        EXPECT_NEAR(v[4], sections[j].chord, 1e-6);
        // The model keeps the thickness as a fraction, the file shows it in percent: 0.24 is
        // written as 24.
        EXPECT_NEAR(v[5], 100.0 * sections[j].thickness, 1e-6);
    }
    // X = x_e + T_e p on the unloaded blade.
    const auto& elements = model().substructure(3).state.front().body.back().element;
    const std::size_t block = 4 + ns;
    for (std::size_t j = 0; j < ns; ++j) {
        Eigen::Matrix<double, 3, 5> m;
        for (int row = 0; row < 3; ++row) {
            const auto v = numbers(lines[block + 4 * j + static_cast<std::size_t>(row)]);
            // As in the element file, the first of the three rows has a leading number. Of the
            // five columns left, 0 is the point in element coordinates, 1 the same point in
            // substructure coordinates and 2 a unit vector.
            const std::size_t skip = row == 0 ? 1 : 0;
            ASSERT_EQ(v.size(), 5 + skip);
            for (int c = 0; c < 5; ++c) m(row, c) = v[skip + static_cast<std::size_t>(c)];
        }
        // Sections count their elements from one, the state vector from zero.
        const auto& element = elements[static_cast<std::size_t>(sections[j].element - 1)];
        EXPECT_LT((element.position + element.triad * Eigen::Vector3d(m.col(0)) - m.col(1)).norm(), 1e-5) << j;
        EXPECT_NEAR(m.col(2).norm(), 1.0, 1e-5);
    }
}

TEST_F(geometry_files_test, unwritable_folder_logs_shows_one_box_and_reports_no_success) {
    for (const auto& [id, name] : {std::pair{30064, "st.bea"}, {30065, "p.aeo"}, {30066, "blade.geo"}}) {
        // Created anew in each round, so that the count below covers one command; the boxes have
        // to be cleared by hand for the same reason.
        numerics::log_capture log;
        messages.boxes.clear();
        save(id, std::string("missing/") + name);
        EXPECT_FALSE(state.files.success) << id;
        // Exactly one error also for 30066, although that command writes two files when the folder
        // exists.
        EXPECT_EQ(log.count("*** ERROR *** Error writing file: "), 1) << id;
        EXPECT_EQ(box_texts(), std::vector<std::string>{std::string(save_results_error_text)}) << id;
    }
}

// A default linear_model has no blade sections or elements, so the writers must cope with empty
// lists. The 4 agrees with 4 + 5 ns at ns = 0, and each 1 is the title line of a geometry file.
TEST(geometry_files, empty_blade_gives_the_title_lines_only) {
    computation::linear_model lm;
    EXPECT_EQ(aero_point_lines(lm).size(), 4u);
    EXPECT_EQ(blade_geometry_aero_lines(lm).size(), 1u);
    EXPECT_EQ(blade_geometry_struct_lines(lm).size(), 1u);
    // Three substructures without bodies: their lines and the block-2 heading.
    EXPECT_EQ(element_data_lines(lm).size(), 8u);
}

}  // namespace
