#pragma once
// Beddoes-type dynamic stall: per aerodynamic section two shed-wake lags that
// turn the angle of attack into an effective angle, a pressure lag on the
// potential lift and a boundary-layer lag on the separation function f. Lift
// blends the fitted attached-flow line and the fully separated lift, weighted
// by the lagged f; drag adds the induced and a separation term; the moment a
// pitch-rate term.
//
// The attached-flow analysis of a static polar (linear range, zero-lift angle,
// separation limits, the Cl_fs and f_st tables) is shared with the trailing-
// edge flap model, whose sections keep the same fit in their own record.
//
// Angles are in radians on the profile grid (point i at (i - 1) h - pi);
// "static Cl" is the profile's table read by interpolate_equidistant_single.
#include <cstdint>
#include <memory>
#include <span>

#include "multibody/aero/aero_profile.hpp"
#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/dynstall_parameters.hpp"
#include "multibody/command/command_reader.hpp"

namespace multibody {

// Result of the attached-flow analysis of one section's static polar.
struct attached_flow_fit {
    double alpha0 = 0.0;        // zero-lift angle of the fitted lift line
    double cd0 = 0.0;           // static Cd at alpha0
    double cm0 = 0.0;           // static Cm at alpha0
    double cl_slope = 0.0;      // slope of the fitted line [1/rad]
    double alpha_f_max = 0.0;   // angles beyond which f is 0
    double alpha_f_min = 0.0;
    double alpha_fit_lo = 0.0;  // ends of the range in which the lift is linear
    double alpha_fit_hi = 0.0;
    std::int32_t no_stall_model = 0;  // logical: the profile has no lift near zero incidence
};

// Section state of the Beddoes-type model, owned by the section.
struct dynstall_rjt_state_type : attached_flow_fit {
    dynstall_rjt_state_type() { cl_slope = 6.283185; }
    double x1 = 0.0, x2 = 0.0;  // shed-wake lags [rad s]
    double x3 = 0.0;            // lagged potential lift
    double x4 = 0.0;            // dynamic separation function f
    double x1_old = 0.0, x2_old = 0.0, x3_old = 0.0, x4_old = 0.0;
    double alpha_in = 0.0, alpha_in_old = 0.0;      // angle of attack as received
    double alpha_cont = 0.0, alpha_cont_old = 0.0;  // made continuous across the +-pi seam
    double alpha_eff = 0.0;                         // effective angle alpha_E
    double alpha_sep = 0.0;                         // separation angle alpha_f
    double cl_pot = 0.0, cl_pot_old = 0.0;          // potential lift
    double f_sep = 1.0, f_sep_old = 1.0;            // quasi-static f at alpha_f
    double tu = 0.0, tu_old = 0.0;                  // T_u = c / (2 V) [s]
    // Tables on the profile grid: cl holds Cl_fs, cd holds f_st; cm has the
    // same length and is not filled.
    std::unique_ptr<aero_profile_type> tables;
};

// Analysis functions of the fit, at an angle alpha.
// cl_slope (alpha - alpha0) inside (alpha_fit_lo, alpha_fit_hi), else the static Cl.
double rjt_attached_lift(const attached_flow_fit& fit, const aero_profile_type& profile, double alpha);
// rjt_attached_lift - 0.25 cl_slope (alpha - alpha0): zero where f vanishes.
double rjt_separation_residual(const attached_flow_fit& fit, const aero_profile_type& profile, double alpha);
// (2 sqrt(r) - 1)^2 with r = attached lift / line; 0 without stall model and
// outside [alpha_f_min, alpha_f_max].
double rjt_separation_function(const attached_flow_fit& fit, const aero_profile_type& profile, double alpha);
// Half the attached lift inside the linear range, else (Cl - line f) / (1 - f).
// Where f is 1 outside the range (the static lift on the fitted line) the
// quotient is 0/0; its limit, half the attached lift, is taken.
double rjt_separated_lift(const attached_flow_fit& fit, const aero_profile_type& profile, double alpha);
// (static Cm - cm0) / attached lift; 0 without stall model.
double rjt_moment_arm(const attached_flow_fit& fit, const aero_profile_type& profile, double alpha);

// The whole analysis of a static polar: the lift test at +-7 degrees, zero-lift
// angle, the fit of the linear range from +-20 degrees, the fitted line with
// cd0 and cm0, the separation limits, and the tables Cl_fs and f_st at the
// profile's grid points (both spans have the profile's point count).
void analyse_attached_flow(attached_flow_fit& fit, const aero_profile_type& profile, std::span<float> cl_separated,
                           std::span<float> f_static);

// Reads the dynstall_rjt sub-block, its "begin" line already read, up to and
// including its "end" line ("RJT Beddoes dynamic stall commands read with
// succes"). A value that cannot be read stops the reading of values; the rest
// of the sub-block is passed over up to its own "end".
void read_dynstall_rjt(command_file_type*& current, dynstall_rjt_type& parameters);

// Builds the section's state and tables from its filled profile.
void init_dynstall_rjt(aero_section_type& section);

// One time step (new_step true) or a repeated evaluation of it; writes the
// section's Cl, Cd and Cm from its angle of attack, relative speed, pitch rate
// and profile. dt is the time step deltat of the Newmark settings [s].
void update_dynstall_rjt(aero_section_type& section, bool new_step, const dynstall_rjt_type& parameters, double dt);

}  // namespace multibody
