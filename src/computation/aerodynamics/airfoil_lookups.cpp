/*
 * Evaluates the spline fits of one blade point's airfoil tables at an angle of attack. The named
 * lookups all go through lookup_coefficient, which selects the section and table and then asks for
 * a value or a derivative. lookup_cl_cd_cm follows its own path, so that one interval search can
 * serve three tables. The angle is read and written through the caller's variable, so one lookup
 * can change the angle the next one sees.
 */
#include "computation/aerodynamics/airfoil_lookups.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <string>

#include "numerics/akima_spline.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace computation {

namespace {

// Kept out of line so that the string building stays out of the inlined range test. An angle of
// 0.5 at point 7 gives "AOA =  0.500 is out of range in cl at aerodynamic point no.   7".
[[gnu::noinline]] void log_out_of_range(double alpha, std::string_view word, int i) {
    numerics::log_text(numerics::format_text(
        "(A,F6.3,A,I3)", {std::string("AOA = "), alpha,
                          " is out of range in " + std::string(word) + " at aerodynamic point no. ",
                          static_cast<long long>(i)}));
}

// The angle as every lookup takes it: beyond a half turn (from the steady
// iterations) moved by pi towards zero on purpose, the caller keeping the
// moved one; outside the point's valid range logged.
inline void take_angle(const body_aero_section_type& section, int i, double& alpha, std::string_view word) {
    // One shift per call: 3.5 becomes 0.358, while 7.0 becomes 3.858, still beyond pi, and a
    // second call on the same variable brings it to 0.717.
    if (std::abs(alpha) > std::numbers::pi) alpha = alpha > 0.0 ? alpha - std::numbers::pi : alpha + std::numbers::pi;
    if (alpha < section.alpha_min || alpha > section.alpha_max) log_out_of_range(alpha, word, i);
}

// Returns a reference into the section, without a copy; a value other than lift or drag selects
// the moment table.
const Eigen::MatrixXd& table_spline(const body_aero_section_type& section, airfoil_table table) {
    return table == airfoil_table::lift   ? section.cl_spline
           : table == airfoil_table::drag ? section.cd_spline
                                          : section.cm_spline;
}

// A view of the matrix's own storage in column order, valid only while the section's spline is
// neither resized nor destroyed.
std::span<const double> coefficients_of(const Eigen::MatrixXd& spline) {
    return {spline.data(), static_cast<std::size_t>(spline.size())};
}

}  // namespace

double lookup_coefficient(const body_aero_type& blade, int i, double& alpha, airfoil_table table,
                          int order, std::string_view word) {
    // The point number counts from 1; 0 wraps to a huge index, which at() rejects with an
    // exception.
    const body_aero_section_type& section = blade.section.at(static_cast<std::size_t>(i - 1));
    take_angle(section, i, alpha, word);
    const std::span<const double> breaks(section.alpha);
    const std::span<const double> coef = coefficients_of(table_spline(section, table));
    // nalpha breakpoints bound nalpha - 1 cubic pieces.
    const int nintv = section.nalpha - 1;
    if (order == 0) return numerics::evaluate_spline(alpha, nintv, breaks, coef);
    return numerics::dcsder(order, alpha, nintv, breaks, coef);
}

std::array<double, 3> lookup_cl_cd_cm(const body_aero_type& blade, int i, double& alpha) {
    const body_aero_section_type& section = blade.section.at(static_cast<std::size_t>(i - 1));
    const std::span<const double> breaks(section.alpha);
    const int nintv = section.nalpha - 1;
    const std::span<const double> cl = coefficients_of(section.cl_spline);
    const std::span<const double> cd = coefficients_of(section.cd_spline);
    const std::span<const double> cm = coefficients_of(section.cm_spline);
    // The three splines share the breaks: the interval found for cl serves
    // cd and cm when their arrays have its size and the angle stayed.
    take_angle(section, i, alpha, "cl");
    // Remembers the angle the interval was found for, as the later take_angle calls may shift it
    // again.
    const double searched = alpha;
    const int k = numerics::cubic_spline_interval(alpha, nintv, breaks, cl);
    const auto interval = [&](std::span<const double> coef) {
        return coef.size() == cl.size() && alpha == searched ? k
                                                              : numerics::cubic_spline_interval(alpha, nintv, breaks, coef);
    };
    std::array<double, 3> values{};
    values[0] = numerics::evaluate_cubic_on_interval(k, alpha, breaks, cl);
    // Repeated for each coefficient to match three separate lookups, so an angle that stays out of
    // range logs three lines.
    take_angle(section, i, alpha, "cd");
    values[1] = numerics::evaluate_cubic_on_interval(interval(cd), alpha, breaks, cd);
    take_angle(section, i, alpha, "cm");
    values[2] = numerics::evaluate_cubic_on_interval(interval(cm), alpha, breaks, cm);
    // Leaves a zero status behind, whatever the numerics status was before.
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

// The record stays owned by the model; the rotor needs at least one entry in body_aero, since
// back() on an empty vector is undefined.
const body_aero_type& blade_aero(const linear_model& model) { return model.substructure(3).body_aero.back(); }

}  // namespace computation
