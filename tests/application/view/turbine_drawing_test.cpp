#include "application/view/turbine_drawing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "numerics/misc_mat_fcn.hpp"
#include "recording_target.hpp"
#include "turbine_fixture.hpp"

namespace application {
namespace {

using Eigen::Vector3d;
using Eigen::Vector3f;
using k2test::recording_target;

constexpr int npts = 4;
constexpr float ring_radius = 0.5f;
constexpr unsigned hub_list = 7;
constexpr unsigned nacelle_list = 8;
// Strips in draw order: tower 2, shaft 1, then 2 per blade.
constexpr int tower_strips = 0;
constexpr int shaft_strips = 2;
constexpr int blade_strips = 3;
// Single-precision drawing of lengths of order 20 m: a few float epsilons.
constexpr double tolerance = 2e-5 * 20.0;

struct scene {
    computation::linear_model model = k2test::small_turbine();
    turbine_view_state view;
    turbine_geometry geometry;

    scene() {
        view.zoom = 1.0f;
        view.blade_length = 1.0f;   // drawing scale 1: drawing coordinates are metres
        view.ring_points = npts;
        view.show_nacelle = true;
        allocate_turbine(geometry, npts, model);
        k2test::square_rings(geometry, ring_radius);
        geometry.hub_list = hub_list;
        geometry.nacelle_list = nacelle_list;
    }
    recording_target draw(int q = 0) {
        recording_target target;
        draw_turbine(target, view, geometry, model, q);
        return target;
    }
    float& x(int dof) { return geometry.frame_displacements[static_cast<std::size_t>(dof - 1)]; }
};

Vector3d centre(const std::vector<Vector3f>& strip, int parity) {
    Vector3d sum = Vector3d::Zero();
    for (int k = 0; k < npts; ++k) sum += strip[static_cast<std::size_t>(2 * k + parity)].cast<double>();
    return sum / npts;
}

// Ring centres of the body drawn as strips first .. first + count - 1.
std::vector<Vector3d> rings(const recording_target& t, int first, int count) {
    std::vector<Vector3d> c{centre(t.strips.at(static_cast<std::size_t>(first)), 0)};
    for (int s = first; s < first + count; ++s) c.push_back(centre(t.strips.at(static_cast<std::size_t>(s)), 1));
    return c;
}

Vector3d translation(const gl_matrix& m) { return Vector3d(m[12], m[13], m[14]); }

void expect_near(const Vector3d& actual, const Vector3d& expected, const std::string& what) {
    EXPECT_LT((actual - expected).norm(), tolerance) << what << ": " << actual.transpose() << " expected "
                                                     << expected.transpose();
}

TEST(turbine_drawing_test, zero_displacements_draw_the_steady_shape_of_the_drawn_state) {
    scene s;
    const double a = 0.2;
    s.model.substructure(1).state[1].head_values = {1.0, 2.0, 3.0};
    s.model.substructure(1).state[1].body[0].element[0].elongation = 0.01;
    s.model.substructure(1).state[1].body[0].element[1].relative_triad = numerics::rot1_matrix(a);
    const recording_target t = s.draw(1);
    ASSERT_EQ(t.strips.size(), 9u);
    const Vector3d origin(1.0, 2.0, 3.0);
    const Vector3d top = origin + Vector3d(0.0, -8.0 * std::sin(a), 10.01 + 8.0 * std::cos(a));
    const std::vector<Vector3d> tower = rings(t, tower_strips, 2);
    expect_near(tower[0], origin, "tower root");
    expect_near(tower[1], origin + Vector3d(0, 0, 10.01), "end of element 1 with its elongation");
    expect_near(tower[2], top, "tower top on the turned element 2");
    const std::vector<Vector3d> shaft = rings(t, shaft_strips, 1);
    expect_near(shaft[0], top, "the shaft starts at the tower top");
    expect_near(shaft[1], top + numerics::rot1_matrix(a) * Vector3d(0, 0, 2), "shaft along the turned axis");
    ASSERT_EQ(t.lists.size(), 2u);
    EXPECT_EQ(t.lists[0].first, nacelle_list);
    expect_near(translation(t.lists[0].second), top, "nacelle at the tower top");
    EXPECT_EQ(t.lists[1].first, hub_list);
    expect_near(translation(t.lists[1].second), shaft[1], "hub at the shaft end");

    // The reference state 0 of the same model is straight.
    const recording_target straight = s.draw(0);
    expect_near(rings(straight, blade_strips, 2)[2], Vector3d(0, 5 + 4, 10 + 8 + 2), "blade 1 tip across the shaft");
    // A state the model does not hold draws nothing.
    EXPECT_TRUE(s.draw(2).strips.empty());
    EXPECT_TRUE(s.draw(-1).lists.empty());
}

TEST(turbine_drawing_test, an_end_node_rotation_turns_everything_beyond_that_node) {
    scene s;
    const recording_target before = s.draw();
    const double theta = 0.3;
    s.x(4) = static_cast<float>(theta);   // rotation about x at the end node of tower element 1
    const recording_target after = s.draw();
    const Vector3d node(0, 0, 10);
    const Eigen::Matrix3d turn = numerics::rot1_matrix(theta);
    const std::vector<Vector3d> tower = rings(after, tower_strips, 2);
    expect_near(tower[0], Vector3d::Zero(), "root");
    expect_near(tower[1], node, "the node itself stays");
    expect_near(tower[2], node + turn * Vector3d(0, 0, 8), "tower top");
    expect_near(translation(after.lists[1].second), node + turn * Vector3d(0, 0, 10), "hub");
    for (int blade = 0; blade < 3; ++blade) {
        const Vector3d tip0 = rings(before, blade_strips + 2 * blade, 2)[2];
        const Vector3d tip = rings(after, blade_strips + 2 * blade, 2)[2];
        expect_near(tip, node + turn * (tip0 - node), "blade tip " + std::to_string(blade + 1));
    }
    // The ring at the node turns with the node rotation: its first point
    // (section x) stays along x, its second (section y) turns out of the plane.
    const Vector3f second = after.strips[0][1];   // ring 2, point 2 of strip 1
    expect_near(second.cast<double>(), node + turn * Vector3d(0, ring_radius, 0), "ring point at the node");
}

TEST(turbine_drawing_test, a_bearing_dof_turns_its_body_and_everything_after_it) {
    scene s;
    const recording_target before = s.draw();
    const double beta = 0.7;
    s.x(k2test::shaft_bearing_dof) = static_cast<float>(beta);
    const recording_target after = s.draw();
    const Eigen::Matrix3d turn = numerics::rot3_matrix(beta);
    // First point of the shaft's first ring: section x turned about the shaft axis.
    expect_near(after.strips[shaft_strips][0].cast<double>(), Vector3d(0, 0, 18) + turn * Vector3d(ring_radius, 0, 0),
                "shaft ring point");
    for (int blade = 0; blade < 3; ++blade) {
        const Vector3d tip0 = rings(before, blade_strips + 2 * blade, 2)[2];
        const Vector3d tip = rings(after, blade_strips + 2 * blade, 2)[2];
        expect_near(tip, turn * tip0, "blade tip " + std::to_string(blade + 1));
    }
    // Tower unchanged.
    expect_near(rings(after, tower_strips, 2)[2], Vector3d(0, 0, 18), "tower top");
}

TEST(turbine_drawing_test, rotor_dofs_reach_the_blades_through_the_multi_blade_matrix) {
    const double psi = 0.4;
    const int dof = k2test::rotor_first_dof + 6;   // x translation of blade element 2's end node
    struct instance_case {
        int instance;
        double (*factor)(double);
    };
    const instance_case cases[] = {{1, [](double) { return 1.0; }},
                                   {2, [](double angle) { return std::cos(angle); }},
                                   {3, [](double angle) { return std::sin(angle); }}};
    for (const instance_case& c : cases) {
        scene s;
        s.view.rotor_azimuth = psi;
        const recording_target before = s.draw();
        s.x(dof + (c.instance - 1) * k2test::rotor_stride) = 1.0f;
        const recording_target after = s.draw();
        for (int j = 1; j <= 3; ++j) {
            const double placement = 2.0 * std::numbers::pi * (j - 1) / 3.0;
            const Vector3d moved = rings(after, blade_strips + 2 * (j - 1), 2)[2] -
                                   rings(before, blade_strips + 2 * (j - 1), 2)[2];
            expect_near(moved, numerics::rot3_matrix(placement) * Vector3d(c.factor(psi + placement), 0, 0),
                        "instance " + std::to_string(c.instance) + " blade " + std::to_string(j));
        }
    }
}

TEST(turbine_drawing_test, the_azimuth_turns_the_shaft_rings_and_the_sign_flag_reverses_it) {
    const double psi = 0.9;
    for (const bool reversed : {false, true}) {
        scene s;
        s.model.shaft_axis_negative_y = reversed ? computation::k_true : computation::k_false;
        s.view.rotor_azimuth = psi;
        const recording_target t = s.draw();
        const double turn = reversed ? -psi : psi;
        for (int k = 0; k < npts; ++k) {
            const double a = 2.0 * std::numbers::pi * k / npts + turn;
            const Vector3d expected = Vector3d(0, 0, 18) + ring_radius * Vector3d(std::cos(a), std::sin(a), 0);
            expect_near(t.strips[shaft_strips][static_cast<std::size_t>(2 * k)].cast<double>(), expected,
                        "shaft ring point " + std::to_string(k + 1) + (reversed ? " reversed" : ""));
        }
        // The tower's rings do not turn; the blades keep their placement angles.
        expect_near(t.strips[tower_strips][0].cast<double>(), Vector3d(ring_radius, 0, 0), "tower ring point");
        const double placement = (reversed ? -1.0 : 1.0) * 2.0 * std::numbers::pi / 3.0;
        const Vector3d ring_point = t.strips[blade_strips + 2][0].cast<double>() - Vector3d(0, 0, 20);
        expect_near(ring_point, numerics::rot3_matrix(placement) * Vector3d(ring_radius, 0, 0), "blade 2 root point");
    }
}

TEST(turbine_drawing_test, the_blade_view_draws_blade_1_in_place_shifted_by_the_tower_height) {
    scene s;
    s.x(4) = 0.1f;   // the tower's deflection still places the blade
    const recording_target full = s.draw();
    s.view.blade_view = true;
    s.view.tower_height = 18.0f;
    const recording_target blade = s.draw();
    ASSERT_EQ(blade.strips.size(), 2u);
    ASSERT_EQ(blade.lists.size(), 1u);
    EXPECT_EQ(blade.lists[0].first, hub_list);
    const std::vector<Vector3d> in_full = rings(full, blade_strips, 2);
    const std::vector<Vector3d> alone = rings(blade, 0, 2);
    for (int i = 0; i < 3; ++i) {
        expect_near(alone[static_cast<std::size_t>(i)], in_full[static_cast<std::size_t>(i)] - Vector3d(0, 0, 18),
                    "blade ring " + std::to_string(i + 1));
    }
    // Without the nacelle only the hub list is called; transparency brackets the frame.
    s.view.blade_view = false;
    s.view.show_nacelle = false;
    s.view.transparent_view = true;
    const recording_target plain = s.draw();
    ASSERT_EQ(plain.lists.size(), 1u);
    EXPECT_EQ(plain.lists[0].first, hub_list);
    EXPECT_EQ(plain.blend, (std::vector<bool>{true, false}));
    EXPECT_TRUE(full.blend.empty());
}

TEST(turbine_drawing_test, force_lines_only_at_interior_blade_nodes_and_only_with_forces) {
    const double psi = 0.25;
    struct force_case {
        int instance;
        bool available;
        std::size_t lines;
    };
    for (const force_case& c : {force_case{1, true, 3}, force_case{2, true, 3}, force_case{1, false, 0}}) {
        scene s;
        s.view.rotor_azimuth = psi;
        s.view.show_force_lines = true;
        s.view.forces_available = c.available;
        s.view.force_scale = 0.5f;
        // Section 1: components 1 and 2 of the instance; the third is never drawn.
        const std::size_t base = 3 * static_cast<std::size_t>(c.instance - 1);
        s.geometry.frame_forces[base] = 2.0f;
        s.geometry.frame_forces[base + 1] = 1.0f;
        s.geometry.frame_forces[base + 2] = 100.0f;
        // The section axes turn force x into section y.
        s.model.substructure(3).node_table[0].node[1].section_triad = numerics::rot3_matrix(std::numbers::pi / 2);
        s.model.substructure(3).node_table[0].node[1].offset = Vector3d(0.1, 0.0, 0.0);
        const recording_target t = s.draw();
        ASSERT_EQ(t.lines.size(), c.lines) << "instance " << c.instance;
        for (std::size_t j = 0; j < t.lines.size(); ++j) {
            const double placement = 2.0 * std::numbers::pi * static_cast<double>(j) / 3.0;
            const double factor = c.instance == 1 ? 1.0 : std::cos(psi + placement);
            const Eigen::Matrix3d blade = numerics::rot3_matrix(placement) * k2test::rotor_frame();
            expect_near(t.lines[j].from.cast<double>(), Vector3d(0, 0, 20) + blade * Vector3d(0.1, 0, 5), "line start");
            const Vector3d force = 0.5 * factor * Vector3d(-1.0, 2.0, 0.0);
            expect_near((t.lines[j].to - t.lines[j].from).cast<double>(), blade * force, "line along S f");
            EXPECT_EQ(t.lines[j].colour, red);
        }
    }
}

TEST(turbine_drawing_test, overlays_follow_the_steady_chain_and_the_blade_view_offset) {
    scene s;
    s.view.blade_length = 10.0f;
    s.view.zoom = 10.0f;   // scale 1
    {
        recording_target t;
        draw_coordinate_systems(t, s.view, s.model, 0);
        // Global axes, 3 substructure, 3 body and 5 element triads.
        ASSERT_EQ(t.lines.size(), 3u * (1 + 3 + 3 + 5));
        // The global x axis and the triad of tower element 2 at (0, 0, 10).
        EXPECT_EQ(t.lines[0].to, Vector3f(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(t.lines[0].colour, red);
        const auto& element2 = t.lines[3 * 4];
        expect_near(element2.from.cast<double>(), Vector3d(0, 0, 10), "tower element 2 frame");
        expect_near(element2.to.cast<double>(), Vector3d(0.5, 0, 10), "its x axis, 0.05 L");
    }
    {
        s.view.blade_view = true;
        s.view.tower_height = 18.0f;
        computation::aero_point_type& point = s.model.substructure(3).state[0].aero_points[0][0];
        point.chord_position_local = Vector3d(0.1, 0.2, 0.3);
        point.chord_triad_local = numerics::rot3_matrix(std::numbers::pi / 2);
        recording_target t;
        draw_chord_systems(t, s.view, s.model, 0);
        ASSERT_EQ(t.lines.size(), 6u);   // global axes and one chord system
        const Eigen::Matrix3d rotor = k2test::rotor_frame();
        const Vector3d origin = Vector3d(0, 0, 20 - 18) + rotor * Vector3d(0.1, 0.2, 0.3);
        expect_near(t.lines[3].from.cast<double>(), origin, "chord origin");
        expect_near(t.lines[3].to.cast<double>(), origin + rotor * Vector3d(0, 0.75, 0), "chord x axis turned to y");
        EXPECT_EQ(t.lines[5].colour, blue);
    }
}

// Sections on both blade elements: the walk turns into element 2's frame at
// the end of element 1 (5 m) for the second section, and a later section of
// element 1 is drawn in the frame reached, the current element's.
TEST(turbine_drawing_test, chord_systems_walk_the_blade_elements_in_order) {
    scene s;
    s.view.blade_length = 10.0f;
    s.view.zoom = 10.0f;   // scale 1
    s.view.blade_view = true;
    s.view.tower_height = 18.0f;
    computation::substructure_type& rotor = s.model.substructure(3);
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(0.3, Vector3d::UnitX()).toRotationMatrix();
    rotor.state[0].body.back().element[1].relative_triad = turn;
    computation::body_aero_type& aero = rotor.body_aero.back();
    aero.nsections = 3;
    aero.section.resize(3);
    aero.section[0].element = 1;
    aero.section[1].element = 2;
    aero.section[2].element = 1;
    auto& points = rotor.state[0].aero_points[0];
    points.assign(3, computation::aero_point_type{});
    const Vector3d local[3] = {{0.1, 0.2, 0.3}, {0.0, 0.4, 1.0}, {-0.2, 0.0, 2.0}};
    for (int k = 0; k < 3; ++k) {
        points[static_cast<std::size_t>(k)].chord_position_local = local[k];
        points[static_cast<std::size_t>(k)].chord_triad_local = Eigen::Matrix3d::Identity();
    }
    recording_target t;
    draw_chord_systems(t, s.view, s.model, 0);
    ASSERT_EQ(t.lines.size(), 3u + 3u * 3u);   // global axes and three chord systems
    const Eigen::Matrix3d frame = k2test::rotor_frame();
    const Vector3d base(0, 0, 20 - 18);
    const Vector3d origin[3] = {base + frame * local[0], base + frame * (Vector3d(0, 0, 5) + turn * local[1]),
                                base + frame * (Vector3d(0, 0, 5) + turn * local[2])};
    for (int k = 0; k < 3; ++k) {
        const auto& x_axis = t.lines[3 + 3 * static_cast<std::size_t>(k)];
        expect_near(x_axis.from.cast<double>(), origin[k], "chord origin");
        const Vector3d x = k == 0 ? frame.col(0) : Vector3d(frame * turn.col(0));
        expect_near(x_axis.to.cast<double>(), origin[k] + 0.75 * x, "chord x axis");
    }
}

}  // namespace
}  // namespace application

namespace application {
namespace {

// The blade view looks at blade 1 as drawn: at every rotor azimuth and window
// shape the whole blade lies inside the window, centred, along its longer side
// over more than half of it, at the view's start zoom.
TEST(turbine_drawing_test, the_blade_view_aims_at_the_whole_blade_at_every_azimuth) {
    scene s;
    s.view.tower_height = 18.0f;
    s.view.blade_length = static_cast<float>(k2test::blade_length[0] + k2test::blade_length[1]);
    s.view.zoom = blade_view_zoom;
    s.view.blade_view = true;
    blade_view_frames frames;
    frames.aim = blade_aim_of(s.view, s.geometry, s.model, 0);
    ASSERT_TRUE(frames.aim.valid);
    // The shaft stands on the tower along z; the rotor frame turns blade 1
    // (placement angle 0) from its element axis onto y, across the shaft. The
    // axis is that of the drawn points' largest extent: the four corners of
    // the fixture's square rings turn it by about a degree.
    EXPECT_LT((frames.aim.axis - Vector3d(0, 1, 0)).norm(), 0.03) << frames.aim.axis.transpose();
    EXPECT_NEAR(std::abs(frames.aim.rotor_axis.z()), 1.0, 1e-3) << frames.aim.rotor_axis.transpose();
    EXPECT_LT(std::abs(frames.aim.rotor_axis.dot(frames.aim.axis)), 1e-9);
    for (const auto& [width, height] : {std::pair{640, 912}, std::pair{800, 600}}) {
        for (const double psi : {0.0, 1.0, 2.5, 4.0}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(psi));
            s.view.window_width = width;
            s.view.window_height = height;
            s.view.rotor_azimuth = psi;
            gl_matrix m{};
            ASSERT_TRUE(projection_step(s.view, frames, m));
            const recording_target drawn = s.draw();
            ASSERT_FALSE(drawn.strips.empty());
            Eigen::Vector2f low(1e9f, 1e9f), high(-1e9f, -1e9f);
            for (const auto& strip : drawn.strips) {
                for (const Vector3f& p : strip) {
                    const Eigen::Vector4f ndc = Eigen::Map<const Eigen::Matrix4f>(m.data()) * p.homogeneous();
                    low = low.cwiseMin(ndc.head<2>());
                    high = high.cwiseMax(ndc.head<2>());
                }
            }
            EXPECT_GT(low.minCoeff(), -1.0f);
            EXPECT_LT(high.maxCoeff(), 1.0f);
            const int along = width > height ? 0 : 1;
            EXPECT_GT(high(along) - low(along), 1.0f) << "the blade spans more than half the window";
            EXPECT_NEAR(high(along) + low(along), 0.0f, 0.05f) << "centred";
        }
    }
}

}  // namespace
}  // namespace application
