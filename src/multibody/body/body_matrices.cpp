#include "multibody/body/body_matrices.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "multibody/body/newmark.hpp"
#include "multibody/body/timoshenko_element.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/numerics_error.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

void allocate_square(std::optional<Eigen::MatrixXd>& field, int n) {
    if (field) return;
    field = Eigen::MatrixXd::Zero(n, n);
}

std::string trimmed(const std::string& text) { return std::string(numerics::trim_trailing_blanks(text)); }

// Block (I, J) of four 3 x 3 blocks: out(I, J) = R X(I, J) R^T.
matrix12 element_to_body(const matrix12& X, const matrix3& R) {
    matrix12 out;
    for (int I = 0; I < 4; ++I)
        for (int J = 0; J < 4; ++J) out.block<3, 3>(3 * I, 3 * J).noalias() = R * X.block<3, 3>(3 * I, 3 * J) * R.transpose();
    return out;
}

// out(I, J) = R^T X(I, J) R.
matrix12 body_to_element(const matrix12& X, const matrix3& R) {
    matrix12 out;
    for (int I = 0; I < 4; ++I)
        for (int J = 0; J < 4; ++J) out.block<3, 3>(3 * I, 3 * J).noalias() = R.transpose() * X.block<3, 3>(3 * I, 3 * J) * R;
    return out;
}

// Adds a symmetric 12 x 12 element matrix into an elastic body matrix through
// its upper triangle and mirrors it. Element rows below `first` (6 for the
// body's first element, whose node 1 is the reference node) are not assembled.
void add_element_matrix(Eigen::MatrixXd& target, const matrix12& element, int offset, int first) {
    for (int j = first; j < 12; ++j)
        for (int i = first; i <= j; ++i) {
            target(offset + i, offset + j) += element(i, j);
            target(offset + j, offset + i) = target(offset + i, offset + j);
        }
}

// The 12 end displacements (or velocities) of element k: for element 1 six zeros
// (node 1) followed by the first six elastic entries.
vector12 element_end_state(const Eigen::VectorXd& state, int r, int k) {
    vector12 q = vector12::Zero();
    if (k == 1) {
        q.tail<6>() = state.segment<6>(r);
    } else {
        q = state.segment<12>(r + 6 * (k - 2));
    }
    return q;
}

constexpr const char* mass_not_definite = "MATRIX IS NOT DEFINITE: MASS MATRIX IN BODY: ";
constexpr const char* damping_not_definite = "MATRIX IS NOT DEFINITE: DAMPING MATRIX IN BODY: ";
constexpr const char* stiffness_not_definite = "MATRIX IS NOT DEFINITE: STIFNESS MATRIX IN BODY: ";

void check_definite(const Eigen::MatrixXd& matrix, const structure_body_type& body, const char* message) {
    const int e = static_cast<int>(matrix.rows());
    if (!check_matrix_definite(e, matrix.data(), e)) return;
    numerics::stop_program_logged(std::string(message) + trimmed(body.name));
}

// The definiteness test of an elastic matrix, run before anything decomposes
// the matrices: a non-finite entry (section values so large that the element
// integrals overflow) fails it at once with a line naming the matrix, then the
// test's own refusal line.
void check_finite(const Eigen::MatrixXd& matrix, const structure_body_type& body, const char* matrix_name,
                  const char* message) {
    const int e = static_cast<int>(matrix.rows());
    if (matrix_entries_finite(e, matrix.data(), e)) return;
    numerics::log("*** ERROR *** The ", matrix_name, " of body ", trimmed(body.name),
                  " holds a non-finite entry (Inf or NaN); the body's section data must give finite matrices");
    numerics::stop_program_logged(std::string(message) + trimmed(body.name));
}

}  // namespace

void allocate_body_external_stiffness(structure_body_type& body) { allocate_square(body.external_stiffness, body.n_dofs); }
void allocate_body_external_damping(structure_body_type& body) { allocate_square(body.external_damping, body.n_dofs); }
void allocate_body_external_mass(structure_body_type& body) { allocate_square(body.external_mass, body.n_dofs); }

void allocate_body_added_mass(structure_body_type& body) {
    if (body.added_mass) return;
    body.added_mass = Eigen::MatrixXd::Zero(body.n_dofs, body.n_dofs);
    body.added_mass_body_axes = Eigen::MatrixXd::Zero(body.n_dofs, body.n_dofs);
}

bool matrix_entries_finite(int n, const double* a, int lda) {
    for (int j = 0; j < n; ++j) {
        const double* column = a + static_cast<std::ptrdiff_t>(j) * lda;
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(column[i])) return false;
    }
    return true;
}

bool check_matrix_definite(int n, const double* a, int lda) {
    if (n <= 0) return false;
    // An eigenvalue solve of a matrix holding Inf or NaN iterates to its limit
    // for nothing (seconds for a body of a few hundred DOFs): such a matrix
    // fails at once.
    if (!matrix_entries_finite(n, a, lda)) return true;
    std::vector<std::complex<double>> w(static_cast<std::size_t>(n));
    numerics::real_eigenvalues_sorted(n, a, lda, w.data());
    // A failed solve leaves NaN eigenvalues (as does a matrix holding NaN),
    // which a sign test would count as positive: such a matrix is not shown
    // to be definite.
    if (numerics::get_numerics_error() != 0) return true;
    if (std::any_of(w.begin(), w.end(), [](const std::complex<double>& value) { return std::isnan(value.real()); }))
        return true;
    auto sign = [](const std::complex<double>& value) { return value.real() >= 0.0 ? 1 : -1; };
    const int s1 = sign(w[0]);
    for (int i = 1; i < n; ++i)
        if (sign(w[static_cast<std::size_t>(i)]) != s1) return true;
    return false;
}

matrix6 body_inertia_about_point(const structure_body_type& body, const vector3& point) {
    const matrix3& A = body.body_rotation_matrix;
    const matrix3 Mtt = body.mass_rr.topLeftCorner<3, 3>();
    const matrix3 Mtw = body.mass_rr.topRightCorner<3, 3>();
    const matrix3 Mww = body.mass_rr.bottomRightCorner<3, 3>();
    const vector3 d = body.displacements.head<3>() - point;
    const matrix3 D = numerics::skew_matrix(d);
    const matrix3 X = Mtw * A.transpose();
    matrix6 G;
    G.topLeftCorner<3, 3>() = Mtt;
    G.topRightCorner<3, 3>() = X - Mtt * D;
    G.bottomLeftCorner<3, 3>() = G.topRightCorner<3, 3>().transpose();
    G.bottomRightCorner<3, 3>() = A * Mww * A.transpose() + D * X + X * D - Mtt * D * D;
    return G;
}

void assemble_body_matrices(structure_body_type& body, bool frame_step, bool update_elements,
                            const newmark_type& newmark) {
    const int r = body.n_reference_dofs;
    const int e = body.n_elastic_dofs;
    const int t = body.n_translation_coordinates;
    const double a0 = newmark.inv_beta_dt2;
    const double a1 = newmark.gamma_over_beta_dt;
    const double b = newmark.bdynamic;

    // 1-4: reset of the per-call terms, frame, element frame terms, concentrated masses.
    body.mass_rr.setZero();
    body.mass_er.setZero();
    body.step_work_vector.setZero();
    body.condensed_ready = 0;
    update_body_frame(body, frame_step, newmark);
    body_frame_terms frame;
    body_rotation_terms(body.velocities.segment<3>(t), body.body_rotation_matrix, frame);
    update_body_concentrated_masses(body);

    // Element row i (0-based) of element k goes to elastic row offset(k) + i.
    auto offset = [](int k) { return 6 * (k - 2); };
    auto first_row = [](int k) { return k == 1 ? 6 : 0; };

    if (body.matrices_pending != 0) {
        body.matrices_pending = 0;
        if (body.added_mass) *body.added_mass = *body.added_mass_body_axes;
        body.stiffness_ee.setZero();
        body.damping_ee.setZero();
        body.mass_ee.setZero();
        for (int k = 1; k <= body.n_elements; ++k) {
            beam_element_type& element = body.elements[k - 1];
            element_inertia_terms(element, element_end_state(body.displacements, r, k),
                                  element_end_state(body.velocities, r, k), frame);
            const matrix3& R = element.geometry.element_frame;
            matrix12 K, C;
            timoshenko_stiffness(element.section, element.geometry.length, K);
            element.element_stiffness_body = element_to_body(K, R);
            const matrix12 M = body_to_element(element.M_ff, R);
            if (body.damping_kind == "jtp") {
                proportional_damping(element.element_damping_coefficients, M, K, C);
            } else if (body.damping_kind == "pos") {
                posdef_damping(M, K, element.element_damping_coefficients, C, element.section, element.geometry.length);
            } else {
                C.setZero();
            }
            element.element_damping_body = element_to_body(C, R);
            add_element_matrix(body.stiffness_ee, element.element_stiffness_body, offset(k), first_row(k));
            add_element_matrix(body.damping_ee, element.element_damping_body, offset(k), first_row(k));
            add_element_matrix(body.mass_ee, element.M_ff, offset(k), first_row(k));
        }
        for (const body_concentrated_mass_type& c : body.concentrated_masses) {
            if (c.node < 2) continue;  // node 1 is the frame's reference node
            body.mass_ee.block<6, 6>(6 * (c.node - 2), 6 * (c.node - 2)) += c.node_mass_matrix;
        }

        check_finite(body.mass_ee, body, "mass matrix", mass_not_definite);
        check_finite(body.damping_ee, body, "damping matrix", damping_not_definite);
        check_finite(body.stiffness_ee, body, "stiffness matrix", stiffness_not_definite);

        // Effective elastic block K + b (a0 M + a1 C) plus the couplings.
        body.effective_ee = b * a0 * body.mass_ee + b * a1 * body.damping_ee + body.stiffness_ee;
        if (body.external_stiffness) body.effective_ee += body.external_stiffness->bottomRightCorner(e, e);
        if (body.external_damping) body.effective_ee += b * a1 * body.external_damping->bottomRightCorner(e, e);
        if (body.external_mass) body.effective_ee += a0 * body.external_mass->bottomRightCorner(e, e);
        if (body.added_mass) body.effective_ee += a0 * body.added_mass->bottomRightCorner(e, e);

        // Factor (status left in the numerics status word).
        if (newmark.symmetry == 1) {
            const int bw = body.band_width;
            body.band_factor_ee = Eigen::MatrixXd::Zero(bw, e);
            for (int j = 0; j < e; ++j)
                for (int i = 1; i <= std::min(j + 1, bw); ++i) body.band_factor_ee(bw - i, j) = body.effective_ee(j + 1 - i, j);
            numerics::band_cholesky_factor(e, body.band_factor_ee.data(), bw, bw - 1, body.band_factor_ee.data(), bw);
        } else {
            numerics::lu_factor(e, body.effective_ee.data(), e, body.work_ee.data(), e, body.pivots_ee.data());
        }
        body.effective_factor_status = numerics::get_numerics_error();

        check_definite(body.mass_ee, body, mass_not_definite);
        check_definite(body.damping_ee, body, damping_not_definite);
        check_definite(body.stiffness_ee, body, stiffness_not_definite);
    }

    // Reference-frame terms, every call.
    for (int k = 1; k <= body.n_elements; ++k) {
        beam_element_type& element = body.elements[k - 1];
        if (update_elements) {
            element_inertia_terms(element, element_end_state(body.displacements, r, k),
                                  element_end_state(body.velocities, r, k), frame);
        }
        for (int i = 0; i < 3; ++i) body.mass_rr(i, i) += element.m_RR(i, i);
        body.mass_rr.block<3, 3>(0, 3) += element.m_Rtheta;
        body.mass_rr.block<3, 3>(3, 0) += element.m_Rtheta.transpose();
        body.mass_rr.block<3, 3>(3, 3) += element.I_theta;
        for (int c = first_row(k); c < 12; ++c)
            for (int i = 0; i < 3; ++i) {
                body.mass_er(offset(k) + c, i) += element.m_Rf(i, c);
                body.mass_er(offset(k) + c, 3 + i) += element.m_thetaf(i, c);
            }
        body.step_work_vector.segment<3>(0) += element.Q_R;
        body.step_work_vector.segment<3>(3) += element.Q_theta;
        for (int c = first_row(k); c < 12; ++c) body.step_work_vector(r + offset(k) + c) += element.Q_f(c);
    }
    for (const body_concentrated_mass_type& c : body.concentrated_masses) {
        body.mass_rr.block<3, 3>(0, 0) += c.mass_translation;
        body.mass_rr.block<3, 3>(0, 3) += c.mass_translation_rotation;
        body.mass_rr.block<3, 3>(3, 0) += c.mass_translation_rotation.transpose();
        body.mass_rr.block<3, 3>(3, 3) += c.mass_rotation;
        if (c.node >= 2) {
            const int row = 6 * (c.node - 2);
            body.mass_er.block<6, 3>(row, 0) += c.mass_translation_node.transpose();
            body.mass_er.block<6, 3>(row, 3) += c.mass_rotation_node.transpose();
        }
    }

    // Gravity along the positive global z axis, added to the loads.
    const double g = body.body_gravity;
    body.load_vector.head(r) += g * body.mass_rr.row(2).transpose();
    body.load_vector.tail(e) += g * body.mass_er.col(2);
    for (beam_element_type& element : body.elements) element.element_gravity_loads += g * element.m_Rf.row(2).transpose();

    // Added mass turned into the current orientation: T B T^T with T = diag(A, I, I).
    if (body.added_mass) {
        const matrix3& A = body.body_rotation_matrix;
        const Eigen::MatrixXd& B = *body.added_mass_body_axes;
        Eigen::MatrixXd& M = *body.added_mass;
        M.topLeftCorner<3, 3>() = A * B.topLeftCorner<3, 3>() * A.transpose();
        M.block<3, 3>(0, 3) = A * B.block<3, 3>(0, 3);
        M.block<3, 3>(3, 0) = M.block<3, 3>(0, 3).transpose();
        M.block(0, r, 3, e) = A * B.block(0, r, 3, e);
        M.block(r, 0, e, r) = M.block(0, r, r, e).transpose();
    }

    // Reference and coupling blocks of the effective matrix.
    body.effective_rr = b * a0 * body.mass_rr;
    for (int j = 0; j < r; ++j)
        for (int i = j + 1; i < r; ++i) body.effective_rr(i, j) = body.effective_rr(j, i);
    body.effective_er = b * a0 * body.mass_er;
    body.effective_re = body.effective_er.transpose();
    auto add_coupling = [&](const std::optional<Eigen::MatrixXd>& matrix, double factor) {
        if (!matrix) return;
        body.effective_rr += factor * matrix->topLeftCorner(r, r);
        body.effective_er += factor * matrix->bottomLeftCorner(e, r);
        body.effective_re += factor * matrix->topRightCorner(r, e);
    };
    add_coupling(body.external_stiffness, 1.0);
    add_coupling(body.external_damping, b * a1);
    add_coupling(body.external_mass, b * a0);
    add_coupling(body.added_mass, b * a0);
}

}  // namespace multibody
