/*
 * Checks the node position listing on a small turbine fixture, as text lines and as a saved file.
 * Most tests build a model and a displacement vector, obtain the lines through one helper, and
 * either compare the strings exactly or parse them back into points. The expected points come from
 * rotation matrices or from a second listing with one input changed. The line layout is shared
 * knowledge: the tower, shaft and three blade blocks each end in an empty line, so fixed indices
 * pick out nodes, with the blades starting at index 8.
 */
#include "application/view/node_positions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "numerics/misc_mat_fcn.hpp"
#include "support/test_support.hpp"
#include "turbine_fixture.hpp"

namespace application {
namespace {

using Eigen::Vector3d;

std::vector<float> zeros() { return std::vector<float>(k2test::frame_dofs, 0.0f); }

std::vector<std::string> lines_of(const computation::linear_model& model, const std::vector<float>& x, double psi,
                                  int state = 0) {
    // A missing result is recorded as a failure but does not stop the test; the caller then gets
    // an empty vector instead of reading an empty optional.
    const auto lines = global_node_positions(model, state, x, psi);
    EXPECT_TRUE(lines.has_value());
    return lines.value_or(std::vector<std::string>{});
}

// Expects a line holding three numbers. An empty separator line would set no component, so callers
// step over those before parsing.
Vector3d point_of(const std::string& line) {
    Vector3d p;
    std::istringstream in(line);
    in >> p[0] >> p[1] >> p[2];
    return p;
}

// E14.6 keeps six digits of a mantissa between 0.1 and 1: a resolution of up
// to 1e-5 of the value, in the line and in a reference taken from printed lines.
void expect_point(const std::string& line, const Vector3d& expected, const std::string& what) {
    const Vector3d p = point_of(line);
    // The tolerance is relative above 1 and absolute below it: an expected 20 allows 3e-4, while
    // an expected 0 still allows 1.5e-5.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(p[c], expected[c], 1.5e-5 * std::max(1.0, std::abs(expected[c]))) << what << " component " << c;
    }
}

TEST(node_positions_test, the_small_turbine_gives_twenty_lines_of_three_e14_6_fields) {
    computation::linear_model model = k2test::small_turbine();
    // The head offset carries through the whole chain, so every point shifts by it. Its x and y
    // differ, so exchanged columns would show up.
    model.substructure(1).state[0].head_values = {1.5, -2.25, 0.0};
    // For blade 2 the 9 m length at 120 degrees gives x = 1.5 + 9 sin(120) = 9.29423 and y = -2.25
    // + 9 cos(120) = -6.75.
    const std::vector<std::string> lines = lines_of(model, zeros(), 0.0);
    // Blade i lies along rot1(-pi/2) rot2(2 pi (i - 1) / 3) e3 from the hub (1.5, -2.25, 20).
    const std::vector<std::string> expected = {
        "  0.150000E+01 -0.225000E+01  0.000000E+00",
        "  0.150000E+01 -0.225000E+01  0.000000E+00",
        "  0.150000E+01 -0.225000E+01  0.100000E+02",
        "  0.150000E+01 -0.225000E+01  0.180000E+02",
        "",
        "  0.150000E+01 -0.225000E+01  0.180000E+02",
        "  0.150000E+01 -0.225000E+01  0.200000E+02",
        "",
        "  0.150000E+01 -0.225000E+01  0.200000E+02",
        "  0.150000E+01  0.275000E+01  0.200000E+02",
        "  0.150000E+01  0.675000E+01  0.200000E+02",
        "",
        "  0.150000E+01 -0.225000E+01  0.200000E+02",
        "  0.583013E+01 -0.475000E+01  0.200000E+02",
        "  0.929423E+01 -0.675000E+01  0.200000E+02",
        "",
        "  0.150000E+01 -0.225000E+01  0.200000E+02",
        " -0.283013E+01 -0.475000E+01  0.200000E+02",
        " -0.629423E+01 -0.675000E+01  0.200000E+02",
        "",
    };
    // Comparing whole strings also fixes the padding, the signs and the empty lines between
    // bodies, which the point comparisons elsewhere ignore.
    EXPECT_EQ(lines, expected);
}

TEST(node_positions_test, identity_frames_stack_the_element_lengths_along_the_third_axis) {
    computation::linear_model model = k2test::small_turbine();
    // With the rotor's own turn removed, blade 1 continues along the tower and shaft axis instead
    // of lying across it.
    model.substructure(3).relative_triad.setIdentity();
    const std::vector<std::string> lines = lines_of(model, zeros(), 0.0);
    ASSERT_EQ(lines.size(), 20u);
    // Pairs of zero-based line index and height: 10 + 8 for the tower, 2 more for the shaft, then
    // 5 and 4 along blade 1. Indices 4 and 7 are absent because those lines are empty.
    const double along[][2] = {{2, 10}, {3, 18}, {5, 18}, {6, 20}, {8, 20}, {9, 25}, {10, 29}};
    for (const auto& [line, z] : along) {
        expect_point(lines[static_cast<std::size_t>(line)], Vector3d(0, 0, z), "line " + std::to_string(int(line) + 1));
    }
}

TEST(node_positions_test, node_rotations_turn_what_follows_and_bearings_change_nothing) {
    const computation::linear_model model = k2test::small_turbine();
    const std::vector<std::string> straight = lines_of(model, zeros(), 0.0);

    std::vector<float> bearing = zeros();
    // The fixture's dof numbers count from 1 and the vector from 0, hence the subtraction.
    bearing[k2test::shaft_bearing_dof - 1] = 0.8f;
    EXPECT_EQ(lines_of(model, bearing, 0.0), straight);

    std::vector<float> bent = zeros();
    const double theta = 0.25;
    bent[3] = static_cast<float>(theta);   // rotation about x at the end node of tower element 1
    const std::vector<std::string> lines = lines_of(model, bent, 0.0);
    // The turn acts about this node, so distances are taken from it: the tower top at 18 goes to
    // (0, -8 sin 0.25, 10 + 8 cos 0.25), about (0, -1.979, 17.751).
    const Vector3d node(0, 0, 10);
    const Eigen::Matrix3d turn = numerics::rot1_matrix(static_cast<float>(theta));
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].empty()) {
            EXPECT_TRUE(straight[k].empty());
            continue;
        }
        // Lines 1 to 3 (origin, start, end of element 1) keep their places.
        const Vector3d expected = k < 3 ? point_of(straight[k]) : node + turn * (point_of(straight[k]) - node);
        expect_point(lines[k], expected, "line " + std::to_string(k + 1));
    }
}

TEST(node_positions_test, a_third_of_a_turn_of_the_azimuth_permutes_the_blades_in_the_rotor_plane) {
    const computation::linear_model model = k2test::small_turbine();
    const double psi = 0.3;
    const std::vector<std::string> a = lines_of(model, zeros(), psi);
    const std::vector<std::string> b = lines_of(model, zeros(), psi + 2.0 * std::numbers::pi / 3.0);
    const std::size_t first_blade = 8;
    const std::size_t block = 4;
    for (std::size_t k = 0; k < first_blade; ++k) EXPECT_EQ(a[k], b[k]) << "tower and shaft do not depend on psi";
    for (std::size_t blade = 0; blade < 3; ++blade) {
        // A third of a turn more puts each blade where the next one was, and blade 3 wraps round
        // to blade 1.
        const std::size_t next = (blade + 1) % 3;
        for (std::size_t k = 0; k < block; ++k) {
            const std::size_t line = first_blade + blade * block + k;
            if (a[line].empty()) continue;
            expect_point(b[line], point_of(a[first_blade + next * block + k]), "blade " + std::to_string(blade + 1));
            // Every blade point stays in the rotor plane at the hub's height on the shaft axis.
            EXPECT_NEAR(point_of(b[line])[2], 20.0, 1e-5);
        }
    }
    // Blade 1 at psi: along rot3(-psi) of the blade at 0, turned about the shaft axis.
    const Vector3d tip0 = point_of(lines_of(model, zeros(), 0.0)[10]) - Vector3d(0, 0, 20);
    // The hub height is taken off before turning and added back after. The tip (0, 9, 0) becomes
    // about (2.660, 8.598, 0) at psi = 0.3.
    expect_point(a[10], Vector3d(0, 0, 20) + numerics::rot3_matrix(-psi) * tip0, "blade 1 tip");
}

TEST(node_positions_test, rotor_instances_move_the_blades_through_the_multi_blade_matrix) {
    const computation::linear_model model = k2test::small_turbine();
    const double psi = 0.5;
    const std::vector<std::string> rest = lines_of(model, zeros(), psi);
    std::vector<float> x = zeros();
    // The 6 skips the dofs of the first blade element's end node, and the stride moves from
    // instance 1 to instance 2.
    x[k2test::rotor_first_dof + 6 - 1 + k2test::rotor_stride] = 1.0f;   // instance 2 of blade element 2's end x
    const std::vector<std::string> moved = lines_of(model, x, psi);
    for (int i = 1; i <= 3; ++i) {
        // Instance 2 enters each blade with the cosine of its own azimuth: at psi = 0.5 the unit
        // displacement moves the tips by about 0.878, -0.854 and -0.024 along their x axes.
        const double angle = psi + 2.0 * std::numbers::pi * (i - 1) / 3.0;
        // The third line of a blade's block of four is its tip, giving indices 10, 14 and 18.
        const std::size_t tip = 8 + 4 * static_cast<std::size_t>(i - 1) + 2;
        // The blade's x axis in the global frame: rot3(-psi) rot1(-pi/2) rot2(alpha_i) e1.
        const Eigen::Matrix3d frame = numerics::rot3_matrix(-psi) * k2test::rotor_frame() *
                                      numerics::rot2_matrix(2.0 * std::numbers::pi * (i - 1) / 3.0);
        expect_point(moved[tip], point_of(rest[tip]) + std::cos(angle) * frame.col(0), "blade " + std::to_string(i));
    }
}

TEST(node_positions_test, no_file_for_a_missing_state_or_a_body_without_elements_or_an_unwritable_name) {
    k2test::scratch_dir folder;
    const std::string name = (folder.path() / "nodes.dat").string();
    computation::linear_model model = k2test::small_turbine();
    // States count from 0 and the fixture accepts 0 and 1, so 2 and -1 lie just outside either
    // end.
    EXPECT_FALSE(global_node_positions(model, 2, zeros(), 0.0).has_value());
    EXPECT_FALSE(global_node_positions(model, -1, zeros(), 0.0).has_value());
    EXPECT_FALSE(save_global_node_positions(name, model, 2, zeros(), 0.0));
    // Must come before the successful save below, which creates a file of this same name.
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(save_global_node_positions((folder.path() / "missing" / "nodes.dat").string(), model, 0, zeros(), 0.0));

    ASSERT_TRUE(save_global_node_positions(name, model, 1, zeros(), 0.0));
    std::ifstream file(name);
    std::string line;
    int count = 0;
    while (std::getline(file, line)) ++count;
    // The listing ends in an empty line, so 20 is reached only if that last line is terminated as
    // well.
    EXPECT_EQ(count, 20);

    // One body without elements, here the shaft, makes the whole listing fail rather than dropping
    // just that body.
    model.substructure(2).body[0].nelem = 0;
    EXPECT_FALSE(global_node_positions(model, 0, zeros(), 0.0).has_value());
}

}  // namespace
}  // namespace application
