/*
 * Computes the dynamic induced velocity of a rotor on a polar grid of azimuth rows and radial
 * stations, then hands it to the blade sections. `update_bem_induction` evaluates the momentum
 * balance once per call instead of iterating: blade loads are taken with the induction that the
 * previous call left in the grid points, and the new quasi-steady values pass through low-pass
 * filters whose states live in those points. The grid is therefore both input and memory, and
 * `mean_induced_velocity` must read it before the point loop overwrites it. The small helpers
 * supply ramps, tip loss and limits.
 */
#include "multibody/aero/bem_induction_update.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/aero_text.hpp"
#include "multibody/aero/bem_induction.hpp"
#include "multibody/aero/bem_wake.hpp"
#include "multibody/aero/blade_loads.hpp"
#include "multibody/aero/dynstall_vantrel.hpp"
#include "multibody/aero/flap_data.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "numerics/log.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 2.0 * pi;
constexpr double floor_speed = 0.01;
constexpr double axis_guard = static_cast<double>(1e-6f);
constexpr double induction_ramp_start = 5.0;  // [s]
constexpr double induction_ramp_end = 10.0;   // [s]

double sin2(double x) {
    const double s = std::sin(x);
    return s * s;
}

// Factor of the filter time constants: whole outside the grid's ramp times,
// 5 % between the second and third, sin^2 transitions in between.
double time_constant_factor(const std::array<double, 4>& t, double time) {
    // Testing the times in ascending order also protects the divisions: the branch that divides by
    // t[1] - t[0] is reached only when time lies above t[0] and not above t[1], so the difference
    // is positive even if other ramp times coincide.
    if (time <= t[0]) return 1.0;
    if (time <= t[1]) return 1.0 - 0.95 * sin2(0.5 * pi * (time - t[0]) / (t[1] - t[0]));
    if (time <= t[2]) return 0.05;
    if (time <= t[3]) return 0.05 + 0.95 * sin2(0.5 * pi * (time - t[2]) / (t[3] - t[2]));
    return 1.0;
}

// The thrust fades in between 5 and 10 s.
double induction_ramp(double time) {
    if (time < induction_ramp_start) return 0.0;
    if (time >= induction_ramp_end) return 1.0;
    // The squared sine starts and ends with zero slope, so the thrust has no kink at either end;
    // at 7.5 s the argument is pi/4 and the factor 0.5.
    return sin2(0.5 * pi * (time - induction_ramp_start) / (induction_ramp_end - induction_ramp_start));
}

// Prandtl's tip-loss factor with the limits in double precision.
double tip_loss_factor(int blades, double x, double phi) {
    // The cap on x keeps the exponent below zero at the tip, and the floor on the angle keeps the
    // sine away from zero. For 3 blades, x = 0.9 and phi = 0.1, z is about -1.67 and the factor
    // about 0.88. The final floor matters because the thrust coefficient is divided by the result.
    x = std::min(x, 0.9999999);
    const double s = std::max(std::abs(phi), 0.0001);
    const double z = std::max(-blades * (1.0 - x) / (2.0 * x * std::sin(s)), -100.0);
    return std::max(2.0 / pi * std::acos(std::exp(z)), 0.001);
}

// Coefficients run from the cubic term down to the constant, the reverse of the `k` array in
// `bem_axial_induction`, where k[0] is the constant.
double polynomial(const std::array<double, 4>& c, double x) {
    return c[0] * x * x * x + c[1] * x * x + c[2] * x + c[3];
}

// A time constant that a vanishing or reversed axial flow made negative or
// infinite means no lag.
double usable_time_constant(double tau) { return std::isfinite(tau) && tau > 0.0 ? tau : 0.0; }

// The update indexes `sections` of every blade by grid station without further bounds checks, so
// this has to run before the first such access. It compares the real vector length, not the stored
// `nsec`.
void check_section_counts(const aero_rotor_type& rotor, const induction_grid_type& grid) {
    for (int b = 1; b <= static_cast<int>(rotor.blades.size()); ++b) {
        const int n = static_cast<int>(rotor.blades[static_cast<std::size_t>(b - 1)].sections.size());
        if (n != grid.nradial) {
            numerics::stop_program_after_line("blade section count differs from the induction grid",
                                              "*** ERROR *** Blade ", b, " of rotor ", aero_detail::trimmed(rotor.name),
                                              " has ", n, " sections, the induction grid ", grid.nradial, " stations");
        }
    }
}

}  // namespace

// From CT = 2.5 on, the cubic is continued by its own tangent, so value and slope stay continuous
// for whatever coefficients the station has. `steady_axial_induction` uses fixed numbers for that
// line instead. With k = {0, 0.25, 0, 0} and CT = 3.5 the result is 0.25 * 1 + 0.625 = 0.875.
double bem_axial_induction(double ct, const std::array<double, 4>& k) {
    if (ct >= 2.5) {
        const double c = 2.5;
        return (3.0 * k[3] * c * c + 2.0 * k[2] * c + k[1]) * (ct - c) + k[3] * c * c * c + k[2] * c * c + k[1] * c +
               k[0];
    }
    return k[3] * ct * ct * ct + k[2] * ct * ct + k[1] * ct + k[0];
}

// A plain average in which each grid point counts the same, whatever annulus area it stands for.
// Points store global vectors, so the sum is turned into rotor coordinates once at the end;
// component 2 is then the axial part. Without a grid the result is zero.
Eigen::Vector3d mean_induced_velocity(const aero_rotor_type& rotor) {
    const induction_grid_type* grid =
        rotor.induction && rotor.induction->grid ? rotor.induction->grid.get() : nullptr;
    if (grid == nullptr || grid->points.empty()) return Eigen::Vector3d::Zero();
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (int i = 1; i <= grid->nazimuth; ++i)
        for (int j = 1; j <= grid->nradial; ++j) sum += grid->point(i, j).induced_velocity;
    return rotor.rotor_frame * (sum / static_cast<double>(grid->nazimuth * grid->nradial));
}

// The angle is zero along the third rotor coordinate and grows towards the first, so a point at
// (1, y, 0) has azimuth pi/2. Close to the axis the direction is undefined and zero is returned.
double section_azimuth(const aero_rotor_type& rotor, const aero_section_type& section) {
    const Eigen::Vector3d p = rotor.rotor_frame * (section.global_position() - rotor.rotor_center);
    if (std::sqrt(p(0) * p(0) + p(2) * p(2)) < axis_guard) return 0.0;
    return std::atan2(p(0), p(2));
}

void update_bem_induction(aero_rotor_type& rotor, const aero_input_type& input, bool new_step,
                          const Eigen::Vector3d& wind, double load_factor, double deltat, double simulation_time) {
    induction_grid_type* grid = rotor_induction_grid(rotor);
    // Without a grid or a far-wake filter the sections keep the induced velocity they had. The
    // near-wake filter is optional and is tested separately below.
    if (grid == nullptr || grid->relative_radius.empty() || !input.fw) return;
    check_section_counts(rotor, *grid);
    const int nb = rotor.nblades;
    const int nr = grid->nradial;
    const int na = grid->nazimuth;
    const double radius = rotor.rotor_radius;
    // The floor is needed because the tangential induction factor divides by omega; the sign of
    // the spin is dropped.
    const double omega = std::max(std::abs(rotor.rotation_vector(1)), floor_speed);
    auto x_of = [&](int j) { return grid->relative_radius[static_cast<std::size_t>(j - 1)]; };
    auto section = [&](int b, int j) -> aero_section_type& {
        return rotor.blades[static_cast<std::size_t>(b - 1)].sections[static_cast<std::size_t>(j - 1)];
    };

    // 1-3: speeds and ramps.
    grid->wind_speed = std::max(numerics::euclidean_norm(wind), floor_speed);
    rotor.tip_speed_ratio = numerics::euclidean_norm(rotor.rotation_vector) * radius / grid->wind_speed;
    const double f_tau = time_constant_factor(grid->ramp_times, simulation_time);
    const double f_ind = induction_ramp(simulation_time);

    // 4-6: frames of the grid rows (new step), of the blades, and the spin speeds.
    if (new_step) {
        // Row frames are rebuilt only on a new step, so repeated calls within a step reuse them.
        // The blade frames below are refreshed on every call, since the blades may have moved
        // between calls.
        for (int i = 1; i <= na; ++i) {
            const Eigen::Matrix3d f = rotor_azimuth_frame(rotor, grid->azimuth[static_cast<std::size_t>(i - 1)]);
            for (int j = 1; j <= nr; ++j) {
                grid->point(i, j).frame = f;
                grid->point(i, j).frame_t = f.transpose();
            }
        }
    }
    for (int b = 1; b <= nb; ++b) {
        // One frame per blade: the section number does not change it.
        Eigen::Matrix3d frame, frame_t;
        compute_blade_azimuth_frame(rotor, b, 1, frame, frame_t);
        for (int j = 1; j <= nr; ++j) {
            aero_section_type& s = section(b, j);
            s.azimuth_frame = frame;
            s.azimuth_frame_t = frame_t;
        }
    }
    grid->rotational_speed.resize(static_cast<std::size_t>(nr));
    for (int j = 1; j <= nr; ++j) grid->rotational_speed[static_cast<std::size_t>(j - 1)] = omega * x_of(j) * radius;

    // 7-8: wake skew from the mean wind through the rotor.
    const Eigen::Vector3d m = mean_induced_velocity(rotor);
    // chi is the unsigned skew of the free wind alone and feeds `skew_factor`. The two signed
    // angles after it include the mean induced velocity and drive the yaw and tilt corrections.
    const double chi = std::abs(std::atan2(std::sqrt(wind(0) * wind(0) + wind(2) * wind(2)), wind(1)));
    grid->skew_angle_1 = -std::atan2(wind(0) + m(0), wind(1) + m(1));
    grid->skew_angle_3 = -std::atan2(wind(2) + m(2), wind(1) + m(1));
    const double tau1 = std::tan(0.4 * grid->skew_angle_1);
    const double tau3 = std::tan(0.4 * grid->skew_angle_3);

    // 9-10: filter time constants and their scales.
    inflow_filter_type& fw = *input.fw;
    inflow_filter_type* nw = input.nw.get();
    fw.time_constants.resize(static_cast<std::size_t>(nr));
    if (nw != nullptr) nw->time_constants.resize(static_cast<std::size_t>(nr));
    for (int j = 1; j <= nr; ++j) {
        // At this stage the entries are lengths (polynomial times radius). They become times only
        // when multiplied by `s_fw` or `s_nw`, which carry one over a speed.
        fw.time_constants[static_cast<std::size_t>(j - 1)] = polynomial(fw.coefficients, x_of(j)) * radius;
        if (nw != nullptr)
            nw->time_constants[static_cast<std::size_t>(j - 1)] = polynomial(nw->coefficients, x_of(j)) * radius * 1.8;
    }
    const double wind2 = std::max(std::abs(wind(1)), floor_speed);
    // Induction against the wind slows the far filter and speeds up the near one. With an axial
    // wind of 10 and a mean induction of -2, the far divisor is 10 * 0.4 = 4 and the near one 10 *
    // 1.6 = 16. The far bracket cannot fall below 0.2, whereas the near one is only capped at 2
    // and can turn negative, which `usable_time_constant` maps to no lag.
    const double s_fw = f_tau / (wind2 * std::max(1.0 + 3.0 * m(1) / wind2, 0.2));
    const double s_nw = f_tau / (wind2 * std::min(1.0 - 3.0 * m(1) / wind2, 2.0));

    // 11: section azimuths.
    for (aero_blade_type& blade : rotor.blades) {
        for (aero_section_type& s : blade.sections) {
            s.azimuth = section_azimuth(rotor, s);
            // Both forms are kept because the blade search below compares angles in [0, 2 pi),
            // while the final interpolation and section frame take the signed one.
            s.azimuth_positive = s.azimuth < 0.0 ? s.azimuth + two_pi : s.azimuth;
        }
    }

    // The radial shape ln(((x + 1)^2 + 0.0016) / ((x - 1)^2 + 0.0016)) of every station.
    std::vector<double> radial_shape(static_cast<std::size_t>(nr));
    for (int j = 1; j <= nr; ++j) {
        const double x = x_of(j);
        // The 0.0016 keeps the logarithm finite at the tip: the shape is 0 at x = 0 and ln(4.0016
        // / 0.0016), about 7.82, at x = 1.
        radial_shape[static_cast<std::size_t>(j - 1)] =
            std::log(((x + 1.0) * (x + 1.0) + 0.0016) / ((x - 1.0) * (x - 1.0) + 0.0016));
    }

    const bool flaps = input.dynstall_method == 3 && input.dynstall_vantrel != nullptr;
    // 12: every grid point.
    for (int i = 1; i <= na; ++i) {
        const double azimuth = grid->azimuth[static_cast<std::size_t>(i - 1)];
        const double psi = wrap_into_interval(azimuth, 0.0, two_pi);
        // The phase shifts make these -tau1 * sin(azimuth) and -tau3 * cos(azimuth), so yaw varies
        // along the first rotor coordinate and tilt along the third, matching `section_azimuth`.
        const double yaw = tau1 * std::cos(azimuth + 0.5 * pi);
        const double tilt = tau3 * std::cos(azimuth + pi);
        double integral = 0.0;
        for (int j = 1; j <= nr; ++j) {
            induction_grid_point_type& p = grid->point(i, j);
            const double x = x_of(j);
            const double r = x * radius;
            const double v0 = p.wind_speed;

            // 12.1: the blades behind (slot 1) and ahead of (slot 2) the point.
            std::array<int, 2> slot{1, 1};
            // These defaults serve a single blade: both slots name blade 1, so both ends of the
            // later interpolation carry the same coefficients.
            std::array<double, 2> angle{0.0, 0.0};
            if (nb == 2) {
                slot = {1, 2};
                for (int k = 0; k < 2; ++k)
                    angle[k] = wrap_into_interval(section_azimuth(rotor, section(k + 1, j)), 0.0, two_pi);
            } else if (nb >= 3) {
                // Finds the nearest blade on each side of the point. For blades at 0.5, 2.6 and
                // 4.7 and a point at 3.0, the distances behind are 2.5, 0.4 and 4.58, which picks
                // blade 2; the distances ahead are 3.78, 5.88 and 1.70, which picks blade 3. A
                // blade exactly at the point counts as 0 behind and a full turn ahead. On equal
                // distances the later blade wins.
                double behind_min = 0.0, ahead_min = 0.0;
                for (int b = 1; b <= nb; ++b) {
                    const double a = section(b, j).azimuth_positive;
                    double behind = psi - a;
                    if (behind < 0.0) behind += two_pi;
                    const double ahead = two_pi - behind;
                    if (b == 1 || behind <= behind_min) {
                        slot[0] = b;
                        behind_min = behind;
                        angle[0] = a;
                    }
                    if (b == 1 || ahead <= ahead_min) {
                        slot[1] = b;
                        ahead_min = ahead;
                        angle[1] = a;
                    }
                }
            }

            // 12.2: thrust and torque coefficients of the two blades. The
            // point's induction acts on each blade in the blade's own azimuth
            // frame: taken in the point's frame, its tangential part would
            // tilt against a blade standing up to a blade spacing away, and
            // the grid of a turning rotor would never settle.
            for (int k = 0; k < 2; ++k) {
                const aero_section_type& s = section(slot[k], j);
                const Eigen::Vector3d flow =
                    p.wind_velocity + s.azimuth_frame * p.induced_velocity_local - s.structural_velocity();
                const Eigen::Vector3d u = s.velocity_transform() * flow;
                const double vrel2 = u(0) * u(0) + u(1) * u(1);
                const double alpha = std::atan2(u(1), -u(0));
                profile_coefficients c =
                    s.profile ? lookup_profile_coefficients(*s.profile, alpha) : profile_coefficients{};
                // Flap numbers count from 1, and 0 means the section has no flap, so it keeps the
                // profile coefficients.
                if (flaps && s.flap_state && s.flap_state->flap_number != 0) {
                    const int n = s.flap_state->flap_number;
                    const flap_coefficients fc = interpolate_flap_gradients(
                        input.dynstall_vantrel->flaps[static_cast<std::size_t>(n - 1)], alpha, s.flap_state->flap_angle);
                    c = {fc.cl_steady, fc.cd, fc.cm};
                }
                // Lift is perpendicular to the relative flow and drag along it, both resolved in
                // section axes; the flow there is V * (-cos(alpha), sin(alpha)).
                const Eigen::Vector3d f(c.cl * std::sin(alpha) - c.cd * std::cos(alpha),
                                        c.cl * std::cos(alpha) + c.cd * std::sin(alpha), 0.0);
                const Eigen::Vector3d e = s.azimuth_frame_t * (s.force_transform() * f) * load_factor;
                const double chord = s.profile ? static_cast<double>(s.profile->chord) : 0.0;
                // Ratio of the blades' dynamic pressure times chord to that of the axial wind over
                // the annulus circumference; the half density cancels, which is why none appears.
                const double annulus = vrel2 * chord * nb / (two_pi * r * v0 * v0);
                double ct = annulus * e(1);
                p.cq_blade[static_cast<std::size_t>(k)] = annulus * e(0);

                const Eigen::Vector3d q = s.azimuth_frame_t * flow;
                // This inflow angle is measured against the rotor plane in the blade's azimuth
                // frame, unlike alpha, which is measured in the section's own axes.
                const double phi = std::atan2(q(1), -q(0));
                // Tip-loss codes other than 1 apply no tip loss.
                const double tip = input.tiploss_method == 1 ? tip_loss_factor(nb, x, phi) : 1.0;
                ct /= tip;
                // The limit follows the tip-loss division, since a small factor near the tip can
                // raise CT far beyond 4. The torque coefficient gets neither correction.
                if (std::abs(ct) > 4.0) ct = std::copysign(4.0, ct);
                p.ct_blade[static_cast<std::size_t>(k)] = ct;
            }

            // 12.3-12.7: local coefficients and induction.
            p.ct = f_ind * interpolate_periodic_sorted(psi, angle, p.ct_blade);
            p.cq = f_ind * interpolate_periodic_sorted(psi, angle, p.cq_blade);
            const double ct = p.ct;
            double a = bem_axial_induction(ct, p.act_coefficients);
            a *= skew_factor(chi, ct);
            p.a = a;
            // Holding 1 - a at 0.1 once a exceeds 0.9 keeps the divisor from vanishing or changing
            // sign, and the two branches agree at a = 0.9.
            p.a_tan = a <= 0.9 ? p.cq * v0 / (4.0 * r * (1.0 - a) * omega) : p.cq * v0 / (4.0 * r * 0.1 * omega);
            double w_a = -a * v0;
            const double w_t = -p.a_tan * grid->rotational_speed[static_cast<std::size_t>(j - 1)];

            // 12.8-12.9: radial induction from the mean thrust inside the station
            // (a pure number, not scaled by a wind speed).
            double mean_ct = ct;
            // The innermost station assumes constant CT down to the axis. With CT 0.5 at x = 0.2
            // the integral is 0.1; a next station with CT 0.7 at x = 0.4 adds 0.6 * 0.2 = 0.12,
            // giving a mean of 0.22 / 0.4 = 0.55. Stations must be visited from the root outwards,
            // because each reads the CT just stored by its inner neighbour.
            if (j == 1) {
                integral = ct * x;
            } else {
                integral += integrate_linear_product(grid->point(i, j - 1).ct, ct, 1.0, 1.0, x - x_of(j - 1));
                mean_ct = integral / x;
            }
            const double w_r = mean_ct / (8.96 * pi) * radial_shape[static_cast<std::size_t>(j - 1)];

            // 12.10: yaw and tilt.
            w_a *= (1.0 + yaw * x) * (1.0 + tilt * x);

            // 12.11-12.13: dynamic inflow.
            const double tau_f = usable_time_constant(fw.time_constants[static_cast<std::size_t>(j - 1)] * s_fw);
            p.far_axial.time_constant = p.far_tangential.time_constant = p.far_radial.time_constant = tau_f;
            const double a_f = lowpass_step(new_step, deltat, p.far_axial, w_a);
            const double t_f = lowpass_step(new_step, deltat, p.far_tangential, w_t);
            const double r_f = lowpass_step(new_step, deltat, p.far_radial, w_r);
            // With the far filter alone its weight is not applied; the weights count only when
            // both filters are present, and their sum then sets the steady level.
            if (nw == nullptr) {
                p.induced_velocity_local = Eigen::Vector3d(t_f, a_f, r_f);
            } else {
                const double tau_n = usable_time_constant(nw->time_constants[static_cast<std::size_t>(j - 1)] * s_nw);
                p.near_axial.time_constant = p.near_tangential.time_constant = p.near_radial.time_constant = tau_n;
                const double a_n = lowpass_step(new_step, deltat, p.near_axial, w_a);
                const double t_n = lowpass_step(new_step, deltat, p.near_tangential, w_t);
                const double r_n = lowpass_step(new_step, deltat, p.near_radial, w_r);
                const double wf = fw.weight, wn = nw->weight;
                p.induced_velocity_local = Eigen::Vector3d(wf * t_f + wn * t_n, wf * a_f + wn * a_n, wf * r_f + wn * r_n);
            }
            // The global copy is what `mean_induced_velocity` averages on the next call, while the
            // local one enters the blade loads, so both must be kept in step.
            p.induced_velocity = p.frame * p.induced_velocity_local;
        }
    }

    // 13: every section takes its station's induction at its own azimuth.
    std::vector<double> column(static_cast<std::size_t>(na));
    for (aero_blade_type& blade : rotor.blades) {
        for (int j = 1; j <= nr; ++j) {
            aero_section_type& s = blade.sections[static_cast<std::size_t>(j - 1)];
            Eigen::Vector3d local;
            // Interpolation runs on tangential, axial and radial components, whose directions turn
            // with the azimuth. Only the result is turned to global axes, with the section's own
            // azimuth, so the rotation between neighbouring rows does not blur the vector.
            for (int c = 0; c < 3; ++c) {
                for (int i = 1; i <= na; ++i) column[static_cast<std::size_t>(i - 1)] = grid->point(i, j).induced_velocity_local(c);
                local(c) = interpolate_periodic_azimuth(s.azimuth, grid->azimuth_positive, column, na);
            }
            s.induced_velocity = rotor_azimuth_frame(rotor, s.azimuth) * local;
        }
    }
}

}  // namespace multibody
