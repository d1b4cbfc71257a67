#include "multibody/topology/main_body_build.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>

#include "multibody/body/main_body.hpp"
#include "multibody/body/structure_body.hpp"
#include "multibody/constraint/constraint_input.hpp"
#include "multibody/body/c2_def.hpp"
#include "multibody/topology/orientation.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/topology/topology.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

void stop_with(const std::string& message, const std::string& reason) {
    const numerics::error_lines_since logged;
    numerics::log(message);
    numerics::log("*** ERROR *** The model is not opened");
    numerics::stop_program_after_log(reason, logged);
}

// Curve parameters of the nodes along the centre line: the chord length from
// the first section over the total chord length.
// A centre line that cannot be fitted (sections missing) stops the model here.
std::vector<double> c2_node_parameters(c2_def_type& c2) {
    if (!c2.ready) setup_c2_curve(c2);
    const auto nsec = c2.sec.size();
    std::vector<double> q(nsec, 0.0);
    // Measured from the first section, not from the main body's origin: a centre
    // line that starts off the origin still has its first node at parameter 0,
    // as the centre line's own curve parameter has.
    for (std::size_t k = 1; k < nsec; ++k) q[k] = q[k - 1] + (c2.sec[k].position - c2.sec[k - 1].position).norm();
    if (nsec > 0 && q.back() > 0.0) {
        const double total = q.back();
        for (double& value : q) value /= total;
        q.back() = 1.0;
    }
    return q;
}

// Zeroes a shear-centre offset of a "jtp"-damped element, which that damping
// kind cannot represent, and says so.
void clear_shear_centre(double& value, const char* which, bool uniform) {
    if (std::abs(value) <= 1e-8) return;
    value = 0.0;
    if (uniform) {
        numerics::log("*** INFO *** ", which, " not in elastic center, set to zero internally!");
    } else {
        numerics::log("*** WARNING *** ", which, " not in elastic center, set to zero internally!");
        numerics::log("                To avoid this limitation use DAMPING_POSDEF instead!");
    }
}

void chain_bodies(topology_type& topology, const std::string& name, std::int32_t node) {
    if (!topology.orientation_input) topology.orientation_input = std::make_unique<orientation_input_type>();
    orientation_input_type& orientation = *topology.orientation_input;
    append_relative_orientation(orientation.relative_orientations);
    ++orientation.n_relative_orientations;
    relative_orientation_type& relative = orientation.relative_orientations.back();
    relative.body1_name = name;
    relative.body2_name = name;
    relative.node1 = node;
    relative.node2 = node;
    relative.euler_parameters = {1.0, 0.0, 0.0, 0.0};

    if (!topology.constraint_input) topology.constraint_input = std::make_shared<constraint_input_type>();
    constraint_input_type& constraints = *topology.constraint_input;
    append_fix1(constraints.fix1);
    ++constraints.n_fix1;
    fix1_input_type& joint = constraints.fix1.back();
    joint.mbdy1 = name;
    joint.mbdy2 = name;
    joint.node1 = node;
    joint.node2 = node;
    joint.next_body1 = 0;  // the body that ends at the node
    joint.next_body2 = 1;  // the body that starts at it
}

}  // namespace

void append_body_index(std::vector<std::int32_t>& body_indices, std::int32_t& n_body_indices) {
    body_indices.push_back(0);
    ++n_body_indices;
}

namespace {

// A complete centre line whose polyline folds back or whose sections merge
// cannot carry the main body's elements: refused with the main body and
// section.
// (An incomplete one is refused by the fit, which it cannot pass.)
void check_centre_line(const main_body_type& main_body, const std::string& name) {
    if (!main_body.c2_def) return;
    const c2_def_type& c2 = *main_body.c2_def;
    if (c2.nsec < 2 || c2.sec.size() != static_cast<std::size_t>(c2.nsec)) return;
    const c2_line_fault fault = find_c2_line_fault(c2.sec);
    if (fault.section == 0) return;
    stop_with("*** ERROR *** Centre line (c2_def) of main body " + name + ", section " +
                  std::to_string(fault.section) + ": " + fault.what,
              "centre line of main body " + name + " is no beam");
}

// A concentrated mass enters the body mass matrix as it is: a negative mass
// or an inertia tensor that is not positive semi-definite makes that matrix
// indefinite, and a value that is not finite (or so large that the products of
// the matrices overflow) leaves no matrix at all. Refused with the main body,
// the mass (counted from 1 in the order of the commands) and each value at
// fault as the command writes it.
void check_concentrated_masses(const main_body_type& main_body, const std::string& name) {
    for (std::size_t q = 0; q < main_body.concentrated_masses.size(); ++q) {
        const concentrated_mass_type& m = main_body.concentrated_masses[q];
        const std::array<double, 10> values{m.offset[0],  m.offset[1],  m.offset[2],  m.mass,
                                            m.inertia[0], m.inertia[1], m.inertia[2], m.products[0],
                                            m.products[1], m.products[2]};
        // A mass set up without a command has no texts: its values as read.
        const auto text = [&](std::size_t k) {
            return m.texts[k].empty() ? numerics::log_value(values[k]) : m.texts[k];
        };
        std::vector<std::string> faults;
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (std::isfinite(values[k]) && std::abs(values[k]) <= largest_concentrated_mass_value) continue;
            faults.push_back(concentrated_mass_size_fault(k, text(k)));
        }
        if (faults.empty() && m.mass < 0.0) {
            faults.push_back("the mass " + text(3) + " is negative - a mass of 0 or more is expected");
        } else if (faults.empty()) {
            Eigen::Matrix3d tensor;
            tensor << m.inertia[0], -m.products[0], -m.products[1],  //
                -m.products[0], m.inertia[1], -m.products[2],        //
                -m.products[1], -m.products[2], m.inertia[2];
            // Positive semi-definite up to round-off of its largest entry.
            const double size = tensor.cwiseAbs().maxCoeff();
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(tensor, Eigen::EigenvaluesOnly);
            if (eigen.eigenvalues().minCoeff() < -1e-12 * size) {
                std::string entries = "Ixx " + text(4) + ", Iyy " + text(5) + ", Izz " + text(6);
                const bool products_given =
                    !m.texts[7].empty() || m.products != std::array<double, 3>{0.0, 0.0, 0.0};
                if (products_given) {
                    entries += " with the products Ixy " + text(7) + ", Ixz " + text(8) + ", Iyz " + text(9);
                }
                faults.push_back("the inertia tensor of " + entries +
                                 " is not positive semi-definite - its smallest principal moment is " +
                                 numerics::log_value(eigen.eigenvalues().minCoeff()));
            }
        }
        if (faults.empty()) continue;
        const std::string mass_name = "Concentrated mass " + std::to_string(q + 1) + " of main body " + name + ": ";
        for (std::size_t k = 0; k + 1 < faults.size(); ++k) numerics::log("*** ERROR *** ", mass_name + faults[k]);
        stop_with("*** ERROR *** " + mass_name + faults.back(), "concentrated mass of main body " + name + " refused");
    }
}

}  // namespace

void build_main_bodies(structure_type& structure, topology_type& topology) {
    for (std::size_t index = 0; index < topology.main_bodies.size(); ++index) {
        main_body_type& main_body = topology.main_bodies[index];
        const std::string name(numerics::trim_trailing_blanks(main_body.name));
        check_centre_line(main_body, name);
        check_concentrated_masses(main_body, name);

        // The node count of a c2_def main body is its section count, taken below.
        if (main_body.node_distribution != "c2_def" && main_body.nbodies > main_body.nnodes - 1) {
            stop_with("*** ERROR *** ERROR - More bodies than elements on main_body: " + name,
                      "More bodies than elements on main_body: " + name);
        }

        const bool uniform = main_body.node_distribution == "uniform";
        double du = 0.0;
        if (uniform) {
            const auto nnodes = static_cast<std::size_t>(std::max(main_body.nnodes, 0));
            main_body.node_parameters.assign(nnodes, 0.0);
            if (nnodes > 1) du = 1.0 / static_cast<double>(nnodes - 1);
            for (std::size_t k = 0; k + 1 < nnodes; ++k) main_body.node_parameters[k] = static_cast<double>(k) * du;
            if (nnodes > 0) main_body.node_parameters.back() = 1.0;
        } else if (main_body.node_distribution == "c2_def" && main_body.c2_def) {
            main_body.node_parameters = c2_node_parameters(*main_body.c2_def);
            main_body.nnodes = main_body.c2_def->nsec;
        } else {
            continue;  // no node distribution: no bodies
        }
        if (main_body.nbodies < 1) continue;
        if (!main_body.c2_def || !main_body.timoshenko_input) {
            stop_with("*** ERROR *** No centre line or Timoshenko section data on main_body: " + name,
                      "No centre line or Timoshenko section data on main_body: " + name);
        }
        if (main_body.nbodies > main_body.nnodes - 1) {
            stop_with("*** ERROR *** ERROR - More bodies than elements on main_body: " + name,
                      "More bodies than elements on main_body: " + name);
        }

        std::int32_t total = 1;
        std::int32_t elements_left = main_body.nnodes - 1;
        vector3 v = vector3::Zero();
        for (std::int32_t b = 1; b <= main_body.nbodies; ++b) {
            append_body(structure);
            append_body_index(main_body.body_indices, main_body.n_body_indices);
            main_body.body_indices.back() = structure.n_bodies - 1;
            structure_body_type& body = structure.bodies.back();

            body.name = main_body.nbodies == 1 ? name : name + "_" + std::to_string(b);
            if (main_body.gravity) body.body_gravity = *main_body.gravity;
            body.damping_kind = main_body.damping_kind;

            if (main_body.body_distribution == "auto_old") {
                const std::int32_t h = (main_body.nnodes - 1) / main_body.nbodies;
                body.n_elements = b == 1 ? (main_body.nnodes - 1) - (main_body.nbodies - 1) * h : h;
            } else {
                body.n_elements = elements_left / (main_body.nbodies - b + 1);
                elements_left -= body.n_elements;
            }
            total += body.n_elements;
            body.elements.assign(static_cast<std::size_t>(body.n_elements), beam_element_type{});

            for (std::int32_t e = 1; e <= body.n_elements; ++e) {
                beam_element_type& element = body.elements[e - 1];
                const std::int32_t g = total - body.n_elements + e - 1;  // main-body node of its end 1
                const double s1 = uniform ? (g - 1) * du : main_body.node_parameters[g - 1];
                const double s2 = uniform ? g * du : main_body.node_parameters[g];
                interpolate_timoshenko_section(*main_body.timoshenko_input, *main_body.c2_def, s1, s2, v,
                                               element.geometry, element.section);
                if (main_body.damping_kind == "jtp") {
                    clear_shear_centre(element.section.x_sh, "Shear center x location", uniform);
                    clear_shear_centre(element.section.y_sh, "Shear center y location", uniform);
                }
                // Pairs (mass factor, stiffness factor) per axis: values (j, j + 3).
                for (int j = 0; j < 3; ++j) {
                    element.element_damping_coefficients[2 * j] = main_body.damping[j];
                    element.element_damping_coefficients[2 * j + 1] = main_body.damping[j + 3];
                }
            }
            const element_geometry_type& last = body.elements.back().geometry;
            v += last.r1 + last.r12;

            // Concentrated masses on the body's nodes (main-body nodes first .. total).
            // A mass on the node shared with the previous body was placed on that
            // body, so that it is counted once.
            const std::int32_t first_node = total - body.n_elements;
            std::vector<const concentrated_mass_type*> on_body;
            for (const concentrated_mass_type& mass : main_body.concentrated_masses) {
                if (mass.node < first_node || mass.node > total) continue;
                if (b > 1 && mass.node == first_node) continue;
                on_body.push_back(&mass);
            }
            std::stable_sort(on_body.begin(), on_body.end(),
                             [](const concentrated_mass_type* x, const concentrated_mass_type* y) { return x->node < y->node; });
            for (const concentrated_mass_type* mass : on_body) {
                if (uniform && mass->node > 1 && mass->node < main_body.nnodes) {
                    numerics::log("*** WARNING *** Concentrated mass on body with uniform node distribution");
                    numerics::log("                Position might be uncertain - continuing");
                }
                append_body_concentrated_mass(body.concentrated_masses, body.n_body_concentrated_masses);
                body_concentrated_mass_type& placed = body.concentrated_masses.back();
                placed.node = mass->node - first_node + 1;
                placed.offset = vector3(mass->offset[0], mass->offset[1], mass->offset[2]);
                placed.mass = mass->mass;
                placed.inertia << mass->inertia[0], -mass->products[0], -mass->products[1],
                                  -mass->products[0], mass->inertia[1], -mass->products[2],
                                  -mass->products[1], -mass->products[2], mass->inertia[2];
            }

            dimension_body(body, structure.element_counter);

            if (main_body.nbodies != 1 && b > 1) chain_bodies(topology, name, first_node);
        }
    }
}

}  // namespace multibody
