#include "multibody/aero/dynstall_vantrel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dynstall_test_support.hpp"
#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/flap_data.hpp"
#include "numerics/model_error.hpp"

namespace {

using namespace dynstall_test;
using lines = std::vector<std::string>;

const std::string dynstall_vantrel_success = " dynstall_Vantrel input command block read with succes";
const std::string no_flaps =
    " *** WARNING *** Dynstall_Vantrel: Not all needed commands are present. There are NO flap sections defined";
// A flap file with an empty table.
const std::string empty_flap_file = "t\nt\n0\nt\n6.0\nt\n0.1\nt\n0\n";

std::string reading(const std::string& name) { return "      Reading dynamic stall flap data from file: " + name; }

TEST(DynstallVantrelReader, ParametersFlapLinesAndWarnings) {
    k2test::scratch_dir dir;
    dir.write("f1.dat", empty_flap_file);
    multibody::dynstall_vantrel_type p;
    auto read = [&](const std::string& text) {
        return run_reader(dir, text, [&](multibody::command_file_type*& c) { multibody::read_dynstall_vantrel(c, p); });
    };
    auto r = read("ais 0.2 0.08 0.4 ;\nbis 0.9 0.02 0.15 ;\nhystar -0.005 ;\nfylestar 0.0005 ;\nfdydxle 0.008 ;\n"
                  "gdydxle 0.004 ;\ntaupre 1.6 ;\ntaubly 6.5 ;\nupdate 0.9 ;\nonly_potential_model 1 ;\n"
                  "flap 10 20 f1.dat ;\nflap 30 25 f1.dat ;\nwrong 1 ;\nend ;\nnext ;\n");
    EXPECT_EQ(r.log, (lines{reading("f1.dat"), "  ... data loaded. Flap section number 1", reading("f1.dat"),
                            "  *** WARNING *** Flap section 2 will be skipped, r_start is NOT < r_end",
                            command_line_error(13) + " - unknown command: wrong", dynstall_vantrel_success}));
    EXPECT_EQ(r.next_word, "next");
    EXPECT_EQ(p.ais, (std::array<double, 3>{0.2, 0.08, 0.4}));
    EXPECT_EQ(p.bis, (std::array<double, 3>{0.9, 0.02, 0.15}));
    EXPECT_EQ(p.hystar, -0.005);
    EXPECT_EQ(p.fylestar, 0.0005);
    EXPECT_EQ(p.fdydxle, 0.008);
    EXPECT_EQ(p.gdydxle, 0.004);
    EXPECT_EQ(p.taupre, 1.6);
    EXPECT_EQ(p.taubly, 6.5);
    EXPECT_EQ(p.update, 0);
    EXPECT_EQ(p.only_potential_model, 1);
    ASSERT_EQ(p.n_flaps, 2);
    EXPECT_EQ(p.flaps[0].r_start, 10.0);
    EXPECT_EQ(p.flaps[0].r_end, 20.0);
    EXPECT_EQ(p.flaps[0].dcl_daoa, 6.0);
    EXPECT_EQ(p.flaps[1].r_start, 30.0);

    // A sub-block without valid flap lines warns; flap sections keep being
    // appended across sub-blocks.
    r = read("taupre 1.7 ;\nend ;\n");
    EXPECT_EQ(r.log, lines{no_flaps});
    r = read("flap 40 50 f1.dat ;\nend ;\n");
    EXPECT_EQ(p.n_flaps, 3);
    EXPECT_EQ(p.flaps[2].r_start, 40.0);

    // A flap file that cannot be read is an error, not "data loaded"; the
    // flap section keeps its number.
    r = read("flap 50 60 missing.dat ;\nend ;\n");
    EXPECT_EQ(r.log, (lines{reading("missing.dat"), " *** ERROR *** Flap data file missing.dat could not be opened",
                            no_flaps}));
    EXPECT_EQ(p.n_flaps, 4);

    // ais with two values cannot be read: the reader passes over the rest of
    // its sub-block.
    r = read("ais 0.1 0.2 ;\ntaupre 9 ;\nend ;\nnext ;\n");
    EXPECT_EQ(r.next_word, "next");
    EXPECT_EQ(p.taupre, 1.7);
    EXPECT_EQ(p.ais[0], 0.2);
}

TEST(DynstallVantrelReader, HundredthFlapLineIsAnOverflow) {
    k2test::scratch_dir dir;
    dir.write("f1.dat", empty_flap_file);
    std::string text;
    for (int k = 1; k <= 100; ++k) text += "flap " + std::to_string(k) + " " + std::to_string(k + 1) + " f1.dat ;\n";
    text += "taupre 9 ;\nend ;\nnext ;\n";
    multibody::dynstall_vantrel_type p;
    const auto r =
        run_reader(dir, text, [&](multibody::command_file_type*& c) { multibody::read_dynstall_vantrel(c, p); });
    EXPECT_EQ(p.n_flaps, 99);
    EXPECT_EQ(p.flaps[98].r_start, 99.0);
    EXPECT_EQ(r.log.back(), " *** ERROR *** Overflow in Flap Definition. Flap sections cannot be more than 99");
    EXPECT_EQ(p.taupre, 1.5);
    EXPECT_EQ(r.next_word, "next");
}

// Lift 2 pi alpha near zero incidence, stalling to 0 at 60 degrees.
double stall_cl(double a) {
    const double b = std::abs(a), s = a < 0.0 ? -1.0 : 1.0;
    if (b <= 15.0 * degree) return 2.0 * pi * a;
    if (b <= 60.0 * degree) return s * 2.0 * pi * 15.0 * degree * (60.0 * degree - b) / (45.0 * degree);
    return 0.0;
}

// Flaps 10-20 m and 15-25 m overlap: the last match wins and r_end is
// exclusive, so 15, 17 and 20 m lie on flap 2. Three blades with the same
// radii: entries blade by blade, log lines for blade 1 only.
TEST(MapFlapSections, OverlappingFlapsAndEntriesBladeByBlade) {
    multibody::dynstall_vantrel_type par;
    par.n_flaps = 2;
    par.flaps[0].r_start = 10.0, par.flaps[0].r_end = 20.0;
    par.flaps[1].r_start = 15.0, par.flaps[1].r_end = 25.0;
    struct row {
        double r;
        int flap;
    };
    const std::vector<row> rows = {{5.0, 0}, {10.0, 1}, {12.0, 1}, {15.0, 2}, {17.0, 2}, {20.0, 2}, {24.9, 2},
                                   {25.0, 0}};
    std::vector<std::vector<multibody::aero_section_type>> blades(3);
    numerics::log_capture log;
    for (int b = 1; b <= 3; ++b) {
        blades[b - 1].resize(rows.size());
        for (std::size_t s = 0; s < rows.size(); ++s) {
            auto& section = blades[b - 1][s];
            section.distance = rows[s].r;
            section.profile = make_profile(stall_cl);
            multibody::map_flap_sections(section, par, b, static_cast<int>(s + 1));
        }
    }
    for (const auto& blade : blades) {
        for (std::size_t s = 0; s < rows.size(); ++s) {
            SCOPED_TRACE(rows[s].r);
            const auto& st = *blade[s].flap_state;
            EXPECT_EQ(st.flap_number, rows[s].flap);
            EXPECT_EQ(st.flap_angle, 0.0);
            EXPECT_TRUE(st.attached_flow);
            EXPECT_EQ(st.plain_state != nullptr, rows[s].flap == 0);
            EXPECT_EQ(st.flap_state != nullptr, rows[s].flap != 0);
        }
    }
    EXPECT_EQ(par.flaps[0].n_aero_sections, 6);
    EXPECT_EQ(par.flaps[1].n_aero_sections, 12);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(par.flaps[1].entry_blade[k], k / 4 + 1);
        EXPECT_EQ(par.flaps[1].entry_section[k], k % 4 + 4);
    }
    EXPECT_EQ(log.count(".Flap no."), 6);
    EXPECT_TRUE(log.contains("     .Flap no. 2 involves aerosec. at rR: 17"));
    EXPECT_TRUE(log.contains("     .Flap no. 1 involves aerosec. at rR: 10"));
}

// Every section, on a flap or not, gets the attached-flow analysis of the
// Beddoes-type model.
TEST(MapFlapSections, AttachedFlowIsTheBeddoesAnalysis) {
    multibody::aero_section_type flap_section, rjt_section;
    flap_section.profile = make_profile(stall_cl);
    rjt_section.profile = make_profile(stall_cl);
    multibody::dynstall_vantrel_type par;
    multibody::map_flap_sections(flap_section, par, 1, 1);
    multibody::init_dynstall_rjt(rjt_section);
    const auto& a = *flap_section.flap_state->attached_flow;
    const auto& b = *rjt_section.dynstall_rjt_state;
    EXPECT_EQ(a.alpha0, b.alpha0);
    EXPECT_EQ(a.cl_slope, b.cl_slope);
    EXPECT_EQ(a.alpha_f_max, b.alpha_f_max);
    EXPECT_EQ(a.alpha_fit_lo, b.alpha_fit_lo);
    EXPECT_EQ(a.cl_separated_table, b.tables->cl);
    EXPECT_EQ(a.f_static_table, b.tables->cd);
    // The linear range ends at 15 degrees; the fit accepts a mean deviation of 1 %.
    EXPECT_GT(a.alpha_fit_hi, 15.0 * degree);
    EXPECT_LT(a.alpha_fit_hi, 20.0 * degree);
}

// The 501st aerodynamic section on one flap section is refused, counted over
// all blades, before anything is written past the entry lists.
TEST(MapFlapSections, MoreThanFiveHundredSectionsOnAFlapIsAnError) {
    multibody::dynstall_vantrel_type par;
    par.n_flaps = 1;
    par.flaps[0].r_start = 0.0, par.flaps[0].r_end = 100.0;
    multibody::aero_section_type section;
    section.distance = 50.0;
    auto lift_free = make_profile([](double) { return 0.0; });
    numerics::log_capture log;
    for (int k = 1; k <= 500; ++k) {
        section.profile = std::make_unique<multibody::aero_profile_type>(*lift_free);
        multibody::map_flap_sections(section, par, 2 + k % 2, k);
    }
    EXPECT_EQ(par.flaps[0].n_aero_sections, 500);
    EXPECT_THROW(multibody::map_flap_sections(section, par, 1, 501), numerics::model_error);
    EXPECT_EQ(par.flaps[0].n_aero_sections, 500);
    EXPECT_EQ(log.lines().back(),
              "  *** ERROR *** Overflow in Flap Definition. Too many aero_sections on a single flap section. Either "
              "divide flap into more sections, or use coarser aero-distribution. Flap Number 1");
}

// A flap table on the full grid (row i * 100 + j: angle -180 + i degrees, flap
// angle j - 50 degrees) from closed forms of alpha [rad] and beta [deg].
using flap_polar = std::function<double(double, double)>;
void fill_flap_table(multibody::flap_section_type& flap, const flap_polar& cl_attached, const flap_polar& cl_separated,
                     const flap_polar& cd, const flap_polar& cm, const flap_polar& f) {
    flap.n_rows = multibody::flap_table_rows;
    for (auto* column : {&flap.cl_steady, &flap.cl_attached, &flap.cl_separated, &flap.cd_steady, &flap.cm_steady,
                         &flap.f_static})
        column->assign(multibody::flap_table_rows, 0.0);
    for (int i = 0; i <= 360; ++i) {
        for (int j = 1; j <= 100; ++j) {
            const auto row = static_cast<std::size_t>(i * 100 + j - 1);
            const double a = (-180.0 + i) * degree, b = j - 50.0;
            flap.cl_steady[row] = cl_attached(a, b);
            flap.cl_attached[row] = cl_attached(a, b);
            flap.cl_separated[row] = cl_separated(a, b);
            flap.cd_steady[row] = cd(a, b);
            flap.cm_steady[row] = cm(a, b);
            flap.f_static[row] = f(a, b);
        }
    }
}

// A section on flap section 1 (or on none) of a rotor with the flap model.
multibody::aero_section_type flap_model_section(multibody::dynstall_vantrel_type& par, bool on_flap,
                                                const polar& cl) {
    multibody::aero_section_type section;
    section.distance = on_flap ? 5.0 : 50.0;
    section.profile = make_profile(cl, [](double a) { return 0.01 + a * a; }, [](double a) { return -0.05 - 0.1 * a; });
    par.n_flaps = 1;
    par.flaps[0].r_start = 0.0;
    par.flaps[0].r_end = 10.0;
    multibody::map_flap_sections(section, par, 1, 1);
    return section;
}

// A flap step 0 -> 5 degrees within one time step in attached flow (hystar 0,
// table linear in beta, attached and separated lift equal, alpha at the
// zero-lift angle): the step adds the non-circulatory lift (fdydxle / pi) T_u
// beta_dot at once, and from the next step on the lift approaches its final
// value through the three shed-wake lags,
//   Cl(t_n) - Cl(inf) = -dcl_dbeta 5 sum A_i exp(-b_i n dt V / b).
TEST(DynstallVantrelUpdate, FlapStepResponse) {
    for (int potential : {0, 1}) {
        SCOPED_TRACE(potential);
        multibody::dynstall_vantrel_type par;
        par.hystar = 0.0;
        par.only_potential_model = potential;
        auto& flap = par.flaps[0];
        flap.dcl_daoa = 2.0 * pi;
        flap.dcl_dbeta = 0.1;
        const auto lift = [](double a, double b) { return 2.0 * pi * a + 0.1 * b; };
        fill_flap_table(flap, lift, lift, [](double, double) { return 0.01; }, [](double, double) { return 0.0; },
                        [](double, double) { return 1.0; });
        auto section = flap_model_section(par, true, stall_cl);
        section.angle_of_attack = 0.0;
        section.relative_speed = 50.0;  // chord 2: b = 1 m, T_u = 0.02 s
        const double dt = 0.01, v = 50.0, b = 1.0, tu = b / v;
        for (int n = 0; n < 5; ++n) multibody::update_dynstall_vantrel(section, true, par, dt);
        EXPECT_NEAR(section.cl, 0.0, 1e-15);
        section.flap_state->flap_angle = 5.0;
        const double final_cl = 0.1 * 5.0;
        for (int n = 1; n <= 40; ++n) {
            multibody::update_dynstall_vantrel(section, true, par, dt);
            double lag = 0.0;
            for (int i = 0; i < 3; ++i) lag += par.ais[i] * std::exp(-par.bis[i] * n * dt * v / b);
            const double expected =
                -0.1 * 5.0 * lag + (n == 1 ? par.fdydxle / pi * tu * 5.0 / dt : 0.0);
            EXPECT_NEAR(section.cl - final_cl, expected, 1e-10) << n;
        }
    }
}

// Lift 2 pi alpha within +-20 degrees, falling linearly to 0 at +-60 degrees:
// the attached-flow fit keeps the whole linear range.
double dynstall_vantrel_linear_cl(double a) {
    const double b = std::abs(a), s = a < 0.0 ? -1.0 : 1.0;
    if (b <= 20.0 * degree) return 2.0 * pi * a;
    if (b <= 60.0 * degree) return s * 2.0 * pi * 20.0 * degree * (1.0 - (b - 20.0 * degree) / (40.0 * degree));
    return 0.0;
}

// Under constant inflow in the attached range the plain model and the flap
// model at beta = 0 on a table that agrees with the profile settle on the
// static coefficients.
TEST(DynstallVantrelUpdate, SteadyAttachedFlowGivesTheStaticPolar) {
    const double a = 8.0 * degree;
    for (bool on_flap : {false, true}) {
        SCOPED_TRACE(on_flap);
        multibody::dynstall_vantrel_type par;
        if (on_flap) {
            auto& flap = par.flaps[0];
            flap.dcl_daoa = 2.0 * pi;
            flap.dcl_dbeta = 0.1;
            fill_flap_table(
                flap, [](double x, double) { return dynstall_vantrel_linear_cl(x); }, [](double x, double) { return 0.5 * dynstall_vantrel_linear_cl(x); },
                [](double x, double) { return 0.01 + x * x; }, [](double x, double) { return -0.05 - 0.1 * x; },
                [](double x, double) { return std::abs(x) <= 20.0 * degree ? 1.0 : 0.0; });
            flap.cd0 = 0.01;
        }
        auto section = flap_model_section(par, on_flap, dynstall_vantrel_linear_cl);
        section.angle_of_attack = a;
        section.relative_speed = 50.0;
        for (int step = 0; step < 3000; ++step) multibody::update_dynstall_vantrel(section, true, par, 0.02);
        const auto st = multibody::lookup_profile_coefficients(*section.profile, a);
        EXPECT_NEAR(section.cl, st.cl, 1e-6);
        EXPECT_NEAR(section.cd, 0.01 + a * a, 1e-6);
        EXPECT_NEAR(section.cm, -0.05 - 0.1 * a, 1e-6);
    }
}

// A separation value below zero in a table (a fit or file artefact) gives a
// finite drag: its square root counts as 0.
TEST(DynstallVantrelUpdate, NegativeSeparationValuesKeepTheDragFinite) {
    multibody::dynstall_vantrel_type par;
    auto& flap = par.flaps[0];
    flap.dcl_daoa = 2.0 * pi;
    flap.dcl_dbeta = 0.1;
    const auto lift = [](double x, double b) { return 2.0 * pi * x + 0.1 * b; };
    fill_flap_table(flap, lift, lift, [](double, double) { return 0.02; }, [](double, double) { return 0.0; },
                    [](double, double) { return -0.2; });
    auto flapped = flap_model_section(par, true, stall_cl);
    auto plain = flap_model_section(par, false, stall_cl);
    std::fill(plain.flap_state->attached_flow->f_static_table.begin(),
              plain.flap_state->attached_flow->f_static_table.end(), -0.2f);
    for (auto* s : {&flapped, &plain}) {
        s->angle_of_attack = 0.1;
        s->relative_speed = 30.0;
        for (int step = 0; step < 5; ++step) multibody::update_dynstall_vantrel(*s, true, par, 0.02);
        EXPECT_TRUE(std::isfinite(s->cd));
        EXPECT_TRUE(std::isfinite(s->cl));
    }
}

// Slopes read as (near) zero: the quasi-steady table values on every call.
TEST(DynstallVantrelUpdate, FlatSlopesUseTheTable) {
    multibody::dynstall_vantrel_type par;
    auto& flap = par.flaps[0];
    flap.dcl_daoa = 2.0 * pi;
    flap.dcl_dbeta = 1e-15;
    fill_flap_table(
        flap, [](double x, double b) { return x + 0.01 * b; }, [](double, double) { return 0.0; },
        [](double, double b) { return 0.02 + 0.001 * b; }, [](double, double b) { return -0.001 * b; },
        [](double, double) { return 1.0; });
    auto section = flap_model_section(par, true, stall_cl);
    section.flap_state->flap_angle = 3.0;
    section.angle_of_attack = 2.0 * degree;
    multibody::update_dynstall_vantrel(section, false, par, 0.02);
    EXPECT_NEAR(section.cl, 2.0 * degree + 0.03, 1e-12);
    EXPECT_NEAR(section.cd, 0.023, 1e-12);
    EXPECT_NEAR(section.cm, -0.003, 1e-12);
}

}  // namespace
