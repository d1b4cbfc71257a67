/*
 * Models the lag of flow separation on an aerodynamic section with one state, a separation
 * function that slides the lift between an attached line and a separated curve. The reader fills
 * the parameters. The initialisation derives the zero-lift angle and the separated curve from the
 * static polar, and has to run before the update, which dereferences the state stored on the
 * section. The update takes the section's angle of attack and relative speed, moves the function
 * toward its quasi-static value and writes the coefficients back.
 */
#include "multibody/aero/dynstall_bv.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/dynstall_sub_block.hpp"
#include "numerics/constants.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {
constexpr double pi = numerics::get_pi();
}  // namespace

void read_dynstall_bv(command_file_type*& current, dynstall_bv_type& parameters) {
    using dynstall_detail::line_result;
    // The callback turns the key in word 1 into an address and a unit factor, so one piece of code
    // can read and store the number in word 2. Angles become radians here: alfs 40 is stored as
    // 0.6981.
    dynstall_detail::read_sub_block(
        current,
        [&](const command_line_type& command) {
            const std::string& key = command.word(1);
            double* target = nullptr;
            double factor = 1.0;
            if (key == "dclda") {
                target = &parameters.dclda;
            } else if (key == "dcldas") {
                target = &parameters.dcldas;
            } else if (key == "alfs") {
                target = &parameters.alfs;
                factor = pi / 180.0;
            } else if (key == "alrund") {
                target = &parameters.alrund;
                factor = pi / 180.0;
            } else if (key == "taufak") {
                target = &parameters.taufak;
            } else {
                return line_result::unknown;
            }
            double value = 0.0;
            // The target is written after a successful read, so a bad value leaves the default or
            // an earlier setting in place.
            if (!dynstall_detail::read_value(command, 2, value)) return line_result::failed;
            *target = value * factor;
            return line_result::read;
        },
        [] { numerics::log("Brennvik dynamic stall commands read with succes"); });
}

double dynstall_zero_lift_angle(const aero_profile_type& profile) {
    // The shorter of the declared count and the real table length bounds the search, which keeps
    // the 1-based accessors below inside the array.
    const int n = std::min<int>(profile.n_alpha, static_cast<int>(profile.cl.size()));
    if (n < 2) return 0.0;
    const auto alpha_at = [&](int i) { return static_cast<float>((i - 1) * profile.alpha_step - pi); };
    const auto cl = [&](int i) { return profile.cl[static_cast<std::size_t>(i - 1)]; };
    // Start well above the zero-lift angle (about 60 degrees on the default
    // grid) and walk down the positive-lift branch.
    int k = std::clamp(static_cast<int>(n / 1.5), 1, n - 1);
    while (k > 1 && cl(k) > 0.0f) --k;
    // k is at most n - 1, so point k + 1 exists. Lift serves as the abscissa here: Cl -0.1 at -3
    // degrees and 0.1 at -2 degrees give -2.5 degrees.
    return interpolate_linear_single_points(0.0, cl(k), cl(k + 1), alpha_at(k), alpha_at(k + 1));
}

void init_dynstall_bv(aero_section_type& section, const dynstall_bv_type& parameters) {
    const aero_profile_type& profile = *section.profile;
    auto state = std::make_shared<dynstall_bv_state_type>();
    const int n = profile.n_alpha;
    const std::size_t size = static_cast<std::size_t>(std::max(n, 0));
    auto table = std::make_unique<aero_profile_type>(default_profile_record());
    table->n_alpha = n;
    table->alpha_step = profile.alpha_step;
    table->cl.assign(size, 0.0f);
    table->cd.assign(size, 0.0f);
    table->cm.assign(size, 0.0f);
    std::copy_n(profile.cl.begin(), std::min(size, profile.cl.size()), table->cl.begin());
    // The update takes the chord for its time constant from this table, not from the profile.
    table->chord = profile.chord;

    const double alpha0 = dynstall_zero_lift_angle(profile);
    state->alpha0 = alpha0;

    // Joins of the separated line dcldas (alpha - alpha0) with the static lift
    // at +-alfs: a parabola over [a - b, a + b] meets the line with equal slope
    // and the level Cl(+-alfs) with zero slope.
    const double s = parameters.dcldas;
    const double cl_a = lookup_profile_coefficients(profile, parameters.alfs).cl;
    // Angle at which the separated line reaches the static level cl_a; the rounding is centred on
    // it.
    const double a_pos = alpha0 + cl_a / s;
    // The cap cl_a / s keeps the parabola from starting below alpha0. With alpha0 = 0, cl_a = 1
    // and the default slope and alrund, a_pos and b_pos are both 0.318, so the rounding runs from
    // 0 to 0.637 rad.
    const double b_pos = std::min(parameters.alrund, cl_a / s);
    const double cl_b = lookup_profile_coefficients(profile, -parameters.alfs).cl;
    const double a_neg = alpha0 + cl_b / s;
    const double b_neg = std::min(parameters.alrund, alpha0 - a_neg);

    for (int i = 1; i <= n && static_cast<std::size_t>(i) <= profile.cl.size(); ++i) {
        const double alpha = (i - 1) * profile.alpha_step - pi;
        const double line = s * (alpha - alpha0);
        double value = 0.0;
        if (alpha >= alpha0) {
            if (alpha < a_pos - b_pos) {
                value = line;
            } else if (alpha < a_pos + b_pos) {
                // The subtracted term grows from 0 at a - b to s b at a + b, exactly the line's
                // excess over cl_a there. In the example above the value at the centre is 1 - 0.25
                // = 0.75.
                value = line - (s * 0.25 / b_pos) * (alpha - a_pos + b_pos) * (alpha - a_pos + b_pos);
            } else if (alpha < parameters.alfs) {
                value = cl_a;
            } else {
                value = profile.cl[static_cast<std::size_t>(i - 1)];
            }
        } else {
            if (alpha > a_neg + b_neg) {
                value = line;
            } else if (alpha > a_neg - b_neg) {
                // Mirror image of the positive side: cl_b is normally negative, so the term is
                // added to lift the line up to that level.
                value = line + (s * 0.25 / b_neg) * (alpha - a_neg - b_neg) * (alpha - a_neg - b_neg);
            } else if (alpha > -parameters.alfs) {
                value = cl_b;
            } else {
                value = profile.cl[static_cast<std::size_t>(i - 1)];
            }
        }
        table->cl[static_cast<std::size_t>(i - 1)] = static_cast<float>(value);
    }
    state->cl_separated = std::move(table);
    section.dynstall_bv_state = std::move(state);
}

void update_dynstall_bv(aero_section_type& section, bool new_step, const dynstall_bv_type& parameters, double dt) {
    dynstall_bv_state_type& state = *section.dynstall_bv_state;
    const double alpha = section.angle_of_attack;
    const profile_coefficients st = lookup_profile_coefficients(*section.profile, alpha);
    const double cl_fs = lookup_profile_coefficients(*state.cl_separated, alpha).cl;

    if (new_step) {
        // The old values move on at a new step alone. Repeated evaluations start from the same
        // pair, so iterating within a step does not advance the lag more than once.
        state.f_st_old = state.f_st;
        state.f_dyn_old = state.f_dyn;
    }
    // f_s = (Cl_st - Cl_fs) / (Cl_attached - Cl_fs). At the zero-lift angle,
    // where both lines pass through zero, the quotient is 0/0; the flow there
    // is attached (f_s = 1).
    const double attached = parameters.dclda * (alpha - state.alpha0);
    const double denominator = attached - cl_fs;
    state.f_st = denominator != 0.0 ? (st.cl - cl_fs) / denominator : 1.0;
    const double df_st = state.f_st - state.f_st_old;

    // Exact solution of df/dt = (f_s - f) / tau over the step with f_s linear
    // in time. Without inflow (V = 0) tau is infinite and f stays where it was.
    const double tau = parameters.taufak * static_cast<double>(state.cl_separated->chord) / section.relative_speed;
    if (std::isfinite(tau)) {
        const double e = std::exp(std::max(-dt / tau, -100.0));
        // The step divides by dt, which must be positive. With taufak 10, chord 1 m and speed 50
        // m/s, tau is 0.2 s; for dt = 0.02 s and f_s steady at 1, f goes from 0 to 0.095.
        state.f_dyn = state.f_dyn_old + (state.f_st_old - (df_st / dt) * tau - state.f_dyn_old) * (1.0 - e) + df_st;
    } else {
        state.f_dyn = state.f_dyn_old;
    }

    // Same blend that defined f_s, so once f_dyn has settled at f_st the result is the static lift
    // again.
    section.cl = state.f_dyn * attached + (1.0 - state.f_dyn) * cl_fs;
    section.cd = st.cd;
    section.cm = st.cm;
}

}  // namespace multibody
