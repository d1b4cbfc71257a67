/*
 * Turns the tabulated springs of soil elements into section loads and a linear body stiffness. For
 * the loads, a section's motion since its reference state is expressed in section axes, the table
 * gives the resisting force or moment, and damping is added from slopes stored with the section.
 * The stiffness path samples the same tables at zero deflection along the beam elements, lumps the
 * result on their nodes and adds it to the body matrices. Both paths read the tables through
 * soil_table_value, and a pending flag on the element keeps repeated calls from adding the
 * stiffness twice.
 */
#include "multibody/loads/soil_springs.hpp"

#include <cmath>
#include <cstddef>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/body/body_matrices.hpp"
#include "multibody/body/main_body.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/loads/load_link.hpp"
#include "numerics/log.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

// The table can be interpolated only with two or more grid values each way and storage that
// matches the counts. cell_of relies on this, because n - 2 would wrap around for a shorter grid.
bool has_table(const soil_spring_type& spring) {
    return spring.depth_count >= 2 && spring.deflection_count >= 2 &&
           spring.depths.size() == static_cast<std::size_t>(spring.depth_count) &&
           spring.deflections.size() == static_cast<std::size_t>(spring.deflection_count) &&
           spring.values.rows() == spring.depth_count && spring.values.cols() == spring.deflection_count;
}

// Lower index of the cell of a strictly increasing grid that holds x: the
// cell ending at the first grid value not below x (the first cell for x at or
// below the first value), the last cell beyond the last value.
std::size_t cell_of(const std::vector<double>& grid, double x) {
    const std::size_t n = grid.size();
    if (x > grid[n - 1]) return n - 2;
    for (std::size_t i = 0; i < n; ++i) {
        // For the grid 0, 1, 3 the value 1 gives cell 0, the value 2 gives cell 1, and a negative
        // value gives cell 0.
        if (x <= grid[i]) return i > 0 ? i - 1 : 0;
    }
    return n - 2;  // x is not a number
}

void log_unknown_component(const soil_spring_type& spring) {
    numerics::log("*** ERROR *** Not known soil spring component - ", spring.component_name, " - ERROR");
}

double reference_slope(const soil_section_type& section, std::size_t spring) {
    return spring < section.reference_slopes.size() ? section.reference_slopes[spring] : 0.0;
}

}  // namespace

double soil_table_value(double z, double d, const soil_spring_type& spring, std::string_view method) {
    // The lookup runs on the size of d and the sign is put back at the end; zero counts as
    // positive.
    const double sign = d < 0.0 ? -1.0 : 1.0;
    const double a = std::abs(d);
    if (method != "linear") {
        numerics::log("*** ERROR *** Interpolation method not known in soil element table interpolation routine");
        return 0.0;
    }
    if (!has_table(spring)) return 0.0;
    const std::vector<double>& depths = spring.depths;
    if (z > depths.back() || z < depths.front()) return 0.0;
    const std::size_t i = cell_of(depths, z);
    const std::size_t j = cell_of(spring.deflections, a);
    const double z0 = depths[i], dz = depths[i + 1] - depths[i];
    const double d0 = spring.deflections[j], dd = spring.deflections[j + 1] - spring.deflections[j];
    const Eigen::Index r = static_cast<Eigen::Index>(i), c = static_cast<Eigen::Index>(j);
    const Eigen::MatrixXd& v = spring.values;
    return sign * interpolate_bilinear(z, a, z0, d0, dz, dd, v(r, c), v(r + 1, c), v(r + 1, c + 1), v(r, c + 1));
}

double soil_table_slope(double z, double d, const soil_spring_type& spring, std::string_view method) {
    constexpr double h = 1e-6;
    // Tested here as well, so that an unknown method logs one line and not one for each of the two
    // lookups below.
    if (method != "linear") {
        numerics::log("*** ERROR *** Interpolation method not known in soil element table interpolation routine");
        return 0.0;
    }
    // The forward step makes the slope at zero deflection that of the first cell on the positive
    // side: values 0 and 100 at deflections 0 and 0.01 give 0.01 / 1e-6 = 10000.
    return (soil_table_value(z, d + h, spring, method) - soil_table_value(z, d, spring, method)) / h;
}

void compute_soil_element_loads(soil_element_type& element) {
    for (soil_section_type& section : element.sections) {
        section.force.setZero();
        section.moment.setZero();
    }
    const double c = element.damping_factor;
    const std::string& method = element.interpolation_method;
    // The index i also selects the section's reference slope, so a skipped spring must keep its
    // place in the list.
    for (std::size_t i = 0; i < element.springs.size(); ++i) {
        const soil_spring_type& spring = element.springs[i];
        // A spring whose data file was missing has no table (its line was
        // logged when the model was read).
        if (spring.depth_count == 0 && spring.component_name.empty()) continue;
        const std::string& component = spring.component_name;
        if (component == "lateral") {
            for (soil_section_type& section : element.sections) {
                const vector3 D = section.frame_t * (section.position - section.reference_position);
                // The table sees only the radial distance; the angle splits the resisting force
                // over x and y. With D = (3, 4) the distance is 5, and P = 10 gives the forces -6
                // and -8. At zero distance atan2 returns 0, so a positive table value there would
                // push along -x.
                const double theta = std::atan2(D(1), D(0));
                const double r = std::sqrt(D(0) * D(0) + D(1) * D(1));
                // The depth is that of the reference position, so a section keeps its place in the
                // depth range however far it moves.
                const double P = soil_table_value(section.reference_position(2), r, spring, method);
                const vector3 u = section.frame_t * section.velocity;
                const double k = reference_slope(section, i);
                section.force(0) += -P * std::cos(theta) - c * k * u(0);
                section.force(1) += -P * std::sin(theta) - c * k * u(1);
            }
        } else if (component == "axial") {
            for (soil_section_type& section : element.sections) {
                const vector3 D = section.frame_t * (section.position - section.reference_position);
                const double P = soil_table_value(section.reference_position(2), D(2), spring, method);
                const vector3 u = section.frame_t * section.velocity;
                section.force(2) += -P - c * reference_slope(section, i) * u(2);
            }
        } else if (component == "rotation_z") {
            for (soil_section_type& section : element.sections) {
                // The turn from the reference frame to the current one, in
                // section axes, as a rotation vector; its z part is the twist.
                const matrix3 R = section.reference_frame.transpose() * section.frame;
                Eigen::Vector4d e = numerics::matrix_to_euler_parameters(R);
                const Eigen::Vector4d axis_angle = numerics::euler_parameters_to_axis_angle(e);
                // Components 0 to 2 are the axis and component 3 is the angle, so a turn of 0.1
                // about z gives 0.1 and a turn about x gives 0.
                const double phi = axis_angle(3) * axis_angle(2);
                const double Q = soil_table_value(section.reference_position(2), phi, spring, method);
                const vector3 u = section.frame_t * section.angular_velocity;
                section.moment(2) += -Q - c * reference_slope(section, i) * u(2);
            }
        } else {
            log_unknown_component(spring);
        }
    }
}

void compute_soil_loads(soil_element_list* list) {
    if (!list) return;
    for (soil_element_type& element : list->elements) compute_soil_element_loads(element);
}

void add_soil_element_stiffness(soil_element_type& element, std::span<main_body_type> main_bodies,
                                structure_type& structure) {
    // The flag is tested once, before the loop over the bodies clears it, so every body of the
    // main body still gets its share in this call.
    if (!element.linear_stiffness_pending) return;
    const main_body_type& main_body = find_main_body(main_bodies, element.main_body_name);
    for (structure_body_type& body : main_body_bodies(main_body, structure)) {
        element.linear_stiffness_pending = false;
        allocate_body_external_stiffness(body);
        const matrix3& A = body.body_rotation_matrix;
        const vector3 origin = body.displacements.head<3>();
        const Eigen::Index n = body.n_dofs;
        // Lumped translational springs of every node, body axes.
        std::vector<vector3> node_springs(static_cast<std::size_t>(body.n_elements) + 1, vector3::Zero());
        for (std::int32_t e = 0; e < body.n_elements; ++e) {
            const element_geometry_type& g = body.elements[static_cast<std::size_t>(e)].geometry;
            const vector3 p1 = origin + A * g.r1;
            const vector3 p2 = p1 + A * g.r12;
            const double L = g.r12.norm();
            for (const soil_spring_type& spring : element.springs) {
                if (spring.depth_count == 0 && spring.component_name.empty()) continue;
                const bool lateral = spring.component_name == "lateral";
                const bool axial = spring.component_name == "axial";
                if (!lateral && !axial) {
                    if (spring.component_name != "rotation_z") log_unknown_component(spring);
                    continue;
                }
                // Mean slope over the element's depth, midpoint rule of 100 points.
                double sum = 0.0;
                for (int m = 1; m <= 100; ++m) {
                    // The points sit in the middle of 100 equal parts: with L = 2 they run from
                    // 0.01 to 1.99, so the end points themselves are not sampled.
                    const double x = (m - 0.5) * L / 100.0;
                    const double depth = numerics::interpolate_between_points(x, 0.0, L, p1(2), p2(2));
                    sum += soil_table_slope(depth, 0.0, spring, element.interpolation_method);
                }
                // A mean slope of 1000 over a length of 2 gives 1000 to each end node; an inner
                // node collects the halves of both its elements.
                const double half = 0.5 * (sum / 100.0) * g.length;
                for (std::size_t node : {static_cast<std::size_t>(e), static_cast<std::size_t>(e) + 1}) {
                    if (lateral) {
                        node_springs[node](0) += half;
                        node_springs[node](1) += half;
                    } else {
                        node_springs[node](2) += half;
                    }
                }
            }
        }
        Eigen::MatrixXd& S = *body.external_stiffness;
        Eigen::MatrixXd J = Eigen::MatrixXd::Zero(3, n);
        for (std::size_t node = 0; node < node_springs.size(); ++node) {
            if (node_springs[node].isZero(0.0)) continue;
            const vector3 r = body_node_position(body, static_cast<std::int32_t>(node) + 1);
            // J is reused from node to node, so the identity block of the previous node has to go.
            J.setZero();
            J.block<3, 3>(0, 0) = A.transpose();
            J.block<3, 3>(0, 3) = -numerics::skew_matrix(r);
            // Node index 1 has its translations at columns 6 to 8, index 2 at 12 to 14. Index 0 is
            // the reference node, whose motion is already in the first six columns.
            if (node > 0) J.block<3, 3>(0, 6 * static_cast<Eigen::Index>(node)) = matrix3::Identity();
            S += J.transpose() * node_springs[node].asDiagonal() * J;
        }
    }
}

void add_soil_stiffness(soil_element_list* list, std::span<main_body_type> main_bodies, structure_type& structure) {
    if (!list) return;
    for (soil_element_type& element : list->elements) add_soil_element_stiffness(element, main_bodies, structure);
}

}  // namespace multibody
