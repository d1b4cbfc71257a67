#include "computation/aerodynamics/airfoil_lookups.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <utility>

#include "numerics/akima_spline.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace computation {

namespace {

// The angle as every lookup takes it: beyond a half turn (from the steady
// iterations) moved by pi towards zero on purpose, the caller keeping the
// moved one; outside the point's valid range logged.
void take_angle(const body_aero_section_type& section, int i, double& alpha, std::string_view word) {
    if (std::abs(alpha) > std::numbers::pi) alpha = alpha > 0.0 ? alpha - std::numbers::pi : alpha + std::numbers::pi;
    if (alpha < section.alpha_min || alpha > section.alpha_max) {
        numerics::log_text(numerics::format_text(
            "(A,F6.3,A,I3)", {std::string("AOA = "), alpha,
                              " is out of range in " + std::string(word) + " at aerodynamic point no. ",
                              static_cast<long long>(i)}));
    }
}

const Eigen::MatrixXd& table_spline(const body_aero_section_type& section, airfoil_table table) {
    return table == airfoil_table::lift   ? section.cl_spline
           : table == airfoil_table::drag ? section.cd_spline
                                          : section.cm_spline;
}

std::span<const double> coefficients_of(const Eigen::MatrixXd& spline) {
    return {spline.data(), static_cast<std::size_t>(spline.size())};
}

}  // namespace

double lookup_coefficient(const body_aero_type& blade, int i, double& alpha, airfoil_table table,
                          int order, std::string_view word) {
    const body_aero_section_type& section = blade.section.at(static_cast<std::size_t>(i - 1));
    take_angle(section, i, alpha, word);
    const std::span<const double> breaks(section.alpha);
    const std::span<const double> coef = coefficients_of(table_spline(section, table));
    const int nintv = section.nalpha - 1;
    if (order == 0) return numerics::evaluate_spline(alpha, nintv, breaks, coef);
    return numerics::dcsder(order, alpha, nintv, breaks, coef);
}

std::array<double, 3> lookup_cl_cd_cm(const body_aero_type& blade, int i, double& alpha) {
    const body_aero_section_type& section = blade.section.at(static_cast<std::size_t>(i - 1));
    const std::span<const double> breaks(section.alpha);
    const int nintv = section.nalpha - 1;
    constexpr std::array<std::pair<airfoil_table, std::string_view>, 3> tables{
        {{airfoil_table::lift, "cl"}, {airfoil_table::drag, "cd"}, {airfoil_table::moment, "cm"}}};
    std::array<double, 3> values{};
    // The three splines share the breaks: one interval search serves all
    // that have its size at its angle.
    int k = 0;
    double k_alpha = 0.0;
    std::size_t k_size = 0;
    bool searched = false;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        take_angle(section, i, alpha, tables[t].second);
        const std::span<const double> coef = coefficients_of(table_spline(section, tables[t].first));
        if (!searched || coef.size() != k_size || !(alpha == k_alpha)) {
            k = numerics::cubic_spline_interval(alpha, nintv, breaks, coef);
            k_alpha = alpha;
            k_size = coef.size();
            searched = true;
        }
        values[t] = numerics::evaluate_cubic_on_interval(k, alpha, breaks, coef);
    }
    numerics::set_numerics_error(0);
    return values;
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
