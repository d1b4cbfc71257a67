/*
 * Draws the turbine by carrying one running matrix m along the chain of ground-fixed, shaft and
 * rotor bodies. For each body, draw_body_surface multiplies in the body frame, has deform_body
 * place the node rings and normals in the shared turbine_geometry arrays, sends the surface to the
 * drawing_target, and moves m to the deformed end, where the next body starts. The passes must
 * therefore run in chain order, even for bodies that are not drawn. Because the target is
 * abstract, blade_aim_of can run the same drawing into a recorder and fit the blade's axis to the
 * points. The two overlay functions walk the steady chain on their own, without displacements,
 * from the same starting matrix.
 */
#include "application/view/turbine_drawing.hpp"

#include <GL/gl.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "application/view/view_window.hpp"
#include "computation/model/linear_model.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace application {

namespace {

using computation::body_nodes_type;
using computation::body_state_type;
using computation::body_type;
using computation::element_state_type;
using computation::element_type;

// m := m * b, both column-major.
void multiply(gl_matrix& m, const gl_matrix& b) {
    // The product is built in r because m is read as the left operand until the last element is
    // done; writing into m directly would mix old and new values.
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

// The rotation of a node from its three rotation values: rot1 rot2 rot3.
Eigen::Matrix3d node_rotation(double a1, double a2, double a3) {
    return numerics::rot1_matrix(a1) * numerics::rot2_matrix(a2) * numerics::rot3_matrix(a3);
}

// The translation of an element's end step: its end-node translations plus
// its length and steady elongation along the element axis.
Eigen::Vector3d end_step(const element_type& element, const element_state_type& sigma, const dof_values& delta) {
    return {delta(element.dof[0]), delta(element.dof[1]), delta(element.dof[2]) + element.length + sigma.elongation};
}

Eigen::Matrix3d end_rotation(const element_type& element, const dof_values& delta) {
    return node_rotation(delta(element.dof[3]), delta(element.dof[4]), delta(element.dof[5]));
}

// Draws a triad of length l along the columns of M from the origin of the
// current matrix.
void triad(drawing_target& target, const gl_matrix& m, const Eigen::Matrix3d& frame, double length) {
    target.load_modelview(m);
    const Eigen::Vector3f origin = Eigen::Vector3f::Zero();
    const colour3 colours[3] = {red, green, blue};
    for (int k = 0; k < 3; ++k) {
        const Eigen::Vector3d end = length * frame.col(k);
        target.line(origin, end.cast<float>(), colours[k]);
    }
}

// Scale, blade-view offset and global axes: the common start of the overlays.
gl_matrix overlay_start(drawing_target& target, const turbine_view_state& view, const computation::linear_model& model,
                        int q) {
    const double length = view.blade_length;
    gl_matrix m = identity_matrix();
    // Every later operation multiplies on the right, so with the scale first the offsets that
    // follow stay in metres. A 60 m blade at zoom 1.5 gives 0.025 drawing units per metre. A blade
    // length of zero leaves the plain zoom and avoids the division.
    multiply_scale(m, view.blade_length > 0.0f ? view.zoom / view.blade_length : view.zoom);
    if (view.blade_view) multiply_translate(m, 0.0f, 0.0f, -view.tower_height);
    triad(target, m, Eigen::Matrix3d::Identity(), 0.1 * length);
    const computation::substructure_type& ground = model.substructure(1);
    // drawable_state passes over a substructure without bodies, so a ground without bodies may
    // hold fewer states than q + 1. The index is checked here again before the head values are
    // read.
    if (q >= 0 && static_cast<std::size_t>(q) < ground.state.size()) {
        const auto& origin = ground.state[static_cast<std::size_t>(q)].head_values;
        multiply_translate(m, static_cast<float>(origin[0]), static_cast<float>(origin[1]),
                           static_cast<float>(origin[2]));
    }
    return m;
}

// Draws the force line of every interior node of the blade body.
class force_lines final : public node_visitor {
public:
    force_lines(drawing_target& target, const force_line_input& input, const Eigen::MatrixXd& coleman, int blade)
        : target_(target), input_(input), coleman_(coleman), blade_(blade) {}
    // Runs inside deform_body's node loop, so the lines go out before the body's surface and under
    // whatever matrix was loaded before the pass.
    void node(int i, int nodes, const computation::node_type& node, const node_frame& frame) override {
        draw_section_forces(target_, *input_.view, node, frame, i, nodes, input_.frame_forces, coleman_, blade_,
                            input_.nsections);
    }

private:
    drawing_target& target_;
    const force_line_input& input_;
    const Eigen::MatrixXd& coleman_;
    int blade_;
};

// Collects the drawn surface points in drawing coordinates and the matrix
// the hub is drawn with.
class aim_recorder final : public drawing_target, public vertex_sink {
public:
    void load_modelview(const gl_matrix& m) override { current_ = m; }
    vertex_sink& surfaces() override { return *this; }
    void line(const Eigen::Vector3f&, const Eigen::Vector3f&, const colour3&) override {}
    // In the blade view draw_turbine calls no nacelle list, so the one call recorded is the hub's,
    // and current_ then holds the matrix of the deformed shaft end. The list number is ignored:
    // the matrix is recorded even when the list is 0.
    void call_list(unsigned) override { hub = current_; }
    void blending(bool) override {}
    void begin_strip() override {}
    void colour(float, float, float, float) override {}
    void normal(const float*) override {}
    void texture_coordinate(float, float) override {}
    void vertex(const float* p) override {
        // Surface points arrive in body coordinates. Applying the matrix loaded last brings the
        // points of all the blade's bodies into one common frame, without which they could not be
        // fitted together.
        points.push_back(transform_point(current_, Eigen::Vector3f(p[0], p[1], p[2])).cast<double>());
    }
    void end_strip() override {}
    void texture(bool) override {}

    std::vector<Eigen::Vector3d> points;
    gl_matrix hub = identity_matrix();

private:
    gl_matrix current_ = identity_matrix();
};

}  // namespace

blade_aim blade_aim_of(const turbine_view_state& view, turbine_geometry& geometry,
                       const computation::linear_model& model, int q) {
    blade_aim aim;
    if (!drawable_state(model, q)) q = 0;
    if (!drawable_state(model, q)) return aim;
    // The blade view's drawing at rest, without force lines or blending.
    turbine_view_state still;
    still.blade_view = true;
    still.blade_length = view.blade_length;
    still.tower_height = view.tower_height;
    still.ring_points = view.ring_points;
    still.zoom = view.blade_length > 0.0f ? view.blade_length : 1.0f;   // scale zoom / length = 1
    // The displacements are swapped out for zeros of the same length and swapped back right after
    // the drawing, so the caller's frame is kept without a copy. The surface arrays in geometry
    // are not restored: they hold the resting shape until the next draw_turbine call fills them
    // again.
    std::vector<float> resting(geometry.frame_displacements.size(), 0.0f);
    std::swap(resting, geometry.frame_displacements);
    aim_recorder drawn;
    draw_turbine(drawn, still, geometry, model, q);
    std::swap(resting, geometry.frame_displacements);
    if (drawn.points.size() < 2) return aim;

    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& p : drawn.points) mean += p;
    mean /= static_cast<double>(drawn.points.size());
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    // The sum of outer products about the mean has the principal directions of the point cloud as
    // eigenvectors. Eigen sorts the eigenvalues in increasing order, so column 2 is the longest
    // direction and column 0 the shortest.
    for (const Eigen::Vector3d& p : drawn.points) scatter += (p - mean) * (p - mean).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> principal(scatter);
    Eigen::Vector3d axis = principal.eigenvectors().col(2);   // largest extent
    const Eigen::Vector3d hub(drawn.hub[12], drawn.hub[13], drawn.hub[14]);
    // An eigenvector's sign is arbitrary. The test against the direction from the hub to the mean
    // point makes the axis run outward in every case.
    if (axis.dot(mean - hub) < 0.0) axis = -axis;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const Eigen::Vector3d& p : drawn.points) {
        // The extents are measured from the mean, which lies nearer to where the points are dense.
        // The centre is therefore moved to the middle of the extents: low = -30 and high = 50
        // shift it by 10 along the axis.
        low = std::min(low, axis.dot(p - mean));
        high = std::max(high, axis.dot(p - mean));
    }
    // The blades are placed about the third axis of the hub's frame.
    Eigen::Vector3d rotor(drawn.hub[8], drawn.hub[9], drawn.hub[10]);
    // Removing the part along the blade axis leaves a direction at right angles to it. If almost
    // nothing remains, the two axes are parallel and normalising would divide by nearly zero, so
    // the shortest principal direction is used, which is already perpendicular to column 2.
    rotor -= rotor.dot(axis) * axis;
    if (rotor.norm() < 1.0e-6) rotor = principal.eigenvectors().col(0);
    if (!mean.allFinite() || !axis.allFinite() || !rotor.allFinite()) return aim;
    aim.valid = true;
    aim.centre = mean + 0.5 * (low + high) * axis;
    aim.axis = axis;
    aim.rotor_axis = rotor.normalized();
    return aim;
}

// ---------------------------------------------------------------------------

void gl_drawing_target::load_modelview(const gl_matrix& m) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m.data());
}

vertex_sink& gl_drawing_target::surfaces() {
    // The sink holds no state: one serves every frame.
    static gl_vertex_sink sink;
    return sink;
}

void gl_drawing_target::line(const Eigen::Vector3f& from, const Eigen::Vector3f& to, const colour3& colour) {
    glBegin(GL_LINES);
    glColor3f(colour[0], colour[1], colour[2]);
    glVertex3f(from.x(), from.y(), from.z());
    glVertex3f(to.x(), to.y(), to.z());
    glEnd();
}

void gl_drawing_target::call_list(unsigned list) {
    // glGenLists returns 0 only on failure, so 0 stands for no list.
    if (list != 0) glCallList(list);
}

void gl_drawing_target::blending(bool on) {
    if (on) {
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
}

void multiply_frame(gl_matrix& m, const Eigen::Matrix3d& frame) {
    gl_matrix f{};
    for (int i = 0; i < 3; ++i) {
        // Row i, column j of the frame goes to f[j * 4 + i], so frame(0, 2) lands in f[8]. The 1
        // in f[15] carries the translation column of m through the product; with 0 there the
        // position would be lost.
        for (int j = 0; j < 3; ++j) f[j * 4 + i] = static_cast<float>(frame(i, j));
    }
    f[15] = 1.0f;
    multiply(m, f);
}

void multiply_scale(gl_matrix& m, float s) {
    // The fourth column is left out because a scale on the right acts on child coordinates only
    // and does not move the origin already reached.
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 4; ++row) m[col * 4 + row] *= s;
    }
}

Eigen::Vector3f transform_point(const gl_matrix& m, const Eigen::Vector3f& x) {
    Eigen::Vector3f r;
    for (int row = 0; row < 3; ++row) r[row] = m[row] * x[0] + m[4 + row] * x[1] + m[8 + row] * x[2] + m[12 + row];
    return r;
}

double dof_values::operator()(int d) const {
    const auto value = [this](long index) -> double {
        if (index < 1 || index > static_cast<long>(x.size())) return 0.0;
        return static_cast<double>(x[static_cast<std::size_t>(index - 1)]);
    };
    // Without a multi-blade matrix the index is read directly. With one, the instances lie stride
    // apart: for d = 3, stride = 10 and three columns, the values at 3, 13 and 23 are weighted by
    // the blade's row and added. The range check applies to each instance separately, so a short
    // vector loses only the terms beyond its end.
    if (coleman == nullptr) return value(d);
    double sum = 0.0;
    const long n = coleman->cols();
    for (long m = 0; m < n; ++m) sum += (*coleman)(blade - 1, m) * value(d + m * static_cast<long>(stride));
    return sum;
}

Eigen::Vector3d node_frame::operator()(const Eigen::Vector3d& x) const { return p.cast<double>() + E * (u + R * x); }

Eigen::Matrix3d body_frame(const body_type& body, const body_state_type& state, const dof_values& delta) {
    // Bearing turns: only the vibration of the bearing DOF, no steady angle.
    Eigen::Matrix3d bearings = Eigen::Matrix3d::Identity();
    for (int k = 0; k < body.nbearings && static_cast<std::size_t>(k) < body.bearing.size(); ++k) {
        const computation::bearing_type& bearing = body.bearing[static_cast<std::size_t>(k)];
        // Unit(axis - 1) is defined for 0 to 2 only, so a bearing with another axis number adds no
        // turn. The turns multiply on the right, which makes each later bearing act in the frame
        // already turned by the earlier ones.
        if (bearing.axis < 1 || bearing.axis > 3) continue;
        bearings = bearings * numerics::rotation_matrix(Eigen::Vector3d::Unit(bearing.axis - 1), delta(bearing.dof_index));
    }
    return state.relative_triad * bearings;
}

body_transforms deform_body(const body_type& body, const body_state_type& state, const body_nodes_type& nodes,
                            const dof_values& delta, const Eigen::Matrix3d* ring_turn, int npts,
                            body_geometry& geometry, node_visitor* visitor) {
    body_transforms out;
    out.start = body_frame(body, state, delta);

    // The element count is cut to what both the body and its steady state hold, so element(g) and
    // sigma(g) stay in range for g from 1 to nelem.
    const int nelem = std::min<int>(body.nelem, static_cast<int>(std::min(body.element.size(), state.element.size())));
    const auto element = [&](int g) -> const element_type& { return body.element[static_cast<std::size_t>(g - 1)]; };
    const auto sigma = [&](int g) -> const element_state_type& { return state.element[static_cast<std::size_t>(g - 1)]; };

    Eigen::Vector3f p = Eigen::Vector3f::Zero();
    Eigen::Matrix3d E = Eigen::Matrix3d::Identity();
    int last = 0;
    // Moves p and E from the start of element g to its end. E must already include the element's
    // relative triad, and p has to move first: the step is expressed in the element's own frame,
    // before its end rotation is multiplied in.
    const auto step = [&](int g) {
        p += (E * end_step(element(g), sigma(g), delta)).cast<float>();
        E = E * end_rotation(element(g), delta);
    };

    const int n = std::min({nodes.nnodes, static_cast<int>(nodes.node.size()), geometry.nodes});
    const int points = npts > 0 ? npts : 0;
    for (int i = 1; i <= n; ++i) {
        const computation::node_type& node = nodes.node[static_cast<std::size_t>(i - 1)];
        const int e = node.element;
        if (e < 1 || e > nelem) continue;
        if (e != last) {
            // Walks from element last to element e. With last = 2 and e = 5, element 2 is only
            // stepped over because its triad is already in E, elements 3 and 4 get triad and step,
            // and then triad 5 is applied without a step. The walk goes forward only, so the node
            // table has to list its elements in ascending order.
            for (int g = std::max(last, 1); g <= e - 1; ++g) {
                if (g > last) E = E * sigma(g).relative_triad;
                step(g);
            }
            E = E * sigma(e).relative_triad;
            last = e;
        }
        const element_type& el = element(e);
        const element_state_type& s = sigma(e);
        Eigen::Matrix<double, 9, 1> x;
        // The nine inputs are the steady start angles, the end translations and the end rotations,
        // with the steady elongation and end angles added to the DOF values. The start has no
        // translation because p already stands there. The shape matrix turns them into three
        // displacements and three rotations at the node, and node.z then adds its place along the
        // element.
        x << s.node1_angles[0], s.node1_angles[1], s.node1_angles[2], delta(el.dof[0]), delta(el.dof[1]),
            delta(el.dof[2]) + s.elongation, delta(el.dof[3]) + s.node2_angles[0], delta(el.dof[4]) + s.node2_angles[1],
            delta(el.dof[5]) + s.node2_angles[2];
        const Eigen::Matrix<double, 6, 1> w = node.shape * x;
        node_frame frame;
        frame.p = p;
        frame.E = E;
        frame.u = Eigen::Vector3d(w[0], w[1], w[2] + node.z);
        frame.R = node_rotation(w[3], w[4], w[5]);

        // Every ring point costs one product: p + E u + (E R A) r.
        const Eigen::Vector3d centre = p.cast<double>() + E * frame.u;
        Eigen::Matrix3d turn = E * frame.R;
        // Multiplied on the right, the extra turn acts on the ring point first, within the
        // undeformed section, and the node's bending follows.
        if (ring_turn != nullptr) turn = turn * *ring_turn;
        const float* ring = geometry.station_ring(i, points);
        // Rings lie one after another with three floats per point: at 20 points per ring, the ring
        // of node 3 starts at float 120.
        float* out_points = geometry.surface_points.data() + 3 * static_cast<std::size_t>(points) * (i - 1);
        for (int k = 0; k < points; ++k) {
            const Eigen::Vector3d r(ring[3 * k], ring[3 * k + 1], ring[3 * k + 2]);
            const Eigen::Vector3d q = centre + turn * r;
            for (int c = 0; c < 3; ++c) out_points[3 * k + c] = static_cast<float>(q[c]);
        }
        if (visitor != nullptr) visitor->node(i, n, node, frame);
    }

    // The normals need a loop of their own because mean_n_surf is handed the whole point array, so
    // every ring has to be placed before the first normal is taken.
    for (int i = 1; i <= n; ++i) {
        for (int k = 1; k <= points; ++k) {
            mean_n_surf(points, n, geometry.surface_points.data(), k, i,
                        geometry.surface_normals.data() + 3 * ((k - 1) + static_cast<std::size_t>(points) * (i - 1)));
        }
    }

    if (nelem >= 1) {
        // p and E still stand at the start of the last element the node loop reached. Adding the
        // end step of element nelem therefore presumes that the node table extends to that
        // element.
        out.end_offset = p + (E * end_step(element(nelem), sigma(nelem), delta)).cast<float>();
        out.end_rotation = E * end_rotation(element(nelem), delta);
    }
    return out;
}

bool section_force_line(const computation::node_type& node, const node_frame& frame, int i, int nodes,
                        std::span<const float> frame_forces, const Eigen::MatrixXd& coleman, int blade,
                        int nsections, float force_scale, Eigen::Vector3f& from, Eigen::Vector3f& to) {
    // The first and last nodes carry no section, which makes node 2 section 1. On a false return,
    // from and to are left unset, so the caller must test the result first.
    if (i <= 1 || i >= nodes) return false;
    const int s = i - 1;
    if (s > nsections || blade < 1 || blade > coleman.rows()) return false;
    Eigen::Vector3d f = Eigen::Vector3d::Zero();
    for (int k = 1; k <= 2; ++k) {
        double sum = 0.0;
        for (long m = 0; m < coleman.cols(); ++m) {
            // Each instance fills a block of three values per section. With 30 sections, component
            // 1 of section 2 in the second instance (m = 1) is 3 + 1 + 90 = 94.
            const long index = 3L * (s - 1) + k + m * 3L * nsections;   // 1-based
            if (index > static_cast<long>(frame_forces.size())) return false;
            sum += coleman(blade - 1, m) * static_cast<double>(frame_forces[static_cast<std::size_t>(index - 1)]);
        }
        f[k - 1] = static_cast<double>(force_scale) * sum;
    }
    from = frame(node.offset).cast<float>();
    to = frame(node.offset + node.section_triad * f).cast<float>();
    return true;
}

void draw_section_forces(drawing_target& target, const turbine_view_state& view, const computation::node_type& node,
                         const node_frame& frame, int i, int nodes, std::span<const float> frame_forces,
                         const Eigen::MatrixXd& coleman, int blade, int nsections) {
    if (!view.show_force_lines || !view.forces_available) return;
    Eigen::Vector3f from, to;
    if (section_force_line(node, frame, i, nodes, frame_forces, coleman, blade, nsections, view.force_scale, from, to)) {
        target.line(from, to, red);
    }
}

void draw_body_surface(drawing_target& target, gl_matrix& modelview, const body_type& body,
                       const body_state_type& state, const body_nodes_type& nodes, const dof_values& delta,
                       const Eigen::Matrix3d* ring_turn, bool draw, int npts, body_geometry& geometry,
                       const force_line_input* forces) {
    // The lines and the surface of the pass are drawn under the body frame.
    gl_matrix body_matrix = modelview;
    multiply_frame(body_matrix, body_frame(body, state, delta));
    std::optional<force_lines> lines;
    // Force lines need the matrix row of a blade, so a body whose DOFs are plain values gets no
    // visitor even when forces is set.
    if (forces != nullptr && forces->view != nullptr && delta.coleman != nullptr) {
        lines.emplace(target, *forces, *delta.coleman, delta.blade);
        // The visitor draws during deform_body, so the body matrix has to be loaded before that
        // call and not just before the surface.
        target.load_modelview(body_matrix);
    }
    const body_transforms transforms =
        deform_body(body, state, nodes, delta, ring_turn, npts, geometry, lines ? &*lines : nullptr);
    const int n = std::min({nodes.nnodes, static_cast<int>(nodes.node.size()), geometry.nodes});
    // A strip needs two rings. With draw off only this step is skipped: the geometry is still
    // computed, because the end transform below places the next body.
    if (draw && n >= 2 && npts >= 1) {
        target.load_modelview(body_matrix);
        generate_surface(target.surfaces(), npts, n, 1, n, geometry.surface_points.data(),
                         geometry.surface_normals.data());
    }
    modelview = body_matrix;
    multiply_translate(modelview, transforms.end_offset.x(), transforms.end_offset.y(), transforms.end_offset.z());
    multiply_frame(modelview, transforms.end_rotation);
}

// Later code indexes bodies, body states and element states for q without further checks, so each
// drawing function calls this first. A substructure without bodies is passed over and may lack
// state q.
bool drawable_state(const computation::linear_model& model, int q) {
    if (q < 0) return false;
    for (int s = 1; s <= 3; ++s) {
        const computation::substructure_type& sub = model.substructure(s);
        if (sub.nbodies < 1) continue;
        if (static_cast<std::size_t>(q) >= sub.state.size()) return false;
        const computation::steady_state_type& state = sub.state[static_cast<std::size_t>(q)];
        if (sub.body.size() < static_cast<std::size_t>(sub.nbodies) ||
            state.body.size() < static_cast<std::size_t>(sub.nbodies)) {
            return false;
        }
        for (int b = 0; b < sub.nbodies; ++b) {
            const int nelem = sub.body[static_cast<std::size_t>(b)].nelem;
            if (nelem < 0 || sub.body[static_cast<std::size_t>(b)].element.size() < static_cast<std::size_t>(nelem) ||
                state.body[static_cast<std::size_t>(b)].element.size() < static_cast<std::size_t>(nelem)) {
                return false;
            }
        }
    }
    return true;
}

void draw_turbine(drawing_target& target, const turbine_view_state& view, turbine_geometry& geometry,
                  const computation::linear_model& model, int q) {
    if (!drawable_state(model, q)) return;
    if (view.transparent_view) target.blending(true);

    gl_matrix m = identity_matrix();
    multiply_scale(m, view.blade_length > 0.0f ? view.zoom / view.blade_length : view.zoom);
    if (view.blade_view) multiply_translate(m, 0.0f, 0.0f, -view.tower_height);

    const bool reversed = computation::is_true(model.shaft_axis_negative_y);
    const double psi = view.rotor_azimuth;
    // When the shaft axis is reversed, the sign of this turn and of the blade spacing below both
    // change, while the multi-blade matrix takes psi as it is.
    const Eigen::Matrix3d azimuth = numerics::rot3_matrix(reversed ? -psi : psi);
    const int nblades = model.dimensions.nblades;
    const Eigen::MatrixXd coleman = nblades >= 1 ? numerics::setup_coleman_matrix(nblades, psi) : Eigen::MatrixXd();
    const std::span<const float> x(geometry.frame_displacements);

    // b counts from 1, and m is captured by reference, so each call moves the running matrix on to
    // the end of that body. A body without a node table gets an empty one, hence no rings and no
    // surface.
    const auto pass = [&](int s, int b, const dof_values& delta, const Eigen::Matrix3d* ring_turn, bool draw,
                          const force_line_input* forces) {
        const computation::substructure_type& sub = model.substructure(s);
        const std::size_t index = static_cast<std::size_t>(b - 1);
        const body_nodes_type no_nodes;
        const body_nodes_type& nodes = index < sub.node_table.size() ? sub.node_table[index] : no_nodes;
        std::vector<body_geometry>& bodies = geometry.substructure[static_cast<std::size_t>(s - 1)];
        body_geometry no_geometry;
        body_geometry& body_arrays = index < bodies.size() ? bodies[index] : no_geometry;
        draw_body_surface(target, m, sub.body[index], sub.state[static_cast<std::size_t>(q)].body[index], nodes, delta,
                          ring_turn, draw, geometry.ring_points, body_arrays, forces);
    };

    const computation::substructure_type& ground = model.substructure(1);
    if (static_cast<std::size_t>(q) < ground.state.size()) {
        const auto& origin = ground.state[static_cast<std::size_t>(q)].head_values;
        multiply_translate(m, static_cast<float>(origin[0]), static_cast<float>(origin[1]),
                           static_cast<float>(origin[2]));
    }
    multiply_frame(m, ground.relative_triad);
    const dof_values plain{x};
    // In the blade view the bodies still run with draw off, since they carry m up to the point
    // where the shaft is attached.
    for (int b = 1; b <= ground.nbodies; ++b) pass(1, b, plain, nullptr, !view.blade_view, nullptr);

    const computation::substructure_type& shaft = model.substructure(2);
    multiply_frame(m, shaft.relative_triad);
    if (!view.blade_view && view.show_nacelle) {
        target.load_modelview(m);
        target.call_list(geometry.nacelle_list);
    }
    for (int b = 1; b <= shaft.nbodies; ++b) pass(2, b, plain, &azimuth, !view.blade_view, nullptr);
    target.load_modelview(m);
    target.call_list(geometry.hub_list);

    const computation::substructure_type& rotor = model.substructure(3);
    const int drawn_blades = view.blade_view ? std::min(1, nblades) : nblades;
    force_line_input forces;
    forces.view = &view;
    forces.frame_forces = geometry.frame_forces;
    forces.nsections = model.dimensions.naerosections;
    for (int j = 1; j <= drawn_blades; ++j) {
        // The hub matrix is saved and put back for every blade; otherwise blade 2 would start at
        // the tip of blade 1. With three blades, j = 2 turns by 120 degrees, or -120 when
        // reversed.
        const gl_matrix hub = m;
        const double angle = 2.0 * std::numbers::pi * (j - 1) / static_cast<double>(nblades);
        multiply_frame(m, numerics::rot3_matrix(reversed ? -angle : angle));
        multiply_frame(m, rotor.relative_triad);
        const dof_values blade{x, &coleman, j, rotor.ndofs};
        // Only the last rotor body is given the force input, as its nodes are the ones that carry
        // the sections.
        for (int b = 1; b <= rotor.nbodies; ++b) pass(3, b, blade, nullptr, true, b == rotor.nbodies ? &forces : nullptr);
        m = hub;
    }
    if (view.transparent_view) target.blending(false);
}

void draw_coordinate_systems(drawing_target& target, const turbine_view_state& view,
                             const computation::linear_model& model, int q) {
    if (!drawable_state(model, q)) return;
    const double length = view.blade_length;
    gl_matrix m = overlay_start(target, view, model, q);
    for (int s = 1; s <= 3; ++s) {
        const computation::substructure_type& sub = model.substructure(s);
        // The triad is drawn before its frame is multiplied into m, because triad expects the axes
        // in parent coordinates. The same order is kept for bodies and elements below; swapping it
        // would apply each rotation twice.
        triad(target, m, sub.relative_triad, 0.15 * length);
        multiply_frame(m, sub.relative_triad);
        for (int b = 0; b < sub.nbodies; ++b) {
            const body_state_type& state = sub.state[static_cast<std::size_t>(q)].body[static_cast<std::size_t>(b)];
            triad(target, m, state.relative_triad, 0.1 * length);
            multiply_frame(m, state.relative_triad);
            const body_type& body = sub.body[static_cast<std::size_t>(b)];
            for (int e = 0; e < body.nelem; ++e) {
                const Eigen::Matrix3d& a = state.element[static_cast<std::size_t>(e)].relative_triad;
                triad(target, m, a, 0.05 * length);
                multiply_frame(m, a);
                multiply_translate(m, 0.0f, 0.0f, static_cast<float>(body.element[static_cast<std::size_t>(e)].length));
            }
        }
    }
}

void draw_chord_systems(drawing_target& target, const turbine_view_state& view, const computation::linear_model& model,
                        int q) {
    if (!drawable_state(model, q)) return;
    const double length = view.blade_length;
    gl_matrix m = overlay_start(target, view, model, q);
    const computation::substructure_type& rotor = model.substructure(3);
    for (int s = 1; s <= 3; ++s) {
        const computation::substructure_type& sub = model.substructure(s);
        multiply_frame(m, sub.relative_triad);
        // The last rotor body is the blade, which is walked section by section further down, so
        // the loop stops before it. For a rotor without bodies the count is -1, the loop does not
        // run, and the function returns after it.
        const int walked = s == 3 ? sub.nbodies - 1 : sub.nbodies;
        for (int b = 0; b < walked; ++b) {
            const body_state_type& state = sub.state[static_cast<std::size_t>(q)].body[static_cast<std::size_t>(b)];
            multiply_frame(m, state.relative_triad);
            const body_type& body = sub.body[static_cast<std::size_t>(b)];
            for (int e = 0; e < body.nelem; ++e) {
                multiply_frame(m, state.element[static_cast<std::size_t>(e)].relative_triad);
                multiply_translate(m, 0.0f, 0.0f, static_cast<float>(body.element[static_cast<std::size_t>(e)].length));
            }
        }
    }
    if (rotor.nbodies < 1) return;
    const std::size_t blade_index = static_cast<std::size_t>(rotor.nbodies - 1);
    const body_type& blade = rotor.body[blade_index];
    const computation::steady_state_type& state = rotor.state[static_cast<std::size_t>(q)];
    const body_state_type& blade_state = state.body[blade_index];
    if (blade.nelem < 1 || blade_index >= rotor.body_aero.size() || blade_index >= state.aero_points.size()) return;
    const computation::body_aero_type& aero = rotor.body_aero[blade_index];
    const std::vector<computation::aero_point_type>& points = state.aero_points[blade_index];
    multiply_frame(m, blade_state.relative_triad);
    multiply_frame(m, blade_state.element[0].relative_triad);
    int current = 1;
    const int nsections = std::min({aero.nsections, static_cast<int>(aero.section.size()), static_cast<int>(points.size())});
    for (int k = 0; k < nsections; ++k) {
        const int e = aero.section[static_cast<std::size_t>(k)].element;
        if (e > blade.nelem) continue;
        // Moves m from the start of element current to the start of element e. From 1 to 4 it
        // applies length 1, triad and length of 2 and 3, then triad 4. Sections on the same
        // element reuse m. As there is no way back, the sections must be listed in ascending
        // element order.
        if (e > current) {
            multiply_translate(m, 0.0f, 0.0f, static_cast<float>(blade.element[static_cast<std::size_t>(current - 1)].length));
            for (int g = current + 1; g <= e - 1; ++g) {
                multiply_frame(m, blade_state.element[static_cast<std::size_t>(g - 1)].relative_triad);
                multiply_translate(m, 0.0f, 0.0f, static_cast<float>(blade.element[static_cast<std::size_t>(g - 1)].length));
            }
            multiply_frame(m, blade_state.element[static_cast<std::size_t>(e - 1)].relative_triad);
            current = e;
        }
        const computation::aero_point_type& point = points[static_cast<std::size_t>(k)];
        // The chord position and triad are relative to the element frame, so m is loaded as it
        // stands and the offset goes into the line ends; m itself is not shifted and stays valid
        // for the next section.
        target.load_modelview(m);
        const Eigen::Vector3d& o = point.chord_position_local;
        const colour3 colours[3] = {red, green, blue};
        for (int c = 0; c < 3; ++c) {
            const Eigen::Vector3d end = o + 0.075 * length * point.chord_triad_local.col(c);
            target.line(o.cast<float>(), end.cast<float>(), colours[c]);
        }
    }
}

}  // namespace application
