/*
 * Computes the velocity that vorticity trailed close behind the blades induces at the blade
 * sections. init_near_wake allocates the arrays and needs the induction grid to exist;
 * update_near_wake turns bound circulation into a radial gradient, the gradient into trailed
 * strips, and the strips into decaying terms summed per section. The terms persist between calls
 * and are committed when a new step starts, so repeated calls within a step restart from the same
 * terms. The result is added to the sections' induced velocity, which must be set beforehand.
 */
#include "multibody/aero/near_wake.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "multibody/aero/aero_text.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace multibody {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double eps = 1e-6;
constexpr double ramp_end = 5.0;  // [s]

using aero_detail::trimmed;

// Station radii, strip widths and the geometric decay factors, once.
void setup_geometry(near_wake_type& nw, const induction_grid_type& grid, double radius) {
    const int n = nw.nstations;
    const auto rr = [&](int j) { return grid.relative_radius[static_cast<std::size_t>(j - 1)]; };
    nw.station_radius.resize(static_cast<std::size_t>(n));
    nw.station_width.resize(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) nw.station_radius[j - 1] = rr(j) * radius;
    // Each width is half the distance between the neighbouring stations, with the axis as inner
    // neighbour of station 1 and the last station as its own outer one. For r/R 0.2, 0.6, 1.0 and
    // a radius of 50 m the widths are 15, 20 and 10 m.
    for (int j = 1; j <= n; ++j) {
        double w = 0.0;
        if (j == 1) {
            w = 0.5 * rr(2) * radius;
        } else if (j == n) {
            w = 0.5 * (rr(n) - rr(n - 1)) * radius;
        } else {
            w = 0.5 * (rr(j + 1) - rr(j - 1)) * radius;
        }
        nw.station_width[j - 1] = w;
    }
    nw.phi_factor.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            if (i == j) continue;  // a station induces nothing on itself: the diagonal stays 0
            const double rjs = nw.station_radius[j - 1];
            const double d = rjs - nw.station_radius[i - 1];
            const double rj = std::max(rjs, eps);
            // The logarithm's argument equals ri / rj. Where station j lies inboard by more than
            // half of rj, the bracket is held at 0.75, its value at d / rj = -0.5, so the branches
            // join without a jump. For rj = 30 and ri = 20, g = 0.372 and phi = 2.69. Stations
            // need distinct radii, because d = 0 makes g zero.
            const double g = (d >= 0.0 || std::abs(d) / rjs <= 0.5)
                                 ? pi / 4.0 * std::abs((d / (2.0 * rj) + 1.0) * std::log(1.0 - d / rj))
                                 : pi / 4.0 * std::abs(0.75 * std::log(1.0 - d / rj));
            nw.phi(i, j) = 1.0 / g;
        }
    }
}

// Smooths G(0..n) in place in increasing k; the ends stay.
void smooth_circulation(std::vector<double>& g) {
    const int n = static_cast<int>(g.size()) - 1;
    for (int k = 1; k <= n - 1; ++k) {
        // Next to an end the five-point form would reach outside the array. Both sets of weights
        // add up to 1, so a constant distribution is unchanged. The loop overwrites g, so the
        // inboard neighbours are already smoothed: 0, 4, 4, 0 becomes 0, 3, 2.75, 0.
        if (k == 1 || k == n - 1) {
            g[k] = 0.25 * g[k + 1] + 0.5 * g[k] + 0.25 * g[k - 1];
        } else {
            g[k] = 0.1 * g[k + 2] + 0.2 * g[k + 1] + 0.4 * g[k] + 0.2 * g[k - 1] + 0.1 * g[k - 2];
        }
    }
}

}  // namespace

void read_near_wake(command_file_type*& current, aero_input_type& input) {
    block_reader_state state;
    std::array<double, max_words> values{};
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        if (first == "perform_gamma_filter") {
            // Its fraction dropped; a word or a number beyond int32 refuses
            // the model at its line.
            refuse_unless_rounded(current, state.command, 2, whole_number::truncate, "switch");
            int status = 0;
            read_command_parameters(state.command, 2, 1, values.data(), status);
            if (status != 0) return;
            const double f = std::trunc(values[0]);
            // The negated comparison also refuses a NaN, before the cast to int32. An entry of 1.9
            // is 1 by now, the value that turns smoothing on.
            if (!(std::abs(f) <= 2147483647.0)) {
                log_command_line_error(current);
                return;
            }
            input.perform_gamma_filter = static_cast<std::int32_t>(f);
        } else if (first == "end") {
            numerics::log("Nearwake commands read with succes");
            return;
        } else {
            log_unknown_command(current);
        }
    }
}

void init_near_wake(aero_rotor_type& rotor) {
    const induction_grid_type* grid = rotor.induction ? rotor.induction->grid.get() : nullptr;
    const int n = grid ? grid->nradial : 0;
    bool sections_match = true;
    for (const aero_blade_type& blade : rotor.blades) sections_match = sections_match && blade.nsec == n;
    if (n < 2 || !sections_match) {
        const numerics::error_lines_since logged;
        numerics::log("*** ERROR *** The near-wake model of aero rotor ", trimmed(rotor.name),
                      " needs at least two aerodynamic sections and the same number on every blade");
        numerics::log("*** ERROR *** The model is not opened");
        numerics::stop_program_after_log("near wake without matching stations", logged);
    }
    auto nw = std::make_shared<near_wake_type>();
    const auto nb = static_cast<std::size_t>(rotor.blades.size());
    const auto ns = static_cast<std::size_t>(n);
    nw->nblades = static_cast<int>(nb);
    nw->nstations = n;
    nw->convection_speed.assign(nb * ns, 0.0);
    nw->cos_flow_angle.assign(ns, 0.0);
    nw->sin_flow_angle.assign(ns, 0.0);
    nw->trailed_vorticity.assign(nb * ns, 0.0);
    nw->circulation_gradient.assign(nb * (ns + 1), 0.0);
    nw->induction.assign(nb * ns * 2, 0.0);
    // For each blade, receiving section, trailing station and exponential term there are four
    // slots: 1 and 2 hold the committed and current cosine part, 3 and 4 the same for the sine
    // part.
    nw->term_states.assign(nb * ns * ns * 2 * 4, 0.0);
    nw->decay_rates.assign(ns * ns * 2, 0.0);
    nw->term_weights.assign(ns * ns * 2, 0.0);
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            nw->decay(i, j, 1) = 1.0;
            nw->decay(i, j, 2) = 4.0;
            nw->weight(i, j, 1) = near_wake_weight_1;
            nw->weight(i, j, 2) = near_wake_weight_2;
        }
    }
    rotor.induction->near_wake = std::move(nw);
}

void update_near_wake(aero_rotor_type& rotor, const aero_input_type& input, bool new_step, double deltat,
                      double simulation_time) {
    if (!rotor.induction || !rotor.induction->near_wake || !rotor.induction->grid) return;
    near_wake_type& nw = *rotor.induction->near_wake;
    induction_grid_type& grid = *rotor.induction->grid;
    if (grid.relative_radius.empty()) return;  // the stations are not placed yet
    const int n = nw.nstations;
    const int nb = nw.nblades;
    const double radius = rotor.rotor_radius;
    const auto rr = [&](int j) { return grid.relative_radius[static_cast<std::size_t>(j - 1)]; };

    if (nw.station_radius.empty()) setup_geometry(nw, grid, radius);

    // Flow angle of the convected wake at every station.
    const double v = grid.wind_speed;
    const double yaw = grid.skew_angle_1;
    const double tilt = grid.skew_angle_3;
    for (int b = 1; b <= nb; ++b) {
        for (int j = 1; j <= n; ++j) {
            const aero_section_type& s = rotor.blades[static_cast<std::size_t>(b - 1)].sections[j - 1];
            nw.speed(b, j) = s.relative_speed;
            // With no skew, 10 m/s of wind and 50 m/s of rotational speed, the angle is atan2(10,
            // 50) = 0.197 rad.
            const double x = std::atan2(v * std::cos(yaw) * std::cos(tilt),
                                        grid.rotational_speed[j - 1] +
                                            v * std::sin(yaw) * std::sin(tilt) * std::sin(s.wake_angle));
            nw.cos_flow_angle[j - 1] = std::cos(x);
            nw.sin_flow_angle[j - 1] = std::sin(x);
        }
    }

    // Scales the output and not the stored terms, which build up unreduced from the start; at 2 s
    // the factor is 0.4.
    const double ramp = simulation_time < ramp_end ? simulation_time / ramp_end : 1.0;
    for (int b = 1; b <= nb; ++b) {
        std::vector<double>& g = grid.bound_circulation[static_cast<std::size_t>(b - 1)];
        // This rewrites the grid's own circulation, so later readers of it see the smoothed
        // values.
        if (input.perform_gamma_filter == 1) smooth_circulation(g);
        // Central differences inside, one-sided at the ends. Index 0 has no stored radius and
        // counts as the axis. With r/R 0.2, 0.6, 1.0, radius 50 and circulation 0, 10, 20, 0 the
        // gradients are 1, 0.67, -0.25 and -1.
        for (int k = 0; k <= n; ++k) {
            double value = 0.0;
            if (k == 0) {
                value = (g[1] - g[0]) / (rr(1) * radius);
            } else if (k == 1) {
                value = (g[2] - g[0]) / (rr(2) * radius);
            } else if (k == n) {
                value = (g[n] - g[n - 1]) / ((rr(n) - rr(n - 1)) * radius);
            } else {
                value = (g[k + 1] - g[k - 1]) / ((rr(k + 1) - rr(k - 1)) * radius);
            }
            nw.gradient(b, k) = value;
        }
        for (int j = 1; j <= n; ++j) {
            nw.trailed(b, j) = 0.5 * (nw.gradient(b, j) + nw.gradient(b, j - 1)) * nw.station_width[j - 1];
        }
        // Slots 2 and 4 still hold the last result of the finished step; they become the history
        // that the new step decays from.
        if (new_step) {
            for (int i = 1; i <= n; ++i) {
                for (int j = 1; j <= n; ++j) {
                    for (int k = 1; k <= 2; ++k) {
                        nw.state(b, i, j, k, 1) = nw.state(b, i, j, k, 2);
                        nw.state(b, i, j, k, 3) = nw.state(b, i, j, k, 4);
                    }
                }
            }
        }
        for (int i = 1; i <= n; ++i) {
            double sine = 0.0, cosine = 0.0;
            for (int j = 1; j <= n; ++j) {
                if (j == i) continue;
                const double rj = std::max(nw.station_radius[j - 1], eps);
                // q is the angle the wake covers in this step at radius rj, and h the distance
                // covered relative to the gap between the stations. At 60 m/s over 0.05 s, with rj
                // = 30 and ri = 20, q = 0.1 and h = 0.3.
                const double q = deltat * nw.speed(b, j) / rj;
                const double d = rj - nw.station_radius[i - 1];
                const double h = std::abs(q / (d / rj));
                const double s = std::sqrt(h * h + 1.0);
                // d keeps its sign, so equal strips outboard and inboard of the section contribute
                // with opposite signs.
                const double w = nw.trailed(b, j) * h / (4.0 * pi * d * s);
                const double wc = w * nw.cos_flow_angle[j - 1];
                const double ws = w * nw.sin_flow_angle[j - 1];
                for (int k = 1; k <= 2; ++k) {
                    const double beta = nw.decay(i, j, k);
                    const double a = nw.weight(i, j, k);
                    // e1 is the decay over the whole step and e2 over half of it, weighted 1, 4, 1
                    // as in Simpson's rule. With q = 0.1 and phi = 2.69 the two terms keep 0.76
                    // and 0.34 of their committed value. At zero speed e1 is 1 and h is 0, so the
                    // committed values carry over unchanged.
                    const double e1 = std::exp(-q * nw.phi(i, j) * beta);
                    const double e2 = std::exp(-0.5 * q * nw.phi(i, j) * beta);
                    const double simpson = 1.0 + 4.0 * e2 + e1;
                    nw.state(b, i, j, k, 4) = nw.state(b, i, j, k, 3) * e1 + a * ws * simpson;
                    nw.state(b, i, j, k, 2) = nw.state(b, i, j, k, 1) * e1 + a * wc * simpson;
                    sine += nw.state(b, i, j, k, 4);
                    cosine += nw.state(b, i, j, k, 2);
                }
            }
            nw.induced(b, i, 1) = sine * ramp;
            nw.induced(b, i, 2) = cosine * ramp;
        }
    }

    const auto& states = rotor.induction->section_states;
    for (int b = 1; b <= nb; ++b) {
        for (int j = 1; j <= n; ++j) {
            aero_section_type& s = rotor.blades[static_cast<std::size_t>(b - 1)].sections[j - 1];
            const Eigen::Matrix3d& t = states[static_cast<std::size_t>(b - 1)][j - 1]->transform;
            // The transform is zero at creation, so the near wake adds nothing until the induction
            // update fills it. Its columns expect the order sine, cosine, 0.
            s.induced_velocity += t * Eigen::Vector3d(nw.induced(b, j, 1), nw.induced(b, j, 2), 0.0);
        }
    }
}

}  // namespace multibody
