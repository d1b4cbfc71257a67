/*
 * Walks the ordered entries of a load link and turns the hydro sections on it into 18x18 mass
 * contributions, one interval between neighbouring points at a time. hydroload_addedmass keeps the
 * running point in point_values, so the end of one interval becomes the start of the next.
 * add_point sums the wet part of an interval and add_to_body puts the sum into the body's matrix.
 * Nothing here zeroes that matrix, so a second call adds its result on top. The sections must be
 * initialised and the link built beforehand.
 */
#include "multibody/loads/hydro_added_mass.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "multibody/body/beam_shape.hpp"
#include "multibody/body/body_kinematics.hpp"
#include "multibody/body/body_matrices.hpp"
#include "multibody/loads/load_link.hpp"
#include "numerics/constants.hpp"
#include "numerics/gauss_rules.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

using matrix3x18 = Eigen::Matrix<double, 3, 18>;
using matrix18 = Eigen::Matrix<double, 18, 18>;

// What the walk along the link keeps of one point.
struct point_values {
    Eigen::Matrix3d tensor = Eigen::Matrix3d::Zero();  // per unit length
    double position = 0.0;                             // relative, along the main body
    Eigen::Vector2d offset = Eigen::Vector2d::Zero();
    // Counted with the interval that ends at the point; the first point of the walk has no such
    // interval and hands its mass over as previous_mass.
    double end_mass = 0.0;                             // point added mass [kg]
    Eigen::Vector3d axis = Eigen::Vector3d::UnitZ();   // along which the point mass acts
    // Start and end sides differ where two elements meet: the interval before the point lies on
    // the end side, the one after it on the start side.
    structure_body_type* start_body = nullptr;   // as the start of the next interval
    beam_element_type* start_element = nullptr;
    double start_coordinate = 0.0;
    structure_body_type* end_body = nullptr;     // as the end of the interval ending here
    beam_element_type* end_element = nullptr;
    double end_coordinate = 0.0;
};

// A merged entry carries a load section and a structure node at once, so it counts as a load point
// too.
bool is_load_entry(const link_entry_type& entry) { return entry.kind == entry_load || entry.kind == entry_merged; }

point_values load_entry_values(const link_entry_type& entry, const hydro_element_type& element,
                               const water_properties_type& water) {
    const load_point_type& point = *entry.load_point;
    // Point indices are 1-based; at() throws on an index outside the sections.
    const hydro_section_type& section = element.sections.at(static_cast<std::size_t>(point.index - 1));
    const double rho = water.rho;
    // With rho 1000, coefficient 1, added-mass area 0.5 and inner area 0.1, the axis gets 1000 (1
    // x 0.5 + 0.1) = 600 kg/m.
    const Eigen::Vector2d m = rho * (section.added_mass_coefficient * section.added_mass_area +
                                     Eigen::Vector2d::Constant(section.inner_area));
    point_values v;
    v.tensor = section_added_mass_tensor(m, section.initial_frame);
    const double d = section.diameter;
    // Half the mass of a sphere of diameter D, times the coefficient: rho 1000, D 2 and
    // coefficient 1 give about 2094 kg.
    v.end_mass = 0.5 * rho * (numerics::get_pi() / 6.0) * d * d * d * section.point_added_mass_coefficient;
    v.axis = section.initial_frame.col(2);
    v.position = entry.relative_position;
    v.offset = point.offset.head<2>();
    // A plain load point uses one element on both sides. A merged one sits on a node, where the
    // element that ends and the one that starts each have their own local coordinate.
    if (entry.kind == entry_load) {
        v.start_body = v.end_body = point.body;
        v.start_element = v.end_element = point.element;
        v.start_coordinate = v.end_coordinate = point.local_coordinate;
    } else {
        const structure_point_type& node = *entry.structure_point;
        v.start_body = node.starting_body;
        v.start_element = node.starting_element;
        v.start_coordinate = node.starting_local_coordinate;
        v.end_body = node.ending_body;
        v.end_element = node.ending_element;
        v.end_coordinate = node.ending_local_coordinate;
    }
    return v;
}

// Adds w J^T M J for the point at local coordinate s with offset o of the
// element, J = [I | -S(r) | B]: the point moves by u_ref + th_ref x r + B q.
void add_point(matrix18& T, const beam_element_type& element, double s, const Eigen::Vector2d& o,
               const Eigen::Matrix3d& M, double w) {
    const element_geometry_type& g = element.geometry;
    // Position in the body's axes: the fraction s / length along the element plus the offsets
    // along its two cross-section axes. At s = 1 on a length of 4 the point is a quarter of r12
    // from r1.
    const Eigen::Vector3d r = g.r1 + (s / g.length) * g.r12 + o(0) * g.element_frame.col(0) +
                              o(1) * g.element_frame.col(1);
    matrix3x12 B;
    element_point_interpolation(g, element.section, vector3(o(0), o(1), s), B);
    matrix3x18 J;
    J.leftCols<3>().setIdentity();
    // th x r equals -S(r) th, hence the minus sign.
    J.middleCols<3>(3) = -numerics::skew_matrix(r);
    J.rightCols<12>() = B;
    T.noalias() += w * J.transpose() * M * J;
}

// Adds the accumulated matrix of one interval on element k of the body.
void add_to_body(structure_body_type& body, std::int32_t k, const matrix18& T) {
    Eigen::MatrixXd& A = *body.added_mass_body_axes;
    const Eigen::Index r = 6;
    const Eigen::Index e = A.rows() - r;
    // Element k joins the nodes k - 1 and k. For k = 3 their blocks start at 12 and 18; for k = 1
    // the formula would give 0, the reference block, because the first node has no freedoms of its
    // own, so the terms of d1 are skipped there.
    const Eigen::Index d1 = r + 6 * (k - 2);
    const Eigen::Index d2 = r + 6 * (k - 1);
    A.topLeftCorner<6, 6>() += T.topLeftCorner<6, 6>();
    if (k > 1) A.block(0, d1, 6, 6) += T.block<6, 6>(0, 6);
    A.block(0, d2, 6, 6) += T.block<6, 6>(0, 12);
    // Only the upper coupling is accumulated; the lower one is copied from it, which keeps the
    // matrix symmetric.
    A.block(r, 0, e, r) = A.block(0, r, r, e).transpose();
    if (k > 1) {
        A.block(d1, d1, 6, 6) += T.block<6, 6>(6, 6);
        A.block(d1, d2, 6, 6) += T.block<6, 6>(6, 12);
        A.block(d2, d1, 6, 6) += T.block<6, 6>(12, 6);
    }
    A.block(d2, d2, 6, 6) += T.block<6, 6>(12, 12);
}

[[noreturn]] void stop(const char* what) {
    numerics::log("ERROR in hydroload_addedmass: ", what);
    numerics::stop_program(std::string("hydroload_addedmass: ") + what);
}

std::int32_t element_index(const structure_body_type& body, const beam_element_type* element) {
    // The pointer must point into this body's own elements, or the subtraction is meaningless. The
    // result is 1-based, as element_point_motion and add_to_body take it.
    return static_cast<std::int32_t>(element - body.elements.data()) + 1;
}

}  // namespace

// The third column is left out, so motion along the section's own axis carries no distributed
// mass. With the identity as frame and m = (600, 600) the result is diag(600, 600, 0).
Eigen::Matrix3d section_added_mass_tensor(const Eigen::Vector2d& m, const Eigen::Matrix3d& frame) {
    return m(0) * frame.col(0) * frame.col(0).transpose() + m(1) * frame.col(1) * frame.col(1).transpose();
}

void hydroload_addedmass(const load_link_type& link, const hydro_element_type& element,
                         const water_properties_type& water) {
    std::array<double, 4> gauss_x{}, gauss_w{};
    numerics::gauss_quadrature_rule(4, 1, 0.0, 0.0, 0, {}, gauss_x, gauss_w);

    const std::span<const link_entry_type> entries(link.entries.data(),
                                                   static_cast<std::size_t>(link.entry_count));
    // entries.size() stands for "none found". Entries before the first or after the last load
    // entry have no section on one side to interpolate from, so the walk leaves them out.
    std::size_t first = entries.size(), last = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!is_load_entry(entries[i])) continue;
        if (first == entries.size()) first = i;
        last = i;
    }
    if (first == entries.size()) return;

    point_values current = load_entry_values(entries[first], element, water);
    bool first_point = true;
    for (std::size_t i = first + 1; i <= last; ++i) {
        const link_entry_type& entry = entries[i];
        // The interval then runs on from the last kept point, since current stays unchanged.
        if (entry.kind == entry_dropped) continue;
        const point_values previous = current;
        double previous_mass = 0.0;
        // Later points were already counted as the end of the interval before, so their mass must
        // not be added again at the start.
        if (first_point) {
            previous_mass = current.end_mass;
            first_point = false;
        }
        structure_body_type* body = previous.start_body;
        const beam_element_type* beam = previous.start_element;
        const double s0 = previous.start_coordinate;

        if (entry.kind == entry_structure) {
            // The search ends inside the entries: a structure entry at i lies before last, and
            // last is a load entry.
            std::size_t j = i + 1;
            while (!is_load_entry(entries[j])) ++j;
            const point_values next = load_entry_values(entries[j], element, water);
            const double span = next.position - previous.position;
            // Interpolating from the previous point, itself on the line, stays on the same line.
            // With values 0 at 0.2 and 10 at 0.6, a node at 0.3 gets 2.5; the next at 0.5 gets 2.5
            // + 7.5 x 2/3 = 7.5.
            const double t = span != 0.0 ? (entry.relative_position - previous.position) / span : 0.0;
            const structure_point_type& node = *entry.structure_point;
            current.tensor = previous.tensor + (next.tensor - previous.tensor) * t;
            current.offset = previous.offset + (next.offset - previous.offset) * t;
            current.position = entry.relative_position;
            current.end_mass = 0.0;
            current.start_body = node.starting_body;
            current.start_element = node.starting_element;
            current.start_coordinate = node.starting_local_coordinate;
            current.end_body = node.ending_body;
            current.end_element = node.ending_element;
            current.end_coordinate = node.ending_local_coordinate;
            // The interval is integrated on one element of one body, so the node that closes it
            // must end that same element.
            if (body == nullptr || body != node.ending_body) stop("body mismatch");
            if (beam == nullptr || beam != node.ending_element) stop("element mismatch");
        } else {
            current = load_entry_values(entry, element, water);
        }
        // The structure branch has tested both pointers; this catches a missing start side before
        // a load entry.
        if (body == nullptr || beam == nullptr) stop("body mismatch");

        const double s1 = current.end_coordinate;
        const std::int32_t k = element_index(*body, beam);
        vector3 p0, p1;
        element_point_motion(*body, k, s0, previous.offset(0), previous.offset(1), &p0, nullptr, nullptr);
        element_point_motion(*current.end_body, element_index(*current.end_body, current.end_element), s1,
                             current.offset(0), current.offset(1), &p1, nullptr, nullptr);
        const double z0 = p0(2), z1 = p1(2), zw = water.mwl;
        double lo = s0, hi = s1;
        if (z0 <= zw && z1 <= zw) continue;
        if (z0 > zw && z1 <= zw) {
            // With z0 = 4, z1 = -1 and the water level at 0, tau is 0.8, so of a stretch from 0 to
            // 10 only 0 to 8 is integrated. The dry end loses its point mass.
            const double tau = (zw - z0) / (z1 - z0);
            hi = s0 + (s1 - s0) * tau;
            current.end_mass = 0.0;
        } else if (z0 <= zw && z1 > zw) {
            const double tau = (zw - z0) / (z1 - z0);
            lo = s0 + (s1 - s0) * tau;
            previous_mass = 0.0;
        }

        structure_body_type& target = *body;
        // Placed after the dry test so that a body above the water gets no matrix, and before
        // add_to_body, which dereferences it.
        if (!target.added_mass) allocate_body_added_mass(target);

        matrix18 T = matrix18::Zero();
        add_point(T, *beam, s0, previous.offset, previous_mass * previous.axis * previous.axis.transpose(), 1.0);
        add_point(T, *beam, s1, current.offset, current.end_mass * current.axis * current.axis.transpose(), 1.0);
        for (std::size_t g = 0; g < 4; ++g) {
            const double s = lo + (hi - lo) * 0.5 * (gauss_x[g] + 1.0);
            // Taken over the whole interval, not the wet part, because the tensors and offsets
            // belong to its ends s0 and s1.
            const double t = s1 != s0 ? (s - s0) / (s1 - s0) : 0.0;
            const Eigen::Vector2d o = previous.offset + (current.offset - previous.offset) * t;
            const Eigen::Matrix3d M = previous.tensor + (current.tensor - previous.tensor) * t;
            // The factor (hi - lo) / 2 scales the weights from the rule's range -1 to 1 to the wet
            // length.
            add_point(T, *beam, s, o, M, gauss_w[g] * (hi - lo) * 0.5);
        }
        add_to_body(target, k, T);
    }
}

}  // namespace multibody
