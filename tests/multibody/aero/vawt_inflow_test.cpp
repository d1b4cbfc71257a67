#include "multibody/aero/vawt_inflow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "induction_test_rotor.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

using induction_test::pi;
using lines = std::vector<std::string>;

// Reads the sub-block text (after its "begin" line) from a.kmf; returns the log.
lines read_vawt_text(const std::string& text, multibody::aero_input_type& input, std::string* next = nullptr) {
    k2test::scratch_dir dir;
    dir.write("a.kmf", text);
    k2test::cwd_guard cwd(dir.path());
    auto master = std::make_unique<multibody::command_file_type>();
    master->name = "a.kmf";
    EXPECT_TRUE(master->open());
    multibody::command_file_type* current = master.get();
    lines log;
    {
        numerics::log_capture capture;
        multibody::read_vawt_inflow(current, input);
        log = capture.lines();
    }
    numerics::log_capture rest;
    multibody::block_reader_state state;
    if (next && state.next(current)) *next = state.word(1);
    return log;
}

const std::string vawt_inflow_success = " dynamic inflow VAWT commands read with succes";

TEST(VawtInflow, SubBlockAndDefaults) {
    multibody::aero_input_type input;
    EXPECT_EQ(read_vawt_text("end ;\n", input), lines{vawt_inflow_success});
    EXPECT_FALSE(input.fw || input.nw);

    multibody::aero_input_type given;
    std::string next;
    EXPECT_EQ(read_vawt_text("fw 0.3 0 0 0 1.5 ;\nnazi 35.5 ;\nfoo ;\nend ;\nnext ;\n", given, &next),
              (lines{" *** ERROR *** Error in command line 3 Masterfile name: a.kmf - unknown command: foo",
                     vawt_inflow_success}));
    EXPECT_EQ(next, "next");
    ASSERT_TRUE(given.fw);
    EXPECT_EQ(given.fw->weight, 0.3);
    EXPECT_EQ(given.fw->coefficients[3], 1.5);
    EXPECT_EQ(given.nazi, 36);

    // A value that cannot be read ends the sub-block; "end" is the caller's.
    multibody::aero_input_type bad;
    read_vawt_text("nw 0.3 0 0 x 1.5 ;\nend ;\n", bad, &next);
    EXPECT_EQ(next, "end");
    EXPECT_FALSE(bad.nw);

    // The initialisation supplies both filters where the sub-block gave none.
    auto rotor = induction_test::make_rotor(3, {5.0, 10.0}, 10.0, 1.0);
    numerics::log_capture log;
    multibody::init_vawt_inflow(rotor, given);
    EXPECT_EQ(log.lines(), lines{" Initialization of rotor induction"});
    EXPECT_EQ(given.fw->weight, 0.3);
    ASSERT_TRUE(given.nw);
    EXPECT_EQ(given.nw->weight, 0.6);
    EXPECT_EQ(given.nw->coefficients, (std::array<double, 4>{0.0, 0.0, 0.0, 0.5}));
    multibody::aero_input_type none;
    auto other = induction_test::make_rotor(3, {5.0, 10.0}, 10.0, 1.0);
    multibody::init_vawt_inflow(other, none);
    EXPECT_EQ(none.fw->weight, 0.4);
    EXPECT_EQ(none.fw->coefficients, (std::array<double, 4>{0.0, 0.0, 0.0, 2.0}));

    const auto& inflow = *rotor.induction->vawt_inflow;
    EXPECT_EQ(inflow.nlevels, 2);
    EXPECT_EQ(inflow.nazimuth, 36);
    EXPECT_EQ(inflow.levels.size(), 2u);
    EXPECT_DOUBLE_EQ(inflow.azimuth[18], pi);
    EXPECT_DOUBLE_EQ(inflow.azimuth[19], -17.0 * pi / 18.0);
    EXPECT_EQ(rotor.induction->section_states.size(), 3u);

    // A blade with fewer sections than blade 1 has no level: refused.
    auto short_blade = induction_test::make_rotor(2, {5.0, 10.0}, 10.0, 1.0);
    short_blade.blades[1].nsec = 1;
    short_blade.blades[1].sections.resize(1);
    multibody::aero_input_type in3;
    EXPECT_THROW(multibody::init_vawt_inflow(short_blade, in3), numerics::model_error);
}

// Wx and Wy of the loaded circle against their closed forms: for k != j the
// x kernel is the constant 1/2 and the y kernel cot((theta - psi_j) / 2) / 2,
// so Wx(j, k) = pi / 36 and Wy(j, k) = ln|sin(u2 / 2) / sin(u1 / 2)| over the
// source interval u = theta - psi_j.
TEST(VawtInflow, InfluenceCoefficientsClosedForms) {
    auto rotor = induction_test::make_rotor(3, {5.0}, 5.0, 1.0);
    multibody::aero_input_type input;
    numerics::log_capture log;
    multibody::init_vawt_inflow(rotor, input);
    const auto& points = rotor.induction->vawt_inflow->levels[0].points;
    const int n = 36;
    const double step = 2.0 * pi / n;
    for (int j = 1; j <= n; ++j) {
        const auto& wx = points[j - 1].wx_coefficients;
        const auto& wy = points[j - 1].wy_coefficients;
        double row = 0.0;
        for (int k = 1; k <= n; ++k) {
            row += wx[k - 1];
            if (k == j) {
                EXPECT_DOUBLE_EQ(wx[k - 1], j <= 18 ? pi * (1.0 / 36 - 1.0) : pi * (1.0 / 36 + 1.0));
                EXPECT_EQ(wy[k - 1], 0.0);
                continue;
            }
            // Constant integrand: the quadrature is exact to rounding.
            EXPECT_NEAR(wx[k - 1], pi / 36.0, 1e-14) << j << " " << k;
            const double delta = (k - j) * step;
            const double exact =
                std::log(std::abs(std::sin((delta + step / 2) / 2) / std::sin((delta - step / 2) / 2)));
            // The requested tolerance is 1e-4; the 21-point rule does far better
            // on these smooth integrands.
            EXPECT_NEAR(wy[k - 1], exact, 1e-8) << j << " " << k;
            EXPECT_NEAR(wy[k - 1], -points[k - 1].wy_coefficients[j - 1], 1e-8);
        }
        EXPECT_NEAR(row, j <= 18 ? 0.0 : 2.0 * pi, 1e-12) << j;
    }
    EXPECT_NEAR(points[0].wy_coefficients[1], 1.096072197, 1e-9);
    // Every level holds the same coefficients.
    auto two = induction_test::make_rotor(3, {5.0, 10.0}, 10.0, 1.0);
    multibody::aero_input_type in2;
    multibody::init_vawt_inflow(two, in2);
    EXPECT_EQ(two.induction->vawt_inflow->levels[1].points[4].wy_coefficients,
              two.induction->vawt_inflow->levels[0].points[4].wy_coefficients);
}

TEST(VawtInflow, ScheduleAzimuthAndLevels) {
    multibody::vawt_inflow_type inflow;
    const struct {
        double t, f;
    } schedule[] = {{1.0, 1.0}, {1.5, 0.525}, {2.5, 0.05}, {9.0, 0.05}, {9.5, 0.525}, {10.0, 1.0}, {12.0, 1.0}};
    for (const auto& s : schedule) EXPECT_NEAR(multibody::vawt_schedule_factor(inflow, s.t), s.f, 1e-15) << s.t;

    // Wind frame = identity: azimuth atan2(-q1, q2); upwind (q1 < 0) in (0, pi).
    multibody::aero_rotor_type rotor;
    const Eigen::Matrix3d g = Eigen::Matrix3d::Identity();
    multibody::aero_section_type s;
    s.global_position() = Eigen::Vector3d(-1.0, 0.0, 3.0);
    EXPECT_DOUBLE_EQ(multibody::vawt_blade_azimuth(rotor, g, s), pi / 2);
    s.global_position() = Eigen::Vector3d(0.0, 1.0, 0.0);
    EXPECT_EQ(multibody::vawt_blade_azimuth(rotor, g, s), 0.0);
    s.global_position() = Eigen::Vector3d(0.0, 0.0, 5.0);  // on the axis
    EXPECT_EQ(multibody::vawt_blade_azimuth(rotor, g, s), 0.0);

    // A level is active when its blades' distances from the axis sum to two
    // chords of blade 1's section: here 3 x 0.5 m against 2 x 1 m, and
    // 3 x 5 m. The rotor axis is the reference frame's second column (y).
    auto vawt = induction_test::make_rotor(3, {0.5, 5.0}, 5.0, 1.0);
    for (auto& blade : vawt.blades) {
        blade.sections[0].free_wind = Eigen::Vector3d(1.0, 0.0, 0.0);
        blade.sections[1].free_wind = Eigen::Vector3d(2.0, 0.0, 0.0);
    }
    vawt.blades[2].sections[1].free_wind = Eigen::Vector3d(5.0, 0.0, 0.0);
    multibody::aero_input_type input;
    numerics::log_capture log;
    multibody::init_vawt_inflow(vawt, input);
    multibody::update_vawt_levels(vawt);
    const auto& levels = vawt.induction->vawt_inflow->levels;
    EXPECT_FALSE(levels[0].active);
    EXPECT_TRUE(levels[1].active);
    EXPECT_TRUE(levels[1].mean_wind.isApprox(Eigen::Vector3d(3.0, 0.0, 0.0)));
}

// One level of a two-bladed rotor in a wind along x: an inactive level keeps
// its sections' induced velocity; an active level whose blades carry no load
// induces nothing (the polynomial's negative k0 is limited to a = 0).
TEST(VawtInflow, UpdateOfInactiveAndUnloadedLevels) {
    auto rotor = induction_test::make_rotor(2, {5.0}, 5.0, 1.0);
    for (auto& blade : rotor.blades) {
        std::fill(blade.sections[0].profile->cl.begin(), blade.sections[0].profile->cl.end(), 0.0f);
        std::fill(blade.sections[0].profile->cd.begin(), blade.sections[0].profile->cd.end(), 0.0f);
        blade.sections[0].induced_velocity = Eigen::Vector3d(1.0, 2.0, 3.0);
    }
    multibody::aero_input_type input;
    numerics::log_capture log;
    multibody::init_vawt_inflow(rotor, input);
    auto& inflow = *rotor.induction->vawt_inflow;
    inflow.level_radius[0] = 5.0;
    auto& level = inflow.levels[0];
    level.wind_frame.setIdentity();
    level.wind_frame_t.setIdentity();
    level.mean_wind = Eigen::Vector3d(10.0, 0.0, 0.0);
    for (int j = 0; j < inflow.nazimuth; ++j) {
        auto& p = level.points[static_cast<std::size_t>(j)];
        p.free_wind = level.mean_wind;
        p.point_wind_speed = 10.0;
        p.frame = Eigen::Matrix3d::Identity();
        p.frame_t = Eigen::Matrix3d::Identity();
    }
    level.active = false;
    multibody::update_vawt_inflow(rotor, input, true, 1.0, 0.02, 0.0);
    for (const auto& blade : rotor.blades) EXPECT_EQ(blade.sections[0].induced_velocity, Eigen::Vector3d(1, 2, 3));

    level.active = true;
    multibody::update_vawt_inflow(rotor, input, true, 1.0, 0.02, 0.0);
    for (const auto& blade : rotor.blades) EXPECT_EQ(blade.sections[0].induced_velocity, Eigen::Vector3d::Zero());
    for (const auto& p : level.points) {
        EXPECT_EQ(p.qn, 0.0);
        EXPECT_EQ(p.wx, 0.0);
    }
}

}  // namespace
