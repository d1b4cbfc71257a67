#include "application/view/view_projection.hpp"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <random>

#include "computation/model/linear_model.hpp"

namespace application {
namespace {

Eigen::Vector4f project(const gl_matrix& m, float x, float y, float z) {
    return Eigen::Map<const Eigen::Matrix4f>(m.data()) * Eigen::Vector4f(x, y, z, 1.0f);
}

Eigen::Vector4f project(const gl_matrix& m, const Eigen::Vector3d& p) {
    return project(m, static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z()));
}

turbine_view_state sized(int width, int height) {
    turbine_view_state view;
    view.window_width = width;
    view.window_height = height;
    view.projection_dirty = true;
    return view;
}

// Single-precision products of a handful of 4 x 4 factors: a few float
// epsilons on unit-sized coordinates.
constexpr float view_projection_tolerance = 1e-5f;

TEST(view_projection_test, the_box_stretches_the_longer_side_of_the_window) {
    struct row {
        int width, height;
        float x_extent, y_extent;   // half extents of the box in model units
    };
    for (const row r : {row{200, 100, 2.0f, 1.0f}, row{300, 300, 1.0f, 1.0f}, row{100, 250, 1.0f, 2.5f},
                        row{640, 912, 1.0f, 912.0f / 640.0f}}) {
        turbine_view_state view = sized(r.width, r.height);
        gl_matrix m{};
        ASSERT_TRUE(projection_step(view, blade_view_frames{}, m));
        EXPECT_FALSE(view.projection_dirty);
        // Tilt and yaw 0: model x to the right, model z (up) to the top of the screen.
        const Eigen::Vector4f right = project(m, r.x_extent, 0.0f, 0.0f);
        const Eigen::Vector4f up = project(m, 0.0f, 0.0f, r.y_extent);
        EXPECT_NEAR(right.x(), 1.0f, view_projection_tolerance) << r.width << " x " << r.height;
        EXPECT_NEAR(right.y(), 0.0f, view_projection_tolerance);
        EXPECT_NEAR(up.y(), 1.0f, view_projection_tolerance) << r.width << " x " << r.height;
        EXPECT_NEAR(up.x(), 0.0f, view_projection_tolerance);
    }
    EXPECT_FLOAT_EQ(aspect_factor(200, 100), 2.0f);
    EXPECT_FLOAT_EQ(aspect_factor(100, 100), 1.0f);
    EXPECT_FLOAT_EQ(aspect_factor(100, 250), 2.5f);
}

TEST(view_projection_test, the_turbine_view_keeps_its_matrix_until_something_changes) {
    turbine_view_state view = sized(200, 100);
    view.vertical_offset = -1.2f;
    gl_matrix m{};
    ASSERT_TRUE(projection_step(view, blade_view_frames{}, m));
    // The vertical offset moves the model down along its z axis.
    EXPECT_NEAR(project(m, 0.0f, 0.0f, 1.2f).y(), 0.0f, view_projection_tolerance);
    EXPECT_FALSE(projection_step(view, blade_view_frames{}, m));
    view.tilt_angle = 90.0f;
    view.projection_dirty = true;
    ASSERT_TRUE(projection_step(view, blade_view_frames{}, m));
    // Tilted by 90 degrees the view looks down from above: model y goes up the screen.
    const Eigen::Vector4f y_axis = project(m, 0.0f, 1.0f, 1.2f);
    EXPECT_NEAR(y_axis.y(), 1.0f, view_projection_tolerance);
    EXPECT_NEAR(y_axis.x(), 0.0f, view_projection_tolerance);
}

TEST(view_projection_test, the_blade_view_undoes_the_frame_chain_and_follows_the_azimuth) {
    std::mt19937 random(39);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    blade_view_frames frames;
    Eigen::Matrix3d chain = Eigen::Matrix3d::Identity();
    for (Eigen::Matrix3d& frame : frames.chain) {
        frame = (Eigen::AngleAxisd(angle(random), Eigen::Vector3d::UnitX()) *
                 Eigen::AngleAxisd(angle(random), Eigen::Vector3d::UnitY()) *
                 Eigen::AngleAxisd(angle(random), Eigen::Vector3d::UnitZ()))
                    .toRotationMatrix();
    }
    // ground <- tower top <- shaft <- shaft end <- rotor: F1 T1 F2 T2 F3.
    chain = frames.chain[4] * frames.chain[3] * frames.chain[2] * frames.chain[1] * frames.chain[0];

    turbine_view_state view = sized(300, 200);
    view.blade_view = true;
    view.tilt_angle = 20.0f;
    view.yaw_angle = -30.0f;
    view.rotor_azimuth = 0.7;
    gl_matrix with_chain{};
    gl_matrix plain{};
    ASSERT_TRUE(projection_step(view, frames, with_chain));
    ASSERT_TRUE(projection_step(view, blade_view_frames{}, plain));
    // A point given in rotor coordinates r lies at chain * r in the global
    // frame; the blade view shows it where the identity chain shows r.
    for (const Eigen::Vector3d& r : {Eigen::Vector3d(0.3, -0.2, 0.5), Eigen::Vector3d(-1.0, 0.4, 0.1)}) {
        const Eigen::Vector3d global = chain * r;
        const Eigen::Vector4f a = project(with_chain, global);
        const Eigen::Vector4f b = project(plain, r);
        EXPECT_NEAR(a.x(), b.x(), view_projection_tolerance);
        EXPECT_NEAR(a.y(), b.y(), view_projection_tolerance);
        EXPECT_NEAR(a.z(), b.z(), view_projection_tolerance);
    }

    // The blade root (origin) sits left of and below the centre: x -0.7, y -0.5.
    const Eigen::Vector4f root = project(plain, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(root.x(), -0.7f, view_projection_tolerance);
    EXPECT_NEAR(root.y(), -0.5f, view_projection_tolerance);

    // A reversed shaft turns the rotor the other way.
    blade_view_frames reversed;
    reversed.shaft_axis_negative_y = true;
    gl_matrix m_reversed{};
    projection_step(view, reversed, m_reversed);
    view.rotor_azimuth = -0.7;
    gl_matrix m_negative{};
    projection_step(view, blade_view_frames{}, m_negative);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(m_reversed[k], m_negative[k], view_projection_tolerance);
    // The blade view is rebuilt every frame and leaves the dirty flag alone.
    view.projection_dirty = false;
    EXPECT_TRUE(projection_step(view, blade_view_frames{}, m_negative));
    EXPECT_FALSE(view.projection_dirty);
}

TEST(view_projection_test, rotations_follow_opengl) {
    gl_matrix m = identity_matrix();
    multiply_rotate(m, 90.0f, 0.0f, 0.0f, 1.0f);
    const Eigen::Vector4f x = project(m, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(x.x(), 0.0f, view_projection_tolerance);
    EXPECT_NEAR(x.y(), 1.0f, view_projection_tolerance);   // right-handed: x turns into y about z
    gl_matrix t = identity_matrix();
    Eigen::Matrix3d frame;
    frame << 0, -1, 0, 1, 0, 0, 0, 0, 1;   // parent = frame * child: child x is parent y
    multiply_frame_transposed(t, frame);
    const Eigen::Vector4f back = project(t, 0.0f, 1.0f, 0.0f);
    EXPECT_NEAR(back.x(), 1.0f, view_projection_tolerance);   // the transposed frame maps parent y back to child x
}

TEST(view_projection_test, the_blade_view_reads_its_chain_from_the_linear_model) {
    const auto turn = [](double angle, const Eigen::Vector3d& axis) {
        return Eigen::Matrix3d(Eigen::AngleAxisd(angle, axis).toRotationMatrix());
    };
    computation::linear_model model;
    // Without bodies every frame the model lacks is the identity.
    blade_view_frames empty = blade_view_frames_of(model);
    for (const Eigen::Matrix3d& frame : empty.chain) EXPECT_TRUE(frame.isIdentity());
    EXPECT_FALSE(empty.shaft_axis_negative_y);

    for (int s = 1; s <= 3; ++s) {
        computation::substructure_type& sub = model.substructure(s);
        sub.relative_triad = turn(0.1 * s, Eigen::Vector3d::UnitX());
        sub.nbodies = 2;
        sub.state.resize(2);   // the reference state and one operational point
        for (computation::steady_state_type& state : sub.state) {
            state.body.resize(2);
            for (computation::body_state_type& body : state.body) {
                body.element.resize(3);
                for (computation::element_state_type& element : body.element) {
                    element.triad = turn(0.7, Eigen::Vector3d::UnitY());   // not the one the view reads
                }
            }
        }
        sub.state[0].body[1].element[2].triad = turn(0.2 * s, Eigen::Vector3d::UnitZ());
    }
    model.shaft_axis_negative_y = computation::k_true;
    const blade_view_frames frames = blade_view_frames_of(model);
    EXPECT_TRUE(frames.chain[0].isApprox(turn(0.3, Eigen::Vector3d::UnitX())));   // rotor frame
    EXPECT_TRUE(frames.chain[1].isApprox(turn(0.4, Eigen::Vector3d::UnitZ())));   // shaft end, state 0
    EXPECT_TRUE(frames.chain[2].isApprox(turn(0.2, Eigen::Vector3d::UnitX())));   // shaft frame
    EXPECT_TRUE(frames.chain[3].isApprox(turn(0.2, Eigen::Vector3d::UnitZ())));   // tower top, state 0
    EXPECT_TRUE(frames.chain[4].isApprox(turn(0.1, Eigen::Vector3d::UnitX())));   // ground frame
    EXPECT_TRUE(frames.shaft_axis_negative_y);
}

}  // namespace
}  // namespace application
