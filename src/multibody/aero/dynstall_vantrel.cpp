/*
 * Turns the flap input of the aero block into lift, drag and moment coefficients that follow
 * changes of angle of attack and flap angle with a delay. Reading fills the shared parameters;
 * mapping then gives a section its state and enters it in the list of its flap section; the update
 * finally picks a model by that state. Mapping therefore has to come after reading and before the
 * first update. In both lag models the _old members hold the end of the previous step and the
 * recurrences start from them, so repeated evaluations within a step do not add up.
 */
#include "multibody/aero/dynstall_vantrel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/dynstall_sub_block.hpp"
#include "multibody/aero/flap_data.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace multibody {

void read_dynstall_vantrel(command_file_type*& current, dynstall_vantrel_type& parameters) {
    using dynstall_detail::line_result;
    using dynstall_detail::read_value;
    bool flap_defined = false;  // this sub-block has defined a valid flap section
    dynstall_detail::read_sub_block(
        current,
        [&](const command_line_type& command) {
            const std::string& key = command.word(1);
            if (key == "flap") {
                double range[2] = {0.0, 0.0};
                int status = 0;
                // Words 2 and 3 are the range; word 4, the file name, is taken as text further
                // down.
                read_command_parameters(command, 2, 2, range, status);
                if (status != 0) return line_result::failed;
                // Tested before the count is raised, so a refused line leaves n_flaps and the
                // stored sections as they were.
                if (parameters.n_flaps >= max_flap_sections) {
                    numerics::log("*** ERROR *** Overflow in Flap Definition. Flap sections cannot be more than ",
                                  max_flap_sections);
                    return line_result::failed;
                }
                // Flap numbers count from 1 and the array from 0: the third flap line gives k = 3
                // and fills flaps[2]. The number is used up even when the file or the range turns
                // out to be unusable, so later sections keep their place in the input order.
                const int k = ++parameters.n_flaps;
                flap_section_type& flap = parameters.flaps[static_cast<std::size_t>(k - 1)];
                flap.r_start = range[0];
                flap.r_end = range[1];
                const bool loaded = read_flap_data_file(command.word(4), flap);
                // Such a section stays in the list but can hold no radius: with 30 and 20, no r
                // satisfies 30 <= r < 20, so map_flap_sections passes it by.
                if (flap.r_start >= flap.r_end) {
                    numerics::log(" *** WARNING *** Flap section ", k, " will be skipped, r_start is NOT < r_end");
                } else if (loaded) {
                    flap_defined = true;
                    numerics::log(" ... data loaded. Flap section number ", k);
                }
                return line_result::read;
            }
            if (key == "ais" || key == "bis") {
                // Read into a local array first, so that a line with an unreadable value leaves
                // the stored coefficients unchanged.
                double values[3] = {0.0, 0.0, 0.0};
                int status = 0;
                read_command_parameters(command, 2, 3, values, status);
                if (status != 0) return line_result::failed;
                std::array<double, 3>& target = key == "ais" ? parameters.ais : parameters.bis;
                std::copy(values, values + 3, target.begin());
                return line_result::read;
            }
            // A known keyword sets exactly one of the two pointers; an unknown one returns before
            // its value is read. The test on real below relies on this.
            double* real = nullptr;
            std::int32_t* flag = nullptr;
            if (key == "hystar") {
                real = &parameters.hystar;
            } else if (key == "fylestar") {
                real = &parameters.fylestar;
            } else if (key == "fdydxle") {
                real = &parameters.fdydxle;
            } else if (key == "gdydxle") {
                real = &parameters.gdydxle;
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
            if (!read_value(command, 2, value)) return line_result::failed;
            if (real != nullptr) {
                *real = value;
            } else {
                // Truncated toward zero; a value beyond the int32 range is clamped to it.
                *flag = static_cast<std::int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
            }
            return line_result::read;
        },
        [&] {
            if (flap_defined) {
                numerics::log("dynstall_Vantrel input command block read with succes");
            } else {
                numerics::log("*** WARNING *** Dynstall_Vantrel: Not all needed commands are present. There are NO "
                              "flap sections defined");
            }
        });
}

// The tables are sized to the profile grid before the analysis gets them to fill, and assign also
// drops the values of an earlier run. A negative point count is taken as 0 and gives empty tables.
void init_dynstall_vantrel(aero_section_type& section) {
    const aero_profile_type& profile = *section.profile;
    vtrl_attached_flow_type& flow = *section.flap_state->attached_flow;
    const std::size_t n = static_cast<std::size_t>(std::max(profile.n_alpha, 0));
    flow.cl_separated_table.assign(n, 0.0f);
    flow.f_static_table.assign(n, 0.0f);
    analyse_attached_flow(flow, profile, flow.cl_separated_table, flow.f_static_table);
}

// A call that finds a flap section appends one entry to its list, so each aerodynamic section is
// to be mapped once; a second call would enter it again and use up another place.
void map_flap_sections(aero_section_type& section, dynstall_vantrel_type& parameters, int blade_number,
                       int section_number) {
    auto state = std::make_shared<flap_section_state_type>();
    // Has to exist, and the state has to be attached to the section, before init_dynstall_vantrel,
    // which dereferences both.
    state->attached_flow = std::make_unique<vtrl_attached_flow_type>();
    section.flap_state = state;
    init_dynstall_vantrel(section);

    // The last flap section whose range [r_start, r_end) holds the radius wins.
    const double r = section.distance;
    const int n_flaps = std::clamp(parameters.n_flaps, 0, max_flap_sections);
    int k = 0;
    for (int f = 1; f <= n_flaps; ++f) {
        const flap_section_type& flap = parameters.flaps[static_cast<std::size_t>(f - 1)];
        // With ranges 20 to 30 and 25 to 35, r = 20 gives flap 1, r = 27 gives flap 2 because the
        // later match overwrites the earlier, and r = 35 gives none.
        if (flap.r_start <= r && r < flap.r_end) k = f;
    }
    state->flap_number = k;
    // The choice made here is final for the section: update_dynstall_vantrel goes by flap_number
    // and dereferences the state that belongs to it without a test.
    if (k == 0) {
        state->plain_state = std::make_unique<vtrl_plain_state_type>();
        state->flap_angle = 0.0;
        return;
    }
    state->flap_state = std::make_unique<vtrl_flap_state_type>();
    state->flap_angle = 0.0;
    flap_section_type& flap = parameters.flaps[static_cast<std::size_t>(k - 1)];
    // Checked before the entry arrays are written, since the count is the index of the next free
    // place.
    if (flap.n_aero_sections >= max_flap_aero_sections) {
        numerics::stop_program_after_line("Too many aerodynamic sections on flap section " + std::to_string(k),
                                          " *** ERROR *** Overflow in Flap Definition. Too many aero_sections on a "
                                          "single flap section. Either divide flap into more sections, or use "
                                          "coarser aero-distribution. Flap Number ",
                                          k);
    }
    // The old count is the index: the first section goes to entry 0 and leaves the count at 1.
    // set_flap_control and get_flap_angle later find the section by this pair of blade and section
    // number.
    const auto entry = static_cast<std::size_t>(flap.n_aero_sections);
    ++flap.n_aero_sections;
    flap.entry_blade[entry] = blade_number;
    flap.entry_section[entry] = section_number;
    if (blade_number == 1) numerics::log("    .Flap no.", k, "involves aerosec. at rR: ", r);
}

namespace {

constexpr double pi = 3.141592653589793;

// exp(exponent), 0 below -100.
double decay_factor(double exponent) { return exponent < -100.0 ? 0.0 : std::exp(exponent); }

// exp(-dt / tau) with tau raised to 1e-4; 0 below exp(-100) or below 1e-4.
double plain_decay(double dt, double tau) {
    // The floor keeps the division finite for a zero time constant. With dt = 0.01 and tau = 0.001
    // the exponent is -10 and exp gives about 4.5e-5, which is cut to 0: the lag then takes over
    // its input completely.
    tau = std::max(tau, 1.0e-4);
    const double exponent = -dt / tau;
    if (exponent < -100.0) return 0.0;
    const double e = std::exp(exponent);
    return e < 1.0e-4 ? 0.0 : e;
}

// Square root of a separation value; a table value below 0 counts as 0.
double root(double f) { return std::sqrt(std::max(0.0, f)); }

// Index 2 is the third component. The rate is multiplied by the time scale tu in both models.
double pitch_rate(const aero_section_type& section) {
    return (section.velocity_transform() * section.angular_velocity)(2);
}

}  // namespace

// Needs a flap_number above 0 and slopes dcl_daoa and dcl_dbeta that are not zero, because both
// are divisors below; update_dynstall_vantrel checks the slopes before it calls. Angles of attack
// are in radians, flap angles in degrees, and the slopes carry the matching units.
void update_vantrel_flap_section(aero_section_type& section, bool new_step, const dynstall_vantrel_type& parameters,
                                 double dt) {
    flap_section_state_type& state = *section.flap_state;
    vtrl_flap_state_type& s = *state.flap_state;
    const flap_section_type& flap = parameters.flaps[static_cast<std::size_t>(state.flap_number - 1)];
    // The last evaluation of the previous step becomes the starting point of this one. This must
    // happen before any state is written below, or the previous step would be lost.
    if (new_step) {
        s.xa1_old = s.xa1;
        s.xa2_old = s.xa2;
        s.xa3_old = s.xa3;
        s.xb1_old = s.xb1;
        s.xb2_old = s.xb2;
        s.xb3_old = s.xb3;
        s.x_pot_flap_old = s.x_pot_flap;
        s.x_pot_plain_old = s.x_pot_plain;
        s.x_sep_old = s.x_sep;
        s.alpha_ref_old = s.alpha_ref;
        s.beta_step_old = s.beta_step;
        s.alpha_cont_old = s.alpha_cont;
    }
    // Without update the coefficients of the first evaluation in the step stay in the section,
    // even if its angle or speed has changed since.
    if (!new_step && parameters.update != 1) return;

    const double b = static_cast<double>(0.5f * section.profile->chord);
    const double beta = state.flap_angle;
    const double alpha = section.angle_of_attack;
    const double alpha_dot = pitch_rate(section);

    // Continued from the committed angles and not from the last evaluation, so that a repeat does
    // not count the same change twice.
    const double alpha_c = continued_angle(alpha, s.alpha_ref_old, s.alpha_cont_old);
    s.alpha_ref = alpha_c;
    s.alpha_cont = alpha_c;
    s.beta_step = beta;

    // A difference over the whole step: from 2 to 2.5 degrees in 0.02 s gives 25 degrees per
    // second.
    const double beta_dot = (beta - s.beta_step_old) / dt;
    // Bounds the time scale near standstill: with b = 0.5 and a speed of 0.001, tu becomes 0.5 /
    // 0.01 = 50 instead of 500, and a speed of 0 does not divide by zero.
    const double v = std::abs(section.relative_speed) >= static_cast<double>(0.01f) ? section.relative_speed
                                                                                    : static_cast<double>(0.01f);
    const double tu = b / v;
    // The lift of the flap rate is expressed as a change of flap angle through dcl_dbeta, so it
    // passes through the same wake lags as the angle itself.
    const double beta_q = beta - parameters.hystar * b / (v * flap.dcl_dbeta) * beta_dot;

    const auto& a = parameters.ais;
    const auto& rate = parameters.bis;
    // The step measured in half chords travelled. With b = 0.5, v = 50 and dt = 0.02, tu is 0.01
    // and steps is 2; a rate of 0.3 then gives a decay factor of exp(-0.6), about 0.55.
    const double steps = dt / tu;
    const double e1 = decay_factor(-steps * rate[0]);
    const double e2 = decay_factor(-steps * rate[1]);
    const double e3 = decay_factor(-steps * rate[2]);
    // taupre and taubly are time constants in half chords, so they divide where the bis rates
    // multiply: a larger value means a slower lag.
    const double ep = decay_factor(-steps / parameters.taupre);
    const double ef = decay_factor(-steps / parameters.taubly);

    // Shed-wake lags of the angle of attack and of the quasi-steady flap angle.
    s.xa1 = s.xa1_old * e1 + a[0] * alpha_c * (1.0 - e1);
    s.xa2 = s.xa2_old * e2 + a[1] * alpha_c * (1.0 - e2);
    s.xa3 = s.xa3_old * e3 + a[2] * alpha_c * (1.0 - e3);
    s.xb1 = s.xb1_old * e1 + a[0] * beta_q * (1.0 - e1);
    s.xb2 = s.xb2_old * e2 + a[1] * beta_q * (1.0 - e2);
    s.xb3 = s.xb3_old * e3 + a[2] * beta_q * (1.0 - e3);
    // The share that acts without delay. With ais 0.1, 0.2 and 0.3 it is 0.4. Under constant input
    // each lag settles at its a times the input, so the sum returns to the full angle.
    const double weight = 1.0 - (a[0] + a[1] + a[2]);
    const double alpha_e = alpha_c * weight + s.xa1 + s.xa2 + s.xa3;
    const double beta_e = beta_q * weight + s.xb1 + s.xb2 + s.xb3;

    const flap_coefficients at_e = interpolate_flap_gradients(flap, alpha_e, beta_e);
    const double cl_a = at_e.cl_attached;
    const double cl_s = at_e.cl_separated;
    const double cd_t = at_e.cd;

    // Non-circulatory lift of the pitch and flap rates; potential lifts with and without the flap.
    const double delta_cl = pi * tu * alpha_dot + (parameters.fdydxle / pi) * tu * beta_dot;
    double p = cl_a + delta_cl;
    double p0 = interpolate_flap_gradients(flap, alpha_e, 0.0).cl_attached + pi * tu * alpha_dot;
    // The table lookup wraps the angle, but alpha_e is continuous and can pass pi. The linear
    // slopes take over there, so that the lagged lifts do not follow a jump of the table.
    if (std::abs(alpha_e) > pi) {
        p = flap.dcl_daoa * (alpha_e - flap.alpha0) + flap.dcl_dbeta * beta_e + delta_cl;
        p0 = flap.dcl_daoa * (alpha_e - flap.alpha0) + pi * tu * alpha_dot;
    }
    s.x_pot_flap = s.x_pot_flap_old * ep + p * (1.0 - ep);
    s.x_pot_plain = s.x_pot_plain_old * ep + p0 * (1.0 - ep);

    // Separation point of the lagged potential lifts and its boundary-layer lag.
    const double alpha_f = s.x_pot_plain / flap.dcl_daoa + flap.alpha0;
    // The two lagged lifts differ by the flap's part, which the slope turns back into an angle:
    // 0.7 and 0.6 with dcl_dbeta = 0.05 give 2 degrees.
    const double beta_f = (s.x_pot_flap - s.x_pot_plain) / flap.dcl_dbeta;
    const double f_f = interpolate_flap_gradients(flap, alpha_f, beta_f).f_static;
    s.x_sep = s.x_sep_old * ef + f_f * (1.0 - ef);

    // x_sep = 1 gives the attached lift and 0 the separated one: 1.2 and 0.6 with x_sep = 0.75
    // give 0.9 + 0.15 = 1.05.
    const double cl_d = cl_a * s.x_sep + cl_s * (1.0 - s.x_sep);
    // Looked up at the actual flap angle, while the angle of attack is the lagged one; the flap
    // part of the static moment thus follows without wake delay.
    const double cm_t = interpolate_flap_gradients(flap, alpha_e, beta).cm;
    const double m1 = -0.5 * pi * tu * alpha_dot;
    // b cancels in the second bracket, which leaves 0.5 * tu * (fylestar / pi + 0.5 * hystar).
    const double m2 = (-tu / (2.0 * pi) * (parameters.gdydxle + 0.5 * parameters.fdydxle) +
                       0.5 * (tu / b) * (parameters.fylestar * b / pi + 0.5 * parameters.hystar * b)) *
                      beta_dot;
    // Converts a flap angle in degrees into the angle of attack in radians with the same lift, so
    // that both angle differences can enter the drag alike.
    const double slope_ratio = flap.dcl_dbeta / flap.dcl_daoa;
    // Only the output differs: the separation states have been advanced above in either case.
    if (parameters.only_potential_model == 1) {
        section.cl = p;
        section.cd = cd_t + p * (alpha_c - alpha_e) + p * slope_ratio * (beta_q - beta_e);
    } else {
        section.cl = cl_d + delta_cl;
        // The lift times the gap between actual and lagged angles is the induced drag. The last
        // term vanishes when x_sep equals f_f; with f_f = 0.25 and x_sep = 0.64 its bracket is
        // 0.39 - 0.6 = -0.21.
        section.cd = cd_t + cl_d * (alpha_c - alpha_e) + cl_d * slope_ratio * (beta_q - beta_e) * s.x_sep +
                     0.25 * (cd_t - flap.cd0) * ((s.x_sep - f_f) + 2.0 * (root(f_f) - root(s.x_sep)));
    }
    section.cm = cm_t + m1 + m2;
}

// Same scheme as the flap section, but the potential lift comes from the fitted slope instead of a
// table, and the lags take the mean of the old and new input. The fit slope is a divisor and must
// not be zero.
void update_vantrel_plain_section(aero_section_type& section, bool new_step, const dynstall_vantrel_type& parameters,
                                  double dt) {
    flap_section_state_type& state = *section.flap_state;
    const vtrl_attached_flow_type& fit = *state.attached_flow;
    vtrl_plain_state_type& s = *state.plain_state;
    const aero_profile_type& profile = *section.profile;
    if (new_step) {
        s.x1_old = s.x1;
        s.x2_old = s.x2;
        s.x3_old = s.x3;
        s.x_pre_old = s.x_pre;
        s.x_sep_old = s.x_sep;
        s.alpha_in_old = s.alpha_in;
        s.alpha_cont_old = s.alpha_cont;
        s.cl_pot_old = s.cl_pot;
        s.f_sep_old = s.f_sep;
    }
    if (!new_step && parameters.update != 1) return;

    const double alpha = section.angle_of_attack;
    s.alpha_cont = continued_angle(alpha, s.alpha_in_old, s.alpha_cont_old);
    s.alpha_in = alpha;
    const double alpha_dot = pitch_rate(section);

    double v = section.relative_speed;
    if (std::abs(v) < 0.01) v = static_cast<double>(0.01f);
    s.tu = std::max(static_cast<double>(profile.chord) / (2.0 * v), 1.0e-4);

    const auto& a = parameters.ais;
    const auto& rate = parameters.bis;
    // Here the rates become time constants in seconds; the floor also limits them when tu is
    // small.
    const std::array<double, 3> t{std::max(s.tu / rate[0], 1.0e-4), std::max(s.tu / rate[1], 1.0e-4),
                                  std::max(s.tu / rate[2], 1.0e-4)};
    const double e1 = plain_decay(dt, t[0]);
    const double e2 = plain_decay(dt, t[1]);
    const double e3 = plain_decay(dt, t[2]);
    const double ep = plain_decay(dt, parameters.taupre * s.tu);
    const double ef = plain_decay(dt, parameters.taubly * s.tu);

    // Shed-wake lags with the input held at the mean of the step.
    const double alpha_mean = 0.5 * (s.alpha_cont_old + s.alpha_cont);
    s.x1 = s.x1_old * e1 + alpha_mean * t[0] * (1.0 - e1);
    s.x2 = s.x2_old * e2 + alpha_mean * t[1] * (1.0 - e2);
    s.x3 = s.x3_old * e3 + alpha_mean * t[2] * (1.0 - e3);
    // These lags hold angle times time constant, hence the factor rate / tu. With tu = 0.01 and a
    // rate of 0.5, t is 0.02; a constant angle of 0.1 settles at x = 0.002, and 0.002 * 0.5 / 0.01
    // gives 0.1 again.
    s.alpha_eff = s.alpha_cont * (1.0 - a[0] - a[1] - a[2]) +
                  (a[0] * rate[0] * s.x1 + a[1] * rate[1] * s.x2 + a[2] * rate[2] * s.x3) / s.tu;

    const double rate_lift = pi * s.tu * alpha_dot;
    // Uses the continuous angle, so that the pressure lag sees no jump when the section turns past
    // pi; the table lookups and the output below need the wrapped one.
    s.cl_pot = fit.cl_slope * (s.alpha_eff - fit.alpha0) + rate_lift;
    s.x_pre = s.x_pre_old * ep + 0.5 * (s.cl_pot_old + s.cl_pot) * (1.0 - ep);

    const std::span<const float> cl_fs_table(fit.cl_separated_table);
    const std::span<const float> f_table(fit.f_static_table);
    // The angle at which the fitted line would give the lagged lift; the separation function is
    // read there and so trails the lift.
    s.alpha_sep = s.x_pre / fit.cl_slope + fit.alpha0;
    s.f_sep = interpolate_equidistant_single(-pi, profile.alpha_step, f_table, wrap_into_interval(s.alpha_sep, -pi, pi));
    s.x_sep = s.x_sep_old * ef + 0.5 * (s.f_sep_old + s.f_sep) * (1.0 - ef);

    const double alpha_w = wrap_into_interval(s.alpha_eff, -pi, pi);
    const profile_coefficients st = lookup_profile_coefficients(profile, alpha_w);
    const double cl_fs = interpolate_equidistant_single(-pi, profile.alpha_step, cl_fs_table, alpha_w);
    const double f_e = interpolate_equidistant_single(-pi, profile.alpha_step, f_table, alpha_w);

    if (parameters.only_potential_model == 1) {
        section.cl = fit.cl_slope * (alpha_w - fit.alpha0) + rate_lift;
        section.cd = st.cd + section.cl * (s.alpha_cont - s.alpha_eff);
    } else {
        section.cl = fit.cl_slope * (alpha_w - fit.alpha0) * s.x_sep + cl_fs * (1.0 - s.x_sep) + rate_lift;
        // The separation term compares the lagged x_sep with the static value f_e at the effective
        // angle and is zero when they agree.
        section.cd = st.cd + section.cl * (s.alpha_cont - s.alpha_eff) +
                     0.25 * (st.cd - fit.cd0) * (2.0 * (root(f_e) - root(s.x_sep)) - (f_e - s.x_sep));
    }
    section.cm = st.cm - 0.5 * rate_lift;
}

void update_dynstall_vantrel(aero_section_type& section, bool new_step, const dynstall_vantrel_type& parameters,
                             double dt) {
    const flap_section_state_type& state = *section.flap_state;
    if (state.flap_number > 0) {
        const flap_section_type& flap = parameters.flaps[static_cast<std::size_t>(state.flap_number - 1)];
        // The squares pass only for slopes beyond about 3.2e-8 in size, of either sign. The 1e-15
        // that read_flap_data_file puts in place of a near-zero slope squares to 1e-30 and
        // therefore ends in the table branch.
        if (flap.dcl_daoa * flap.dcl_daoa > 1e-15 && flap.dcl_dbeta * flap.dcl_dbeta > 1e-15) {
            update_vantrel_flap_section(section, new_step, parameters, dt);
            return;
        }
        // Slopes near zero: the quasi-steady table values, on every call.
        const flap_coefficients c = interpolate_flap_gradients(flap, section.angle_of_attack, state.flap_angle);
        section.cl = c.cl_steady;
        section.cd = c.cd;
        section.cm = c.cm;
        return;
    }
    // Only the lowest bit counts: 1 and 3 select the static polar, 2 does not. No lag state is
    // touched on this path.
    if ((state.attached_flow->no_stall_model & 1) != 0) {
        const profile_coefficients st = lookup_profile_coefficients(*section.profile, section.angle_of_attack);
        section.cl = st.cl;
        section.cd = st.cd;
        section.cm = st.cm;
        return;
    }
    update_vantrel_plain_section(section, new_step, parameters, dt);
}

}  // namespace multibody
