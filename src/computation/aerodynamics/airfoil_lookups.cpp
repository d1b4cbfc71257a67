#include "computation/aerodynamics/airfoil_lookups.hpp"

#include <cmath>
#include <numbers>
#include <span>
#include <string>

#include "numerics/akima_spline.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"

namespace computation {

double lookup_coefficient(const body_aero_type& blade, int i, double& alpha, airfoil_table table,
                          int order, std::string_view word) {
    const body_aero_section_type& section = blade.section.at(static_cast<std::size_t>(i - 1));
    // Angles beyond a half turn come from the steady iterations; they are
    // moved by pi towards zero on purpose, and the caller keeps the moved one.
    if (std::abs(alpha) > std::numbers::pi) alpha = alpha > 0.0 ? alpha - std::numbers::pi : alpha + std::numbers::pi;
    if (alpha < section.alpha_min || alpha > section.alpha_max) {
        numerics::log_text(numerics::format_text(
            "(A,F6.3,A,I3)", {std::string("AOA = "), alpha,
                              " is out of range in " + std::string(word) + " at aerodynamic point no. ",
                              static_cast<long long>(i)}));
    }
    const Eigen::MatrixXd& spline = table == airfoil_table::lift   ? section.cl_spline
                                    : table == airfoil_table::drag ? section.cd_spline
                                                                   : section.cm_spline;
    const std::span<const double> breaks(section.alpha);
    const std::span<const double> coef(spline.data(), static_cast<std::size_t>(spline.size()));
    const int nintv = section.nalpha - 1;
    if (order == 0) return numerics::evaluate_spline(alpha, nintv, breaks, coef);
    return numerics::dcsder(order, alpha, nintv, breaks, coef);
}

double lookup_cl(const body_aero_type& blade, int i, double& alpha) {
    return lookup_coefficient(blade, i, alpha, airfoil_table::lift, 0, "cl");
}
double lookup_cd(const body_aero_type& blade, int i, double& alpha) {
    return lookup_coefficient(blade, i, alpha, airfoil_table::drag, 0, "cd");
}
double lookup_cm(const body_aero_type& blade, int i, double& alpha) {
    return lookup_coefficient(blade, i, alpha, airfoil_table::moment, 0, "cm");
}
double lookup_clp(const body_aero_type& blade, int i, double& alpha) {
    return lookup_coefficient(blade, i, alpha, airfoil_table::lift, 1, "clp");
}
double lookup_clpp(const body_aero_type& blade, int i, double& alpha) {
    return lookup_coefficient(blade, i, alpha, airfoil_table::lift, 2, "clpp");
}
double lookup_cdp(const body_aero_type& blade, int i, double& alpha) {
    return lookup_coefficient(blade, i, alpha, airfoil_table::drag, 1, "cdp");
}
double lookup_cmp(const body_aero_type& blade, int i, double& alpha) {
    return lookup_coefficient(blade, i, alpha, airfoil_table::moment, 1, "cmp");
}

const body_aero_type& blade_aero(const linear_model& model) { return model.substructure(3).body_aero.back(); }

}  // namespace computation
