#pragma once
// Lift, drag and moment coefficients of one aerodynamic point of the blade,
// and their slopes over the angle of attack, from the spline fits of the
// point's airfoil tables (body_aero_section_type, built by the translation).
//
// Every lookup takes the blade's aerodynamic record (the rotor's last body),
// the point number i (1..Ns) and the angle of attack alpha [rad] by
// reference:
// - an |alpha| > pi is moved by pi towards zero (not wrapped by 2 pi), and
//   the moved value is written back to the caller's variable;
// - an angle outside the point's valid range [alpha_min, alpha_max] is
//   logged ("AOA = ..., is out of range in cl at aerodynamic point no. ...")
//   and still evaluated: beyond the table the end cubics extrapolate.
#include <array>
#include <string_view>

#include "computation/model/linear_model.hpp"

namespace computation {

enum class airfoil_table { lift, drag, moment };

// The one lookup behind the named ones: the value (order 0) or a derivative
// of the table's spline at alpha; `word` names the quantity in the message.
// Order 2 is not available: dcsder reports it and the result is 0.
double lookup_coefficient(const body_aero_type& blade, int i, double& alpha, airfoil_table table,
                          int order, std::string_view word);

double lookup_cl(const body_aero_type& blade, int i, double& alpha);    // cl
double lookup_cd(const body_aero_type& blade, int i, double& alpha);    // cd
double lookup_cm(const body_aero_type& blade, int i, double& alpha);    // cm
// (cl, cd, cm): the three lookups above in this order (moves, log lines and
// values as theirs), the splines' interval found once.
std::array<double, 3> lookup_cl_cd_cm(const body_aero_type& blade, int i, double& alpha);
double lookup_clp(const body_aero_type& blade, int i, double& alpha);   // dcl/dalpha [1/rad]
double lookup_clpp(const body_aero_type& blade, int i, double& alpha);  // always 0, numerics status 1
double lookup_cdp(const body_aero_type& blade, int i, double& alpha);   // dcd/dalpha [1/rad]
double lookup_cmp(const body_aero_type& blade, int i, double& alpha);   // dcm/dalpha [1/rad]

// The blade's aerodynamic record: that of the rotor substructure's last body.
const body_aero_type& blade_aero(const linear_model& model);

}  // namespace computation
