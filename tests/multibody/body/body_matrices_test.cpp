#include "multibody/body/body_matrices.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <Eigen/Dense>

#include "build_test_support.hpp"
#include "multibody/topology/main_body_build.hpp"
#include "multibody/body/newmark.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/numerics_error.hpp"
#include "numerics/vector_algebra.hpp"

namespace {

using namespace buildtest;

newmark_type default_newmark() {
    newmark_type newmark;
    double dt = 0.0;
    init_newmark_constants(newmark, dt);
    return newmark;
}

structure_type built(main_body_type main_body) {
    topology_type topology = topology_of({std::move(main_body)});
    structure_type s;
    build_main_bodies(s, topology);
    return s;
}

TEST(CheckMatrixDefinite, SignsOfTheEigenvalues) {
    struct table_case {
        Eigen::MatrixXd matrix;
        bool fails;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<table_case> cases{
        {Eigen::MatrixXd::Identity(3, 3), false},
        {Eigen::Vector2d(1, -1).asDiagonal(), true},
        {-Eigen::MatrixXd::Identity(3, 3), false},   // all of one sign
        {Eigen::MatrixXd::Zero(1, 1), false},        // zero counts as positive
        {Eigen::Vector3d(2, 0, 1).asDiagonal(), false},
        // A solve that fails gives no eigenvalues: not shown definite.
        {Eigen::MatrixXd::Constant(2, 2, nan), true},
        // One non-finite entry fails at once, whatever the rest.
        {(Eigen::MatrixXd(2, 2) << 1, 0, 0, std::numeric_limits<double>::infinity()).finished(), true},
        {(Eigen::MatrixXd(2, 2) << 1, nan, 0, 1).finished(), true},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.matrix.rows());
        EXPECT_EQ(check_matrix_definite(n, c.matrix.data(), n), c.fails) << c.matrix;
    }
}

TEST(CouplingMatrices, AllocatedOnceAndKept) {
    structure_type s = built(uniform_main_body("b", 3, 1));
    auto& body = s.bodies[0];
    allocate_body_external_stiffness(body);
    allocate_body_external_damping(body);
    allocate_body_external_mass(body);
    allocate_body_added_mass(body);
    ASSERT_TRUE(body.external_stiffness && body.external_damping && body.external_mass && body.added_mass &&
                body.added_mass_body_axes);
    EXPECT_EQ(body.external_mass->rows(), 18);
    EXPECT_EQ(body.added_mass_body_axes->norm(), 0.0);
    (*body.external_stiffness)(1, 2) = 5.0;
    (*body.added_mass)(0, 0) = 3.0;
    allocate_body_external_stiffness(body);
    allocate_body_added_mass(body);
    EXPECT_EQ((*body.external_stiffness)(1, 2), 5.0);
    EXPECT_EQ((*body.added_mass)(0, 0), 3.0);
}

// Full free-free stiffness of a body (node 1 included) from its element
// matrices in body axes.
Eigen::MatrixXd free_free_stiffness(const structure_body_type& body) {
    const int n = 6 * (body.n_elements + 1);
    Eigen::MatrixXd K = Eigen::MatrixXd::Zero(n, n);
    for (int k = 0; k < body.n_elements; ++k) K.block<12, 12>(6 * k, 6 * k) += body.elements[k].element_stiffness_body;
    return K;
}

// A pre-bent, twisted blade-like body with offsets, damping and a
// concentrated mass, so that every block of the element transformations counts.
structure_type curved_body(const std::string& kind) {
    main_body_type blade = c2_main_body("blade", {{0, 0, 0}, {0.2, 0.1, 3}, {0.5, 0.3, 6}, {0.9, 0.4, 9}, {1.4, 0.4, 12}});
    for (auto& row : blade.timoshenko_input->rows) {
        row.ri_x = 0.2;  // radii of gyration larger than the centre-of-gravity offsets
        row.ri_y = 0.3;
        row.x_cg = 0.05;
        row.y_cg = -0.02;
        row.x_sh = 0.03;
        row.Iy = 3.0e-4;
        row.pitch = 0.3;
    }
    blade.timoshenko_input->rows[1].pitch = 1.2;
    blade.c2_def->sec[4].twist = 0.4;
    blade.damping_kind = kind;
    blade.damping = {0.01, 0.02, 0.03, 1e-3, 2e-3, 3e-3};
    concentrated_mass_type mass;
    mass.node = 3;
    mass.mass = 50.0;
    mass.offset = {0.1, 0.2, 0.0};
    mass.inertia = {2, 3, 4};
    blade.concentrated_masses = {mass};
    blade.n_concentrated_masses = 1;
    return built(std::move(blade));
}

TEST(AssembleBodyMatrices, SymmetricDefiniteWithRigidNullSpace) {
    for (const std::string kind : {"jtp", "pos", ""}) {
        SCOPED_TRACE(kind);
        structure_type s = curved_body(kind);
        auto& body = s.bodies[0];
        numerics::log_capture capture;
        assemble_body_matrices(body, false, true, default_newmark());
        for (const Eigen::MatrixXd* m : {&body.stiffness_ee, &body.damping_ee, &body.mass_ee, &body.effective_ee}) {
            EXPECT_LT((*m - m->transpose()).norm(), 1e-12 * (1.0 + m->norm()));
        }
        // Mass and clamped stiffness positive definite (node 1 is held by the frame).
        EXPECT_EQ(Eigen::LLT<Eigen::MatrixXd>(body.mass_ee).info(), Eigen::Success);
        EXPECT_EQ(Eigen::LLT<Eigen::MatrixXd>(body.stiffness_ee).info(), Eigen::Success);
        // Before constraints the body's stiffness has exactly its six rigid motions as null space.
        const Eigen::MatrixXd K = free_free_stiffness(body);
        const double scale = K.norm();
        for (int mode = 0; mode < 6; ++mode) {
            Eigen::VectorXd u(K.rows());
            Eigen::Vector3d t = Eigen::Vector3d::Zero(), phi = Eigen::Vector3d::Zero();
            (mode < 3 ? t : phi)(mode % 3) = 1.0;
            for (int node = 1; node <= body.n_elements + 1; ++node) {
                u.segment<3>(6 * (node - 1)) = t + phi.cross(body_node_position(body, node));
                u.segment<3>(6 * (node - 1) + 3) = phi;
            }
            EXPECT_LT((K * u).norm(), 1e-9 * scale) << "mode " << mode;
        }
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(K);
        EXPECT_GT(eig.eigenvalues()(6), 1e-9 * scale);  // no seventh zero
    }
}

TEST(AssembleBodyMatrices, CantileverFirstBendingFrequency) {
    // 20 elements of the slender tube: EI = 2e7 N m^2, m = 100 kg/m, L = 10 m.
    structure_type s = built(uniform_main_body("cantilever", 21, 1, 10.0));
    auto& body = s.bodies[0];
    assemble_body_matrices(body, false, true, default_newmark());
    const int e = body.n_elastic_dofs;
    Eigen::VectorXd w(e);
    Eigen::MatrixXd z(e, e);
    numerics::solve_generalized_symmetric_eigenproblem(e, body.stiffness_ee.data(), e, body.mass_ee.data(), e, w.data(),
                                                       z.data(), e);
    ASSERT_EQ(numerics::get_numerics_error(), 0);
    const double lowest = w(e - 1);  // eigenvalues come largest first
    const double f = std::sqrt(lowest) / (2 * std::numbers::pi);
    const double expected = 1.8751 * 1.8751 / (2 * std::numbers::pi) * std::sqrt(2.0e7 / (100.0 * 1.0e4));
    // 0.5 %: twenty cubic elements, a small shear and rotary-inertia correction.
    EXPECT_NEAR(f, expected, 0.005 * expected);
}

TEST(AssembleBodyMatrices, ReferenceMassGravityAndRepeatedCalls) {
    main_body_type beam = uniform_main_body("beam", 5, 1, 8.0);
    concentrated_mass_type tip;
    tip.node = 5;
    tip.mass = 40.0;
    beam.concentrated_masses = {tip};
    concentrated_mass_type root = tip;
    root.node = 1;
    root.mass = 10.0;
    beam.concentrated_masses.push_back(root);
    structure_type s = built(std::move(beam));
    auto& body = s.bodies[0];
    const newmark_type newmark = default_newmark();
    assemble_body_matrices(body, false, true, newmark);

    const double mass = 100.0 * 8.0 + 40.0 + 10.0;
    EXPECT_NEAR(body.mass_rr(0, 0), mass, 1e-9 * mass);
    EXPECT_NEAR(body.mass_rr(2, 2), mass, 1e-9 * mass);
    // First moment about the origin: beam mass at 4 m, tip at 8 m along z.
    const double first = 800.0 * 4.0 + 40.0 * 8.0;
    EXPECT_NEAR(body.mass_rr(0, 4), first, 1e-9 * first);   // -m S(p): x translation couples to y rotation
    EXPECT_NEAR(body.mass_rr(1, 3), -first, 1e-9 * first);
    EXPECT_LT((body.mass_rr - body.mass_rr.transpose()).norm(), 1e-9);
    // Gravity along +z: the z load is g times the mass, nothing along x.
    const double g = body.body_gravity;
    EXPECT_NEAR(body.load_vector(2), g * mass, 1e-9 * g * mass);
    EXPECT_NEAR(body.load_vector(0), 0.0, 1e-9);
    // Only the tip mass (node 5 >= 2) enters the elastic mass matrix.
    EXPECT_NEAR(body.mass_er(6 * 3 + 2, 2), 40.0 + 100.0 * 2.0 / 2.0, 1e-6);

    // Effective elastic block with the default Newmark constants, factorised in band form.
    const double a0 = 1.0 / (0.27 * 0.02 * 0.02), a1 = 0.51 / (0.27 * 0.02);
    EXPECT_LT((body.effective_ee - (body.stiffness_ee + a0 * body.mass_ee + a1 * body.damping_ee)).norm(),
              1e-12 * body.effective_ee.norm());
    EXPECT_EQ(body.band_factor_ee.rows(), 12);
    EXPECT_LT((body.effective_rr - a0 * body.mass_rr).norm(), 1e-12 * body.effective_rr.norm());

    // A second call keeps the elastic matrices and adds gravity once more.
    const Eigen::MatrixXd K = body.stiffness_ee;
    const Eigen::MatrixXd E = body.effective_ee;
    const Eigen::MatrixXd Mrr = body.mass_rr;
    const double load = body.load_vector(2);
    assemble_body_matrices(body, false, true, newmark);
    EXPECT_EQ(body.stiffness_ee, K);
    EXPECT_EQ(body.effective_ee, E);
    EXPECT_LT((body.mass_rr - Mrr).norm(), 1e-9);
    EXPECT_NEAR(body.load_vector(2), 2 * load, 1e-9 * load);
}

TEST(AssembleBodyMatrices, OneElementBandAndLuFactor) {
    structure_type s = built(uniform_main_body("short", 2, 1, 1.0));
    auto& body = s.bodies[0];
    newmark_type newmark = default_newmark();
    newmark.symmetry = 2;
    assemble_body_matrices(body, false, true, newmark);
    EXPECT_EQ(body.band_width, 6);
    EXPECT_EQ(body.band_factor_ee.size(), 0);  // no band storage with symmetry 2
    // The LU factor solves the effective system.
    Eigen::PartialPivLU<Eigen::MatrixXd> lu(body.effective_ee);
    EXPECT_NEAR(std::abs(body.work_ee.diagonal().prod()), std::abs(lu.determinant()), 1e-9 * std::abs(lu.determinant()));

    // bdynamic 0: only the stiffness remains in the effective blocks.
    structure_type t = built(uniform_main_body("short", 2, 1, 1.0));
    newmark.bdynamic = 0.0;
    assemble_body_matrices(t.bodies[0], false, true, newmark);
    EXPECT_EQ(t.bodies[0].effective_ee, t.bodies[0].stiffness_ee);
    EXPECT_EQ(t.bodies[0].effective_rr.norm(), 0.0);
}

TEST(AssembleBodyMatrices, ExternalStiffnessEntersTheEffectiveBlocks) {
    structure_type s = built(uniform_main_body("b", 3, 1));
    auto& body = s.bodies[0];
    allocate_body_external_stiffness(body);
    body.external_stiffness->setIdentity();
    (*body.external_stiffness)(0, 7) = 2.0;
    newmark_type newmark = default_newmark();
    newmark.bdynamic = 0.0;
    assemble_body_matrices(body, false, true, newmark);
    EXPECT_EQ(body.effective_ee, body.stiffness_ee + Eigen::MatrixXd::Identity(12, 12));
    EXPECT_EQ(body.effective_rr, Eigen::MatrixXd::Identity(6, 6));
    EXPECT_EQ(body.effective_re(0, 1), 2.0);
}

TEST(AssembleBodyMatrices, NotDefiniteStiffnessStopsWithTheBodyName) {
    main_body_type beam = uniform_main_body("beam", 3, 1);
    for (auto& row : beam.timoshenko_input->rows) row.E = -row.E;  // negative bending stiffness
    structure_type s = built(std::move(beam));
    numerics::log_capture capture;
    EXPECT_THROW(assemble_body_matrices(s.bodies[0], false, true, default_newmark()), numerics::model_error);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{" *** ERROR *** MATRIX IS NOT DEFINITE: STIFNESS MATRIX IN BODY: beam"}));
}

// A section value of 1e308 makes the mass matrix overflow. The eigenvalue
// solve of such a matrix iterates for seconds; the scan refuses it before any
// decomposition, with the matrix named and the test's own refusal line.
TEST(AssembleBodyMatrices, NonFiniteMassMatrixIsRefusedAtOnce) {
    main_body_type beam = uniform_main_body("beam", 41, 1, 400.0);  // elements of 10 m: m L overflows
    for (auto& row : beam.timoshenko_input->rows) row.m = 1e308;
    structure_type s = built(std::move(beam));
    numerics::log_capture capture;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(assemble_body_matrices(s.bodies[0], false, true, default_newmark()), numerics::model_error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 0.5);  // well under a second, even in a sanitizer build
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{" *** ERROR *** The mass matrix of body beam holds a non-finite entry (Inf "
                                        "or NaN); the body's section data must give finite matrices",
                                        " *** ERROR *** MATRIX IS NOT DEFINITE: MASS MATRIX IN BODY: beam"}));
    EXPECT_EQ(s.bodies[0].band_factor_ee.size(), 0);  // nothing was factored
}

TEST(BodyInertia, AboutAPointInGlobalAxes) {
    structure_type s = built(uniform_main_body("beam", 5, 1, 8.0));
    auto& body = s.bodies[0];
    // Turned 90 degrees about x, origin at (1, 2, 3): the beam runs from there along -y.
    const double c = std::cos(std::numbers::pi / 4);
    body.euler_parameters = Eigen::Vector4d(c, c, 0, 0);
    body.displacements.head<3>() = Eigen::Vector3d(1, 2, 3);
    assemble_body_matrices(body, false, true, default_newmark());
    const Eigen::Vector3d P(0, 0, 0);
    const multibody::matrix6 G = body_inertia_about_point(body, P);
    const double m = 800.0;
    EXPECT_NEAR(G(0, 0), m, 1e-9 * m);
    const Eigen::Vector3d cg = Eigen::Vector3d(G(1, 5), -G(0, 5), G(0, 4)) / G(0, 0);
    EXPECT_LT((cg - Eigen::Vector3d(1, 2 - 4, 3)).norm(), 1e-9);
    EXPECT_LT((G - G.transpose()).norm(), 1e-6);
    // Moment of inertia about the global z axis through P of a rod from
    // (1, 2, 3) to (1, -6, 3).
    const double Izz = 100.0 * (8.0 * 1.0 + (std::pow(2.0, 3) - std::pow(-6.0, 3)) / 3.0);
    // Tolerance: the section's own rotary inertia, m ri^2 L with ri = 0.01 m, is left out of Izz.
    EXPECT_NEAR(G(5, 5), Izz, 2 * 100.0 * 8.0 * 1e-4);
}

}  // namespace
