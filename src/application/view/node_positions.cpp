/*
 * Turns a turbine model, a vector of degrees of freedom and an azimuth angle into text lines of
 * deformed node coordinates, and can save them to a file. One origin and one frame are carried
 * through substructures 1 and 2, each body starting where the last one ended. The point reached is
 * the hub, from which each blade chain starts afresh. The model and state are checked before the
 * first point is made, so a caller gets the whole list or nothing.
 */
#include "application/view/node_positions.hpp"

#include <cstdio>
#include <fstream>
#include <numbers>

#include "application/view/turbine_drawing.hpp"
#include "computation/model/linear_model.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace application {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

// Bodies of a chain must be visited from root to tip, because body() leaves the end position and
// frame for the next call. The model is held by reference and must outlive the writer.
class node_writer {
public:
    node_writer(const computation::linear_model& model, int state)
        : model_(model), state_(static_cast<std::size_t>(state)) {}

    void point(const Vector3d& r) {
        std::string line;
        // Three E14.6 fields of 14 characters each, with no separator.
        line.reserve(42);
        for (int c = 0; c < 3; ++c) field_.append(line, r[c]);
        lines.push_back(std::move(line));
    }
    void empty() { lines.emplace_back(); }

    // The chain of body b of substructure s from o in frame T; both move to
    // the deformed end of the body. Written points are base + o + T_b q.
    void body(int s, int b, const dof_values& delta, const Vector3d& base, Vector3d& o, Matrix3d& T) {
        const computation::substructure_type& sub = model_.substructure(s);
        const computation::body_type& body = sub.body[static_cast<std::size_t>(b - 1)];
        const computation::body_state_type& state = sub.state[state_].body[static_cast<std::size_t>(b - 1)];
        const Matrix3d Tb = T * state.relative_triad;
        Vector3d p = Vector3d::Zero();
        Matrix3d E = Matrix3d::Identity();
        // An undeformed element runs along its own third axis, so displacements (0.1, 0, 0.2) and
        // length 5 give the step (0.1, 0, 5.2).
        const auto w = [&](int e) {
            const computation::element_type& el = body.element[static_cast<std::size_t>(e - 1)];
            return Vector3d(delta(el.dof[0]), delta(el.dof[1]), delta(el.dof[2]) + el.length);
        };
        // The rotations of an element's end node act from the next element on.
        const auto R = [&](int e) {
            const computation::element_type& el = body.element[static_cast<std::size_t>(e - 1)];
            return Matrix3d(numerics::rot1_matrix(delta(el.dof[3])) * numerics::rot2_matrix(delta(el.dof[4])) *
                            numerics::rot3_matrix(delta(el.dof[5])));
        };
        // p and E are the start node and frame of element e, seen from the body. Two straight,
        // undeformed elements of lengths 2 and 3 give points at 2 and 5 along the third axis.
        for (int e = 1; e <= body.nelem; ++e) {
            if (e > 1) {
                p += E * w(e - 1);
                E = E * R(e - 1);
            }
            E = E * state.element[static_cast<std::size_t>(e - 1)].relative_triad;
            point(base + o + Tb * (p + E * w(e)));
        }
        const int g = body.nelem;
        // The loop adds an element only on reaching the next one, so the last is still to be added
        // here.
        p += E * w(g);
        E = E * R(g);
        o += Tb * p;
        T = Tb * E;
    }

    std::vector<std::string> lines;

private:
    const computation::linear_model& model_;
    std::size_t state_;
    numerics::real_field_format field_{"(E14.6)"};
};

// body() reads the last element unconditionally; with nelem 0 its index would be -1.
bool every_body_has_elements(const computation::linear_model& model) {
    for (int s = 1; s <= 3; ++s) {
        const computation::substructure_type& sub = model.substructure(s);
        for (int b = 0; b < sub.nbodies; ++b) {
            if (sub.body[static_cast<std::size_t>(b)].nelem < 1) return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> global_node_positions(const computation::linear_model& model, int state,
                                                              std::span<const float> x, double psi) {
    // The range test comes first, as state is used as an index afterwards. State 0 is accepted.
    if (state < 0 || state > model.nop || !drawable_state(model, state) || !every_body_has_elements(model)) {
        return std::nullopt;
    }
    node_writer out(model, state);

    const int nblades = model.dimensions.nblades;
    const Eigen::MatrixXd coleman = nblades >= 1 ? numerics::setup_coleman_matrix(nblades, psi) : Eigen::MatrixXd();
    const Matrix3d azimuth = numerics::rot3_matrix(-psi);

    const computation::substructure_type& ground = model.substructure(1);
    Vector3d o = Vector3d::Zero();
    if (static_cast<std::size_t>(state) < ground.state.size()) {
        const auto& r0 = ground.state[static_cast<std::size_t>(state)].head_values;
        o = Vector3d(r0[0], r0[1], r0[2]);
    }
    out.point(o);
    Matrix3d T = Matrix3d::Identity();
    const dof_values plain{x};
    const Vector3d origin = Vector3d::Zero();
    for (int s = 1; s <= 2; ++s) {
        const computation::substructure_type& sub = model.substructure(s);
        // Each chain repeats its starting point, so it can be read without the one before.
        out.point(o);
        T = T * sub.relative_triad;
        for (int b = 1; b <= sub.nbodies; ++b) out.body(s, b, plain, origin, o, T);
        out.empty();
    }

    // The rotor turns by -psi about the shaft end's third axis, then takes
    // its own frame: with the rotor's second axis along minus the shaft axis
    // this is T F3 rot2(psi), and blade i stands at psi + 2 pi (i - 1) / n.
    const computation::substructure_type& rotor = model.substructure(3);
    const Matrix3d rotor_frame = T * azimuth * rotor.relative_triad;
    const Vector3d hub = o;
    for (int i = 1; i <= nblades; ++i) {
        out.point(hub);
        // Reset for each blade, since body() moves it to the tip; the hub is added as the base.
        Vector3d blade_origin = Vector3d::Zero();
        // Three blades give 0, 2 pi / 3 and 4 pi / 3.
        const double alpha = 2.0 * std::numbers::pi / static_cast<double>(nblades) * (i - 1);
        Matrix3d blade_frame = rotor_frame * numerics::rot2_matrix(alpha);
        const dof_values blade{x, &coleman, i, rotor.ndofs};
        for (int b = 1; b <= rotor.nbodies; ++b) out.body(3, b, blade, hub, blade_origin, blade_frame);
        out.empty();
    }
    return std::move(out.lines);
}

bool save_global_node_positions(const std::string& file_name, const computation::linear_model& model, int state,
                                std::span<const float> x, double psi) {
    const std::optional<std::vector<std::string>> lines = global_node_positions(model, state, x, psi);
    // Leaves before the file is opened, so an existing one is not truncated.
    if (!lines) return false;
    std::ofstream file(file_name, std::ios::out | std::ios::trunc);
    if (!file) return false;
    for (const std::string& line : *lines) file << line << '\n';
    // Buffered output may fail only when flushed, so the stream is tested after closing, and an
    // incomplete file is removed.
    file.close();
    if (!file) {
        std::remove(file_name.c_str());
        return false;
    }
    return true;
}

}  // namespace application
