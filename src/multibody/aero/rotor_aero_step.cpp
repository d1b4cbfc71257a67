/*
 * Advances one aero rotor through one call of a time step, from the wind to the loads on the
 * sections. update_rotor_aero_step drives everything: the tip radius comes first because the
 * sampling points scale with it, then the wind, the induction, the section inflow, the
 * coefficients and the loads, each reading what the earlier ones left in the rotor.
 * update_rotor_geometry picks the sampling by the kind of induction record and returns the mean
 * wind that the induction update takes. A step may be called repeatedly; new_step marks the first
 * call, and the wind at the sections and at the vertical-axis points is then held for the later
 * ones.
 */
#include "multibody/aero/rotor_aero_step.hpp"

#include <array>
#include <cmath>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/dynstall_bv.hpp"
#include "multibody/aero/dynstall_rjt.hpp"
#include "multibody/aero/dynstall_vantrel.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/rotor_aerodynamics.hpp"
#include "multibody/aero/rotor_induction.hpp"
#include "multibody/aero/section_loads.hpp"
#include "multibody/aero/vawt_inflow.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

constexpr double pi = 3.141592653589793;
// The floor applies to the stored speed only, the wind vector beside it keeps its own value: a
// wind of magnitude 0.003 is stored with speed 0.01.
constexpr double floor_speed = 0.01;

Eigen::Vector3d wind_at(wind_input& wind, double time, const Eigen::Vector3d& x, bool tower_shadow) {
    std::array<double, 3> v{};
    compute_wind_velocity(wind, time, {x(0), x(1), x(2)}, v, tower_shadow);
    return {v[0], v[1], v[2]};
}

// Column 1 of the reference frame is the normal of the rotor disc, since the sampling points below
// lie in the plane of columns 0 and 2. The axis matters only for a rotor with one blade.
void update_rotor_radius(aero_rotor_type& rotor, double& max_rotor_diameter) {
    update_rotor_radius_from_tips(rotor, rotor.reference_frame.col(1), max_rotor_diameter);
}

// The grid points keep their wind in the coordinates wind_at delivers; only the returned mean is
// turned into rotor coordinates. Takes no new_step, so the wind is sampled again on each call of a
// step.
Eigen::Vector3d update_grid_geometry(aero_rotor_type& rotor, induction_grid_type& grid, wind_input& wind,
                                     double time) {
    const Eigen::Matrix3d& e = rotor.reference_frame;
    const double radius = rotor.rotor_radius;
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    // The rings lie at R/4, R/2, 3R/4 and R, 30 degrees apart in azimuth; for R = 40 that is 10,
    // 20, 30 and 40. The centre is not sampled and the 48 points count equally, without weighting
    // by ring area.
    for (int k = 1; k <= mean_wind_azimuths; ++k) {
        const double psi = (k - 1) * 2.0 * pi / mean_wind_azimuths;
        for (int m = 1; m <= mean_wind_radii; ++m) {
            const double r = m * radius / mean_wind_radii;
            const Eigen::Vector3d x = rotor.rotor_center + e * Eigen::Vector3d(r * std::cos(psi), 0.0, r * std::sin(psi));
            sum += wind_at(wind, time, x, false);
        }
    }
    const Eigen::Vector3d mean = rotor.rotor_frame * (sum / static_cast<double>(mean_wind_azimuths * mean_wind_radii));

    for (int k = 1; k <= grid.nazimuth; ++k) {
        const double psi = (k - 1) * 2.0 * pi / grid.nazimuth;
        // The second bound keeps the radius lookup inside relative_radius when that is shorter
        // than nradial; the points beyond it are left untouched.
        for (int j = 1; j <= grid.nradial && j <= static_cast<int>(grid.relative_radius.size()); ++j) {
            const double r = grid.relative_radius[static_cast<std::size_t>(j - 1)] * radius;
            // Azimuth zero points along the third axis here and grows towards the first, unlike
            // the averaging loop above, which starts at the first axis. The grid's azimuth index
            // relies on this order.
            const Eigen::Vector3d x = rotor.rotor_center + e * Eigen::Vector3d(r * std::sin(psi), 0.0, r * std::cos(psi));
            induction_grid_point_type& p = grid.point(k, j);
            p.wind_velocity = wind_at(wind, time, x, false);
            p.wind_speed = std::max(numerics::euclidean_norm(p.wind_velocity), floor_speed);
        }
    }
    return mean;
}

// Level s belongs to section s of every blade, so an active level needs that section on each
// blade. The frames are built from the level's mean wind of the previous call, and only then is a
// new mean formed.
Eigen::Vector3d update_vawt_geometry(aero_rotor_type& rotor, vawt_inflow_type& inflow, wind_input& wind,
                                     double time, bool new_step) {
    const Eigen::Matrix3d& e = rotor.reference_frame;
    const Eigen::Vector3d& c = rotor.rotor_center;
    const double nb = static_cast<double>(rotor.blades.size());
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    // The level frame: the rotor frame turned a quarter turn back about its first
    // axis, so that its third axis is the rotor axis.
    const Eigen::Matrix3d level_frame = numerics::rotate_triad_about_axis(e, e.col(0), -0.5 * pi);
    inflow.level_radius.resize(static_cast<std::size_t>(inflow.nlevels), 0.0);
    for (int s = 1; s <= inflow.nlevels; ++s) {
        vawt_level_type& level = inflow.levels[static_cast<std::size_t>(s - 1)];
        // Must be taken before the mean is reset below; each pass overwrites it, so the last
        // level's value is what gets returned.
        mean = level.mean_wind;
        // Wind frame G: axis 1 downwind in the rotor plane, axis 3 the rotor axis.
        const Eigen::Vector3d x = level_frame.transpose() * level.mean_wind;
        // Angle of the wind in the plane across the rotor axis; the component along the axis,
        // x(2), plays no part. For x = (0, 8, 1) beta is pi/2; with no mean wind it is 0 and the
        // wind frame equals the level frame.
        const double beta = std::atan2(x(1), x(0));
        const Eigen::Matrix3d g = numerics::rotate_triad_about_axis(level_frame, level_frame.col(2), beta);
        // The columns of g are the axes of the wind frame, so its transpose takes global vectors
        // into that frame and g takes them back.
        level.wind_frame = g.transpose();
        level.wind_frame_t = g;
        for (int j = 1; j <= inflow.nazimuth; ++j) {
            vawt_point_type& p = level.points[static_cast<std::size_t>(j - 1)];
            p.frame = numerics::rotate_triad_about_axis(g, g.col(2), inflow.azimuth[static_cast<std::size_t>(j - 1)]);
            p.frame_t = p.frame.transpose();
        }
        // An inactive level gets fresh frames but keeps its mean wind, point positions and point
        // winds.
        if (!level.active) continue;
        double radius = 0.0, height = 0.0;
        for (const aero_blade_type& blade : rotor.blades) {
            const Eigen::Vector3d& xs = blade.sections[static_cast<std::size_t>(s - 1)].global_position();
            // Radius is the distance from the rotor axis through the centre, averaged over the
            // blades: 9.8 and 10.2 give 10. Height is measured along the global third axis
            // instead, and is added back along that same axis when the points are placed.
            radius += numerics::point_line_distance(g.col(2), c, xs);
            height += xs(2) - c(2);
        }
        radius /= nb;
        height /= nb;
        inflow.level_radius[static_cast<std::size_t>(s - 1)] = radius;
        level.mean_wind.setZero();
        for (int j = 1; j <= inflow.nazimuth; ++j) {
            vawt_point_type& p = level.points[static_cast<std::size_t>(j - 1)];
            p.position = c + p.frame * Eigen::Vector3d(0.0, -radius, 0.0) + Eigen::Vector3d(0.0, 0.0, height);
            // Later calls of the step reuse the stored wind although the points may have moved,
            // because the frames then follow the mean formed in the first call. The sum below
            // still has to run each time, since the mean was reset.
            if (new_step) p.free_wind = wind_at(wind, time, p.position, true);
            level.mean_wind += p.free_wind;
            p.point_wind_speed = std::max(numerics::euclidean_norm(p.free_wind), floor_speed);
        }
        level.mean_wind /= static_cast<double>(inflow.nazimuth);
    }
    return mean;
}

}  // namespace

Eigen::Vector3d update_rotor_geometry(aero_rotor_type& rotor, wind_input& wind, double simulation_time,
                                      bool new_step) {
    if (!rotor.induction) return Eigen::Vector3d::Zero();
    // The grid takes precedence if both records are present.
    if (rotor.induction->grid) return update_grid_geometry(rotor, *rotor.induction->grid, wind, simulation_time);
    if (rotor.induction->vawt_inflow)
        return update_vawt_geometry(rotor, *rotor.induction->vawt_inflow, wind, simulation_time, new_step);
    return Eigen::Vector3d::Zero();
}

void update_rotor_aero_step(aero_rotor_type& rotor, aero_input_type& input, bool new_step, bool ramp,
                            wind_input& wind, const wind_clock& clock, double& max_rotor_diameter) {
    // Checked before anything in the rotor changes, and also for rotors that leave early by their
    // aerocalc_method. A NaN fails the finiteness test and is refused too.
    const double dt = clock.time_step;
    // The flap and stall models divide by the time step.
    if (!(std::isfinite(dt) && dt > 0.0)) {
        numerics::stop_program_after_line("time step must be positive",
                                          "*** ERROR *** Time step must be positive: deltat = ", dt);
    }
    const double time = clock.time;
    update_rotor_radius(rotor, max_rotor_diameter);
    if (input.aerocalc_method != 1) return;

    // Sampled once per step, so repeated calls see the same wind at a section even when its
    // position has been updated in between.
    if (new_step) {
        for (aero_blade_type& blade : rotor.blades)
            for (aero_section_type& s : blade.sections) s.free_wind = wind_at(wind, time, s.global_position(), true);
    }
    // Has to come before update_rotor_geometry, which chooses its sampling by the induction
    // record, and the mean wind from there feeds the induction update of the same call.
    setup_rotor_induction(rotor, input);
    const Eigen::Vector3d mean_wind = update_rotor_geometry(rotor, wind, time, new_step);
    update_rotor_induction(rotor, input, mean_wind, new_step, dt, time);
    compute_section_inflow(rotor);

    for (aero_blade_type& blade : rotor.blades) {
        for (aero_section_type& s : blade.sections) {
            // The static lookup reads the angle of attack as it stands after
            // compute_section_inflow. Methods 1 to 3 dereference their parameter record without a
            // check; init_rotor_aerodynamics ensures it for the method set at that time, so the
            // method must not be switched afterwards without creating the matching record.
            switch (input.dynstall_method) {
                case 0: {
                    const profile_coefficients c = lookup_profile_coefficients(*s.profile, s.angle_of_attack);
                    s.cl = c.cl;
                    s.cd = c.cd;
                    s.cm = c.cm;
                    break;
                }
                case 1: update_dynstall_bv(s, new_step, *input.dynstall_bv, dt); break;
                case 2: update_dynstall_rjt(s, new_step, *input.dynstall_rjt, dt); break;
                case 3: update_dynstall_vantrel(s, new_step, *input.dynstall_vantrel, dt); break;
                default: break;
            }
        }
    }
    // Comes last because the loads build on the coefficients just stored in the sections.
    compute_section_loads(rotor, ramp, wind.settings.density, time);
}

}  // namespace multibody
