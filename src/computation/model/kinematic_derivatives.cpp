/*
 * Forms first and second derivatives of frames and positions with respect to the degrees of
 * freedom. Each DOF is reduced to a generator, either a spin matrix with a pivot or a direction,
 * from which derivative records are built on demand. element_position_rotation_derivatives
 * refreshes the generators and element tables from the current state and must run before anything
 * reads them. substructure_position_rotation_derivatives then chains the end elements at point 0
 * into stored tables for substructures 2 and 3. The weighted sums use generators directly, so
 * their cost per DOF pair does not grow with the number of elements.
 */
#include "computation/model/kinematic_derivatives.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>

#include "numerics/misc_mat_fcn.hpp"
#include "numerics/vector_algebra.hpp"

namespace computation {

using Eigen::Matrix3d;
using Eigen::Vector3d;

// The matrices are built once on first use, so the returned reference stays valid. Components are
// one-based, as in the DOF records.
const Matrix3d& axis_skew(int c) {
    static const std::array<Matrix3d, 3> table = {
        numerics::skew_matrix(Vector3d::UnitX()),
        numerics::skew_matrix(Vector3d::UnitY()),
        numerics::skew_matrix(Vector3d::UnitZ()),
    };
    assert(c >= 1 && c <= 3);
    return table[static_cast<std::size_t>(c - 1)];
}

// B S_c B^T is the skew matrix of the axis B e_c, written in the frame in which B itself is given.
// The pivot is the body origin, and element 0 marks a DOF that belongs to no element.
dof_generator bearing_generator(int body, int component, const Matrix3d& body_triad,
                                const Vector3d& body_position) {
    dof_generator g;
    g.kind = dof_bearing;
    g.body = body;
    g.element = 0;
    g.component = component;
    // The bearing turns about its axis B e_c (its axis sign does not enter: the
    // DOF is the rotation about the body's own axis).
    g.w = body_triad * axis_skew(component) * body_triad.transpose();
    g.pivot = body_position;
    return g;
}

dof_generator translation_generator(int body, int element, int component, const Matrix3d& element_triad) {
    dof_generator g;
    g.kind = dof_translation;
    g.body = body;
    g.element = element;
    g.component = component;
    // A translation needs only its direction; it has no pivot and turns no frame.
    g.t = element_triad.col(component - 1);
    return g;
}

dof_generator rotation_generator(int body, int element, int component, const Matrix3d& element_triad,
                                 const Vector3d& element_position, double chord) {
    dof_generator g;
    g.kind = dof_rotation;
    g.body = body;
    g.element = element;
    g.component = component;
    g.w = element_triad * axis_skew(component) * element_triad.transpose();
    // The rotation belongs to the element's second node, so the pivot lies one chord along the
    // third axis. Example: an element at (0, 0, 10) with an identity triad and a chord of 5 has
    // its pivot at (0, 0, 15).
    g.pivot = element_position + chord * element_triad.col(2);
    return g;
}

// A turn gives dE = W E and dx = W (x - pivot); a translation gives dx = t and leaves the triad
// part zero. Whether DOF k lies upstream of the point is not tested here, so the caller must
// restrict k. The result is affine in the frame and point: evaluated at identity and origin it
// yields W and -W pivot, which the weighted sums rely on.
derivative_record first_derivative(const dof_generator& k, const Matrix3d& e, const Vector3d& x) {
    derivative_record d{};
    switch (k.kind) {
        case dof_bearing:
        case dof_rotation:
            triad_part(d) = k.w * e;
            position_part(d) = k.w * (x - k.pivot);
            break;
        case dof_translation:
            position_part(d) = k.t;
            break;
        default:
            assert(false && "DOF without a kind");
    }
    return d;
}

namespace {

// W_a W_b applied to a frame and a point relative to a pivot.
void double_turn(derivative_record& d, const Matrix3d& wa, const Matrix3d& wb, const Matrix3d& e,
                 const Vector3d& arm) {
    // wa must be the outer, upstream turn and arm must start at the pivot of the inner turn wb.
    // Differentiating W_b arm by the outer turn gives (W_a W_b - W_b W_a) arm + W_b W_a arm, which
    // leaves W_a W_b arm. Example: two turns about z with arm (2, 0, 0) give (-2, 0, 0).
    const Matrix3d w = wa * wb;
    triad_part(d) = w * e;
    position_part(d) = w * arm;
}

}  // namespace

// Expects j and k in numbering order, j not after k, since the branches take the lower-numbered
// turn as the outer one. The callers here either swap the pair or loop with j <= k.
derivative_record second_derivative(const dof_generator& j, const dof_generator& k, const Matrix3d& e,
                                       const Vector3d& x) {
    derivative_record d{};
    const bool earlier_body = j.body < k.body;
    const bool same_node = j.body == k.body && j.element == k.element;
    switch (k.kind) {
        case dof_bearing:
            if (j.kind == dof_bearing) {
                double_turn(d, j.w, k.w, e, x - k.pivot);
            } else if (j.kind == dof_translation) {
                // A translation in an earlier body shifts the bearing's pivot and the point
                // together, so the arm and the derivative do not change. Within the same body the
                // bearing lies upstream of the elements and turns the direction of the
                // translation.
                if (!earlier_body) position_part(d) = k.w * j.t;
            } else if (earlier_body) {
                double_turn(d, j.w, k.w, e, x - k.pivot);
            } else {
                // Here the rotation belongs to the bearing's own body or a later one, so the
                // bearing is the outer turn and the arm starts at the rotation's pivot.
                double_turn(d, k.w, j.w, e, x - j.pivot);
            }
            break;
        case dof_translation:
            // An upstream turn turns the translation direction; translations
            // commute with each other.
            if (j.kind != dof_translation) position_part(d) = j.w * k.t;
            break;
        case dof_rotation:
            if (j.kind == dof_translation) {
                if (same_node) position_part(d) = k.w * j.t;
            } else {
                double_turn(d, j.w, k.w, e, x - k.pivot);
            }
            break;
        default:
            assert(false && "DOF without a kind");
    }
    return d;
}

// Nothing is stored per DOF: the table supplies the valid DOF range, the frame and the position,
// and the record is formed on each call.
derivative_record table_first_derivative(const substructure_generators& generators,
                                         const element_derivative_table& table, int k) {
    assert(k >= table.first_dof && k <= table.last_dof);
    return first_derivative(generators[k], table.triad, table.position);
}

derivative_record table_second_derivative(const substructure_generators& generators,
                                          const element_derivative_table& table, int j, int k) {
    // The mixed derivative does not depend on the order of j and k, so callers may pass either;
    // the swap restores the order second_derivative needs.
    if (j > k) std::swap(j, k);
    assert(is_true(table.has_second) && j >= table.first_dof && k <= table.last_dof);
    return second_derivative(generators[j], generators[k], table.triad, table.position);
}

// The next substructure has the frame G E R_next and the origin G (x + chord E e_3) relative to
// the carrier's origin. The position of q among the end node's DOFs selects the case: 0 for a DOF
// upstream of the end element, 1..3 for its translations, above 3 for its rotations.
derivative_record carrier_first_derivative(const carrier_end& c, const substructure_generators& generators,
                                              const element_derivative_table& end_table, int q) {
    derivative_record d{};
    const int node = c.end_node_position(q);
    if (node == 0) {
        const derivative_record de = table_first_derivative(generators, end_table, q);
        const Matrix3d dg = c.g * triad_part(de);
        triad_part(d) = dg * c.r_next;
        // The end point is one chord along the third axis of the end element, so a turn of that
        // element also swings the chord; hence the second term.
        position_part(d) = c.g * (position_part(de) + c.chord * triad_part(de).col(2));
    } else if (node <= 3) {
        position_part(d) = c.g * c.e.col(node - 1);
    } else {
        // The origin of the next substructure lies at the pivot of this rotation, so only the
        // frame changes and the position part stays zero.
        triad_part(d) = c.g * c.e * axis_skew(node - 3) * c.r_next;
    }
    return d;
}

derivative_record carrier_second_derivative(const carrier_end& c, const substructure_generators& generators,
                                               const element_derivative_table& end_table, int j, int k) {
    if (j > k) std::swap(j, k);
    derivative_record d{};
    const int node_k = c.end_node_position(k);
    const int node_j = c.end_node_position(j);
    // The end node's DOFs are the last of the carrier, so if k is not one of them, the smaller j
    // is not either.
    if (node_k == 0) {
        // Both DOFs move the end element as a whole.
        const derivative_record de = table_second_derivative(generators, end_table, j, k);
        const Matrix3d dg = c.g * triad_part(de);
        triad_part(d) = dg * c.r_next;
        position_part(d) = c.g * (position_part(de) + c.chord * triad_part(de).col(2));
    } else if (node_k <= 3) {
        // End-node translation: only an upstream turn of the end element turns
        // its direction E_k e_c; two translations of the end node commute.
        if (node_j == 0) {
            const derivative_record de = table_first_derivative(generators, end_table, j);
            position_part(d) = c.g * triad_part(de).col(node_k - 1);
        }
    } else {
        // End-node rotation about E_k e_c, turned by the upstream rotation j.
        const Matrix3d& s = axis_skew(node_k - 3);
        if (node_j == 0) {
            const dof_generator& g = generators[j];
            // An upstream translation does not turn the axis of the end-node rotation, so it
            // contributes nothing.
            if (g.kind != dof_translation) triad_part(d) = c.g * g.w * c.e * s * c.r_next;
        } else if (node_j > 3) {
            triad_part(d) = c.g * c.e * axis_skew(node_j - 3) * s * c.r_next;
        }
    }
    return d;
}

// Without a table, each pair record is formed when it is needed.
void sum_weighted_second_derivatives(const substructure_generators& gens, int first,
                                     std::vector<weighted_element>& elements, Eigen::MatrixXd& out) {
    sum_weighted_second_derivatives(gens, first, elements, out, nullptr);
}

namespace {

// Place of the pair (j, k) in a triangle packed column by column, valid for first <= j <= k.
// Example: first = 5, j = 6, k = 7 gives 2 * 3 / 2 + 1 = 4. The slot does not depend on the end of
// the range.
std::size_t pair_slot(int first, int j, int k) {
    const auto i = static_cast<std::size_t>(k - first);
    return i * (i + 1) / 2 + static_cast<std::size_t>(j - first);
}

}  // namespace

void tabulate_second_derivatives(const substructure_generators& gens, int first, int last,
                                 second_derivative_table& table) {
    // Only the address of the generators is kept, as a check for later use. They must outlive the
    // table, and the table must be rebuilt when their contents change, since the address would
    // still match.
    table.generators = &gens;
    table.first = first;
    // An empty range is stored as last = first - 1, which makes n zero and leaves no records.
    table.last = std::max(last, first - 1);
    const auto n = static_cast<std::size_t>(table.last - first + 1);
    table.records.resize(n * (n + 1) / 2);
    const Matrix3d identity = Matrix3d::Identity();
    const Vector3d origin = Vector3d::Zero();
    for (int k = first; k <= table.last; ++k) {
        for (int j = first; j <= k; ++j) table.records[pair_slot(first, j, k)] = second_derivative(gens[j], gens[k], identity, origin);
    }
}

// For each pair, sums over the elements that have k in their range the triad derivative times
// triad_weight plus the position derivative times position_weight. A second derivative has the
// form M E for the frame and M x + m for the point, with M and m independent of the element. The
// element data can therefore be gathered first as W E^T + w x^T and w, and each pair is evaluated
// once at identity and origin.
void sum_weighted_second_derivatives(const substructure_generators& gens, int first,
                                     std::vector<weighted_element>& elements, Eigen::MatrixXd& out,
                                     const second_derivative_table* table) {
    int last = first - 1;
    for (const weighted_element& e : elements) last = std::max(last, e.last_dof);
    const Eigen::Index n = last - first + 1;
    if (out.rows() != n || out.cols() != n) out.resize(n, n);
    if (n == 0) return;
    // The start must agree because the slots are counted from it; a table that reaches further
    // than needed still has the same slots.
    const bool tabulated =
        table != nullptr && table->generators == &gens && table->first == first && table->last >= last;
    // Reorders the caller's list. Descending last_dof lets the loop over k add each element once
    // and never remove it.
    std::sort(elements.begin(), elements.end(),
              [](const weighted_element& a, const weighted_element& b) { return a.last_dof > b.last_dof; });
    // Running sums over the elements that take the pairs of the current k.
    Matrix3d frame_sum = Matrix3d::Zero();
    Vector3d weight_sum = Vector3d::Zero();
    std::size_t next = 0;
    const Matrix3d identity = Matrix3d::Identity();
    const Vector3d origin = Vector3d::Zero();
    for (int k = last; k >= first; --k) {
        // Example: elements ending at DOFs 12 and 9 enter at k = 12 and k = 9, so the pairs with k
        // = 10..12 see only the first one.
        while (next < elements.size() && elements[next].last_dof >= k) {
            const weighted_element& e = elements[next++];
            frame_sum.noalias() += e.triad_weight * e.triad.transpose();
            frame_sum.noalias() += e.position_weight * e.position.transpose();
            weight_sum += e.position_weight;
        }
        const dof_generator& gk = gens[k];
        for (int j = first; j <= k; ++j) {
            double value = 0.0;
            if (next > 0) {
                derivative_record formed;
                const derivative_record* d = &formed;
                if (tabulated) {
                    d = &table->records[pair_slot(first, j, k)];
                } else {
                    formed = second_derivative(gens[j], gk, identity, origin);
                }
                // The sum of entrywise products with frame_sum covers the terms in M for both
                // frame and position; the dot product adds the offset m.
                value = triad_part(*d).cwiseProduct(frame_sum).sum() + position_part(*d).dot(weight_sum);
            }
            out(j - first, k - first) = value;
            out(k - first, j - first) = value;
        }
    }
}

// Sums over the elements the products of first derivatives, weighted by p on the left and the
// element's 4x4 weight on the right. The 3x4 derivative [dE | dx] of an element equals N_d Z,
// where N_d depends only on the DOF and Z = [E x; 0 1] only on the element. Only pairs with j <= k
// are computed and then mirrored, which presumes that p and the weights are symmetric.
void sum_weighted_first_derivative_products(const substructure_generators& gens, int first,
                                            std::vector<weighted_product_element>& elements, const Matrix3d& p,
                                            Eigen::MatrixXd& out) {
    using Matrix34 = Eigen::Matrix<double, 3, 4>;
    int last = first - 1;
    for (const weighted_product_element& e : elements) last = std::max(last, e.last_dof);
    const Eigen::Index n = last - first + 1;
    if (out.rows() != n || out.cols() != n) out.resize(n, n);
    if (n == 0) return;
    std::sort(elements.begin(), elements.end(), [](const weighted_product_element& a,
                                                   const weighted_product_element& b) { return a.last_dof > b.last_dof; });
    // N_d of every DOF of the range.
    std::vector<Matrix34> records(static_cast<std::size_t>(n));
    // At identity and origin the record is N_d itself: [W | -W pivot] for a turn and [0 | t] for a
    // translation.
    const Matrix3d identity = Matrix3d::Identity();
    const Vector3d origin = Vector3d::Zero();
    for (int d = first; d <= last; ++d) {
        const derivative_record r = first_derivative(gens[d], identity, origin);
        Matrix34& nd = records[static_cast<std::size_t>(d - first)];
        nd.leftCols<3>() = triad_part(r);
        nd.col(3) = position_part(r);
    }
    const Matrix3d pt = p.transpose();
    Eigen::Matrix4d sum = Eigen::Matrix4d::Zero();
    std::size_t next = 0;
    for (int k = last; k >= first; --k) {
        while (next < elements.size() && elements[next].last_dof >= k) {
            const weighted_product_element& e = elements[next++];
            Eigen::Matrix4d z = Eigen::Matrix4d::Identity();
            z.topLeftCorner<3, 3>() = e.triad;
            z.topRightCorner<3, 1>() = e.position;
            // Z weight Z^T moves the element's weight to the common origin, which is what allows
            // the weights of different elements to be added.
            sum.noalias() += z * e.weight * z.transpose();
        }
        // <N_k^T P N_j, S> = <P^T N_k S, N_j>.
        Matrix34 y = Matrix34::Zero();
        // Formed once per k, so each j costs only one entrywise product of two 3x4 matrices.
        if (next > 0) y.noalias() = pt * records[static_cast<std::size_t>(k - first)] * sum;
        for (int j = first; j <= k; ++j) {
            const double value = y.cwiseProduct(records[static_cast<std::size_t>(j - first)]).sum();
            out(j - first, k - first) = value;
            out(k - first, j - first) = value;
        }
    }
}

// Length of the packed storage from pair (first, first) to pair (last, last), with columns counted
// from DOF 1. Example: 1..3 gives 6 - 1 + 1 = 6, but 5..7 gives 28 - 15 + 1 = 14, because columns
// 6 and 7 also hold the rows below 5.
std::int64_t packed_pair_count(int first, int last) {
    if (last < first) return 0;
    const auto packed = [](std::int64_t i) { return i * (i - 1) / 2 + i; };
    return packed(last) - packed(first) + 1;
}

// ---------------------------------------------------------------------------
// Routines on the linear model

void element_derivative_range(const substructure_type& sub, int ibody, int ielem, int& first, int& last) {
    // The range covers the DOFs that move the element's first node and frame; its own six act on
    // its second node and are left out. Example: with first_dof 1 and one bearing in the first
    // body, element 1 gets 1..1 and element 2 gets 1..7. With nothing upstream the range is empty,
    // last = first - 1.
    first = sub.first_dof;
    last = first - 1;
    const body_type& body = sub.body[static_cast<std::size_t>(ibody - 1)];
    if (ielem > 1) {
        last = body.element[static_cast<std::size_t>(ielem - 2)].dof[5];
    } else if (body.nbearings > 0) {
        last = body.bearing.back().dof_index;
    } else if (ibody > 1) {
        // The end node of the preceding body (its last DOF when it has no
        // element of its own).
        last = sub.body[static_cast<std::size_t>(ibody - 2)].last_dof;
    }
}

namespace {

std::size_t index(int i) { return static_cast<std::size_t>(i); }

// Generators of every DOF of substructure s at the state's current frames.
void evaluate_generators(const substructure_type& sub, steady_state_type& state) {
    substructure_generators& gens = state.dof_generators;
    gens.first_dof = sub.first_dof;
    // Rebuilt from scratch for the whole substructure; the clamp to 0 covers one without DOFs.
    gens.dofs.assign(index(std::max(sub.last_dof - sub.first_dof + 1, 0)), dof_generator{});
    const auto slot = [&](int k) -> dof_generator& { return gens.dofs[index(k - sub.first_dof)]; };
    for (std::size_t b = 0; b < sub.body.size(); ++b) {
        const body_type& body = sub.body[b];
        const body_state_type& bs = state.body[b];
        const int ib = static_cast<int>(b) + 1;
        for (const bearing_type& bearing : body.bearing) {
            slot(bearing.dof_index) = bearing_generator(ib, bearing.axis, bs.triad, bs.position);
        }
        for (std::size_t e = 0; e < body.element.size(); ++e) {
            const element_type& element = body.element[e];
            const element_state_type& es = bs.element[e];
            const int ie = static_cast<int>(e) + 1;
            for (int c = 1; c <= 3; ++c) {
                slot(element.dof[index(c - 1)]) = translation_generator(ib, ie, c, es.triad);
                // Offsets c - 1 and c + 2 reach the three translations and then the three
                // rotations of the element's six DOFs. The chord includes the current elongation,
                // so the pivot follows the deformed node.
                slot(element.dof[index(c + 2)]) =
                    rotation_generator(ib, ie, c, es.triad, es.position, element.length + es.elongation);
            }
        }
    }
}

void evaluate_substructure(const substructure_type& sub, steady_state_type& state, bool rotor) {
    // The generators and the frames stored below must stem from the same state, since the readers
    // combine them; both are therefore renewed in one call.
    evaluate_generators(sub, state);
    for (std::size_t b = 0; b < sub.body.size(); ++b) {
        const body_type& body = sub.body[b];
        for (std::size_t e = 0; e < body.element.size(); ++e) {
            element_state_type& es = state.body[b].element[e];
            element_derivative_table& table = es.derivatives;
            int first = 0;
            int last = 0;
            element_derivative_range(sub, static_cast<int>(b) + 1, static_cast<int>(e) + 1, first, last);
            table.first_dof = first;
            table.last_dof = std::max(last, first - 1);
            // Pair records only where the readers need them: on the rotor and
            // at the end of each body (the carriers' end elements).
            const bool pairs = table.has_first() && (rotor || e + 1 == body.element.size());
            table.has_second = pairs ? k_true : k_false;
            table.triad = es.triad;
            table.position = es.position;
        }
    }
}

// The end element of substructure s at point 0, or null when its last body has
// no element.
const element_state_type* end_element(const substructure_type& sub, const element_type** record) {
    // On null the output record is left untouched, so callers must test the result before using
    // it.
    if (sub.body.empty() || sub.body.back().element.empty()) return nullptr;
    *record = &sub.body.back().element.back();
    return &sub.state[0].body.back().element.back();
}

// Describes the place where the next substructure is attached, taken from the carrier's state at
// point 0. On false, c is not filled.
bool make_carrier_end(const substructure_type& carrier, const Eigen::Matrix3d& g, const Eigen::Matrix3d& r_next,
                      carrier_end& c) {
    const element_type* record = nullptr;
    const element_state_type* es = end_element(carrier, &record);
    if (es == nullptr) return false;
    c.g = g;
    c.e = es->triad;
    c.x = es->position;
    c.chord = record->length + es->elongation;
    // The next substructure hangs on the end node's cross-section (identity in
    // the undeflected state), like the next body of a substructure.
    c.r_next = es->node2_triad * r_next;
    c.first_dof = carrier.first_dof;
    c.last_dof = carrier.last_dof;
    return true;
}

}  // namespace

void element_position_rotation_derivatives(linear_model& model, int iop) {
    steady_state_type& ground = model.substructure(1).state[index(iop)];
    const bool upstream = is_true(ground.update_upstream_derivatives);
    // The flag works once: it makes this call evaluate all three substructures, and later calls
    // refresh only the rotor. Code that moves substructure 1 or 2 must set it again on
    // substructure 1's state at that point, or their derivatives stay at the old frames.
    if (upstream) ground.update_upstream_derivatives = k_false;
    for (int s = upstream ? 1 : 3; s <= 3; ++s) {
        substructure_type& sub = model.substructure(s);
        evaluate_substructure(sub, sub.state[index(iop)], s == 3);
    }
}

// Needs the generators and element tables of substructures 1 and 2 at point 0 to be current. The
// tables of substructure 2 must be complete before those of substructure 3, which are built from
// them.
void substructure_position_rotation_derivatives(linear_model& model) {
    const substructure_type& s1 = model.substructure(1);
    const substructure_type& s2 = model.substructure(2);
    substructure_type& sub2 = model.substructure(2);
    substructure_type& sub3 = model.substructure(3);
    const int f = s1.first_dof;
    // Packed index of the first pair; subtracting it makes the second-derivative tables start at
    // 0.
    const int base = numerics::ij2k(f, f);

    // Substructure 2 on the end of substructure 1; G_1 = C_1 = R_1.
    carrier_end c1;
    const bool has_c1 = make_carrier_end(s1, s1.relative_triad, s2.relative_triad, c1);
    const int m1 = s1.last_dof;
    // Sized and zeroed even when substructure 1 has no end element, so the derivatives then read
    // as zero instead of being absent.
    sub2.first_derivatives.assign(index(std::max(m1 - f + 1, 0)), derivative_record{});
    sub2.second_derivatives.assign(index(packed_pair_count(f, m1)), derivative_record{});
    if (has_c1) {
        const substructure_generators& gens = s1.state[0].dof_generators;
        const element_derivative_table& table = s1.state[0].body.back().element.back().derivatives;
        for (int k = f; k <= m1; ++k) {
            sub2.first_derivatives[index(k - f)] = carrier_first_derivative(c1, gens, table, k);
            for (int j = f; j <= k; ++j) {
                sub2.second_derivatives[index(numerics::ij2k(j, k) - base)] =
                    carrier_second_derivative(c1, gens, table, j, k);
            }
        }
    }

    // Substructure 3 on the end of substructure 2: G_2 = G_1 E_1 R_2.
    const Eigen::Matrix3d g2 = has_c1 ? Eigen::Matrix3d(c1.g * c1.e * c1.r_next) : Eigen::Matrix3d(s2.relative_triad);
    carrier_end c2;
    const bool has_c2 = make_carrier_end(s2, g2, sub3.relative_triad, c2);
    const int m2 = s2.last_dof;
    sub3.first_derivatives.assign(index(std::max(m2 - f + 1, 0)), derivative_record{});
    sub3.second_derivatives.assign(index(packed_pair_count(f, m2)), derivative_record{});
    if (!has_c2) return;
    const substructure_generators& gens2 = s2.state[0].dof_generators;
    const element_derivative_table& table2 = s2.state[0].body.back().element.back().derivatives;
    // End point of substructure 2 in its own frame. It does not depend on the DOFs of substructure
    // 1, so it is a constant factor in the chain below.
    const Eigen::Vector3d a2 = c2.end_point();
    for (int k = f; k <= m2; ++k) {
        derivative_record& d = sub3.first_derivatives[index(k - f)];
        if (k <= m1) {
            // Through the chain: G_3 = G_2 E_2 R_3, P_3 = P_2 + G_2 a_2.
            const derivative_record& d2 = sub2.first_derivatives[index(k - f)];
            const Eigen::Matrix3d dge = triad_part(d2) * c2.e;
            triad_part(d) = dge * c2.r_next;
            position_part(d) = position_part(d2) + triad_part(d2) * a2;
        } else {
            d = carrier_first_derivative(c2, gens2, table2, k);
        }
        for (int j = f; j <= k; ++j) {
            derivative_record& dd = sub3.second_derivatives[index(numerics::ij2k(j, k) - base)];
            // Since j <= k, both DOFs belong to substructure 1 here. E_2, R_3 and a_2 are constant
            // for them, so the second derivative has the same form as the first.
            if (k <= m1) {
                const derivative_record& d2 = sub2.second_derivatives[index(numerics::ij2k(j, k) - base)];
                const Eigen::Matrix3d dge = triad_part(d2) * c2.e;
                triad_part(dd) = dge * c2.r_next;
                position_part(dd) = position_part(d2) + triad_part(d2) * a2;
            } else if (j <= m1) {
                // dG_2/dq_j in place of G_2 in the first derivative of k.
                carrier_end turned = c2;
                // k belongs to substructure 2 and j to substructure 1. The first derivative by k
                // is linear in G_2 and P_2 does not depend on k, so replacing G_2 by its
                // derivative gives the complete mixed term.
                turned.g = triad_part(sub2.first_derivatives[index(j - f)]);
                dd = carrier_first_derivative(turned, gens2, table2, k);
            } else {
                dd = carrier_second_derivative(c2, gens2, table2, j, k);
            }
        }
    }
}

// es must be an element of the given state, because its DOF range refers to that state's
// generators.
derivative_record element_first_derivative(const steady_state_type& state, const element_state_type& es, int k) {
    return table_first_derivative(state.dof_generators, es.derivatives, k);
}

derivative_record element_second_derivative(const steady_state_type& state, const element_state_type& es, int j,
                                            int k) {
    return table_second_derivative(state.dof_generators, es.derivatives, j, k);
}

derivative_record substructure_first_derivative(const linear_model& model, int isub, int k) {
    assert(isub == 2 || isub == 3);
    // The tables start at the first DOF of substructure 1 for both values of isub, so k is a
    // model-wide DOF number. It must lie on a substructure before isub; the assertion tests only
    // isub.
    const int f = model.substructure(1).first_dof;
    return model.substructure(isub).first_derivatives[index(k - f)];
}

derivative_record substructure_second_derivative(const linear_model& model, int isub, int j, int k) {
    assert(isub == 2 || isub == 3);
    const int f = model.substructure(1).first_dof;
    // Subtracts the same base that was used when the table was filled; the two must change
    // together.
    return model.substructure(isub).second_derivatives[index(numerics::ij2k(j, k) - numerics::ij2k(f, f))];
}

}  // namespace computation
