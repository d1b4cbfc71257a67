/*
 * Finds the steady state of a rotor at one operational point by alternating between the air loads
 * and the blade's deflection. compute_steadystate_solution drives the outer passes: each calls
 * compute_bem_solution, which iterates the induction of every aerodynamic point and writes section
 * forces into the state's point records. With elastic blades, linear solves then turn the forces
 * into a deflection and refresh the chord systems that the next pass reads. The two halves
 * communicate through the model and its state records, not through return values. Once the forces
 * settle, the power, flap gradients and section models are derived from the final records.
 */
#include "computation/aerodynamics/compute_bem_eqs.hpp"

#include <array>
#include <cmath>
#include <ctime>
#include <numbers>
#include <string>

#include "computation/aerodynamics/airfoil_lookups.hpp"
#include "computation/aerodynamics/model_aerodynamic_force.hpp"
#include "computation/aerodynamics/model_dynamic_stall.hpp"
#include "computation/aerodynamics/model_vantrel_inp.hpp"
#include "computation/model/element_systems_update.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace computation {

namespace {

constexpr double pi = std::numbers::pi;

// Section loads for the velocity v seen in the chord frame.
struct section_loads {
    double alpha = 0.0;
    double w2 = 0.0;      // squared relative speed in the chord plane
    double q = 0.0;       // dynamic pressure
    vector3 force = vector3::Zero();  // rotor frame [N/m]
    double cm = 0.0;
};

// Turns a chord-frame velocity into loads per metre of span. For v = (-50, 5, 0) and rho = 1.225,
// alpha is 0.0997 rad, w2 is 2525 and q is 1546.6. The spanwise component v(2) does not enter.
section_loads loads_for(const body_aero_type& blade, int ip, double rho, double chord, const matrix3& t,
                        const vector3& v) {
    section_loads s;
    s.alpha = std::atan2(v(1), -v(0));
    s.w2 = v(0) * v(0) + v(1) * v(1);
    s.q = 0.5 * rho * s.w2;
    // The lookup may shift its argument by pi, so it gets a copy; the projection below and the
    // stored alpha need the true flow direction.
    double a = s.alpha;
    const auto [cl, cd, cm] = lookup_cl_cd_cm(blade, ip, a);
    s.cm = cm;
    // Drag acts along the flow direction (-cos, sin) and lift along (sin, cos), perpendicular to
    // it; f1 and f2 are their sums on the two chord axes.
    const double f1 = s.q * chord * (cl * std::sin(s.alpha) - cd * std::cos(s.alpha));
    const double f2 = s.q * chord * (cl * std::cos(s.alpha) + cd * std::sin(s.alpha));
    // The triad's columns are the chord axes in the rotor frame, so this product rotates the force
    // back to that frame.
    s.force = t * vector3(f1, f2, 0.0);
    return s;
}

// Axial induction of the section's cubic relation at |C|, continued beyond
// 2.5 along its tangent there, with the sign of C.
double induction_of(const std::array<double, 4>& k, double c) {
    const double x = std::abs(c);
    // 15.625 and 6.25 are 2.5 cubed and squared, so value and slope both join at 2.5. With only
    // k[2] = 0.1 set, x = 3 gives 0.625 + 0.5 * 0.5 = 0.875, where the parabola would give 0.9.
    const double p = x < 2.5 ? ((k[3] * x + k[2]) * x + k[1]) * x + k[0]
                             : 15.625 * k[3] + 6.25 * k[2] + 2.5 * k[1] + k[0] +
                                   (x - 2.5) * (3.0 * 6.25 * k[3] + 2.0 * 2.5 * k[2] + k[1]);
    // The sign comes from c alone, even where the polynomial itself is negative; c = 0 yields
    // |k[0]|.
    return c < 0.0 ? -std::abs(p) : std::abs(p);
}

}  // namespace

// Points are solved one after another and independently, each reading its own chord system and the
// induction factors from its last solution. A point's record is written only after its iteration
// has ended.
bool compute_bem_solution(linear_model& model, int op, const multibody::steady_state_limits& limits,
                          const multibody::analysis_settings& settings) {
    const body_aero_type& blade = blade_aero(model);
    steady_state_type& state = model.substructure(3).state.at(static_cast<std::size_t>(op));
    std::vector<aero_point_type>& points = state.aero_points.back();
    const double rho = model.air_density;
    const double nb = static_cast<double>(model.dimensions.nblades);
    const double wind = state.wind_speed;
    const double omega = state.rotor_speed;
    const double tip_radius = state.rotor_radius;
    const vector3 wind_vector(0.0, wind, 0.0);
    const vector3 rotation(0.0, omega, 0.0);
    const double relaxation = limits.bem_relaxation;
    const bool induction = is_true(settings.induction);
    const bool tip_correction = is_true(settings.prandtl_tip_correction);

    const int ns = static_cast<int>(std::min(blade.section.size(), points.size()));
    double sum_a = 0.0;
    for (int ip = 1; ip <= ns; ++ip) {
        const body_aero_section_type& section = blade.section[static_cast<std::size_t>(ip - 1)];
        aero_point_type& point = points[static_cast<std::size_t>(ip - 1)];
        const double chord = section.chord;
        const matrix3& t = point.chord_triad;
        const vector3& x = point.chord_position;

        // Relative velocity half a chord from the aerodynamic centre along the chord.
        const vector3 r_e = x - 0.5 * chord * t.col(0);
        // Air velocity seen from the moving section. With wind 10, omega 1 and the point at z =
        // 50, the cross product is (50, 0, 0) and u is (-50, 10, 0), so u(0) is negative for
        // positive rotation.
        const vector3 u = wind_vector - rotation.cross(r_e);
        // Distance from the rotor axis y. The unclamped value is kept for the torque arm below.
        const double r_true = std::hypot(x(0), x(2));
        double r = r_true;
        if (r >= tip_radius) {
            numerics::log("WARNING in steady state computation: Radius of aeropoint", ip, " is ", r,
                          " m but the outer radius of blade tip is ", tip_radius, " m");
            // At the tip the loss factor would be acos(1) = 0 and be divided by; farther out acos
            // would get an argument above 1 and return NaN.
            r = 0.999 * tip_radius;
        }
        // Local speed ratio and solidity, both taken at the clamped radius; wind and radius must
        // be nonzero. Three blades of chord 3 at r = 40 give sigma = 9 / 251.3 = 0.036.
        const double lambda = omega * r / wind;
        const double sigma = nb * chord / (2.0 * pi * r);

        // One pass of the momentum relations at the induction factors (a, a').
        double a = induction ? point.a : 0.0;
        double a_tan = induction ? point.a_tan : 0.0;
        double phi = 0.0, c_tip = 0.0, f_tip = 1.0, c_power = 0.0;
        section_loads loads;
        // Sets loads, phi, f_tip and c_tip for the current a and a_tan. The order matters: the tip
        // factor needs this pass's phi, and c_tip needs the factor.
        const auto thrust_step = [&]() {
            const double u_t = (1.0 + a_tan) * u(0);
            const double u_a = (1.0 - a) * u(1);
            loads = loads_for(blade, ip, rho, chord, t, t.transpose() * vector3(u_t, u_a, u(2)));
            phi = std::atan2(u_a, -u_t);
            // Dividing by q and chord leaves the force coefficient along the rotor axis; w2 over
            // wind squared then refers it to the free wind instead of the relative speed.
            const double c_thrust = sigma * (loads.force(1) / (loads.q * chord)) * loads.w2 / (wind * wind);
            // With 3 blades, tip radius 60, r = 50 and sin(phi) = 0.2, the exponent is -1.5, its
            // exponential 0.223 and the factor 0.857. The absolute value of phi keeps the exponent
            // negative, and so acos in its domain, for reversed inflow.
            f_tip = tip_correction ? 2.0 / pi *
                                         std::acos(std::exp(-0.5 * nb * (tip_radius - r) / (r * std::sin(std::abs(phi)))))
                                   : 1.0;
            c_tip = c_thrust / f_tip;
            // Limits the coefficient to 4 while keeping its sign, so -6 becomes -4; the induction
            // relation and the stored ct both use the limited value.
            if (std::abs(c_tip) > 4.0) c_tip = 4.0 * c_tip / std::abs(c_tip);
        };
        // The y component of position cross force is the torque per metre; divided by the true
        // radius it gives the tangential force. c_power is set as a side effect, so this must run
        // after the loads it should describe.
        const auto torque_coefficient = [&]() {
            const double f_t = (x(2) * loads.force(0) - x(0) * loads.force(2)) / r_true;
            const double c_torque = sigma * (f_t / (loads.q * chord)) * loads.w2 / (wind * wind);
            c_power = lambda * c_torque;
            return c_torque;
        };

        // Without induction one pass at zero factors is the whole solution, and those zeros
        // replace the stored factors.
        if (!induction) {
            thrust_step();
            torque_coefficient();
        } else {
            int count = 0;
            for (;;) {
                thrust_step();
                // Blends old and new: with relaxation 0.5, a = 0.2 and a relation value of 0.4,
                // a_new is 0.3.
                const double a_new = (1.0 - relaxation) * a + relaxation * induction_of(section.induction_poly, c_tip);
                // The stored loads are those of the new axial induction.
                const double u_t = (1.0 + a_tan) * u(0);
                // The tangential factor is still the old one here. phi and c_tip also remain those
                // of the pass's start, which differ little from the new state once converged.
                loads = loads_for(blade, ip, rho, chord, t, t.transpose() * vector3(u_t, (1.0 - a_new) * u(1), u(2)));
                const double c_torque = torque_coefficient();
                // Holds 1 - a at 0.1 or more, so the tangential update cannot blow up near full
                // induction: a_new = 0.95 uses 0.1, not 0.05.
                const double d = a_new > 0.9 ? 0.1 * lambda : (1.0 - a_new) * lambda;
                const double a_tan_new = (1.0 - relaxation) * a_tan + relaxation * c_torque / (4.0 * d);
                // Tested before convergence: with a limit of 100, pass 101 fails even if its
                // change would have been small enough. Returning here leaves this point's record
                // untouched.
                if (++count > limits.bem_max_iterations) {
                    numerics::log_text(" Maximum number (" + std::to_string(limits.bem_max_iterations) +
                                       ") of BEM iterations exceeded");
                    numerics::log_text(" Check profile coefficients for aerodynamic calc. point no. " +
                                       std::to_string(ip));
                    numerics::log_text(" Or try to reduce the tip speed ratio interval.");
                    return false;
                }
                // Measured on the relaxed change, so a small relaxation factor also shrinks the
                // quantity compared with the tolerance. It must be formed before a and a_tan are
                // overwritten.
                const bool converged = std::hypot(a - a_new, a_tan - a_tan_new) <= limits.bem_tolerance;
                a = a_new;
                a_tan = a_tan_new;
                if (converged) break;
            }
        }

        const double w = std::sqrt(loads.w2);
        point.a = a;
        point.a_tan = a_tan;
        point.axial_induced_velocity = a * u(1);
        point.tangential_induced_velocity = a_tan * u(0);
        point.alpha = loads.alpha;
        point.relative_speed = w;
        // Rebuilds the chord-plane velocity from speed and angle; this equals v(0) and v(1) of the
        // last load evaluation.
        point.v_x = -w * std::cos(loads.alpha);
        point.v_y = w * std::sin(loads.alpha);
        point.phi = phi;
        point.ct_tip_corrected = c_tip;
        // Multiplying by the tip factor undoes the earlier division, except that the limit of 4
        // has already been applied.
        point.ct = c_tip * f_tip;
        point.cp = c_power;
        point.force = loads.force;
        point.moment = loads.q * chord * chord * loads.cm;
        sum_a += a;
    }
    // A plain average over the points, not weighted by radius or area; with no points the old mean
    // stays.
    if (ns > 0) state.mean_axial_induction = sum_a / ns;
    return true;
}

}  // namespace computation

namespace computation {

namespace {

// A null flag is ignored. The release store makes earlier writes visible to a thread that reads
// the flag with acquire.
void raise(std::atomic<bool>* flag) {
    if (flag != nullptr) flag->store(true, std::memory_order_release);
}

double processor_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

std::string count_line(const char* text, int count) {
    return numerics::format_text("(A,I6)", {std::string(text), static_cast<long long>(count)});
}

// The norm arrives in N or Nm and is printed in thousands, matching the kN units passed by the
// callers.
std::string norm_line(const char* label, int count, double wind, const char* what, double norm, const char* unit) {
    return numerics::format_text("(A,I6,A,F7.3,A,ES14.6,A)",
                                 {std::string(label), static_cast<long long>(count), std::string(" for wsp "), wind,
                                  std::string(what), norm / 1000.0, std::string(unit)});
}

}  // namespace

// Solves in place, so a failed or cancelled return leaves the deflection and point records as the
// last completed step left them. run.limits and run.settings must not be null, as they are
// dereferenced at once.
steady_state_outcome compute_steadystate_solution(linear_model& model, int op, const steady_state_run& run) {
    const multibody::steady_state_limits& limits = *run.limits;
    const multibody::analysis_settings& settings = *run.settings;
    const double start = processor_seconds();
    if (run.blade_only != nullptr) *run.blade_only = true;
    const bool elastic = is_true(settings.elastic_blade_deformation);
    const int nblades = model.dimensions.nblades;
    if (nblades != 3 && (elastic || is_true(settings.compute_gradients))) {
        // The deflection step weighs one blade's forces with the three-bladed
        // formulation's factor 3.
        numerics::log_text(" ERROR: The linear model is formulated for three blades; the rotor has " +
                           std::to_string(nblades) + " blades.");
        raise(run.error);
        raise(run.abort);
        return steady_state_outcome::failed;
    }

    substructure_type& rotor = model.substructure(3);
    steady_state_type& state = rotor.state.at(static_cast<std::size_t>(op));
    const body_aero_type& blade = rotor.body_aero.back();
    const int n = rotor.ndofs;
    // DOF numbers count from 1, so matrix and map accesses below subtract 1: first = 13 makes i =
    // 0 the global DOF 13 at index 12.
    const int first = rotor.first_dof;
    const auto ns = blade.section.size();
    // Raises only the error flag; the abort flag is reserved for the blade-count refusal above.
    const auto fail = [&](const std::string& line) {
        numerics::log_text(line);
        raise(run.error);
        return steady_state_outcome::failed;
    };

    Eigen::MatrixXd a(n, n);
    Eigen::VectorXd b(n), x(n);
    // Starting from zero makes the first pass's difference the sum of the full force norms, so a
    // loaded rotor normally needs a second pass to show that the forces have settled.
    std::vector<vector3> previous(ns, vector3::Zero());
    steady_force_tk_scratch tk_scratch;
    structural_settings structural;
    structural.blade_only = true;
    structural.static_stiffness = true;
    structural.verbose = run.verbose;
    structural.error = run.error;
    structural.esys = run.esys;
    structural.newmark = run.newmark;
    // The deflection steps' stiffness stays with the thread from solve to
    // solve: the points' own structural matrices are not made for it, and
    // the model's TK_SF (the aerodynamic matrices') is left alone.
    thread_local structural_matrices_type static_step;
    thread_local Eigen::MatrixXd force_stiffness;
    structural.static_target = &static_step;
    // The pairs of DOFs inboard of an element reach up to the first node of
    // the blade's last element.
    thread_local second_derivative_table pair_records;
    // Without elements the last DOF falls just before the first one, which makes the range empty.
    const int last_pair_dof = rotor.body.empty() || rotor.body.back().element.empty()
                                  ? first - 1
                                  : rotor.body.back().element.back().dof[0] - 1;
    structural.second_derivatives = &pair_records;
    tk_scratch.second_derivatives = &pair_records;
    // Only the rotor's instance blocks of them are written: made afresh (zero)
    // whenever the size or the rotor's place in it changes.
    thread_local std::array<Eigen::Index, 3> layout{-1, -1, -1};
    const std::array<Eigen::Index, 3> this_layout{model.dimensions.ndofs, first, n};
    if (layout != this_layout) {
        force_stiffness.setZero(this_layout[0], this_layout[0]);
        static_step = structural_matrices_type{};
        layout = this_layout;
    }

    const double length = rotor.body.back().element.empty() ? 0.0 : rotor.body.back().element.back().curve_s;
    // One tolerance serves both the change in point forces and the force balance. For a length of
    // 60 and a force_tolerance of 1e-6 it is 1e-6 * 150 * 3600 = 0.54.
    const double tol = limits.force_tolerance * 150.0 * length * length;
    const double wind = state.wind_speed;
    // This setting is the share of a step held back, so 0.1 applies 90 percent of it;
    // bem_relaxation above is the share of the new value instead.
    const double relaxation = 1.0 - limits.increment_relaxation;
    double outer_difference = 1.0e9;
    double balance = 0.0;
    int outer = 0;
    int inner = 0;
    while (outer_difference > tol) {
        if (++outer > limits.max_iterations) {
            return fail(count_line(" ERROR in steady state computation. No convergence, outer iteration", outer));
        }
        if (!compute_bem_solution(model, op, limits, settings)) raise(run.error);
        double increment = 1.0;
        // A rigid blade needs its loads assembled only once per pass, for the final copy, and
        // skips the deflection loop.
        if (!elastic) {
            balance = 0.0;
            setup_steadyforce_fext(model, op);
        } else {
            // A balance above the tolerance forces at least one deflection step per outer pass,
            // since the fresh air loads have not yet been balanced.
            balance = tol + 1.0;
        }
        while (elastic && balance > tol && increment > 1.0e-8) {
            if (run.run != nullptr && !run.run->load(std::memory_order_acquire)) return steady_state_outcome::cancelled;
            if (++inner > limits.max_iterations) {
                return fail(count_line(" ERROR in steady state computation. No convergence, inner iteration", inner));
            }
            // The steady forces, their stiffness and the structural
            // stiffness at one state: the blade's integration points once
            // for the first two, the curvature terms' pair records once for
            // the last two (the generators change with every step).
            tabulate_second_derivatives(state.dof_generators, first, last_pair_dof, pair_records);
            collect_steady_blade_points(model, op, tk_scratch.points);
            setup_steadyforce_fext(model, op, tk_scratch.points);
            setup_steadyforce_tk(model, op, true, tk_scratch, tk_scratch.points, force_stiffness);
            setup_structural_matrices_3b(model, op, structural);
            const structural_matrices_type& sm = static_step;
            for (int i = 0; i < n; ++i) {
                const int gi = first + i;
                // A held DOF gets a unit diagonal and a zero right-hand side, and its row is
                // zeroed in the other columns below. The solve then returns exactly no movement
                // for it while the matrix stays regular.
                if (model.dof_map[static_cast<std::size_t>(gi - 1)].kind == dof_bearing) {
                    a.col(i).setZero();
                    a(i, i) = 1.0;
                    b(i) = 0.0;
                    continue;
                }
                for (int j = 0; j < n; ++j) {
                    const int gj = first + j;
                    a(j, i) = model.dof_map[static_cast<std::size_t>(gj - 1)].kind == dof_bearing
                                  ? 0.0
                                  : sm.tk(gj - 1, gi - 1) + sm.tk_elas(gj - 1, gi - 1) + force_stiffness(gj - 1, gi - 1);
                }
                // One blade's forces against the collective instance's
                // stiffness, whose weight is the formulation's blade count.
                b(i) = 3.0 * (model.steady_structural_force(gi - 1) + model.steady_aero_force(gi - 1));
            }
            x.setZero();
            // Eigen's column-major storage is the layout this Fortran-style solver expects, with n
            // as leading dimension; path 1 solves a x = b.
            numerics::dlsarg(n, a.data(), n, b.data(), 1, x.data());
            increment = x.norm();
            // The status is shared by the numerics routines, and the airfoil lookups overwrite it,
            // so it is read before any further aerodynamic work.
            const int status = numerics::get_numerics_error();
            if (status != 0) {
                return fail(count_line(" ERROR in steady state computation with DLSARG, INFO = ", status));
            }
            // The residual this step was solved for; a non-finite one must
            // neither pass for converged nor reach the deflection.
            balance = b.norm();
            if (!std::isfinite(balance) || !std::isfinite(increment)) {
                return fail(count_line(" ERROR in steady state computation. Non-finite value, outer iteration", outer));
            }
            // Applied after the norm was taken, so the loop's 1e-8 test looks at the full step. A
            // step whose balance is already within tolerance is still added before the loop ends.
            x *= relaxation;
            update_element_systems_and_states(model, 3, op, x);
            // Follows the state update because the chord positions and triads depend on the new
            // deflection, and the next momentum pass reads them.
            update_chord_systems(model, op);
            if (run.verbose > 0) {
                numerics::log_text(norm_line("Inner iter. no.: ", inner, wind, " m/s. Force balance norm ", balance,
                                             " kN|kNm"));
            }
        }
        const std::vector<aero_point_type>& points = state.aero_points.back();
        outer_difference = 0.0;
        for (std::size_t p = 0; p < ns; ++p) {
            // Adds the norms point by point, so changes of 3 and 4 at two points count as 7, not
            // 5, and opposite changes cannot cancel.
            outer_difference += (points[p].force - previous[p]).norm();
            previous[p] = points[p].force;
        }
        // A NaN compares false with the tolerance, so without this test the outer loop would end
        // as if converged.
        if (!std::isfinite(outer_difference)) {
            return fail(count_line(" ERROR in steady state computation. Non-finite value, outer iteration", outer));
        }
        if (run.verbose > 0) {
            numerics::log_text(norm_line("Outer iter. no.: ", outer, wind, " m/s. Delta aero force norm",
                                         outer_difference, " kN"));
        }
    }
    if (elastic && run.verbose > 0) {
        numerics::log_text(norm_line("Total inner iter.: ", inner, wind, " m/s. Force balance norm ", balance,
                                     " kN|kNm"));
        numerics::log_text(norm_line("Total outer iter.: ", outer, wind, " m/s. Delta aero force norm",
                                     outer_difference, " kN"));
    }

    state.power = state.aero_torque * state.rotor_speed;
    const Eigen::Index copied = std::min(state.point_force.size(), model.steady_aero_force.size());
    // The model holds a single force vector that the next solve overwrites, so this operational
    // point keeps its own copy, cut to the shorter of the two sizes.
    state.point_force.head(copied) = model.steady_aero_force.head(copied);

    std::vector<aero_point_type>& points = state.aero_points.back();
    for (std::size_t p = 0; p < ns && p < points.size(); ++p) {
        aero_point_type& point = points[p];
        const int flap = blade.section[p].flap_id;
        // Flap numbers count from 1. A section without a matching flap gets zero gradients, so
        // values from an earlier solve do not linger.
        if (flap <= 0 || flap > model.flap_gradients.nflaps) {
            point.dcldb = point.dcddb = point.dcmdb = 0.0;
            continue;
        }
        const flap_gradient_type& g = model.flap_gradients.flaps[static_cast<std::size_t>(flap - 1)];
        // Interpolated at the stored angle of the converged flow, which has not been shifted by
        // pi.
        point.dcldb = intpol_aoa2y(g.naoa, point.alpha, g.aoa, g.dcldb);
        point.dcddb = intpol_aoa2y(g.naoa, point.alpha, g.aoa, g.dcddb);
        point.dcmdb = intpol_aoa2y(g.naoa, point.alpha, g.aoa, g.dcmdb);
    }
    aero_model_coefficients coefficients;
    for (int p = 1; p <= static_cast<int>(ns); ++p) {
        // Runs after the forces have settled, as the section models describe the final state. The
        // coefficients object is reused, so each point must fill it before the next call consumes
        // it.
        compute_aero_model_coefficients(model, p, op, coefficients);
        compute_force_sect_tmat(coefficients, model, p, op);
    }
    if (run.verbose > 0) {
        numerics::log_text(numerics::format_text(
            "(A,F10.3,A)", {std::string("Time used for steady state computations:"), processor_seconds() - start,
                            std::string(" s")}));
    }
    return steady_state_outcome::converged;
}

}  // namespace computation
