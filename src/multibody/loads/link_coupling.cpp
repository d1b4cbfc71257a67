/*
 * Differentiates the loads of a link numerically with respect to the displacements, velocities or
 * accelerations of its bodies and adds the result to their external matrices. One routine serves
 * all three cases by pointing at the matching state vector, external matrix and stored derivative.
 * Each evaluation runs the whole chain from section kinematics through the caller's load routine
 * to the body load vectors, so the bodies themselves are perturbed and then put back. The stored
 * derivative and the symmetry it was added under let a later run replace its own contribution.
 */
#include "multibody/loads/link_coupling.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "multibody/body/body_matrices.hpp"
#include "multibody/loads/link_kinematics.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

enum class coupling_kind { stiffness, damping, mass };

// Perturbation of one degree of freedom (and of a body-axis turn) [m, rad].
constexpr double perturbation = 1e-6;

// What an operation adds to the body for the derivative K.
Eigen::MatrixXd added_part(const Eigen::MatrixXd& K, int symmetry) {
    // Averaging with the transpose keeps the external matrix symmetric: off-diagonal terms 4 and 2
    // both become 3.
    if (symmetry == 1) return 0.5 * (K + K.transpose());
    return K;
}

// The order is fixed: the load routine reads the kinematics set just before it, and the last two
// calls pass on the section loads it has just written.
void evaluate_link_loads(load_link_type& link, const link_load_routine& load_routine) {
    update_link_kinematics(link);
    load_routine();
    distribute_link_loads(link);
    apply_link_point_loads(link);
}

// Entry i belongs to body i, so the copies must be taken from the same, unchanged body list.
void restore_loads(load_link_type& link, const std::vector<Eigen::VectorXd>& loads) {
    for (std::size_t i = 0; i < link.bodies.size(); ++i) link.bodies[i].load_vector = loads[i];
}

// Handles the bodies one after another. Only body b is perturbed and only its own load vector is
// differenced, so coupling terms between two bodies of the link are not formed.
void form_coupling(load_link_type& link, const link_load_routine& load_routine, int symmetry, coupling_kind kind) {
    if (link.body_couplings.size() != link.bodies.size()) link.body_couplings.resize(link.bodies.size());
    for (std::size_t b = 0; b < link.bodies.size(); ++b) {
        structure_body_type& body = link.bodies[b];
        body_coupling_type& coupling = link.body_couplings[b];
        const Eigen::Index n = body.n_dofs;

        // The pointers start on the stiffness case and are redirected for the other two;
        // everything below works through them.
        Eigen::MatrixXd* K = &coupling.stiffness;
        int* added_under = &coupling.stiffness_symmetry;
        std::optional<Eigen::MatrixXd>* external = &body.external_stiffness;
        Eigen::VectorXd* state = &body.displacements;
        if (kind == coupling_kind::damping) {
            K = &coupling.damping;
            added_under = &coupling.damping_symmetry;
            external = &body.external_damping;
            state = &body.velocities;
        } else if (kind == coupling_kind::mass) {
            K = &coupling.mass;
            added_under = &coupling.mass_symmetry;
            external = &body.external_mass;
            state = &body.accelerations;
        }

        // An empty matrix marks a first run, with nothing to take back. Otherwise the earlier part
        // is removed under the symmetry stored with it, as the setting may differ this time.
        if (K->size() == 0) {
            *K = Eigen::MatrixXd::Zero(n, n);
            if (kind == coupling_kind::stiffness) allocate_body_external_stiffness(body);
            if (kind == coupling_kind::damping) allocate_body_external_damping(body);
            if (kind == coupling_kind::mass) allocate_body_external_mass(body);
        } else {
            // The earlier run on this link is taken back as it was added.
            if (*external) **external -= added_part(*K, *added_under);
            K->setZero();
        }

        std::vector<Eigen::VectorXd> saved_loads;
        saved_loads.reserve(link.bodies.size());
        for (const structure_body_type& each : link.bodies) saved_loads.push_back(each.load_vector);

        evaluate_link_loads(link, load_routine);
        // Includes whatever the load vector held before the evaluation. The perturbed runs start
        // from the same saved vectors, so that share cancels in the difference.
        const Eigen::VectorXd reference_loads = body.load_vector;

        const Eigen::Vector4d q0 = body.euler_parameters;
        const matrix3 A0 = body.body_rotation_matrix;
        const Eigen::VectorXd saved_state = *state;
        const double c = std::cos(0.5 * perturbation);
        const double s = std::sin(0.5 * perturbation);
        for (Eigen::Index j = 0; j < n; ++j) {
            // Loads accumulate on the bodies, so without this reset each column would also contain
            // the loads of the evaluations before it.
            restore_loads(link, saved_loads);
            *state = saved_state;
            // Turns cannot be applied by adding to the displacement entries, so DOFs 4 to 6 go
            // through the Euler parameters. These hold the scalar part first: j = 3 sets dq(1),
            // the turn about the first body axis, with the sine of half the angle.
            if (kind == coupling_kind::stiffness && j >= 3 && j < 6) {
                Eigen::Vector4d dq(c, 0.0, 0.0, 0.0);
                dq(j - 2) = s;
                body.euler_parameters = numerics::euler_parameter_product_transformed(q0, dq);
                // The matrix has to follow the parameters, since the link kinematics build the
                // section frames from it.
                body.body_rotation_matrix = numerics::euler_parameters_to_matrix(body.euler_parameters);
            } else {
                (*state)(j) += perturbation;
            }
            evaluate_link_loads(link, load_routine);
            // The minus sign turns a restoring load into a positive term: a spring of 1000 N/m
            // changes the load by -0.001 N for 1e-6 m, which gives 1000.
            K->col(j) = -(body.load_vector - reference_loads) / perturbation;
            // Copies are put back instead of turning in reverse, so no rounding builds up from
            // column to column.
            body.euler_parameters = q0;
            body.body_rotation_matrix = A0;
        }

        if (*external) **external += added_part(*K, symmetry);
        *added_under = symmetry;
        *state = saved_state;
        // Needed before the next body as well, whose saved copies and reference loads start from
        // these vectors.
        restore_loads(link, saved_loads);
    }
}

}  // namespace

void link_stiffness_matrix(load_link_type& link, const link_load_routine& load_routine, int symmetry) {
    form_coupling(link, load_routine, symmetry, coupling_kind::stiffness);
}

// Displacements stay fixed while the velocities are perturbed, so the columns hold only the
// velocity-dependent part of the loads.
void link_damping_matrix(load_link_type& link, const link_load_routine& load_routine, int symmetry) {
    form_coupling(link, load_routine, symmetry, coupling_kind::damping);
}

void link_mass_matrix(load_link_type& link, const link_load_routine& load_routine, int symmetry) {
    form_coupling(link, load_routine, symmetry, coupling_kind::mass);
}

}  // namespace multibody
