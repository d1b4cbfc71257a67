/*
 * Checks how a linear turbine model is reduced to a few structural coordinates and assembled into
 * first-order open-loop matrices. Most tests follow the same path: the coordinates are numbered by
 * setup_phi_indices, the basis PHI is built by setup_phi_matrix from mass and stiffness, and
 * setup_openloop_matrices then projects the structure onto PHI and adds aerodynamic states and
 * inputs. Hand-filled models give results that can be computed independently, while the fixture
 * turbine covers bearings, several bodies and repeated blades. Failures are observed through
 * run_flags::abort and captured log lines, so tests use fresh flags wherever an earlier abort
 * could mislead.
 */
#include "computation/system/model_reduction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <Eigen/Eigenvalues>

#include "computation/model/linear_model_fixture.hpp"
#include "computation/model/translation_fixture.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"

namespace computation {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Sorts by imaginary part and then real part, so two spectra of the same size can be compared
// index by index. The member of a conjugate pair with negative imaginary part therefore comes
// first. Eigenvectors are not computed.
std::vector<std::complex<double>> model_reduction_eigenvalues(const MatrixXd& a) {
    Eigen::EigenSolver<MatrixXd> es(a, false);
    std::vector<std::complex<double>> w(es.eigenvalues().data(), es.eigenvalues().data() + a.rows());
    std::sort(w.begin(), w.end(), [](auto x, auto y) { return x.imag() != y.imag() ? x.imag() < y.imag() : x.real() < y.real(); });
    return w;
}

// A model of one body of n_elem elements on the ground-fixed substructure,
// its matrices filled by hand, point 0 only.
linear_model one_body_model(int n_elem, int nbearings = 0) {
    // Three substructures are requested, but just the first gets a body, with one list entry per
    // element. The DOF bookkeeping below is then written by hand and must agree with itself,
    // because later index arithmetic relies on it.
    linear_model model = testing::make_linear_model({{std::vector<double>(static_cast<std::size_t>(n_elem), 1.0)}, {}, {}});
    substructure_type& sub = model.substructure(1);
    body_type& body = sub.body[0];
    body.nbearings = nbearings;
    body.bearing.resize(static_cast<std::size_t>(nbearings));
    for (int k = 0; k < nbearings; ++k) {
        // Signs alternate from -1, so code that ignored axis_sign would show on the first bearing.
        // The index is 1-based and puts the bearings ahead of the elastic DOFs in the body.
        body.bearing[static_cast<std::size_t>(k)].axis_sign = k % 2 == 0 ? -1.0 : 1.0;
        body.bearing[static_cast<std::size_t>(k)].dof_index = k + 1;
    }
    body.ndofs = 6 * n_elem + nbearings;
    body.first_dof = 1;
    body.last_dof = body.ndofs;
    sub.ndofs = body.ndofs;
    sub.first_dof = 1;
    sub.last_dof = body.ndofs;
    for (int s = 2; s <= 3; ++s) {
        // An empty range is encoded as last = first - 1. With 20 elements and no bearings the body
        // owns DOFs 1 to 120, so substructures 2 and 3 get first 121 and last 120 and contribute
        // no structural DOFs.
        model.substructure(s).first_dof = body.ndofs + 1;
        model.substructure(s).last_dof = body.ndofs;
        model.substructure(s).body_aero.resize(1);
        model.substructure(s).state[0].aero_points.resize(1);
    }
    model.dimensions.nblades = 3;
    model.dimensions.ndofs = body.ndofs;
    model.dimensions.ndofs3 = body.ndofs;
    model.dimensions.ndofs_n = body.ndofs;
    model.dimensions.ndofs_one = body.ndofs;
    structural_matrices_type& sm = model.structural_matrices[0];
    for (MatrixXd* a : {&sm.tm, &sm.g, &sm.c, &sm.tk, &sm.tk_elas}) a->setZero(body.ndofs, body.ndofs);
    // Three columns per element plus one per bearing, which is the count setup_phi_indices arrives
    // at for a flexible body. A test that wants another number of modes must resize this block
    // itself.
    sub.state[0].body[0].reduction_basis.setZero(body.ndofs, 3 * n_elem + nbearings);
    return model;
}

// A clamped uniform beam of 6-DOF nodes: consistent Euler-Bernoulli bending
// in both planes (ux with rot y, uy with rot x), bars in extension and torsion.
void fill_beam(structural_matrices_type& sm, int n_elem, int offset, double ei, double mu, double length) {
    // Contributions are added to tm and tk_elas, so both must already be sized and zeroed, as
    // one_body_model leaves them. The element vector is ordered deflection, slope, deflection,
    // slope.
    const double h = length / n_elem;
    Eigen::Matrix4d kb, mb;
    kb << 12, 6 * h, -12, 6 * h, 6 * h, 4 * h * h, -6 * h, 2 * h * h, -12, -6 * h, 12, -6 * h, 6 * h, 2 * h * h, -6 * h,
        4 * h * h;
    mb << 156, 22 * h, 54, -13 * h, 22 * h, 4 * h * h, 13 * h, -3 * h * h, 54, 13 * h, 156, -22 * h, -13 * h, -3 * h * h,
        -22 * h, 4 * h * h;
    kb *= ei / (h * h * h);
    mb *= mu * h / 420.0;
    Eigen::Matrix2d kbar, mbar;
    kbar << 1, -1, -1, 1;
    mbar << 2, 1, 1, 2;
    // Node n (1..n_elem) has DOFs offset + 6 (n - 1) + (0..5); node 0 is clamped.
    const auto dof = [&](int node, int c) { return node == 0 ? -1 : offset + 6 * (node - 1) + c; };
    // Each element is scattered into the global matrices twice for bending, once per plane, and
    // twice for the bars. Rows and columns of the clamped node carry index -1 and are skipped,
    // which imposes the clamp by leaving those DOFs out of the system.
    for (int e = 0; e < n_elem; ++e) {
        const std::array<std::array<int, 4>, 2> planes = {{{dof(e, 0), dof(e, 4), dof(e + 1, 0), dof(e + 1, 4)},
                                                           {dof(e, 1), dof(e, 3), dof(e + 1, 1), dof(e + 1, 3)}}};
        for (int p = 0; p < 2; ++p) {
            const double sign = p == 0 ? 1.0 : -1.0;  // uy' = -rot x
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) {
                    const int r = planes[p][a], c = planes[p][b];
                    if (r < 0 || c < 0) continue;
                    // Odd local indices are rotations. The sign flips just the deflection-rotation
                    // couplings of the second plane; for two rotations it cancels, (-1)(-1) = 1,
                    // so the matrices stay symmetric and both planes have equal frequencies.
                    const double s = ((a % 2) == 1 ? sign : 1.0) * ((b % 2) == 1 ? sign : 1.0);
                    sm.tk_elas(r, c) += s * kb(a, b);
                    sm.tm(r, c) += s * mb(a, b);
                }
        }
        // Component 2 is extension and component 5 torsion. Both share the stiffness 50 EI / h,
        // but torsion has 0.01 of the mass, so its frequencies are ten times those of extension
        // and the two families remain distinguishable.
        for (const int c : {2, 5}) {
            const std::array<int, 2> bar = {dof(e, c), dof(e + 1, c)};
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b) {
                    if (bar[a] < 0 || bar[b] < 0) continue;
                    sm.tk_elas(bar[a], bar[b]) += 50.0 * ei / h * kbar(a, b);
                    sm.tm(bar[a], bar[b]) += mu * h / 6.0 * mbar(a, b) * (c == 5 ? 0.01 : 1.0);
                }
        }
    }
}

// Reduces an undamped 120-DOF beam to 60 coordinates and compares its frequencies with the full
// generalized eigenproblem and with beam theory. It then inspects the stored basis block and
// rebuilds PHI from it.
TEST(model_reduction_test, reduced_frequencies_of_a_clamped_beam_are_its_lowest_modes) {
    numerics::use_calling_thread_for_blas();
    const int n_elem = 20;
    linear_model model = one_body_model(n_elem);
    const double ei = 2.0e6, mu = 30.0, length = 10.0;
    fill_beam(model.structural_matrices[0], n_elem, 0, ei, mu, length);
    run_flags flags;
    setup_phi_indices(model, flags);
    ASSERT_FALSE(flags.abort.load());
    ASSERT_EQ(model.dimensions.nphis, 3 * n_elem);
    setup_phi_matrix(model, 0, model.dimensions.nphis, model.dimensions.ndofs, flags);
    ASSERT_FALSE(flags.abort.load());
    openloop_matrices om;
    // No dynamic-stall or inflow states are requested, so the state is the 60 coordinates followed
    // by their 60 velocities and A is 120 by 120. The second true leaves the input matrices out.
    setup_openloop_matrices(model, om, 0, model.dimensions.nphis, 0, 0, true, true, {}, flags);
    ASSERT_FALSE(flags.abort.load());
    const structural_matrices_type& sm = model.structural_matrices[0];
    // Solves K x = w^2 M x on all 120 DOFs. The eigenvalues come in ascending order and are
    // squared frequencies, hence the square root in the comparison below.
    Eigen::GeneralizedSelfAdjointEigenSolver<MatrixXd> full(sm.tk_elas, sm.tm);
    std::vector<double> reduced;
    for (const auto& w : model_reduction_eigenvalues(*om.A)) {
        // With G zero the poles are pure pairs +-i w. The real part is therefore bounded relative
        // to the magnitude, and keeping the positive half leaves one frequency per coordinate, 60
        // from 120 states.
        EXPECT_NEAR(w.real(), 0.0, 1e-6 * std::abs(w));
        if (w.imag() > 0.0) reduced.push_back(w.imag());
    }
    std::sort(reduced.begin(), reduced.end());
    ASSERT_EQ(reduced.size(), 60u);
    for (int i = 0; i < 60; ++i) EXPECT_NEAR(reduced[i], std::sqrt(full.eigenvalues()(i)), 1e-7 * reduced[i]) << i;
    // Bending pairs: the first three cantilever frequencies.
    const double scale = std::sqrt(ei / (mu * std::pow(length, 4)));
    // Roots of the cantilever frequency equation, with w = beta^2 sqrt(EI / (mu L^4)). The scale
    // is about 2.58, which gives roughly 9.1, 56.9 and 159 rad/s.
    const std::array<double, 3> beta = {1.8751, 4.6941, 7.8548};
    // Each frequency appears twice, once per bending plane, so mode k sits at positions 2k and 2k
    // + 1. The first six entries are all bending because the lowest bar frequency, about 287 rad/s
    // in extension, lies above the third pair. Changing the factor 50 or the length can break this
    // order.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(reduced[2 * k], beta[k] * beta[k] * scale, 0.005 * beta[k] * beta[k] * scale);
        EXPECT_NEAR(reduced[2 * k + 1], beta[k] * beta[k] * scale, 0.005 * beta[k] * beta[k] * scale);
    }
    // The body block: M- and K-orthogonal modes, largest component positive.
    const MatrixXd& z = model.substructure(1).state[0].body[0].reduction_basis;
    const MatrixXd mz = z.transpose() * sm.tm * z, kz = z.transpose() * sm.tk_elas * z;
    for (int i = 0; i < 60; ++i) {
        for (int j = 0; j < 60; ++j) {
            if (i == j) continue;
            // The columns have unit Euclidean length, not unit modal mass, so the diagonals are
            // not one. Off-diagonal terms are therefore judged against the geometric mean of the
            // two diagonals.
            EXPECT_NEAR(mz(i, j), 0.0, 1e-9 * std::sqrt(mz(i, i) * mz(j, j)));
            EXPECT_NEAR(kz(i, j), 0.0, 1e-8 * std::sqrt(kz(i, i) * kz(j, j)));
        }
        Eigen::Index row;
        // Finds the row of the largest absolute value. An eigenvector is defined up to its sign,
        // so this rule is what makes the basis reproducible.
        z.col(i).cwiseAbs().maxCoeff(&row);
        EXPECT_GT(z(row, i), 0.0);
        EXPECT_NEAR(z.col(i).norm(), 1.0, 1e-12);
    }
    // loadortoevecs rebuilds the same PHI from the stored blocks.
    const MatrixXd phi = sm.phi;
    // Overwrites every entry, including those that should be zero, so the exact comparison below
    // passes only if the call rewrites the whole matrix.
    model.structural_matrices[0].phi.setConstant(3.0);
    loadortoevecs(model, 0, false);
    EXPECT_EQ(model.structural_matrices[0].phi, phi);
}

// A square invertible PHI is just a change of coordinates, so the reduced system must have exactly
// the spectrum of the full one. Unlike the beam test, this one includes damping, a gyroscopic-like
// part and a non-elastic stiffness.
TEST(model_reduction_test, keeping_every_coordinate_keeps_the_eigenvalues) {
    // A 12-DOF body with M, G, K of their own: PHI of all twelve modes.
    linear_model model = one_body_model(2);
    structural_matrices_type& sm = model.structural_matrices[0];
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    MatrixXd a(12, 12), b(12, 12), g(12, 12);
    for (int j = 0; j < 12; ++j)
        for (int i = 0; i < 12; ++i) {
            a(i, j) = u(rng);
            b(i, j) = u(rng);
            g(i, j) = u(rng);
        }
    sm.tm = a * a.transpose() + 12.0 * MatrixXd::Identity(12, 12);
    sm.tk_elas = 100.0 * (b * b.transpose() + 12.0 * MatrixXd::Identity(12, 12));
    sm.tk = 5.0 * (g + g.transpose());
    // g - g^T is skew-symmetric and the identity part adds damping, so the poles have both real
    // and imaginary parts. A reduction that assumed a symmetric G would fail here.
    sm.g = 2.0 * (g - g.transpose()) + 0.5 * MatrixXd::Identity(12, 12);
    run_flags flags;
    // The coordinate counts are set by hand, because setup_phi_indices would give three per
    // element, 6 for this body, instead of the full 12. Body, substructure and model counts and
    // the basis block must all be changed together.
    model.substructure(1).body[0].nphis = 12;
    model.substructure(1).body[0].first_phi = 1;
    model.substructure(1).state[0].body[0].reduction_basis.setZero(12, 12);
    model.dimensions.nphis = model.dimensions.nphis3 = 12;
    model.substructure(1).nphis = 12;
    setup_phi_matrix(model, 0, 12, 12, flags);
    ASSERT_FALSE(flags.abort.load());
    openloop_matrices om;
    setup_openloop_matrices(model, om, 0, 12, 0, 0, true, true, {}, flags);
    // Reference matrix for the state (x, x'), built without PHI: x'' = -M^-1 (tk + tk_elas) x -
    // M^-1 G x'. Both stiffness parts must reach A for the spectra to match.
    MatrixXd full = MatrixXd::Zero(24, 24);
    const MatrixXd minv = sm.tm.inverse();
    full.topRightCorner(12, 12).setIdentity();
    full.bottomLeftCorner(12, 12) = -minv * (sm.tk + sm.tk_elas);
    full.bottomRightCorner(12, 12) = -minv * sm.g;
    const auto expected = model_reduction_eigenvalues(full), got = model_reduction_eigenvalues(*om.A);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_LT(std::abs(got[i] - expected[i]), 1e-9 * std::abs(expected[i]));
    // The slots hold M^-1 and M^-1 times the reduced matrices.
    const MatrixXd& phi = sm.phi;
    // VtMtotV ends up holding the inverse of the projected mass rather than the mass itself, so
    // its product with PHI^T M PHI must be the identity.
    EXPECT_LT((*om.VtMtotV * (phi.transpose() * sm.tm * phi) - MatrixXd::Identity(12, 12)).norm(), 1e-10);
    EXPECT_FALSE(om.B.has_value());
}

TEST(model_reduction_test, one_dof_oscillator_and_a_singular_mass) {
    const double m = 3.0, c = 0.6, k = 1200.0;
    // Puts a single DOF on substructure 3 and sets PHI to 1 directly, so neither the index setup
    // nor the basis setup is run. Only the assembly and the mass inversion are exercised.
    const auto one_dof = [](double mass, double damping, double stiffness) {
        linear_model model = testing::make_linear_model({{}, {}, {}});
        model.substructure(3).first_dof = 1;
        model.substructure(3).last_dof = 1;
        model.substructure(3).body_aero.resize(1);
        model.substructure(3).state[0].aero_points.resize(1);
        structural_matrices_type& sm = model.structural_matrices[0];
        sm.tm = MatrixXd::Constant(1, 1, mass);
        sm.g = MatrixXd::Constant(1, 1, damping);
        sm.tk = MatrixXd::Zero(1, 1);
        sm.tk_elas = MatrixXd::Constant(1, 1, stiffness);
        sm.phi = MatrixXd::Ones(1, 1);
        return model;
    };
    {
        linear_model model = one_dof(m, c, k);
        run_flags flags;
        openloop_matrices om;
        setup_openloop_matrices(model, om, 0, 1, 0, 0, true, false, {}, flags);
        EXPECT_FALSE(flags.abort.load());
        // Here w = sqrt(1200 / 3) = 20 rad/s and zeta = 0.6 / (2 * 60) = 0.005, so the poles are
        // about -0.1 +- 19.99975i. The sort puts the negative imaginary part at p[0] and the
        // positive one at p[1].
        const double w = std::sqrt(k / m), zeta = c / (2.0 * std::sqrt(k * m));
        const auto p = model_reduction_eigenvalues(*om.A);
        EXPECT_NEAR(p[0].real(), -zeta * w, 1e-12 * w);
        EXPECT_NEAR(p[1].imag(), w * std::sqrt(1.0 - zeta * zeta), 1e-12 * w);
        // With the last switch false the input matrices are allocated even for a purely structural
        // system. The default dimensions have no control inputs, so B exists but is empty, while
        // Bv still has a row for each of the two states.
        EXPECT_TRUE(om.B.has_value() && om.B->size() == 0);
        EXPECT_EQ(om.Bv->rows(), 2);
    }
    // A zero mass and a NaN mass take different failure codes, 1 and -1, right-aligned to three
    // characters in the message. Either way the run is aborted with exactly one log line and A is
    // left at zero, not half filled.
    for (const double mass : {0.0, std::nan("")}) {
        linear_model model = one_dof(mass, c, k);
        run_flags flags;
        openloop_matrices om;
        numerics::log_capture capture;
        setup_openloop_matrices(model, om, 0, 1, 0, 0, true, true, {}, flags);
        EXPECT_TRUE(flags.abort.load());
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0], std::string(" ERROR in setup of first order aeroelastic matrices with DLINRG, INFO = ") +
                                          (mass == 0.0 ? "  1" : " -1"));
        EXPECT_TRUE(om.A->isZero(0.0));
    }
}

// Sizes follow the arguments and the dimensions: 6 states, 2 controls, 4 outputs, and three local
// wind components for each of 5 sections, which gives 15 columns. Fresh matrices must be zero,
// since entries that nobody writes are read as zero.
TEST(model_reduction_test, openloop_matrices_allocation) {
    linear_model_dimensions dims;
    dims.ndim_u = 2;
    dims.ndim_y = 4;
    dims.naerosections = 5;
    openloop_matrices om;
    allocate_openloop_matrices(om, false, 6, 3, dims);
    EXPECT_EQ(om.B->rows(), 6);
    EXPECT_EQ(om.B->cols(), 2);
    EXPECT_EQ(om.Bv_loc_v->cols(), 15);
    EXPECT_EQ(om.C->rows(), 4);
    EXPECT_EQ(om.Dv->cols(), 3);
    for (const auto* x : {&om.A, &om.B, &om.Bv, &om.Bv_loc_v, &om.C, &om.D, &om.Dv, &om.Dv_loc_v})
        EXPECT_TRUE((*x)->isZero(0.0));
    // A negative state count is treated as zero, and the input and output matrices of the previous
    // allocation are dropped rather than kept at their old size.
    allocate_openloop_matrices(om, true, -2, 0, dims);
    EXPECT_EQ(om.A->rows(), 0);
    EXPECT_EQ(om.VtMtotV->rows(), 0);
    EXPECT_FALSE(om.B.has_value() || om.C.has_value() || om.Dv_loc_v.has_value());
    deallocate_openloop_matrices(om);
    // The second call shows that releasing matrices that are already gone is harmless.
    deallocate_openloop_matrices(om);
    EXPECT_FALSE(om.A.has_value() || om.VtKtotV.has_value());
}

// ---------------------------------------------------------------------------
// Reduction coordinates and basis of the fixture turbine

struct translated_fixture {
    // Declared before the model, so it is destroyed after it.
    std::unique_ptr<testing::fixture_turbine> turbine;
    std::unique_ptr<linear_model> model;
};

// Translates the fixture turbine for the given operating points. The model pointer can be null if
// translation yields none, so callers assert on it before dereferencing.
translated_fixture fixture_model(const std::vector<std::array<double, 3>>& points) {
    numerics::use_calling_thread_for_blas();
    translated_fixture f;
    f.turbine = std::make_unique<testing::fixture_turbine>();
    f.model = testing::translate(f.turbine->model(), f.turbine->settings(), testing::point_table(points)).model;
    return f;
}

// A flexible body gets three coordinates per element plus one per bearing; a rigid substructure
// loses the elastic ones but keeps its bearings. Rotor bodies are counted once for each of the
// three blades.
TEST(model_reduction_test, reduced_coordinates_over_the_rigid_flags) {
    translated_fixture f = fixture_model({{8.0, 0.0, 1.0}});
    ASSERT_TRUE(f.model);
    linear_model& model = *f.model;
    // Tower 4 elements, shaft 1 element and a bearing, hub arm 1 element,
    // blade 3 elements and a pitch bearing.
    struct row {
        std::array<logical, 3> rigid;
        int nphis;
    };
    const std::vector<row> rows = {
        {{k_false, k_false, k_false}, 12 + 4 + 3 * (3 + 10)},
        {{k_false, k_false, k_true}, 12 + 4 + 3 * 1},
        {{k_true, k_true, k_true}, 0 + 1 + 3 * 1},
    };
    for (const row& r : rows) {
        for (int s = 1; s <= 3; ++s) model.substructure(s).rigid = r.rigid[static_cast<std::size_t>(s - 1)];
        run_flags flags;
        numerics::log_capture capture;
        setup_phi_indices(model, flags);
        EXPECT_FALSE(flags.abort.load());
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_EQ(model.dimensions.nphis, r.nphis);
        EXPECT_EQ(model.dimensions.nphis3, r.nphis);
        // Bodies follow each other; each bearing heads its body.
        int next = 1;
        // Walks the bodies in order and checks that their 1-based ranges leave no gap or overlap.
        // The rotor is visited once, since the other two blades have no body entries of their own.
        for (int s = 1; s <= 3; ++s)
            for (const body_type& b : model.substructure(s).body) {
                EXPECT_EQ(b.first_phi, next);
                for (int k = 0; k < b.nbearings; ++k) EXPECT_EQ(b.bearing[static_cast<std::size_t>(k)].reduced_index, next + k);
                next += b.nphis;
            }
    }
    // An external system's own DOFs count beyond its six interface DOFs.
    model.dimensions.nesys = 1;
    // The flags of the last table row are still set, so the turbine itself contributes 4
    // coordinates, and the external system adds 8 - 6 = 2.
    model.dimensions.ndofs_esys = 8;
    run_flags flags;
    setup_phi_indices(model, flags);
    EXPECT_EQ(model.dimensions.nphis, 4 + 2);
    // Everything rigid and no bearings: nothing left.
    linear_model bare = one_body_model(2);
    // Locking the one substructure that has a body leaves no coordinates at all, which must abort
    // with a message instead of going on with an empty system.
    bare.substructure(1).rigid = k_true;
    numerics::log_capture capture;
    setup_phi_indices(bare, flags);
    EXPECT_TRUE(flags.abort.load());
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], " ERROR: There are no structural DOFs left. Please unlock a substructure.");
}

TEST(model_reduction_test, reduction_basis_of_the_fixture_turbine) {
    translated_fixture f = fixture_model({{8.0, 0.0, 1.0}});
    ASSERT_TRUE(f.model);
    linear_model& model = *f.model;
    structural_settings settings;
    numerics::log_capture capture;
    // The order matters: the structural matrices must be filled before the basis can be solved
    // from them, and the coordinate numbering must exist before the blocks can be placed in PHI.
    setup_structural_matrices_3b(model, 1, settings);
    run_flags flags;
    setup_phi_indices(model, flags);
    const linear_model_dimensions& d = model.dimensions;
    setup_phi_matrix(model, 1, d.nphis, d.ndofs, flags);
    ASSERT_FALSE(flags.abort.load());
    // Copied by value, because the later setup_phi_matrix calls overwrite the stored PHI.
    const MatrixXd phi = model.structural_matrices[1].phi;
    ASSERT_EQ(phi.rows(), d.ndofs);
    ASSERT_EQ(phi.cols(), d.nphis);
    const substructure_type& rotor = model.substructure(3);
    // Bearings: one entry of the axis sign in their row and column.
    for (int s = 1; s <= 3; ++s)
        for (const body_type& b : model.substructure(s).body)
            for (const bearing_type& br : b.bearing) {
                EXPECT_EQ(phi(br.dof_index - 1, br.reduced_index - 1), br.axis_sign);
                // Together with the check above, a column sum of one means that a bearing
                // coordinate moves its own DOF and nothing else.
                EXPECT_EQ(phi.col(br.reduced_index - 1).cwiseAbs().sum(), 1.0);
            }
    // The blade's blocks repeat at the instance stride.
    const int r0 = rotor.first_dof - 1, c0 = rotor.first_phi - 1;
    for (int m = 1; m < 3; ++m)
        EXPECT_EQ(MatrixXd(phi.block(r0, c0, rotor.ndofs, rotor.nphis)),
                  MatrixXd(phi.block(r0 + m * rotor.ndofs, c0 + m * rotor.nphis, rotor.ndofs, rotor.nphis)));
    // The elastic block of the blade body starts after its bearing.
    const body_type& blade = rotor.body[1];
    // first_dof and first_phi are 1-based. Row first_dof - 1 is the bearing row, while column
    // first_phi, used as a 0-based index, is already the first elastic mode. The zero shows that
    // elastic modes do not turn the bearing.
    EXPECT_EQ(phi(blade.first_dof - 1, blade.first_phi), 0.0);
    EXPECT_GT(phi.block(blade.first_dof, blade.first_phi, blade.ndofs - 1, blade.nphis - 1).cwiseAbs().maxCoeff(), 0.0);
    // The isolated blade: the blade's rows and columns, shifted to the front.
    run_flags blade_flags;
    blade_flags.blade_only = true;
    setup_phi_matrix(model, 1, rotor.nphis, rotor.ndofs, blade_flags);
    ASSERT_FALSE(blade_flags.abort.load());
    EXPECT_EQ(model.structural_matrices[1].phi, MatrixXd(phi.block(r0, c0, rotor.ndofs, rotor.nphis)));
    // Arguments that cannot hold the blocks are refused.
    numerics::log_capture refused;
    // One column too few for the rotor block: the call must abort, log one line and leave PHI
    // zeroed, so that no stale basis from the previous call survives.
    setup_phi_matrix(model, 1, rotor.nphis - 1, rotor.ndofs, blade_flags);
    EXPECT_TRUE(blade_flags.abort.load());
    ASSERT_EQ(refused.lines().size(), 1u);
    EXPECT_TRUE(model.structural_matrices[1].phi.isZero(0.0));
}

}  // namespace
}  // namespace computation

namespace computation {
namespace {

// Two aerodynamic sections on a rotor of two DOFs per instance (identity
// basis), every aerodynamic matrix filled with values that show where they
// land.
struct aero_case {
    linear_model model;
    MatrixXd tb;
    // Builds two sections with 4 dynamic-stall and 2 inflow states each, so a blade has 8 and 4,
    // and three components have 24 and 12. The structural matrices are diagonal and PHI is the
    // identity, so expected entries can be worked out by hand.
    aero_case() {
        model = testing::make_linear_model({{}, {}, {}}, 0);
        substructure_type& rotor = model.substructure(3);
        rotor.first_dof = 1;
        rotor.last_dof = 2;
        rotor.ndofs = 2;
        body_aero_type blade;
        blade.nsections = 2;
        blade.nds_states = 4;
        blade.ninflow_states = 2;
        rotor.body_aero.push_back(blade);
        rotor.state[0].rotor_speed = 0.7;
        rotor.state[0].aero_points.resize(1);
        for (int i = 0; i < 2; ++i) {
            aero_point_type p;
            // The power of ten identifies the matrix and the leading digit the section, so a
            // misplaced block shows at once. The added identity separates diagonal from
            // off-diagonal entries: 21 against 20 in section 2.
            p.ds_state_matrix = MatrixXd::Constant(4, 4, 10.0 * (i + 1)) + MatrixXd::Identity(4, 4);
            p.ds_inflow_matrix = MatrixXd::Constant(4, 2, 100.0 * (i + 1));
            p.inflow_state_matrix = MatrixXd::Constant(2, 2, 1000.0 * (i + 1));
            p.inflow_ds_matrix = MatrixXd::Constant(2, 4, 10000.0 * (i + 1));
            rotor.state[0].aero_points[0].push_back(p);
        }
        linear_model_dimensions& d = model.dimensions;
        d.naerosections = 2;
        d.naerostates_ds_bld = 8;
        d.ninflow_bld = 4;
        d.ndim_u = 2;
        const int n = 2, nds = 24, nin = 12;
        structural_matrices_type& sm = model.structural_matrices[0];
        sm.tm = 2.0 * MatrixXd::Identity(n, n);
        sm.g = MatrixXd::Identity(n, n);
        sm.tk = MatrixXd::Zero(n, n);
        sm.tk_elas = 8.0 * MatrixXd::Identity(n, n);
        sm.phi = MatrixXd::Identity(n, n);
        linear_aero_matrices& a = model.aero_matrices;
        // These are constant-filled, so their off-diagonal entries are nonzero, unlike those of
        // the diagonal structural matrices. That lets the tests see the aerodynamic part alone.
        a.R1 = MatrixXd::Constant(n, n, 0.5);
        a.R2 = MatrixXd::Constant(n, n, 0.25);
        model.TK_SF = MatrixXd::Constant(n, n, 0.125);
        a.R3 = MatrixXd::Constant(n, nds, 3.0);
        a.R4 = MatrixXd::Constant(n, nin, 4.0);
        a.R5 = MatrixXd::Constant(n, 3, 5.0);
        a.R6 = MatrixXd::Constant(n, 6, 6.0);
        a.Gds1 = MatrixXd::Constant(nds, n, -1.0);
        a.Gds2 = MatrixXd::Constant(nds, n, -2.0);
        a.Gds5 = MatrixXd::Constant(nds, 3, -5.0);
        a.Gds6 = MatrixXd::Constant(nds, 6, -6.0);
        a.Gin1 = MatrixXd::Constant(nin, n, -11.0);
        a.Gin2 = MatrixXd::Constant(nin, n, -12.0);
        a.Gin5 = MatrixXd::Constant(nin, 3, -15.0);
        a.Gin6 = MatrixXd::Constant(nin, 6, -16.0);
        a.Gin7 = MatrixXd::Constant(nin, 1, -17.0);
        tb = MatrixXd::Constant(n, 2, 9.0);
    }
};

// Checks where each block lands in A and the input matrices, and with which sign, for five
// combinations of inflow model and rotor or single blade.
TEST(model_reduction_test, open_loop_layout_over_inflow_models_and_the_isolated_blade) {
    struct row {
        int inflow_model;
        bool blade;
    };
    for (const row r : {row{0, false}, row{1, false}, row{2, false}, row{0, true}, row{2, true}}) {
        SCOPED_TRACE("inflow model " + std::to_string(r.inflow_model) + (r.blade ? ", blade" : ", turbine"));
        aero_case c;
        run_flags flags;
        flags.blade_only = r.blade;
        const int nc = r.blade ? 1 : 3;
        const int n_ds = 8 * nc, n_infl = r.inflow_model == 0 ? 0 : 4 * nc;
        openloop_inputs inputs;
        inputs.tb = &c.tb;
        inputs.inflow_model = r.inflow_model;
        // Marks the second input as a flap channel fed from the first column of Gin7, so its
        // effect is looked for in column 1 of B.
        inputs.flap_channels = {{2, 1}};
        openloop_matrices om;
        setup_openloop_matrices(c.model, om, 0, 2, n_ds, n_infl, false, false, inputs, flags);
        ASSERT_FALSE(flags.abort.load());
        const MatrixXd& a = *om.A;
        // State order is inflow, dynamic stall, coordinates, velocities. For the turbine with
        // inflow that gives o_ds = 12, o_q = 36, o_v = 38 and 40 rows; for the blade without
        // inflow 0, 8, 10 and 12.
        const int o_ds = n_infl, o_q = o_ds + n_ds, o_v = o_q + 2;
        ASSERT_EQ(a.rows(), o_v + 2);
        // Structural rows: M^-1 = 1/2; stiffness 8 + 0.5 + 0.125, damping 1 + 0.25.
        EXPECT_EQ(a(o_q, o_v), 1.0);
        EXPECT_DOUBLE_EQ(a(o_v, o_q), -0.5 * (8.0 + 0.5 + 0.125));
        // The damping matrix is diagonal, so this off-diagonal entry contains just the aerodynamic
        // 0.25 from R2.
        EXPECT_DOUBLE_EQ(a(o_v, o_v + 1), -0.5 * 0.25);
        EXPECT_DOUBLE_EQ(a(o_v, o_ds), -0.5 * 3.0);
        if (n_infl > 0) {
            EXPECT_DOUBLE_EQ(a(o_v, 0), -0.5 * 4.0);
        }
        // Dynamic-stall rows of the last component, second section.
        const int dd = o_ds + (nc - 1) * 8 + 4;
        // Gds1, Gds2 and the stall state matrix enter A negated: -1 becomes 1, -2 becomes 2 and 21
        // becomes -21. The inflow rows below keep the signs of Gin1 and Gin2.
        EXPECT_EQ(a(dd, o_q), 1.0);
        EXPECT_EQ(a(dd, o_v + 1), 2.0);
        EXPECT_EQ(a(dd, dd), -21.0);
        EXPECT_EQ(a(dd + 3, dd + 1), -20.0);
        EXPECT_EQ(a(dd, dd - 1), 0.0);  // first section's block ends before
        // +-Omega only between the cosine and sine dynamic-stall states.
        const double cross = r.blade ? 0.0 : 0.7;
        if (!r.blade) {
            // The three components have 8 stall states each, so offsets 8 and 16 select the cosine
            // and sine parts. State 3 of one couples to state 3 of the other with the rotor speed
            // 0.7, negative in the cosine row and positive in the sine row.
            EXPECT_EQ(a(o_ds + 8 + 3, o_ds + 16 + 3), -cross);
            EXPECT_EQ(a(o_ds + 16 + 3, o_ds + 8 + 3), cross);
        }
        if (n_infl > 0) {
            // First inflow state of the second section in the last component, matching dd. The
            // coupling from inflow to stall keeps its sign, 200, while the one from stall to
            // inflow is negated, -20000.
            const int ff = (nc - 1) * 4 + 2;
            EXPECT_EQ(a(dd, ff), 200.0);
            EXPECT_EQ(a(ff, ff + 1), 2000.0);
            EXPECT_EQ(a(ff, dd + 2), -20000.0);
            EXPECT_EQ(a(ff, o_q), -11.0);
            EXPECT_EQ(a(ff, o_v), -12.0);
            if (!r.blade) {
                EXPECT_EQ(a(4 + 1, 8 + 1), 0.0);  // no multi-blade term on inflow states
            }
        }
        // Inputs: velocity rows from TB, R5, R6; the aerodynamic rows from the
        // state equations; the flap column only in the inflow rows.
        const MatrixXd& b = *om.B;
        EXPECT_DOUBLE_EQ(b(o_v, 0), 0.5 * 9.0);
        EXPECT_DOUBLE_EQ((*om.Bv)(o_v, 2), 0.5 * 5.0);
        EXPECT_DOUBLE_EQ((*om.Bv_loc_v)(o_v + 1, 5), 0.5 * 6.0);
        // The wind inputs of the stall rows keep the sign of Gds5 and Gds6, whereas those of the
        // inflow rows are the negatives of Gin5 and Gin6, which gives 15 and 16 below. The flap
        // column keeps the sign of Gin7.
        EXPECT_EQ((*om.Bv)(o_ds, 1), -5.0);
        EXPECT_EQ((*om.Bv_loc_v)(o_ds + n_ds - 1, 0), -6.0);
        EXPECT_EQ(b.block(o_ds, 1, n_ds, 1).cwiseAbs().sum(), 0.0);
        if (n_infl > 0) {
            EXPECT_EQ((*om.Bv)(0, 0), 15.0);
            EXPECT_EQ((*om.Bv_loc_v)(n_infl - 1, 3), 16.0);
            EXPECT_EQ(b(n_infl - 1, 1), -17.0);
            EXPECT_EQ(b(0, 0), 0.0);
        } else {
            // Without inflow states the flap has no inflow rows to act on, so its column is zero
            // above the velocity rows.
            EXPECT_EQ(b.col(1).head(o_v).cwiseAbs().sum(), 0.0);
        }
    }
    // Structural only: the aerodynamic rows, columns and inputs stay zero.
    aero_case c;
    run_flags flags;
    openloop_inputs inputs;
    inputs.tb = &c.tb;
    inputs.inflow_model = 2;
    openloop_matrices om;
    // The 24 stall and 12 inflow states still take up the first 36 rows and columns, so the layout
    // is the same as in the aeroelastic case. The velocity entry is then -8 / 2 = -4, without the
    // R1 and TK_SF terms, and even TB is left out of B.
    setup_openloop_matrices(c.model, om, 0, 2, 24, 12, true, false, inputs, flags);
    const MatrixXd& a = *om.A;
    EXPECT_EQ(a.topRows(36).cwiseAbs().sum(), 0.0);
    EXPECT_EQ(a.leftCols(36).cwiseAbs().sum(), 0.0);
    EXPECT_DOUBLE_EQ(a(38, 36), -4.0);
    EXPECT_EQ(om.B->cwiseAbs().sum() + om.Bv->cwiseAbs().sum() + om.Bv_loc_v->cwiseAbs().sum(), 0.0);
}

}  // namespace
}  // namespace computation
