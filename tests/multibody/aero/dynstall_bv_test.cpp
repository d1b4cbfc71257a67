#include "multibody/aero/dynstall_bv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dynstall_test_support.hpp"
#include "multibody/aero/aero_block.hpp"

namespace {

using namespace dynstall_test;
using lines = std::vector<std::string>;

const std::string dynstall_bv_success = " Brennvik dynamic stall commands read with succes";

multibody::dynstall_bv_type read_bv(const std::string& text, read_result& result) {
    k2test::scratch_dir dir;
    multibody::dynstall_bv_type p;
    result = run_reader(dir, text, [&](multibody::command_file_type*& c) { multibody::read_dynstall_bv(c, p); });
    return p;
}

TEST(DynstallBvReader, KeywordsDegreesUnknownWordsAndDefaults) {
    read_result r;
    auto p = read_bv("dclda 7.0 ;\n ;\nalfs 40 ;\nalrund 0 ;\ndcldas 3 extra ;\ntaufak 8 ;\nbogus 1 ;\nend ;\nnext ;\n", r);
    EXPECT_EQ(r.log, (lines{command_line_error(7) + " - unknown command: bogus", dynstall_bv_success}));
    EXPECT_EQ(r.next_word, "next");
    EXPECT_EQ(p.dclda, 7.0);
    EXPECT_EQ(p.dcldas, 3.0);
    EXPECT_DOUBLE_EQ(p.alfs, 40.0 * pi / 180.0);
    EXPECT_EQ(p.alrund, 0.0);
    EXPECT_EQ(p.taufak, 8.0);

    p = read_bv("end ;\n", r);
    EXPECT_EQ(r.log, lines{dynstall_bv_success});
    EXPECT_EQ(p.dclda, 6.283);
    EXPECT_EQ(p.dcldas, 3.1416);
    EXPECT_EQ(p.alfs, 0.6981);
    EXPECT_EQ(p.alrund, 0.6981);
    EXPECT_EQ(p.taufak, 10.0);
}

// A value that cannot be read stops the values; the reader then passes over
// the rest of its sub-block, so its "end" does not reach the aero block.
TEST(DynstallBvReader, UnreadableValueSkipsToItsOwnEnd) {
    read_result r;
    const auto p = read_bv("taufak x ;\ndclda 9 ;\nend ;\nnext ;\n", r);
    EXPECT_EQ(r.next_word, "next");
    EXPECT_EQ(p.taufak, 10.0);
    EXPECT_EQ(p.dclda, 6.283);
    for (const auto& line : r.log) EXPECT_NE(line, dynstall_bv_success);
    EXPECT_FALSE(r.log.empty());

    // End of file inside the sub-block: the reader stops without success.
    const auto q = read_bv("dclda 9 ;\n", r);
    EXPECT_EQ(q.dclda, 9.0);
    for (const auto& line : r.log) EXPECT_NE(line, dynstall_bv_success);
}

TEST(DynstallBvReader, AeroBlockGoesOnAfterAFailedSubBlock) {
    k2test::scratch_dir dir;
    multibody::aero_lists lists;
    const std::string text =
        "nblades 1 ;\nae_filename a.ae ;\npc_filename a.pc ;\ninduction_method 1 ;\naerocalc_method 1 ;\n"
        "tiploss_method 1 ;\naerosections 10 ;\nae_sets 1 ;\nhub_vec shaft -3 ;\n"
        "begin dynstall_bv ;\n  dclda oops ;\n  taufak 4 ;\nend dynstall_bv ;\n"
        "link 1 mbdy_c2_def blade1 ;\nend aero ;\nnext ;\n";
    const auto r = run_reader(dir, text, [&](multibody::command_file_type*& c) { multibody::read_aero(c, lists); });
    EXPECT_EQ(r.log.back(), " Aerodynamic commands read with succes");
    EXPECT_EQ(r.next_word, "next");
    ASSERT_TRUE(lists.inputs[0].dynstall_bv);
    EXPECT_EQ(lists.inputs[0].dynstall_bv->taufak, 10.0);
    EXPECT_EQ(lists.inputs[0].blade_links[0].link, "blade1");
}

TEST(DynstallBvInit, ZeroLiftAngleOfAShiftedPolar) {
    // Cl = 2 pi (alpha + 3 deg): the zero crossing lies on a grid point.
    const auto p = make_profile([](double a) { return 2.0 * pi * (a + 3.0 * degree); });
    EXPECT_NEAR(multibody::dynstall_zero_lift_angle(*p), -3.0 * degree, 1e-6);  // angles in single precision
    // Cl = 2 pi (alpha - 2.5 deg): between two grid points.
    const auto q = make_profile([](double a) { return 2.0 * pi * (a - 2.5 * degree); });
    EXPECT_NEAR(multibody::dynstall_zero_lift_angle(*q), 2.5 * degree, 1e-6);
}

// Symmetric polar Cl = alpha / alfs (so Cl(+-alfs) = +-1) with dcldas 3.1416:
// a+ = b+ = 1 / 3.1416 = 0.3183 rad; the separated table is the parabola
// s a - s^2 a^2 / 4 up to 2 / s = 0.6366 rad, flat at 1 up to alfs, static
// beyond, and odd in alpha. With alrund 0 the parabola vanishes: the line s a
// up to a+, then the level 1.
TEST(DynstallBvInit, SeparatedLiftTableOfASymmetricPolar) {
    multibody::dynstall_bv_type par;
    const double s = par.dcldas, alfs = par.alfs;
    struct row {
        double alrund;
        double (*positive)(double a, double s, double alfs);
    };
    const row rows[] = {
        {par.alrund,
         [](double a, double s, double alfs) {
             if (a < 2.0 / s) return s * a - s * s * a * a / 4.0;
             return a < alfs ? 1.0 : a / alfs;
         }},
        {0.0,
         [](double a, double s, double alfs) {
             if (a < 1.0 / s) return s * a;
             return a < alfs ? 1.0 : a / alfs;
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.alrund);
        par.alrund = r.alrund;
        multibody::aero_section_type section;
        section.profile = make_profile([&](double a) { return a / alfs; });
        multibody::init_dynstall_bv(section, par);
        ASSERT_TRUE(section.dynstall_bv_state);
        const auto& st = *section.dynstall_bv_state;
        EXPECT_NEAR(st.alpha0, 0.0, 1e-9);
        ASSERT_TRUE(st.cl_separated);
        EXPECT_EQ(st.cl_separated->chord, 2.0f);
        ASSERT_EQ(st.cl_separated->cl.size(), 360u);
        EXPECT_EQ(st.cl_separated->cd.size(), 360u);
        for (int i = 1; i <= 360; ++i) {
            const double a = grid_angle(i);
            const double expected = a >= 0.0 ? r.positive(a, s, alfs) : -r.positive(-a, s, alfs);
            // Table and polar in single precision.
            EXPECT_NEAR(st.cl_separated->cl[i - 1], expected, 2e-6 * std::max(1.0, std::abs(expected))) << i;
        }
    }
}

// Static lift 0.8 * 2 pi alpha: at 5 degrees the separated table is on its
// line dcldas alpha, and f_s = (0.8 * 2 pi - dcldas) / (dclda - dcldas), about 0.6.
struct bv_case {
    multibody::aero_section_type section;
    multibody::dynstall_bv_type par;
    bv_case() {
        section.profile = make_profile([](double a) { return 0.8 * 2.0 * pi * a; },
                                       [](double a) { return 0.01 + a * a; }, [](double a) { return -0.1 * a; });
        multibody::init_dynstall_bv(section, par);
        section.relative_speed = 50.0;
    }
};

// From f = 0 at rest, a step to a constant angle is a ramp of f_s over the
// step; the exact solution of df/dt = (f_s - f) / tau is then
// f(dt) = f_s (1 - tau / dt (1 - exp(-dt / tau))), and the next step at the
// same angle relaxes exponentially: f2 = f1 + (f_s - f1)(1 - exp(-dt / tau)).
TEST(DynstallBvUpdate, ExactRelaxationAndRepeatableIterations) {
    bv_case c;
    const double dt = 0.02, tau = 10.0 * 2.0 / 50.0;
    const double a = 5.0 * degree, s = c.par.dcldas;
    c.section.angle_of_attack = a;
    const double cl_st = 0.8 * 2.0 * pi * a;
    const double cl_fs = s * a;
    const double f_s = (cl_st - cl_fs) / (c.par.dclda * a - cl_fs);
    const double e = std::exp(-dt / tau);

    multibody::update_dynstall_bv(c.section, true, c.par, dt);
    const double f1 = f_s * (1.0 - tau / dt * (1.0 - e));
    // Tables in single precision: a relative 1e-6 in f_s.
    EXPECT_NEAR(c.section.dynstall_bv_state->f_st, f_s, 1e-6);
    EXPECT_NEAR(c.section.dynstall_bv_state->f_dyn, f1, 1e-6);
    EXPECT_NEAR(c.section.cl, f1 * c.par.dclda * a + (1.0 - f1) * cl_fs, 1e-6);
    EXPECT_NEAR(c.section.cd, 0.01 + a * a, 1e-6);
    EXPECT_NEAR(c.section.cm, -0.1 * a, 1e-6);

    // Repeated evaluations of the same step start from the same old values.
    const double cl1 = c.section.cl;
    const double f_dyn1 = c.section.dynstall_bv_state->f_dyn;
    c.section.angle_of_attack = 6.0 * degree;
    multibody::update_dynstall_bv(c.section, false, c.par, dt);
    c.section.angle_of_attack = a;
    multibody::update_dynstall_bv(c.section, false, c.par, dt);
    EXPECT_EQ(c.section.cl, cl1);
    EXPECT_EQ(c.section.dynstall_bv_state->f_dyn, f_dyn1);

    multibody::update_dynstall_bv(c.section, true, c.par, dt);
    EXPECT_NEAR(c.section.dynstall_bv_state->f_dyn, f1 + (f_s - f1) * (1.0 - e), 1e-6);
}

// Held at one angle, the lag settles and the model gives the static polar.
TEST(DynstallBvUpdate, SteadyInflowSettlesOnTheStaticPolar) {
    for (double deg : {5.0, 12.0, -8.0}) {
        SCOPED_TRACE(deg);
        bv_case c;
        const double a = deg * degree;
        c.section.angle_of_attack = a;
        for (int step = 0; step < 2000; ++step) multibody::update_dynstall_bv(c.section, true, c.par, 0.02);
        EXPECT_NEAR(c.section.cl, 0.8 * 2.0 * pi * a, 1e-6);
        EXPECT_NEAR(c.section.cd, 0.01 + a * a, 1e-6);
        EXPECT_NEAR(c.section.cm, -0.1 * a, 1e-6);
    }
}

TEST(DynstallBvUpdate, DeepStallGivesStaticLiftAndNoInflowFreezesF) {
    bv_case c;
    // Beyond the rounding zone (a+ + b+ = 1.815 rad for this polar) and alfs
    // the separated table is the static curve: f_s = 0.
    c.section.angle_of_attack = 110.0 * degree;
    multibody::update_dynstall_bv(c.section, true, c.par, 0.02);
    EXPECT_EQ(c.section.dynstall_bv_state->f_st, 0.0);
    EXPECT_NEAR(c.section.cl, 0.8 * 2.0 * pi * 110.0 * degree, 1e-5);

    // Without inflow the time constant is infinite: f keeps its value, no NaN.
    c.section.angle_of_attack = 5.0 * degree;
    c.section.relative_speed = 0.0;
    multibody::update_dynstall_bv(c.section, true, c.par, 0.02);
    EXPECT_EQ(c.section.dynstall_bv_state->f_dyn, 0.0);
    EXPECT_TRUE(std::isfinite(c.section.cl));

    // At the zero-lift angle both lift lines vanish: attached flow, f_s = 1.
    c.section.angle_of_attack = c.section.dynstall_bv_state->alpha0;
    c.section.relative_speed = 50.0;
    multibody::update_dynstall_bv(c.section, true, c.par, 0.02);
    EXPECT_TRUE(std::isfinite(c.section.dynstall_bv_state->f_st));
}

}  // namespace
