/*
 * Computes unsteady lift, drag and moment of a section by passing its angle of attack through a
 * chain of first-order lags. Before time stepping, the static polar is analysed once: a straight
 * lift line is fitted near zero lift, the angles where separation is complete are searched, and
 * separated lift and separation function are tabulated. Each update then turns the angle into an
 * effective angle, that into a lagged potential lift, and that into a lagged separation function,
 * which blends the line with the separated table. The stages feed one another, so their order
 * matters, and the initialisation must come first because the update dereferences its state and
 * tables.
 */
#include "multibody/aero/dynstall_rjt.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/dynstall_bv.hpp"
#include "multibody/aero/dynstall_sub_block.hpp"
#include "numerics/constants.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

constexpr double pi = numerics::get_pi();
constexpr double degree = pi / 180.0;

std::span<const float> column(const std::vector<float>& values, int n) {
    // A negative count gives an empty span, and a count above the table length is cut to it.
    return std::span<const float>(values.data(), std::min(values.size(), static_cast<std::size_t>(std::max(n, 0))));
}

double static_cl(const aero_profile_type& p, double alpha) {
    return interpolate_equidistant_single(-pi, p.alpha_step, column(p.cl, p.n_alpha), alpha);
}
double static_cd(const aero_profile_type& p, double alpha) {
    return interpolate_equidistant_single(-pi, p.alpha_step, column(p.cd, p.n_alpha), alpha);
}
double static_cm(const aero_profile_type& p, double alpha) {
    return interpolate_equidistant_single(-pi, p.alpha_step, column(p.cm, p.n_alpha), alpha);
}

// Upper end of the linear range: from 20 degrees down in steps of a fiftieth
// of the distance to alpha0 while the static curve deviates on average by
// more than 1 % from the chord line through (alpha0, 0) and (alpha_fit_hi, Cl).
// The steepest chord met is kept as a candidate end (alpha_best, NaN when none).
// The search also stops when the step no longer moves the end (a polar that
// is nowhere linear near alpha0 would otherwise shrink the range forever).
void fit_upper_end(attached_flow_fit& fit, const aero_profile_type& profile, double& alpha_best) {
    double hi = 20.0 * degree;
    double best = 0.0;
    for (;;) {
        const double h = (hi - fit.alpha0) / 50.0;
        // cl_slope is scratch storage during the search; analyse_attached_flow sets the final
        // slope from both ends.
        fit.cl_slope = static_cl(profile, hi) / (hi - fit.alpha0);
        if (fit.cl_slope > best) {
            best = fit.cl_slope;
            alpha_best = hi;
        }
        double m = 0.0;
        // Starts at j = 1 because the chord line is zero at alpha0 and the deviation is divided by
        // it. With alpha0 = -2 degrees and hi = 20 the samples are 0.44 degrees apart.
        for (int j = 1; j <= 50; ++j) {
            const double line = fit.cl_slope * j * h;
            m += (static_cl(profile, fit.alpha0 + j * h) - line) / line;
        }
        m /= 50.0;
        // Signed mean: a curve bulging above the chord shrinks the range, one below it ends the
        // search. The negated test also stops the loop when m is NaN.
        if (!(m > 0.01) || hi - h == hi) break;
        hi -= h;
    }
    // hi falls steadily, so a candidate met on the way is never below the final hi and wins; fmax
    // ignores the NaN that stands for no candidate.
    fit.alpha_fit_hi = std::fmax(alpha_best, hi);
}

void fit_lower_end(attached_flow_fit& fit, const aero_profile_type& profile, double& alpha_best) {
    double lo = -20.0 * degree;
    double best = 0.0;
    for (;;) {
        const double h = (fit.alpha0 - lo) / 50.0;
        fit.cl_slope = static_cl(profile, lo) / (lo - fit.alpha0);
        if (fit.cl_slope > best) {
            best = fit.cl_slope;
            alpha_best = lo;
        }
        double m = 0.0;
        // Runs from the outer end and stops one sample short of alpha0, where the line is zero and
        // the division would fail.
        for (int j = 0; j <= 49; ++j) {
            const double a = lo + j * h;
            const double line = fit.cl_slope * (a - fit.alpha0);
            m += (static_cl(profile, a) - line) / line;
        }
        m /= 50.0;
        if (!(m > 0.01) || lo + h == lo) break;
        lo += h;
    }
    // alpha_best may still hold the upper end's candidate when no positive slope was met here.
    // With alpha0 between the two search ends that angle lies above lo, so fmin picks lo.
    fit.alpha_fit_lo = std::fmin(alpha_best, lo);
}

// Zero of the separation residual between two angles a, b with values ra, rb
// of opposite sign (or one of them zero).
double residual_zero(double a, double b, double ra, double rb) {
    if (ra == rb) return a;  // both zero
    // Linear interpolation weighted by the opposite residual: ra = 0.3 and rb = -0.1 give 0.25 a +
    // 0.75 b, nearer to b.
    return (-rb) / (ra - rb) * a + (-ra) / (rb - ra) * b;
}

// Walks a pair of angles 1 degree apart outward from `start` (direction +1 or
// -1) until the separation residual changes sign; `limit` when it does not
// before the pair reaches +-pi.
double separation_limit(const attached_flow_fit& fit, const aero_profile_type& profile, double start, int direction,
                        double limit) {
    const double d = direction * degree;
    double a = start + d;
    double b = start + 2.0 * d;
    for (;;) {
        const double ra = rjt_separation_residual(fit, profile, a);
        const double rb = rjt_separation_residual(fit, profile, b);
        // Successive pairs share an angle, so a sign change on the 1 degree grid is not skipped
        // between them. From a start of 10 degrees the pairs are 11 and 12, then 12 and 13. A zero
        // at either angle counts as a change.
        if (ra * rb <= 0.0) return residual_zero(a, b, ra, rb);
        if (direction > 0 ? b + d >= pi : b + d <= -pi) return limit;
        a += d;
        b += d;
    }
}

// exp(-dt / T) with T raised to 1e-4 s, 0 where it underflows or is below 1e-4.
double decay(double dt, double t) {
    t = std::max(t, 1.0e-4);
    const double x = -dt / t;
    if (x < -100.0) return 0.0;
    const double e = std::exp(x);
    // A result of 0 makes a lag take over its input at once; this happens when dt exceeds about
    // 9.2 time constants.
    return e < 1.0e-4 ? 0.0 : e;
}

}  // namespace

double rjt_attached_lift(const attached_flow_fit& fit, const aero_profile_type& profile, double alpha) {
    // Both bounds are strict, so the fit of a profile without lift, whose ends are both 0, falls
    // through to the static curve at each angle.
    if (fit.alpha_fit_lo < alpha && alpha < fit.alpha_fit_hi) return fit.cl_slope * (alpha - fit.alpha0);
    return static_cl(profile, alpha);
}

double rjt_separation_residual(const attached_flow_fit& fit, const aero_profile_type& profile, double alpha) {
    // The factor 0.25 follows from f = (2 sqrt(r) - 1)^2, which is zero at r = 0.25: the lift has
    // dropped to a quarter of the line.
    return rjt_attached_lift(fit, profile, alpha) - 0.25 * fit.cl_slope * (alpha - fit.alpha0);
}

double rjt_separation_function(const attached_flow_fit& fit, const aero_profile_type& profile, double alpha) {
    if ((fit.no_stall_model & 1) != 0 || alpha < fit.alpha_f_min || alpha > fit.alpha_f_max) return 0.0;
    const double lift = rjt_attached_lift(fit, profile, alpha);
    const double sign = lift >= 0.0 ? 1.0 : -1.0;
    // The tiny signed term keeps the divisor off zero at alpha0, where lift and line vanish
    // together; r is then 0 and f comes out as 1, attached. Elsewhere r = 1 gives f = 1 and r =
    // 0.5 gives f = 0.172.
    const double r = lift / (fit.cl_slope * (alpha - fit.alpha0) + sign * 1.0e-15);
    const double root = 2.0 * std::sqrt(r) - 1.0;
    return root * root;
}

double rjt_separated_lift(const attached_flow_fit& fit, const aero_profile_type& profile, double alpha) {
    const double lift = rjt_attached_lift(fit, profile, alpha);
    if (fit.alpha_fit_lo < alpha && alpha < fit.alpha_fit_hi) return 0.5 * lift;
    const double f = rjt_separation_function(fit, profile, alpha);
    // Near f = 1 numerator and denominator vanish together; with Cl = r L and
    // f = (2 sqrt(r) - 1)^2 the quotient tends to L / 2.
    if (std::abs(1.0 - f) < 1.0e-8) return 0.5 * lift;
    // Solves lift = f L + (1 - f) Cl_fs for Cl_fs, with L the fitted line. For L = 2 and lift 1, f
    // is 0.172 and Cl_fs 0.793. Beyond the separation limits f is 0 and the static lift itself
    // comes back.
    return (lift - fit.cl_slope * (alpha - fit.alpha0) * f) / (1.0 - f);
}

double rjt_moment_arm(const attached_flow_fit& fit, const aero_profile_type& profile, double alpha) {
    if ((fit.no_stall_model & 1) != 0) return 0.0;
    return (static_cm(profile, alpha) - fit.cm0) / rjt_attached_lift(fit, profile, alpha);
}

void analyse_attached_flow(attached_flow_fit& fit, const aero_profile_type& profile, std::span<float> cl_separated,
                           std::span<float> f_static) {
    if (std::abs(static_cl(profile, -7.0 * degree)) < 0.01 && std::abs(static_cl(profile, 7.0 * degree)) < 0.01) {
        // No lift near zero incidence: the section keeps its static polar.
        fit.no_stall_model = -1;
        // With slope 0 and both fit ends at 0, the separated table below becomes the static lift
        // and the separation table zero. The flag value -1 has its lowest bit set, which is what
        // the tests with & 1 look at.
        fit.alpha0 = 0.0;
        fit.cd0 = static_cd(profile, 0.0);
        fit.cm0 = static_cm(profile, 0.0);
        fit.cl_slope = 0.0;
        fit.alpha_f_max = pi;
        fit.alpha_f_min = -pi;
        fit.alpha_fit_lo = fit.alpha_fit_hi = 0.0;
    } else {
        fit.no_stall_model = 0;
        // A first estimate from the raw table, needed as the pivot of both chord searches; the
        // fitted line replaces it below.
        fit.alpha0 = dynstall_zero_lift_angle(profile);
        double alpha_best = std::numeric_limits<double>::quiet_NaN();
        fit_upper_end(fit, profile, alpha_best);
        fit_lower_end(fit, profile, alpha_best);

        // The lift line through the two ends of the linear range.
        const double c_lo = static_cl(profile, fit.alpha_fit_lo);
        const double c_hi = static_cl(profile, fit.alpha_fit_hi);
        // Zero crossing of the line through both ends: Cl -0.6 at -8 degrees and 1.2 at 10 degrees
        // give -2 degrees. The slope, cd0 and cm0 must belong to this same line.
        fit.alpha0 = (c_lo * fit.alpha_fit_hi - c_hi * fit.alpha_fit_lo) / (c_lo - c_hi);
        fit.cl_slope = (c_lo - c_hi) / (fit.alpha_fit_lo - fit.alpha_fit_hi);
        fit.cd0 = static_cd(profile, fit.alpha0);
        fit.cm0 = static_cm(profile, fit.alpha0);

        // The limits depend on the final line and fit ends, and the tables below depend on the
        // limits, so this order has to stay.
        fit.alpha_f_max = separation_limit(fit, profile, fit.alpha_fit_hi, +1, pi);
        fit.alpha_f_min = separation_limit(fit, profile, fit.alpha_fit_lo, -1, -pi);
    }

    const std::size_t n = std::min(cl_separated.size(), f_static.size());
    for (std::size_t i = 1; i <= n; ++i) {
        // The angles start at -pi and advance by 2 pi / n, so they match the profile grid when
        // alpha_step equals that. For n = 360, i = 1 is -180 degrees and i = 181 is 0.
        const double alpha = (static_cast<double>(i - 1) / static_cast<double>(n) - 0.5) * 2.0 * pi;
        cl_separated[i - 1] = static_cast<float>(rjt_separated_lift(fit, profile, alpha));
        f_static[i - 1] = static_cast<float>(rjt_separation_function(fit, profile, alpha));
    }
}

void read_dynstall_rjt(command_file_type*& current, dynstall_rjt_type& parameters) {
    using dynstall_detail::line_result;
    dynstall_detail::read_sub_block(
        current,
        [&](const command_line_type& command) {
            const std::string& key = command.word(1);
            // A known key sets exactly one of the two pointers; which one is set decides below
            // whether the number is stored as a real or as an integer flag.
            double* real = nullptr;
            std::int32_t* flag = nullptr;
            if (key == "a1") {
                real = &parameters.a1;
            } else if (key == "a2") {
                real = &parameters.a2;
            } else if (key == "b1") {
                real = &parameters.b1;
            } else if (key == "b2") {
                real = &parameters.b2;
            } else if (key == "taupre") {
                real = &parameters.taupre;
            } else if (key == "taubly") {
                real = &parameters.taubly;
            } else if (key == "update") {
                flag = &parameters.update;
            } else if (key == "only_potential_model") {
                flag = &parameters.only_potential_model;
            } else {
                return line_result::unknown;
            }
            double value = 0.0;
            // Returning before the store leaves the parameter at its previous value when the
            // number cannot be read.
            if (!dynstall_detail::read_value(command, 2, value)) return line_result::failed;
            if (real != nullptr) {
                *real = value;
            } else {
                // Truncated toward zero; a value beyond the int32 range is clamped to it.
                const double whole = std::trunc(value);
                *flag = static_cast<std::int32_t>(std::clamp(whole, -2147483648.0, 2147483647.0));
            }
            return line_result::read;
        },
        [] { numerics::log("RJT Beddoes dynamic stall commands read with succes"); });
}

void init_dynstall_rjt(aero_section_type& section) {
    const aero_profile_type& profile = *section.profile;
    auto state = std::make_shared<dynstall_rjt_state_type>();
    const std::size_t n = static_cast<std::size_t>(std::max(profile.n_alpha, 0));
    auto tables = std::make_unique<aero_profile_type>(default_profile_record());
    tables->n_alpha = profile.n_alpha;
    tables->alpha_step = profile.alpha_step;
    tables->chord = profile.chord;
    // The arrays need their full length before the analysis, which takes its number of points from
    // the spans it is handed.
    tables->cl.assign(n, 0.0f);
    tables->cd.assign(n, 0.0f);
    tables->cm.assign(n, 0.0f);
    // The state derives from attached_flow_fit, so the fit lands directly in it; the cd array
    // receives the separation function.
    analyse_attached_flow(*state, profile, tables->cl, tables->cd);
    state->tables = std::move(tables);
    section.dynstall_rjt_state = std::move(state);
}

void update_dynstall_rjt(aero_section_type& section, bool new_step, const dynstall_rjt_type& parameters, double dt) {
    dynstall_rjt_state_type& s = *section.dynstall_rjt_state;
    const aero_profile_type& profile = *section.profile;
    const double alpha = section.angle_of_attack;
    // Leaves before the state is touched. It also protects the division by cl_slope further down,
    // since the slope is 0 for such a profile.
    if ((s.no_stall_model & 1) != 0) {
        const profile_coefficients st = lookup_profile_coefficients(profile, alpha);
        section.cl = st.cl;
        section.cd = st.cd;
        section.cm = st.cm;
        return;
    }
    if (new_step) {
        s.x1_old = s.x1;
        s.x2_old = s.x2;
        s.x3_old = s.x3;
        s.x4_old = s.x4;
        s.alpha_in_old = s.alpha_in;
        s.alpha_cont_old = s.alpha_cont;
        s.cl_pot_old = s.cl_pot;
        s.f_sep_old = s.f_sep;
        s.tu_old = s.tu;
    }
    // A repeated call either keeps the coefficients already in the section or, with update 1,
    // recomputes them. The recomputation starts from the old values, so it replaces the step's
    // result and adds no extra time.
    if (!new_step && parameters.update != 1) return;

    // The lags average the old and new angle, and a jump across the seam would spoil that: 179 and
    // -179 degrees average to 0, whereas 179 and 181 average to 180.
    s.alpha_cont = continued_angle(alpha, s.alpha_in_old, s.alpha_cont_old);
    s.alpha_in = alpha;

    const double alpha_dot = (section.velocity_transform() * section.angular_velocity)(2);

    double v = section.relative_speed;
    // Keeps the time scale finite at standstill. A chord of 1 m gives tu = 0.01 s at 50 m/s and
    // about 50 s at the lower limit.
    if (std::abs(v) < 0.01) v = static_cast<double>(0.01f);
    s.tu = std::max(static_cast<double>(profile.chord) / (2.0 * v), 1.0e-4);

    const double e1 = decay(dt, s.tu / parameters.b1);
    const double e2 = decay(dt, s.tu / parameters.b2);
    const double ep = decay(dt, parameters.taupre * s.tu);
    const double ef = decay(dt, parameters.taubly * s.tu);
    // Same time constants, with the same lower bound, as decay uses inside e1 and e2. Both must
    // agree for the lags to settle at angle times time constant.
    const double t1 = std::max(s.tu / parameters.b1, 1.0e-4);
    const double t2 = std::max(s.tu / parameters.b2, 1.0e-4);

    // Shed-wake lags with the input held at the mean of the step.
    const double alpha_mean = 0.5 * (s.alpha_cont_old + s.alpha_cont);
    s.x1 = s.x1_old * e1 + alpha_mean * t1 * (1.0 - e1);
    s.x2 = s.x2_old * e2 + alpha_mean * t2 * (1.0 - e2);
    // With the default weights half of an angle change acts at once and the rest arrives through
    // the lags. For a steady angle x1 settles at alpha tu / b1, so its term becomes a1 alpha and
    // the sum returns alpha itself.
    s.alpha_eff = s.alpha_cont * (1.0 - parameters.a1 - parameters.a2) +
                  (parameters.a1 * parameters.b1 * s.x1 + parameters.a2 * parameters.b2 * s.x2) / s.tu;

    const double rate_lift = pi * s.tu * alpha_dot;
    // The pitch-rate lift is part of the potential lift and so passes through the pressure lag; it
    // is also added undelayed to the final lift.
    s.cl_pot = s.cl_slope * (s.alpha_eff - s.alpha0) + rate_lift;
    s.x3 = s.x3_old * ep + 0.5 * (s.cl_pot_old + s.cl_pot) * (1.0 - ep);

    const aero_profile_type& tables = *s.tables;
    const std::span<const float> cl_fs_table(tables.cl.data(), tables.cl.size());
    const std::span<const float> f_table(tables.cd.data(), tables.cd.size());
    // Converts the lagged lift back to the angle at which the fitted line would carry it, so
    // separation responds later than the angle of attack. The table covers one turn, hence the
    // wrap.
    s.alpha_sep = wrap_into_interval(s.x3 / s.cl_slope + s.alpha0, -pi, pi);
    s.f_sep = interpolate_equidistant_single(-pi, tables.alpha_step, f_table, s.alpha_sep);
    s.x4 = s.x4_old * ef + 0.5 * (s.f_sep_old + s.f_sep) * (1.0 - ef);

    // alpha_eff follows the continued angle and can leave the table range after a full turn; it is
    // wrapped for the lookups alone.
    const double alpha_w = wrap_into_interval(s.alpha_eff, -pi, pi);
    const profile_coefficients st = lookup_profile_coefficients(profile, alpha_w);
    const double cl_fs = interpolate_equidistant_single(-pi, tables.alpha_step, cl_fs_table, alpha_w);
    const double f_e = interpolate_equidistant_single(-pi, tables.alpha_step, f_table, alpha_w);

    if (parameters.only_potential_model == 1) {
        section.cl = st.cl + rate_lift;
    } else {
        // When x4 has settled at the table value for this angle, the blend gives back the static
        // lift apart from the pitch-rate part.
        section.cl = s.cl_slope * (alpha_w - s.alpha0) * s.x4 + cl_fs * (1.0 - s.x4) + rate_lift;
    }
    // Uses the lift just computed, tilted by the lag of the effective angle. Both angles are
    // unwrapped, so their difference has no jump of a full turn.
    section.cd = st.cd + section.cl * (s.alpha_cont - s.alpha_eff);
    if (parameters.only_potential_model != 1) {
        // Vanishes when the lagged x4 equals the static f_e. With f_e = 1 and x4 = 0.49 the
        // bracket is 0.6 - 0.51 = 0.09, which adds 0.0225 of the static drag above cd0.
        section.cd += 0.25 * (st.cd - s.cd0) * (2.0 * (std::sqrt(f_e) - std::sqrt(s.x4)) - (f_e - s.x4));
    }
    section.cm = st.cm - 0.5 * rate_lift;
}

}  // namespace multibody
