#include "computation/aerodynamics/model_dynamic_stall.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "computation/aerodynamics/airfoil_lookups.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"
#include "numerics/zero_finder.hpp"

namespace computation {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180.0;

const std::array<double, 8>& entry(const ds_point_table& table, int p) {
    return table.values.at(static_cast<std::size_t>(p - 1));
}

bool flagged(const ds_point_table& table, int p) {
    return is_true(table.fully_separated.at(static_cast<std::size_t>(p - 1)));
}

double cl_lin(const std::array<double, 8>& v, double alpha) { return v[ds_cla] * (alpha - v[ds_alpha0]); }

bool inside_linear_range(const std::array<double, 8>& v, double alpha) {
    return v[ds_alpha_lin_low] <= alpha && alpha <= v[ds_alpha_lin_up];
}

// f is zero for a flagged point and outside the separated range.
bool separated(const ds_point_table& table, int p, double alpha) {
    const auto& v = entry(table, p);
    return flagged(table, p) || alpha <= v[ds_alpha_sep_low] || alpha >= v[ds_alpha_sep_up];
}

// Keeps a ratio of lift to the attached line finite where the line is zero,
// with the sign of the lift.
double sign_guard(double cl) { return cl < 0.0 ? -1e-15 : 1e-15; }

// The fully separated lift (cl - f cl_lin)/(1 - f) is 0/0 where f reaches 1:
// inside the linear range, and also where the lift vanishes against a large
// attached line (r = 0 gives f = 1 again, as at +-180 degrees), where the
// quotient of round-off values runs to 1e13. Where 1 - f is below this
// tolerance the lift is the attached line and cl_fs takes the value of the
// linear range, cl_lin / 2 (slope cla / 2), as cl itself does.
constexpr double attached_tolerance = 1e-6;

}  // namespace

double cl_iap(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha) {
    const auto& v = entry(table, p);
    if (inside_linear_range(v, alpha)) return cl_lin(v, alpha);
    return lookup_cl(blade, p, alpha);
}

double clp_iap(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha) {
    const auto& v = entry(table, p);
    if (inside_linear_range(v, alpha)) return v[ds_cla];
    return lookup_clp(blade, p, alpha);
}

double f_point(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha) {
    if (separated(table, p, alpha)) return 0.0;
    const auto& v = entry(table, p);
    const double cl = cl_iap(blade, table, p, alpha);
    const double r = cl / (cl_lin(v, alpha) + sign_guard(cl));
    const double root = 2.0 * std::sqrt(r) - 1.0;
    return root * root;
}

double dfda(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha) {
    const auto& v = entry(table, p);
    if (separated(table, p, alpha) || inside_linear_range(v, alpha)) return 0.0;
    const double cl = cl_iap(blade, table, p, alpha);
    const double clp = clp_iap(blade, table, p, alpha);
    const double line = cl_lin(v, alpha);
    return 2.0 * (clp - cl / (alpha - v[ds_alpha0])) * (2.0 - std::sqrt(line / (cl + sign_guard(cl)))) / line;
}

double cl_fullsep(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha) {
    const auto& v = entry(table, p);
    if (inside_linear_range(v, alpha)) return 0.5 * cl_lin(v, alpha);
    const double cl = cl_iap(blade, table, p, alpha);
    const double f = f_point(blade, table, p, alpha);
    if (1.0 - f < attached_tolerance) return 0.5 * cl_lin(v, alpha);
    return (cl - f * cl_lin(v, alpha)) / (1.0 - f);
}

double dclfs_da(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha) {
    const auto& v = entry(table, p);
    if (inside_linear_range(v, alpha)) return 0.5 * v[ds_cla];
    const double cl = cl_iap(blade, table, p, alpha);
    const double clp = clp_iap(blade, table, p, alpha);
    const double f = f_point(blade, table, p, alpha);
    if (1.0 - f < attached_tolerance) return 0.5 * v[ds_cla];
    const double fp = dfda(blade, table, p, alpha);
    return ((clp - f * v[ds_cla]) * (1.0 - f) + fp * (cl - cl_lin(v, alpha))) / ((1.0 - f) * (1.0 - f));
}

double fcn_fullsep(const body_aero_type& blade, const ds_point_table& table, int p, double& alpha) {
    const auto& v = entry(table, p);
    const double cl = cl_iap(blade, table, p, alpha);
    return cl - 0.25 * v[ds_cla] * (alpha - v[ds_alpha0]);
}

namespace {

double lift(const body_aero_type& blade, int p, double alpha) { return lookup_cl(blade, p, alpha); }

// Mean signed deviation of the lift from the secant of slope s through
// (alpha0, 0), relative to the secant, at base + j d, j = first..first + 49.
double mean_secant_deviation(const body_aero_type& blade, int p, double alpha0, double base, int first, double d,
                             double s) {
    double sum = 0.0;
    for (int j = first; j < first + 50; ++j) {
        const double a = base + j * d;
        const double line = s * (a - alpha0);
        sum += (lift(blade, p, a) - line) / line;
    }
    return sum / 50.0;
}

// One end of the linear range of point p: from `start` (above the zero-lift
// angle for direction +1, below it for -1) move towards alpha0 in steps of a
// fiftieth of the distance until the lift lies on the secant through the
// zero-lift point within 1 % on average (at most 501 steps). `best_angle`
// follows the steepest positive secant met; the end is never nearer alpha0
// than that angle.
double linear_range_end(const body_aero_type& blade, int p, double alpha0, double start, int direction,
                        double& best_angle) {
    double best = 0.0;
    double alpha = start;
    for (int pass = 1; pass <= 501; ++pass) {
        const double d = direction * (alpha - alpha0) / 50.0;
        const double s = lift(blade, p, alpha) / (alpha - alpha0);
        if (s > best) {
            best = s;
            best_angle = alpha;
        }
        const double deviation = direction > 0 ? mean_secant_deviation(blade, p, alpha0, alpha0, 1, d, s)
                                               : mean_secant_deviation(blade, p, alpha0, alpha, 0, d, s);
        if (deviation <= 0.01) break;
        alpha -= direction * d;
    }
    return direction > 0 ? std::max(best_angle, alpha) : std::min(best_angle, alpha);
}

// Zero of the separation residual between a and b; false when the zero
// finder gives up.
bool separation_limit(const body_aero_type& blade, const ds_point_table& table, int p, double a, double b,
                      double& limit) {
    numerics::find_zero([&](double x) { return fcn_fullsep(blade, table, p, x); }, 0.0, 1e-10, a, b, 20);
    if (numerics::get_numerics_error() != 0) return false;
    limit = b;
    return true;
}

// The line that names the cause when a limit of the separated range is not
// found: the point, the angles between which the residual changes sign and
// the lift coefficient of largest magnitude in the point's table, with its
// angle. A value far beyond any profile's (from a damaged profile
// coefficient file: the table interpolates the file's tables) leaves the
// zero finder without a zero it can converge to, and is found at the angle
// of the file's row.
void log_separation_failure(const body_aero_section_type& section, int p, double a, double b) {
    const auto degrees = [](double angle) { return numerics::format_text("(F0.2)", {angle / deg}); };
    std::string line = "Dynamic stall model, aerodynamic point " + std::to_string(p) +
                       ": no limit of the separated range found between " + degrees(std::min(a, b)) + " and " +
                       degrees(std::max(a, b)) + " deg";
    const Eigen::Index n =
        std::min<Eigen::Index>(static_cast<Eigen::Index>(section.alpha.size()), section.cl_spline.cols());
    Eigen::Index peak = -1;
    for (Eigen::Index k = 0; k < n; ++k) {
        // Column k starts with the table's value at angle k.
        if (peak < 0 || std::abs(section.cl_spline(0, k)) > std::abs(section.cl_spline(0, peak))) peak = k;
    }
    if (peak >= 0) {
        line += "; the lift coefficient of its profile reaches ";
        line += numerics::log_value(static_cast<float>(section.cl_spline(0, peak)));
        line += " at ";
        line += degrees(section.alpha[static_cast<std::size_t>(peak)]);
        line += " deg";
    }
    numerics::log("*** ERROR *** ", line);
}

}  // namespace

bool initial_ds_data(linear_model& model) {
    numerics::log_text(numerics::format_text(
        "(A)", {std::string("********************* Initiating dynamic stall model *********************")}));
    const body_aero_type& blade = blade_aero(model);
    const int ns = std::max(blade.nsections, 0);
    ds_point_table& table = model.ds_points;
    // Every point starts as one without an attached range (f = 0 at every
    // angle), so that the points a failure leaves behind hold defined values.
    table.values.assign(static_cast<std::size_t>(ns), {0.0, 0.0, 0.0, 2.0 * pi, 0.0, 0.0, 0.0, 0.0});
    table.fully_separated.assign(static_cast<std::size_t>(ns), k_false);
    // The angle of the largest positive secant slope: carried from point to
    // point (a point without a positive secant keeps the previous one), new
    // with each model.
    double best_angle = 0.0;

    for (int p = 1; p <= ns; ++p) {
        table.current_point = p;
        std::array<double, 8>& v = table.values[static_cast<std::size_t>(p - 1)];
        const body_aero_section_type& section = blade.section[static_cast<std::size_t>(p - 1)];

        // Zero-lift angle.
        const double cl_a = lift(blade, p, -15.0 * deg);
        const double cl_b = lift(blade, p, 15.0 * deg);
        if (cl_a < 1e-15 && cl_b < 1e-15) {
            table.fully_separated[static_cast<std::size_t>(p - 1)] = k_true;
            double alpha0 = 0.0;
            const double cd0 = lookup_cd(blade, p, alpha0);
            const double cm0 = lookup_cm(blade, p, alpha0);
            v = {alpha0, cd0, cm0, 0.0, section.alpha_max, section.alpha_min, 0.0, 0.0};
            continue;
        }
        if (cl_a * cl_b > 0.0) {
            numerics::log_text(numerics::format_text(
                "(A,I2,A)", {std::string("Warning: Zero lift aoa not between -15 and 15 deg at sect "),
                             static_cast<long long>(p), std::string(". Treated as fully separated.")}));
            continue;
        }
        double a = -15.0 * deg;
        double h = 30.0 * deg;
        double m = 0.0;
        for (;;) {
            h *= 0.5;
            m = a + h;
            const double cl_m = lift(blade, p, m);
            if (cl_m < 0.0) a = m;
            if (h < 1e-6 || cl_m == 0.0) break;
        }
        double alpha0 = std::abs(m) < 1e-15 ? 0.0 : m;

        // Ends of the linear range, each searched from +-20 degrees towards
        // the zero-lift angle.
        const double alpha_u = linear_range_end(blade, p, alpha0, 20.0 * deg, +1, best_angle);
        const double alpha_l = linear_range_end(blade, p, alpha0, -20.0 * deg, -1, best_angle);

        // Zero-lift angle and slope of the chord through both ends.
        const double cl_l = lift(blade, p, alpha_l);
        const double cl_u = lift(blade, p, alpha_u);
        alpha0 = (cl_l * alpha_u - cl_u * alpha_l) / (cl_l - cl_u);
        v[ds_alpha0] = alpha0;
        double at = alpha0;
        v[ds_cd0] = lookup_cd(blade, p, at);
        at = alpha0;
        v[ds_cm0] = lookup_cm(blade, p, at);
        v[ds_cla] = (cl_l - cl_u) / (alpha_l - alpha_u);
        v[ds_alpha_lin_low] = alpha_l;
        v[ds_alpha_lin_up] = alpha_u;
        // Limits not found (or left by a failure) are the valid range's ends.
        v[ds_alpha_sep_up] = section.alpha_max;
        v[ds_alpha_sep_low] = section.alpha_min;

        const auto residual = [&](double x) { return fcn_fullsep(blade, table, p, x); };
        const auto fail = [&](double a, double b) {
            numerics::log_text(numerics::format_text(
                "(A,I3,A)", {std::string("Failure to converge in "), 20LL, std::string(" function evaluations")}));
            log_separation_failure(section, p, a, b);
            return false;
        };

        // Upper limit of the separated range: first sign change of the
        // residual in steps of one degree above the linear range.
        double lo = 0.0;
        double hi = alpha_u + deg;
        double product = 0.0;
        bool evaluated = false;
        while (hi + deg < section.alpha_max) {
            lo = hi;
            hi += deg;
            product = residual(lo) * residual(hi);
            evaluated = true;
            if (!(product > 0.0)) break;
        }
        if (evaluated && product < 0.0 && !separation_limit(blade, table, p, lo, hi, v[ds_alpha_sep_up])) {
            return fail(lo, hi);
        }

        // Lower limit, mirrored.
        hi = alpha_l - deg;
        product = 0.0;
        evaluated = false;
        while (hi - deg > section.alpha_min) {
            lo = hi;
            hi -= deg;
            product = residual(lo) * residual(hi);
            evaluated = true;
            if (!(product > 0.0)) break;
        }
        if (evaluated && product < 0.0 && !separation_limit(blade, table, p, hi, lo, v[ds_alpha_sep_low])) {
            return fail(hi, lo);
        }
    }
    table.current_point = ns + 1;
    return true;
}

void compute_aero_model_coefficients(linear_model& model, int ip, int op, aero_model_coefficients& c) {
    ds_point_table& table = model.ds_points;
    table.current_point = ip;
    const body_aero_type& blade = blade_aero(model);
    const body_aero_section_type& section = blade.section.at(static_cast<std::size_t>(ip - 1));
    const aero_point_type& point =
        model.substructure(3).state.at(static_cast<std::size_t>(op)).aero_points.back().at(static_cast<std::size_t>(ip - 1));
    const auto& v = entry(table, ip);

    double alpha = point.alpha;
    c.tau = 0.5 * section.chord / point.relative_speed;
    c.b1_rate = model.ds_b1 / c.tau;
    c.b2_rate = model.ds_b2 / c.tau;
    c.taupre_rate = 1.0 / (model.ds_taupre * c.tau);
    c.taubly_rate = 1.0 / (model.ds_taubly * c.tau);

    c.cl = lookup_cl(blade, ip, alpha);
    c.cd = lookup_cd(blade, ip, alpha);
    c.cm = lookup_cm(blade, ip, alpha);
    c.dcl_dalpha = lookup_clp(blade, ip, alpha);
    c.dcd_dalpha = lookup_cdp(blade, ip, alpha);
    c.dcm_dalpha = lookup_cmp(blade, ip, alpha);

    const double f = f_point(blade, table, ip, alpha);
    const double s = std::sqrt(f);
    c.df_dalpha = dfda(blade, table, ip, alpha);
    c.dcl_dalpha_e = v[ds_cla] * f + dclfs_da(blade, table, ip, alpha) * (1.0 - f);
    // The attached line, also outside the linear range.
    c.dcl_df = v[ds_cla] * (alpha - v[ds_alpha0]) - cl_fullsep(blade, table, ip, alpha);
    // The drag slope over the effective angle is the spline slope less what
    // the separation state carries, so that at steady state the two add up
    // to the spline slope whether or not the flow is attached.
    c.dcd_df = f > 1e-6 ? (v[ds_cd0] - c.cd) * 0.25 * (1.0 - s) / s : 0.0;
    c.dcd_dalpha_e = lookup_cdp(blade, ip, alpha) - c.dcd_df * c.df_dalpha;
    c.dcm_dalpha_e = lookup_cmp(blade, ip, alpha);
}

namespace {

// Writes a section-model matrix over the extents the translation allocated.
void copy_over(Eigen::MatrixXd& field, const Eigen::Ref<const Eigen::MatrixXd>& value) {
    const Eigen::Index rows = std::min(field.rows(), value.rows());
    const Eigen::Index cols = std::min(field.cols(), value.cols());
    field.topLeftCorner(rows, cols) = value.topLeftCorner(rows, cols);
}

void copy_over(Eigen::VectorXd& field, const Eigen::Ref<const Eigen::VectorXd>& value) {
    const Eigen::Index n = std::min(field.size(), value.size());
    field.head(n) = value.head(n);
}

}  // namespace

void compute_force_sect_tmat(const aero_model_coefficients& c, linear_model& model, int ip, int op) {
    using matrix34 = Eigen::Matrix<double, 3, 4>;
    using matrix43 = Eigen::Matrix<double, 4, 3>;
    using matrix4 = Eigen::Matrix4d;
    using matrix24 = Eigen::Matrix<double, 2, 4>;
    using matrix42 = Eigen::Matrix<double, 4, 2>;
    using matrix23 = Eigen::Matrix<double, 2, 3>;
    using row3 = Eigen::RowVector3d;

    const body_aero_type& blade = blade_aero(model);
    const body_aero_section_type& section = blade.section.at(static_cast<std::size_t>(ip - 1));
    steady_state_type& state = model.substructure(3).state.at(static_cast<std::size_t>(op));
    aero_point_type& point = state.aero_points.back().at(static_cast<std::size_t>(ip - 1));
    const ds_point_table& table = model.ds_points;
    const double cla = entry(table, ip)[ds_cla];
    const bool fully_separated = flagged(table, ip);

    const double a1 = model.ds_a1;
    const double a2 = model.ds_a2;
    const double chord = section.chord;
    const double q = 0.5 * model.air_density * chord;
    const double vx = point.v_x;
    const double vy = point.v_y;
    const double u = point.relative_speed;
    const double u2 = u * u;
    const row3 grad_alpha(vy / u2, -vx / u2, 0.0);  // d(alpha)/dv
    const double cl = c.cl;
    const double cd = c.cd;
    const double cm = c.cm;

    // Step 1: force derivatives.
    point.force_dv_drag = q * cl * u * vector3(vx, vy, 0.0) * grad_alpha;
    matrix3 frozen = matrix3::Zero();
    frozen(0, 0) = q * (vx * (vy * cl + vx * cd) / u + u * cd + cl * vx * vy / u);
    frozen(1, 0) = q * (vx * (cd * vy - cl * vx) / u - u * cl + cl * vy * vy / u);
    frozen(2, 0) = q * 2.0 * chord * cm * vx;
    frozen(0, 1) = q * ((vy * cl + vx * cd) * vy / u + u * cl - cl * vx * vx / u);
    frozen(1, 1) = q * ((cd * vy - cl * vx) * vy / u + u * cd - cl * vx * vy / u);
    frozen(2, 1) = q * 2.0 * chord * cm * vy;
    point.force_dv_frozen = frozen;
    // Force per unit effective angle of attack, over q.
    const vector3 g_e = u * vector3(vy * c.dcl_dalpha_e + vx * (c.dcd_dalpha_e - cl),
                                    -vx * c.dcl_dalpha_e + vy * (c.dcd_dalpha_e - cl), u * chord * c.dcm_dalpha_e);
    point.force_dv_alpha = q * (1.0 - a1 - a2) * g_e * grad_alpha;
    point.force_dalpha_rate = q * pi * c.tau * u * vector3(vy, -vx, -0.5 * u * chord);
    matrix34 force_dds = matrix34::Zero();
    force_dds.col(0) = q * g_e;
    force_dds.col(1) = q * g_e;
    force_dds.col(3) = q * u * vector3(vy * c.dcl_df + vx * c.dcd_df, -vx * c.dcl_df + vy * c.dcd_df, 0.0);
    copy_over(point.ds_output_matrix, force_dds);
    point.force_dflap = -q * u *
                        vector3(point.dcldb * vy + point.dcddb * vx, -point.dcldb * vx + point.dcddb * vy,
                                u * chord * point.dcmdb);

    // Step 2: dynamic-stall states, xdot = -K x + ds_dv dv + ds_dalpha_rate alphadot.
    matrix43 ds_dv = matrix43::Zero();
    Eigen::Vector4d ds_dalpha_rate = Eigen::Vector4d::Zero();
    matrix4 ds_k = matrix4::Identity();
    matrix4 ds_k_inv = matrix4::Identity();
    if (!fully_separated) {
        ds_dv = Eigen::Vector4d(a1 * c.b1_rate, a2 * c.b2_rate, (1.0 - a1 - a2) * c.taupre_rate * cla, 0.0) *
                grad_alpha;
        ds_dalpha_rate(2) = pi * c.tau * c.taupre_rate;
        ds_k.setZero();
        ds_k(0, 0) = c.b1_rate;
        ds_k(1, 1) = c.b2_rate;
        ds_k(2, 0) = -c.taupre_rate * cla;
        ds_k(2, 1) = -c.taupre_rate * cla;
        ds_k(2, 2) = c.taupre_rate;
        ds_k(3, 2) = -c.df_dalpha * c.taubly_rate / cla;
        ds_k(3, 3) = c.taubly_rate;
        numerics::dlinrg(4, ds_k.data(), 4, ds_k_inv.data(), 4);
    }
    const matrix43 ds_dspeed = matrix43::Zero();
    copy_over(point.ds_input_matrix_1, ds_dspeed);
    copy_over(point.ds_input_matrix_2, ds_dv);
    copy_over(point.ds_dalpha_rate, ds_dalpha_rate);
    copy_over(point.ds_state_matrix, ds_k);
    copy_over(point.ds_state_matrix_inverse, ds_k_inv);

    // Step 3: dynamic inflow, a near-wake (weight 0.6) and a far-wake (0.4)
    // filter of the induced velocity.
    const double radius = std::hypot(point.chord_position(0), point.chord_position(2));
    const double rotor_radius = state.rotor_radius;
    const double wind = state.wind_speed;
    const double a_mean = state.mean_axial_induction;
    const double x = radius / rotor_radius;
    const double tau1 =
        (0.6125 + 0.1025 * x - 0.4783 * x * x) * 1.8 * rotor_radius / (std::min(1.0 + 3.0 * a_mean, 2.0) * wind);
    const double tau2 =
        (1.921 + 0.4101 * x - 0.4751 * x * x) * rotor_radius / (std::max(1.0 - 3.0 * a_mean, 0.2) * wind);
    const Eigen::Vector2d c_w(0.6 / tau1, 0.4 / tau2);
    const double y = point.ct_tip_corrected;
    const double ct = point.ct;
    const double k1 = section.induction_poly[1];
    const double k2 = section.induction_poly[2];
    const double k3 = section.induction_poly[3];
    // Slope of the thrust-induction relation; fixed beyond |y| = 2.5.
    const double d = y < -2.5 ? 1.65132425 : y >= 2.5 ? 2.19627925 : k1 + 2.0 * k2 * y + 3.0 * k3 * y * y;
    const double g_v = y * d * wind / ct;
    const double g_q = g_v * (-model.dimensions.nblades_real / (pi * model.air_density * radius * wind * wind));
    const row3 t2 = point.chord_triad.row(1);  // projects chord-frame vectors on the rotor axis
    matrix3 s_force = point.force_dv_frozen + point.force_dv_alpha;
    s_force.row(2).setZero();
    const double g = (t2 * s_force * t2.transpose())(0, 0) * g_q;
    Eigen::Matrix2d inflow_a;
    inflow_a << (0.6 * g - 1.0) / tau1, 0.6 * g / tau1, 0.4 * g / tau2, (0.4 * g - 1.0) / tau2;

    // Step 4: couplings and inflow inputs. Rotor-axial part of a force
    // derivative: T(2,1) row 1 + T(2,2) row 2.
    const auto axial = [&](const auto& m) { return (t2(0) * m.row(0) + t2(1) * m.row(1)).eval(); };
    const matrix24 inflow_dds = c_w * g_q * axial(force_dds);
    matrix42 ds_dinflow;
    ds_dinflow.col(0) = -(ds_dspeed + ds_dv) * t2.transpose();
    ds_dinflow.col(1) = ds_dinflow.col(0);
    point.force_dinflow = -(point.force_dv_frozen + point.force_dv_alpha) * t2.transpose();
    matrix23 inflow_dv_frozen = c_w * g_q * axial(point.force_dv_frozen);
    inflow_dv_frozen.col(2).setZero();
    matrix23 inflow_dv_alpha = c_w * g_q * axial(point.force_dv_alpha);
    inflow_dv_alpha.col(2).setZero();
    point.inflow_dv_frozen = inflow_dv_frozen;
    point.inflow_dv_alpha = inflow_dv_alpha;
    // The wind acts through its rotor-axial component only.
    const double p_induction = k1 * y + k2 * y * y + k3 * y * y * y;
    point.inflow_dwind = c_w * t2 * (2.0 * ct * g_v / wind - p_induction);
    point.inflow_dalpha_rate =
        c_w * g_q * (t2(0) * point.force_dalpha_rate(0) + t2(1) * point.force_dalpha_rate(1));
    point.inflow_dflap = c_w * g_q * (t2(0) * point.force_dflap(0) + t2(1) * point.force_dflap(1));
    copy_over(point.inflow_ds_matrix, inflow_dds);
    copy_over(point.ds_inflow_matrix, ds_dinflow);

    // Step 5: a fully separated point's states are decoupled and decay.
    if (fully_separated) {
        copy_over(point.inflow_ds_matrix, matrix24::Zero());
        copy_over(point.ds_inflow_matrix, matrix42::Zero());
        point.force_dinflow.setZero();
        point.inflow_dv_frozen.setZero();
        point.inflow_dv_alpha.setZero();
        point.inflow_dwind.setZero();
        point.inflow_dalpha_rate.setZero();
        point.inflow_dflap.setZero();
        inflow_a = -Eigen::Matrix2d::Identity();
    }
    copy_over(point.inflow_state_matrix, inflow_a);
}

}  // namespace computation
