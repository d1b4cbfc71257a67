/*
 * Checks the first and second derivatives of element frames and substructure base frames with
 * respect to the DOFs in three independent ways: against central differences of the moved model,
 * against closed results on straight bodies, and bit for bit against full tables built here from
 * the generator of each DOF. The weighted sums over a chain are compared with sums over the single
 * records. A record holds twelve numbers, a 3x3 triad part and a position part. Positions must be
 * evaluated before derivatives, which is what evaluate_all takes care of.
 */
#include "computation/model/kinematic_derivatives.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "computation/model/element_systems_update.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/model/model_storage.hpp"
#include "kinematics_fixture.hpp"
#include "support/test_support.hpp"
#include "translation_fixture.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation {
namespace {

using testing::make_numbered_model;
using testing::make_turbine_like_model;

constexpr double step = 1e-5;
// Central differences with h = 1e-5 on chains of a few metres: truncation
// h^2 |x'''| ~ 1e-9 and rounding eps |x| / h ~ 1e-10; 1e-6 relative keeps a
// margin of three decades and still catches a wrong sign, axis or pivot.
constexpr double fd_tolerance = 1e-6;

// k is a DOF number and starts at 1, while the map is indexed from 0.
const dof_map_entry& entry(const linear_model& model, int k) { return model.dof_map[static_cast<std::size_t>(k - 1)]; }

// The model with DOF k moved by h at point iop: a bearing turns its body's
// relative triad about z, a node DOF goes through the deflection update.
linear_model moved(const linear_model& model, int iop, int k, double h) {
    // Works on a copy, so that the plus and minus models both start from the same undisturbed
    // state.
    linear_model copy = model;
    const dof_map_entry& dof = entry(model, k);
    if (dof.kind == dof_bearing) {
        auto& bs = copy.substructure(dof.substructure).state[static_cast<std::size_t>(iop)].body[dof.body - 1];
        // The factor on the right turns about the body's own z axis. The element frames follow
        // only when element_position_rotation has been run again.
        bs.relative_triad = bs.relative_triad * numerics::rot3_matrix(h);
        element_position_rotation(copy, iop);
    } else {
        const substructure_type& sub = copy.substructure(dof.substructure);
        Eigen::VectorXd dq = Eigen::VectorXd::Zero(sub.ndofs);
        // dq covers one substructure, so the global number k is shifted by its first DOF: with
        // first_dof 20, DOF 23 sits at index 3.
        dq(k - sub.first_dof) = h;
        // Using the real update lets the element's frame follow its chord and node rotations as in
        // a calculation. The call also refreshes the frames of the elements behind it.
        update_element_systems_and_states(copy, dof.substructure, iop, dq);
    }
    return copy;
}

// All derivative tables of point iop evaluated afresh.
void evaluate_all(linear_model& model, int iop) {
    element_position_rotation(model, iop);
    // Requests the tables of substructures 1 and 2 as well. Without the flag a repeated call
    // renews the rotor's tables and leaves the other two as they were, and a moved tower would be
    // compared with old derivatives.
    model.substructure(1).state[static_cast<std::size_t>(iop)].update_upstream_derivatives = k_true;
    element_position_rotation_derivatives(model, iop);
    // Base frame derivatives take no point index and belong to point 0. They come last because the
    // element states have to be up to date by then.
    if (iop == 0) substructure_position_rotation_derivatives(model);
}

// Central difference of all twelve numbers at once; h is the half width, hence the division by 2
// h.
derivative_record difference(const derivative_record& plus, const derivative_record& minus, double h) {
    derivative_record d{};
    for (std::size_t i = 0; i < 12; ++i) d[i] = (plus[i] - minus[i]) / (2.0 * h);
    return d;
}

derivative_record element_record(const element_state_type& es) {
    derivative_record d{};
    triad_part(d) = es.triad;
    position_part(d) = es.position;
    return d;
}

double max_abs(const derivative_record& d) {
    double m = 0.0;
    for (double v : d) m = std::max(m, std::abs(v));
    return m;
}

::testing::AssertionResult close(const derivative_record& actual, const derivative_record& expected, double tol) {
    double error = 0.0;
    for (std::size_t i = 0; i < 12; ++i) error = std::max(error, std::abs(actual[i] - expected[i]));
    // The tolerance is absolute for small records and relative for large ones: with tol = 1e-6 a
    // record of zeros may be off by 1e-6, one whose largest entry is 4 by 5e-6.
    if (error <= tol * (1.0 + max_abs(expected))) return ::testing::AssertionSuccess();
    std::string text = "max error " + std::to_string(error) + "\n actual  ";
    for (double v : actual) text += k2test::joined({" ", std::to_string(v)});
    text += "\n expected";
    for (double v : expected) text += k2test::joined({" ", std::to_string(v)});
    return ::testing::AssertionFailure() << text;
}

// The frame G_n and origin P_n of substructure n (2 or 3) at point 0, from the
// positions element_position_rotation left.
derivative_record base_frame(const linear_model& model, int n) {
    // Walks along the chain: g and p hold the frame and origin of substructure k at the start of
    // each pass. For a straight tower of 2 m and shaft of 1 m, n = 3 ends with p = (0, 0, 3).
    matrix3 g = model.substructure(1).triad;
    vector3 p = vector3::Zero();
    for (int k = 1; k < n; ++k) {
        const substructure_type& sub = model.substructure(k);
        const element_state_type& end = sub.state[0].body.back().element.back();
        // End point of the last element in its substructure's axes: first node plus the stretched
        // length along the element's third axis.
        const vector3 a = end.position + (sub.body.back().element.back().length + end.elongation) * end.triad.col(2);
        // The origin has to be moved before g is updated, since a is given in the axes of
        // substructure k and not of k + 1.
        p += g * a;
        g = g * model.substructure(k + 1).triad;
    }
    derivative_record d{};
    triad_part(d) = g;
    position_part(d) = p;
    return d;
}

bool same_node(const linear_model& model, int j, int k) {
    // Bearings have element 0 in the map, so two bearings of one body count as the same node here,
    // and so does a DOF paired with itself.
    const dof_map_entry& a = entry(model, j);
    const dof_map_entry& b = entry(model, k);
    return a.substructure == b.substructure && a.body == b.body && a.element == b.element;
}

// A turbine-like model with random frames, deflected at point 1.
linear_model deflected_model() {
    linear_model model = make_turbine_like_model(1);
    testing::randomise_frames(model, 7);
    // Point 0 is completed first, including the base frame derivatives. Point 1 is then deflected
    // by random amounts and evaluated, so its tables belong to the deflected frames.
    evaluate_all(model, 0);
    // Seed 11 and amplitude 0.05; fixed seeds give the same model on every run.
    testing::deflect(model, 1, 11, 0.05);
    evaluate_all(model, 1);
    return model;
}

// Every element's first derivatives at point iop against central differences
// of its frame and first node; returns the number of records checked.
int check_first_derivatives(const linear_model& model, int iop) {
    int checked = 0;
    for (int s = 1; s <= 3; ++s) {
        const substructure_type& sub = model.substructure(s);
        const steady_state_type& state = sub.state[iop];
        for (int k = sub.first_dof; k <= sub.last_dof; ++k) {
            // One pair of moved models per DOF serves all elements of the substructure, which
            // saves copying the model for every element.
            const linear_model plus = moved(model, iop, k, step);
            const linear_model minus = moved(model, iop, k, -step);
            for (std::size_t b = 0; b < sub.body.size(); ++b) {
                for (std::size_t e = 0; e < sub.body[b].element.size(); ++e) {
                    const element_state_type& es = state.body[b].element[e];
                    const derivative_record fd =
                        difference(element_record(plus.substructure(s).state[iop].body[b].element[e]),
                                   element_record(minus.substructure(s).state[iop].body[b].element[e]), step);
                    // An element's table ends at last_dof, the last DOF that moves its first node.
                    // For an element without tables no k of the substructure passes this test.
                    if (k <= es.derivatives.last_dof) {
                        EXPECT_TRUE(close(element_first_derivative(state, es, k), fd, fd_tolerance))
                            << "substructure " << s << " body " << b + 1 << " element " << e + 1 << " DOF " << k;
                        // Counted so that the callers can tell a real pass from a loop that
                        // compared nothing.
                        ++checked;
                    } else {
                        // A DOF outside the range does not move the first node.
                        EXPECT_LT(position_part(fd).norm(), 1e-8) << "DOF " << k << " element " << e + 1;
                    }
                }
            }
        }
    }
    return checked;
}

TEST(ElementPositionRotationDerivatives, FirstDerivativesAreCentralDifferencesOfTheMotion) {
    EXPECT_GT(check_first_derivatives(deflected_model(), 1), 80);
}

// The base frames of substructures 2 and 3 at point 0 against central
// differences of G_n and P_n.
void check_base_first_derivatives(const linear_model& model) {
    for (int n = 2; n <= 3; ++n) {
        // The base of substructure n is carried by everything before it: tower DOFs for the shaft,
        // tower and shaft DOFs for the rotor.
        for (int k = model.substructure(1).first_dof; k <= model.substructure(n - 1).last_dof; ++k) {
            linear_model plus = moved(model, 0, k, step);
            linear_model minus = moved(model, 0, k, -step);
            // base_frame reads stored element positions and elongations, so both models are
            // evaluated again before it is called.
            element_position_rotation(plus, 0);
            element_position_rotation(minus, 0);
            const derivative_record fd = difference(base_frame(plus, n), base_frame(minus, n), step);
            EXPECT_TRUE(close(substructure_first_derivative(model, n, k), fd, fd_tolerance))
                << "substructure " << n << " DOF " << k;
        }
    }
}

TEST(SubstructurePositionRotationDerivatives, BaseFramesFollowCentralDifferencesAtPointZero) {
    linear_model model = make_turbine_like_model();
    testing::randomise_frames(model, 3);
    evaluate_all(model, 0);
    check_base_first_derivatives(model);
}

TEST(ElementPositionRotationDerivatives, SecondDerivativesOfDifferentNodesAreDifferencesOfTheFirst) {
    const linear_model model = deflected_model();
    const int iop = 1;
    int checked = 0;
    for (int s = 1; s <= 3; ++s) {
        const substructure_type& sub = model.substructure(s);
        const steady_state_type& state = sub.state[iop];
        for (int j = sub.first_dof; j <= sub.last_dof; ++j) {
            linear_model plus = moved(model, iop, j, step);
            linear_model minus = moved(model, iop, j, -step);
            // The derivatives of the moved models must be formed anew; a copy would otherwise
            // still carry the tables of the undisturbed state.
            evaluate_all(plus, iop);
            evaluate_all(minus, iop);
            for (std::size_t b = 0; b < sub.body.size(); ++b) {
                for (std::size_t e = 0; e < sub.body[b].element.size(); ++e) {
                    const element_state_type& es = state.body[b].element[e];
                    // Skips elements without second derivatives and DOFs beyond the element's
                    // range, for which there is no record to compare.
                    if (!is_true(es.derivatives.has_second) || j > es.derivatives.last_dof) continue;
                    const steady_state_type& sp = plus.substructure(s).state[iop];
                    const steady_state_type& sm = minus.substructure(s).state[iop];
                    for (int k = j; k <= es.derivatives.last_dof; ++k) {
                        // At one node the record is not the difference of the first derivatives.
                        // Translation x with rotation z gives (0, 1, 0) in the closed cases; the
                        // rotation's pivot, however, moves along with the node, so its arm to the
                        // next element stays zero and the difference would be 0.
                        if (same_node(model, j, k)) continue;
                        const derivative_record fd =
                            difference(element_first_derivative(sp, sp.body[b].element[e], k),
                                       element_first_derivative(sm, sm.body[b].element[e], k), step);
                        // The first derivative for k is differenced along j, which tests the
                        // accessor through a path that uses no second derivative.
                        EXPECT_TRUE(close(element_second_derivative(state, es, j, k), fd, fd_tolerance))
                            << "substructure " << s << " body " << b + 1 << " element " << e + 1 << " pair " << j
                            << ", " << k;
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 300);
}

TEST(SubstructurePositionRotationDerivatives, SecondDerivativesAreDifferencesOfTheFirst) {
    // Includes the pairs of a tower-top translation with an earlier tower DOF,
    // which hold the exact G_1 dE_1/dq_j e_c.
    linear_model model = make_turbine_like_model();
    testing::randomise_frames(model, 5);
    evaluate_all(model, 0);
    const int f = model.substructure(1).first_dof;
    for (int n = 2; n <= 3; ++n) {
        // The last DOF of the substructure before n. For n = 3 the range crosses from tower to
        // shaft, so pairs with one DOF in each are covered.
        const int m = model.substructure(n - 1).last_dof;
        for (int j = f; j <= m; ++j) {
            linear_model plus = moved(model, 0, j, step);
            linear_model minus = moved(model, 0, j, -step);
            evaluate_all(plus, 0);
            evaluate_all(minus, 0);
            for (int k = j; k <= m; ++k) {
                if (same_node(model, j, k)) continue;
                const derivative_record fd = difference(substructure_first_derivative(plus, n, k),
                                                        substructure_first_derivative(minus, n, k), step);
                EXPECT_TRUE(close(substructure_second_derivative(model, n, j, k), fd, fd_tolerance))
                    << "substructure " << n << " pair " << j << ", " << k;
                // Exact equality: swapping the two DOFs must lead to the same record, not merely
                // to a close one.
                EXPECT_EQ(substructure_second_derivative(model, n, j, k), substructure_second_derivative(model, n, k, j));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Closed cases

struct closed_case {
    const char* name;
    std::function<void()> check;
};

void expect_record(const derivative_record& actual, const matrix3& triad, const vector3& position) {
    derivative_record expected{};
    triad_part(expected) = triad;
    position_part(expected) = position;
    // No differences are taken in the closed cases, so only rounding is allowed for.
    EXPECT_TRUE(close(actual, expected, 1e-14));
}

// One substructure per case: a straight body along z (identity triads), all
// at point 0, with the rest of the turbine a single element each.
linear_model straight(const std::vector<testing::body_spec>& rotor) {
    // Tower of 2 m and shaft of 1 m, both without bearings; only the rotor varies. All triads are
    // identity, so generators reduce to the plain axis matrices.
    linear_model model = make_numbered_model({{{0, {2.0}}}, {{0, {1.0}}}, rotor});
    evaluate_all(model, 0);
    return model;
}

const std::vector<closed_case> closed_cases = {
    {"first element of a first body without bearing has no tables",
     [] {
         const linear_model model = straight({{0, {1.0, 2.0}}});
         for (int s = 1; s <= 3; ++s) {
             // Nothing lies before this element in its substructure: no bearing, no earlier node,
             // no earlier body. Its frame at the first node is therefore moved by no DOF of the
             // substructure.
             const auto& table = model.substructure(s).state[0].body[0].element[0].derivatives;
             EXPECT_FALSE(table.has_first());
             EXPECT_FALSE(is_true(table.has_second));
         }
         // The second element starts at the end node of the first and so depends on that node's
         // six DOFs.
         EXPECT_TRUE(model.substructure(3).state[0].body[0].element[1].derivatives.has_first());
     }},
    {"bearing about z turns the frame and leaves a point on the axis in place",
     [] {
         const linear_model model = straight({{1, {3.0, 2.0}}});
         const auto& state = model.substructure(3).state[0];
         const int k = model.substructure(3).body[0].bearing[0].dof_index;
         // Element 2 starts at (0, 0, 3) on the bearing axis.
         expect_record(element_first_derivative(state, state.body[0].element[1], k), axis_skew(3), vector3::Zero());
         // Element 1 starts at the bearing itself, so the arm is zero and only the frame turns.
         expect_record(element_first_derivative(state, state.body[0].element[0], k), axis_skew(3), vector3::Zero());
     }},
    {"translation along x of the preceding node",
     [] {
         const linear_model model = straight({{0, {3.0, 2.0}}});
         const auto& state = model.substructure(3).state[0];
         // dof[0] to dof[2] are the translations x, y, z of the element's end node, dof[3] to
         // dof[5] its rotations. Element 2 begins at this node.
         const int k = model.substructure(3).body[0].element[0].dof[0];
         expect_record(element_first_derivative(state, state.body[0].element[1], k), matrix3::Zero(),
                       vector3(1, 0, 0));
     }},
    {"rotation about x of node 1 swings a point L further out by -L along y",
     [] {
         const linear_model model = straight({{0, {3.0, 2.0, 4.0}}});
         const auto& state = model.substructure(3).state[0];
         const int k = model.substructure(3).body[0].element[0].dof[3];
         // Node 1 lies at z = 3 and element 3 begins at z = 5. The arm is (0, 0, 2), and its cross
         // product with the x axis from the left is (0, -2, 0).
         expect_record(element_first_derivative(state, state.body[0].element[2], k), axis_skew(1),
                       vector3(0, -2.0, 0));
         // Twice: the point swings back along -z; the pair with the same
         // rotation is W W E, W W (x - p).
         expect_record(element_second_derivative(state, state.body[0].element[2], k, k),
                       axis_skew(1) * axis_skew(1), vector3(0, 0, -2.0));
     }},
    {"same node: translation x then rotation z gives W_k t_j",
     [] {
         const linear_model model = straight({{0, {3.0, 2.0}}});
         const auto& state = model.substructure(3).state[0];
         const auto& dof = model.substructure(3).body[0].element[0].dof;
         // The rotation about z turns the translation direction: axis z crossed with (1, 0, 0) is
         // (0, 1, 0). Element 2 begins at the node, so no further arm enters.
         expect_record(element_second_derivative(state, state.body[0].element[1], dof[0], dof[5]),
                       matrix3::Zero(), vector3(0, 1, 0));
         // Translations commute: no pair term.
         expect_record(element_second_derivative(state, state.body[0].element[1], dof[0], dof[1]),
                       matrix3::Zero(), vector3::Zero());
         // Same node, rotations x then y: W_x W_y E (turns applied in t_matrix order).
         expect_record(element_second_derivative(state, state.body[0].element[1], dof[3], dof[4]),
                       axis_skew(1) * axis_skew(2), vector3::Zero());
     }},
    {"tower top: translation x moves the shaft base, rotation z turns shaft and rotor",
     [] {
         const linear_model model = straight({{0, {1.0}}});
         const int last = model.substructure(1).last_dof;
         // The tower's last six numbers belong to its top node: last - 5 is translation x, last -
         // 2 rotation x, last rotation z.
         expect_record(substructure_first_derivative(model, 2, last - 5), matrix3::Zero(), vector3(1, 0, 0));
         expect_record(substructure_first_derivative(model, 2, last), axis_skew(3), vector3::Zero());
         // The rotor base sits at a_2 = (0, 0, 1) in the shaft: S_3 a_2 = 0.
         expect_record(substructure_first_derivative(model, 3, last), axis_skew(3),
                       axis_skew(3) * vector3(0, 0, 1.0));
         // Rotation x of the tower top swings the rotor base (2 + 1 m up) by -1 m along y.
         expect_record(substructure_first_derivative(model, 3, last - 2), axis_skew(1), vector3(0, -1.0, 0));
     }},
    {"shaft end translation paired with an earlier shaft DOF is G_2 dE_2/dq_j e_c",
     [] {
         linear_model model = make_numbered_model({{{0, {2.0}}}, {{1, {1.0, 1.5}}}, {{0, {1.0}}}});
         evaluate_all(model, 0);
         const auto& shaft = model.substructure(2);
         const int bearing = shaft.body[0].bearing[0].dof_index;
         // With 6 tower DOFs the bearing is number 7, the first shaft element has 8 to 13 and the
         // end node 14 to 19, so end_x is 14.
         const int end_x = shaft.last_dof - 5;
         // The bearing turns the end element about z: dE_2 e_1 = S_3 e_1 = e_2.
         expect_record(substructure_second_derivative(model, 3, bearing, end_x), matrix3::Zero(), vector3(0, 1, 0));
         // Two translations of the same node commute and leave no second derivative.
         expect_record(substructure_second_derivative(model, 3, end_x, end_x + 1), matrix3::Zero(),
                       vector3::Zero());
     }},
    {"second call for a point leaves substructures 1 and 2 untouched",
     [] {
         linear_model model = straight({{1, {1.0, 1.0}}});
         // Move every element, then evaluate again without the pending flag.
         for (int s = 1; s <= 3; ++s) {
             // The frames are changed behind the back of the derivative tables, which still belong
             // to the straight model.
             for (auto& bs : model.substructure(s).state[0].body) bs.relative_triad = numerics::rot1_matrix(0.3);
         }
         element_position_rotation(model, 0);
         // evaluate_all has used up the request set in its own call, so this one runs without it.
         element_position_rotation_derivatives(model, 0);
         // The table keeps its own copy of the triad at which it was evaluated. It is still
         // exactly identity, which proves that the tower was left alone although its current frame
         // has turned.
         EXPECT_TRUE(model.substructure(1).state[0].body[0].element[0].derivatives.triad.isIdentity(0.0));
         EXPECT_TRUE(model.substructure(2).state[0].body[0].element[0].derivatives.triad.isIdentity(0.0));
         // The rotor is evaluated again at the turned frames.
         EXPECT_FALSE(model.substructure(3).state[0].body[0].element[1].derivatives.triad.isIdentity(1e-3));
     }},
};

TEST(KinematicDerivatives, ClosedCases) {
    for (const closed_case& c : closed_cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// ---------------------------------------------------------------------------
// The accessors against full tables built as a stored table would be built.

struct full_table {
    // Entry 0 belongs to the substructure's first DOF; entry k - first_dof to DOF k.
    std::vector<derivative_record> first;
    // Pairs j <= k in the packed order of ij2k, counted from the pair of the first DOF with
    // itself.
    std::vector<derivative_record> second;
};

// Generator of DOF k at the point: kind, W, t, pivot from the DOF map.
struct generator {
    // For a translation only t is filled, for a bearing or rotation only w and pivot; the rest
    // stays zero. All are expressed in the substructure's axes.
    int kind;
    int body;
    int element;
    matrix3 w;
    vector3 t;
    vector3 pivot;
};

generator generator_of(const linear_model& model, const steady_state_type& state, int k) {
    const dof_map_entry& dof = entry(model, k);
    const matrix3& s = axis_skew(dof.component);
    generator g{dof.kind, dof.body, dof.element, matrix3::Zero(), vector3::Zero(), vector3::Zero()};
    const body_state_type& bs = state.body[dof.body - 1];
    if (dof.kind == dof_bearing) {
        // The turn about the local axis is carried over into the substructure's axes by the body
        // triad. It acts about the body's first point.
        g.w = bs.triad * s * bs.triad.transpose();
        g.pivot = bs.position;
        // Must return here: a bearing has element 0, and the lookup below would use index -1.
        return g;
    }
    const element_state_type& ed = bs.element[dof.element - 1];
    if (dof.kind == dof_translation) {
        g.t = ed.triad.col(dof.component - 1);
    } else {
        // A node rotation acts about the element's end node, which lies at the stretched length
        // from its first node, elongation included.
        const double chord = model.substructure(dof.substructure).body[dof.body - 1].element[dof.element - 1].length +
                             ed.elongation;
        g.w = ed.triad * s * ed.triad.transpose();
        g.pivot = ed.position + chord * ed.triad.col(2);
    }
    return g;
}

full_table build_table(const linear_model& model, int s, int iop, int b, int e) {
    const substructure_type& sub = model.substructure(s);
    const steady_state_type& state = sub.state[iop];
    const body_type& body = sub.body[b - 1];
    const element_state_type& es = state.body[b - 1].element[e - 1];
    const matrix3& E = es.triad;
    const vector3& x = es.position;
    const int f = sub.first_dof;
    // u is the last DOF that moves the element's first node. With the start value f - 1 the loop
    // below does not run and both tables remain without entries.
    int u = f - 1;
    // The nearest thing before the element decides: the previous element's end node, else the
    // body's last bearing, else the end node of the body before. Numbers rise outwards, so
    // everything up to u has an effect.
    if (e > 1) {
        u = body.element[e - 2].dof[5];
    } else if (body.nbearings > 0) {
        u = body.bearing.back().dof_index;
    } else if (b > 1) {
        u = sub.body[b - 2].element.back().dof[5];
    }
    full_table table;
    for (int k = f; k <= u; ++k) {
        const generator gk = generator_of(model, state, k);
        derivative_record d{};
        if (gk.kind == dof_translation) {
            position_part(d) = gk.t;
        } else {
            // A turn about the pivot changes the frame by W E and the first node by W (x - pivot);
            // a translation shifts the node and leaves the frame alone.
            triad_part(d) = gk.w * E;
            position_part(d) = gk.w * (x - gk.pivot);
        }
        table.first.push_back(d);
        // Second derivatives are kept for all rotor elements, but in substructures 1 and 2 only
        // for the last element of a body.
        if (s != 3 && e != body.nelem) continue;
        for (int j = f; j <= k; ++j) {
            const generator gj = generator_of(model, state, j);
            const bool earlier = gj.body < gk.body;
            const bool node = gj.body == gk.body && gj.element == gk.element;
            derivative_record dd{};
            // Record of two turns: their product acts on the frame and on the arm from the pivot.
            // The callers choose the factor order, which matters because turns do not commute.
            const auto turn = [&](const matrix3& a, const matrix3& c, const vector3& arm) {
                const matrix3 w = a * c;
                triad_part(dd) = w * E;
                position_part(dd) = w * arm;
            };
            if (gk.kind == dof_bearing) {
                // With two bearings the inner turn is that of the outer one, k, and the arm is
                // measured from it. A translation of an earlier body shifts the element and the
                // bearing alike, so the arm keeps its length and the term is zero.
                if (gj.kind == dof_bearing) turn(gj.w, gk.w, x - gk.pivot);
                else if (gj.kind == dof_translation) position_part(dd) = earlier ? vector3::Zero() : vector3(gk.w * gj.t);
                else if (earlier) turn(gj.w, gk.w, x - gk.pivot);
                else turn(gk.w, gj.w, x - gj.pivot);
            } else if (gk.kind == dof_translation) {
                // An earlier turn j changes the direction in which node k is translated, hence W_j
                // t_k. Two translations give nothing, and the frame part is zero in both cases.
                if (gj.kind != dof_translation) position_part(dd) = gj.w * gk.t;
            } else {
                // Only a translation at the same node leaves the term W_k t_j. One at an earlier
                // node moves both the pivot and the element, and the arm stays as it is.
                if (gj.kind == dof_translation) position_part(dd) = node ? vector3(gk.w * gj.t) : vector3::Zero();
                else turn(gj.w, gk.w, x - gk.pivot);
            }
            // The offset puts the pair (f, f) at index 0. Growing the vector fills new entries
            // with zeros, so an index that no pair uses holds a zero record.
            const std::size_t index = static_cast<std::size_t>(numerics::ij2k(j, k) - numerics::ij2k(f, f));
            if (table.second.size() <= index) table.second.resize(index + 1);
            table.second[index] = dd;
        }
    }
    return table;
}

bool bit_equal(const derivative_record& a, const derivative_record& b) {
    // Compares bytes and not values, so even 0.0 and -0.0 count as different. build_table
    // therefore has to perform its operations in the same order as the accessors; a rearranged but
    // equivalent formula could fail.
    return std::memcmp(a.data(), b.data(), sizeof(derivative_record)) == 0;
}

// Every accessor value against the full tables, bit for bit.
void check_full_tables(const linear_model& model) {
    // Both ends belong to the range: point 0 is the reference and the points 1 to nop follow.
    for (int iop = 0; iop <= model.nop; ++iop) {
        for (int s = 1; s <= 3; ++s) {
            const substructure_type& sub = model.substructure(s);
            const steady_state_type& state = sub.state[iop];
            for (int b = 1; b <= sub.nbodies; ++b) {
                for (int e = 1; e <= sub.body[b - 1].nelem; ++e) {
                    const element_state_type& es = state.body[b - 1].element[e - 1];
                    const full_table table = build_table(model, s, iop, b, e);
                    // The sizes are asserted before the loops below use them as index limits. The
                    // first table must reach exactly from the substructure's first DOF to
                    // last_dof.
                    ASSERT_EQ(static_cast<int>(table.first.size()),
                              es.derivatives.has_first() ? es.derivatives.last_dof - sub.first_dof + 1 : 0);
                    ASSERT_EQ(!table.second.empty(), is_true(es.derivatives.has_second));
                    ASSERT_EQ(static_cast<std::int64_t>(table.second.size()),
                              is_true(es.derivatives.has_second)
                                  ? packed_pair_count(sub.first_dof, es.derivatives.last_dof)
                                  : 0);
                    const int f = sub.first_dof;
                    for (int k = f; k < f + static_cast<int>(table.first.size()); ++k) {
                        ASSERT_TRUE(bit_equal(element_first_derivative(state, es, k), table.first[k - f]));
                        if (!is_true(es.derivatives.has_second)) continue;
                        for (int j = f; j <= k; ++j) {
                            const auto& expected = table.second[numerics::ij2k(j, k) - numerics::ij2k(f, f)];
                            // Both argument orders are compared with the one stored pair, so the
                            // accessor has to sort the DOFs itself.
                            ASSERT_TRUE(bit_equal(element_second_derivative(state, es, j, k), expected))
                                << s << " " << b << " " << e << " " << j << " " << k;
                            ASSERT_TRUE(bit_equal(element_second_derivative(state, es, k, j), expected));
                        }
                    }
                }
            }
        }
    }
}

TEST(KinematicDerivatives, AccessorsAgreeExactlyWithFullTables) { check_full_tables(deflected_model()); }

// Running sums over each substructure's chain of the deflected model (random
// frames, bearings and several bodies) against forming and weighting every
// element's own pair record: `weigh` gives an element its weights from a
// random sequence, `pair` is an element's weighted record of DOFs (j, k) and
// `sum` forms the running sums. Each element takes the pairs up to its own
// last DOF or, for one of them, fewer.
template <class Element, class Weigh, class Pair, class Sum>
void check_chain_sums(std::uint32_t seed_step, bool needs_second, Weigh weigh, Pair pair, Sum sum) {
    const linear_model model = deflected_model();
    const int iop = 1;
    int checked = 0;
    for (int s = 1; s <= 3; ++s) {
        const substructure_type& sub = model.substructure(s);
        const steady_state_type& state = sub.state[iop];
        std::vector<Element> elements;
        std::vector<const element_state_type*> states;
        std::uint32_t seed = seed_step * static_cast<std::uint32_t>(s);
        // A small congruential generator instead of a library distribution, whose results may
        // differ between implementations. Unsigned overflow wraps by definition and is part of it.
        const auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            // Gives multiples of 0.001 from -1 to 1: a remainder of 1500 becomes 0.5.
            return static_cast<double>((seed >> 8) % 2001u) / 1000.0 - 1.0;
        };
        for (std::size_t b = 0; b < sub.body.size(); ++b) {
            for (std::size_t e = 0; e < sub.body[b].element.size(); ++e) {
                const element_state_type& es = state.body[b].element[e];
                // Leaves out elements that have no records: those without second derivatives when
                // these are needed, and those whose range ends before the first DOF.
                if ((needs_second && !is_true(es.derivatives.has_second)) || es.derivatives.last_dof < sub.first_dof)
                    continue;
                Element w;
                // The second element taken gets a range two DOFs shorter than its own, to show
                // that the sums obey last_dof of the weights and not the element's full range.
                w.last_dof = states.size() == 1 ? es.derivatives.last_dof - 2 : es.derivatives.last_dof;
                // Taken from the derivative table and not from the current state, because the
                // records belong to the frame at which they were evaluated.
                w.triad = es.derivatives.triad;
                w.position = es.derivatives.position;
                weigh(w, next);
                elements.push_back(w);
                // The pointers refer to the states of the local model and stay valid until the
                // function returns.
                states.push_back(&es);
            }
        }
        if (elements.empty()) continue;
        const int f = sub.first_dof;
        // The matrix reaches to the largest last_dof of all elements, which need not be that of
        // the last one.
        int m = f - 1;
        for (const Element& w : elements) m = std::max(m, w.last_dof);
        Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(m - f + 1, m - f + 1);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            for (int k = f; k <= elements[i].last_dof; ++k) {
                for (int j = f; j <= k; ++j) {
                    const double v = pair(state, *states[i], elements[i], j, k);
                    expected(j - f, k - f) += v;
                    // Mirrors the value below the diagonal; a diagonal entry must be added once
                    // only.
                    if (j != k) expected(k - f, j - f) += v;
                }
            }
        }
        // Starts with a wrong size on purpose: the sum has to resize its result and clear what was
        // in it.
        Eigen::MatrixXd sums(1, 1);
        sum(state.dof_generators, f, elements, sums);
        ASSERT_EQ(sums.rows(), expected.rows());
        ASSERT_EQ(sums.cols(), expected.cols());
        const double scale = expected.cwiseAbs().maxCoeff();
        // A matrix of zeros would make the relative bound below meaningless.
        ASSERT_GT(scale, 0.0);
        // Running sums add in another order than the direct loop, so equality holds up to
        // rounding, measured against the largest entry.
        EXPECT_LE((sums - expected).cwiseAbs().maxCoeff(), 1e-12 * scale) << "substructure " << s;
        EXPECT_EQ(sums, sums.transpose());
        checked += static_cast<int>(expected.size());
    }
    EXPECT_GT(checked, 100);
}

// Weighted second-derivative records <R_jk, Q_e> + <r_jk, q_e>, with weights
// that differ from element to element.
TEST(KinematicDerivatives, WeightedSumsOverTheChainAreThoseOfEveryElementsRecords) {
    check_chain_sums<weighted_element>(
        3u, true,
        [](weighted_element& w, const auto& next) {
            for (int i = 0; i < 9; ++i) w.triad_weight(i) = next();
            // Position weights are up to a hundred times the triad weights, which keeps the
            // position part from being drowned by the other.
            for (int i = 0; i < 3; ++i) w.position_weight(i) = 100.0 * next();
        },
        [](const steady_state_type& state, const element_state_type& es, const weighted_element& w, int j, int k) {
            const derivative_record d = element_second_derivative(state, es, j, k);
            // Sum of the products entry by entry over the nine triad and three position numbers,
            // which makes one number per pair.
            return triad_part(d).cwiseProduct(w.triad_weight).sum() + position_part(d).dot(w.position_weight);
        },
        [](const auto& generators, int f, std::vector<weighted_element>& elements, Eigen::MatrixXd& sums) {
            sum_weighted_second_derivatives(generators, f, elements, sums);
            // The pair records tabulated once for the generators give the
            // same sums to the bit; a table of other generators is not read.
            int last = f - 1;
            for (const weighted_element& e : elements) last = std::max(last, e.last_dof);
            second_derivative_table table;
            // The table has to cover every DOF the elements can ask for, hence the largest
            // last_dof and not that of one element.
            tabulate_second_derivatives(generators, f, last, table);
            Eigen::MatrixXd tabulated;
            sum_weighted_second_derivatives(generators, f, elements, tabulated, &table);
            EXPECT_EQ(tabulated, sums);
            const auto other = generators;
            // The copy has equal contents but another address, so the table is recognised by the
            // object it was built from. Its records are filled with 7 so that any use of them
            // would change the sums.
            table.generators = &other;
            for (derivative_record& r : table.records) r.fill(7.0);
            sum_weighted_second_derivatives(generators, f, elements, tabulated, &table);
            EXPECT_EQ(tabulated, sums);
        });
}

// Weighted products of first-derivative records, <F_k^T P F_j, Q_e> with
// F = [triad part | position part], a non-symmetric weight per element and a
// non-symmetric P.
TEST(KinematicDerivatives, WeightedProductSumsOverTheChainAreThoseOfEveryElementsRecords) {
    // P is not symmetric, so a product with the two records exchanged, or with P transposed, gives
    // another value.
    const Eigen::Matrix3d p = (Eigen::Matrix3d() << 1.0, 0.2, 0.0, -0.3, 0.5, 0.1, 0.0, 0.4, 2.0).finished();
    const auto record = [](const steady_state_type& state, const element_state_type& es, int d) {
        const derivative_record r = element_first_derivative(state, es, d);
        // Three rows and four columns: the triad part on the left, the position part as the fourth
        // column. The weight is 4x4 to match the product of two such matrices.
        Eigen::Matrix<double, 3, 4> x;
        x.leftCols<3>() = triad_part(r);
        x.col(3) = position_part(r);
        return x;
    };
    // First derivatives are enough here, so elements without second ones, such as the inner tower
    // elements, take part as well.
    check_chain_sums<weighted_product_element>(
        5u, false,
        [](weighted_product_element& w, const auto& next) {
            for (int i = 0; i < 16; ++i) w.weight(i) = next();
        },
        [&](const steady_state_type& state, const element_state_type& es, const weighted_product_element& w, int j,
            int k) {
            // The record of the larger DOF k stands on the left and is transposed. This order is
            // fixed for j < k, and the caller copies the value to the mirrored entry.
            const Eigen::Matrix4d product = record(state, es, k).transpose() * p * record(state, es, j);
            return product.cwiseProduct(w.weight).sum();
        },
        [&](const auto& generators, int f, std::vector<weighted_product_element>& elements,
            Eigen::MatrixXd& sums) { sum_weighted_first_derivative_products(generators, f, elements, p, sums); });
}

// ---------------------------------------------------------------------------
// The example turbine

TEST(KinematicDerivatives, ExampleTurbineAtAReferenceAndADeflectedPoint) {
    // Repeats the checks on a full turbine read from its file, with two operating points besides
    // the reference point 0.
    testing::opened_model opened = testing::open_model(testing::example_dir, "turbine_5mw.kmf");
    testing::translation_result translated = testing::translate(
        *opened.model, opened.settings, testing::point_table({{8.0, 0.0, 1.0}, {15.0, -0.17, 1.27}}));
    ASSERT_TRUE(translated.model);
    linear_model& model = *translated.model;
    // The copies below need the states only.
    deallocate_matrices(model);
    // Before any deflection is added all points are compared with the full tables, and the base
    // frames with differences at point 0.
    check_full_tables(model);
    check_base_first_derivatives(model);
    // Blade, hub, shaft and tower deflected by up to 1 cm and 10 mrad per node.
    testing::deflect(model, 1, 13, 0.01);
    // Deflecting changes the states only; without a new evaluation the tables of point 1 would
    // still be those of the old frames.
    evaluate_all(model, 1);
    EXPECT_GT(check_first_derivatives(model, 1), 1000);
    // Run again because point 1 has new frames and tables, now with elongated and bent elements.
    check_full_tables(model);
}

}  // namespace
}  // namespace computation
