/*
 * Checks how output records become columns of a radial table, and when such a table is written to
 * a file. A hand-made rotor supplies the section data, set_of turns short descriptions into output
 * records, and table_of sizes a table and has compute_output_at_aero fill it. The column tests
 * compare cells with values worked out separately from the same inputs. The later tests move the
 * rotor into an output context and go through write_output_at_time or finish_output, where the
 * clock and the kind of the set decide whether a file appears.
 */
#include "multibody/output/radial_output_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/rotor_induction.hpp"
#include "multibody/aero/vawt_inflow.hpp"
#include "multibody/output/output_step.hpp"
#include "numerics/log.hpp"
#include "output_run.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::aero_rotor_type;
using Eigen::Matrix3d;
using Eigen::Vector3d;

const double rad_to_deg = 180.0 / std::numbers::pi;

Matrix3d rotation_z(double a) {
    Matrix3d r;
    // Eigen's comma initializer fills row by row, so the matrix turns column vectors: the x axis
    // goes to (cos a, sin a, 0).
    r << std::cos(a), -std::sin(a), 0.0, std::sin(a), std::cos(a), 0.0, 0.0, 0.0, 1.0;
    return r;
}
Matrix3d rotation_x(double a) {
    Matrix3d r;
    r << 1.0, 0.0, 0.0, 0.0, std::cos(a), -std::sin(a), 0.0, std::sin(a), std::cos(a);
    return r;
}

// A profile on the default grid with Cl = 2 pi alpha (thin airfoil).
std::unique_ptr<multibody::aero_profile_type> thin_airfoil(float chord) {
    auto profile = std::make_unique<multibody::aero_profile_type>(multibody::default_profile_record());
    for (int k = 1; k <= profile->n_alpha; ++k) {
        // The grid starts at k = 1 with alpha = -pi. The values are appended, so entry k - 1
        // matches grid point k only while the lists start empty. Because Cl is linear in alpha,
        // its slope is 2 pi per radian at whatever angle a section has, which gives the dCl/dalfa
        // column one expected value for all rows.
        const double alpha = (k - 1) * profile->alpha_step - std::numbers::pi;
        profile->cl.push_back(static_cast<float>(2.0 * std::numbers::pi * alpha));
        profile->cd.push_back(static_cast<float>(alpha * alpha));
        profile->cm.push_back(0.0f);
    }
    profile->chord = chord;
    return profile;
}

// Three blades along global z (azimuth 0, so each blade's azimuth frame Q is
// the rotor's reference frame R), four sections at radii 0, 10, 20, 30 m on
// blades 1 and 3 and two on blade 2. Section i of blade b: angle of attack
// 0.01 (10 b + i) rad, section axes C = Rz(0.3) to global, force per span
// (100 i, 200 i, -12345.6) N/m, position (i, 2i, 10 i) m, velocity (0, 0, i).
struct radial_output_table_rotor_fixture {
    aero_rotor_type rotor;
    multibody::aero_input_type input;
    multibody::topology_type topology;
    std::vector<multibody::link_frame_type> frames;
    Matrix3d C = rotation_z(0.3);
    Matrix3d R = rotation_x(0.2);
    Matrix3d M = rotation_z(-0.5);  // global -> blade 2 axes
    // A centre away from the origin separates the systems: the blade and rotor-plane positions are
    // taken relative to it, while the global position is not, so Pos_G z stays 10 i.
    Vector3d centre{1.0, -2.0, 3.0};

    radial_output_table_rotor_fixture() {
        rotor.nblades = 3;
        rotor.rotor_frame = Matrix3d::Identity();
        rotor.reference_frame = R;
        rotor.rotor_center = centre;
        rotor.blades.resize(3);
        frames.resize(3);
        for (int b = 1; b <= 3; ++b) {
            auto& blade = rotor.blades[static_cast<std::size_t>(b - 1)];
            blade.reference_vector = Vector3d(0.0, 0.0, 1.0);
            // Blade 2 is shorter than the table, which has four rows; its columns must stay zero
            // in rows 3 and 4.
            const int n = b == 2 ? 2 : 4;
            blade.nsec = n;
            blade.sections.resize(static_cast<std::size_t>(n));
            for (int i = 1; i <= n; ++i) {
                auto& s = blade.sections[static_cast<std::size_t>(i - 1)];
                s.distance = 10.0 * (i - 1);
                // Blade and section can both be read from the angle: section 2 of blade 2 has 0.22
                // rad, so a column taken from the wrong blade shows up.
                s.angle_of_attack = 0.01 * (10 * b + i);
                s.frame = C;
                // The transpose is stored beside the frame, so a test that changes one has to
                // change the other.
                s.frame_t = C.transpose();
                s.force = Vector3d(100.0 * i, 200.0 * i, -12345.6);
                s.position = Vector3d(i, 2.0 * i, 10.0 * i);
                s.velocity = Vector3d(0.0, 0.0, i);
                // Differs from the current position (y is 7 i here, 2 i there), so the inipos
                // column cannot pass by reading the wrong vector.
                s.initial_position = Vector3d(0.5 * i, 7.0 * i, 0.0);
                s.profile = thin_airfoil(static_cast<float>(3.0 - 0.5 * i));
            }
            // All three blades get the same M, which is why the blade-axes cases of blade 1 and of
            // blade 3 both expect a product with M.
            frames[static_cast<std::size_t>(b - 1)].global_to_body = M;
        }
    }
    // Built anew at each call, so a test may change the rotor first and then call table_of.
    multibody::radial_aero_state state() {
        return {rotor, input, frames, topology, {}, rad_to_deg};
    }
};

// One output record in short form. For vectors, component 1 to 3 picks x, y or z and code the
// axes: 1 section, 2 blade, 3 global, 4 the rotor's reference frame. The vawt words use component
// as the azimuth position instead.
struct line {
    std::string name;
    double blade, component, code;
};

multibody::output_block_type set_of(const std::vector<line>& lines) {
    multibody::output_block_type set;
    set.filename = "radial/at15";
    set.at_kind = "aero";
    set.at_time = 15.0;
    // The list has to grow before records are filled in, since sensor(k) is reached by a number
    // counted from 1.
    multibody::grow_sensor_list(set, static_cast<int>(lines.size()));
    for (std::size_t k = 0; k < lines.size(); ++k) {
        auto& record = set.sensor(static_cast<int>(k + 1));
        record.word(1) = lines[k].name;
        record.param(1) = lines[k].blade;
        record.param(2) = lines[k].component;
        record.param(3) = lines[k].code;
    }
    return set;
}

multibody::radial_output_table table_of(radial_output_table_rotor_fixture& f, const multibody::output_block_type& set) {
    multibody::radial_output_table table;
    // One column per record besides column 0, and as many rows as blade 1 has sections. The size
    // must be set before the computation, which fills cells of an existing table.
    table.size(set.nsensors(), static_cast<int>(f.rotor.blades[0].sections.size()));
    multibody::compute_output_at_aero(f.state(), set, table);
    return table;
}

// Each column against the vector or value it is defined by, row by row.
// GCC 12 takes the names of the cases' lines for uninitialized where the
// table of cases ends: a known false positive of the compiler for arrays of
// records holding strings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(RadialOutputTable, ColumnsTheirLabelsAndSystems) {
    radial_output_table_rotor_fixture f;
    // What one record should give: its label and a function of the row i, counted from 1. The
    // functions capture the fixture by reference, so they may only be called while f lives.
    struct expected {
        line l;
        std::string label;
        std::function<double(const multibody::aero_section_type&, int i)> value;
    };
    const Vector3d z = Vector3d::UnitZ();
    // Forces go in as N/m and come out divided by 1000: -12345.6 becomes -12.3456. Row 1 of the
    // integrated force is -12.3456 * 30 = -370.368 and row 4, at the tip, is 0. This rotor has no
    // induction data, so the local ct and cq columns hold 9990. Rejected records keep their
    // column, with an empty label and zeros, so the columns after them do not shift.
    const std::vector<expected> cases = {
        {{"alfa", 1, 0, 0}, "alfa", [](auto&, int i) { return (0.1 + 0.01 * i) * rad_to_deg; }},
        {{"alfa", 2, 0, 0}, "alfa", [](auto&, int i) { return i <= 2 ? (0.2 + 0.01 * i) * rad_to_deg : 0.0; }},
        {{"alfa", 3, 0, 0}, "alfa", [](auto&, int i) { return (0.3 + 0.01 * i) * rad_to_deg; }},
        {{"secforce", 1, 3, 3}, "Secfrc_Gz", [](auto&, int) { return -12.3456; }},
        {{"secforce", 1, 1, 3}, "Secfrc_Gx",
         [&](auto&, int i) { return (f.C * Vector3d(100.0 * i, 200.0 * i, -12345.6))(0) / 1000.0; }},
        {{"secforce", 1, 2, 1}, "Secfrc_Ay", [](auto&, int i) { return 0.2 * i; }},
        {{"secforce", 3, 1, 2}, "Secfrc_Bx",
         [&](auto&, int i) { return (f.M * f.C * Vector3d(100.0 * i, 200.0 * i, -12345.6))(0) / 1000.0; }},
        {{"secforce", 1, 2, 4}, "Secfrc_RPy",
         [&](auto&, int i) { return (f.R.transpose() * f.C * Vector3d(100.0 * i, 200.0 * i, -12345.6))(1) / 1000.0; }},
        {{"position", 1, 1, 1}, "Pos_L x", [](auto&, int) { return 0.0; }},
        {{"position", 1, 1, 2}, "Pos_B x",
         [&](auto&, int i) { return (f.M * (Vector3d(i, 2.0 * i, 10.0 * i) - f.centre))(0); }},
        {{"velocity", 1, 3, 2}, "Vel_B z", [&](auto&, int i) { return (f.M * (i * z))(2); }},
        {{"position", 1, 1, 4}, "pos_RP x",
         [&](auto&, int i) { return (f.R.transpose() * (Vector3d(i, 2.0 * i, 10.0 * i) - f.centre))(0); }},
        {{"position", 1, 3, 3}, "Pos_G z", [](auto&, int i) { return 10.0 * i; }},
        {{"inipos", 1, 2, 0}, "Inipos y", [](auto&, int i) { return 7.0 * i; }},
        // The global z force per span, -12345.6 N/m on every section (C turns
        // about z), integrates outboard of radius r to -12345.6 (30 - r) N.
        {{"int_force", 1, 3, 3}, "Intfrc_Gz", [](auto&, int i) { return -12.3456 * (30.0 - 10.0 * (i - 1)); }},
        {{"ct_local", 1, 0, 0}, "Ct_local", [](auto&, int) { return 9990.0; }},
        {{"cq_local", 1, 0, 0}, "Cq_local", [](auto&, int) { return 9990.0; }},
        {{"chord", 1, 0, 0}, "Chord", [](auto&, int i) { return 3.0 - 0.5 * i; }},
        {{"dcldalfa", 1, 0, 0}, "dCl/dalfa", [](auto&, int) { return 2.0 * std::numbers::pi / rad_to_deg; }},
        // Blade outside the rotor, component or system outside their ranges: untouched.
        {{"alfa", 4, 0, 0}, "", [](auto&, int) { return 0.0; }},
        {{"secforce", 1, 4, 3}, "", [](auto&, int) { return 0.0; }},
        {{"induc", 1, 1, 5}, "", [](auto&, int) { return 0.0; }},
        {{"vawt_qn", 1, 5, 0}, "", [](auto&, int) { return 0.0; }},  // no vertical-axis grid
        {{"unknown", 1, 1, 1}, "", [](auto&, int) { return 0.0; }},
    };
    std::vector<line> lines;
    for (const auto& c : cases) lines.push_back(c.l);
    const auto set = set_of(lines);
    const auto table = table_of(f, set);
    EXPECT_EQ(table.filename, "radial/at15");
    EXPECT_EQ(table.labels[0], "Radius_s");
    for (int i = 1; i <= 4; ++i) EXPECT_DOUBLE_EQ(table.value(0, i), 10.0 * (i - 1));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // Column 0 holds the radii, so case k, counted from 0, sits in column k + 1.
        const int j = static_cast<int>(k + 1);
        EXPECT_EQ(table.labels[k + 1], cases[k].label) << cases[k].l.name << " " << j;
        for (int i = 1; i <= 4; ++i) {
            const double want = cases[k].value(f.rotor.blades[0].sections[static_cast<std::size_t>(i - 1)], i);
            // The tolerance is relative for values above 1 and absolute below: 0.074 for -370.368,
            // but 0.0002 for a value of 0.
            EXPECT_NEAR(table.value(j, i), want, 2e-4 * std::max(1.0, std::fabs(want)))
                << cases[k].label << " column " << j << " row " << i;
        }
    }
}
#pragma GCC diagnostic pop

TEST(RadialOutputTable, VerticalAxisGridColumnsAndASetWithoutRecords) {
    radial_output_table_rotor_fixture f;
    auto& induction = *(f.rotor.induction = std::make_unique<multibody::induction_type>());
    auto inflow = std::make_shared<multibody::vawt_inflow_type>();
    // The count and the vector are set separately and must agree. Four levels match the four table
    // rows, row i taking level i.
    inflow->nlevels = 4;
    inflow->levels.resize(4);
    for (int i = 1; i <= 4; ++i) {
        auto& level = inflow->levels[static_cast<std::size_t>(i - 1)];
        // With 36 positions, 37 is the first one out of range. Position 5 is points[4], the one
        // point given values here.
        level.points.resize(36);
        level.points[4].qn = 1.5 * i;
        level.points[4].qr = 2.5 * i;
        level.points[4].wx = -0.25 * i;
    }
    induction.vawt_inflow = inflow;
    const auto set = set_of({{"vawt_qn", 1, 5, 0}, {"vawt_induc_x", 1, 5, 0}, {"vawt_qt", 1, 37, 0},
                             {"vawt_qr", 1, 5, 0}, {"ct_local", 1, 0, 0}});
    const auto table = table_of(f, set);
    EXPECT_EQ(table.labels[1], "vawt_qn:  5");
    EXPECT_EQ(table.labels[2], "vawt_in_x:  5");
    EXPECT_EQ(table.labels[3], "");  // no azimuth position 37
    EXPECT_EQ(table.labels[4], "vawt_qr:  5");
    for (int i = 1; i <= 4; ++i) {
        EXPECT_DOUBLE_EQ(table.value(1, i), 1.5 * i);
        EXPECT_DOUBLE_EQ(table.value(2, i), -0.25 * i);
        EXPECT_DOUBLE_EQ(table.value(3, i), 0.0);
        EXPECT_DOUBLE_EQ(table.value(4, i), 2.5 * i);
        // The vertical-axis inflow keeps no blade thrust coefficients.
        EXPECT_DOUBLE_EQ(table.value(5, i), 9990.0);
    }

    // With no record to name a blade, the table still has column 0 with its label and the radii,
    // up to 30 m in row 4.
    const auto empty = table_of(f, set_of({}));
    EXPECT_EQ(empty.labels, (std::vector<std::string>{"Radius_s"}));
    EXPECT_DOUBLE_EQ(empty.value(0, 4), 30.0);
}

// The local ct and cq of blade b are the blade's own entries: those that
// the grid point nearest the blade's section worked out for that blade (it
// keeps them for the blade just behind it, slot 1, and the one just ahead,
// slot 2). Column 0 holds the radii of the blade of record 1.
TEST(RadialOutputTable, LocalCoefficientsAreTheBladesOwnEntries) {
    radial_output_table_rotor_fixture f;
    auto& induction = *(f.rotor.induction = std::make_unique<multibody::induction_type>());
    auto grid = std::make_shared<multibody::induction_grid_type>();
    grid->nradial = 4;
    grid->nazimuth = 4;
    grid->azimuth = {0.0, std::numbers::pi / 2, std::numbers::pi, -std::numbers::pi / 2};
    // Four azimuth rows of four radial points each.
    grid->points.resize(16);
    for (int row = 1; row <= 4; ++row) {
        for (int i = 1; i <= 4; ++i) {
            auto& p = grid->point(row, i);
            // Each number tells its row, slot and section: 103 can only be row 1, slot 2, section
            // 3. Cq has the opposite sign, so mixing up the two coefficients shows as well.
            p.ct_blade = {10.0 * row + i, 100.0 * row + i};
            p.cq_blade = {-(10.0 * row + i), -(100.0 * row + i)};
            // No expected cell equals 7, so a column that took the point's own value would fail.
            p.ct = p.cq = 7.0;  // the point's own mix of the two blades
        }
    }
    induction.grid = grid;
    // Blade 1 just ahead of row 1 (the point is behind it: slot 2), blade 3
    // just behind row 2 (slot 1), blade 2 just behind row 3 (slot 1).
    const double azimuth[3] = {0.1, 3.0, 1.5};
    // Blade 1 at 0.1 is nearest to row 1 (0), blade 2 at 3.0 to row 3 (pi), and blade 3 at 1.5 to
    // row 2 (pi / 2).
    for (int b = 0; b < 3; ++b)
        for (auto& s : f.rotor.blades[static_cast<std::size_t>(b)].sections) s.azimuth = azimuth[b];
    // Blade 1 has 10 m here. The first record below names blade 2, so column 0 must show 12.5;
    // putting another record first would change the radii.
    f.rotor.blades[1].sections[1].distance = 12.5;
    const auto table = table_of(f, set_of({{"cq_local", 2, 0, 0}, {"ct_local", 1, 0, 0}, {"ct_local", 3, 0, 0}}));
    EXPECT_DOUBLE_EQ(table.value(0, 1), 0.0);
    EXPECT_DOUBLE_EQ(table.value(0, 2), 12.5);  // blade 2's radii
    for (int i = 1; i <= 4; ++i) {
        // Blade 2 has two sections, so there is nothing to compare in rows 3 and 4.
        if (i <= 2) { EXPECT_DOUBLE_EQ(table.value(1, i), -(30.0 + i)) << i; }
        EXPECT_DOUBLE_EQ(table.value(2, i), 100.0 + i) << i;
        EXPECT_DOUBLE_EQ(table.value(3, i), 20.0 + i) << i;
    }
}

std::vector<std::string> radial_output_table_lines_of(const std::filesystem::path& path) {
    std::istringstream in(k2test::read_file(path));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

struct at_time_fixture : ::testing::Test {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    // The step of 0.02 s sets the length of the time window: from 15.0 up to, but not including,
    // 15.02.
    k2test::output_run run{0.02};
    multibody::aero_lists aero;
    radial_output_table_rotor_fixture f;

    at_time_fixture() {
        multibody::append_aero_input(aero);
        // The rotor is moved out of f, so tests of this fixture must reach it through aero.
        // f.frames stays in place and is handed to the context below.
        multibody::append_aero_rotor(aero) = std::move(f.rotor);
        run.context.aero = &aero;
        run.context.blade_frames = f.frames;
        auto set = set_of({{"secforce", 1, 3, 3}});
        run.lists.output_at_time_sets.push_back(std::move(set));
    }
};

// Written only while 15.0 <= t < 15.0 + dt.
TEST_F(at_time_fixture, WrittenOnlyInTheStepOfItsTime) {
    // The cases sit on both edges of the window. Comparisons with NaN are false, so a time that is
    // not a number must write nothing.
    const struct {
        double t;
        bool written;
    } cases[] = {{14.98, false}, {15.0, true}, {15.019, true}, {15.02, false},
                 {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const auto& c : cases) {
        // Removes the file of the case before; otherwise the one from 15.019 would still be there
        // when 15.02 expects none.
        std::filesystem::remove_all(dir.path() / "radial");
        run.clock.time = c.t;
        multibody::write_output_at_time(run.context);
        EXPECT_EQ(std::filesystem::exists(dir.path() / "radial" / "at15.dat"), c.written) << c.t;
    }
}

TEST_F(at_time_fixture, FinishOutputWritesTheTableFile) {
    run.clock.time = 15.0;
    multibody::finish_output(run.context);
    const auto lines = radial_output_table_lines_of(dir.path() / "radial" / "at15.dat");
    // Two header lines and one line of labels, as two columns fit on one line, then four rows.
    // lines[6] is therefore the section at 30 m.
    ASSERT_EQ(lines.size(), 3u + 4u);
    EXPECT_EQ(lines[0], " # Version ID : korvalin2 test 1.0");
    EXPECT_TRUE(lines[1].starts_with(" # Radial output at time:")) << lines[1];
    EXPECT_EQ(lines[2], "# Radius_s   # Secfrc_Gz  ");
    EXPECT_EQ(lines[3], "  0.00000E+00 -1.23456E+01");
    EXPECT_EQ(lines[6], "  3.00000E+01 -1.23456E+01");
}

TEST_F(at_time_fixture, AKindOtherThanAeroIsLoggedAndWritesNoFile) {
    run.lists.output_at_time_sets.front().at_kind = "struct";
    // The time lies inside the window, so only the kind can keep the file from being written.
    run.clock.time = 15.0;
    numerics::log_capture capture;
    multibody::write_output_at_time(run.context);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR *** Command in output_at not understood"}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "radial"));
}

}  // namespace
