/*
 * Turns the state of the view into the projection matrix of one frame, with plain arithmetic and
 * no OpenGL calls. projection_step first advances the angles and offset held in
 * turbine_view_state, then builds a matrix from the identity by right multiplications, so the
 * factor multiplied last is the first to act on a point. The key callbacks and this code share the
 * rotating and moving flags and projection_dirty: callbacks start motions, while the angle limits
 * here can stop them. The blade view also needs the frames from blade_view_frames_of and an aim,
 * which that function leaves at its invalid default.
 */
#include "application/view/view_projection.hpp"

#include <cmath>

#include "computation/model/linear_model.hpp"

namespace application {

namespace {

// m := m * b, both column-major.
void multiply(gl_matrix& m, const gl_matrix& b) {
    // The product is collected in r because each entry needs a whole row of the old m; writing
    // into m directly would mix new values into later sums.
    gl_matrix r{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += m[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = sum;
        }
    }
    m = r;
}

// Tilt runs between 0 and 90 degrees in both views: at a limit the rotation
// stops and its step turns round, so the next X runs it back.
void advance_tilt(turbine_view_state& view) {
    // std::fmod keeps the sign of its argument, so a backward step can go below zero and reach the
    // lower test. From 89.95 with step 0.1 the sum 90.05 is cut to 90, the rotation stops and the
    // step becomes -0.1; the next start goes to 89.9.
    float t = std::fmod(view.tilt_angle + view.tilt_step, 360.0f);
    if (t > 90.0f) {
        view.tilt_rotating = false;
        view.tilt_step = -0.1f;
        t = 90.0f;
    }
    if (t < 0.0f) {
        view.tilt_angle = 0.0f;
        view.tilt_rotating = false;
        view.tilt_step = 0.1f;
    } else {
        view.tilt_angle = t;
    }
    view.projection_dirty = true;
}

// The shorter side of the window spans -1..1 and the longer one -r..r, which keeps the scale equal
// in both directions. At 1200 x 800, r is 1.5 and one unit covers 400 pixels across and up.
void ortho_box(gl_matrix& m, float r, bool wide, float depth) {
    if (wide) {
        multiply_ortho(m, -r, r, -1.0f, 1.0f, -depth, depth);
    } else {
        multiply_ortho(m, -1.0f, 1.0f, -r, r, -depth, depth);
    }
}

}  // namespace

gl_matrix identity_matrix() {
    return {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
}

// Each pair of bounds must differ, since their difference is a divisor. The negative z scale makes
// larger z nearer to the viewer: with -4..4, z = 4 maps to depth -1.
void multiply_ortho(gl_matrix& m, float left, float right, float bottom, float top, float near_z, float far_z) {
    gl_matrix o{};
    o[0] = 2.0f / (right - left);
    o[5] = 2.0f / (top - bottom);
    o[10] = -2.0f / (far_z - near_z);
    o[12] = -(right + left) / (right - left);
    o[13] = -(top + bottom) / (top - bottom);
    o[14] = -(far_z + near_z) / (far_z - near_z);
    o[15] = 1.0f;
    multiply(m, o);
}

void multiply_rotate(gl_matrix& m, float angle_degrees, float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero axis has no direction to normalise, so m is left as it is.
    if (length == 0.0f) return;
    x /= length;
    y /= length;
    z /= length;
    const float a = angle_degrees * static_cast<float>(M_PI / 180.0);
    const float c = std::cos(a);
    const float s = std::sin(a);
    const float t = 1.0f - c;
    // Axis-angle rotation, filled column by column. For 90 degrees about x, c is 0 and s is 1, so
    // r[6] = 1 and r[9] = -1: y turns to z, and z to -y.
    gl_matrix r{};
    r[0] = x * x * t + c;
    r[1] = y * x * t + z * s;
    r[2] = x * z * t - y * s;
    r[4] = x * y * t - z * s;
    r[5] = y * y * t + c;
    r[6] = y * z * t + x * s;
    r[8] = x * z * t + y * s;
    r[9] = y * z * t - x * s;
    r[10] = z * z * t + c;
    r[15] = 1.0f;
    multiply(m, r);
}

void multiply_translate(gl_matrix& m, float x, float y, float z) {
    gl_matrix t = identity_matrix();
    t[12] = x;
    t[13] = y;
    t[14] = z;
    multiply(m, t);
}

// For an orthonormal frame the transpose is the inverse, so this factor takes parent coordinates
// back to child coordinates.
void multiply_frame_transposed(gl_matrix& m, const Eigen::Matrix3d& frame) {
    gl_matrix f{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // column-major storage: element (row i, column j) at j * 4 + i
            f[j * 4 + i] = static_cast<float>(frame(j, i));
        }
    }
    f[15] = 1.0f;
    multiply(m, f);
}

// The rows of the matrix are the screen axes, so a point p becomes (x.p, y.p, z.p). The axes form
// a right-handed rotation only if aim.axis and aim.rotor_axis are unit vectors normal to each
// other; the third axis comes from their cross product and is not normalised here.
void multiply_aim(gl_matrix& m, const blade_aim& aim, bool wide) {
    // Screen axes in drawing coordinates: the blade along x (wide window) or
    // y (tall window), the rotor axis towards the viewer.
    const Eigen::Vector3d z = aim.rotor_axis;
    Eigen::Vector3d x = aim.axis;
    Eigen::Vector3d y = z.cross(x);
    if (!wide) {
        y = aim.axis;
        x = y.cross(z);
    }
    gl_matrix a{};
    for (int j = 0; j < 3; ++j) {
        // Row i, column j at j * 4 + i.
        a[j * 4 + 0] = static_cast<float>(x(j));
        a[j * 4 + 1] = static_cast<float>(y(j));
        a[j * 4 + 2] = static_cast<float>(z(j));
    }
    a[15] = 1.0f;
    multiply(m, a);
}

namespace {

// The triad of the last element of the last body in the reference state, or
// the identity for a substructure without bodies or elements.
Eigen::Matrix3d end_triad(const computation::substructure_type& sub) {
    if (sub.state.empty()) return Eigen::Matrix3d::Identity();
    const computation::steady_state_type& reference = sub.state.front();
    if (reference.body.empty() || reference.body.back().element.empty()) return Eigen::Matrix3d::Identity();
    return reference.body.back().element.back().triad;
}

}  // namespace

blade_view_frames blade_view_frames_of(const computation::linear_model& model) {
    blade_view_frames frames;
    // The order matters: projection_step multiplies from left to right, so the last entry, the
    // frame of substructure 1, acts on a point first and the rotor frame last.
    frames.chain = {model.substructure(3).relative_triad, end_triad(model.substructure(2)),
                    model.substructure(2).relative_triad, end_triad(model.substructure(1)),
                    model.substructure(1).relative_triad};
    frames.shaft_axis_negative_y = computation::is_true(model.shaft_axis_negative_y);
    return frames;
}

// At least 1 for positive sizes: 1200 x 800 and 800 x 1200 both give 1.5, so the caller must find
// out itself which side is longer, with the same width > height test.
float aspect_factor(int width, int height) {
    if (width > height) return static_cast<float>(static_cast<double>(width) / static_cast<double>(height));
    return static_cast<float>(static_cast<double>(height) / static_cast<double>(width));
}

bool projection_step(turbine_view_state& view, const blade_view_frames& frames, gl_matrix& matrix) {
    const int w = view.window_width;
    const int h = view.window_height;
    const bool wide = w > h;
    const float r = aspect_factor(w, h);

    // Both paths of this branch return, so vertical moves do not advance here. It does not clear
    // projection_dirty either, so a request made meanwhile is still there for the turbine view.
    if (view.blade_view) {
        // The blade view turns freely about the yaw axis.
        if (view.yaw_rotating) {
            view.yaw_angle = std::fmod(view.yaw_angle + view.yaw_step, 360.0f);
            view.projection_dirty = true;
        }
        if (view.tilt_rotating) advance_tilt(view);
        matrix = identity_matrix();
        ortho_box(matrix, r, wide, 3.0f);
        if (frames.aim.valid) {
            multiply_rotate(matrix, view.tilt_angle, 1.0f, 0.0f, 0.0f);
            multiply_rotate(matrix, view.yaw_angle, 0.0f, 1.0f, 0.0f);
            multiply_aim(matrix, frames.aim, wide);
            // The drawing scales by zoom / blade length before everything else.
            const float s = view.blade_length > 0.0f ? view.zoom / view.blade_length : view.zoom;
            const Eigen::Vector3f c = (static_cast<double>(s) * frames.aim.centre).cast<float>();
            // Multiplied last, so it acts first: the middle of the blade moves to the origin and
            // tilt and yaw then turn the blade about it.
            multiply_translate(matrix, -c.x(), -c.y(), -c.z());
            return true;
        }
        // Either way the origin lands 15 percent from the left edge and 25 percent from the
        // bottom; r goes with the longer side.
        if (wide) {
            multiply_translate(matrix, -0.7f * r, -0.5f, 0.0f);
        } else {
            multiply_translate(matrix, -0.7f, -0.5f * r, 0.0f);
        }
        multiply_rotate(matrix, view.tilt_angle, 1.0f, 0.0f, 0.0f);
        multiply_rotate(matrix, view.yaw_angle, 0.0f, 1.0f, 0.0f);
        multiply_rotate(matrix, 180.0f, 1.0f, 0.0f, 0.0f);
        // Radians to degrees: 0.5 becomes about 28.65.
        float azimuth = static_cast<float>(view.rotor_azimuth * 57.29578);
        if (frames.shaft_axis_negative_y) azimuth = -azimuth;
        multiply_rotate(matrix, azimuth, 0.0f, 1.0f, 0.0f);
        for (const Eigen::Matrix3d& frame : frames.chain) multiply_frame_transposed(matrix, frame);
        return true;
    }

    // The turbine view keeps the yaw within -90..90 degrees.
    if (view.yaw_rotating) {
        // Same scheme as advance_tilt, with limits on both sides of zero. The upper clamp passes
        // through the else branch below, which stores the 90.
        float y = std::fmod(view.yaw_angle + view.yaw_step, 360.0f);
        if (y > 90.0f) {
            view.yaw_rotating = false;
            view.yaw_step = -0.1f;
            y = 90.0f;
        }
        if (y < -90.0f) {
            view.yaw_angle = -90.0f;
            view.yaw_rotating = false;
            view.yaw_step = 0.1f;
        } else {
            view.yaw_angle = y;
        }
        view.projection_dirty = true;
    }
    if (view.tilt_rotating) advance_tilt(view);
    if (view.moving_up) {
        view.vertical_offset = view.vertical_offset + view.vertical_step;
        view.projection_dirty = true;
    }
    if (view.moving_down) {
        view.vertical_offset = view.vertical_offset - view.vertical_step;
        view.projection_dirty = true;
    }
    // This test must follow the rotations and moves, as they set the flag. On false the matrix is
    // untouched and the caller must not load it.
    if (!view.projection_dirty) return false;
    matrix = identity_matrix();
    ortho_box(matrix, r, wide, 4.0f);
    multiply_rotate(matrix, view.tilt_angle, 1.0f, 0.0f, 0.0f);
    multiply_rotate(matrix, view.yaw_angle, 0.0f, 1.0f, 0.0f);
    // Turns the model's z axis to screen y before yaw and tilt act, so yaw turns the model about
    // its own vertical.
    multiply_rotate(matrix, -90.0f, 1.0f, 0.0f, 0.0f);
    multiply_translate(matrix, 0.0f, 0.0f, view.vertical_offset);
    view.projection_dirty = false;
    return true;
}

}  // namespace application
