#include "multibody/aero/dynstall_rjt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dynstall_test_support.hpp"

namespace {

using namespace dynstall_test;
using lines = std::vector<std::string>;

const std::string dynstall_rjt_success = " RJT Beddoes dynamic stall commands read with succes";

TEST(DynstallRjtReader, ValuesTruncatedFlagsAndARepeatedSubBlock) {
    k2test::scratch_dir dir;
    multibody::dynstall_rjt_type p;
    auto read = [&](const std::string& text) {
        return run_reader(dir, text, [&](multibody::command_file_type*& c) { multibody::read_dynstall_rjt(c, p); });
    };
    auto r = read("a1 0.2 ;\na2 0.3 ;\nb1 0.05 ;\nb2 0.4 ;\ntaupre 2 ;\ntaubly 7 ;\nupdate 0.9 ;\n"
                  "only_potential_model -1.7 ;\ndclda 1 ;\nend ;\nnext ;\n");
    EXPECT_EQ(r.log, (lines{command_line_error(9) + " - unknown command: dclda", dynstall_rjt_success}));
    EXPECT_EQ(r.next_word, "next");
    EXPECT_EQ(p.a1, 0.2);
    EXPECT_EQ(p.a2, 0.3);
    EXPECT_EQ(p.b1, 0.05);
    EXPECT_EQ(p.b2, 0.4);
    EXPECT_EQ(p.taupre, 2.0);
    EXPECT_EQ(p.taubly, 7.0);
    EXPECT_EQ(p.update, 0);  // truncated toward zero
    EXPECT_EQ(p.only_potential_model, -1);

    // A second sub-block changes only what it gives; a failing value leaves
    // the rest of its sub-block unread.
    r = read("taupre 3 ;\nb2 x ;\na1 0.9 ;\nend ;\nnext ;\n");
    EXPECT_EQ(r.next_word, "next");
    EXPECT_EQ(p.taupre, 3.0);
    EXPECT_EQ(p.a1, 0.2);
    EXPECT_EQ(p.taubly, 7.0);
    EXPECT_EQ(p.b2, 0.4);
}

// Lift 2 pi alpha within +-20 degrees, falling linearly to 0 at +-60 degrees,
// 0 beyond; Cd 0.01 + alpha^2, Cm -0.05 - 0.1 alpha.
double linear_cl(double a) {
    const double b = std::abs(a), s = a < 0.0 ? -1.0 : 1.0;
    if (b <= 20.0 * degree) return 2.0 * pi * a;
    if (b <= 60.0 * degree) return s * 2.0 * pi * 20.0 * degree * (1.0 - (b - 20.0 * degree) / (40.0 * degree));
    return 0.0;
}

multibody::aero_section_type linear_section() {
    multibody::aero_section_type section;
    section.profile = make_profile(linear_cl, [](double a) { return 0.01 + a * a; },
                                   [](double a) { return -0.05 - 0.1 * a; });
    multibody::init_dynstall_rjt(section);
    return section;
}

// The fit keeps the whole linear range; the separation residual
// Cl - 0.25 * 2 pi alpha vanishes where 2 pi 20 (1 - (a - 20) / 40) = 2 pi a / 4,
// at a = 40 degrees; there r = 1/4 and f = (2 sqrt(r) - 1)^2 = 0. Inside the
// range Cl_fs is half the linear lift and f is 1; at 30 degrees r = 1/2.
TEST(DynstallRjtInit, ExactlyLinearSymmetricPolar) {
    const auto section = linear_section();
    ASSERT_TRUE(section.dynstall_rjt_state);
    const auto& s = *section.dynstall_rjt_state;
    // Tolerances: the polar is stored in single precision (relative 6e-8).
    EXPECT_EQ(s.no_stall_model, 0);
    EXPECT_NEAR(s.alpha_fit_hi, 20.0 * degree, 1e-12);
    EXPECT_NEAR(s.alpha_fit_lo, -20.0 * degree, 1e-12);
    EXPECT_NEAR(s.alpha0, 0.0, 1e-7);
    EXPECT_NEAR(s.cl_slope, 2.0 * pi, 1e-6);
    EXPECT_NEAR(s.cd0, 0.01, 1e-7);
    EXPECT_NEAR(s.cm0, -0.05, 1e-7);
    EXPECT_NEAR(s.alpha_f_max, 40.0 * degree, 1e-6);
    EXPECT_NEAR(s.alpha_f_min, -40.0 * degree, 1e-6);

    ASSERT_TRUE(s.tables);
    const auto& cl_fs = s.tables->cl;
    const auto& f_st = s.tables->cd;
    ASSERT_EQ(cl_fs.size(), 360u);
    ASSERT_EQ(f_st.size(), 360u);
    EXPECT_EQ(s.tables->cm.size(), 360u);
    for (int deg = -19; deg <= 19; ++deg) {
        const int i = 181 + deg;
        EXPECT_NEAR(cl_fs[i - 1], pi * grid_angle(i), 1e-6) << deg;
        // At the grid point next to alpha0 the line is ~1e-12 and the 1e-15
        // guard of r shows; f there multiplies a vanishing lift.
        if (deg != 0) {
            EXPECT_NEAR(f_st[i - 1], 1.0, 1e-6) << deg;
        }
    }
    const double f30 = std::pow(2.0 * std::sqrt(0.5) - 1.0, 2);
    for (int sign : {1, -1}) {
        EXPECT_NEAR(f_st[181 + sign * 30 - 1], f30, 1e-6);
        EXPECT_NEAR(f_st[181 + sign * 40 - 1], 0.0, 1e-5);
        EXPECT_EQ(f_st[181 + sign * 41 - 1], 0.0f);
        EXPECT_EQ(f_st[181 + sign * 90 - 1], 0.0f);
        // Beyond the separation limit f = 0 and Cl_fs is the static lift.
        EXPECT_NEAR(cl_fs[181 + sign * 50 - 1], linear_cl(sign * 50.0 * degree), 1e-5);
    }
}

// A cylinder-like profile (no lift) keeps its static polar.
TEST(DynstallRjt, LiftFreeProfileUsesTheStaticPolar) {
    multibody::aero_section_type section;
    section.profile = make_profile([](double) { return 0.0; }, [](double a) { return 1.2 + 0.1 * a; },
                                   [](double a) { return 0.3 * a; });
    multibody::init_dynstall_rjt(section);
    const auto& s = *section.dynstall_rjt_state;
    EXPECT_NE(s.no_stall_model & 1, 0);
    EXPECT_EQ(s.cl_slope, 0.0);
    EXPECT_EQ(s.alpha0, 0.0);
    EXPECT_NEAR(s.cd0, 1.2, 1e-6);
    EXPECT_EQ(s.alpha_f_max, pi);
    EXPECT_EQ(s.alpha_f_min, -pi);
    for (int i = 0; i < 360; ++i) {
        EXPECT_EQ(s.tables->cl[i], 0.0f);
        EXPECT_EQ(s.tables->cd[i], 0.0f);
    }
    multibody::dynstall_rjt_type par;
    for (double a : {0.3, -2.0, 3.0}) {
        section.angle_of_attack = a;
        section.relative_speed = 40.0;
        multibody::update_dynstall_rjt(section, true, par, 0.02);
        EXPECT_EQ(section.cl, 0.0);
        EXPECT_NEAR(section.cd, 1.2 + 0.1 * a, 1e-6);
        EXPECT_NEAR(section.cm, 0.3 * a, 1e-6);
    }
}

// Under a steady angle of attack in the linear range every lag settles: the
// effective angle is the angle, f is 1, and both variants give the static
// polar (the induced and separation drag terms vanish).
TEST(DynstallRjtUpdate, SteadyAttachedFlowGivesTheStaticPolar) {
    for (int potential : {0, 1}) {
        SCOPED_TRACE(potential);
        auto section = linear_section();
        multibody::dynstall_rjt_type par;
        par.only_potential_model = potential;
        const double a = 8.0 * degree;
        section.angle_of_attack = a;
        section.relative_speed = 50.0;  // T_u = 2 / 100 s; slowest lag T_u / b1 = 0.44 s
        for (int step = 0; step < 2000; ++step) multibody::update_dynstall_rjt(section, true, par, 0.02);
        const auto& s = *section.dynstall_rjt_state;
        EXPECT_NEAR(s.alpha_eff, a, 1e-9);
        EXPECT_NEAR(section.cl, 2.0 * pi * a, 1e-6);
        EXPECT_NEAR(section.cd, 0.01 + a * a, 1e-6);
        EXPECT_NEAR(section.cm, -0.05 - 0.1 * a, 1e-6);
        if (potential == 0) {
            EXPECT_NEAR(s.x4, 1.0, 1e-6);
        }
    }
}

TEST(DynstallRjtUpdate, IterationsWithinAStepAndTheUpdateSwitch) {
    auto section = linear_section();
    multibody::dynstall_rjt_type par;
    section.relative_speed = 30.0;
    section.angular_velocity = Eigen::Vector3d(0.0, 0.0, 0.4);
    section.frame = section.frame_t = Eigen::Matrix3d::Identity();
    section.angle_of_attack = 4.0 * degree;
    multibody::update_dynstall_rjt(section, true, par, 0.01);
    section.angle_of_attack = 6.0 * degree;
    multibody::update_dynstall_rjt(section, false, par, 0.01);
    const double cl = section.cl, cd = section.cd, cm = section.cm, x1 = section.dynstall_rjt_state->x1;
    multibody::update_dynstall_rjt(section, false, par, 0.01);
    EXPECT_EQ(section.cl, cl);
    EXPECT_EQ(section.cd, cd);
    EXPECT_EQ(section.cm, cm);
    EXPECT_EQ(section.dynstall_rjt_state->x1, x1);

    // update 0: only calls that start a step recompute.
    par.update = 0;
    section.angle_of_attack = 12.0 * degree;
    multibody::update_dynstall_rjt(section, false, par, 0.01);
    EXPECT_EQ(section.cl, cl);
    EXPECT_EQ(section.cd, cd);
    EXPECT_EQ(section.cm, cm);
    multibody::update_dynstall_rjt(section, true, par, 0.01);
    EXPECT_NE(section.cl, cl);
}

TEST(DynstallRjtUpdate, SeamOfTheAngleAndTheSmallestSpeed) {
    auto section = linear_section();
    multibody::dynstall_rjt_type par;
    section.relative_speed = 0.001;  // below 0.01: T_u = c / (2 * 0.01f)
    section.angle_of_attack = 179.0 * degree;
    multibody::update_dynstall_rjt(section, true, par, 0.02);
    EXPECT_EQ(section.dynstall_rjt_state->tu, 2.0 / (2.0 * static_cast<double>(0.01f)));
    section.angle_of_attack = -179.0 * degree;
    multibody::update_dynstall_rjt(section, true, par, 0.02);
    EXPECT_NEAR(section.dynstall_rjt_state->alpha_cont, 181.0 * degree, 1e-12);
    EXPECT_TRUE(std::isfinite(section.cl));
}

}  // namespace
