#pragma once
// The linear unsteady model of a blade section: the lift-curve analysis of
// every aerodynamic point (ds_point_table), the separation model built on it,
// the steady coefficients of a point about its steady state and the
// linearised section model (force derivatives, dynamic-stall and
// dynamic-inflow state equations) stored in the point's aero_point_type.
//
// Separation model of a point with zero-lift angle alpha0 and attached slope
// cla: cl_lin(alpha) = cla (alpha - alpha0) is the attached line; inside the
// linear range [alpha_l, alpha_u] the point follows it. The separation
// function f = (2 sqrt(cl / cl_lin) - 1)^2 is 1 on the line and 0 where cl
// has fallen to a quarter of it (the limits of the separated range); the
// fully separated lift cl_fs solves cl = f cl_lin + (1 - f) cl_fs.
//
// The separation functions take the blade's aerodynamic record, the table and
// the point p (1..Ns) explicitly, and alpha [rad] by reference: where they
// look up the lift, an |alpha| > pi is moved by pi towards zero in place (see
// airfoil_lookups.hpp) and the rest of the function uses the moved angle.
#include "computation/model/linear_model.hpp"

namespace computation {

// Indices into a ds_point_table entry.
enum ds_point_value : int {
    ds_alpha0 = 0,        // zero-lift angle [rad]
    ds_cd0 = 1,           // cd at alpha0
    ds_cm0 = 2,           // cm at alpha0
    ds_cla = 3,           // lift slope of the linear range [1/rad]
    ds_alpha_sep_up = 4,  // upper limit of the separated range [rad]
    ds_alpha_sep_low = 5, // lower limit of the separated range [rad]
    ds_alpha_lin_low = 6, // lower limit of the linear range [rad]
    ds_alpha_lin_up = 7,  // upper limit of the linear range [rad]
};

double cl_iap(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha);
double clp_iap(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha);
double f_point(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha);
double dfda(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha);
double cl_fullsep(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha);
double dclfs_da(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha);
// cl_iap - cl_lin / 4: its zeros are the limits of the separated range.
double fcn_fullsep(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha);

// Analyses the lift curve of every aerodynamic point of the blade into
// model.ds_points (built afresh). Call once after each translation. Every
// point starts as (0, 0, 0, 2 pi, 0, 0, 0, 0), not flagged, which behaves as
// fully separated. Returns false after "Failure to converge in  20 function
// evaluations" and the line that names the cause, "*** ERROR *** Dynamic
// stall model, aerodynamic point <p>: no limit of the separated range found
// between <a> and <b> deg; the lift coefficient of its profile reaches <cl>
// at <alpha> deg" (the largest in magnitude of the point's table): the
// points after the failing one keep that start value; the caller raises the
// error flag.
bool initial_ds_data(linear_model& model);

// The steady coefficients of one point about its steady state, in this order.
// Angles in rad, rates in 1/s.
struct aero_model_coefficients {
    double tau = 0.0;           // half chord over relative speed [s]
    double b1_rate = 0.0;       // b1 / tau
    double b2_rate = 0.0;       // b2 / tau
    double taupre_rate = 0.0;   // 1 / (taupre tau)
    double taubly_rate = 0.0;   // 1 / (taubly tau)
    double cl = 0.0;
    double cd = 0.0;
    double cm = 0.0;
    double dcl_dalpha = 0.0;    // spline slopes
    double dcd_dalpha = 0.0;
    double dcm_dalpha = 0.0;
    double df_dalpha = 0.0;     // slope of the separation function
    double dcl_dalpha_e = 0.0;  // lift slope over the effective angle at frozen separation
    double dcd_dalpha_e = 0.0;  // drag slope over the effective angle at frozen separation
    double dcm_dalpha_e = 0.0;
    double dcl_df = 0.0;        // lift change per unit separation state
    double dcd_df = 0.0;        // drag change per unit separation state
};

// Coefficients of point ip (1..Ns) at its steady state of operational point
// op; leaves model.ds_points.current_point at ip.
void compute_aero_model_coefficients(linear_model& model, int ip, int op, aero_model_coefficients& coefficients);

// The linear section model of point ip at operational point op from the
// coefficients just formed for it; writes the section-model fields of the
// point's aero_point_type (the sized ones over their allocated extents).
void compute_force_sect_tmat(const aero_model_coefficients& coefficients, linear_model& model, int ip, int op);

}  // namespace computation
