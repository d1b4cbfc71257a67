// Section loads of hydro elements: drag in a current, Morison inertia in a
// linear wave, Archimedes' buoyancy of closed members, dry sections.
#include "multibody/loads/hydro_loads.hpp"

#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/plugins/k2_wave_plugin.hpp"
#include "loads_test_support.hpp"
#include "multibody/loads/link_kinematics.hpp"
#include "multibody/loads/water_kinematics.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/file_units.hpp"
#include "support/test_support.hpp"

namespace {

using namespace multibody;
using Eigen::Vector3d;

using std::numbers::pi;

// A vertical member (section axes = global axes, z downwards) from global z
// `top` to `bottom` in `n` sections, diameter falling linearly from d_top to
// d_bottom, in water of surface mwl and mud line at 100 m.
struct member {
    hydro_loads_type loads;
    hydro_element_type& element;
    member(double top, double bottom, int n, double d_top, double d_bottom, double mwl = 0.0)
        : element(loads.elements.emplace_back()) {
        loads.element_count = 1;
        loads.water.rho = 1025.0;
        loads.water.mwl = mwl;
        loads.water.mudlevel = 100.0;
        init_water_frame(loads.water, wind_clock{});
        const double length = bottom - top;
        const double taper = (d_bottom - d_top) / 2.0 / length;
        for (int i = 0; i < n; ++i) {
            hydro_section_type& s = element.sections.emplace_back();
            const double t = static_cast<double>(i) / (n - 1);
            s.position = Vector3d(0.0, 0.0, top + t * length);
            s.frame = s.frame_t = Eigen::Matrix3d::Identity();
            s.distance = t * length;
            s.diameter = d_top + t * (d_bottom - d_top);
            s.radius = s.diameter / 2.0;
            s.area = pi * s.radius * s.radius;
            s.taper = taper;
            s.area_slope = 2.0 * pi * s.radius * taper;
            s.area_moment = Eigen::Vector2d::Constant(pi / 4.0 * std::pow(s.radius, 4));
        }
        element.section_count = n;
    }
    // Total vertical force (global z, downwards): the distributed force by
    // the trapezoidal rule along the member plus the concentrated forces.
    double vertical_force() const {
        double total = 0.0;
        const auto& s = element.sections;
        for (std::size_t i = 0; i < s.size(); ++i) {
            total += s[i].concentrated_force(2);
            if (i + 1 < s.size()) total += 0.5 * (s[i].force(2) + s[i + 1].force(2)) * (s[i + 1].distance - s[i].distance);
        }
        return total;
    }
};

TEST(HydroLoads, DragInAUniformCurrent) {
    member m(5.0, 15.0, 3, 2.0, 2.0);
    const double U = 1.5, cd = 0.8, rho = 1025.0;
    m.loads.water.current_kind = 1;
    m.loads.water.current_speed = U;  // along global y (the water x axis)
    for (hydro_section_type& s : m.element.sections) s.drag_coefficient = Eigen::Vector2d(cd, cd);
    compute_hydro_loads(&m.loads, wind_clock{}, true);
    for (const hydro_section_type& s : m.element.sections) {
        EXPECT_NEAR((s.drag_force - Vector3d(0.0, 0.5 * rho * 2.0 * cd * U * U, 0.0)).norm(), 0.0, 1e-9);
        EXPECT_EQ(s.force, s.drag_force);  // no inertia, no buoyancy
        EXPECT_EQ(s.concentrated_force, Vector3d::Zero());
    }
    // Moving with the current, the member feels none.
    for (hydro_section_type& s : m.element.sections) s.velocity = Vector3d(0.0, U, 0.0);
    compute_hydro_loads(&m.loads, wind_clock{}, false);
    for (const hydro_section_type& s : m.element.sections) EXPECT_NEAR(s.force.norm(), 0.0, 1e-12);
}

// A fixed pile of two 5 m elements on one body, its head at the body origin
// (global z 0), wholly under water in a uniform current: through the link the
// body takes the drag 0.5 rho D Cd U^2 per metre over its 10 m as a resultant
// at its middle, and its nodes the consistent loads of a uniform load.
TEST(HydroLoads, CurrentLoadReachesThePileBodyThroughTheLink) {
    member m(0.0, 10.0, 11, 2.0, 2.0, -1.0);
    const double U = 1.5, cd = 0.8, rho = 1025.0, L = 10.0;
    m.loads.water.current_kind = 1;
    m.loads.water.current_speed = U;  // along global y
    for (hydro_section_type& s : m.element.sections) {
        s.drag_coefficient = Eigen::Vector2d(cd, cd);
        s.initial_position = s.position;
        s.initial_frame = s.initial_frame_t = Eigen::Matrix3d::Identity();
    }
    std::vector<structure_body_type> bodies;
    bodies.push_back(loadtest::straight_body({5.0, 5.0}));
    bodies[0].euler_parameters = Eigen::Vector4d(1.0, 0.0, 0.0, 0.0);
    update_body_frame(bodies[0]);
    load_link_type link;
    build_load_link(link, std::span<hydro_section_type>(m.element.sections), &m.element.frame, bodies, 3);
    update_link_kinematics(link);
    compute_hydro_loads(&m.loads, wind_clock{}, true);
    distribute_link_loads(link);
    apply_link_point_loads(link);

    const double q = 0.5 * rho * 2.0 * cd * U * U;
    const Eigen::VectorXd& load = bodies[0].load_vector;
    EXPECT_LT((load.head<3>() - Vector3d(0.0, q * L, 0.0)).norm(), 1e-9 * q * L);
    // (0, 0, L/2) x (0, q L, 0) about the head.
    EXPECT_LT((load.segment<3>(3) - Vector3d(-q * L * L / 2.0, 0.0, 0.0)).norm(), 1e-9 * q * L * L);
    EXPECT_NEAR(load(6 + 1), q * 5.0, 1e-9 * q);   // middle node: half of each element
    EXPECT_NEAR(load(12 + 1), q * 2.5, 1e-9 * q);  // foot: half of the last
    EXPECT_NEAR(load(6 + 0), 0.0, 1e-9 * q);
    EXPECT_NEAR(load(6 + 2), 0.0, 1e-9 * q);
}

TEST(HydroLoads, MorisonLoadInTheLinearWave) {
    water_kinematics_dll_type dll;
    dll.file_name = (k2test::plugin_dir() / "k2_wave_plugin.so").string();
    member m(-1.0, 12.0, 2, 2.0, 2.0);
    m.loads.water.mudlevel = k2_wave_depth;
    m.loads.water.kinematics_dll = &dll;
    init_water_frame(m.loads.water, wind_clock{});
    const double rho = 1025.0, ca = 1.0, cd = 0.7, ai = 3.0, aam = pi, inner = 0.4;
    hydro_section_type& s = m.element.sections[1];  // 12 m down
    s.added_mass_coefficient = Eigen::Vector2d(ca, ca);
    s.drag_coefficient = Eigen::Vector2d(cd, cd);
    s.inertia_area = Eigen::Vector2d(ai, ai);
    s.added_mass_area = aam;
    s.inner_area = inner;  // flooded water moves with the member: it cancels
    s.position(1) = 0.0;
    const double t = 2.0;
    compute_hydro_loads(&m.loads, wind_clock{t, 0.02, 0.0}, true);
    // Closed form at depth 12, X = 0 (water x = global y here).
    const double a = k2_wave_amplitude, k = k2_wave_number, d = k2_wave_depth;
    const double omega = std::sqrt(k2_wave_gravity * k * std::tanh(k * d));
    const double u = a * omega * std::cosh(k * (d - 12.0)) / std::sinh(k * d) * std::cos(-omega * t);
    const double du = a * omega * omega * std::cosh(k * (d - 12.0)) / std::sinh(k * d) * std::sin(-omega * t);
    EXPECT_NEAR(s.inertia_force(1), rho * (ai + ca * aam) * du, 1e-8);
    EXPECT_NEAR(s.drag_force(1), 0.5 * rho * 2.0 * cd * std::abs(u) * u, 1e-8);
    EXPECT_NEAR(s.inertia_force(0), 0.0, 1e-12);
    // The section above the surface (z = -1) is dry.
    EXPECT_EQ(m.element.sections[0].force, Vector3d::Zero());
    EXPECT_EQ(m.element.sections[0].concentrated_force, Vector3d::Zero());
}

TEST(HydroLoads, ClosedMembersFloatWithArchimedesForce) {
    struct member_case {
        double d_top, d_bottom;
    };
    const double rho = 1025.0, g = default_water_gravity;
    for (const member_case& c : {member_case{2.0, 2.0}, member_case{3.0, 1.5}}) {
        SCOPED_TRACE(c.d_bottom);
        member m(5.0, 15.0, 41, c.d_top, c.d_bottom);
        m.element.buoyancy = true;
        compute_hydro_loads(&m.loads, wind_clock{}, true);
        // A truncated cone: V = pi L (R^2 + R r + r^2) / 3.
        const double R = c.d_top / 2.0, r = c.d_bottom / 2.0;
        const double volume = pi * 10.0 * (R * R + R * r + r * r) / 3.0;
        EXPECT_NEAR(m.vertical_force(), -rho * g * volume, 0.005 * rho * g * volume);
        for (const hydro_section_type& s : m.element.sections) {
            EXPECT_NEAR(s.force(0), 0.0, 1e-9);
            EXPECT_NEAR(s.force(1), 0.0, 1e-9);
        }
    }
    // Without buoyancy a still member carries nothing.
    member m(5.0, 15.0, 5, 2.0, 2.0);
    compute_hydro_loads(&m.loads, wind_clock{}, true);
    EXPECT_EQ(m.vertical_force(), 0.0);
}

// Every load part of a wet section against its hand-worked value, in both
// variants, on a vertical member of three sections (z 5, 10, 15 m) turning
// about its axis in water that flows and accelerates along it, with the
// stored water kinematics (no refresh) and a plug-in pressure. The middle
// section is followed by a wider one without taper (a step), and has an
// area slope of its own.
TEST(HydroLoads, EveryLoadPartOfAWetSection) {
    const double rho = 1025.0, g = default_water_gravity, p = 2000.0;
    const double d = 2.0, A = pi, w3 = -0.5, ct = 0.3, slope = 0.1;
    const Vector3d water_velocity(1.0, 2.0, 2.0), water_acceleration(0.0, 0.0, 3.0);
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen" : "refreshed");
        member m(5.0, 15.0, 3, d, d);
        m.element.buoyancy = true;
        m.element.update_kinematics = false;
        m.element.added_mass_as_matrix = false;
        for (hydro_section_type& s : m.element.sections) {
            s.water_velocity = water_velocity;
            s.water_acceleration = water_acceleration;
            s.water_pressure = p;
            s.angular_velocity = Vector3d(0.0, 0.0, w3);
            s.torsion_drag_coefficient = ct;
            s.point_drag_coefficient = 0.6;
            s.point_linear_drag_coefficient = 0.4;
            s.point_added_mass_coefficient = 1.0;
        }
        m.element.sections[1].area_slope = slope;
        m.element.sections[2].area = A + 0.5;
        if (frozen) {
            compute_hydro_loads_frozen(&m.loads);
        } else {
            compute_hydro_loads(&m.loads, wind_clock{}, false);
        }
        const auto& s = m.element.sections;

        // Lift of the rotation (no drag coefficients): d12 = -rho d^2 pi/4 w3.
        const double d12 = -rho * d * d * pi / 4.0 * w3;
        EXPECT_NEAR((s[1].drag_force - Vector3d(d12 * 2.0, -d12 * 1.0, 0.0)).norm(), 0.0, 1e-9);
        // Torsion: never positive, whatever the sense of rotation.
        EXPECT_NEAR(s[1].moment(2), -rho * pi * std::pow(d, 4) * w3 * w3 * ct / 16.0, 1e-9);
        // Point load along the axis: quadratic and linear drag of u3 = 2 (the
        // linear term only when refreshed) and added mass of q3 = 3.
        const double added = 0.5 * rho * pi / 6.0 * d * d * d * 3.0;
        const auto axial_of = [&](double area) {
            return frozen ? 0.5 * rho * 0.6 * area * 4.0 + added : 0.5 * rho * area * (0.6 * 4.0 + 0.4 * 2.0) + added;
        };
        const double axial = axial_of(A);
        EXPECT_NEAR(s[1].point_axial_force(2), axial, 1e-8);
        // Buoyancy of the area slope at 10 m head; the step to the wider
        // section adds rho g dA head.
        EXPECT_NEAR(s[1].buoyancy_force(2), rho * g * slope * 10.0, 1e-8);
        EXPECT_NEAR(s[1].end_force(2), rho * g * 0.5 * 10.0, 1e-8);
        EXPECT_EQ(s[1].end_moment, Vector3d::Zero());
        // Ends: the first section's end force, the last one's negated.
        EXPECT_NEAR(s[0].end_force(2), rho * g * A * 5.0, 1e-8);
        EXPECT_NEAR(s[2].end_force(2), -rho * g * (A + 0.5) * 15.0, 1e-8);
        // The pressure of the plug-in: on the area slope and on the end faces.
        const double pressure = frozen ? 0.0 : slope * p;
        const double first_face = frozen ? 0.0 : A * p, last_face = frozen ? 0.0 : -(A + 0.5) * p;
        if (!frozen) {
            EXPECT_NEAR(s[1].pressure_force(2), pressure, 1e-9);
            EXPECT_NEAR(s[0].end_pressure_force(2), first_face, 1e-9);
            EXPECT_NEAR(s[2].end_pressure_force(2), last_face, 1e-9);
            EXPECT_EQ(s[1].end_pressure_force, Vector3d::Zero());
        }
        // The section loads are the sums of their parts.
        EXPECT_NEAR((s[1].force - (s[1].inertia_force + s[1].drag_force + s[1].buoyancy_force +
                                   Vector3d(0.0, 0.0, pressure)))
                        .norm(),
                    0.0, 1e-9);
        EXPECT_NEAR(s[1].concentrated_force(2), s[1].end_force(2) + axial, 1e-8);
        EXPECT_NEAR(s[0].concentrated_force(2), s[0].end_force(2) + first_face + axial, 1e-8);
        EXPECT_NEAR(s[2].concentrated_force(2), s[2].end_force(2) + last_face + axial_of(A + 0.5), 1e-8);
    }
}

TEST(HydroLoads, DrySectionsCarryNothing) {
    // Sections from 2 m above the surface to 2 m below the mud line.
    member m(-2.0, 102.0, 27, 2.0, 2.0);
    m.element.buoyancy = true;
    m.loads.water.current_kind = 1;
    m.loads.water.current_speed = 1.0;
    for (hydro_section_type& s : m.element.sections) {
        s.drag_coefficient = Eigen::Vector2d(1.0, 1.0);
        s.force = s.concentrated_force = Vector3d::Ones();  // left from an earlier step
    }
    for (bool frozen : {false, true}) {
        if (frozen) compute_hydro_loads_frozen(&m.loads);
        else compute_hydro_loads(&m.loads, wind_clock{}, true);
        for (const hydro_section_type& s : m.element.sections) {
            SCOPED_TRACE(std::to_string(s.position(2)) + (frozen ? " frozen" : ""));
            const bool wet = s.position(2) > 0.0 && s.position(2) < 100.0 - 1e-6;
            EXPECT_EQ(s.force.isZero(), !wet);
            if (!wet) { EXPECT_EQ(s.concentrated_force, Vector3d::Zero()); }
        }
    }
}

}  // namespace
