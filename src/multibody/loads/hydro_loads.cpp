/*
 * Turns the motion of each submerged section and the water around it into a line load and a
 * concentrated load in section axes. Every pass first decides per section, from its global z,
 * whether it is wet; a dry one has its totals zeroed, a wet one goes through one shared routine
 * that fills the separate load parts and then sums them. The normal pass can refresh the water
 * kinematics stored in the sections, and the frozen pass works from what is stored there, so it
 * relies on an earlier normal pass. Section positions, velocities and frames must be up to date
 * before either pass.
 */
#include "multibody/loads/hydro_loads.hpp"

#include <cmath>
#include <cstddef>

#include "multibody/loads/water_kinematics.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/constants.hpp"

namespace multibody {

namespace {

// One tolerance serves three tests: the margin above the sea bed [m], the taper that counts as
// none, and the area difference [m^2] that counts as a step.
constexpr double tiny = 1e-6;
constexpr double lift_factor = 1.0;

// Zeroes the totals in both modes, so a section that has left the water hands nothing over. With
// `frozen` it returns early and the end, pressure and buoyancy-moment parts keep their last
// values; the zeroed totals do not include them.
void clear_dry_section(hydro_section_type& s, bool frozen) {
    s.force.setZero();
    s.moment.setZero();
    s.concentrated_force.setZero();
    s.concentrated_moment.setZero();
    s.inertia_force.setZero();
    s.drag_force.setZero();
    s.buoyancy_force.setZero();
    if (frozen) return;
    s.buoyancy_moment.setZero();
    s.pressure_force.setZero();
    s.end_force.setZero();
    s.end_moment.setZero();
    s.end_pressure_force.setZero();
}

// The loads of one wet section i (0-based) of n.
void section_loads(hydro_element_type& element, std::size_t i, const water_properties_type& water, bool frozen) {
    constexpr double pi = numerics::get_pi();
    hydro_section_type& s = element.sections[i];
    const std::size_t n = element.sections.size();
    // The last section stands in as its own neighbour, which keeps the index inside the vector.
    const hydro_section_type& next = i + 1 < n ? element.sections[i + 1] : s;
    const double rho = water.rho, g = water.gravity;
    const double z = s.position(2);
    const double a31 = s.frame(2, 0), a32 = s.frame(2, 1);
    const double w3 = s.angular_velocity(2);

    // Relative flow in section axes: components 0 and 1 load the member sideways, component 2 runs
    // along it.
    const Eigen::Vector3d u = s.frame_t * (s.water_velocity - s.velocity);
    const Eigen::Vector3d b = s.frame_t * s.water_acceleration;
    const Eigen::Vector3d c = s.frame_t * (s.water_acceleration - s.acceleration);
    // Acceleration that the added mass and the flooded water react to. Taking `b` here leaves the
    // structure's share to the added-mass matrix; taking `c` as well as that matrix would count it
    // twice.
    const Eigen::Vector3d q = element.added_mass_as_matrix ? b : c;

    // With `q` equal to `b` the inner area cancels. For rho 1000, inertia area 1, inner area 0.2,
    // added mass coefficient and area 1 and b = 1, the terms are 800 + 1200 = 2000 N/m, the same
    // as without flooding.
    for (int k = 0; k < 2; ++k) {
        s.inertia_force(k) = rho * (s.inertia_area(k) - s.inner_area) * b(k) +
                             rho * (s.added_mass_coefficient(k) * s.added_mass_area + s.inner_area) * q(k);
    }
    s.inertia_force(2) = 0.0;

    const double d = s.diameter;
    const double torsion = -rho * pi * d * d * d * d * w3 * w3 * s.torsion_drag_coefficient / 16.0;

    // Drag is quadratic per axis, with the absolute value keeping the sign of the flow: rho 1000,
    // d 1, coefficient 1 and u = -2 give d11 = 1000 and a force of -2000 N/m.
    const double d11 = 0.5 * rho * d * s.drag_coefficient(0) * std::abs(u(0));
    const double d22 = 0.5 * rho * d * s.drag_coefficient(1) * std::abs(u(1));
    const double d12 = -lift_factor * rho * d * d * (pi / 4.0) * w3;
    // The opposite sign makes the lift perpendicular to the in-plane relative flow, so it does no
    // work on it.
    const double d21 = -d12;
    s.drag_force = Eigen::Vector3d(d11 * u(0) + d12 * u(1), d21 * u(0) + d22 * u(1), 0.0);

    if (!frozen) {
        const double p = s.water_pressure;
        s.pressure_force = Eigen::Vector3d(0.0, 0.0, s.area_slope * p);
        s.end_pressure_force.setZero();
        // The two end faces look in opposite directions, hence the opposite signs. An element with
        // a single section takes this first branch only.
        if (i == 0) {
            s.end_pressure_force(2) = (s.area - s.inner_area) * p;
        } else if (i + 1 == n) {
            s.end_pressure_force(2) = -(s.area - s.inner_area) * p;
        }
    }

    s.buoyancy_force.setZero();
    s.buoyancy_moment.setZero();
    s.end_force.setZero();
    s.end_moment.setZero();
    if (element.buoyancy) {
        const double net_area = s.area - s.inner_area;
        // Depth below the still-water level, positive downwards; the wave elevation does not
        // enter. With z = 12 and mwl = 2 it is 10 m.
        const double head = z - water.mwl;
        // The uniform part is the upward push resolved on the two lateral axes, so it vanishes for
        // a vertical member. Such a member gets its buoyancy from its ends and from the slope of
        // its areas.
        s.buoyancy_force = -rho * g * net_area * Eigen::Vector3d(a31, a32, 0.0) +
                           Eigen::Vector3d(0.0, 0.0, rho * g * (s.area_slope - s.inner_area_slope) * head);
        s.buoyancy_moment = rho * g * pi * s.taper *
                            (std::pow(s.radius, 3) - std::pow(s.inner_radius, 3)) * Eigen::Vector3d(a32, -a31, 0.0);
        // Vertical example with local z down, net area 1 and rho * g = 9810: the first end at head
        // 2 gives +19620 N and the last at head 12 gives -117720 N, together -98100 N, the weight
        // of 10 m^3 of water acting upwards. Interior sections get an end force only where the
        // area jumps to the next section without taper.
        if (i == 0 || i + 1 == n) {
            s.end_force = Eigen::Vector3d(0.0, 0.0, rho * g * net_area * head);
            s.end_moment = rho * g *
                           Eigen::Vector3d(a32 * (s.area_moment(0) - s.inner_area_moment(0)),
                                           -a31 * (s.area_moment(1) - s.inner_area_moment(1)), 0.0);
            // With n = 1 the section is first and last at once and keeps the sign of the first
            // end.
            if (i + 1 == n && n > 1) {
                s.end_force = -s.end_force;
                s.end_moment = -s.end_moment;
            }
        } else if (std::abs(s.taper) <= tiny &&
                   (std::abs(s.area - next.area) > tiny || std::abs(s.inner_area - next.inner_area) > tiny)) {
            // A step in the cross-section without taper.
            s.end_force(2) = rho * g * ((next.area - s.area) + (s.inner_area - next.inner_area)) * head;
        }
    }

    double axial = 0.0;
    if (frozen) {
        if (s.point_drag_coefficient != 0.0) axial = 0.5 * rho * s.point_drag_coefficient * s.area * u(2) * std::abs(u(2));
    } else if (s.point_drag_coefficient != 0.0 || s.point_linear_drag_coefficient != 0.0) {
        axial = 0.5 * rho * s.area *
                (s.point_drag_coefficient * u(2) * std::abs(u(2)) + s.point_linear_drag_coefficient * u(2));
    }
    // The reference volume is a sphere of the section's diameter, halved: rho 1000, d = 2 and
    // coefficient 1 give about 2094 kg. Using `q` keeps this term consistent with the lateral
    // added mass.
    if (s.point_added_mass_coefficient != 0.0) {
        axial += 0.5 * rho * (pi / 6.0) * d * d * d * s.point_added_mass_coefficient * q(2);
    }
    s.point_axial_force = Eigen::Vector3d(0.0, 0.0, axial);

    s.force = s.inertia_force + s.drag_force + s.buoyancy_force;
    s.moment = s.buoyancy_moment;
    s.moment(2) += torsion;
    s.concentrated_force = s.end_force + s.point_axial_force;
    // The frozen pass leaves the stored pressure parts untouched, so they must be kept out of its
    // sums.
    if (!frozen) {
        s.force += s.pressure_force;
        s.concentrated_force += s.end_pressure_force;
    }
    s.concentrated_moment = s.end_moment;
}

}  // namespace

void compute_hydro_loads(hydro_loads_type* loads, const wind_clock& clock, bool new_time) {
    if (!loads) return;
    for (hydro_element_type& element : loads->elements) compute_hydro_element_loads(element, *loads, clock, new_time);
}

void compute_hydro_loads_frozen(hydro_loads_type* loads) {
    if (!loads) return;
    for (hydro_element_type& element : loads->elements) compute_hydro_element_loads_frozen(element, *loads);
}

void compute_hydro_element_loads(hydro_element_type& element, const hydro_loads_type& loads, const wind_clock& clock,
                                 bool new_time) {
    const water_properties_type& water = loads.water;
    // The time has to be set before the loop, because the surface elevation and the kinematics are
    // both looked up there.
    if (new_time) set_water_kinematics_time(water, clock.time);
    for (std::size_t i = 0; i < element.sections.size(); ++i) {
        hydro_section_type& s = element.sections[i];
        const double z = s.position(2);
        // As z points down, a smaller z is higher up. With the surface at 0 and the bed at 30, a
        // section at 12 is wet, while those at -1 and at 30 are dry.
        if (z <= sea_elevation_at(s.position, water) || z > water.mudlevel - tiny) {
            clear_dry_section(s, false);
            continue;
        }
        // Otherwise the velocity, acceleration and pressure from the section's last refresh are
        // used again, although its own motion may have changed since.
        if (new_time || element.update_kinematics) {
            water_kinematics_at(s.position, water, s.water_velocity, s.water_acceleration, s.water_pressure);
        }
        section_loads(element, i, water, false);
    }
}

void compute_hydro_element_loads_frozen(hydro_element_type& element, const hydro_loads_type& loads) {
    const water_properties_type& water = loads.water;
    for (std::size_t i = 0; i < element.sections.size(); ++i) {
        hydro_section_type& s = element.sections[i];
        const double z = s.position(2);
        // The surface is looked up again even here, so a section that has moved can change between
        // wet and dry during frozen passes.
        if (z <= sea_elevation_at(s.position, water) || z >= water.mudlevel) {
            clear_dry_section(s, true);
            continue;
        }
        section_loads(element, i, water, true);
    }
}

}  // namespace multibody
