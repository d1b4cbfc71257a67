#include "computation/aerodynamics/model_aerodynamic_force.hpp"

#include <array>

#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/structural/model_section_matrices.hpp"
#include "computation/structural/model_shape_functions.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "numerics/gauss_rules.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation {

namespace {

struct bracket {
    int below_or_above = 0;  // -1 below the first point, +1 at or above the last, 0 inside
    std::size_t k = 0;       // 0-based: the interval between sections k and k + 1
    double w = 0.0;
};

// s_1 itself counts as below the first point: every routine then returns
// the first point's own values.
bracket find_bracket(const body_aero_type& blade, double s) {
    const auto& sec = blade.section;
    const std::size_t n = sec.size();
    if (s <= sec.front().curve_s) return {-1, 0, 0.0};
    if (s >= sec.back().curve_s) return {1, n - 1, 0.0};
    std::size_t k = 0;
    while (!(sec[k].curve_s < s && s <= sec[k + 1].curve_s)) ++k;
    return {0, k, (s - sec[k].curve_s) / (sec[k + 1].curve_s - sec[k].curve_s)};
}

const body_aero_type& blade_of(const linear_model& model) { return model.substructure(3).body_aero.back(); }

const std::vector<aero_point_type>& points_of(const linear_model& model, int op) {
    return model.substructure(3).state.at(static_cast<std::size_t>(op)).aero_points.back();
}

}  // namespace

std::array<double, 4> steady_local_force_moment(const linear_model& model, int op, double s) {
    const bracket b = find_bracket(blade_of(model), s);
    const auto& points = points_of(model, op);
    auto values = [&](std::size_t k) {
        const aero_point_type& p = points[k];
        return Eigen::Vector4d(p.force(0), p.force(1), p.force(2), p.moment);
    };
    const Eigen::Vector4d v = b.below_or_above != 0 ? values(b.k) : values(b.k) + b.w * (values(b.k + 1) - values(b.k));
    return {v(0), v(1), v(2), v(3)};
}

matrix3 interpolated_subloc_chord_system(const linear_model& model, int op, double s) {
    const bracket b = find_bracket(blade_of(model), s);
    const auto& points = points_of(model, op);
    if (b.below_or_above != 0) return points[b.k].chord_triad;
    return numerics::interpolated_triad(points[b.k].chord_triad, points[b.k + 1].chord_triad, b.w);
}

vector3 local_ac_pos(const linear_model& model, int op, int e, double s) {
    const body_aero_type& blade = blade_of(model);
    const bracket b = find_bracket(blade, s);
    const auto& elements = model.substructure(3).state.at(static_cast<std::size_t>(op)).body.back().element;
    const auto triad = [&](int element) -> const matrix3& { return elements.at(static_cast<std::size_t>(element - 1)).triad; };
    // At the first point itself: the lower end of its interval, turned into e.
    const body_aero_section_type& first = blade.section.front();
    if (s == first.curve_s) return triad(e).transpose() * triad(first.element) * first.chord_point;
    if (b.below_or_above != 0) return blade.section[b.k].chord_point;
    const body_aero_section_type& lower = blade.section[b.k];
    const body_aero_section_type& upper = blade.section[b.k + 1];
    const matrix3& ea = triad(lower.element);
    const vector3 next = ea.transpose() * triad(upper.element) * upper.chord_point;
    const vector3 p = lower.chord_point + b.w * (next - lower.chord_point);
    return triad(e).transpose() * ea * p;
}

}  // namespace computation

namespace computation {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// One integration point of a blade element with the steady load there.
struct blade_point {
    double xi = 0.0;        // normalised position on the element
    double weight = 0.0;    // Gauss weight times the piece's length [m]
    shape_matrix n;         // N_sb at xi
    vector3 u = vector3::Zero();      // deflection from the first node (z included), element frame
    vector3 theta = vector3::Zero();  // cross-section angles
    matrix3 r = matrix3::Identity();  // t_matrix(theta)
    vector3 a = vector3::Zero();      // in-plane offset of the aerodynamic centre, element frame
    vector3 p = vector3::Zero();      // u + R a: the centre from the first node, element frame
    vector3 f = vector3::Zero();      // section force [N/m], rotor frame
    double m = 0.0;                   // section moment [N m/m]
    double s = 0.0;                   // curve position along the blade [m]
};

// Visits the integration points of every element of the blade body: for
// each element begin(e) (1-based), then point(e, bp) for its 4 (n + 1)
// points, n its aerodynamic points, then end(e).
template <class Begin, class Point, class End>
void for_each_blade_point(const linear_model& model, int op, Begin&& begin, Point&& point, End&& end) {
    std::array<double, 4> gx{}, gw{};
    numerics::gauss_quadrature_rule(4, 1, 0.0, 0.0, 0, {}, gx, gw);
    const substructure_type& rotor = model.substructure(3);
    const body_type& blade = rotor.body.back();
    const body_state_type& bs = rotor.state[at(op)].body.back();
    blade_point bp;
    for (int e = 1; e <= static_cast<int>(blade.element.size()); ++e) {
        const element_type& el = blade.element[at(e - 1)];
        const element_state_type& es = bs.element[at(e - 1)];
        const beam_shape_parameters shape = make_beam_shape_parameters(
            el.length, el.x_sh, el.y_sh, el.e_modulus, el.g_modulus, el.i_x, el.i_y, el.k_x, el.k_y, el.area);
        const element_deflection q0 = steady_state_nodal_dofs(es);
        const double length = el.length;
        const double chord = length + es.elongation;
        begin(e);
        const int pieces = static_cast<int>(el.aero_z.size()) + 1;
        for (int k = 0; k < pieces; ++k) {
            const double x0 = k == 0 ? 0.0 : el.aero_z[at(k - 1)] / length;
            const double x1 = k == pieces - 1 ? 1.0 : el.aero_z[at(k)] / length;
            const double h = x1 - x0;
            for (int g = 0; g < 4; ++g) {
                bp.xi = (gx[at(g)] + 1.0) * h * 0.5 + x0;
                bp.weight = gw[at(g)] * h * 0.5 * length;
                bp.s = bp.xi * length + el.curve_s - length;
                nsb_shape_fcn(shape, bp.xi, bp.n);
                Eigen::Matrix<double, 6, 1> d;
                Eigen::Matrix<double, 6, 6> nq;
                steady_state_deflection(bp.n, chord * bp.xi, q0, d, bp.r, nq);
                bp.u = d.head<3>();
                bp.theta = d.tail<3>();
                bp.a = local_ac_pos(model, op, e, bp.s);
                bp.a(2) = 0.0;
                const std::array<double, 4> fm = steady_local_force_moment(model, op, bp.s);
                bp.f = vector3(fm[0], fm[1], fm[2]);
                bp.m = fm[3];
                bp.p = bp.u + bp.r * bp.a;
                point(e, bp);
            }
        }
        end(e);
    }
}

}  // namespace

void setup_steadyforce_fext(linear_model& model, int op) {
    Eigen::VectorXd& fext = model.steady_aero_force;
    fext.setZero();
    const substructure_type& rotor = model.substructure(3);
    steady_state_type& state = model.substructure(3).state[at(op)];
    state.thrust = 0.0;
    state.aero_torque = 0.0;
    state.pitch_moment = 0.0;
    state.flap_moment = 0.0;
    state.edge_moment = 0.0;
    if (rotor.body.empty()) return;
    const body_type& blade = rotor.body.back();
    const body_state_type& bs = state.body.back();
    const double nb = model.dimensions.nblades_real;
    // The own-DOF form is one blade's virtual work: the model's blade count
    // enters as nblades / 3 against the three-bladed formulation.
    const double factor = nb / 3.0;
    const int f0 = rotor.first_dof;

    std::vector<matrix3> de;
    std::vector<vector3> dx;
    std::vector<vector3> rho;
    point_kinematics pk;
    const element_state_type* es = nullptr;
    const element_type* el = nullptr;
    // The rotation vector of a node-rotation DOF: axis c of the triad of the
    // element that owns it (for this element's own end node, scaled by the
    // point's position along it); bearings and translations turn nothing.
    const auto rotation_of = [&](int dof) -> vector3 {
        const dof_map_entry& d = model.dof_map[at(dof - 1)];
        if (d.kind != dof_rotation) return vector3::Zero();
        return state.body[at(d.body - 1)].element[at(d.element - 1)].triad.col(d.component - 1);
    };
    for_each_blade_point(
        model, op,
        [&](int e) {
            el = &blade.element[at(e - 1)];
            es = &bs.element[at(e - 1)];
            const int n_in = std::max(el->dof[0] - f0, 0);
            de.resize(at(n_in));
            dx.resize(at(n_in));
            rho.resize(at(6 + n_in));
            for (int k = f0; k < el->dof[0]; ++k) {
                const derivative_record d = element_first_derivative(state, *es, k);
                de[at(k - f0)] = triad_part(d);
                dx[at(k - f0)] = position_part(d);
                rho[at(k - f0)] = rotation_of(k);
            }
            for (int c = 0; c < 6; ++c) rho[at(n_in + c)] = rotation_of(el->dof[at(c)]);
        },
        [&](int, const blade_point& bp) {
            const matrix3& e = es->triad;
            const vector3 r = es->position + e * bp.p;
            const matrix3 section = e * bp.r * e.transpose() * interpolated_subloc_chord_system(model, op, bp.s);
            pk.position() = r;
            pk.section_triad() = section;
            const double w = bp.weight * factor;
            const int n_in = el->dof[0] - f0;
            for (int k = f0; k <= el->dof[5]; ++k) {
                if (k < el->dof[0]) {
                    pk.position_derivative_j() = de[at(k - f0)] * bp.p + dx[at(k - f0)];
                    pk.rotation_j() = rho[at(k - f0)];
                } else {
                    const int c = k - el->dof[0];
                    const auto col = bp.n.col(3 + c);
                    const vector3 n_t = col.head<3>();
                    const vector3 n_r = col.tail<3>();
                    pk.position_derivative_j() = e * (n_t + numerics::dt_dx_matrix(bp.theta, n_r) * bp.a);
                    pk.rotation_j() = bp.xi * rho[at(n_in + c)];
                }
                fext(k - 1) += w * sect_steady_aerodynamic_forces(pk, bp.f, bp.m, nb, 2);
            }
            // Rigid unit motions of the rotor frame: rotations about z, x, y
            // (own form), then the torque and thrust of all blades.
            const auto rigid_rotation = [&](int axis) {
                const vector3 unit = vector3::Unit(axis);
                pk.position_derivative_j() = unit.cross(r);
                pk.rotation_j() = unit;
                return sect_steady_aerodynamic_forces(pk, bp.f, bp.m, nb, 2);
            };
            state.pitch_moment += w * rigid_rotation(2);
            state.flap_moment += w * rigid_rotation(0);
            state.edge_moment += w * rigid_rotation(1);
            pk.substructure_triad().setIdentity();
            pk.carrier_translation_j().setZero();
            pk.carrier_orientation_j() = rotor_axis_skew();
            pk.rotation_j() = vector3::UnitY();
            state.aero_torque += bp.weight * sect_steady_aerodynamic_forces(pk, bp.f, bp.m, nb, 1);
            pk.carrier_translation_j() = vector3::UnitY();
            pk.carrier_orientation_j().setZero();
            pk.rotation_j().setZero();
            state.thrust += bp.weight * sect_steady_aerodynamic_forces(pk, bp.f, bp.m, nb, 1);
        },
        [](int) {});
}

void setup_steadyforce_tk(linear_model& model, int op, bool blade_only) {
    steady_force_tk_scratch scratch;
    setup_steadyforce_tk(model, op, blade_only, scratch);
}

void setup_steadyforce_tk(linear_model& model, int op, bool blade_only, steady_force_tk_scratch& sc) {
    Eigen::MatrixXd& tk = model.TK_SF;
    tk.setZero();
    const substructure_type& rotor = model.substructure(3);
    if (rotor.body.empty()) return;
    const steady_state_type& state = rotor.state[at(op)];
    const body_type& blade = rotor.body.back();
    const body_state_type& bs = state.body.back();
    const double nb = model.dimensions.nblades_real;
    const int f0 = rotor.first_dof;
    const int stride = rotor.ndofs;
    const int first = blade_only ? f0 : 1;
    const int ncarrier = f0 - first;  // carrier DOFs first..f0-1

    point_kinematics pk;
    pk.substructure_triad() = substructure_orientations(model)[2];
    Eigen::Matrix3d o;
    // The weights of an own pair per unit of z.f, as sect_steadyforce_tk gives them.
    pk.position_second_derivative() = vector3::UnitX();
    sect_steadyforce_tk(pk, 2, 2, vector3::UnitX(), nb, o);
    const vector3 own_weight = o.diagonal();

    if (sc.carrier_frame.size() < at(ncarrier)) sc.carrier_frame.resize(at(ncarrier));
    for (int j = first; j < f0; ++j) {
        sc.carrier_frame[at(j - first)] = triad_part(substructure_first_derivative(model, 3, j));
    }
    const auto add_own = [&](int j, int i, double s) {
        for (int b = 0; b < 3; ++b) tk(j - 1 + b * stride, i - 1 + b * stride) += s * own_weight(b);
    };

    vector3 force_sum = vector3::Zero();  // sum of w f over the blade: the carrier pairs
    vector3 element_force = vector3::Zero();
    matrix3 element_moment = matrix3::Zero();  // sum of w f v^T over the element
    const element_state_type* es = nullptr;
    const element_type* el = nullptr;
    for_each_blade_point(
        model, op,
        [&](int e) {
            el = &blade.element[at(e - 1)];
            es = &bs.element[at(e - 1)];
            const int count = el->dof[5] - first + 1;
            if (sc.slot.size() < at(count)) {
                sc.slot.resize(at(count));
                sc.end_offset.resize(at(count));
                sc.inboard_triad.resize(at(count));
                sc.inboard_position.resize(at(count));
            }
            for (int k = f0; k < el->dof[0]; ++k) {
                const derivative_record d = element_first_derivative(state, *es, k);
                sc.inboard_triad[at(k - f0)] = triad_part(d);
                sc.inboard_position[at(k - f0)] = position_part(d);
            }
            element_force.setZero();
            element_moment.setZero();
        },
        [&](int, const blade_point& bp) {
            const double w = bp.weight;
            const matrix3& e = es->triad;
            const vector3& v = bp.p;
            force_sum += w * bp.f;
            element_force += w * bp.f;
            element_moment += w * bp.f * v.transpose();
            // Column slots of the own DOFs.
            for (int k = f0; k < el->dof[0]; ++k) {
                sc.slot[at(k - first)] = sc.inboard_triad[at(k - f0)] * v + sc.inboard_position[at(k - f0)];
            }
            for (int c = 0; c < 6; ++c) {
                const int k = el->dof[at(c)];
                const auto col = bp.n.col(3 + c);
                const vector3 offset = col.head<3>() + numerics::dt_dx_matrix(bp.theta, col.tail<3>()) * bp.a;
                sc.end_offset[at(k - first)] = offset;
                sc.slot[at(k - first)] = e * offset;
            }
            // Carrier rows against own columns, every instance of the column.
            for (int j = first; j < f0; ++j) {
                pk.carrier_orientation_j() = sc.carrier_frame[at(j - first)];
                for (int i = f0; i <= el->dof[5]; ++i) {
                    pk.position_derivative_i() = sc.slot[at(i - first)];
                    sect_steadyforce_tk(pk, 1, 2, bp.f, nb, o);
                    for (int b = 0; b < 3; ++b) tk(j - 1, i - 1 + b * stride) += w * o(0, b);
                }
            }
            // Inboard DOFs against the end node's, both ways round.
            for (int c = 0; c < 6; ++c) {
                const int k = el->dof[at(c)];
                const vector3& offset = sc.end_offset[at(k - first)];
                for (int j = f0; j < el->dof[0]; ++j) {
                    const double s = bp.f.dot(sc.inboard_triad[at(j - f0)] * offset);
                    add_own(j, k, w * s);
                    add_own(k, j, w * s);
                }
            }
        },
        [&](int) {
            // Inboard pairs: z = D2 v + d2 with D2, d2 constant along the element.
            for (int i = f0; i < el->dof[0]; ++i) {
                for (int j = f0; j <= i; ++j) {
                    const derivative_record d = element_second_derivative(state, *es, j, i);
                    const double s = (triad_part(d).cwiseProduct(element_moment)).sum() +
                                     position_part(d).dot(element_force);
                    add_own(j, i, s);
                    if (j != i) add_own(i, j, s);
                }
            }
        });
    // Carrier pairs: the rotor origin's second derivative against the whole
    // blade's force (linear in the force).
    for (int i = first; i < f0; ++i) {
        for (int j = first; j < f0; ++j) {
            pk.carrier_origin_second_derivative() = position_part(substructure_second_derivative(model, 3, j, i));
            sect_steadyforce_tk(pk, 1, 1, force_sum, nb, o);
            tk(j - 1, i - 1) += o(0, 0);
        }
    }
}

}  // namespace computation
