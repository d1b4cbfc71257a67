/*
 * Computes the induced velocity of a vertical-axis rotor, level by level, from the loads its
 * blades put on a circle of azimuth points. init_vawt_inflow builds the levels and their influence
 * coefficients once; update_vawt_levels then sets the active flag and mean wind that
 * update_vawt_inflow reads. The level radii, wind frames, point frames and point winds are not set
 * here and must be filled before update_vawt_inflow runs. Loads are computed with the induced
 * velocity left by the previous call, so load and induction are coupled with a lag of one step
 * instead of by iteration. The filter states in the points also carry over between steps.
 */
#include "multibody/aero/vawt_inflow.hpp"

#include <cmath>
#include <string_view>

#include "multibody/aero/aero_text.hpp"
#include "multibody/aero/bem_wake.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "numerics/adaptive_quadrature.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

constexpr double pi = 3.141592653589793;
// Rounded through single precision, so the limit is the float nearest to 1e-6.
constexpr double axis_guard = static_cast<double>(1.0e-6f);
constexpr double floor_speed = 0.01;
constexpr double quadrature_tolerance = 1.0e-4;

using aero_detail::trimmed;

// A filter that the input already supplied is kept whole, so the defaults do not mix with user
// values. In a new one, index 3 holds c4, the time-constant factor; the other coefficients keep
// their initial values.
void default_filter(std::shared_ptr<inflow_filter_type>& filter, double weight, double c4) {
    if (filter) return;
    filter = std::make_shared<inflow_filter_type>();
    filter->weight = weight;
    filter->coefficients[3] = c4;
}

// Influence coefficients Wx(j, k), Wy(j, k) of n positions, row j first.
void influence_coefficients(int n, std::vector<double>& wx, std::vector<double>& wy) {
    wx.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    wy.assign(wx.size(), 0.0);
    // Half the arc that one position stands for: with n = 36 the arc around psi_k reaches 5
    // degrees to each side, so the arcs join without gap or overlap.
    const double half = pi / n;
    for (int j = 1; j <= n; ++j) {
        const double psi_j = (j - 1) * 2.0 * pi / n;
        const double x = -std::sin(psi_j);
        const double y = std::cos(psi_j);
        for (int k = 1; k <= n; ++k) {
            const std::size_t at = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + (k - 1);
            // The kernels divide by the squared distance to the control point, which is zero at
            // theta = psi_j, so this arc takes a closed form instead of quadrature. With n = 36,
            // positions 19 to 36 (180 to 350 degrees) get pi (1/36 + 1), about 3.23, and positions
            // 1 to 18 get about -3.05.
            if (k == j) {
                // The self term: the downstream half of the circle also sees the
                // wake of its own load.
                wx[at] = j > n / 2 ? pi * (1.0 / n + 1.0) : pi * (1.0 / n - 1.0);
                wy[at] = 0.0;
                continue;
            }
            const double psi_k = (k - 1) * 2.0 * pi / n;
            double error = 0.0;
            // Integrates over the arc of position k with the control point j held fixed, so wx[at]
            // is what a unit load on that arc contributes at j, before the division by 2 pi made
            // in update_vawt_inflow.
            numerics::integrate_adaptive([&](double t) { return vawt_kernel_x(t, x, y); }, psi_k - half,
                                         psi_k + half, quadrature_tolerance, quadrature_tolerance, wx[at], error);
            numerics::integrate_adaptive([&](double t) { return vawt_kernel_y(t, x, y); }, psi_k - half,
                                         psi_k + half, quadrature_tolerance, quadrature_tolerance, wy[at], error);
        }
    }
}

}  // namespace

// d is the squared distance between the control point (x, y) and the circle point (-sin theta, cos
// theta). The two must not coincide, or d is zero; influence_coefficients keeps to this by leaving
// out the arc that contains the control point.
double vawt_kernel_x(double theta, double x, double y) {
    const double s = std::sin(theta), c = std::cos(theta);
    const double d = (x + s) * (x + s) + (y - c) * (y - c);
    return ((x + s) * s - (y - c) * c) / d;
}

double vawt_kernel_y(double theta, double x, double y) {
    const double s = std::sin(theta), c = std::cos(theta);
    const double d = (x + s) * (x + s) + (y - c) * (y - c);
    return ((x + s) * c + (y - c) * s) / d;
}

// Shared inflow commands are tried first, so "end" and unknown words are looked at only when that
// reader does not recognise the line. A failed value returns before the closing message is logged.
void read_vawt_inflow(command_file_type*& current, aero_input_type& input) {
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        bool failed = false;
        if (read_shared_inflow_command(state, current, input, failed)) {
            if (failed) return;
        } else if (first == "end") {
            numerics::log("dynamic inflow VAWT commands read with succes");
            return;
        } else {
            log_unknown_command(current);
        }
    }
}

// Adds missing filters to the input itself, so they remain there for later users of that input.
// The new inflow record is completed before it replaces a previous one, and a repeated call
// therefore starts again with fresh filter states and zero level radii.
void init_vawt_inflow(aero_rotor_type& rotor, aero_input_type& input) {
    numerics::log("Initialization of rotor induction");
    default_filter(input.fw, 0.4, 2.0);
    default_filter(input.nw, 0.6, 0.5);

    // Blade 1 decides the number of levels, and a level indexes the same section number on every
    // blade, hence the check below. Surplus sections on other blades are accepted but belong to no
    // level, so the updates here leave them alone.
    const int levels = rotor.blades.empty() ? 0 : rotor.blades[0].nsec;
    bool enough = levels > 0;
    for (const aero_blade_type& blade : rotor.blades) enough = enough && blade.nsec >= levels;
    if (!enough) {
        const numerics::error_lines_since logged;
        numerics::log("*** ERROR *** The vertical-axis inflow of aero rotor ", trimmed(rotor.name),
                      " needs sections on blade 1 and at least as many on every blade");
        numerics::log("*** ERROR *** The model is not opened");
        numerics::stop_program_after_log("vertical-axis inflow without levels", logged);
    }
    if (!rotor.induction) rotor.induction = std::make_unique<induction_type>();

    auto inflow = std::make_shared<vawt_inflow_type>();
    inflow->nlevels = levels;
    // A zero radius makes update_vawt_inflow skip the level, so nothing is induced until the
    // geometry update supplies a positive one.
    inflow->level_radius.assign(static_cast<std::size_t>(levels), 0.0);
    const int na = inflow->nazimuth;
    // Stored in the same range as vawt_blade_azimuth returns: j = 20 of 36 is 190 degrees and is
    // kept as -170.
    for (int j = 1; j <= na; ++j) inflow->azimuth.push_back(wrap_angle((j - 1) * 2.0 * pi / na));

    // The coefficients depend on the number of positions only: computed once,
    // held by every level.
    std::vector<double> wx, wy;
    influence_coefficients(na, wx, wy);
    inflow->levels.resize(static_cast<std::size_t>(levels));
    for (vawt_level_type& level : inflow->levels) {
        level.points.resize(static_cast<std::size_t>(na));
        for (int j = 0; j < na; ++j) {
            // Point j takes row j of the matrix, the effect of all positions on that point, so the
            // sums later run along one contiguous vector.
            const auto row = static_cast<std::ptrdiff_t>(j) * na;
            level.points[j].wx_coefficients.assign(wx.begin() + row, wx.begin() + row + na);
            level.points[j].wy_coefficients.assign(wy.begin() + row, wy.begin() + row + na);
        }
    }
    rotor.induction->vawt_inflow = std::move(inflow);

    induction_type& induction = *rotor.induction;
    induction.section_states.clear();
    for (const aero_blade_type& blade : rotor.blades) {
        auto& states = induction.section_states.emplace_back();
        for (std::int32_t s = 0; s < blade.nsec; ++s) states.push_back(std::make_shared<bem_section_state_type>());
    }
}

// The angle lies in (-pi, pi]. A section straight upwind has q = (-R, 0) and gives atan2(R, 0),
// which is +90 degrees. Close to the axis the direction is undefined, and the fixed 0 keeps it
// from jumping with rounding noise.
double vawt_blade_azimuth(const aero_rotor_type& rotor, const Eigen::Matrix3d& wind_frame,
                          const aero_section_type& section) {
    const Eigen::Vector3d q = wind_frame * (section.global_position() - rotor.rotor_center);
    if (std::sqrt(q(0) * q(0) + q(1) * q(1)) < axis_guard) return 0.0;
    return std::atan2(-q(0), q(1));
}

// Shortens the filter time constants for a while so that the wake settles faster. With the default
// times the factor is 1 up to 1 s, falls to 0.05 at 2 s, stays there until 9 s and is back at 1
// from 10 s; at 1.5 s it is 1 - 0.95 * 0.5 = 0.525. Two equal times skip their ramp without a
// division by zero, because the earlier comparison has already returned.
double vawt_schedule_factor(const vawt_inflow_type& inflow, double t) {
    const auto& [t1, t2, t3, t4] = inflow.schedule_times;
    auto sin2 = [](double x) { return std::sin(x) * std::sin(x); };
    if (t <= t1) return 1.0;
    if (t <= t2) return 1.0 - 0.95 * sin2(0.5 * pi * (t - t1) / (t2 - t1));
    if (t <= t3) return 0.05;
    if (t <= t4) return 0.95 * sin2(0.5 * pi * (t - t3) / (t4 - t3)) + 0.05;
    return 1.0;
}

// Must run before update_vawt_inflow, which skips inactive levels and scales the induction with
// mean_wind. Indexing blade 1 and dividing by the blade count rely on the check in
// init_vawt_inflow that at least one blade with sections exists.
void update_vawt_levels(aero_rotor_type& rotor) {
    if (!rotor.induction || !rotor.induction->vawt_inflow) return;
    vawt_inflow_type& inflow = *rotor.induction->vawt_inflow;
    const Eigen::Vector3d axis = rotor.reference_frame.col(1);
    for (int i = 1; i <= inflow.nlevels; ++i) {
        vawt_level_type& level = inflow.levels[static_cast<std::size_t>(i - 1)];
        double distance = 0.0;
        Eigen::Vector3d wind = Eigen::Vector3d::Zero();
        for (const aero_blade_type& blade : rotor.blades) {
            const aero_section_type& s = blade.sections[static_cast<std::size_t>(i - 1)];
            distance += numerics::point_line_distance(axis, rotor.rotor_center, s.global_position());
            wind += s.free_wind;
        }
        const aero_section_type& first = rotor.blades[0].sections[static_cast<std::size_t>(i - 1)];
        const double chord = first.profile ? static_cast<double>(first.profile->chord) : 0.0;
        // The distances are summed over the blades, not averaged: three blades at 0.3 m with a
        // chord of 0.5 m give 0.9 < 1.0, so the level is inactive. Without a profile the chord is
        // 0 and the level stays active.
        level.active = distance >= 2.0 * chord;
        level.mean_wind = wind / static_cast<double>(rotor.blades.size());
    }
}

void update_vawt_inflow(aero_rotor_type& rotor, const aero_input_type& input, bool new_step, double load_factor,
                        double deltat, double simulation_time) {
    // The far-wake filter is required, whereas the near-wake filter may be absent and is tested
    // where it is used.
    if (!rotor.induction || !rotor.induction->vawt_inflow || !input.fw) return;
    vawt_inflow_type& inflow = *rotor.induction->vawt_inflow;
    const int na = inflow.nazimuth;
    const int nb = static_cast<int>(rotor.blades.size());
    const double f_t = vawt_schedule_factor(inflow, simulation_time);
    const double two_pi = 2.0 * pi;

    for (int i = 1; i <= inflow.nlevels; ++i) {
        vawt_level_type& level = inflow.levels[static_cast<std::size_t>(i - 1)];
        const double radius = inflow.level_radius[static_cast<std::size_t>(i - 1)];
        // The radius divides the load scale below. Written as a negated comparison, the test also
        // skips a radius that is not a number.
        if (!level.active || !(radius > 0.0)) continue;
        const Eigen::Vector3d axis3 = level.wind_frame_t.col(2);
        auto section = [&](int b) -> const aero_section_type& {
            return rotor.blades[static_cast<std::size_t>(b - 1)].sections[static_cast<std::size_t>(i - 1)];
        };
        std::vector<double> blade_azimuth(static_cast<std::size_t>(nb));
        for (int b = 1; b <= nb; ++b) {
            // Blade and point angles are brought into the same turn, so their difference is less
            // than a full turn and adding 2 pi once is enough to make it non-negative.
            blade_azimuth[b - 1] =
                wrap_into_interval(vawt_blade_azimuth(rotor, level.wind_frame, section(b)), 0.0, two_pi);
        }

        // Loads at the azimuth points, from the two blades around each.
        for (int j = 1; j <= na; ++j) {
            vawt_point_type& p = level.points[static_cast<std::size_t>(j - 1)];
            const double psi_w = wrap_into_interval(inflow.azimuth[static_cast<std::size_t>(j - 1)], 0.0, two_pi);
            std::array<int, 2> slot{1, 1};
            if (nb == 2) {
                slot = {1, 2};
            } else if (nb >= 3) {
                // Finds the nearest blade at or behind the point and the nearest one ahead of it.
                // For a point at 100 degrees and blades at 90, 210 and 330, the angles behind are
                // 10, 250 and 130 and those ahead 350, 110 and 230, so the slots are blades 1 and
                // 2. On a tie the later blade wins.
                double behind_min = 0.0, ahead_min = 0.0;
                for (int b = 1; b <= nb; ++b) {
                    double behind = psi_w - blade_azimuth[b - 1];
                    if (behind < 0.0) behind += two_pi;
                    const double ahead = two_pi - behind;
                    if (b == 1 || behind <= behind_min) {
                        slot[0] = b;
                        behind_min = behind;
                    }
                    if (b == 1 || ahead <= ahead_min) {
                        slot[1] = b;
                        ahead_min = ahead;
                    }
                }
            }
            for (int k = 0; k < 2; ++k) {
                const aero_section_type& s = section(slot[k]);
                // The blade section is turned about the rotor axis onto the point, as if it were
                // passing there now. Its frame and its own velocity must turn by the same angle,
                // or the angle of attack would be wrong.
                const double turn = psi_w - blade_azimuth[slot[k] - 1];
                const Eigen::Matrix3d frame = numerics::rotate_triad_about_axis(s.frame, axis3, turn);
                const Eigen::Vector3d u = numerics::rotate_vector_about_axis(s.structural_velocity(), axis3, turn);
                // p.induced_velocity still holds the filtered result of the previous call here.
                const Eigen::Vector3d v = frame.transpose() * (p.free_wind + p.induced_velocity - u);
                const double vt2 = v(0) * v(0) + v(1) * v(1);
                const double alpha = std::atan2(v(1), -v(0));
                const profile_coefficients c =
                    s.profile ? lookup_profile_coefficients(*s.profile, alpha) : profile_coefficients{};
                // Force direction in section axes per unit of dynamic pressure and chord; the next
                // step takes it through global axes into the tangential, radial and axial axes of
                // the point.
                const Eigen::Vector3d e(-c.cd * std::cos(alpha) + c.cl * std::sin(alpha),
                                        c.cl * std::cos(alpha) + c.cd * std::sin(alpha), 0.0);
                const Eigen::Vector3d ep = load_factor * (p.frame_t * (frame * e));
                const double chord = s.profile ? static_cast<double>(s.profile->chord) : 0.0;
                // Spreads nb blades over the circumference 2 pi R and divides by density times
                // wind speed squared, so density cancels. With vt2 = 1600, chord 0.5, three
                // blades, R = 10 and wind speed 8 this is 2400 / 8042, about 0.30. The point wind
                // speed must be above zero.
                const double scale =
                    vt2 * chord * nb / (4.0 * pi * radius * p.point_wind_speed * p.point_wind_speed);
                // The point frame's second axis points outward, so the minus sign makes qn
                // positive towards the rotor axis.
                p.qn_blade[k] = -scale * ep(1);
                p.qt_blade[k] = scale * ep(0);
                p.qr_blade[k] = scale * ep(2);
            }
            // With one blade there is nothing to interpolate between, and its load applies at the
            // whole circle.
            if (slot[0] == slot[1]) {
                p.qn = p.qn_blade[0];
                p.qt = p.qt_blade[0];
                p.qr = p.qr_blade[0];
            } else {
                const std::array<double, 2> x{blade_azimuth[slot[0] - 1], blade_azimuth[slot[1] - 1]};
                p.qn = interpolate_periodic_sorted(psi_w, x, p.qn_blade);
                p.qt = interpolate_periodic_sorted(psi_w, x, p.qt_blade);
                p.qr = interpolate_periodic_sorted(psi_w, x, p.qr_blade);
            }
            p.qn_sum = p.qn;
        }

        // Quasi-steady induced velocities.
        double ct = 0.0;
        for (const vawt_point_type& p : level.points) {
            ct += two_pi / na * (level.wind_frame * (p.frame * Eigen::Vector3d(-p.qt, -p.qn, 0.0)))(0);
        }
        const auto& k = inflow.induction_polynomial;
        // The clamp keeps ka between 1 and 2 and away from a division by zero. With the default
        // polynomial ct = 0.8 gives a = 0.280 and ka = 1.39, while ct = 0 gives -0.0017, which is
        // raised to 0.
        const double a = std::clamp(k[3] * ct * ct * ct + k[2] * ct * ct + k[1] * ct + k[0], 0.0, 0.5);
        const double ka = 1.0 / (1.0 - a);
        // The floor matters because v0 divides the time constants below; in calm wind they stay
        // finite.
        const double v0 = std::max(numerics::euclidean_norm(level.mean_wind), floor_speed);
        std::vector<double> wx(static_cast<std::size_t>(na)), wy(static_cast<std::size_t>(na));
        for (int j = 1; j <= na; ++j) {
            const vawt_point_type& p = level.points[static_cast<std::size_t>(j - 1)];
            double sx = 0.0, sy = 0.0;
            for (int m = 1; m <= na; ++m) {
                const double qn = level.points[static_cast<std::size_t>(m - 1)].qn_sum;
                sx += qn * p.wx_coefficients[m - 1];
                sy += qn * p.wy_coefficients[m - 1];
            }
            double x = sx / two_pi;
            const double y = sy / two_pi;
            // Downstream half: the wake of the opposite upwind point.
            if (j > na / 2) x -= level.points[static_cast<std::size_t>(na - j)].qn_sum;
            wx[j - 1] = ka * x * v0;
            wy[j - 1] = ka * y * v0;
        }

        // Far- and near-wake filters.
        const double tau_fw = f_t * input.fw->coefficients[3] * radius / v0;
        const double tau_nw = input.nw ? f_t * input.nw->coefficients[3] * radius / v0 : 0.0;
        for (int j = 1; j <= na; ++j) {
            vawt_point_type& p = level.points[static_cast<std::size_t>(j - 1)];
            p.induced_velocity = level.wind_frame_t * Eigen::Vector3d(wx[j - 1], wy[j - 1], 0.0);
            p.far_x.time_constant = tau_fw;
            p.far_y.time_constant = tau_fw;
            // The two components have separate filter states, as do the far and near filters,
            // because one state cannot hold two signals.
            const double yx = first_order_filter_step(new_step, deltat, p.far_x, wx[j - 1]);
            const double yy = first_order_filter_step(new_step, deltat, p.far_y, wy[j - 1]);
            if (input.nw) {
                p.near_x.time_constant = tau_nw;
                p.near_y.time_constant = tau_nw;
                const double zx = first_order_filter_step(new_step, deltat, p.near_x, wx[j - 1]);
                const double zy = first_order_filter_step(new_step, deltat, p.near_y, wy[j - 1]);
                // The default weights 0.4 and 0.6 sum to 1, so a value on which both filters agree
                // passes unchanged. Weights from the input are not normalised.
                p.wx = input.fw->weight * yx + input.nw->weight * zx;
                p.wy = input.fw->weight * yy + input.nw->weight * zy;
            } else {
                // Without a near-wake filter the far-wake output is used in full and its weight is
                // not applied.
                p.wx = yx;
                p.wy = yy;
            }
            // Stored in global axes for the load calculation of the next call.
            p.induced_velocity = level.wind_frame_t * Eigen::Vector3d(p.wx, p.wy, 0.0);
        }

        // Back to the blades at their azimuths.
        std::vector<double> px(static_cast<std::size_t>(na)), py(static_cast<std::size_t>(na));
        for (int j = 0; j < na; ++j) {
            px[j] = level.points[j].wx;
            py[j] = level.points[j].wy;
        }
        for (int b = 1; b <= nb; ++b) {
            aero_section_type& s =
                rotor.blades[static_cast<std::size_t>(b - 1)].sections[static_cast<std::size_t>(i - 1)];
            // The azimuth is used unwrapped here, since inflow.azimuth covers the same range from
            // -pi to pi.
            const double psi_b = vawt_blade_azimuth(rotor, level.wind_frame, s);
            const double x = interpolate_periodic_sorted(psi_b, inflow.azimuth, px);
            const double y = interpolate_periodic_sorted(psi_b, inflow.azimuth, py);
            // The model has no induced velocity along the rotor axis, hence the zero third
            // component.
            s.induced_velocity = level.wind_frame_t * Eigen::Vector3d(x, y, 0.0);
        }
    }
}

}  // namespace multibody
