#pragma once
// The projection of the turbine view, computed without OpenGL: the per-frame
// advance of the continuous rotations and vertical moves, and the projection
// matrix that the frame loads.
//
// Matrices are OpenGL's: 4 x 4 single precision, column-major, and every
// operation multiplies the current matrix on the right like glOrtho,
// glRotatef, glTranslatef and glMultMatrixf do.
//
// Turbine view: orthographic box with z -4..4, rotated by the tilt about x,
// the yaw about y and -90 degrees about x (the model's z axis points up on the
// screen), then moved by the vertical offset along the model's z axis. It is
// rebuilt only when something changed (projection_dirty).
//
// Blade view: orthographic box with z -3..3, rotated by tilt and yaw, looking
// along the rotor axis at the blade as it is drawn: the blade runs along the
// longer side of the window, root to tip, with its middle at the centre, so
// the whole blade is in the window at every rotor speed (the blade is drawn
// at a fixed angle; the azimuth shows in its deflections). Without an aim
// (no blade to draw) the box is moved so that the origin sits left of and
// below the centre, rotated by tilt, yaw, 180 degrees about x and the rotor
// azimuth about y, and then by the chain ground -> tower top -> shaft end ->
// rotor undone. Rebuilt every frame.
#include <array>

#include <Eigen/Core>

#include "application/view/turbine_view_state.hpp"

namespace computation {
struct linear_model;
}

namespace application {

using gl_matrix = std::array<float, 16>;

gl_matrix identity_matrix();
void multiply_ortho(gl_matrix& m, float left, float right, float bottom, float top, float near_z, float far_z);
// Right-handed rotation by angle degrees about the axis (x, y, z).
void multiply_rotate(gl_matrix& m, float angle_degrees, float x, float y, float z);
void multiply_translate(gl_matrix& m, float x, float y, float z);
// A 3 x 3 frame (parent = F * child) placed transposed in the upper left of a
// 4 x 4 matrix with 1 in the corner: OpenGL row i, column j := F(j, i).
void multiply_frame_transposed(gl_matrix& m, const Eigen::Matrix3d& frame);

// The frames the blade view undoes, as stored in the linear model (3 x 3,
// parent = F * child), in the order they are multiplied: the rotor
// substructure frame, the last element triad of the shaft's last body in the
// reference state, the shaft substructure frame, the last element triad of
// the ground-fixed substructure's last body in the reference state, the
// ground-fixed substructure frame. A frame the model lacks stays the identity.
// Where the blade view looks: blade 1 as the blade view draws it, in
// drawing coordinates at drawing scale 1 (metres, the tower height already
// subtracted): the middle of the blade, its unit axis from root to tip and
// the unit rotor axis made normal to it. Not valid for a model without a
// drawable blade.
struct blade_aim {
    bool valid = false;
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    Eigen::Vector3d axis = Eigen::Vector3d::UnitX();
    Eigen::Vector3d rotor_axis = Eigen::Vector3d::UnitZ();
};

struct blade_view_frames {
    std::array<Eigen::Matrix3d, 5> chain = {Eigen::Matrix3d::Identity(), Eigen::Matrix3d::Identity(),
                                            Eigen::Matrix3d::Identity(), Eigen::Matrix3d::Identity(),
                                            Eigen::Matrix3d::Identity()};
    bool shaft_axis_negative_y = false;   // reverses the turn about the rotor axis
    blade_aim aim;
};

// m := m * A, A the rotation whose rows are the screen axes of the blade
// view in drawing coordinates (see projection_step).
void multiply_aim(gl_matrix& m, const blade_aim& aim, bool wide);

// The chain of the linear model: the relative_triad of substructures 3, 2
// and 1 and the triad of the last element of the last body of substructures 2
// and 1 in the reference state (point 0); the shaft direction flag.
blade_view_frames blade_view_frames_of(const computation::linear_model& model);

// The aspect factor r of the window: W/H when W > H, else H/W (formed in
// double precision, kept in single).
float aspect_factor(int width, int height);

// One frame of `projection` without the clear: advances the rotations and
// moves and, when a new projection matrix is due, writes it to matrix and
// returns true (the turbine view keeps the previous one while nothing changed).
bool projection_step(turbine_view_state& view, const blade_view_frames& frames, gl_matrix& matrix);

}  // namespace application
