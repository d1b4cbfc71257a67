#include "computation/aerodynamics/model_aerodynamic_force.hpp"

#include <algorithm>
#include <array>

#include "computation/model/dof_numbering.hpp"
#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/structural/model_section_matrices.hpp"
#include "computation/structural/model_shape_functions.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "numerics/gauss_rules.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/structured_product.hpp"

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
    // The first section at or beyond s (curve positions ascend): s lies in
    // the interval that ends there, the first k with s_k < s <= s_(k+1).
    const auto beyond = std::lower_bound(sec.begin() + 1, sec.end(), s,
                                         [](const body_aero_section_type& a, double x) { return a.curve_s < x; });
    const auto k = static_cast<std::size_t>(beyond - sec.begin()) - 1;
    return {0, k, (s - sec[k].curve_s) / (sec[k + 1].curve_s - sec[k].curve_s)};
}

const body_aero_type& blade_of(const linear_model& model) { return model.substructure(3).body_aero.back(); }

// The rotation vector of a small rotation W = [w]x (its skew part).
vector3 axial_vector(const matrix3& w) {
    return 0.5 * vector3(w(2, 1) - w(1, 2), w(0, 2) - w(2, 0), w(1, 0) - w(0, 1));
}

// The turn of a section's chord triad per unit DOF, rotor axes: the rotation
// vector of dA A^T, A = E R C the deflected chord triad. The steady forces
// (the work of the pitching moment) and the force transformation (its
// moment columns) take it from here, so that the transformation of the
// steady loads gives the steady forces.
// - A DOF before the element turns the element frame, dE = W E with W the
//   DOF's generator (bearing axis, or the axis of a node rotation at this
//   point); the section turns with it.
vector3 inboard_turn(const steady_state_type& state, int dof) { return axial_vector(state.dof_generators[dof].w); }
// - A DOF of the element's end node turns the section within the element
//   through the shape function: dR = dT/dtheta n_r (n_r the rotation rows of
//   the DOF's column), E dR C = E dR R^T E^T A.
vector3 end_node_turn(const matrix3& e, const matrix3& dr, const matrix3& r) {
    return e * axial_vector(dr * r.transpose());
}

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
using blade_point = steady_blade_point;

// Visits the integration points of every element of the blade body: for
// each element begin(e) (1-based), then point(e, bp) for its 4 (n + 1)
// points, n its aerodynamic points, then end(e).
template <class Begin, class Point, class End>
void for_each_blade_point(const linear_model& model, int op, Begin&& begin, Point&& point, End&& end,
                          int gauss_points = 4) {
    std::array<double, 4> gx{}, gw{};
    numerics::gauss_quadrature_rule(gauss_points, 1, 0.0, 0.0, 0, {}, gx, gw);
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
            for (int g = 0; g < gauss_points; ++g) {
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

// Visits collected points as for_each_blade_point visits them.
template <class Begin, class Point, class End>
void for_each_collected_point(const steady_blade_points& points, Begin&& begin, Point&& point, End&& end) {
    std::size_t next = 0;
    for (std::size_t e = 0; e < points.element_end.size(); ++e) {
        const int element = static_cast<int>(e) + 1;
        begin(element);
        for (; next < points.element_end[e]; ++next) point(element, points.points[next]);
        end(element);
    }
}

// The first derivatives of an element's frame by the inboard DOFs f0 to the
// element's first own DOF (exclusive): triad parts in de, position parts in dx.
// Returns their count.
int inboard_frame_derivatives(const steady_state_type& state, const element_state_type& es, const element_type& el,
                              int f0, std::vector<matrix3>& de, std::vector<vector3>& dx) {
    const int n_in = std::max(el.dof[0] - f0, 0);
    de.resize(at(n_in));
    dx.resize(at(n_in));
    for (int k = f0; k < el.dof[0]; ++k) {
        const derivative_record d = element_first_derivative(state, es, k);
        de[at(k - f0)] = triad_part(d);
        dx[at(k - f0)] = position_part(d);
    }
    return n_in;
}

}  // namespace

void collect_steady_blade_points(const linear_model& model, int op, steady_blade_points& out) {
    out.points.clear();
    out.element_end.clear();
    if (model.substructure(3).body.empty()) return;
    for_each_blade_point(
        model, op, [](int) {},
        [&](int, const blade_point& bp) {
            steady_blade_point& p = out.points.emplace_back(bp);
            const numerics::t_matrix_derivatives turn(bp.theta, false);
            for (int c = 0; c < 6; ++c) p.end_turn[at(c)] = turn.first(bp.n.col(3 + c).tail<3>());
        },
        [&](int) { out.element_end.push_back(out.points.size()); });
}

void setup_steadyforce_fext(linear_model& model, int op) {
    steady_blade_points points;
    collect_steady_blade_points(model, op, points);
    setup_steadyforce_fext(model, op, points);
}

void setup_steadyforce_fext(linear_model& model, int op, const steady_blade_points& points) {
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
    // The torque (a turn about the rotor axis) and the thrust (a shift along
    // it) of all blades: the rotor frame's blade sums, the same at every
    // point, as sect_steady_aerodynamic_forces forms them (T = I).
    struct carrier_motion {
        matrix3 frame;  // Mbar(Nb) of T^T B
        vector3 shift;  // Nb P_yy T^T a
        vector3 rho;    // the section's turn
    };
    const matrix3 t = matrix3::Identity();
    const auto motion = [&](const matrix3& b, const vector3& a, const vector3& turn) {
        return carrier_motion{blade_summed_frame(t.transpose() * b, nb),
                              nb * rotor_axis_projection() * (t.transpose() * a), turn};
    };
    const carrier_motion torque_motion = motion(rotor_axis_skew(), vector3::Zero(), vector3::UnitY());
    const carrier_motion thrust_motion = motion(matrix3::Zero(), vector3::UnitY(), vector3::Zero());
    for_each_collected_point(
        points,
        [&](int e) {
            el = &blade.element[at(e - 1)];
            es = &bs.element[at(e - 1)];
            rho.resize(at(inboard_frame_derivatives(state, *es, *el, f0, de, dx)));
            for (int k = f0; k < el->dof[0]; ++k) rho[at(k - f0)] = inboard_turn(state, k);
        },
        [&](int, const blade_point& bp) {
            const matrix3& e = es->triad;
            const vector3 r = es->position + e * bp.p;
            const matrix3 section = e * bp.r * e.transpose() * interpolated_subloc_chord_system(model, op, bp.s);
            pk.position() = r;
            pk.section_triad() = section;
            const double w = bp.weight * factor;
            // The own-DOF form of sect_steady_aerodynamic_forces for every DOF up
            // to the element's end node, the section's axis taken once.
            const vector3 a3 = section.col(2);
            for (int k = f0; k < el->dof[0]; ++k) {
                const vector3 d = de[at(k - f0)] * bp.p + dx[at(k - f0)];
                fext(k - 1) += w * own_steady_virtual_work(bp.f, bp.m, a3, d, rho[at(k - f0)]);
            }
            for (int c = 0; c < 6; ++c) {
                const auto col = bp.n.col(3 + c);
                const vector3 n_t = col.head<3>();
                const matrix3& dr = bp.end_turn[at(c)];
                const vector3 d = e * (n_t + dr * bp.a);
                const vector3 turn = end_node_turn(e, dr, bp.r);
                fext(el->dof[0] + c - 1) += w * own_steady_virtual_work(bp.f, bp.m, a3, d, turn);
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
            // The carrier form of sect_steady_aerodynamic_forces for the rotor
            // frame's turn about and shift along its axis, its blade sums
            // formed once above: v = c + Mbar r.
            const auto carrier_form = [&](const carrier_motion& c) {
                return carrier_steady_virtual_work(bp.f, bp.m, a3, c.shift + c.frame * r, c.rho, nb);
            };
            state.aero_torque += bp.weight * carrier_form(torque_motion);
            state.thrust += bp.weight * carrier_form(thrust_motion);
        },
        [](int) {});
}

void setup_steadyforce_tk(linear_model& model, int op, bool blade_only) {
    steady_force_tk_scratch scratch;
    setup_steadyforce_tk(model, op, blade_only, scratch);
}

void setup_steadyforce_tk(linear_model& model, int op, bool blade_only, steady_force_tk_scratch& sc) {
    collect_steady_blade_points(model, op, sc.points);
    model.TK_SF.setZero();
    setup_steadyforce_tk(model, op, blade_only, sc, sc.points, model.TK_SF);
}

void setup_steadyforce_tk(const linear_model& model, int op, bool blade_only, steady_force_tk_scratch& sc,
                          const steady_blade_points& points, Eigen::MatrixXd& tk) {
    const substructure_type& rotor = model.substructure(3);
    const int f0 = rotor.first_dof;
    const int stride = rotor.ndofs;
    if (blade_only && !rotor.body.empty()) {
        // The isolated blade's pairs lie in the three instances' own blocks.
        clear_blade_instance_blocks(rotor, tk);
    } else {
        tk.setZero();
    }
    if (rotor.body.empty()) return;
    const steady_state_type& state = rotor.state[at(op)];
    const body_type& blade = rotor.body.back();
    const body_state_type& bs = state.body.back();
    const double nb = model.dimensions.nblades_real;
    const int first = blade_only ? f0 : 1;
    const int ncarrier = f0 - first;  // carrier DOFs first..f0-1

    point_kinematics pk;
    pk.substructure_triad() = substructure_orientations(model)[2];
    Eigen::Matrix3d o;
    // The weights of an own pair per unit of z.f, as sect_steadyforce_tk gives them.
    pk.position_second_derivative() = vector3::UnitX();
    sect_steadyforce_tk(pk, 2, 2, vector3::UnitX(), nb, o);
    const vector3 own_weight = o.diagonal();

    // Carrier row j against own column i, instance b: -<X_bj, S_i> with the
    // blade sums X_0j = Mbar(Nb), X_1j = Nb/2 M_c, X_2j = Nb/2 M_s of
    // M = T^T B_j (as sect_steadyforce_tk forms them for one point) and S_i
    // the sum of w f d_i^T over the blade's points, d_i the point's motion.
    const matrix3 frame = pk.substructure_triad();
    if (sc.carrier_frame.size() < at(3 * ncarrier)) sc.carrier_frame.resize(at(3 * ncarrier));
    for (int j = first; j < f0; ++j) {
        const matrix3 m = frame.transpose() * triad_part(substructure_first_derivative(model, 3, j));
        matrix3* x = &sc.carrier_frame[at(3 * (j - first))];
        x[0] = blade_summed_frame(m, nb);
        x[1] = 0.5 * nb * cosine_summed_frame(m);
        x[2] = 0.5 * nb * sine_summed_frame(m);
    }
    const int nown = rotor.last_dof - f0 + 1;
    if (ncarrier > 0) sc.force_motion.assign(at(std::max(nown, 0)), matrix3::Zero());
    const auto add_own = [&](int j, int i, double s) {
        for (int b = 0; b < 3; ++b) tk(j - 1 + b * stride, i - 1 + b * stride) += s * own_weight(b);
    };

    vector3 force_sum = vector3::Zero();  // sum of w f over the blade: the carrier pairs
    vector3 element_force = vector3::Zero();
    matrix3 element_moment = matrix3::Zero();  // sum of w f v^T over the element
    // Sum of w f o_c^T over the element per end-node DOF c (o_c its offset
    // column): the inboard-end pairs are <D_j, this> with D_j constant along it.
    std::array<matrix3, 6> end_moment{};
    const element_state_type* es = nullptr;
    const element_type* el = nullptr;
    sc.inboard.clear();
    for_each_collected_point(
        points,
        [&](int e) {
            el = &blade.element[at(e - 1)];
            es = &bs.element[at(e - 1)];
            const int count = el->dof[5] - first + 1;
            if (sc.inboard_triad.size() < at(count)) {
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
            for (matrix3& m : end_moment) m.setZero();
        },
        [&](int, const blade_point& bp) {
            const double w = bp.weight;
            const vector3& v = bp.p;
            force_sum += w * bp.f;
            element_force += w * bp.f;
            element_moment += w * bp.f * v.transpose();
            for (int c = 0; c < 6; ++c) {
                const auto col = bp.n.col(3 + c);
                const vector3 offset = col.head<3>() + bp.end_turn[at(c)] * bp.a;
                end_moment[at(c)] += w * bp.f * offset.transpose();
            }
        },
        [&](int) {
            // The carrier rows' force moments: an inboard DOF moves the point
            // by D_j v + d_j, an end-node DOF c by E o_c.
            if (ncarrier > 0) {
                for (int j = f0; j < el->dof[0]; ++j) {
                    sc.force_motion[at(j - f0)] += element_moment * sc.inboard_triad[at(j - f0)].transpose() +
                                                   element_force * sc.inboard_position[at(j - f0)].transpose();
                }
                for (int c = 0; c < 6; ++c) {
                    sc.force_motion[at(el->dof[at(c)] - f0)] += end_moment[at(c)] * es->triad.transpose();
                }
            }
            // Inboard DOFs against the end node's, both ways round:
            // w f . (D_j o_c) summed over the element's points.
            for (int c = 0; c < 6; ++c) {
                const int k = el->dof[at(c)];
                for (int j = f0; j < el->dof[0]; ++j) {
                    const double s = sc.inboard_triad[at(j - f0)].cwiseProduct(end_moment[at(c)]).sum();
                    add_own(j, k, s);
                    add_own(k, j, s);
                }
            }
            // Inboard pairs: z = D2 v + d2 with D2, d2 constant along the
            // element, so the pair takes <D2, sum w f v^T> + d2 . sum w f;
            // formed below for the whole blade at once.
            weighted_element& inboard = sc.inboard.emplace_back();
            inboard.last_dof = el->dof[0] - 1;
            inboard.triad = es->derivatives.triad;
            inboard.position = es->derivatives.position;
            inboard.triad_weight = element_moment;
            inboard.position_weight = element_force;
        });
    if (!sc.inboard.empty()) {
        sum_weighted_second_derivatives(state.dof_generators, f0, sc.inboard, sc.inboard_pairs, sc.second_derivatives);
        const Eigen::Index n = sc.inboard_pairs.rows();
        for (int b = 0; b < 3; ++b) {
            tk.block(f0 - 1 + b * stride, f0 - 1 + b * stride, n, n) += own_weight(b) * sc.inboard_pairs;
        }
    }
    // Carrier rows against own columns, every instance of the column.
    for (int i = f0; i < f0 + nown && ncarrier > 0; ++i) {
        const matrix3& s = sc.force_motion[at(i - f0)];
        for (int j = first; j < f0; ++j) {
            const matrix3* x = &sc.carrier_frame[at(3 * (j - first))];
            for (int b = 0; b < 3; ++b) tk(j - 1, i - 1 + b * stride) -= x[b].cwiseProduct(s).sum();
        }
    }
    // Carrier pairs: the rotor origin's second derivative e against the whole
    // blade's force, -Nb f.(P_yy T^T e) = q.e with q = -Nb T P_yy f.
    const vector3 q = -nb * (pk.substructure_triad() * (rotor_axis_projection() * force_sum));
    for (int i = first; i < f0; ++i) {
        for (int j = first; j < f0; ++j) {
            tk(j - 1, i - 1) += q.dot(position_part(substructure_second_derivative(model, 3, j, i)));
        }
    }
}

}  // namespace computation

namespace computation {

namespace {

// The first interval k (0-based) with y_k <= x <= y_(k+1); -1 below the grid,
// n - 1 above it.
int grid_interval(double x, const std::vector<double>& y) {
    const int n = static_cast<int>(y.size());
    if (n == 0 || x < y.front()) return -1;
    for (int k = 0; k + 1 < n; ++k) {
        if (y[at(k)] <= x && x <= y[at(k + 1)]) return k;
    }
    return n - 1;
}

// The steady kinematics of the collective instance's aerodynamic point of a
// section: deflection of its element there, the reference points A (the
// aerodynamic centre, chord-system origin) and B (the point of the
// angle-of-attack terms) from the element's first node (element frame) and
// in rotor coordinates, and the chord triad.
struct section_point {
    int element = 0;                    // 1-based
    const element_state_type* es = nullptr;
    Eigen::Matrix<double, 6, 1> d;      // deflection, z included
    matrix3 r = matrix3::Identity();    // t_matrix of the section angles
    vector3 a = vector3::Zero();        // in-plane offsets of A and B (third 0)
    vector3 b = vector3::Zero();
    vector3 p_a = vector3::Zero();      // element frame, from the first node
    vector3 p_b = vector3::Zero();
    vector3 x_a = vector3::Zero();      // rotor frame
    vector3 x_b = vector3::Zero();
    matrix3 c = matrix3::Identity();    // chord orientation in the deflected section
    matrix3 rc = matrix3::Identity();   // r c: the chord triad in the element frame
    matrix3 t = matrix3::Identity();    // chord triad, rotor frame
};

section_point section_kinematics(const linear_model& model, int op, const body_aero_section_type& sec) {
    const substructure_type& rotor = model.substructure(3);
    const body_type& blade = rotor.body.back();
    section_point sp;
    sp.element = sec.element;
    const element_type& el = blade.element[at(sec.element - 1)];
    sp.es = &rotor.state[at(op)].body.back().element[at(sec.element - 1)];
    const element_deflection q = steady_state_nodal_dofs(*sp.es);
    Eigen::Matrix<double, 6, 6> nq;
    steady_state_deflection(sec.shape, (el.length + sp.es->elongation) * sec.zrel, q, sp.d, sp.r, nq);
    sp.a = vector3(sec.chord_point.x(), sec.chord_point.y(), 0.0);
    sp.b = vector3(sec.point.x(), sec.point.y(), 0.0);
    const vector3 u = sp.d.head<3>();
    sp.p_a = sp.r * sp.a + u;
    sp.p_b = sp.r * sp.b + u;
    const matrix3& e = sp.es->triad;
    sp.x_a = sp.es->position + e * sp.p_a;
    sp.x_b = sp.es->position + e * sp.p_b;
    sp.c = sec.section_triad;
    sp.rc = sp.r * sp.c;
    sp.t = e * sp.rc;
    return sp;
}

const matrix3 k_axis = (matrix3() << 0, 0, 0, 0, 1, 0, 0, 0, 0).finished();   // P_a
const matrix3 k_plane = (matrix3() << 1, 0, 0, 0, 0, 0, 0, 0, 1).finished();  // P_p
const matrix3 k_skew = (matrix3() << 0, 0, 1, 0, 0, 0, -1, 0, 0).finished();  // S = [e2]x

}  // namespace

vector3 force_interpolate(double x, const std::vector<double>& y, const Eigen::Matrix<double, 3, Eigen::Dynamic>& u) {
    const int n = static_cast<int>(y.size());
    if (n == 0) return vector3::Zero();
    const int k = grid_interval(x, y);
    if (k < 0) return u.col(0);
    if (k >= n - 1) return u.col(n - 1);
    if (x == y[at(k)]) return u.col(k);
    if (x == y[at(k + 1)]) return u.col(k + 1);
    return u.col(k) + (u.col(k + 1) - u.col(k)) * (x - y[at(k)]) / (y[at(k + 1)] - y[at(k)]);
}

void setup_aero_force_tmat(linear_model& model, int op, bool blade_only) {
    Eigen::MatrixXd& tt = model.aero_matrices.T;
    tt.setZero();
    const substructure_type& rotor = model.substructure(3);
    if (rotor.body.empty() || rotor.body_aero.empty()) return;
    const body_aero_type& aero = rotor.body_aero.back();
    const int ns = static_cast<int>(aero.section.size());
    if (ns < 1 || aero.section_s.size() < at(ns + 2)) return;
    const std::vector<double>& grid = aero.section_s;
    const steady_state_type& state = rotor.state[at(op)];
    const body_type& blade = rotor.body.back();
    const body_state_type& bs = state.body.back();
    const double nb = model.dimensions.nblades_real;
    const double half = 0.5 * nb;
    const int f0 = rotor.first_dof;
    const int stride = rotor.ndofs;
    const int first = blade_only ? f0 : 1;
    const int nblocks = blade_only ? 1 : 3;
    const int nf_bld = 3 * ns;
    const matrix3 frame = substructure_orientations(model)[2];
    const matrix3& p_yy = rotor_axis_projection();
    const matrix3& p_xz = rotor_plane_projection();
    const matrix3& s_y = rotor_axis_skew();
    const auto column = [&](int p, int c, int b) { return 3 * (p - 1) + c + nf_bld * b; };

    // Carrier DOFs move the rotor frame: its origin by t, its triad by B; the
    // rotation of the rotor frame in rotor coordinates is the skew part of
    // M = T^T B. The unit loads of the blades, summed over the azimuth with
    // the weights 1, cos, sin (instance b), give on carrier DOF j
    //   -(a_c . g_b + a_c^T Y_b r)  for a force along chord axis a_c (c = 1, 2),
    //   -(a_3 . q_b)                for the moment,
    // g_b = (Nb P_yy, Nb/2 P_xz, Nb/2 S_y^T) T^T t, Y_b = (Mbar(Nb), Nb/2 M_c,
    // Nb/2 M_s), q_b = (Nb P_yy, Nb/2 P_xz, Nb/2 S_y^T) rho: linear in a_c and
    // a_c r^T, so the points' loads enter as their hat-weighted sums.
    struct carrier_motion {
        std::array<vector3, 3> g;
        std::array<matrix3, 3> y;
        std::array<vector3, 3> q;
    };
    std::vector<carrier_motion> carriers;
    for (int j = first; j < f0; ++j) {
        const derivative_record d = substructure_first_derivative(model, 3, j);
        const matrix3 m = frame.transpose() * triad_part(d);
        const vector3 t = frame.transpose() * position_part(d);
        const vector3 rho = axial_vector(m);
        carrier_motion& cm = carriers.emplace_back();
        cm.g = {nb * (p_yy * t), half * (p_xz * t), half * (s_y.transpose() * t)};
        cm.y = {blade_summed_frame(m, nb), half * cosine_summed_frame(m), half * sine_summed_frame(m)};
        cm.q = {nb * (p_yy * rho), half * (p_xz * rho), half * (s_y.transpose() * rho)};
    }

    // Hat-weighted sums of a point's chord axes (a_1, a_2 and the moment axis
    // a_3) and of a_c x^T for the two force axes, x a position.
    struct hat_sums {
        std::array<vector3, 3> a{vector3::Zero(), vector3::Zero(), vector3::Zero()};
        std::array<matrix3, 2> ax{matrix3::Zero(), matrix3::Zero()};
        void add(double s, const matrix3& axes, const vector3& x) {
            for (int c = 0; c < 3; ++c) a[at(c)] += s * axes.col(c);
            for (int c = 0; c < 2; ++c) ax[at(c)] += (s * axes.col(c)) * x.transpose();
        }
    };
    // Whole blade with x = r (the carrier rows); one element with x = its
    // point's offset from the first node (the rows of the inboard DOFs, whose
    // motion D v + d of the point is affine in that offset).
    std::vector<hat_sums> blade_sums(at(ns + 1));
    std::vector<hat_sums> element_sums(at(ns + 1));
    std::vector<int> element_hats;

    // An own DOF moves the point by d and turns the section by rho: the unit
    // loads do -Nb s (collective), -Nb/2 s (cosine, sine) on instance b's
    // row, s = a_c . d for a force, a_3 . rho for the moment.
    const std::array<double, 3> own_factor{-nb, -half, -half};
    std::vector<matrix3> de;
    std::vector<vector3> dx, rho;
    const element_state_type* es = nullptr;
    const element_type* el = nullptr;
    for_each_blade_point(
        model, op,
        [&](int e) {
            el = &blade.element[at(e - 1)];
            es = &bs.element[at(e - 1)];
            rho.resize(at(inboard_frame_derivatives(state, *es, *el, f0, de, dx)));
            for (int k = f0; k < el->dof[0]; ++k) rho[at(k - f0)] = inboard_turn(state, k);
            element_hats.clear();
        },
        [&](int, const blade_point& bp) {
            // The hats that are not zero at s: those of the grid nodes that
            // bound its interval (nodes 1..Ns are the points).
            std::array<std::pair<int, double>, 2> hats{};
            int nhats = 0;
            const int k = grid_interval(bp.s, grid);
            if (k < 0 || k >= ns + 1) return;
            const double t = (bp.s - grid[at(k)]) / (grid[at(k + 1)] - grid[at(k)]);
            if (k >= 1 && t < 1.0) hats[at(nhats++)] = {k, 1.0 - t};
            if (k + 1 <= ns && t > 0.0) hats[at(nhats++)] = {k + 1, t};
            if (nhats == 0) return;

            const matrix3& e = es->triad;
            const vector3 r = es->position + e * bp.p;
            const matrix3 axes = e * bp.r * e.transpose() * interpolated_subloc_chord_system(model, op, bp.s);
            const double w = bp.weight;
            // The end node's DOFs move the point through the shape functions.
            std::array<vector3, 6> s_end;
            const numerics::t_matrix_derivatives turn(bp.theta, false);
            for (int c = 0; c < 6; ++c) {
                const auto col = bp.n.col(3 + c);
                const matrix3 dr = turn.first(col.tail<3>());
                const vector3 d = e * (col.head<3>() + dr * bp.a);
                const vector3 turn_vector = end_node_turn(e, dr, bp.r);
                s_end[at(c)] = vector3(axes.col(0).dot(d), axes.col(1).dot(d), axes.col(2).dot(turn_vector));
            }
            for (int h = 0; h < nhats; ++h) {
                const auto [p, phi] = hats[at(h)];
                const double wp = w * phi;
                if (!carriers.empty()) blade_sums[at(p)].add(wp, axes, r);
                if (std::find(element_hats.begin(), element_hats.end(), p) == element_hats.end()) element_hats.push_back(p);
                element_sums[at(p)].add(wp, axes, bp.p);
                for (int c = 0; c < 6; ++c) {
                    const int row = el->dof[at(c)] - 1;
                    for (int a = 0; a < 3; ++a) {
                        for (int b = 0; b < nblocks; ++b) {
                            tt(row + b * stride, column(p, a, b)) += wp * own_factor[at(b)] * s_end[at(c)](a);
                        }
                    }
                }
            }
        },
        [&](int) {
            // Inboard DOFs: s = <D, sum w phi a_c v^T> + d . sum w phi a_c for
            // a force, rho . sum w phi a_3 for the moment.
            for (const int p : element_hats) {
                hat_sums& hs = element_sums[at(p)];
                for (int i = f0; i < el->dof[0]; ++i) {
                    const matrix3& d2 = de[at(i - f0)];
                    const vector3& d1 = dx[at(i - f0)];
                    const vector3 s(d2.cwiseProduct(hs.ax[0]).sum() + d1.dot(hs.a[0]),
                                    d2.cwiseProduct(hs.ax[1]).sum() + d1.dot(hs.a[1]), rho[at(i - f0)].dot(hs.a[2]));
                    for (int a = 0; a < 3; ++a) {
                        for (int b = 0; b < nblocks; ++b) tt(i - 1 + b * stride, column(p, a, b)) += own_factor[at(b)] * s(a);
                    }
                }
                hs = hat_sums{};
            }
        },
        3);

    // Carrier rows: the three instances' columns of every point.
    for (std::size_t jc = 0; jc < carriers.size(); ++jc) {
        const carrier_motion& cm = carriers[jc];
        const int row = first - 1 + static_cast<int>(jc);
        for (int p = 1; p <= ns; ++p) {
            const hat_sums& hs = blade_sums[at(p)];
            for (int b = 0; b < 3; ++b) {
                for (int c = 0; c < 2; ++c) {
                    tt(row, column(p, c, b)) = -(hs.a[at(c)].dot(cm.g[at(b)]) + cm.y[at(b)].cwiseProduct(hs.ax[at(c)]).sum());
                }
                tt(row, column(p, 2, b)) = -hs.a[2].dot(cm.q[at(b)]);
            }
        }
    }
}

void setup_aero_fmat(linear_model& model, int op, bool blade_only, int inflow_model) {
    linear_aero_matrices& am = model.aero_matrices;
    for (Eigen::MatrixXd* m : {&am.F1, &am.F2, &am.F3, &am.F4, &am.F5, &am.F6, &am.F7, &am.Gds1, &am.Gds2, &am.Gds5,
                               &am.Gds6, &am.Gin1, &am.Gin2, &am.Gin5, &am.Gin6, &am.Gin7}) {
        m->setZero();
    }
    const substructure_type& rotor = model.substructure(3);
    if (rotor.body.empty() || rotor.body_aero.empty()) return;
    const body_aero_type& aero = rotor.body_aero.back();
    const int ns = static_cast<int>(aero.section.size());
    if (ns < 1) return;
    const steady_state_type& state = rotor.state[at(op)];
    const std::vector<aero_point_type>& points = state.aero_points.back();
    const double wind = state.wind_speed;
    const double omega = state.rotor_speed;
    const double radius = state.rotor_radius;
    const matrix3 r0 = substructure_orientations(model)[2];
    const bool inflow = inflow_model != 0;
    const int nds = aero.nds_states;
    const int nin = aero.ninflow_states;
    const int nds_bld = nds * ns;
    const int nin_bld = nin * ns;
    const int nf_bld = 3 * ns;
    const int n_inst = rotor.ndofs;
    const int f0 = rotor.first_dof;
    const int last = rotor.last_dof;
    const int first = blade_only ? f0 : 1;
    const vector3 e2 = vector3::UnitY();

    std::vector<section_point> kin;
    kin.reserve(at(ns));
    for (const body_aero_section_type& sec : aero.section) kin.push_back(section_kinematics(model, op, sec));

    // Rows of point s (1-based) in block b (1-based).
    const auto force_row = [&](int b, int s) { return nf_bld * (b - 1) + 3 * (s - 1); };
    const auto ds_row = [&](int b, int s) { return nds_bld * (b - 1) + nds * (s - 1); };
    const auto in_row = [&](int b, int s) { return nin_bld * (b - 1) + nin * (s - 1); };
    const bool has_ds = nds > 0 && am.Gds1.rows() >= 3 * nds_bld;
    const bool has_in = inflow && nin > 0 && am.Gin1.rows() >= 3 * nin_bld;

    Eigen::VectorXd ds_v(nds), ds_a(nds);
    Eigen::VectorXd in_v(nin), in_a(nin);

    // Per point: the force's gain for the velocity of the chord (F1), the
    // dynamic-stall inputs (negated) and the steady inflow at A.
    std::vector<matrix3> force_dv(at(ns));
    std::vector<vector3> inflow_a(at(ns));
    Eigen::MatrixXd ds_dv, ds_da, ds_db;  // nds x 3 per point
    if (has_ds) {
        ds_dv.resize(nds, 3 * ns);
        ds_da.resize(nds, 3 * ns);
        ds_db.resize(nds, 3 * ns);
    }
    for (int s = 1; s <= ns; ++s) {
        const aero_point_type& pt = points[at(s - 1)];
        force_dv[at(s - 1)] = pt.force_dv_drag + pt.force_dv_alpha;
        inflow_a[at(s - 1)] = (1.0 - pt.a) * wind * e2 -
                              (1.0 + pt.a_tan) * numerics::crossproduct(omega * e2, kin[at(s - 1)].x_a);
        if (has_ds) {
            ds_da.middleCols<3>(3 * (s - 1)) = -pt.ds_input_matrix_1;
            ds_db.middleCols<3>(3 * (s - 1)) = -pt.ds_input_matrix_2;
            ds_dv.middleCols<3>(3 * (s - 1)) = ds_da.middleCols<3>(3 * (s - 1)) + ds_db.middleCols<3>(3 * (s - 1));
        }
    }
    const auto ds_block = [&](const Eigen::MatrixXd& m, int s) { return m.middleCols<3>(3 * (s - 1)); };

    // 3a: DOFs of the ground-fixed and shaft substructures. A carrier DOF
    // (rotor frame turned by D, origin moved by t; M = D^T R0) changes the
    // chord velocity in instance b by v_flow C^T u_b, u_1 = 0,
    // u_2 = P_p M e2, u_3 = S^T M e2, and moves a point x by C^T (G_b x - h_b)
    // with G_b = P_b - Q_b R0^T D P_a, h_b = Q_b R0^T t and
    // (P_b, Q_b) = (P_p M P_p, P_a), (P_a M P_p, P_p), (P_a M S, S^T).
    // The carriers' columns of a point and instance are formed together:
    // column k of G_b of every carrier in g_cols[b][k], h_b and u_b alike.
    const int ncarrier = f0 - first;
    if (ncarrier > 0) {
        using carrier_columns = Eigen::Matrix<double, 3, Eigen::Dynamic>;
        std::array<std::array<carrier_columns, 3>, 3> g_cols;
        std::array<carrier_columns, 3> h_cols, u_cols;
        for (int b = 0; b < 3; ++b) {
            for (carrier_columns& m : g_cols[at(b)]) m.resize(3, ncarrier);
            h_cols[at(b)].resize(3, ncarrier);
            u_cols[at(b)].resize(3, ncarrier);
        }
        for (int j = first; j < f0; ++j) {
            const derivative_record rec = substructure_first_derivative(model, 3, j);
            const matrix3 d = triad_part(rec);
            const vector3 t = position_part(rec);
            const matrix3 m = d.transpose() * r0;
            const matrix3 carried = r0.transpose() * d * k_axis;
            const vector3 moved = r0.transpose() * t;
            const std::array<matrix3, 3> g{k_plane * m * k_plane - k_axis * carried,
                                           k_axis * m * k_plane - k_plane * carried,
                                           k_axis * m * k_skew - k_skew.transpose() * carried};
            const std::array<vector3, 3> h{k_axis * moved, k_plane * moved, k_skew.transpose() * moved};
            const std::array<vector3, 3> u{vector3::Zero(), k_plane * m * e2, k_skew.transpose() * m * e2};
            const Eigen::Index jc = j - first;
            for (int b = 0; b < 3; ++b) {
                for (int k = 0; k < 3; ++k) g_cols[at(b)][at(k)].col(jc) = g[at(b)].col(k);
                h_cols[at(b)].col(jc) = h[at(b)];
                u_cols[at(b)].col(jc) = u[at(b)];
            }
        }
        carrier_columns da(3, ncarrier), db(3, ncarrier), dv(3, ncarrier);
        Eigen::Matrix<double, 2, Eigen::Dynamic> inflow(2, ncarrier);
        for (int s = 1; s <= ns; ++s) {
            const aero_point_type& pt = points[at(s - 1)];
            const section_point& sp = kin[at(s - 1)];
            const matrix3 tpt = sp.t.transpose();
            const double v_flow = wind - pt.axial_induced_velocity;
            for (int b = 1; b <= 3; ++b) {
                const auto& g = g_cols[at(b - 1)];
                const carrier_columns& h = h_cols[at(b - 1)];
                da.noalias() = tpt * (sp.x_a(0) * g[0] + sp.x_a(1) * g[1] + sp.x_a(2) * g[2] - h);
                db.noalias() = tpt * (sp.x_b(0) * g[0] + sp.x_b(1) * g[1] + sp.x_b(2) * g[2] - h);
                auto f2 = am.F2.block(force_row(b, s), first - 1, 3, ncarrier);
                f2.noalias() = pt.force_dv_frozen * da;
                f2.noalias() += pt.force_dv_alpha * db;
                if (has_ds) {
                    auto cols = am.Gds2.block(ds_row(b, s), first - 1, nds, ncarrier);
                    cols.noalias() = ds_block(ds_da, s) * da;
                    cols.noalias() += ds_block(ds_db, s) * db;
                }
                if (has_in) {
                    inflow.noalias() = -pt.inflow_dv_frozen * da;
                    inflow.noalias() -= pt.inflow_dv_alpha * db;
                    am.Gin2.block(in_row(b, s), first - 1, nin, ncarrier) = inflow.topRows(nin);
                }
                if (b == 1) continue;  // the collective instance's chord velocity does not change
                dv.noalias() = (v_flow * tpt) * u_cols[at(b - 1)];
                am.F1.block(force_row(b, s), first - 1, 3, ncarrier).noalias() = force_dv[at(s - 1)] * dv;
                if (has_ds) am.Gds1.block(ds_row(b, s), first - 1, nds, ncarrier).noalias() = ds_block(ds_dv, s) * dv;
                if (has_in) {
                    inflow.noalias() = -(pt.inflow_dv_frozen + pt.inflow_dv_alpha) * dv;
                    am.Gin1.block(in_row(b, s), first - 1, nin, ncarrier) = inflow.topRows(nin);
                }
            }
        }
    }

    // 3b: DOFs of the first blade instance.
    const int blade_body = rotor.nbodies;
    for (int j = std::max(first, f0); j <= last; ++j) {
        const dof_map_entry& dm = model.dof_map[at(j - 1)];
        for (int s = std::max(dm.first_aero_section, 1); s <= ns; ++s) {
            const aero_point_type& pt = points[at(s - 1)];
            const section_point& sp = kin[at(s - 1)];
            const body_aero_section_type& sec = aero.section[at(s - 1)];
            const matrix3& e = sp.es->triad;
            const vector3& w0 = inflow_a[at(s - 1)];
            // The moves of A and B and the turn dt of the chord triad; of dt
            // only dt^T w0 and its first column (the chord's turn) are needed.
            vector3 dxa, dxb, dv, chord_turn;
            const bool own_element = dm.kind != dof_bearing && dm.body == blade_body && dm.element == sp.element;
            if (!own_element) {
                const derivative_record rec = element_first_derivative(state, *sp.es, j);
                const auto de = triad_part(rec);
                const auto dx = position_part(rec);
                dxa = dx + de * sp.p_a;
                dxb = dx + de * sp.p_b;
                dv = sp.rc.transpose() * (de.transpose() * w0);  // dt = dE R C
                chord_turn = de * sp.rc.col(0);
            } else {
                const auto col = sec.shape.col(3 * (dm.kind - 1) + dm.component - 1);
                const matrix3 dr = numerics::dt_dx_matrix(sp.d.tail<3>(), col.tail<3>());
                dxa = e * (dr * sp.a + col.head<3>());
                dxb = e * (dr * sp.b + col.head<3>());
                const matrix3 edr = e * dr;  // dt = E dR C
                dv = sp.c.transpose() * (edr.transpose() * w0);
                chord_turn = edr * sp.c.col(0);
            }
            const matrix3& tp = sp.t;
            const vector3 dd = tp.transpose() * dxa;
            const vector3 da = -dd;
            const vector3 db = -(tp.transpose() * dxb);
            const double w = tp.col(1).dot(chord_turn);
            const int row = force_row(1, s);
            const vector3 f1 = force_dv[at(s - 1)] * dv;
            const vector3 f2 = pt.force_dv_frozen * da + pt.force_dv_alpha * db + pt.force_dalpha_rate * w;
            am.F1.block<3, 1>(row, j - 1) = f1;
            am.F2.block<3, 1>(row, j - 1) = f2;
            if (has_ds) {
                ds_v.noalias() = ds_block(ds_dv, s) * dv;
                ds_a.noalias() = ds_block(ds_da, s) * da;
                ds_a.noalias() += ds_block(ds_db, s) * db;
                ds_a -= pt.ds_dalpha_rate * w;
                am.Gds1.block(ds_row(1, s), j - 1, nds, 1) = ds_v;
                am.Gds2.block(ds_row(1, s), j - 1, nds, 1) = ds_a;
            }
            if (has_in) {
                in_v = -(pt.inflow_dv_frozen + pt.inflow_dv_alpha) * dv;
                in_a = -(pt.inflow_dv_frozen * da + pt.inflow_dv_alpha * db + pt.inflow_dalpha_rate * w);
                am.Gin1.block(in_row(1, s), j - 1, nin, 1) = in_v;
                am.Gin2.block(in_row(1, s), j - 1, nin, 1) = in_a;
            }
            if (blade_only) continue;
            // The cosine and sine instances: the same columns, and the terms
            // of the rotating coordinates, +-omega times the rate columns.
            for (int b = 2; b <= 3; ++b) {
                const int col = j - 1 + (b - 1) * n_inst;
                am.F1.block<3, 1>(force_row(b, s), col) = f1;
                am.F2.block<3, 1>(force_row(b, s), col) = f2;
                if (has_ds) {
                    am.Gds1.block(ds_row(b, s), col, nds, 1) = ds_v;
                    am.Gds2.block(ds_row(b, s), col, nds, 1) = ds_a;
                }
                if (has_in) {
                    am.Gin1.block(in_row(b, s), col, nin, 1) = in_v;
                    am.Gin2.block(in_row(b, s), col, nin, 1) = in_a;
                }
            }
            const int col_c = j - 1 + n_inst, col_s = j - 1 + 2 * n_inst;
            am.F1.block<3, 1>(force_row(3, s), col_c) = -omega * f2;
            am.F1.block<3, 1>(force_row(2, s), col_s) = omega * f2;
            if (has_ds) {
                am.Gds1.block(ds_row(3, s), col_c, nds, 1) = -omega * ds_a;
                am.Gds1.block(ds_row(2, s), col_s, nds, 1) = omega * ds_a;
            }
            if (has_in) {
                am.Gin1.block(in_row(3, s), col_c, nin, 1) = -omega * in_a;
                am.Gin1.block(in_row(2, s), col_s, nin, 1) = omega * in_a;
            }
        }
    }

    // 4: state, wind and flap couplings of every point.
    const int nblocks = blade_only ? 1 : 3;
    const int nfb = aero.nflaps;
    for (int s = 1; s <= ns; ++s) {
        const aero_point_type& pt = points[at(s - 1)];
        const section_point& sp = kin[at(s - 1)];
        for (int b = 1; b <= nblocks; ++b) {
            if (nds > 0 && am.F3.cols() >= 3 * nds_bld) am.F3.block(force_row(b, s), ds_row(b, s), 3, nds) = pt.ds_output_matrix;
            if (inflow && nin > 0 && am.F4.cols() >= 3 * nin_bld) {
                for (int c = 0; c < nin; ++c) am.F4.block<3, 1>(force_row(b, s), in_row(b, s) + c) = pt.force_dinflow;
            }
        }
        const vector3 g = sp.t.transpose() * e2;
        const vector3& xc = pt.chord_position;
        const double x = std::sqrt(xc.x() * xc.x() + xc.z() * xc.z()) / radius;
        const matrix3 kw = pt.force_dv_frozen + pt.force_dv_alpha;
        for (int b = 1; b <= 3; ++b) {
            const double scale = b == 1 ? 1.0 : x;
            am.F5.block<3, 1>(force_row(b, s), b - 1) = -kw * (scale * g);
            am.F6.block<3, 1>(force_row(b, s), (b - 1) * ns + s - 1) = -kw * g;
            if (has_ds) {
                am.Gds5.block(ds_row(b, s), b - 1, nds, 1).noalias() = ds_block(ds_dv, s) * (-scale * g);
                am.Gds6.block(ds_row(b, s), (b - 1) * ns + s - 1, nds, 1).noalias() = ds_block(ds_dv, s) * (-g);
            }
            if (has_in) {
                const Eigen::Matrix<double, 2, 3> bi = pt.inflow_dv_frozen + pt.inflow_dv_alpha + pt.inflow_dwind;
                am.Gin5.block(in_row(b, s), b - 1, nin, 1) = bi.topRows(nin) * (scale * g);
                am.Gin6.block(in_row(b, s), (b - 1) * ns + s - 1, nin, 1) = bi.topRows(nin) * g;
            }
        }
        const int f = aero.section[at(s - 1)].flap_id;
        if (f >= 1 && nfb >= 1) {
            for (int b = 1; b <= 3; ++b) {
                const int col = (b - 1) * nfb + f - 1;
                if (col >= am.F7.cols()) continue;
                if (b <= nblocks) am.F7.block<3, 1>(force_row(b, s), col) = pt.force_dflap;
                if (has_in) am.Gin7.block(in_row(b, s), col, nin, 1) = pt.inflow_dflap.head(nin);
            }
        }
    }
}

void setup_aerodynamic_matrices_3b(linear_model& model, int op, bool blade_only, int inflow_model) {
    // The stiffness's work arrays stay with the thread from point to point.
    thread_local steady_force_tk_scratch scratch;
    setup_steadyforce_tk(model, op, blade_only, scratch);
    setup_aero_force_tmat(model, op, blade_only);
    setup_aero_fmat(model, op, blade_only, inflow_model);
    linear_aero_matrices& am = model.aero_matrices;
    // T holds, per section force, the DOFs inboard of the section on its own
    // blade and the carrier DOFs; F_i the section's own states and the DOFs
    // that move the section: most blocks of both are zero.
    const auto product = [&](const Eigen::MatrixXd& f, Eigen::MatrixXd& r) {
        numerics::structured_product(am.T, f, r);
    };
    product(am.F1, am.R1);
    product(am.F2, am.R2);
    // A column of F3, F4, F5 and F6 couples the forces of one point (F5: of
    // one instance) to one of its states or inputs: each takes T's columns
    // of those forces only.
    numerics::column_span_product(am.T, am.F5, am.R5);
    numerics::column_span_product(am.T, am.F6, am.R6);
    numerics::column_span_product(am.T, am.F3, am.R3);
    product(am.F7, am.R7);
    if (inflow_model != 0) numerics::column_span_product(am.T, am.F4, am.R4);
}

}  // namespace computation

namespace computation {

void compute_qs_gradients(linear_model& model, int k) {
    substructure_type& rotor = model.substructure(3);
    steady_state_type& state = rotor.state[at(k)];
    state.torque_gradients_fw.setZero();
    state.thrust_gradients_fw.setZero();
    if (rotor.body.empty() || rotor.body_aero.empty() || model.substructure(2).body.empty()) return;
    const body_type& blade = rotor.body.back();
    const body_type& shaft = model.substructure(2).body.back();

    // Bearing search.
    const auto first_axis3 = [](const body_type& body) -> const bearing_type* {
        for (const bearing_type& b : body.bearing) {
            if (b.axis == 3) return &b;
        }
        return nullptr;
    };
    int pitch = 0;
    if (blade.bearing.empty()) {
        if (rotor.body.size() == 1) {
            numerics::log_text("Error QS gradient computation: There is no pitch bearing and no hub element.");
            return;
        }
        numerics::log_text("Warning QS gradient computation: There is no pitch bearing.");
        pitch = rotor.body.front().element.back().dof[5];
    } else {
        const bearing_type* b = first_axis3(blade);
        if (b != nullptr && b->dof_index != 0) {
            pitch = b->dof_index;
        } else {
            numerics::log_text("Warning QS gradient computation: The bearing of the blade is not a rotation about the e3 axis");
            pitch = blade.element.front().dof[5];
        }
    }
    int generator = 0;
    if (shaft.bearing.empty()) {
        numerics::log_text("Warning QS gradient computation: There is no generator bearing.");
        generator = shaft.element.front().dof[5];
    } else {
        const bearing_type* b = first_axis3(shaft);
        if (b != nullptr && b->dof_index != 0) {
            generator = b->dof_index;
        } else {
            numerics::log_text("Warning QS gradient computation: The generator bearing is not a rotation about the e3 axis");
            generator = shaft.element.front().dof[5];
        }
    }
    const int axial = shaft.element.front().dof[2];

    const double nb = model.dimensions.nblades_real;
    const matrix3 a0 = substructure_orientations(model)[2];
    const derivative_record gen = substructure_first_derivative(model, 3, generator);
    const derivative_record ax = substructure_first_derivative(model, 3, axial);
    const matrix3 h_g = triad_part(gen);
    const vector3 h_gt = position_part(gen);

    // Steady-force term of the pitch gradient: the turn of the blade moves
    // the points where the steady forces act.
    double s_g = 0.0, s_a = 0.0;
    point_kinematics pk;
    pk.substructure_triad() = a0;
    matrix3 k3;
    const body_state_type& bs = state.body.back();
    // How the pitch DOF moves element e: rigidly through its derivative
    // table (rigid), by the shape functions when it is one of the element's
    // own end-node DOFs (own >= 0: its position there), or not at all.
    const element_state_type* es = nullptr;
    derivative_record dp{};
    bool rigid = false;
    int own = -1;
    const auto pitch_motion = [&](int e) {
        const element_state_type& s = bs.element[at(e - 1)];
        const element_type& el = blade.element[at(e - 1)];
        rigid = s.derivatives.has_first() && s.derivatives.first_dof <= pitch && pitch <= s.derivatives.last_dof;
        own = -1;
        for (int c = 0; c < 6; ++c) {
            if (el.dof[at(c)] == pitch) own = c;
        }
        if (rigid) dp = element_first_derivative(state, s, pitch);
    };
    for_each_blade_point(
        model, k,
        [&](int e) {
            es = &bs.element[at(e - 1)];
            pitch_motion(e);
        },
        [&](int, const blade_point& bp) {
            if (rigid) {
                pk.position_derivative_i() = position_part(dp) + triad_part(dp) * bp.p;
            } else if (own >= 0) {
                const auto col = bp.n.col(3 + own);
                pk.position_derivative_i() =
                    es->triad * (col.head<3>() + numerics::dt_dx_matrix(bp.theta, col.tail<3>()) * bp.a);
            } else {
                return;
            }
            pk.carrier_orientation_j() = h_g;
            sect_steadyforce_tk(pk, 1, 2, bp.f, nb, k3);
            s_g += bp.weight * k3(0, 0);
            pk.carrier_orientation_j() = triad_part(ax);
            sect_steadyforce_tk(pk, 1, 2, bp.f, nb, k3);
            s_a += bp.weight * k3(0, 0);
        },
        [](int) {});

    setup_aero_force_tmat(model, k, false);
    const Eigen::MatrixXd& tt = model.aero_matrices.T;

    const body_aero_type& aero = rotor.body_aero.back();
    const int ns = static_cast<int>(aero.section.size());
    const std::vector<aero_point_type>& points = state.aero_points.back();
    const vector3 e2 = vector3::UnitY();
    const double wind = state.wind_speed;
    const double omega = state.rotor_speed;
    double q_pitch = s_g, t_pitch = s_a, q_wind = 0.0, t_wind = 0.0, q_speed = 0.0, t_speed = 0.0;
    for (int n = 1; n <= ns; ++n) {
        const aero_point_type& pt = points[at(n - 1)];
        const section_point sp = section_kinematics(model, k, aero.section[at(n - 1)]);
        // The quasi-steady force change for velocity changes w1, w2 at A, B.
        const auto response = [&](const vector3& w1, const vector3& w2) -> vector3 {
            const Eigen::VectorXd x = pt.ds_input_matrix_1 * w1 + pt.ds_input_matrix_2 * w2;
            const Eigen::VectorXd z = pt.ds_state_matrix_inverse * x;
            return pt.force_dv_frozen * w1 + pt.force_dv_alpha * w2 + pt.ds_output_matrix * z;
        };
        const int j0 = 3 * (n - 1);
        const auto torque_of = [&](const vector3& f) { return tt.row(generator - 1).segment<3>(j0).dot(f); };
        const auto thrust_of = [&](const vector3& f) { return tt.row(axial - 1).segment<3>(j0).dot(f); };

        // Pitch: the chord frame turns under the steady inflow at A.
        pitch_motion(sp.element);
        matrix3 dc = matrix3::Zero();
        if (rigid) {
            dc = triad_part(dp) * sp.r * sp.c;
        } else if (own >= 0) {
            const auto col = aero.section[at(n - 1)].shape.col(3 + own);
            dc = sp.es->triad * numerics::dt_dx_matrix(sp.d.tail<3>(), col.tail<3>()) * sp.c;
        }
        const vector3 u = (1.0 - pt.a) * wind * e2 - (1.0 + pt.a_tan) * numerics::crossproduct(omega * e2, sp.x_a);
        const vector3 wp = dc.transpose() * u;
        const Eigen::VectorXd xp = (pt.ds_input_matrix_1 + pt.ds_input_matrix_2) * wp;
        const vector3 fp = (pt.force_dv_drag + pt.force_dv_alpha) * wp +
                           pt.ds_output_matrix * (pt.ds_state_matrix_inverse * xp);
        q_pitch += torque_of(fp);
        t_pitch += thrust_of(fp);

        // Wind speed: the axial wind in the chord frame at both points.
        const vector3 wv = sp.t.transpose() * e2;
        const vector3 fv = response(wv, wv);
        q_wind += torque_of(fv);
        t_wind += thrust_of(fv);

        // Rotor speed: the velocity of A and B under a unit generator rate.
        const auto rate = [&](const vector3& x) -> vector3 {
            return sp.t.transpose() * (k_plane * h_g.transpose() * a0 * k_plane * x -
                                       k_axis * a0.transpose() * (h_g * k_axis * x + h_gt));
        };
        const vector3 fo = response(rate(sp.x_a), rate(sp.x_b));
        q_speed -= torque_of(fo);
        t_speed -= thrust_of(fo);
    }
    state.torque_gradients_fw = vector3(q_pitch, q_wind, q_speed);
    state.thrust_gradients_fw = vector3(t_pitch, t_wind, t_speed);
}

}  // namespace computation
