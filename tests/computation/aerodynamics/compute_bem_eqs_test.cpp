#include "computation/aerodynamics/compute_bem_eqs.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "computation/aerodynamics/section_fixture.hpp"
#include "computation/aerodynamics/steady_fixture.hpp"
#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/model/steady_state_copy.hpp"
#include "numerics/log.hpp"

namespace computation {
namespace {

using testing::deg;
using testing::pi;

// A rigid straight blade along the rotor's z axis: thin-aerofoil lift
// (cl = 2 pi alpha over the whole table), no drag, no moment; chord and
// twist of a rotor designed for tip-speed ratio 7.
struct rotor_case {
    double radius = 40.0;
    double wind = 8.0;
    double tip_speed_ratio = 7.0;
    double pitch = 0.0;  // added to every section's angle of attack
    std::vector<double> stations{8.0, 14.0, 20.0, 26.0, 32.0, 38.0};
};

double chord_at(double r) { return 3.0 - 0.05 * r; }
// The chord frame turned about the span by theta gives alpha = phi + theta.
double theta_at(const rotor_case& c, double r) {
    return 5.0 * deg - 2.0 / 3.0 * std::atan(c.radius / (7.0 * r)) + c.pitch;
}

const testing::polars thin_lift{[](double a) { return 2 * pi * a; }, [](double) { return 0.0; },
                                [](double) { return 0.0; }};

linear_model rigid_rotor(const rotor_case& c) {
    std::vector<testing::polars> polars(c.stations.size(), thin_lift);
    body_aero_type blade = testing::blade_of(polars);
    for (std::size_t k = 0; k < c.stations.size(); ++k) blade.section[k].chord = chord_at(c.stations[k]);
    linear_model lm = testing::model_with(blade);
    steady_state_type& state = lm.substructure(3).state[1];
    state.wind_speed = c.wind;
    state.rotor_speed = c.tip_speed_ratio * c.wind / c.radius;
    state.rotor_radius = c.radius;
    for (std::size_t k = 0; k < c.stations.size(); ++k) {
        aero_point_type& p = state.aero_points.back()[k];
        p.chord_position = vector3(0.0, 0.0, c.stations[k]);
        p.chord_triad = Eigen::AngleAxisd(theta_at(c, c.stations[k]), vector3::UnitZ()).toRotationMatrix();
    }
    return lm;
}

multibody::analysis_settings bem_settings(bool induction, bool tip) {
    multibody::analysis_settings s;
    s.induction = induction ? k_true : k_false;
    s.prandtl_tip_correction = tip ? k_true : k_false;
    return s;
}

multibody::steady_state_limits tight() {
    multibody::steady_state_limits l;
    l.bem_tolerance = 1e-10;
    return l;
}

double induction_relation(double c) {
    const double k1 = 0.24604, k2 = 0.058593, k3 = 0.088251;
    return ((k3 * c + k2) * c + k1) * c;  // |C| < 2.5 here
}

double bisect(const std::function<double(double)>& f, double lo, double hi) {
    double flo = f(lo);
    for (int i = 0; i < 200 && hi - lo > 1e-15; ++i) {
        const double m = 0.5 * (lo + hi);
        const double fm = f(m);
        if ((fm < 0) == (flo < 0)) {
            lo = m;
            flo = fm;
        } else {
            hi = m;
        }
    }
    return 0.5 * (lo + hi);
}

// Classical blade-element momentum at one station, without tip loss: a root
// in the inflow angle, with the axial induction from the momentum relation
// at each trial angle.
struct station_solution {
    double phi, a, a_tan;
};
station_solution classical_bem(const rotor_case& c, double r) {
    const double sigma = 3.0 * chord_at(r) / (2 * pi * r);
    const double lambda = c.tip_speed_ratio * r / c.radius;
    auto induction_at = [&](double phi, double& a_tan) {
        const double cl = 2 * pi * (phi + theta_at(c, r));
        const double s2 = std::sin(phi) * std::sin(phi);
        const double a = bisect([&](double a) { return a - induction_relation(sigma * cl * std::cos(phi) * (1 - a) * (1 - a) / s2); },
                                0.0, 0.999);
        a_tan = sigma * cl * std::sin(phi) * (1 - a) / (4 * lambda * s2);
        return a;
    };
    const auto residual = [&](double phi) {
        double a_tan = 0;
        const double a = induction_at(phi, a_tan);
        return (1 - a) / ((1 + a_tan) * lambda) - std::tan(phi);
    };
    // Induction turns the flow towards the rotor plane: the root is the first
    // sign change below the inflow angle without induction.
    double hi = std::atan(1.0 / lambda) * (1 - 1e-9);
    double lo = hi;
    while (residual(lo) < 0 && lo > 1e-3) lo -= 0.002;
    const double phi = bisect(residual, lo, std::min(lo + 0.002, hi));
    station_solution s{phi, 0, 0};
    s.a = induction_at(phi, s.a_tan);
    return s;
}

TEST(compute_bem_solution, matches_classical_momentum_theory) {
    const rotor_case c;
    linear_model lm = rigid_rotor(c);
    numerics::log_capture capture;
    ASSERT_TRUE(compute_bem_solution(lm, 1, tight(), bem_settings(true, false)));
    EXPECT_TRUE(capture.lines().empty());
    const steady_state_type& state = lm.substructure(3).state[1];
    double mean = 0;
    for (std::size_t k = 0; k < c.stations.size(); ++k) {
        const aero_point_type& p = state.aero_points.back()[k];
        const station_solution s = classical_bem(c, c.stations[k]);
        EXPECT_NEAR(p.a, s.a, 1e-7) << c.stations[k];
        EXPECT_NEAR(p.a_tan, s.a_tan, 1e-7) << c.stations[k];
        EXPECT_NEAR(p.phi, s.phi, 1e-7) << c.stations[k];
        EXPECT_NEAR(p.alpha, s.phi + theta_at(c, c.stations[k]), 1e-7);
        EXPECT_NEAR(p.axial_induced_velocity, s.a * c.wind, 1e-6);
        // Momentum theory: C_T = 4 a (1 - a) within 2 % up to a = 1/3.
        if (p.a <= 0.33) {
            EXPECT_NEAR(p.ct, 4 * p.a * (1 - p.a), 0.02 * p.ct);
        }
        EXPECT_EQ(p.ct, p.ct_tip_corrected);
        EXPECT_NEAR(p.relative_speed, std::hypot(p.v_x, p.v_y), 1e-12);
        mean += p.a / static_cast<double>(c.stations.size());
    }
    EXPECT_NEAR(state.mean_axial_induction, mean, 1e-15);
}

// Over tip-speed ratios and pitch angles no annulus, and so not the rotor,
// extracts more than the maximum of C (1 - a(C)) of the induction relation.
TEST(compute_bem_solution, power_stays_below_the_momentum_limit) {
    double best = 0;
    for (double tsr : {4.0, 7.0, 10.0}) {
        for (double pitch : {-4 * deg, 0.0, 4 * deg}) {
            rotor_case c;
            c.tip_speed_ratio = tsr;
            c.pitch = pitch;
            linear_model lm = rigid_rotor(c);
            ASSERT_TRUE(compute_bem_solution(lm, 1, tight(), bem_settings(true, false)));
            for (const aero_point_type& p : lm.substructure(3).state[1].aero_points.back()) {
                EXPECT_LT(p.cp, 0.6072) << tsr << " " << pitch;
                best = std::max(best, p.cp);
            }
        }
    }
    EXPECT_GT(best, 0.5);  // the sweep comes near the limit
}

TEST(compute_bem_solution, tip_loss_factor_of_the_stored_inflow_angle) {
    const rotor_case c;
    linear_model without = rigid_rotor(c), with = rigid_rotor(c);
    ASSERT_TRUE(compute_bem_solution(without, 1, tight(), bem_settings(true, false)));
    ASSERT_TRUE(compute_bem_solution(with, 1, tight(), bem_settings(true, true)));
    for (std::size_t k = 0; k < c.stations.size(); ++k) {
        const aero_point_type& p = with.substructure(3).state[1].aero_points.back()[k];
        const double r = c.stations[k];
        const double f = 2 / pi * std::acos(std::exp(-1.5 * (c.radius - r) / (r * std::sin(std::abs(p.phi)))));
        EXPECT_NEAR(p.ct, p.ct_tip_corrected * f, 1e-14);
        const double a0 = without.substructure(3).state[1].aero_points.back()[k].a;
        if (r <= 0.5 * c.radius) {
            EXPECT_LT(std::abs(p.a - a0), 0.005 * a0) << r;
        }
    }
    const auto& outer = with.substructure(3).state[1].aero_points.back().back();
    EXPECT_LT(outer.ct, 0.9 * outer.ct_tip_corrected);
}

TEST(compute_bem_solution, without_induction_the_blade_sees_wind_and_rotation) {
    const rotor_case c;
    linear_model lm = rigid_rotor(c);
    aero_point_type& first = lm.substructure(3).state[1].aero_points.back()[0];
    first.a = 0.3;  // start values are ignored
    first.a_tan = 0.1;
    ASSERT_TRUE(compute_bem_solution(lm, 1, tight(), bem_settings(false, true)));
    const double omega = c.tip_speed_ratio * c.wind / c.radius;
    for (std::size_t k = 0; k < c.stations.size(); ++k) {
        const aero_point_type& p = lm.substructure(3).state[1].aero_points.back()[k];
        const double r = c.stations[k];
        const double phi = std::atan2(c.wind, omega * r);
        const double w2 = c.wind * c.wind + omega * omega * r * r;
        const double lift = 0.5 * 1.225 * w2 * chord_at(r) * 2 * pi * (phi + theta_at(c, r));
        EXPECT_EQ(p.a, 0.0);
        EXPECT_EQ(p.a_tan, 0.0);
        EXPECT_EQ(p.axial_induced_velocity, 0.0);
        EXPECT_NEAR(p.phi, phi, 1e-14);
        // lift normal to the flow: axial lift cos(phi), in-plane lift sin(phi)
        EXPECT_NEAR(p.force(1), lift * std::cos(phi), 1e-10 * lift);
        EXPECT_NEAR(p.force(0), lift * std::sin(phi), 1e-10 * lift);
        EXPECT_EQ(p.force(2), 0.0);
    }

    // Standing still in calm air: no load.
    steady_state_type& state = lm.substructure(3).state[1];
    state.wind_speed = 0.0;
    state.rotor_speed = 0.0;
    ASSERT_TRUE(compute_bem_solution(lm, 1, tight(), bem_settings(false, false)));
    for (const aero_point_type& p : state.aero_points.back()) {
        EXPECT_EQ(p.force, vector3::Zero());
        EXPECT_EQ(p.moment, 0.0);
    }
}

TEST(compute_bem_solution, reports_points_beyond_the_tip_and_iteration_overruns) {
    rotor_case c;
    c.stations.push_back(41.0);
    linear_model lm = rigid_rotor(c);
    {
        numerics::log_capture capture;
        ASSERT_TRUE(compute_bem_solution(lm, 1, tight(), bem_settings(true, true)));
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0].rfind(" WARNING in steady state computation: Radius of aeropoint 7 is 41", 0), 0u)
            << capture.lines()[0];
        EXPECT_TRUE(capture.contains(" m but the outer radius of blade tip is 40"));
    }
    lm = rigid_rotor(rotor_case{});
    multibody::steady_state_limits one = tight();
    one.bem_max_iterations = 1;
    numerics::log_capture capture;
    EXPECT_FALSE(compute_bem_solution(lm, 1, one, bem_settings(true, false)));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" Maximum number (1) of BEM iterations exceeded",
                                                         " Check profile coefficients for aerodynamic calc. point no. 1",
                                                         " Or try to reduce the tip speed ratio interval."}));
    const steady_state_type& state = lm.substructure(3).state[1];
    EXPECT_EQ(state.aero_points.back()[0].a, 0.0);
    EXPECT_EQ(state.mean_axial_induction, 0.0);
}

// ---------------------------------------------------------------------------
// Steady-state solution.

struct steady_run {
    multibody::steady_state_limits limits;
    multibody::analysis_settings settings;
    std::atomic<bool> error{false};
    std::atomic<bool> abort{false};
    std::atomic<bool> run{true};
    bool blade_only = false;
    steady_state_run args(int verbose = 0) {
        steady_state_run r;
        r.limits = &limits;
        r.settings = &settings;
        r.verbose = verbose;
        r.error = &error;
        r.abort = &abort;
        r.run = &run;
        r.blade_only = &blade_only;
        return r;
    }
};

// The worker's start of point `to`: the deflection of point `from`, and the
// element and chord systems recomputed from it.
void start_from(linear_model& lm, int from, int to) {
    substructure_type& rotor = lm.substructure(3);
    copy_element_states(rotor.state[static_cast<std::size_t>(from)], rotor.state[static_cast<std::size_t>(to)], rotor);
    element_position_rotation(lm, to);
    element_position_rotation_derivatives(lm, to);
    update_chord_systems(lm, to);
}

vector3 tip_deflection(const linear_model& lm, int op) {
    const auto& rotor = lm.substructure(3);
    return rotor.state[static_cast<std::size_t>(op)].tip_position - rotor.state[0].tip_position;
}

constexpr double rpm = 3.1415927410125732 / 30.0;

// Linear beam theory for the tip deflection of a converged point, in rotor
// coordinates: the blade a cantilever clamped at its root along its axis,
// loaded by the section forces of the aerodynamic points (linear between
// them, the end values beyond) and bent about each element's section axes
// with E I_x and E I_y. Neither centrifugal stiffening, shear, the hub's
// flexibility nor the change of the loads with the deflection enter.
vector3 cantilever_tip_deflection(const linear_model& lm, int op) {
    const substructure_type& rotor = lm.substructure(3);
    const steady_state_type& state = rotor.state[static_cast<std::size_t>(op)];
    const body_type& body = rotor.body.back();
    const std::vector<body_aero_section_type>& sections = rotor.body_aero.back().section;
    const std::vector<aero_point_type>& points = state.aero_points.back();
    const std::vector<element_state_type>& elements = state.body.back().element;
    const auto load = [&](double s) -> vector3 {
        if (s <= sections.front().curve_s) return points.front().force;
        if (s >= sections.back().curve_s) return points.back().force;
        std::size_t k = 0;
        while (sections[k + 1].curve_s < s) ++k;
        const double w = (s - sections[k].curve_s) / (sections[k + 1].curve_s - sections[k].curve_s);
        return (1.0 - w) * points[k].force + w * points[k + 1].force;
    };
    const vector3 axis = (elements.back().position - elements.front().position).normalized();
    const double length = body.element.back().curve_s;
    const int n = 4000;
    const double h = length / n;
    // Bending moment from the tip inwards: dM/ds = -axis x V, dV/ds = -f.
    std::vector<vector3> moment(n + 1, vector3::Zero());
    vector3 shear = vector3::Zero();
    for (int i = n - 1; i >= 0; --i) {
        const vector3 f = 0.5 * (load(i * h) + load((i + 1) * h));
        moment[static_cast<std::size_t>(i)] =
            moment[static_cast<std::size_t>(i + 1)] + h * axis.cross(shear) + 0.5 * h * h * axis.cross(f);
        shear += h * f;
    }
    // Curvature, then slope and deflection from the clamped root.
    const auto curvature = [&](int i) -> vector3 {
        std::size_t e = 0;
        while (e + 1 < body.element.size() && body.element[e].curve_s < i * h) ++e;
        const element_type& el = body.element[e];
        const matrix3& t = elements[e].triad;
        const vector3 m = t.transpose() * moment[static_cast<std::size_t>(i)];
        return t * vector3(m.x() / (el.e_modulus * el.i_x), m.y() / (el.e_modulus * el.i_y), 0.0);
    };
    vector3 slope = vector3::Zero(), deflection = vector3::Zero();
    vector3 previous = curvature(0);
    for (int i = 1; i <= n; ++i) {
        const vector3 k = curvature(i);
        const vector3 next = slope + 0.5 * h * (k + previous);
        deflection += 0.5 * h * (slope + next).cross(axis);
        slope = next;
        previous = k;
    }
    return deflection;
}

// Linear torsion theory for the twist of the last aerodynamic point of a
// converged point: the torque per span of each point is its pitching moment
// plus that of its force acting at the aerodynamic centre (a quarter chord
// ahead of the centre line, the half-chord line) about the shear centre
// (x_sh, y_sh from the centre line in the section axes), linear between the
// points; the twist is the integral of torque over G K from the clamped root.
double torsion_tip_twist(const linear_model& lm, int op) {
    const substructure_type& rotor = lm.substructure(3);
    const body_type& body = rotor.body.back();
    const std::vector<body_aero_section_type>& sections = rotor.body_aero.back().section;
    const std::vector<aero_point_type>& points = rotor.state[static_cast<std::size_t>(op)].aero_points.back();
    const std::vector<element_state_type>& elements = rotor.state[static_cast<std::size_t>(op)].body.back().element;
    const vector3 axis = (elements.back().position - elements.front().position).normalized();
    std::vector<double> torque_per_span;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const element_type& el = body.element[static_cast<std::size_t>(sections[k].element - 1)];
        // From the shear centre to the aerodynamic centre in the section
        // axes, then turned with the chord system.
        const vector3 lever(sections[k].chord_point.x() - el.x_sh, sections[k].chord_point.y() - el.y_sh, 0.0);
        const vector3 arm = points[k].chord_triad * sections[k].section_triad.transpose() * lever;
        torque_per_span.push_back(points[k].moment * points[k].chord_triad.col(2).dot(axis) +
                                  arm.cross(points[k].force).dot(axis));
    }
    const auto load = [&](double s) {
        if (s <= sections.front().curve_s) return torque_per_span.front();
        if (s >= sections.back().curve_s) return torque_per_span.back();
        std::size_t k = 0;
        while (sections[k + 1].curve_s < s) ++k;
        const double w = (s - sections[k].curve_s) / (sections[k + 1].curve_s - sections[k].curve_s);
        return (1.0 - w) * torque_per_span[k] + w * torque_per_span[k + 1];
    };
    const double length = body.element.back().curve_s;
    const int n = 4000;
    const double h = length / n;
    std::vector<double> torque(n + 1, 0.0);
    for (int i = n - 1; i >= 0; --i) {
        torque[static_cast<std::size_t>(i)] = torque[static_cast<std::size_t>(i + 1)] + 0.5 * h * (load(i * h) + load((i + 1) * h));
    }
    double twist = 0.0;
    for (int i = 0; i < n && (i + 0.5) * h < sections.back().curve_s; ++i) {
        std::size_t e = 0;
        while (e + 1 < body.element.size() && body.element[e].curve_s < (i + 0.5) * h) ++e;
        const double mid = 0.5 * (torque[static_cast<std::size_t>(i)] + torque[static_cast<std::size_t>(i + 1)]);
        twist += std::min(h, sections.back().curve_s - i * h) * mid / (body.element[e].g_modulus * body.element[e].k_torsion);
    }
    return twist;
}

// The turn of the last point's chord system about the blade axis from its
// undeflected state.
double tip_twist(const linear_model& lm, int op) {
    const substructure_type& rotor = lm.substructure(3);
    const matrix3& bent = rotor.state[static_cast<std::size_t>(op)].aero_points.back().back().chord_triad;
    const matrix3& straight = rotor.state[0].aero_points.back().back().chord_triad;
    const Eigen::AngleAxisd turn(bent * straight.transpose());
    return turn.angle() * turn.axis().dot(bent.col(2));
}

// The fixture blade made soft in bending (E I = 2e5 N m^2 instead of 2e8)
// and in torsion (G K = 1.6e4 N m^2 instead of 1.6e8), its shear centre x_sh
// from the centre line: subset 3 of the section file, given to the blades
// only.
std::string soft_sections(const std::string& x_sh = "0") {
    std::string text = k2test::read_file(testing::fixture_dir / "sections_st.dat");
    text += "$3 2 the tube soft in bending and torsion\n";
    for (const char* r : {"0.0", "10.0"}) {
        text += std::string(r) + " 50.0 0 0 0.2 0.2 " + x_sh + " 0 2.0e8 8.0e10 1.0e-3 1.0e-3 2.0e-7 0.5 0.5 0.01 0 0 0\n";
    }
    return text;
}

std::string soft_blades(std::string kmf) {
    const std::size_t blade = kmf.find("name        blade1 ;");
    const std::size_t set = kmf.find("set 1 1 ;", blade);
    return kmf.replace(set, 9, "set 1 3 ;");
}

struct fixture_run {
    testing::translated_turbine turbine;
    steady_run run;
    explicit fixture_run(std::vector<std::array<double, 3>> rows = {{8.0, 0.0, 16.0}},
                         const std::vector<std::pair<std::string, std::string>>& files = {})
        : turbine(testing::translate_fixture(rows, files)) {}
    linear_model& model() { return *turbine.model; }
};

// Flat-plate polars on the fixture blade.
std::string flat_plate_pc();

// The parked soft blade in a 20 m/s wind, without induction, its flat plate
// across the wind: the bending and the twist follow linear beam theory under
// the converged section loads (the force at the aerodynamic centre turns the
// plate), and the deflection does not depend on the one the iteration starts
// from (the undeflected blade, or that of 10 m/s).
TEST(compute_steadystate_solution, deflection_follows_beam_theory_from_any_start) {
    const std::vector<std::array<double, 3>> rows{{20.0, 0.0, 0.0}, {10.0, 0.0, 0.0}, {20.0, 0.0, 0.0}};
    testing::translated_turbine t = testing::translate_fixture(
        rows, {{"blade.pc", flat_plate_pc()}, {"sections_st.dat", soft_sections()}}, soft_blades);
    ASSERT_TRUE(t.model);
    linear_model& lm = *t.model;
    steady_run r;
    r.settings.induction = k_false;
    numerics::log_capture quiet;
    ASSERT_EQ(compute_steadystate_solution(lm, 1, r.args()), steady_state_outcome::converged);
    start_from(lm, 1, 2);
    ASSERT_EQ(compute_steadystate_solution(lm, 2, r.args()), steady_state_outcome::converged);
    start_from(lm, 2, 3);
    ASSERT_EQ(compute_steadystate_solution(lm, 3, r.args()), steady_state_outcome::converged);
    EXPECT_FALSE(r.error.load());

    const vector3 d20 = tip_deflection(lm, 1), d10 = tip_deflection(lm, 2);
    EXPECT_GT(d20.norm(), 5e-3) << d20.transpose();
    EXPECT_GT(d20.norm(), 2.0 * d10.norm());
    for (int op : {1, 2}) {
        const vector3 beam = cantilever_tip_deflection(lm, op);
        EXPECT_LT((tip_deflection(lm, op) - beam).norm(), 0.02 * beam.norm())
            << op << ": " << tip_deflection(lm, op).transpose() << " against " << beam.transpose();
        const double twist = torsion_tip_twist(lm, op);
        EXPECT_LT(std::abs(tip_twist(lm, op) - twist), 0.03 * std::abs(twist)) << op << ": " << tip_twist(lm, op);
    }
    EXPECT_GT(std::abs(tip_twist(lm, 1)), 1e-3);
    EXPECT_LT((tip_deflection(lm, 3) - d20).norm(), 1e-5) << d20.transpose();
}

// The same parked soft blade with its shear centre 0.1 m behind the centre
// line (towards the trailing edge) and 0.05 m ahead of it: the force at the
// aerodynamic centre twists the blade about the shear centre, by as much as
// torsion theory gives with that lever (which changes the twist by a
// multiple), and bends it as before.
TEST(compute_steadystate_solution, blade_twists_about_its_shear_centre) {
    for (const char* x_sh : {"-0.1", "0.05"}) {
        testing::translated_turbine t = testing::translate_fixture(
            {{20.0, 0.0, 0.0}}, {{"blade.pc", flat_plate_pc()}, {"sections_st.dat", soft_sections(x_sh)}}, soft_blades);
        ASSERT_TRUE(t.model);
        linear_model& lm = *t.model;
        ASSERT_NEAR(lm.substructure(3).body.back().element.front().x_sh, std::stod(x_sh), 1e-7);
        steady_run r;
        r.settings.induction = k_false;
        numerics::log_capture quiet;
        ASSERT_EQ(compute_steadystate_solution(lm, 1, r.args()), steady_state_outcome::converged);
        const double twist = torsion_tip_twist(lm, 1);
        EXPECT_GT(std::abs(twist), 1e-3) << x_sh;
        EXPECT_LT(std::abs(tip_twist(lm, 1) - twist), 0.03 * std::abs(twist)) << x_sh << ": " << tip_twist(lm, 1)
                                                                              << " against " << twist;
        const vector3 beam = cantilever_tip_deflection(lm, 1);
        EXPECT_LT((tip_deflection(lm, 1) - beam).norm(), 0.02 * beam.norm()) << x_sh;
    }
}

// The example turbine at 12 m/s: its blade bends downwind as a cantilever
// under the converged loads would, within what the centrifugal forces of the
// coned and bent blade change. A coarser force tolerance keeps the
// iterations few.
TEST(compute_steadystate_solution, example_turbine_bends_downwind_like_a_cantilever) {
    testing::translated_turbine t = testing::translate_example({{12.0, -3.83 * deg, 12.1 * rpm}});
    ASSERT_TRUE(t.model);
    linear_model& lm = *t.model;
    steady_run r;
    r.limits.force_tolerance = 1e-4;
    numerics::log_capture quiet;
    ASSERT_EQ(compute_steadystate_solution(lm, 1, r.args()), steady_state_outcome::converged);
    EXPECT_FALSE(r.error.load());
    EXPECT_TRUE(r.blade_only);

    const vector3 d = tip_deflection(lm, 1), beam = cantilever_tip_deflection(lm, 1);
    EXPECT_GT(d.y(), 3.0);
    EXPECT_LT(d.y(), 8.0);
    EXPECT_LT(std::abs(d.y() - beam.y()), 0.1 * beam.y()) << d.transpose() << " against " << beam.transpose();
    const steady_state_type& s = lm.substructure(3).state[1];
    EXPECT_EQ(s.power, s.aero_torque * s.rotor_speed);
    EXPECT_GT(s.power, 3.0e6);
    EXPECT_EQ(s.point_force, lm.steady_aero_force);
}

TEST(compute_steadystate_solution, failures_log_one_line_and_raise_the_error_flag) {
    {
        // One iteration allowed: the second inner iteration fails.
        fixture_run f;
        ASSERT_TRUE(f.turbine.model);
        f.run.limits.max_iterations = 1;
        numerics::log_capture capture;
        EXPECT_EQ(compute_steadystate_solution(f.model(), 1, f.run.args()), steady_state_outcome::failed);
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{" ERROR in steady state computation. No convergence, inner iteration     2"}));
        EXPECT_TRUE(f.run.error.load());
        EXPECT_FALSE(f.run.abort.load());
    }
    {
        // A blade without axial, bending and torsion stiffness at rest: A is singular.
        fixture_run f({{0.0, 0.0, 0.0}});
        ASSERT_TRUE(f.turbine.model);
        f.run.settings.induction = k_false;
        for (auto& body : f.model().substructure(3).body) {
            for (auto& el : body.element) el.e_modulus = el.k_torsion = 0.0;
        }
        numerics::log_capture capture;
        EXPECT_EQ(compute_steadystate_solution(f.model(), 1, f.run.args()), steady_state_outcome::failed);
        ASSERT_FALSE(capture.lines().empty());
        EXPECT_EQ(capture.lines().back().rfind(" ERROR in steady state computation with DLSARG, INFO = ", 0), 0u)
            << ::testing::PrintToString(capture.lines());
        EXPECT_TRUE(f.run.error.load());
    }
    {
        // A wind speed that is not a number: the norms are not finite, and
        // must not pass for converged.
        fixture_run f({{std::nan(""), 0.0, 16.0}});
        ASSERT_TRUE(f.turbine.model);
        f.run.settings.induction = k_false;
        numerics::log_capture capture;
        EXPECT_EQ(compute_steadystate_solution(f.model(), 1, f.run.args()), steady_state_outcome::failed);
        EXPECT_TRUE(capture.contains(" ERROR in steady state computation. Non-finite value, outer iteration     1"));
        EXPECT_TRUE(f.run.error.load());
    }
    {
        // Two blades: the elastic solution refuses them at its start; a
        // rigid one without gradients runs.
        fixture_run f;
        ASSERT_TRUE(f.turbine.model);
        f.model().dimensions.nblades = 2;
        f.model().dimensions.nblades_real = 2.0;
        numerics::log_capture capture;
        EXPECT_EQ(compute_steadystate_solution(f.model(), 1, f.run.args()), steady_state_outcome::failed);
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                       " ERROR: The linear model is formulated for three blades; the rotor has 2 blades."}));
        EXPECT_TRUE(f.run.abort.load());
        EXPECT_TRUE(f.run.error.load());
        steady_run rigid;
        rigid.settings.elastic_blade_deformation = k_false;
        EXPECT_EQ(compute_steadystate_solution(f.model(), 1, rigid.args()), steady_state_outcome::converged);
        EXPECT_FALSE(rigid.error.load());
        EXPECT_GT(f.model().substructure(3).state[1].thrust, 0.0);
    }
    {
        // Cancel: the routine returns without the error flag.
        fixture_run f;
        ASSERT_TRUE(f.turbine.model);
        f.run.run = false;
        numerics::log_capture capture;
        EXPECT_EQ(compute_steadystate_solution(f.model(), 1, f.run.args()), steady_state_outcome::cancelled);
        EXPECT_FALSE(f.run.error.load());
    }
}

TEST(compute_steadystate_solution, rigid_blade_keeps_its_deflection_and_verbose_lines) {
    fixture_run f;
    ASSERT_TRUE(f.turbine.model);
    linear_model& lm = f.model();
    f.run.settings.elastic_blade_deformation = k_false;
    const vector3 tip = lm.substructure(3).state[1].tip_position;
    numerics::log_capture capture;
    ASSERT_EQ(compute_steadystate_solution(lm, 1, f.run.args(1)), steady_state_outcome::converged);
    EXPECT_EQ(lm.substructure(3).state[1].tip_position, tip);
    // Outer passes until the forces stop changing: at least two, and no
    // inner or total lines without elastic deformation.
    int outer = 0;
    for (const std::string& line : capture.lines()) {
        if (line.rfind("Outer iter. no.: ", 0) == 0) ++outer;
        EXPECT_EQ(line.find("Inner iter."), std::string::npos);
        EXPECT_EQ(line.find("Total"), std::string::npos);
    }
    EXPECT_GE(outer, 2);
    EXPECT_EQ(capture.lines().back().rfind("Time used for steady state computations:", 0), 0u);
    EXPECT_TRUE(capture.lines().back().ends_with(" s"));

    // Elastic: inner lines, then the two totals.
    fixture_run elastic;
    ASSERT_TRUE(elastic.turbine.model);
    numerics::log_capture lines;
    ASSERT_EQ(compute_steadystate_solution(elastic.model(), 1, elastic.run.args(1)), steady_state_outcome::converged);
    const auto& l = lines.lines();
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[0].rfind("Inner iter. no.:      1 for wsp   8.000 m/s. Force balance norm ", 0), 0u) << l[0];
    EXPECT_TRUE(l[0].ends_with(" kN|kNm"));
    EXPECT_EQ(l[l.size() - 3].rfind("Total inner iter.: ", 0), 0u);
    EXPECT_EQ(l[l.size() - 2].rfind("Total outer iter.: ", 0), 0u);
    EXPECT_TRUE(l[l.size() - 2].ends_with(" kN"));
}

// A parked rotor (no induction: the tangential relation has no rotor speed
// to work with) feathered to 90 degrees takes a small part of the thrust of
// the blades set flat to the wind.
// Flat-plate polars on the fixture blade.
std::string flat_plate_pc() {
    std::string text = "1\n2 flat plate\n";
    for (const char* thickness : {"20.0", "50.0"}) {
        text += std::string(thickness == std::string("20.0") ? "1" : "2") + " 37 " + thickness + "\n";
        for (int k = -18; k <= 18; ++k) {
            const double a = 10.0 * k * deg;
            text += std::to_string(10.0 * k) + " " + std::to_string(std::sin(2 * a)) + " " +
                    std::to_string(0.01 + 1.8 * std::sin(a) * std::sin(a)) + " 0.0\n";
        }
    }
    return text;
}

TEST(compute_steadystate_solution, feathered_parked_rotor_has_little_thrust) {
    fixture_run f({{20.0, 0.0, 0.0}, {20.0, -90.0 * deg, 0.0}}, {{"blade.pc", flat_plate_pc()}});
    ASSERT_TRUE(f.turbine.model);
    f.run.settings.elastic_blade_deformation = k_false;
    f.run.settings.induction = k_false;
    numerics::log_capture quiet;
    ASSERT_EQ(compute_steadystate_solution(f.model(), 1, f.run.args()), steady_state_outcome::converged);
    ASSERT_EQ(compute_steadystate_solution(f.model(), 2, f.run.args()), steady_state_outcome::converged);
    // Which of the two pitch angles sets the chord across the wind depends
    // on the blade's twist: the flat one sees angles of attack near 90 degrees.
    const auto& s1 = f.model().substructure(3).state[1];
    const auto& s2 = f.model().substructure(3).state[2];
    const bool first_flat = std::abs(std::sin(s1.aero_points.back()[4].alpha)) > 0.9;
    const steady_state_type& flat = first_flat ? s1 : s2;
    const steady_state_type& feathered = first_flat ? s2 : s1;
    EXPECT_GT(std::abs(std::sin(flat.aero_points.back()[4].alpha)), 0.9);
    EXPECT_LT(std::abs(std::sin(feathered.aero_points.back()[4].alpha)), 0.2);
    EXPECT_GT(flat.thrust, 0.0);
    EXPECT_LT(std::abs(feathered.thrust), 0.05 * flat.thrust);
}

}  // namespace
}  // namespace computation

