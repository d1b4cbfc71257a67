#include "computation/structural/model_structural_assembly.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>

#include "computation/model/translation_fixture.hpp"
#include "computation/structural/model_bearing_moment.hpp"
#include "computation/structural/model_structural_matrices.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/constants.hpp"
#include "numerics/log.hpp"
#include "support/beam_mass.hpp"

namespace computation {
namespace {

using Eigen::MatrixXd;

double asymmetry(const MatrixXd& a) { return (a - a.transpose()).cwiseAbs().maxCoeff(); }
double size_of(const MatrixXd& a) { return a.cwiseAbs().maxCoeff(); }

// The fixture turbine (tower with masses, shaft on a free bearing, three hub
// arms, blades on actuated pitch bearings), translated with its points.
struct translated_fixture {
    std::unique_ptr<testing::fixture_turbine> turbine;
    std::unique_ptr<linear_model> model;
};

translated_fixture fixture(const std::vector<std::array<double, 3>>& points,
                           const std::function<std::string(std::string)>& edit = {},
                           const std::vector<std::pair<std::string, std::string>>& files = {}) {
    numerics::use_calling_thread_for_blas();
    translated_fixture f;
    f.turbine = std::make_unique<testing::fixture_turbine>(edit, files);
    testing::translation_result r =
        testing::translate(f.turbine->model(), f.turbine->settings(), testing::point_table(points));
    f.model = std::move(r.model);
    EXPECT_TRUE(f.model) << (r.log.empty() ? std::string() : r.log.back());
    return f;
}

// The assembly of one point in the order of the total-system assembly:
// damping set-up of the configuration first.
void assemble(linear_model& model, int op, structural_settings& settings) {
    const bool ready = is_true(settings.blade_only ? model.blade_damping_ready : model.turbine_damping_ready);
    if (!ready) init_struct_damp_rayleigh(model, settings);
    setup_structural_matrices_3b(model, op, settings);
}

// Invariants of the assembled matrices of one point (turbine configuration).
void check_invariants(const linear_model& model, int op, const char* what) {
    SCOPED_TRACE(what);
    const structural_matrices_type& sm = model.structural_matrices[static_cast<std::size_t>(op)];
    const double omega = model.substructure(3).state[static_cast<std::size_t>(op)].rotor_speed;
    const double eps = 1e-12;
    EXPECT_LT(asymmetry(sm.tm), eps * size_of(sm.tm));
    EXPECT_EQ(Eigen::LLT<MatrixXd>(sm.tm).info(), Eigen::Success);
    // The tuned body blocks 2 M A M carry the rounding of the stiff modes'
    // large terms.
    EXPECT_LT(asymmetry(sm.c), 1e-9 * size_of(sm.c));
    const MatrixXd gyro = sm.g - sm.c;
    EXPECT_LT((gyro + gyro.transpose()).cwiseAbs().maxCoeff(), eps * std::max(size_of(gyro), size_of(sm.tm)));
    EXPECT_LT(asymmetry(sm.tk_elas), eps * size_of(sm.tk_elas));
    const substructure_type& rotor = model.substructure(3);
    MatrixXd tk = sm.tk;
    add_rotating_damping(tk, sm.c, rotor.first_dof, rotor.ndofs, -omega);
    EXPECT_LT(asymmetry(tk), eps * std::max(size_of(tk), size_of(sm.tm)));
    if (omega == 0.0) {
        EXPECT_TRUE(sm.tk.isZero(0.0));
        EXPECT_EQ(sm.g, sm.c);
    } else {
        EXPECT_GT(size_of(sm.tk), 0.0);
    }
    // Bearings carry no elastic energy; the rest of TK_ELAS is positive definite.
    std::vector<int> bearing_dofs;
    for (int s = 1; s <= 3; ++s) {
        for (const body_type& body : model.substructure(s).body) {
            for (const bearing_type& b : body.bearing) {
                for (int m = 0; m <= model.substructure(s).nextra_blades; ++m)
                    bearing_dofs.push_back(b.dof_index + m * model.substructure(s).ndofs);
            }
        }
    }
    std::vector<int> rest;
    for (int d = 1; d <= sm.tk_elas.rows(); ++d)
        if (std::find(bearing_dofs.begin(), bearing_dofs.end(), d) == bearing_dofs.end()) rest.push_back(d);
    for (const int d : bearing_dofs) EXPECT_TRUE(sm.tk_elas.col(d - 1).isZero(0.0)) << "bearing DOF " << d;
    MatrixXd k(rest.size(), rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i)
        for (std::size_t j = 0; j < rest.size(); ++j) k(i, j) = sm.tk_elas(rest[i] - 1, rest[j] - 1);
    EXPECT_EQ(Eigen::LLT<MatrixXd>(k).info(), Eigen::Success);
}

TEST(model_structural_assembly_test, fixture_turbine_matrices_have_their_invariants) {
    translated_fixture f = fixture({{8.0, 0.0, 1.2}});
    ASSERT_TRUE(f.model);
    linear_model& model = *f.model;
    std::atomic<bool> error{false};
    structural_settings settings;
    settings.error = &error;
    numerics::log_capture capture;
    assemble(model, 1, settings);
    EXPECT_FALSE(error.load());
    check_invariants(model, 1, "point 1");
    // The spinning blade has a steady centrifugal force.
    EXPECT_GT(model.steady_structural_force.cwiseAbs().maxCoeff(), 0.0);
    setup_structural_matrices_3b(model, 0, settings);
    check_invariants(model, 0, "point 0 at rest");
}

TEST(model_structural_assembly_test, status_protocol_and_isolated_blade) {
    translated_fixture f = fixture({{8.0, 0.0, 1.0}});
    ASSERT_TRUE(f.model);
    linear_model& model = *f.model;
    structural_settings settings;
    numerics::log_capture capture;
    assemble(model, 1, settings);
    structural_matrices_type& p1 = model.structural_matrices[1];
    EXPECT_EQ(p1.status, -1);
    // A complete point is left alone, also its steady force.
    p1.tm(0, 0) = -7.0;
    model.steady_structural_force(0) = -7.0;
    setup_structural_matrices_3b(model, 1, settings);
    EXPECT_EQ(p1.tm(0, 0), -7.0);
    EXPECT_EQ(model.steady_structural_force(0), -7.0);
    // Point 0 is built on every call and never marked.
    setup_structural_matrices_3b(model, 0, settings);
    structural_matrices_type& p0 = model.structural_matrices[0];
    EXPECT_EQ(p0.status, 0);
    const double m00 = p0.tm(0, 0);
    p0.tm(0, 0) = -7.0;
    setup_structural_matrices_3b(model, 0, settings);
    EXPECT_EQ(p0.tm(0, 0), m00);

    // The isolated blade, on the point the turbine left complete: assembled
    // afresh, the rows and columns of the tower and shaft stay zero, the
    // point is no longer marked (the turbine assembles it again), nothing is
    // stored as inertia.
    ASSERT_EQ(p1.status, -1);
    model.substructure(3).state[1].rotor_inertia = -1.0;
    structural_settings blade;
    blade.blade_only = true;
    assemble(model, 1, blade);
    EXPECT_EQ(p1.status, 0);
    EXPECT_EQ(model.substructure(3).state[1].rotor_inertia, -1.0);
    const int first = model.substructure(3).first_dof - 1;
    for (const MatrixXd* a : {&p1.tm, &p1.g, &p1.c, &p1.tk, &p1.tk_elas}) {
        EXPECT_TRUE(a->topRows(first).isZero(0.0));
        EXPECT_TRUE(a->leftCols(first).isZero(0.0));
    }
    EXPECT_GT(p1.tm.bottomRightCorner(10, 10).cwiseAbs().maxCoeff(), 0.0);
}

TEST(model_structural_assembly_test, static_stiffness_of_the_blade_is_the_collective_part_of_the_full_assembly) {
    // A spinning rotor: the centrifugal stiffness, its curvature term and
    // the steady force are all non-zero.
    translated_fixture f = fixture({{8.0, 0.0, 1.5}});
    ASSERT_TRUE(f.model);
    linear_model& model = *f.model;
    numerics::log_capture capture;
    structural_settings full;
    full.blade_only = true;
    assemble(model, 1, full);
    const structural_matrices_type& sm = model.structural_matrices[1];
    const MatrixXd tk = sm.tk, tk_elas = sm.tk_elas;
    const Eigen::VectorXd force = model.steady_structural_force;
    structural_settings statics = full;
    statics.static_stiffness = true;
    assemble(model, 1, statics);
    const substructure_type& rotor = model.substructure(3);
    const int r0 = rotor.first_dof - 1, n = rotor.ndofs;
    const auto collective = [&](const MatrixXd& a) { return MatrixXd(a.block(r0, r0, n, n)); };
    ASSERT_GT(collective(tk).cwiseAbs().maxCoeff(), 0.0);
    EXPECT_TRUE(collective(sm.tk).isApprox(collective(tk), 1e-13));
    EXPECT_TRUE(sm.tk_elas.isApprox(tk_elas, 1e-13));
    ASSERT_GT(force.segment(r0, n).cwiseAbs().maxCoeff(), 0.0);
    EXPECT_TRUE(model.steady_structural_force.isApprox(force, 1e-13));
    // The mass matrix is not formed: it keeps what it held.
    const MatrixXd tm = sm.tm;
    model.structural_matrices[1].tm(r0, r0) = -7.0;
    assemble(model, 1, statics);
    EXPECT_EQ(sm.tm(r0, r0), -7.0);
    EXPECT_EQ(sm.tm.bottomRightCorner(3, 3), tm.bottomRightCorner(3, 3));
    // Into the caller's record: the same TK and TK_ELAS to the bit (zero
    // outside the rotor's instance blocks), the steady force as well, and
    // the point's record untouched.
    const MatrixXd point_tk = sm.tk, point_tk_elas = sm.tk_elas;
    const Eigen::VectorXd point_force = model.steady_structural_force;
    structural_matrices_type target;
    statics.static_target = &target;
    for (int pass = 0; pass < 2; ++pass) {
        assemble(model, 1, statics);
        EXPECT_EQ(target.tk, point_tk) << pass;
        EXPECT_EQ(target.tk_elas, point_tk_elas) << pass;
        EXPECT_EQ(model.steady_structural_force, point_force) << pass;
        EXPECT_EQ(sm.tk, point_tk) << pass;
        EXPECT_EQ(sm.tm(r0, r0), -7.0) << pass;
    }
}

// Formats x > 0 as Fortran E10.5 does: the optional leading zero is dropped.
std::string e10_5(double x) {
    int e = static_cast<int>(std::floor(std::log10(x))) + 1;
    double mantissa = x / std::pow(10.0, e);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.5f", mantissa);
    if (std::string(digits) == "1.00000") {
        ++e;
        std::snprintf(digits, sizeof digits, "%.5f", mantissa / 10.0);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%sE%+03d", digits + 1, e);
    return text;
}

TEST(model_structural_assembly_test, rotor_inertia_and_carrier_pairs_of_rigidly_hung_blades) {
    const double omega = 1.5;
    translated_fixture f = fixture({{8.0, 0.0, omega}});
    ASSERT_TRUE(f.model);
    linear_model& model = *f.model;
    structural_settings settings;
    settings.verbose = 1;
    numerics::log_capture capture;
    setup_structural_matrices_3b(model, 1, settings);
    const structural_matrices_type& sm = model.structural_matrices[1];
    const int d = model.substructure(2).last_dof;  // shaft end: rotation about the shaft axis
    // m = 50 kg/m, ri = 0.2 m on every body. Three arms and blades radial
    // from the shaft end over 0 .. 3.5 m: 3 m r^2 dr plus the sections'
    // rotary inertia; the shaft's own polar inertia with its torsion shape
    // (xi^2) and the end mass's Izz = 40 kg m^2.
    const double rotor = 3.0 * 50.0 * std::pow(3.5, 3) / 3.0 + 3.0 * 50.0 * 0.04 * 3.5;
    const double j_axis = rotor + 50.0 * 0.08 / 3.0 + 40.0;
    EXPECT_NEAR(sm.tm(d - 1, d - 1), j_axis, 0.005 * j_axis);
    EXPECT_DOUBLE_EQ(model.substructure(3).state[1].rotor_inertia, sm.tm(d - 1, d - 1));
    // The drivetrain bearing turns the whole shaft with both masses.
    ASSERT_TRUE(is_true(model.shaft_bearing_present));
    const int kb = model.shaft_bearing_dof;
    EXPECT_NEAR(model.substructure(3).state[1].drivetrain_inertia, rotor + 50.0 * 0.08 + 40.0 + 500.0,
                0.005 * j_axis);
    // The end node's rotations normal to the axis couple by the spinning
    // rotor's angular momentum Omega J_polar (the shaft adds its share).
    const double g_xy = sm.g(d - 3, d - 2) - sm.c(d - 3, d - 2);
    EXPECT_NEAR(std::abs(g_xy), omega * j_axis, 0.005 * omega * j_axis);
    EXPECT_NEAR(sm.g(d - 2, d - 3) - sm.c(d - 2, d - 3), -g_xy, 1e-9 * std::abs(g_xy));
    (void)kb;
    // The logged line, byte for byte.
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "Total rotor inertia " + e10_5(sm.tm(d - 1, d - 1)) + " kg*m*m");
    // Without verbosity nothing is written.
    model.structural_matrices[1].status = 0;
    numerics::log_capture quiet;
    settings.verbose = 0;
    setup_structural_matrices_3b(model, 1, settings);
    EXPECT_TRUE(quiet.lines().empty());
}

// Damping ratio of each body mode (M z = lambda K z on the body block) in C.
std::vector<double> body_mode_damping(const structural_matrices_type& sm, const body_type& body, int shift,
                                      std::vector<double>* omega = nullptr) {
    const int f = body.first_dof + body.nbearings - 1 + shift;
    const int n = body.last_dof + shift - f;
    const MatrixXd m = sm.tm.block(f, f, n, n), k = sm.tk_elas.block(f, f, n, n), c = sm.c.block(f, f, n, n);
    Eigen::GeneralizedSelfAdjointEigenSolver<MatrixXd> modes(k, m);
    std::vector<double> zeta;
    for (int i = 0; i < n; ++i) {
        const Eigen::VectorXd z = modes.eigenvectors().col(i);
        const double w = std::sqrt(modes.eigenvalues()(i));
        zeta.push_back(z.dot(c * z) / (2.0 * w * z.dot(m * z)));
        if (omega) omega->push_back(w);
    }
    return zeta;
}

// The damping ratios of a body's lowest frequency, ascending, one per mode
// that shares it: the eigenvalues of the damping restricted to the modes of
// that frequency. The fixture's round tube bends alike in flap and edge, and
// such a pair shares one ratio, whatever basis a solver picks for it.
std::vector<double> lowest_frequency_damping(const structural_matrices_type& sm, const body_type& body) {
    const int f = body.first_dof + body.nbearings - 1;
    const int n = body.last_dof - f;
    const MatrixXd m = sm.tm.block(f, f, n, n), k = sm.tk_elas.block(f, f, n, n), c = sm.c.block(f, f, n, n);
    Eigen::GeneralizedSelfAdjointEigenSolver<MatrixXd> modes(k, m);
    const Eigen::VectorXd& lambda = modes.eigenvalues();
    int count = 1;
    while (count < n && lambda(count) - lambda(0) < 1e-9 * lambda(0)) ++count;
    const MatrixXd z = modes.eigenvectors().leftCols(count);  // z^T M z = I
    const MatrixXd restricted = z.transpose() * c * z / (2.0 * std::sqrt(lambda(0)));
    Eigen::SelfAdjointEigenSolver<MatrixXd> ratios(0.5 * (restricted + restricted.transpose()));
    const Eigen::VectorXd& r = ratios.eigenvalues();
    return {r.data(), r.data() + r.size()};
}

TEST(model_structural_assembly_test, body_damping_follows_the_log_decrements) {
    translated_fixture f = fixture({{8.0, 0.0, 1.0}, {9.0, 0.0, 1.1}});
    ASSERT_TRUE(f.model);
    linear_model& model = *f.model;
    std::atomic<bool> error{false};
    structural_settings settings;
    settings.error = &error;
    numerics::log_capture capture;
    assemble(model, 2, settings);
    EXPECT_FALSE(error.load());
    EXPECT_EQ(capture.lines().front(),
              "********************* Computing structural damping (Rayleigh) *********************");
    const double to_ratio = 0.5 / numerics::pi_single / 100.0;
    const structural_matrices_type& sm0 = model.structural_matrices[0];
    // Tower: targets 5, 6, then the 1.1 rule; tuned on the matrices of point 0.
    const std::vector<double> tower = body_mode_damping(sm0, model.substructure(1).body[0], 0);
    ASSERT_GE(tower.size(), 4u);
    EXPECT_NEAR(tower[0], 5.0 * to_ratio, 1e-6 * tower[0]);
    EXPECT_NEAR(tower[1], 6.0 * to_ratio, 1e-6 * tower[1]);
    EXPECT_NEAR(tower[2], 1.1 * 6.0 * to_ratio, 1e-6 * tower[2]);
    EXPECT_NEAR(tower[3], std::pow(1.1, 2) * 6.0 * to_ratio, 1e-6 * tower[3]);
    // Every later point copies the reference of its configuration.
    EXPECT_EQ(model.structural_matrices[2].c, model.turbine_damping_reference);
    // Blade: collective instance tuned, cosine and sine carry half of it.
    const body_type& blade = model.substructure(3).body[1];
    const int n = model.substructure(3).ndofs;
    const int f0 = blade.first_dof + blade.nbearings - 1;
    const int nb = blade.last_dof - f0;
    EXPECT_GT(size_of(sm0.c.block(f0, f0, nb, nb)), 0.0);
    EXPECT_EQ(MatrixXd(0.5 * sm0.c.block(f0, f0, nb, nb)), MatrixXd(sm0.c.block(f0 + n, f0 + n, nb, nb)));
    EXPECT_EQ(MatrixXd(0.5 * sm0.c.block(f0, f0, nb, nb)), MatrixXd(sm0.c.block(f0 + 2 * n, f0 + 2 * n, nb, nb)));
    // The blade's lowest pair: the target 3 and the 1.1 rule's 3.3 give it
    // their mean. The stiff upper modes cost the eigen solvers some digits.
    const std::vector<double> pair = lowest_frequency_damping(sm0, blade);
    ASSERT_EQ(pair.size(), 2u);
    for (const double ratio : pair) EXPECT_NEAR(ratio, 1.05 * 3.0 * to_ratio, 1e-5 * 3.0 * to_ratio);
    // The shaft has no targets: its element blocks stay ("pos": stiffness
    // proportional with the body's factors only).
    const body_type& shaft = model.substructure(2).body[0];
    const int fs = shaft.first_dof + shaft.nbearings - 1;
    EXPECT_NEAR(sm0.c(fs + 5, fs + 5), 1e-3 * sm0.tk_elas(fs + 5, fs + 5), 1e-12 * sm0.tk_elas(fs + 5, fs + 5));

    // A blade set-up after the turbine's leaves the turbine points their
    // tower damping (one reference per configuration).
    structural_settings blade_settings = settings;
    blade_settings.blade_only = true;
    init_struct_damp_rayleigh(model, blade_settings);
    EXPECT_TRUE(model.structural_matrices[0].c.topLeftCorner(6, 6).isZero(0.0));
    model.structural_matrices[1].status = 0;
    setup_structural_matrices_3b(model, 1, settings);
    EXPECT_EQ(model.structural_matrices[1].c, model.turbine_damping_reference);
    EXPECT_GT(size_of(model.structural_matrices[1].c.topLeftCorner(6, 6)), 0.0);
}

TEST(model_structural_assembly_test, a_failed_body_tuning_fails_the_damping_set_up) {
    // A tower without torsion stiffness: its elastic block is singular and
    // the tuning's solver refuses it. (A section file cannot give such a
    // tower, its reader refuses a torsion constant of 0: the linear model's
    // elements are changed after the translation.)
    translated_fixture f = fixture({{8.0, 0.0, 1.0}});
    ASSERT_TRUE(f.model);
    linear_model& model = *f.model;
    ASSERT_EQ(model.substructure(1).body[0].name, "tower");
    for (element_type& element : model.substructure(1).body[0].element) element.k_torsion = 0.0;
    std::atomic<bool> error{false};
    structural_settings settings;
    settings.error = &error;
    numerics::log_capture capture;
    init_struct_damp_rayleigh(model, settings);
    EXPECT_TRUE(error.load());
    EXPECT_FALSE(is_true(model.turbine_damping_ready));
    const std::vector<std::string>& lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind(" Damping matrix not set up. Error with LAPACK routine dsygv, info = ", 0), 0u);
    EXPECT_EQ(lines[2], "Error in initiating the strucutral daming model.");
    // The tower block of C is cleared; the body stays marked, so a second
    // set-up fails again.
    EXPECT_TRUE(model.substructure(1).body[0].damping_matrix.isZero(0.0));
    error = false;
    init_struct_damp_rayleigh(model, settings);
    EXPECT_TRUE(error.load());
}

TEST(model_structural_assembly_test, zero_section_values_are_refused_with_a_message) {
    // The model file's readers refuse such sections; a record edited
    // afterwards must still not turn into NaN.
    translated_fixture f = fixture({{8.0, 0.0, 1.0}});
    ASSERT_TRUE(f.model);
    f.model->substructure(1).body[0].element[0].area = 0.0;
    std::atomic<bool> error{false};
    structural_settings settings;
    settings.error = &error;
    numerics::log_capture capture;
    setup_structural_matrices_3b(*f.model, 1, settings);
    EXPECT_TRUE(error.load());
    ASSERT_GE(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], " ERROR: Element 1 of body tower has a zero length, area, shear modulus or shear factor.");
    EXPECT_TRUE(f.model->structural_matrices[1].tm.allFinite());
}

// Poles of M q'' + D q' + K q = 0 over the given DOFs (1-based).
std::vector<std::complex<double>> poles(const structural_matrices_type& sm, const std::vector<int>& dofs) {
    const int n = static_cast<int>(dofs.size());
    MatrixXd m(n, n), d(n, n), k(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            m(i, j) = sm.tm(dofs[i] - 1, dofs[j] - 1);
            d(i, j) = sm.g(dofs[i] - 1, dofs[j] - 1);
            k(i, j) = sm.tk(dofs[i] - 1, dofs[j] - 1) + sm.tk_elas(dofs[i] - 1, dofs[j] - 1);
        }
    MatrixXd a = MatrixXd::Zero(2 * n, 2 * n);
    a.topRightCorner(n, n).setIdentity();
    a.bottomLeftCorner(n, n) = -m.inverse() * k;
    a.bottomRightCorner(n, n) = -m.inverse() * d;
    Eigen::EigenSolver<MatrixXd> es(a);
    std::vector<std::complex<double>> p(es.eigenvalues().data(), es.eigenvalues().data() + 2 * n);
    return p;
}

TEST(model_structural_assembly_test, pitch_actuators_and_the_bearing_moment_transformation) {
    const double omega = 1.3;
    translated_fixture f = fixture({{8.0, 0.0, omega}});
    ASSERT_TRUE(f.model);
    linear_model& model = *f.model;
    structural_settings settings;
    numerics::log_capture capture;
    setup_structural_matrices_3b(model, 1, settings);
    const substructure_type& rotor = model.substructure(3);
    const bearing_type& pitch = rotor.body[1].bearing[0];
    ASSERT_EQ(pitch.kind, 2);
    const double w = pitch.actuator_parameters[0], zeta = pitch.actuator_parameters[1];
    EXPECT_NEAR(w, 2.0 * 3.1415927410125732 * 100.0, 1e-9);
    const int d = pitch.dof_index, n = rotor.ndofs;
    const double m = model.structural_matrices[1].tm(d - 1, d - 1);
    setup_second_order_blade_actuator(model, 1, pitch);
    const structural_matrices_type& sm = model.structural_matrices[1];
    // The actuator rows hold only the actuator equation: their poles are
    // poles of the whole system.
    for (const int q : {d, d + n, d + 2 * n}) {
        int nonzero = 0;
        for (const MatrixXd* a : {&sm.tm, &sm.g, &sm.tk, &sm.tk_elas, &sm.c})
            for (int c = 0; c < a->cols(); ++c) nonzero += (*a)(q - 1, c) != 0.0 && c != d - 1 + n && c != d - 1 + 2 * n && c != q - 1;
        EXPECT_EQ(nonzero, 0) << q;
    }
    const std::complex<double> pole(-zeta * w, w * std::sqrt(1.0 - zeta * zeta));
    const auto near = [&](const std::vector<std::complex<double>>& p, std::complex<double> expected) {
        double best = 1e300;
        for (const auto& x : p) best = std::min(best, std::abs(x - expected));
        return best;
    };
    const auto collective = poles(sm, {d});
    EXPECT_LT(near(collective, pole), 1e-9 * w);
    const auto cyclic = poles(sm, {d + n, d + 2 * n});
    for (const double shift : {omega, -omega}) {
        EXPECT_LT(near(cyclic, pole + std::complex<double>(0, shift)), 1e-9 * w);
        EXPECT_LT(near(cyclic, std::conj(pole) + std::complex<double>(0, shift)), 1e-9 * w);
    }

    // Bearing inputs: the free shaft bearing gives its sign, the actuated
    // pitch bearings s omega^2 m in all three instances.
    setup_bearing_moment_tmat(model, 1);
    const MatrixXd& t = model.bearing_moment_tmat;
    const bearing_type& shaft = model.substructure(2).body[0].bearing[0];
    EXPECT_EQ(t(shaft.dof_index - 1, shaft.bearing_number - 1), shaft.axis_sign);
    const int r = pitch.bearing_number - 1, nb = rotor.nbearings;
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(t(d - 1 + i * n, r + i * nb), pitch.axis_sign * w * w * m);
    EXPECT_EQ((t.array() != 0.0).count(), 4);
}

TEST(model_structural_assembly_test, free_pitch_bearings_take_the_blade_count) {
    translated_fixture f = fixture({{8.0, 0.0, 1.0}}, [](std::string text) {
        for (int b = 0; b < 3; ++b) text = testing::replace_once(text, "begin bearing2", "begin bearing1");
        for (int b = 0; b < 3; ++b) text = testing::replace_once(text, "end bearing2", "end bearing1");
        return text;
    });
    ASSERT_TRUE(f.model);
    linear_model& model = *f.model;
    structural_settings settings;
    numerics::log_capture capture;
    setup_structural_matrices_3b(model, 1, settings);
    setup_bearing_moment_tmat(model, 1);
    const substructure_type& rotor = model.substructure(3);
    const bearing_type& pitch = rotor.body[1].bearing[0];
    ASSERT_EQ(pitch.kind, 1);
    const MatrixXd& t = model.bearing_moment_tmat;
    const int d = pitch.dof_index - 1, r = pitch.bearing_number - 1, n = rotor.ndofs, nb = rotor.nbearings;
    EXPECT_EQ(t(d, r), 3.0 * pitch.axis_sign);
    EXPECT_EQ(t(d + n, r + nb), 1.5 * pitch.axis_sign);
    EXPECT_EQ(t(d + 2 * n, r + 2 * nb), 1.5 * pitch.axis_sign);
}

// ---------------------------------------------------------------------------
// The example turbine

// Hand integral of the rotor's inertia about the shaft axis from the section
// files: three blades (2.5 degrees of cone, root at 1.5 m) and hub arms, and
// the hub's concentrated inertia on the shaft end.
double example_rotor_inertia() {
    std::ifstream in(testing::example_dir / "data" / "blade_st.dat");
    std::string line;
    std::vector<std::array<double, 2>> rows;  // r, m
    bool data = false;
    while (std::getline(in, line)) {
        if (line.rfind("$1", 0) == 0) {
            data = true;
            continue;
        }
        if (!data || line.empty() || line[0] == '#' || line[0] == '$') continue;
        std::istringstream words(line);
        double r = 0, m = 0;
        if (words >> r >> m) rows.push_back({r, m});
    }
    EXPECT_GT(rows.size(), 40u);
    const double cone = std::cos(2.5 * std::numbers::pi / 180.0);
    double blade = 0.0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Trapezoid of m on each interval, r^2 integrated exactly.
        const double a = rows[i - 1][0] + 1.5, b = rows[i][0] + 1.5;
        const double mean_m = 0.5 * (rows[i - 1][1] + rows[i][1]);
        blade += mean_m * (b * b * b - a * a * a) / 3.0;
    }
    const double arm = 100.0 * std::pow(1.5, 3) / 3.0;
    return 3.0 * (blade + arm) * cone * cone + 1.159260e+05;
}

TEST(model_structural_assembly_test, example_turbine_matrices_and_rotor_inertia) {
    numerics::use_calling_thread_for_blas();
    testing::opened_model opened = testing::open_model(testing::example_dir, "turbine_5mw.kmf");
    testing::translation_result translated =
        testing::translate(*opened.model, opened.settings, testing::point_table({{11.4, 0.0, 1.267}}));
    ASSERT_TRUE(translated.model);
    linear_model& model = *translated.model;
    std::atomic<bool> error{false};
    structural_settings settings;
    settings.error = &error;
    settings.verbose = 1;
    numerics::log_capture capture;
    // One assembly (it is the costly part of this suite): without a damping
    // set-up the point forms its element and body damping itself.
    setup_structural_matrices_3b(model, 1, settings);
    EXPECT_FALSE(error.load());
    check_invariants(model, 1, "example, rated rotor speed");
    const double logged = model.substructure(3).state[1].rotor_inertia;
    EXPECT_NEAR(logged, example_rotor_inertia(), 0.005 * logged);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "Total rotor inertia " + e10_5(logged) + " kg*m*m");
}

}  // namespace
}  // namespace computation

namespace computation {
namespace {

// The fixture turbine with its tower stiff in shear (its elements bend as
// cubic beams) and, when wet, standing wholly in water: rho 1025, Ca 1 on
// the area pi of a 2 m tube along its whole height.
translated_fixture tower_in_water(bool wet) {
    const std::string stiff_tower =
        "Tower sections stiff in shear\n"
        " r m x_cg y_cg ri_x ri_y x_sh y_sh E G I_x I_y K k_x k_y A pitch x_e y_e\n"
        "#1 round tube\n"
        "$1 2 shear modulus 1e6 times steel's\n"
        "0.0  50.0 0 0 0.2 0.2 0 0 2.0e11 8.0e16 1.0e-3 1.0e-3 2.0e-3 0.5 0.5 0.01 0 0 0\n"
        "10.0 50.0 0 0 0.2 0.2 0 0 2.0e11 8.0e16 1.0e-3 1.0e-3 2.0e-3 0.5 0.5 0.01 0 0 0\n";
    const std::string hydro =
        "begin hydro ;\n  begin water_properties ;\n    rho 1025 ;\n    mwl -5.0 ;\n    mudlevel 10.0 ;\n"
        "  end water_properties ;\n  begin hydro_element ;\n    mbdy_name tower ;\n    hydrosections uniform 9 ;\n"
        "    nsec 1 ;\n    sec 0.0 1.0 1.0 3.14159265358979 3.14159265358979 2.0 ;\n  end hydro_element ;\n"
        "end hydro ;\n";
    const auto edit = [&](std::string text) {
        text = testing::replace_once(text, "filename sections_st.dat ;", "filename tower_st.dat ;");
        if (wet) text = testing::replace_once(text, "begin korvalin2 ;", hydro + "begin korvalin2 ;");
        return text;
    };
    return fixture({{8.0, 0.0, 1.2}}, edit, {{"tower_st.dat", stiff_tower}});
}

TEST(model_structural_assembly_test, water_around_the_tower_adds_its_consistent_added_mass) {
    translated_fixture dry = tower_in_water(false);
    translated_fixture wet = tower_in_water(true);
    ASSERT_TRUE(dry.model && wet.model);
    std::atomic<bool> error{false};
    structural_settings settings;
    settings.error = &error;
    numerics::log_capture capture;
    assemble(*dry.model, 1, settings);
    assemble(*wet.model, 1, settings);
    ASSERT_FALSE(error.load());
    const MatrixXd D = wet.model->structural_matrices[1].tm - dry.model->structural_matrices[1].tm;

    // Over the tower's DOFs: the added mass seen through the DOFs' node
    // motions; every other entry of the mass matrix is the dry one.
    const double m_a = 1025.0 * 3.14159265358979;
    const body_type& tower = wet.model->substructure(1).body[0];
    const MatrixXd& l = wet.model->substructure(1).state[1].body[0].node_motion_matrix;
    ASSERT_EQ(l.rows(), 24);
    const int f = tower.first_dof + tower.nbearings - 1;
    const Eigen::Index n = l.cols();
    // Four elements of 1 m up the body's -z axis, bending as cubic beams.
    const MatrixXd expected = l.transpose() * k2test::lateral_beam_mass(m_a, 1.0, 4, -1.0) * l;
    const MatrixXd block = D.block(f, f, n, n);
    EXPECT_LT((block - expected).cwiseAbs().maxCoeff(), 1e-6 * expected.cwiseAbs().maxCoeff());
    MatrixXd rest = D;
    rest.block(f, f, n, n).setZero();
    EXPECT_LT(rest.cwiseAbs().maxCoeff(), 1e-9 * expected.cwiseAbs().maxCoeff());
    // The water carries the tower sideways only: a mass matrix of its own,
    // symmetric and positive semi-definite.
    EXPECT_LT(asymmetry(block), 1e-9 * size_of(block));
    const Eigen::VectorXd eigenvalues = Eigen::SelfAdjointEigenSolver<MatrixXd>(block).eigenvalues();
    EXPECT_GT(eigenvalues.minCoeff(), -1e-9 * eigenvalues.maxCoeff());
}

}  // namespace
}  // namespace computation
