#pragma once
// One frame of the turbine drawing: the deformed bodies of the three
// substructures with the nacelle and hub, the blades' section force lines, and
// the optional overlays of the model's coordinate systems and of the blade's
// chord systems.
//
// The drawing is composed in the view's own single-precision 4 x 4 matrices
// (OpenGL's column order, every operation multiplying on the right like
// glScalef, glTranslatef and glMultMatrixf) and goes to a drawing_target: the
// view's target hands it to OpenGL, tests record it. A 3 x 3 frame F (parent =
// F * child) enters a matrix as its upper-left block, so a point x of the
// child frame is drawn at F x.
//
// Conventions of the model (computation/model/linear_model.hpp): DOF indices
// are 1-based into the frame displacements; the rotor's records hold the DOFs
// of the first multi-blade instance, instance m lies m - 1 strides (the DOFs
// of one rotor instance) further on; row j of the multi-blade matrix turns
// the instances into the value on blade j. Lengths in metres, angles in
// radians. The kinematics run in double precision except the running body
// position, which is single precision like everything that is drawn.
//
// Nothing here allocates per frame except the multi-blade matrix; the
// surface arrays are those of turbine_geometry. GUI thread only.
#include <array>
#include <span>

#include <Eigen/Core>

#include "application/view/turbine_surfaces.hpp"
#include "application/view/turbine_view_state.hpp"
#include "application/view/view_projection.hpp"

namespace computation {
struct linear_model;
struct body_type;
struct body_state_type;
struct body_nodes_type;
struct node_type;
}  // namespace computation

namespace application {

using colour3 = std::array<float, 3>;
inline constexpr colour3 red{1.0f, 0.0f, 0.0f};
inline constexpr colour3 green{0.0f, 1.0f, 0.0f};
inline constexpr colour3 blue{0.0f, 0.0f, 1.0f};

// Where a frame is drawn.
class drawing_target {
public:
    virtual ~drawing_target() = default;
    // The modelview matrix for what follows.
    virtual void load_modelview(const gl_matrix& m) = 0;
    // Lit surface strips, as the surface routines draw them.
    virtual vertex_sink& surfaces() = 0;
    // One separate line segment in a flat colour.
    virtual void line(const Eigen::Vector3f& from, const Eigen::Vector3f& to, const colour3& colour) = 0;
    // A display list of the view's context (nacelle, hub).
    virtual void call_list(unsigned list) = 0;
    // Alpha blending on or off (the transparent view).
    virtual void blending(bool on) = 0;
};

// The view's target: OpenGL 1.1 calls into the current context.
class gl_drawing_target final : public drawing_target {
public:
    void load_modelview(const gl_matrix& m) override;
    vertex_sink& surfaces() override;
    void line(const Eigen::Vector3f& from, const Eigen::Vector3f& to, const colour3& colour) override;
    void call_list(unsigned list) override;
    void blending(bool on) override;
};

// m := m * F for a 3 x 3 frame F (upper-left block, 1 in the corner).
void multiply_frame(gl_matrix& m, const Eigen::Matrix3d& frame);
// m := m * diag(s, s, s, 1).
void multiply_scale(gl_matrix& m, float s);
// The point m * (x, 1), dropping the fourth component.
Eigen::Vector3f transform_point(const gl_matrix& m, const Eigen::Vector3f& x);

// The value of DOF d (1-based) in this frame: for the ground-fixed and shaft
// substructures the frame displacement itself; for a rotor body drawn as
// blade j, sum over the instances m of C(j, m) times the displacement of
// instance m. An index outside the frame vector counts as 0.
struct dof_values {
    std::span<const float> x;
    const Eigen::MatrixXd* coleman = nullptr;   // set for rotor bodies
    int blade = 0;                              // row of the multi-blade matrix, from 1
    int stride = 0;                             // DOFs of one rotor instance

    double operator()(int d) const;
};

// The frame of node i in a body pass: x -> p + E (u + R x), in the body frame.
struct node_frame {
    Eigen::Vector3f p = Eigen::Vector3f::Zero();
    Eigen::Matrix3d E = Eigen::Matrix3d::Identity();
    Eigen::Vector3d u = Eigen::Vector3d::Zero();
    Eigen::Matrix3d R = Eigen::Matrix3d::Identity();

    Eigen::Vector3d operator()(const Eigen::Vector3d& x) const;
};

// Called by a body pass at every node after its ring is placed.
class node_visitor {
public:
    virtual ~node_visitor() = default;
    virtual void node(int i, int nodes, const computation::node_type& node, const node_frame& frame) = 0;
};

// What a body pass leaves for the next body: the body frame B F it started
// with, and the transform to the deformed end of the body (translation, then
// rotation), both relative to the body frame.
struct body_transforms {
    Eigen::Matrix3d start = Eigen::Matrix3d::Identity();
    Eigen::Vector3f end_offset = Eigen::Vector3f::Zero();
    Eigen::Matrix3d end_rotation = Eigen::Matrix3d::Identity();
};

// The body frame B F: the steady body orientation times the turns of the
// body's bearings by their DOF values, in order.
Eigen::Matrix3d body_frame(const computation::body_type& body, const computation::body_state_type& state,
                           const dof_values& delta);

// The geometry of one body pass: bearing turns F, the element chain with the
// steady state and the frame displacements, a ring at every node of the node
// table (each ring point first turned by ring_turn when given: the shaft's
// azimuth), the vertex normals, and the deformed end. Fills the body's
// surface_points and surface_normals (npts points per ring); a body without
// elements keeps its start as its end.
body_transforms deform_body(const computation::body_type& body, const computation::body_state_type& state,
                            const computation::body_nodes_type& nodes, const dof_values& delta,
                            const Eigen::Matrix3d* ring_turn, int npts, body_geometry& geometry,
                            node_visitor* visitor = nullptr);

// The in-plane section force line at node i (1 < i < n) of the blade body,
// drawn as blade j: section s = i - 1 of the frame forces (two components, the
// third never drawn), scaled by force_scale, from P(c) to P(c + S f) with c
// and S the node's section centre and section axes. false when the node
// carries no section or the force values lie outside the frame vector.
bool section_force_line(const computation::node_type& node, const node_frame& frame, int i, int nodes,
                        std::span<const float> frame_forces, const Eigen::MatrixXd& coleman, int blade,
                        int nsections, float force_scale, Eigen::Vector3f& from, Eigen::Vector3f& to);

// The force line of node i of blade j, when the view shows force lines and
// forces are available.
void draw_section_forces(drawing_target& target, const turbine_view_state& view, const computation::node_type& node,
                         const node_frame& frame, int i, int nodes, std::span<const float> frame_forces,
                         const Eigen::MatrixXd& coleman, int blade, int nsections);

// One body pass into the target: multiplies the running matrix by the body
// frame, computes the geometry (with the force lines of the blade body when
// forces is set), draws the surface when draw is set, and moves the running
// matrix to the deformed end of the body.
struct force_line_input {
    const turbine_view_state* view = nullptr;
    std::span<const float> frame_forces;
    int nsections = 0;
};
void draw_body_surface(drawing_target& target, gl_matrix& modelview, const computation::body_type& body,
                       const computation::body_state_type& state, const computation::body_nodes_type& nodes,
                       const dof_values& delta, const Eigen::Matrix3d* ring_turn, bool draw, int npts,
                       body_geometry& geometry, const force_line_input* forces);

// True when state q exists in every substructure that has bodies, with a
// body state and element states for every body and element.
bool drawable_state(const computation::linear_model& model, int q);

// One frame of the turbine in steady state q with the frame displacements
// and forces of geometry, at the rotor azimuth of the view. Draws nothing for
// a state the model does not hold.
void draw_turbine(drawing_target& target, const turbine_view_state& view, turbine_geometry& geometry,
                  const computation::linear_model& model, int q);

// Where the blade view looks (view_projection.hpp): blade 1 drawn as the
// blade view draws it in state q (state 0 when q cannot be drawn), without
// vibration, at drawing scale 1. The blade's axis is the direction of its
// largest extent, pointing away from the hub; the rotor axis is the axis the
// blades are placed about.
blade_aim blade_aim_of(const turbine_view_state& view, turbine_geometry& geometry,
                       const computation::linear_model& model, int q);

// The triads of the substructure, body and element frames along the steady
// chain of state q (red x, green y, blue z).
void draw_coordinate_systems(drawing_target& target, const turbine_view_state& view,
                             const computation::linear_model& model, int q);

// The chord systems of the blade's aerodynamic sections in state q.
void draw_chord_systems(drawing_target& target, const turbine_view_state& view, const computation::linear_model& model,
                        int q);

}  // namespace application
