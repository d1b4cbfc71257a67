// The structure time step on models opened from text: a cantilever whose
// vibration and dissipation follow the Newmark amplification, its static tip
// deflection, a pendulum and a driven shaft on bearings, and the example
// turbine standing under gravity; the algebra of the constrained step.
#include "multibody/topology/structure_time_step.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "multibody/body/body_kinematics.hpp"
#include "multibody/body/body_matrices.hpp"
#include "multibody/body/body_time_step.hpp"
#include "multibody/constraint/bearing_sensors.hpp"
#include "multibody/external/esys_linear_matrices.hpp"
#include "multibody/external/esys_time_integration.hpp"
#include "multibody/topology/constraint_bookkeeping.hpp"
#include "multibody/output/bearing_output.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/sensor_output.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/model_text.hpp"
#include "support/spring_chain.hpp"
#include "support/structure_stepper.hpp"

namespace {

using multibody::structure_body_type;
using multibody::structure_type;

// Closes a model text whose new_kmf_structure block the caller has already opened. An empty
// constraints string leaves the whole constraint block out, so the model has no constraints at all
// instead of an empty list of them.
std::string structure_end(const std::string& orientation, const std::string& constraints) {
    return "  begin orientation ;\n" + orientation + "  end orientation ;\n" +
           (constraints.empty() ? std::string() : "  begin constraint ;\n" + constraints + "  end constraint ;\n") +
           "end new_kmf_structure ;\nexit ;\n";
}

// By default the body's first node sits at the global origin with its axes along the global ones,
// so displacements in the tests can be read directly in global directions.
std::string base(const std::string& body, const std::string& position = "0.0 0.0 0.0",
                 const std::string& angles = "0.0 0.0 0.0") {
    return "    begin base ;\n      body " + body + " ;\n      inipos " + position + " ;\n      body_eulerang " + angles +
           " ;\n    end base ;\n";
}

// Each of these blocks adds six constraint equations, and so six multipliers: the tests expect 6
// for one clamp and 12 for two.
std::string fix0(const std::string& body) { return "    begin fix0 ;\n      body " + body + " ;\n    end fix0 ;\n"; }

// A 10 m cantilever of 20 elements (EI = 2e5 N m^2, 10 kg/m), clamped by a
// fix0 at its first node; `extra` main-body commands.
k2test::opened_model open_cantilever(double beta, double gamma, double deltat, const std::string& extra,
                                     int fixes = 1) {
    // The count selects the case: 0 leaves the beam free, 1 clamps it, and 2 repeats the same six
    // equations, which makes the multiplier matrix singular on purpose.
    std::string constraints;
    for (int i = 0; i < fixes; ++i) constraints += fix0("beam");
    // The zero gravity comes before the extra commands, so a test that needs weight passes its own
    // gravity line and relies on the later line taking effect.
    const std::string text = k2test::newmark_text(beta, gamma, deltat) + "begin new_kmf_structure ;\n" +
                             k2test::beam_text("beam", 20, 10.0, 1, "    gravity 0.0 ;\n" + extra) +
                             structure_end(base("beam"), constraints);
    k2test::opened_model opened = k2test::open_model_text(text, {k2test::beam_sections()});
    // A non-fatal check, because the fatal kind can only be used in functions that return nothing.
    EXPECT_FALSE(opened.failed);
    return opened;
}

// Lowest eigenpair of the clamped beam, mode mass-normalised.
struct first_mode {
    double omega = 0.0;
    // Has one entry for each elastic degree of freedom. The six reference degrees of freedom of
    // the first node are held by the clamp and are not part of it.
    Eigen::VectorXd shape;
};

first_mode clamped_first_mode(const structure_body_type& body) {
    // Solves K x = omega^2 M x. The eigenvalues come in ascending order, so column 0 is the lowest
    // mode, and the vectors are scaled so that x^T M x = 1. The mass matrix has to be positive
    // definite.
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(body.stiffness_ee, body.mass_ee);
    return {std::sqrt(solver.eigenvalues()(0)), solver.eigenvectors().col(0)};
}

// The root of the Newmark amplification of an undamped oscillator with
// Omega = omega dt in the upper half plane.
std::complex<double> newmark_root(double beta, double gamma, double Omega) {
    // The roots are those of z^2 + b z + c. The modulus is the amplitude factor per step and the
    // argument the phase per step. For beta 0.25, gamma 0.5 and Omega 0.3: D = 1.0225, c = 1 and b
    // = -1.912, so the modulus is 1 and the phase 0.29778 instead of 0.3.
    const double D = 1.0 + beta * Omega * Omega;
    const double b = -(2.0 - (gamma + 0.5) * Omega * Omega / D);
    const double c = 1.0 - (gamma - 0.5) * Omega * Omega / D;
    // The discriminant is negative for an oscillation, so the square root has to be taken of a
    // complex number; a real one would give NaN.
    const std::complex<double> root = (-b + std::sqrt(std::complex<double>(b * b - 4.0 * c))) / 2.0;
    // The two roots are conjugates; taking the upper one keeps the argument, and with it the
    // period, positive.
    return root.imag() >= 0 ? root : std::conj(root);
}

struct vibration {
    double period = 0.0;                 // from the zero crossings of the modal coordinate
    std::vector<double> energy;          // kinetic plus strain energy after each step, [0] the start
    std::vector<double> algorithmic_energy;  // energy + 1/2 (beta - gamma/2) dt^2 a^T M a
    // Holds the planned number of steps while the loop runs and the number recorded at the end.
    // The energy lists are one entry longer, because they include the start.
    int steps = 0;
};

// Starts the clamped beam with velocity in mode 1 and steps over 10 periods
// of the discrete oscillation.
vibration vibrate(double beta, double gamma, double Omega) {
    // The time step is part of the model text, yet it depends on the beam's own frequency. A first
    // model is therefore opened only to find omega, and a second one with deltat = Omega / omega
    // is stepped.
    k2test::opened_model probe = open_cantilever(beta, gamma, 1.0, "");
    const first_mode mode = clamped_first_mode(probe.model->structure.bodies.front());
    const double deltat = Omega / mode.omega;
    k2test::opened_model opened = open_cantilever(beta, gamma, deltat, "");
    structure_type& structure = opened.model->structure;
    structure_body_type& body = structure.bodies.front();
    const int r = body.n_reference_dofs;
    // Excites mode 1 alone. As the shape is mass-normalised, the start energy is 1/2 * 0.01^2 =
    // 5e-5 J, all of it kinetic. The reference part stays at rest, as the clamp demands.
    body.velocities.tail(body.n_elastic_dofs) = 0.01 * mode.shape;

    k2test::structure_stepper stepper{structure, opened.model->newmark};
    vibration v;
    v.energy.push_back(multibody::structure_kinetic_energy(structure) + multibody::structure_strain_energy(structure));
    // The undeformed, unloaded beam has no acceleration at the start, so the algorithmic term is
    // zero and both energies begin with the same value.
    v.algorithmic_energy.push_back(v.energy.back());
    const double period_steps = 2.0 * std::numbers::pi / std::arg(newmark_root(beta, gamma, Omega));
    // With Omega = 0.3 a period takes about 21.1 steps, so ten periods round up to 212 and the
    // loop runs 214. The spare steps make sure that the twentieth zero crossing falls inside the
    // run.
    v.steps = static_cast<int>(std::ceil(10.0 * period_steps)) + 2;
    std::vector<double> crossings;
    double previous = 0.0;
    for (int n = 1; n <= v.steps; ++n) {
        stepper.step();
        EXPECT_TRUE(stepper.converged) << "step " << n;
        // Projects the deformation on mode 1 through the mass matrix, which filters out the other
        // modes since they are mass-orthogonal to it.
        const double eta = mode.shape.dot(body.mass_ee * body.displacements.tail(body.n_elastic_dofs));
        // The coordinate starts at exactly zero, so the first step would look like a sign change;
        // n > 1 leaves it out.
        if (n > 1 && (previous > 0.0) != (eta > 0.0)) {
            // Interpolates linearly back from the end of the step. With previous = 0.3 and eta =
            // -0.1 the fraction is -0.1 / -0.4 = 0.25, so the crossing lies a quarter step before
            // the present time.
            crossings.push_back(stepper.clock.time - deltat * eta / (eta - previous));
        }
        previous = eta;
        v.energy.push_back(multibody::structure_kinetic_energy(structure) +
                           multibody::structure_strain_energy(structure));
        const auto a = body.accelerations.tail(body.n_elastic_dofs);
        // For gamma = 2 beta the added term vanishes and this list equals the plain energy; with
        // 0.27 and 0.51 its factor is 0.5 * 0.015 dt^2.
        v.algorithmic_energy.push_back(v.energy.back() +
                                       0.5 * (beta - 0.5 * gamma) * deltat * deltat * a.dot(body.mass_ee * a));
    }
    EXPECT_LT(body.displacements.head(r).norm(), 1e-12);  // the clamp holds
    // Neighbouring crossings are half a period apart, so 20 crossings span 19 half periods.
    // Averaging over the whole span reduces the error of the single interpolations.
    const int half_periods = static_cast<int>(crossings.size()) - 1;
    EXPECT_GE(half_periods, 19);
    v.period = 2.0 * (crossings.back() - crossings.front()) / half_periods;
    v.steps = static_cast<int>(v.energy.size()) - 1;
    return v;
}

TEST(StructureTimeStep, TrapezoidalRuleKeepsEnergyAndStretchesThePeriod) {
    const double Omega = 0.3;
    k2test::opened_model probe = open_cantilever(0.25, 0.5, 1.0, "");
    const double omega = clamped_first_mode(probe.model->structure.bodies.front()).omega;
    const vibration v = vibrate(0.25, 0.5, Omega);
    // One discrete period takes 2 pi / arg steps of Omega / omega seconds each. Without the
    // scheme's phase error arg would be Omega and this would be the exact period.
    const double expected = 2.0 * std::numbers::pi * (Omega / omega) / std::arg(newmark_root(0.25, 0.5, Omega));
    // The tolerance of 0.1 % lies well below the 0.75 % stretch, so a scheme that kept the exact
    // period would fail here.
    EXPECT_NEAR(v.period / expected, 1.0, 1e-3);
    // The stretch of the period is what the check can see: 0.75 % here.
    EXPECT_GT(expected / (2.0 * std::numbers::pi / omega), 1.005);
    // At these parameters the amplification root has modulus 1, so no energy may be lost or gained
    // beyond the error of the iterations.
    for (double e : v.energy) EXPECT_NEAR(e / v.energy.front(), 1.0, 1e-6);
}

TEST(StructureTimeStep, NumericalDampingTakesEnergyAtTheAmplificationRate) {
    // These values meet both stability conditions, gamma >= 0.5 and 2 beta = 0.54 >= gamma, with a
    // small excess in gamma that brings dissipation.
    const double beta = 0.27, gamma = 0.51, Omega = 0.3;
    const vibration v = vibrate(beta, gamma, Omega);
    const double rho = std::abs(newmark_root(beta, gamma, Omega));
    // Newmark's energy balance: with the algorithmic term 1/2 (beta - gamma/2)
    // dt^2 a^T M a the energy never grows for gamma >= 1/2, 2 beta >= gamma.
    for (std::size_t n = 1; n < v.algorithmic_energy.size(); ++n)
        EXPECT_LE(v.algorithmic_energy[n], v.algorithmic_energy[n - 1] * (1.0 + 1e-12)) << n;
    // Energy goes with the square of the amplitude, hence twice the step count. Here rho^2 = 1 -
    // 0.01 * 0.09 / 1.0243 = 0.99912, and 214 steps leave about 0.83 of the energy.
    EXPECT_NEAR(v.energy.back() / v.energy.front() / std::pow(rho, 2.0 * v.steps), 1.0, 0.01);
    EXPECT_LT(v.energy.back() / v.energy.front(), 0.9);  // the loss is large enough to be checked
}

TEST(StructureTimeStep, DampedTipLoadSettlesAtTheStaticDeflection) {
    // The parameters follow beta = (gamma + 0.5)^2 / 4 = 0.3025 for gamma = 0.6. Together with the
    // stiffness-type damping they make the vibration die out within the 100 steps, so the end
    // state can be compared with a static solution.
    k2test::opened_model opened =
        open_cantilever(0.3025, 0.6, 1.0, "    damping 0.0 0.0 0.0 2.0e-2 2.0e-2 2.0e-2 ;\n");
    structure_type& structure = opened.model->structure;
    structure_body_type& body = structure.bodies.front();
    const double P = 100.0, L = 10.0, EI = 2.0e5, kGA = 4.0e8;
    const int tip_x = body.n_dofs - 6;  // first translation of the last node
    k2test::structure_stepper stepper{structure, opened.model->newmark};
    stepper.residual_tolerance = 1e-5;  // the shear stiffness (8e8 N/m per element) sets the round-off
    // The load acts at full size from the first step on. Node 21 is the last node of the 20
    // elements.
    stepper.add_loads = [&] { multibody::add_node_force(body, 21, Eigen::Vector3d(P, 0.0, 0.0)); };
    for (int n = 0; n < 100; ++n) {
        stepper.step();
        ASSERT_TRUE(stepper.converged);
    }
    // Bending gives 100 * 1000 / 6e5 = 0.16667 m and shear adds only 2.5e-6 m, so the check is in
    // effect one of the bending stiffness.
    const double expected = P * L * L * L / (3.0 * EI) + P * L / kGA;
    EXPECT_NEAR(body.displacements(tip_x) / expected, 1.0, 0.005);
    // The clamp carries the load: the multipliers of the fix0 balance it.
    EXPECT_NEAR(structure.constraint_multipliers(0), P, 1e-6 * P);
}

// The damped cantilever with its tip tied, in x, to the first mass of a
// spring chain (an external system of NR 1 + NQ 2 masses grounded by its
// first spring): a DLL-type constraint whose equation g = x_0 + u_tip - q_1
// (x_0 the body origin's x, held by the clamp) and blocks the test sets, the
// plug-in being the chain's own.
struct tied_chain {
    // The order of the members matters: the references and tip_x below are initialised from this
    // model, in the order in which they are declared.
    k2test::opened_model opened =
        open_cantilever(0.3025, 0.6, 1.0, "    damping 0.0 0.0 0.0 2.0e-2 2.0e-2 2.0e-2 ;\n");
    const k2_chain_calls* calls = k2test::spring_chain_plugin();
    structure_type& structure = opened.model->structure;
    structure_body_type& body = structure.bodies.front();
    multibody::esys_type& chain =
        k2test::add_spring_chain(opened.model->external_loads.external_systems, 1, 2);
    int tip_x = body.n_dofs - 6;

    tied_chain() {
        // The chain starts at rest and undeformed, so a test that wants motion sets its own states
        // afterwards.
        chain.q.setZero();
        chain.qdot.setZero();
        chain.qddot.setZero();
        multibody::esys_linear_matrices(chain, 0.0, opened.model->newmark);
        multibody::append_constraint(structure);
        // Taken only after the append, since growing the list can move its records. A further
        // append would leave this reference dangling.
        multibody::constraint_type& tie = structure.constraints.back();
        multibody::allocate_constraint(tie, 0);
        tie.type = multibody::dll_constraint;
        tie.neq = 1;
        tie.nbodies = 1;
        tie.nesys = 1;
        tie.body = {&body};
        tie.esys = {&chain};
        // The partners are listed bodies first, then external systems: node 21 of the beam and
        // mass 1 of the chain. The Jacobian blocks follow the same order.
        tie.node = {21, 1};
        tie.g.assign(1, 0.0);
        // Each block has one row per degree of freedom of its partner and one column per equation.
        // The entries are the derivatives of g: +1 for the origin's x, +1 for the tip's x and -1
        // for the first mass.
        tie.jac = {Eigen::MatrixXd::Zero(body.n_dofs, 1), Eigen::MatrixXd::Zero(chain.NDOF, 1)};
        tie.jac[0](0, 0) = 1.0;
        tie.jac[0](tip_x, 0) = 1.0;
        tie.jac[1](0, 0) = -1.0;
        // The count sets the sizes for the allocation, so it has to come first. The clamp's six
        // equations and the tie's one make seven.
        multibody::count_constraint_equations(structure);
        multibody::allocate_constraint_matrices(structure);
    }
    // The tie was appended after the clamp and is the last in the list; looking it up on each call
    // avoids keeping a reference into the list.
    multibody::constraint_type& tie() { return structure.constraints.back(); }
    // The tie's equation at the present states (no plug-in updates it).
    void evaluate_tie() { tie().g[0] = body.displacements(0) + body.displacements(tip_x) - chain.q(0); }
};

TEST(StructureTimeStep, ExternalSystemTakesPartInResidualAndConstrainedStep) {
    tied_chain t;
    const multibody::newmark_type& newmark = t.opened.model->newmark;
    k2test::structure_stepper stepper{t.structure, newmark};
    // Unequal velocities stretch the springs in the prediction, so the chain's own residual is not
    // zero and the sum tested below has two real parts.
    t.chain.qdot << 0.3, -0.2, 0.1;
    // The tie's equation is set here along with the load because no plug-in does it. Without this
    // call g would stay at an old value while the states move.
    stepper.add_loads = [&] {
        multibody::add_node_force(t.body, 21, Eigen::Vector3d(100.0, 0.0, 0.0));
        t.evaluate_tie();
    };
    // Seven different values, so that a multiplier taken from the wrong place shows up; a constant
    // vector would hide a wrong offset.
    t.structure.constraint_multipliers.setLinSpaced(-2.0, 5.0);
    multibody::predict_structure_state(t.structure, newmark);
    // The chain is predicted by its own call and its displacement is put at the prediction by
    // hand, so that the correction that follows starts from matching states in beam and chain.
    multibody::esys_predict_states(t.chain, newmark);
    t.chain.q = t.chain.q_pred;
    stepper.correct();
    stepper.evaluate();

    // The chain's constraint force is its block times the tie's multiplier,
    // its total residual that plus its own residual M a + C v + K q.
    const double lambda = t.tie().lambda[0];
    // The comparison can be exact, since the block holds only -1 and zeros and multiplying by them
    // causes no rounding.
    EXPECT_EQ(t.chain.constraint_force, Eigen::Vector3d(-lambda, 0.0, 0.0));
    EXPECT_TRUE(t.chain.rhs.isApprox(t.chain.residual_vector + t.chain.constraint_force, 1e-15));
    EXPECT_GT(t.chain.residual_vector.norm(), 0.0);

    multibody::solve_constrained_step(t.structure, newmark);
    multibody::multiply_system_matrix(t.structure, newmark);
    // The tie's equation is the last one, so its multiplier increment is the last entry.
    const double dl = t.structure.multiplier_increments(t.structure.n_constraint_equations - 1);
    // Body rows: S dq + G dlambda = -r_t.
    const double scale = t.body.system_step_vector_2.cwiseAbs().maxCoeff();
    EXPECT_LT((t.body.system_step_work_vector + t.body.system_step_vector_2).cwiseAbs().maxCoeff(), 1e-9 * scale);
    // System rows: E dq_e + G_e dlambda = -r_e, i.e. dq_e = -E^-1 (r_e + G_e dlambda).
    const Eigen::VectorXd b = -(t.chain.rhs + t.tie().jac[1] * dl);
    Eigen::VectorXd expected(3);
    multibody::esys_solve(t.chain, 1, b.data(), 3, expected.data(), 3);
    EXPECT_LT((t.chain.dq - expected).norm(), 1e-12 * expected.norm());
    // The tie's linearised equation: G_b^T dq_b + G_e^T dq_e = -g.
    const double Gq = t.body.system_step_vector_3(0) + t.body.system_step_vector_3(t.tip_x) - t.chain.dq(0);
    EXPECT_NEAR(Gq, -t.tie().g[0], 1e-12 * std::max(1.0, std::abs(t.tie().g[0])));
    // The increment moves the system's states with the bodies'.
    const Eigen::VectorXd q0 = t.chain.q;
    // Half the increment is applied to show that the step fraction also scales the external
    // system, not only the bodies.
    multibody::apply_structure_increment(t.structure, 0.5);
    EXPECT_EQ(t.chain.q, q0 + 0.5 * t.chain.dq);
}

TEST(StructureTimeStep, ConstraintNamingNoExternalSystemStops) {
    tied_chain t;
    // The count of external systems stays 1 while its pointer is null. Both the residual and the
    // step have to detect this on their own, which is why the same line is expected twice.
    t.tie().esys = {nullptr};
    numerics::log_capture capture;
    EXPECT_THROW(multibody::compute_structure_residual(t.structure), numerics::model_error);
    EXPECT_THROW(multibody::solve_constrained_step(t.structure, t.opened.model->newmark), numerics::model_error);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>(
                  2, " *** ERROR *** External system of a constraint not found in structure time step"));
}

// The chain's iteration matrix made singular (its Schur complement zero):
// the constrained step stops instead of carrying the solve's infinities.
TEST(StructureTimeStep, SingularExternalSystemMatrixStops) {
    tied_chain t;
    const multibody::newmark_type& newmark = t.opened.model->newmark;
    k2test::structure_stepper stepper{t.structure, newmark};
    // No load is needed here, only a tie equation that belongs to the present states.
    stepper.add_loads = [&] { t.evaluate_tie(); };
    multibody::predict_structure_state(t.structure, newmark);
    multibody::esys_predict_states(t.chain, newmark);
    t.chain.q = t.chain.q_pred;
    stepper.correct();
    stepper.evaluate();
    t.chain.A_rr.setZero();
    t.chain.A_rq.setZero();
    // The flag is cleared together with the blocks, so that a Schur complement formed earlier is
    // not used in place of the zeroed one.
    t.chain.schur_ready = 0;
    // Capturing starts after the set-up, so the comparison covers just the lines of the failing
    // step.
    numerics::log_capture capture;
    EXPECT_THROW(multibody::solve_constrained_step(t.structure, newmark), numerics::model_error);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR *** Singular external-system matrix in structure time step"});
}

TEST(StructureTimeStep, TipTiedToAnExternalChainSettlesAtTheStaticDeflection) {
    tied_chain t;
    const double P = 100.0;
    k2test::structure_stepper stepper{t.structure, t.opened.model->newmark};
    // Looser than the stepper's own setting for the same reason as in the test without the chain:
    // round-off from the large shear stiffness.
    stepper.residual_tolerance = 1e-5;
    stepper.add_loads = [&] {
        multibody::add_node_force(t.body, 21, Eigen::Vector3d(P, 0.0, 0.0));
        t.evaluate_tie();
    };
    for (int n = 0; n < 150; ++n) {
        stepper.step();
        ASSERT_TRUE(stepper.converged) << "step " << n;
    }
    // Static: the beam's tip flexibility from its own stiffness matrix in
    // parallel with the chain's grounding spring (the chain's far masses
    // carry no force and follow its first one).
    const int e = t.tip_x - t.body.n_reference_dofs;
    // Fills both triangles from the upper one, so the solve below works on a full symmetric
    // matrix.
    const Eigen::MatrixXd K = t.body.stiffness_ee.selfadjointView<Eigen::Upper>();
    // Column e of the inverse stiffness is the deflection under a unit force at e; its own entry e
    // is the tip flexibility.
    const double flexibility = K.ldlt().solve(Eigen::VectorXd::Unit(K.rows(), e))(e);
    const double k1 = k2_chain_spring(1);
    // Stiffnesses in parallel add up. The beam alone gives about 3 EI / L^3 = 600 N/m, so a spring
    // of the same 600 N/m would halve the deflection.
    const double delta = P / (1.0 / flexibility + k1);
    EXPECT_NEAR(t.body.displacements(t.tip_x) / delta, 1.0, 1e-6);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.chain.q(i) / delta, 1.0, 1e-6) << i;
    // The tie carries the chain's spring force; the clamp the rest.
    EXPECT_NEAR(t.tie().lambda[0], k1 * delta, 1e-6 * P);
    // The clamp's share and the tie's share add up to P, which checks the sign convention of both
    // multipliers at once.
    EXPECT_NEAR(t.structure.constraint_multipliers(0), P - k1 * delta, 1e-6 * P);
}

TEST(StructureTimeStep, ConstrainedStepSolvesTheLinearisedEquations) {
    k2test::opened_model opened = open_cantilever(0.27, 0.51, 0.05, "");
    structure_type& structure = opened.model->structure;
    const multibody::newmark_type& newmark = opened.model->newmark;
    structure_body_type& body = structure.bodies.front();
    // A linear ramp over the elastic degrees of freedom is no vibration mode, so it gives a
    // residual spread over many entries and a nontrivial right-hand side.
    body.velocities.tail(body.n_elastic_dofs).setLinSpaced(0.0, 0.1);
    k2test::structure_stepper stepper{structure, newmark};
    stepper.add_loads = [&] { multibody::add_node_force(body, 21, Eigen::Vector3d(0.0, 50.0, 0.0)); };
    multibody::predict_structure_state(structure, newmark);
    // The linearisation is taken at the predicted state, so the displacements move there before
    // the correction and the evaluation use them.
    body.displacements = body.predicted_displacements;
    stepper.correct();
    stepper.evaluate();
    multibody::solve_constrained_step(structure, newmark);
    // Multiplies the system matrix by the increment just solved for and leaves the result in
    // system_step_work_vector. It has to follow the solve, since it works on that result.
    multibody::multiply_system_matrix(structure, newmark);
    // S dq + G dlambda = -r_t and G^T dq = -g.
    const double scale = body.system_step_vector_2.cwiseAbs().maxCoeff();
    EXPECT_LT((body.system_step_work_vector + body.system_step_vector_2).cwiseAbs().maxCoeff(), 1e-9 * scale);
    const auto& c = structure.constraints.front();
    // The Jacobian block stores degrees of freedom by rows and equations by columns, so its
    // transpose maps an increment to the change of the equations.
    const Eigen::VectorXd Gq = c.jac[0].transpose() * body.system_step_vector_3;
    for (int e = 0; e < c.neq; ++e) EXPECT_NEAR(Gq(e), -c.g[e], 1e-12);
    EXPECT_EQ(structure.body_dof_offsets, std::vector<std::int32_t>{0});
}

TEST(StructureTimeStep, WithoutConstraintsTheIncrementIsTheEffectiveSolve) {
    k2test::opened_model opened = open_cantilever(0.27, 0.51, 0.05, "", 0);
    structure_type& structure = opened.model->structure;
    const multibody::newmark_type& newmark = opened.model->newmark;
    structure_body_type& body = structure.bodies.front();
    ASSERT_TRUE(structure.constraints.empty());
    // The beam is free here, so the reference part may move as well and the ramp covers the whole
    // velocity vector.
    body.velocities.setLinSpaced(-0.1, 0.2);
    k2test::structure_stepper stepper{structure, newmark};
    stepper.add_loads = [&] { body.load_vector(10) += 5.0; };
    multibody::predict_structure_state(structure, newmark);
    body.displacements = body.predicted_displacements;
    stepper.correct();
    stepper.evaluate();
    // No constraint: zero constraint force, total residual = own residual.
    EXPECT_EQ(body.system_step_vector_1, Eigen::VectorXd::Zero(body.n_dofs));
    EXPECT_EQ(body.system_step_vector_2, body.residual);
    multibody::solve_constrained_step(structure, newmark);
    Eigen::VectorXd expected(body.n_dofs);
    const Eigen::VectorXd minus_r = -body.system_step_vector_2;
    // The reference solution uses the body's own effective solve with one right-hand side. The
    // sign is turned because the step solves S dq = -r.
    multibody::add_body_to_system(body, 1, minus_r.data(), body.n_dofs, expected.data(), body.n_dofs, newmark);
    EXPECT_LT((body.system_step_vector_3 - expected).norm(), 1e-12 * expected.norm());
    multibody::multiply_system_matrix(structure, newmark);
    EXPECT_LT((body.system_step_work_vector + body.system_step_vector_2).cwiseAbs().maxCoeff(),
              1e-9 * body.system_step_vector_2.cwiseAbs().maxCoeff());
}

TEST(StructureTimeStep, SwitchedOffConstraintReleasesItsMultipliers) {
    k2test::opened_model opened = open_cantilever(0.27, 0.51, 0.05, "");
    structure_type& structure = opened.model->structure;
    const multibody::newmark_type& newmark = opened.model->newmark;
    auto& c = structure.constraints.front();
    // Gives each equation its own value, 1 to 6, so that a release that mixes up the entries is
    // noticed.
    for (int e = 0; e < c.neq; ++e) c.lambda[e] = 1.0 + e;
    // The evaluation at the start time already finds this moment reached, so the constraint is off
    // before the first step is solved.
    c.disable_at = 0.0;
    k2test::structure_stepper stepper{structure, newmark};
    multibody::predict_structure_state(structure, newmark);
    stepper.evaluate();
    ASSERT_EQ(c.active, 0);
    multibody::solve_constrained_step(structure, newmark);
    // The increment of a released multiplier is its negative value, so one full step brings it to
    // exactly zero: 1 - 1, 2 - 2 and so on up to 6 - 6.
    for (int e = 0; e < c.neq; ++e) EXPECT_EQ(structure.multiplier_increments(e), -(1.0 + e));
    multibody::apply_structure_increment(structure, 1.0);
    EXPECT_EQ(structure.constraint_multipliers.norm(), 0.0);
}

TEST(StructureTimeStep, DoubledClampIsASingularMultiplierMatrix) {
    k2test::opened_model opened = open_cantilever(0.27, 0.51, 0.05, "", 2);
    structure_type& structure = opened.model->structure;
    const multibody::newmark_type& newmark = opened.model->newmark;
    structure_body_type& body = structure.bodies.front();
    k2test::structure_stepper stepper{structure, newmark};
    // A tip load keeps the right-hand side from being zero, so the step has something to solve
    // for.
    stepper.add_loads = [&] { body.load_vector(body.n_dofs - 6) += 10.0; };
    multibody::predict_structure_state(structure, newmark);
    stepper.evaluate();
    // A recognisable value in all twelve multipliers; it must still be there after the throw,
    // which shows that the failed step wrote nothing into them.
    structure.constraint_multipliers.setConstant(3.0);
    numerics::log_capture capture;
    // The second clamp repeats the equations of the first, so the 12 by 12 multiplier matrix has
    // rank 6 at most and cannot be factorised.
    EXPECT_THROW(multibody::solve_constrained_step(structure, newmark), numerics::model_error);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR *** Singular multiplier matrix in structure time step"});
    EXPECT_EQ(structure.constraint_multipliers, Eigen::VectorXd::Constant(12, 3.0));
}

TEST(StructureTimeStep, NonPositiveTimeStepOrBetaStops) {
    struct bad_case {
        double deltat, beta;
        const char* line;
    };
    // Each case spoils one value and leaves the other valid, so the logged line shows which check
    // has fired.
    for (const bad_case& bad : {bad_case{0.0, 0.27, " *** ERROR *** Time step must be positive: deltat = 0"},
                                bad_case{0.05, 0.0, " *** ERROR *** Newmark beta must be positive: beta = 0"}}) {
        k2test::opened_model opened = open_cantilever(0.27, 0.51, 0.05, "");
        multibody::newmark_type& newmark = opened.model->newmark;
        // The values are changed after opening, so the model itself is set up with valid ones and
        // only the two calls below meet the bad ones.
        newmark.deltat = bad.deltat;
        newmark.beta = bad.beta;
        numerics::log_capture capture;
        EXPECT_THROW(multibody::predict_structure_state(opened.model->structure, newmark), numerics::model_error);
        EXPECT_THROW(multibody::satisfy_constraints(opened.model->structure, newmark), numerics::model_error);
        // Two equal lines are expected, one from each call, since both entry points check the
        // values before using them.
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{bad.line, bad.line}));
    }
}

TEST(StructureTimeStep, EnergiesIncrementAndFirstMultiplierEstimate) {
    k2test::opened_model opened = open_cantilever(0.27, 0.51, 0.05, "    gravity 9.816 ;\n");
    structure_type& structure = opened.model->structure;
    const multibody::newmark_type& newmark = opened.model->newmark;
    structure_body_type& body = structure.bodies.front();
    // At rest and undeformed: no energy.
    EXPECT_EQ(multibody::structure_kinetic_energy(structure), 0.0);
    EXPECT_EQ(multibody::structure_strain_energy(structure), 0.0);
    // A rigid translation at 2 m/s carries 1/2 m v^2 and strains nothing.
    body.velocities.head<3>() = Eigen::Vector3d(0.0, 2.0, 0.0);
    // The beam's mass is 10 kg/m * 10 m = 100 kg, which gives 200 J at 2 m/s.
    EXPECT_NEAR(multibody::structure_kinetic_energy(structure), 0.5 * 100.0 * 4.0, 1e-9);
    body.velocities.setZero();

    // Increments made up for this check; no step has been solved. A fraction of 0 must leave the
    // state alone, and a fraction of 1 must add them whole, to the displacements and to the
    // multipliers.
    body.system_step_vector_3.setLinSpaced(1.0, 2.0);
    structure.multiplier_increments.setConstant(4.0);
    const Eigen::VectorXd q = body.displacements;
    multibody::apply_structure_increment(structure, 0.0);
    EXPECT_EQ(body.displacements, q);
    multibody::apply_structure_increment(structure, 1.0);
    EXPECT_EQ(body.displacements, q + body.system_step_vector_3);
    EXPECT_EQ(structure.constraint_multipliers, Eigen::VectorXd::Constant(6, 4.0));
    // Puts the state back, because the estimate below assumes an undeformed beam without
    // multipliers.
    body.displacements = q;
    structure.constraint_multipliers.setZero();

    // The clamp's multipliers that balance the weight: 10 m of 10 kg/m.
    body.load_vector.setZero();
    multibody::predict_structure_state(structure, newmark);  // the frame step of the set-up starts from it
    multibody::estimate_initial_multipliers(structure, newmark);
    const double weight = body.mass_rr(0, 0) * body.body_gravity;
    EXPECT_NEAR(weight, 100.0 * 9.816, 1e-3);
    // Entry 2 is the clamp's force along z. Gravity acts along +z, and the multiplier that
    // balances it has the load's own sign, as with the tip load in x.
    EXPECT_NEAR(structure.constraint_multipliers(2), weight, 1e-9 * weight);
    EXPECT_LT(body.system_step_vector_2.head(3).norm(), 1e-9);

    structure_type empty;
    multibody::estimate_initial_multipliers(empty, newmark);  // nothing to do, nothing to fail
}

TEST(StructureTimeStep, StartValuesSatisfyTheEquationsOfMotion) {
    k2test::opened_model opened = open_cantilever(0.27, 0.51, 0.05, "    gravity 9.816 ;\n");
    structure_type& structure = opened.model->structure;
    const multibody::newmark_type& newmark = opened.model->newmark;
    structure_body_type& body = structure.bodies.front();
    // Old entries would count as loads in the equations of motion, so the vector starts from zero
    // before each of the calls below.
    body.load_vector.setZero();
    const Eigen::VectorXd q = body.displacements, v = body.velocities;
    {
        // The inner scope ends this capture before the second one further down is created.
        numerics::log_capture capture;
        multibody::satisfy_constraints(structure, newmark);
        EXPECT_TRUE(capture.lines().empty());
    }
    // Within the solver's tolerance of the start residual, the weight.
    EXPECT_LT(body.system_step_vector_2.norm(), 1e-5 * body.load_vector.norm());
    // Only accelerations and multipliers are solved for. Positions and velocities are start data
    // and must come back bit for bit.
    EXPECT_EQ(body.displacements, q);
    EXPECT_EQ(body.velocities, v);

    // Acceleration start values of the body alone, by its mass matrix.
    body.load_vector.setZero();
    multibody::solve_body_accelerations(structure, newmark);
    EXPECT_LT(body.system_step_vector_2.norm(), 1e-6);

    // A clamp that no longer holds the body where it is.
    structure.constraints.front().param[0] += 2.0e-8;
    body.load_vector.setZero();
    numerics::log_capture capture;
    multibody::satisfy_constraints(structure, newmark);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR *** Not all constraints are satisfied: SUM(ABS(g(i))) = 2e-08"});
}

// A constraint whose equations and Jacobian block the test sets: a DLL
// constraint without a plug-in, whose evaluation leaves both as they are.
multibody::constraint_type& add_set_constraint(structure_type& structure, structure_body_type& body,
                                               const Eigen::MatrixXd& jac) {
    multibody::append_constraint(structure);
    // The returned reference points into the constraint list and is valid only until another
    // constraint is appended.
    multibody::constraint_type& c = structure.constraints.back();
    multibody::allocate_constraint(c, 0);
    c.type = multibody::dll_constraint;
    // The number of equations follows from the columns of the given block; its rows have to match
    // the body's degrees of freedom.
    c.neq = static_cast<int>(jac.cols());
    c.nbodies = 1;
    c.body = {&body};
    c.node = {1};
    c.g.assign(static_cast<std::size_t>(c.neq), 0.0);
    c.jac = {jac};
    // Counting comes before allocating, since the sizes of the multiplier arrays depend on it.
    // Both have to be repeated after each added constraint.
    multibody::count_constraint_equations(structure);
    multibody::allocate_constraint_matrices(structure);
    return c;
}

// Numerical failures are not carried on: each logs its line and stops the
// command, with the multipliers as they were.
TEST(StructureTimeStep, NumericalFailuresStopWithTheirLine) {
    struct failure_case {
        const char* what;
        int fixes;  // fix0 clamps of the cantilever
        std::function<void(structure_type&, const multibody::newmark_type&)> fail;
        // Left empty when the message ends in a residual that is not fixed in advance; then only
        // the start of the last line is compared.
        std::vector<std::string> lines;
    };
    // Brings the model to the point where a step can be solved. The cases that spoil the total
    // residual must do so afterwards, because the evaluation forms that vector anew.
    const auto prepared = [](structure_type& structure, const multibody::newmark_type& newmark) {
        k2test::structure_stepper stepper{structure, newmark};
        multibody::predict_structure_state(structure, newmark);
        stepper.evaluate();
    };
    const std::vector<failure_case> cases{
        {"a body without mass", 1,
         [](structure_type& structure, const multibody::newmark_type& newmark) {
             for (multibody::beam_element_type& e : structure.bodies.front().elements) {
                 e.inertia = multibody::element_inertia_type{};
                 // Marks the element's derived constants as outdated, so that the zero inertia
                 // takes effect and not the constants formed earlier.
                 e.constants_pending = -1;
             }
             multibody::solve_body_accelerations(structure, newmark);
         },
         {" *** ERROR *** Singular mass matrix in structure time step"}},
        {"a first constraint whose Jacobian block is zero", 0,
         [](structure_type& structure, const multibody::newmark_type& newmark) {
             structure_body_type& body = structure.bodies.front();
             // Two equations that no degree of freedom can influence: the product of the Jacobian
             // with its transpose is a zero 2 by 2 matrix. The model has no clamp, so this is the
             // first constraint.
             add_set_constraint(structure, body, Eigen::MatrixXd::Zero(body.n_dofs, 2));
             multibody::estimate_initial_multipliers(structure, newmark);
         },
         {" *** ERROR *** Singular constraint Jacobian product in structure time step"}},
        {"a load that is not a number, without constraints", 0,
         [&](structure_type& structure, const multibody::newmark_type& newmark) {
             prepared(structure, newmark);
             // A NaN passes through factorisation and solve without any pivot failing, so it has
             // to be caught by a check of the increment itself.
             structure.bodies.front().system_step_vector_2(9) = std::nan("");
             multibody::solve_constrained_step(structure, newmark);
         },
         {" *** ERROR *** Non-finite increment in structure time step"}},
        {"a load that is not a number, clamped", 1,
         [&](structure_type& structure, const multibody::newmark_type& newmark) {
             prepared(structure, newmark);
             structure.bodies.front().system_step_vector_2(9) = std::nan("");
             multibody::solve_constrained_step(structure, newmark);
         },
         {" *** ERROR *** Non-finite increment in structure time step"}},
        {"start values with a load that is not a number", 1,
         [](structure_type& structure, const multibody::newmark_type& newmark) {
             structure.bodies.front().load_vector.setZero();
             // The NaN enters through the load this time and reaches the nonlinear solver, which
             // reports with its own line.
             structure.bodies.front().load_vector(9) = std::nan("");
             multibody::satisfy_constraints(structure, newmark);
         },
         {" Error in DTNLSPBC_SOLVE"}},
        // Accelerations beyond the solver's bounds of 1e6: the solution at
        // the bound leaves the equations of motion unbalanced.
        {"start values out of the solver's reach", 1,
         [](structure_type& structure, const multibody::newmark_type& newmark) {
             structure_body_type& body = structure.bodies.front();
             body.load_vector.setZero();
             // Even spread over the whole 100 kg of the beam, 1e12 N would mean 1e10 m/s^2, far
             // outside the bounds.
             body.load_vector(body.n_dofs - 6) = 1.0e12;
             multibody::satisfy_constraints(structure, newmark);
         },
         {}},
    };
    for (const failure_case& c : cases) {
        // Each case gets a new model, since the case before may have left its own with broken
        // data.
        k2test::opened_model opened = open_cantilever(0.27, 0.51, 0.05, "", c.fixes);
        structure_type& structure = opened.model->structure;
        // Read before the case runs, because one of the cases adds a constraint to a model that
        // had none.
        const bool clamped = structure.n_constraint_equations > 0;
        // Marks the increments, so that the check after the throw can tell whether the failing
        // call wrote to them. Without constraints there is nothing to mark.
        if (clamped) structure.multiplier_increments.setConstant(3.0);
        numerics::log_capture capture;
        EXPECT_THROW(c.fail(structure, opened.model->newmark), numerics::model_error) << c.what;
        if (!c.lines.empty()) {
            EXPECT_EQ(capture.lines(), c.lines) << c.what;
        } else {
            ASSERT_FALSE(capture.lines().empty()) << c.what;
            // Searching backwards from position 0 finds the text only at the very start, so a
            // result of 0 means that the line begins with it.
            EXPECT_EQ(capture.lines().back().rfind(" *** ERROR *** Constraint solver did not converge: residual = ", 0),
                      0u)
                << capture.lines().back();
        }
        if (clamped) { EXPECT_EQ(structure.multiplier_increments, Eigen::VectorXd::Constant(6, 3.0)) << c.what; }
    }
}

// The multipliers of the first constraint are estimated on that
// constraint's own body, also when another body heads the list: a clamped
// beam listed after a free one carries its weight.
TEST(StructureTimeStep, FirstMultiplierEstimateOnTheConstraintsOwnBody) {
    // The base is given to the beam and the free body is placed at its end, while the model text
    // below lists the free body first. The list order and the order of placement therefore differ.
    const std::string orientation =
        base("beam") + "    begin relative ;\n      body1 beam last ;\n      body2 free 1 ;\n"
                       "      body2_eulerang 0.0 0.0 0.0 ;\n    end relative ;\n";
    const std::string text = k2test::newmark_text(0.27, 0.51, 0.05) + "begin new_kmf_structure ;\n" +
                             k2test::beam_text("free", 1, 1.0, 1, "    gravity 9.816 ;\n") +
                             k2test::beam_text("beam", 20, 10.0, 1, "    gravity 9.816 ;\n") +
                             structure_end(orientation, fix0("beam"));
    k2test::opened_model opened = k2test::open_model_text(text, {k2test::beam_sections()});
    ASSERT_FALSE(opened.failed);
    structure_type& structure = opened.model->structure;
    ASSERT_EQ(structure.bodies.size(), 2u);
    structure_body_type& beam = structure.bodies[1];
    ASSERT_EQ(structure.constraints.front().body.front(), &beam);
    // The free body has 12 degrees of freedom and the beam 126. An estimate on the wrong body
    // would therefore also get the wrong sizes and could not pass by chance.
    ASSERT_NE(structure.bodies[0].n_dofs, beam.n_dofs);
    for (structure_body_type& body : structure.bodies) body.load_vector.setZero();
    multibody::predict_structure_state(structure, opened.model->newmark);
    multibody::estimate_initial_multipliers(structure, opened.model->newmark);
    const double weight = beam.mass_rr(0, 0) * beam.body_gravity;
    EXPECT_NEAR(weight, 100.0 * 9.816, 1e-3);
    EXPECT_NEAR(structure.constraint_multipliers(2), weight, 1e-9 * weight);
    EXPECT_LT(beam.system_step_vector_2.head(3).norm(), 1e-9);
}

// A stiff rod of 2 m hanging from a fixed post on a bearing1 about the global
// y axis, started at rest 0.1 rad off the vertical.
const double rod_length = 2.0, rod_mass = 20.0, start_angle = 0.1;

k2test::opened_model open_pendulum(double beta, double gamma, double deltat) {
    // The command takes degrees: 0.1 rad is written as 5.729578, and the six decimals of to_string
    // keep the error below 1e-6 degrees.
    const std::string orientation =
        base("post") + "    begin relative ;\n      body1 post last ;\n      body2 rod 1 ;\n      body2_eulerang 0.0 " +
        std::to_string(start_angle * 180.0 / std::numbers::pi) + " 0.0 ;\n    end relative ;\n";
    // The clamp comes first and the hinge second; the test picks them from the list by these
    // positions.
    const std::string constraints = fix0("post") +
                                    "    begin bearing1 ;\n      name hinge ;\n      body1 post last ;\n"
                                    "      body2 rod 1 ;\n      bearing_vector 0 0.0 1.0 0.0 ;\n    end bearing1 ;\n";
    const std::string text = k2test::newmark_text(beta, gamma, deltat) + "begin new_kmf_structure ;\n" +
                             k2test::beam_text("post", 1, 1.0, 2) + k2test::beam_text("rod", 4, rod_length, 2) +
                             structure_end(orientation, constraints);
    k2test::opened_model opened = k2test::open_model_text(text, {k2test::beam_sections()});
    EXPECT_FALSE(opened.failed);
    return opened;
}

TEST(StructureTimeStep, PendulumOnABearingKeepsItsPeriodAndEnergy) {
    k2test::opened_model opened = open_pendulum(0.25, 0.5, 0.01);
    structure_type& structure = opened.model->structure;
    const multibody::newmark_type& newmark = opened.model->newmark;
    structure_body_type& rod = structure.bodies[1];
    const double g = rod.body_gravity;
    const Eigen::Vector3d pivot = rod.displacements.head<3>();
    // Potential energy from the lowest position of the centre of gravity.
    auto energy = [&] {
        // Takes the centre of gravity halfway along the straight body axis and ignores bending,
        // which is small for this stiff rod. The z axis points down, so the lowest position has
        // the largest z and the start angle gives 20 * g * (1 - cos 0.1), about 0.98 J.
        const double z_cg = (rod.displacements.head<3>() + rod.body_rotation_matrix * Eigen::Vector3d(0, 0, 0.5 * rod_length))(2);
        return multibody::structure_kinetic_energy(structure) + multibody::structure_strain_energy(structure) +
               rod_mass * g * (pivot(2) + 0.5 * rod_length - z_cg);
    };
    k2test::structure_stepper stepper{structure, newmark};
    stepper.residual_tolerance = 1e-7;
    stepper.constraint_tolerance = 1e-10;
    const double e0 = energy();
    std::vector<double> crossings;
    // Starts from the real first angle, so the first step cannot be mistaken for a sign change as
    // it would be with zero.
    double previous = start_angle;
    for (int n = 1; n <= 1000; ++n) {
        stepper.step();
        ASSERT_TRUE(stepper.converged) << n;
        ASSERT_LE(stepper.constraint_norm(), 1e-8);
        // The third column of the rotation matrix is the rod's axis in global coordinates; its x
        // and z parts give the angle from the vertical about y.
        const double angle = std::atan2(rod.body_rotation_matrix(0, 2), rod.body_rotation_matrix(2, 2));
        if ((previous > 0.0) != (angle > 0.0))
            crossings.push_back(stepper.clock.time - newmark.deltat * angle / (angle - previous));
        previous = angle;
        EXPECT_NEAR(energy() / e0, 1.0, 1e-3) << n;
        // The hinge stays where it was, but for the elastic give of the post
        // under the rod's weight (EA = 2e9 N: 1e-7 m).
        ASSERT_LT((rod.displacements.head<3>() - pivot).norm(), 1e-6);
    }
    // One more correction: the product of the system matrix with it gives -r_t
    // in both bodies, numbered by their place in the list.
    multibody::solve_constrained_step(structure, newmark);
    multibody::multiply_system_matrix(structure, newmark);
    // The rod's entries follow those of the post, which has two nodes and so 12 degrees of
    // freedom.
    EXPECT_EQ(structure.body_dof_offsets, (std::vector<std::int32_t>{0, structure.bodies[0].n_dofs}));
    for (const structure_body_type& body : structure.bodies) {
        EXPECT_LT((body.system_step_work_vector + body.system_step_vector_2).cwiseAbs().maxCoeff(),
                  1e-9 * std::max(1.0, body.system_step_vector_2.cwiseAbs().maxCoeff()));
    }
    // The clamp and the hinge share the post: their coupling block and its
    // mirror are transposes, and the increments meet the linearised
    // equations of both, G^T dq = -g.
    const auto& clamp = structure.constraints[0];
    const auto& hinge = structure.constraints[1];
    // Rows belong to the clamp and columns to the hinge. The block is nonzero only because both
    // constraints act on the post; the first check makes sure that the transpose check does not
    // compare zeros.
    const Eigen::MatrixXd coupling = structure.multiplier_matrix.block(0, clamp.neq, clamp.neq, hinge.neq);
    EXPECT_GT(coupling.cwiseAbs().maxCoeff(), 0.0);
    EXPECT_EQ(Eigen::MatrixXd(structure.multiplier_matrix.block(clamp.neq, 0, hinge.neq, clamp.neq)),
              Eigen::MatrixXd(coupling.transpose()));
    for (const auto& c : structure.constraints) {
        Eigen::VectorXd gq = Eigen::VectorXd::Zero(c.neq);
        // The hinge acts on two bodies, so its linearised equations sum the contributions of both;
        // the clamp has a single one.
        for (int k = 0; k < c.nbodies; ++k) gq += c.jac[k].transpose() * c.body[k]->system_step_vector_3;
        for (int e = 0; e < c.neq; ++e) EXPECT_NEAR(gq(e), -c.g[e], 1e-12) << e;
    }
    // The moment of inertia about the hinge is 20 * 4 / 3 = 26.67 kg m^2, which gives a period of
    // about 2.32 s. The finite swing of 0.1 rad lengthens it by only 0.1^2 / 16, or 0.06 %, well
    // within the tolerance.
    const double I_O = rod_mass * rod_length * rod_length / 3.0;
    const double expected = 2.0 * std::numbers::pi * std::sqrt(I_O / (rod_mass * g * 0.5 * rod_length));
    ASSERT_GE(crossings.size(), 6u);
    // As in the beam test, the crossings are half a period apart, so their number less one counts
    // the half periods.
    const double period = 2.0 * (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    EXPECT_NEAR(period / expected, 1.0, 0.005);
}

// A shaft driven at 2 rad/s by a bearing3 on a fixed post.
TEST(StructureTimeStep, ShaftOnABearing3TurnsAtItsSpeed) {
    const double omega = 2.0, deltat = 0.01;
    const std::string orientation =
        base("post") + "    begin relative ;\n      body1 post last ;\n      body2 shaft 1 ;\n"
                       "      body2_eulerang 0.0 0.0 0.0 ;\n    end relative ;\n";
    const std::string constraints = fix0("post") +
                                    "    begin bearing3 ;\n      name drive ;\n      body1 post last ;\n"
                                    "      body2 shaft 1 ;\n      bearing_vector 0 0.0 0.0 1.0 ;\n"
                                    "      omegas 2.0 ;\n    end bearing3 ;\n";
    const std::string text = k2test::newmark_text(0.27, 0.51, deltat) + "begin new_kmf_structure ;\n" +
                             k2test::beam_text("post", 1, 1.0, 2) +
                             k2test::beam_text("shaft", 2, 1.0, 2, "    gravity 0.0 ;\n") +
                             structure_end(orientation, constraints);
    k2test::opened_model opened = k2test::open_model_text(text, {k2test::beam_sections()});
    ASSERT_FALSE(opened.failed);
    multibody::multibody_model& model = *opened.model;
    multibody::bearing_sensor_type* sensor = multibody::find_bearing_sensor(model.constraints.bearing_sensors, "drive");
    ASSERT_NE(sensor, nullptr);
    k2test::structure_stepper stepper{model.structure, model.newmark};
    stepper.residual_tolerance = 1e-7;
    stepper.constraint_tolerance = 1e-10;
    // 1000 steps cover 10 s and 20 rad, a little over three turns, so the angle passes its wrap
    // several times.
    for (int n = 1; n <= 1000; ++n) {
        stepper.step();
        ASSERT_TRUE(stepper.converged) << n;
        ASSERT_LE(stepper.constraint_norm(), 1e-8);
        multibody::update_bearing_sensor(*sensor, true, std::numbers::pi, deltat);
        const double expected = std::remainder(omega * stepper.clock.time, 2.0 * std::numbers::pi);
        // Both angles are wrapped, so near the half turn one may read 3.1415 and the other
        // -3.1415. Wrapping the difference of 6.2830 once more gives -0.0002 instead of a false
        // error of a full turn.
        ASSERT_NEAR(std::remainder(sensor->angle - expected, 2.0 * std::numbers::pi), 0.0, 1e-6) << n;
        if (n > 1) { ASSERT_NEAR(sensor->angle_speed, omega, 1e-4) << n; }
    }
    // The constraint channels of the bearing report the same.
    multibody::wind_clock clock;
    multibody::output_lists lists;
    multibody::output_context context(clock, lists);
    context.bearing_sensors = &model.constraints.bearing_sensors;
    std::vector<double> values;
    // Collects the channel values in the order in which they are reported. The list is captured by
    // reference and has to outlive the evaluation.
    context.observer = [&](int, const multibody::output_value_type& value, std::string_view,
                           const multibody::output_block_type&) { values.push_back(value.value); };
    multibody::output_block_type set;
    multibody::command_line_type line;
    multibody::split_into_words("constraint bearing3 drive 4", line);
    multibody::command_file_type file;
    multibody::read_bearing_output(line, file, set);
    ASSERT_EQ(set.nsensors(), 2);
    set.data_format = "velk_dll";
    // Room for the two channels that the command line has just created.
    set.dll_capacity = 2;
    set.dll_values.resize(2);
    multibody::number_active_sensors(set);
    multibody::evaluate_bearing_output(context, "", set, false);
    ASSERT_EQ(values.size(), 2u);
    // The first channel reports the angle in degrees, while the sensor holds radians; the second
    // gives the speed in rad/s.
    EXPECT_NEAR(values[0], sensor->angle * 180.0 / std::numbers::pi, 1e-9);
    EXPECT_NEAR(values[1], omega, 1e-4);
}

// The example turbine with its shaft locked, one step of 1000 s from rest
// under gravity: a static solution.
TEST(StructureTimeStep, ExampleTurbineStandsUnderGravity) {
    const std::filesystem::path example = k2test::fixtures_dir() / ".." / ".." / "examples" / "turbine_5mw";
    // The example is copied and changed in a scratch folder, so the files shipped with the program
    // stay as they are.
    k2test::scratch_dir dir;
    std::filesystem::copy(example, dir.path(), std::filesystem::copy_options::recursive);
    std::string text = k2test::read_file(example / "turbine_5mw.kmf");
    // Turns the first bearing1 block into a bearing2 block, which locks the shaft. Both its begin
    // and its end line have to change, or the block would not be closed under its own name.
    for (const char* word : {"begin bearing1 ;", "end bearing1 ;"}) {
        const auto at = text.find(word);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string(word).size(), std::string(word).replace(std::string(word).find('1'), 1, "2"));
    }
    // The step settings go in front of the model text. With a step of 1000 s the inertia terms
    // scale with 1 / (0.27 * 1e6) = 3.7e-6 and nearly vanish, which is what makes a single step a
    // static solution.
    dir.write("turbine_5mw.kmf", k2test::newmark_text(0.27, 0.51, 1000.0) + text);
    multibody::multibody_model model;
    {
        // File names in the model are relative to its folder, so the working directory has to
        // point there until the model is initialised.
        k2test::cwd_guard cwd(dir.path());
        numerics::log_capture capture;
        multibody::analysis_settings settings;
        multibody::open_main_command_file(model, settings, "turbine_5mw.kmf", "korvalin2 test");
        multibody::init_model(model);
    }
    structure_type& structure = model.structure;
    // The multipliers are read by index below; entries 0 to 2 are the foundation's forces only if
    // the clamp heads the list.
    ASSERT_EQ(structure.constraints.front().type, multibody::fixed_body_frame);
    k2test::structure_stepper stepper{structure, model.newmark};
    stepper.residual_tolerance = 1e-6;
    stepper.constraint_tolerance = 1e-10;
    // The whole weight arrives in one step on an undeformed structure, so the iteration gets more
    // room than a small time step would need.
    stepper.max_iterations = 30;
    stepper.step();
    EXPECT_TRUE(stepper.converged);
    EXPECT_LE(stepper.constraint_norm(), 1e-8);
    double weight = 0.0;
    for (const structure_body_type& body : structure.bodies) weight += body.mass_rr(0, 0) * body.body_gravity;
    EXPECT_NEAR(structure.constraint_multipliers(2) / weight, 1.0, 1e-6);
    // The expected side force is zero, so a relative error has no meaning; the tolerance is scaled
    // by the weight instead.
    EXPECT_NEAR(structure.constraint_multipliers(0), 0.0, 1e-6 * weight);
}

}  // namespace
