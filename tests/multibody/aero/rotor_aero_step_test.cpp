/*
 * Drives the per-step rotor update and its geometry part on rotors built by hand in uniform wind.
 * The first tests cover the radius and largest diameter found from the blade tips, the refusal of
 * bad time steps, and the case where the sections stay as they are. The geometry tests then sample
 * the wind on a tilted rotor and on a vertical-axis one, both after the induction record is set
 * up. The last test alternates turn_rotor and the update until the induced velocities stop
 * changing, then compares the result with a separate steady solution and with section loads worked
 * out from the inflow.
 */
#include "multibody/aero/rotor_aero_step.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "induction_test_rotor.hpp"
#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/bem_induction.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/rotor_induction.hpp"
#include "multibody/aero/vawt_inflow.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/vector_algebra.hpp"

namespace {

using induction_test::pi;

// Constant shear: the wind U along global y (the test rotor's axis) everywhere.
multibody::wind_input uniform_wind(double u, double density = 1.225) {
    multibody::wind_input wind;
    // The settings have to be in place before init_wind runs on them. The default density of 1.225
    // is repeated as a number in the load check of the last test, so the two must change together.
    wind.settings.wsp = u;
    wind.settings.shear_type = 1;
    wind.settings.density = density;
    numerics::log_capture quiet;
    multibody::init_wind(wind, 1000.0);
    return wind;
}

// The tip section lies at 39, so a radius found from the blades is 39 even where a test passes 40
// to make_rotor.
const std::vector<double> rotor_aero_step_radii{8.0, 16.0, 24.0, 32.0, 39.0};

TEST(RotorAeroStep, RotorRadiusAndLargestDiameter) {
    auto wind = uniform_wind(10.0);
    // The rotors below start with radius 0, so the expected 40 can come only from the update.
    multibody::aero_input_type input;  // aerocalc_method 0: the radius only
    // One blade whose tip lies 40 from the axis and 3 along it.
    auto one = induction_test::make_rotor(1, {10.0, 40.0}, 0.0, 1.0, 0.3);
    // The shift along the axis must not count: the straight distance would be sqrt(40^2 + 3^2) =
    // 40.11. With one blade the mean of the tips is the tip itself, so the distance has to be
    // taken from the axis.
    one.blades[0].sections.back().global_position() += Eigen::Vector3d(0.0, 3.0, 0.0);
    double diameter = multibody::initial_max_rotor_diameter;
    multibody::update_rotor_aero_step(one, input, true, true, wind, {12.0, 0.1, 0.0}, diameter);
    EXPECT_NEAR(one.rotor_radius, 40.0, 1e-12);
    // This rotor's own diameter of 80 does not lower the starting value.
    EXPECT_EQ(diameter, 400.0);
    // Three blades with tips 40 from their mean (off the rotor centre): radius 40;
    // the largest diameter only grows.
    auto three = induction_test::make_rotor(3, {10.0, 40.0}, 0.0, 1.0, 0.7);
    // The rotor centre stays at the origin while the blades move, so the tips are no longer 40
    // from the axis through it. They are still 40 from their mean.
    for (auto& b : three.blades)
        for (auto& s : b.sections) s.global_position() += Eigen::Vector3d(1.0, 2.0, 3.0);
    diameter = 50.0;
    multibody::update_rotor_aero_step(three, input, true, true, wind, {12.0, 0.1, 0.0}, diameter);
    EXPECT_NEAR(three.rotor_radius, 40.0, 1e-12);
    // Twice the radius, 80, replaces the smaller 50; below, the larger 120 stays.
    EXPECT_NEAR(diameter, 80.0, 1e-12);
    diameter = 120.0;
    multibody::update_rotor_aero_step(three, input, true, true, wind, {12.0, 0.1, 0.0}, diameter);
    EXPECT_EQ(diameter, 120.0);
}

TEST(RotorAeroStep, TimeStepMustBePositive) {
    auto wind = uniform_wind(10.0);
    multibody::aero_input_type input;
    auto rotor = induction_test::make_rotor(3, rotor_aero_step_radii, 40.0, 1.0);
    double diameter = 400.0;
    // NaN compares false with everything, so a test for dt <= 0 would let it through; it takes the
    // form !(dt > 0) to refuse it.
    for (double dt : {0.0, -0.1, std::nan("")}) {
        numerics::log_capture log;
        EXPECT_THROW(multibody::update_rotor_aero_step(rotor, input, true, true, wind, {12.0, dt, 0.0}, diameter),
                     numerics::model_error);
        // Stops the test here if the log is empty, since the next line reads its first entry.
        ASSERT_EQ(log.lines().size(), 1u);
        // rfind from position 0 is a prefix test, which leaves open how the value is printed.
        EXPECT_EQ(log.lines()[0].rfind(" *** ERROR *** Time step must be positive: deltat = ", 0), 0u);
    }
}

// With aerocalc_method 0 only the radius changes.
TEST(RotorAeroStep, NoAerodynamicCalculationLeavesTheSections) {
    auto wind = uniform_wind(10.0);
    multibody::aero_input_type input;
    auto rotor = induction_test::make_rotor(3, rotor_aero_step_radii, 0.0, 1.0);
    for (auto& b : rotor.blades)
        for (auto& s : b.sections) {
            // Differs from the uniform wind (0, 10, 0), so a wind sampled by mistake would show.
            s.free_wind = Eigen::Vector3d(1.0, 2.0, 3.0);
            s.cl = 0.7;
        }
    double diameter = 400.0;
    multibody::update_rotor_aero_step(rotor, input, true, true, wind, {12.0, 0.1, 0.0}, diameter);
    // The radius is still worked out: it goes from 0 to the tip distance 39.
    EXPECT_NEAR(rotor.rotor_radius, 39.0, 1e-12);
    for (const auto& b : rotor.blades)
        for (const auto& s : b.sections) {
            EXPECT_EQ(s.free_wind, Eigen::Vector3d(1.0, 2.0, 3.0));
            EXPECT_EQ(s.cl, 0.7);
            EXPECT_EQ(s.force, Eigen::Vector3d::Zero());
        }
}

TEST(RotorAeroStep, GeometryOfABemRotor) {
    // Uniform wind U along global y on a rotor turned off that axis and placed
    // off the origin: the mean wind is U in rotor coordinates.
    auto wind = uniform_wind(10.0);
    const Eigen::Vector3d along(0.0, 10.0, 0.0);
    auto rotor = induction_test::make_rotor(3, rotor_aero_step_radii, 40.0, 1.0);
    // The turning axis is at right angles to y, so the rotor axis tilts by the full 0.3 rad.
    const Eigen::Matrix3d turn =
        numerics::rotate_triad_about_axis(Eigen::Matrix3d::Identity(), Eigen::Vector3d(1.0, 0.0, 1.0).normalized(), 0.3);
    rotor.reference_frame = turn;
    // The columns of reference_frame are the rotor axes in global coordinates. rotor_frame goes
    // the other way, from global to rotor coordinates, and must stay its transpose.
    rotor.rotor_frame = turn.transpose();
    rotor.rotor_center = Eigen::Vector3d(1.0, -2.0, -60.0);
    multibody::aero_input_type input;
    input.induction_method = 1;
    {
        numerics::log_capture quiet;
        multibody::init_bem_induction(rotor, input);
    }
    multibody::setup_induction_interpolation(rotor);
    const Eigen::Vector3d mean = multibody::update_rotor_geometry(rotor, wind, 12.0, true);
    // The mean wind is returned in rotor coordinates, while the grid points below keep theirs in
    // global ones.
    EXPECT_NEAR((mean - rotor.rotor_frame * along).norm(), 0.0, 1e-5);
    for (const auto& p : rotor.induction->grid->points) {
        EXPECT_NEAR((p.wind_velocity - along).norm(), 0.0, 1e-5);
        EXPECT_NEAR(p.wind_speed, 10.0, 1e-5);
    }
    // No induction record: no mean wind.
    auto bare = induction_test::make_rotor(3, rotor_aero_step_radii, 40.0, 1.0);
    EXPECT_EQ(multibody::update_rotor_geometry(bare, wind, 12.0, true), Eigen::Vector3d::Zero());
}

// A vertical-axis rotor (axis up, global z pointing down): three blades 5 m
// from the axis, section s at height 2 s above the centre.
TEST(RotorAeroStep, GeometryOfAVerticalAxisRotor) {
    auto wind = uniform_wind(10.0);
    multibody::aero_rotor_type rotor = induction_test::make_rotor(3, {2.0, 4.0, 6.0}, 5.0, 1.0);
    Eigen::Matrix3d e;
    e.col(0) = Eigen::Vector3d(1.0, 0.0, 0.0);
    e.col(1) = Eigen::Vector3d(0.0, 0.0, -1.0);  // the rotor axis, up
    // Completes a right-handed triad: x cross -z is +y. The wind along y therefore blows in the
    // plane of the blade circles.
    e.col(2) = e.col(0).cross(e.col(1));
    rotor.reference_frame = e;
    rotor.rotor_frame = e.transpose();
    rotor.rotor_center = Eigen::Vector3d(4.0, 3.0, -50.0);
    for (int b = 1; b <= 3; ++b) {
        // The offset of 0.2 rad keeps blade 1 off the first axis of the rotor frame.
        const double theta = 2.0 * pi * (b - 1) / 3.0 + 0.2;
        for (int s = 1; s <= 3; ++s) {
            auto& sec = rotor.blades[b - 1].sections[s - 1];
            sec.global_position() =
                rotor.rotor_center + 5.0 * (std::cos(theta) * e.col(0) + std::sin(theta) * e.col(2)) + 2.0 * s * e.col(1);
            // Set by hand before setup_rotor_induction, which takes its mean wind from the blades;
            // no step has sampled the wind for these sections.
            sec.free_wind = Eigen::Vector3d(0.0, 10.0, 0.0);
        }
    }
    multibody::aero_input_type input;
    input.induction_method = 3;
    {
        numerics::log_capture quiet;
        multibody::init_rotor_induction(rotor, input);
    }
    multibody::setup_rotor_induction(rotor, input);  // levels: active, mean wind of the blades
    const Eigen::Vector3d mean = multibody::update_rotor_geometry(rotor, wind, 12.0, true);
    const auto& inflow = *rotor.induction->vawt_inflow;
    // Here the mean wind is in global coordinates, unlike the BEM case: in this rotor's own axes
    // it would be (0, 0, 10).
    EXPECT_NEAR((mean - Eigen::Vector3d(0.0, 10.0, 0.0)).norm(), 0.0, 1e-12);
    for (int s = 1; s <= 3; ++s) {
        const auto& level = inflow.levels[s - 1];
        // An inactive level ends the test here, before its frames and points are read.
        ASSERT_TRUE(level.active);
        EXPECT_NEAR(inflow.level_radius[s - 1], 5.0, 1e-12);
        // Wind frame: axis 1 downwind, axis 3 the rotor axis.
        EXPECT_NEAR((level.wind_frame_t.col(0) - Eigen::Vector3d(0.0, 1.0, 0.0)).norm(), 0.0, 1e-12);
        EXPECT_NEAR((level.wind_frame_t.col(2) - e.col(1)).norm(), 0.0, 1e-12);
        EXPECT_NEAR((level.wind_frame * level.wind_frame_t - Eigen::Matrix3d::Identity()).norm(), 0.0, 1e-14);
        // Up is -z, so the height 2 s is subtracted: section 3 lies at z = -50 - 6 = -56.
        const Eigen::Vector3d centre = rotor.rotor_center + Eigen::Vector3d(0.0, 0.0, -2.0 * s);
        for (int j = 1; j <= inflow.nazimuth; ++j) {
            const auto& p = level.points[j - 1];
            // On the level's circle, in the plane of the sections.
            EXPECT_NEAR((p.position - centre).norm(), 5.0, 1e-12);
            // The distance of 5 alone would also hold on a tilted circle; the equal z pins the
            // plane.
            EXPECT_NEAR(p.position(2), centre(2), 1e-12);
            EXPECT_NEAR((p.frame.col(2) - e.col(1)).norm(), 0.0, 1e-12);
            EXPECT_NEAR((p.free_wind - Eigen::Vector3d(0.0, 10.0, 0.0)).norm(), 0.0, 1e-5);
            EXPECT_NEAR(p.point_wind_speed, 10.0, 1e-5);
        }
        EXPECT_NEAR((level.mean_wind - Eigen::Vector3d(0.0, 10.0, 0.0)).norm(), 0.0, 1e-5);
    }
}

// The three-bladed rotor turning in uniform axial wind with plain BEM, stepped
// until the induced velocities settle, holds the steady induction of the
// landed balance at every section of every blade and every grid point.
TEST(RotorAeroStep, SteadyBemEqualsTheSteadyInduction) {
    for (int tiploss : {0, 1}) {
        SCOPED_TRACE(tiploss);
        const double u = 10.0, omega = 1.0;
        auto wind = uniform_wind(u);
        multibody::aero_input_type input;
        input.induction_method = 1;
        input.aerocalc_method = 1;
        input.tiploss_method = tiploss;
        // Radius 39 matches the tip section, so the radius the step finds from the tips is the one
        // the induction was set up with.
        auto rotor = induction_test::make_rotor(3, rotor_aero_step_radii, 39.0, omega, 0.3);
        {
            numerics::log_capture quiet;
            multibody::init_rotor_induction(rotor, input);
        }
        input.nw.reset();
        double diameter = 400.0;
        const double dt = 0.1;
        // change starts above the limit so that the loop is entered.
        double t = 10.5, change = 1.0;
        int steps = 0;
        // Induced velocities in each section's own azimuth frame: steady while
        // the rotor turns.
        auto local_of = [](const multibody::aero_section_type& s) -> Eigen::Vector3d {
            // turn_rotor touches neither factor, so both are those of the latest step. The values
            // stored before a step therefore belong to the step before it.
            return s.azimuth_frame_t * s.induced_velocity;
        };
        std::vector<Eigen::Vector3d> before(3 * rotor_aero_step_radii.size());
        // The cap ends a run that never settles, and the assertion after the loop then fails it. A
        // small change per step is not yet an equal distance from the limit: if the rest decayed
        // over 10 s, a change of 1e-10 per 0.1 s would leave about 1e-8, well inside the 1e-6 used
        // below.
        while (change >= 1e-10 && steps < 20000) {
            for (int b = 0; b < 3; ++b)
                for (std::size_t j = 0; j < rotor_aero_step_radii.size(); ++j)
                    before[b * rotor_aero_step_radii.size() + j] = local_of(rotor.blades[b].sections[j]);
            // The test rotor's sections move along -omega r times the tangent
            // of increasing azimuth: the azimuth falls with time.
            induction_test::turn_rotor(rotor, 0.3 - omega * (t - 10.5));
            multibody::update_rotor_aero_step(rotor, input, true, true, wind, {t, dt, 0.0}, diameter);
            // The largest change over all 15 sections decides, so one slow section keeps the loop
            // going.
            change = 0.0;
            for (int b = 0; b < 3; ++b)
                for (std::size_t j = 0; j < rotor_aero_step_radii.size(); ++j)
                    change = std::max(change, (local_of(rotor.blades[b].sections[j]) - before[b * rotor_aero_step_radii.size() + j]).norm());
            t += dt;
            ++steps;
        }
        ASSERT_LT(change, 1e-10);

        // The steady balance on the same rotor and wind.
        auto steady = induction_test::make_rotor(3, rotor_aero_step_radii, 39.0, omega);
        multibody::aero_input_type steady_input;
        steady_input.induction_method = 1;
        steady_input.tiploss_method = tiploss;
        {
            numerics::log_capture quiet;
            multibody::init_rotor_induction(steady, steady_input);
        }
        multibody::setup_induction_interpolation(steady);
        // No geometry step runs for this rotor, so the wind at its grid points is written
        // directly. Its frames are identity, so global and rotor coordinates agree.
        for (auto& p : steady.induction->grid->points) {
            p.wind_velocity = Eigen::Vector3d(0.0, u, 0.0);
            p.wind_speed = u;
        }
        multibody::compute_rotor_induction(steady, steady_input, Eigen::Vector3d(0.0, u, 0.0), 1.0);

        const auto& grid = *rotor.induction->grid;
        const auto& reference = *steady.induction->grid;
        // The steady rotor has blade 1 at azimuth 0, so this frame brings its velocities into the
        // same local axes as local_of.
        const Eigen::Matrix3d f = multibody::rotor_azimuth_frame(steady, 0.0);
        const int last = tiploss == 1 ? 4 : 5;  // the tip station aside with tip loss
        for (int j = 1; j <= 5; ++j) {
            SCOPED_TRACE(j);
            // Axial uniform wind gives the same balance at each azimuth, so one reference point
            // serves for the whole ring.
            const auto& q = reference.point(1, j);
            const Eigen::Vector3d local_ref = f.transpose() * steady.blades[0].sections[j - 1].induced_velocity;
            const double x = grid.relative_radius[j - 1];
            for (int i = 1; i <= grid.nazimuth; ++i) {
                const auto& p = grid.point(i, j);
                // Integral of ct over the relative radius. ct is taken as constant from the axis
                // to the first station at 8 / 39 = 0.205; the trapezoidal rule covers the rest.
                double integral = grid.point(i, 1).ct * grid.relative_radius[0];
                for (int k = 2; k <= j; ++k)
                    integral += 0.5 * (grid.point(i, k - 1).ct + grid.point(i, k).ct) *
                                (grid.relative_radius[k - 1] - grid.relative_radius[k - 2]);
                const double w_r =
                    integral / x / (8.96 * pi) * std::log(((x + 1) * (x + 1) + 0.0016) / ((x - 1) * (x - 1) + 0.0016));
                // Built from the stepped grid's own ct, not from the steady rotor, and therefore
                // checked at the tip station too. The 0.0016 keeps the logarithm finite there: at
                // x = 1 it is ln(4.0016 / 0.0016) = 7.82.
                EXPECT_NEAR(p.induced_velocity_local(2), w_r, 1e-6 * std::abs(w_r));
                // With tip loss, station 5 sits at relative radius 39 / 39 = 1, where the loss
                // factor goes to zero.
                if (j > last) continue;
                EXPECT_NEAR(p.a, q.a, 1e-6 * std::abs(q.a));
                EXPECT_NEAR(p.a_tan, q.a_tan, 1e-6 * std::abs(q.a_tan));
                EXPECT_NEAR(p.ct, q.ct, 1e-6 * std::abs(q.ct));
            }
            if (j > last) continue;
            for (const auto& b : rotor.blades) {
                const Eigen::Vector3d local = local_of(b.sections[j - 1]);
                // Component 1 is axial and component 0 tangential; the radial one is covered by
                // the grid check above.
                EXPECT_NEAR(local(1), local_ref(1), 1e-6 * std::abs(local_ref(1)));
                EXPECT_NEAR(local(0), local_ref(0), 1e-6 * std::abs(local_ref(0)));
            }
        }
        // Section loads from inflow, static lookup and loads at the fixed point.
        for (const auto& b : rotor.blades) {
            for (const auto& s : b.sections) {
                // Wind plus induction minus the section's own motion, in section axes. The
                // spanwise third component is left out of the speed and the angle.
                const Eigen::Vector3d v =
                    s.velocity_transform() * (s.free_wind + s.induced_velocity - s.structural_velocity());
                const double vrel = std::hypot(v(0), v(1));
                // The section's x axis points against the in-plane inflow, hence the minus sign.
                // Without induction the tip would have v = (-39, 10), a speed of 40.3 and an angle
                // of 0.251 rad.
                const double alpha = std::atan2(v(1), -v(0));
                // At the fixed point the inflow no longer changes in the section axes, so the
                // static coefficients have to match.
                const auto c = multibody::lookup_profile_coefficients(*s.profile, alpha);
                const double q = 0.5 * 1.225 * vrel * vrel;
                // Lift acts along (sin alpha, cos alpha), at right angles to the inflow, and drag
                // along it, (-cos alpha, sin alpha). No chord appears because the test profile's
                // chord is 1 m; another chord would scale q.
                const Eigen::Vector3d force(q * (c.cl * std::sin(alpha) - c.cd * std::cos(alpha)),
                                            q * (c.cl * std::cos(alpha) + c.cd * std::sin(alpha)), 0.0);
                EXPECT_NEAR((s.force - force).norm(), 0.0, 1e-6 * force.norm());
            }
        }
    }
}

}  // namespace
