/*
 * Checks how the aerodynamic input of the first blade becomes the sections of the linear model,
 * along with the settings, flaps, operating points and element lists that depend on them. Most
 * tests open the example turbine, change its input, translate it and compare the result with the
 * input or with hand-worked numbers. The root and tip sections of the input are not carried over,
 * so linear-model section k, counted from 0, matches input section k + 1 throughout. Edits have to
 * come before the translation, which reads the input and also writes back to the settings and flap
 * channels.
 */
#include "computation/model/blade_aerodynamics.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "computation/model/dimension_summary.hpp"
#include "linear_model_fixture.hpp"
#include "multibody/aero/dynstall_vantrel.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "numerics/akima_spline.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "translation_fixture.hpp"

namespace computation {
namespace {

using testing::fixture_turbine;
using testing::replace_once;
using testing::translate;

// Products of a few rotation matrices: rounding stays below 1e-12.
constexpr double rounding = 1e-12;

// Compares whole lines, so the padding inside a formatted number matters as well as its value.
bool contains_line(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// An orthonormal matrix may still be a reflection, with determinant -1. The second check rules
// that out.
void expect_rotation(const matrix3& r) {
    EXPECT_NEAR((r.transpose() * r - matrix3::Identity()).norm(), 0.0, rounding);
    EXPECT_NEAR(r.determinant(), 1.0, rounding);
}

// The blade is the last body of the rotor substructure. The reference points into the given model,
// so that model must outlive it.
const body_aero_type& blade_aero(const linear_model& lm) { return lm.substructure(3).body_aero.back(); }

// The fixture blade: 3 m on three 1 m elements, 8 aerodynamic sections.
TEST(BladeAerodynamics, SectionsOfTheFixtureBlade) {
    fixture_turbine turbine;
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const linear_model& lm = *result.model;
    const auto& rotor = lm.substructure(3);
    // One entry per rotor body: the hub comes first and has no sections, the blade comes second.
    ASSERT_EQ(rotor.body_aero.size(), 2u);
    EXPECT_EQ(rotor.body_aero[0].nsections, 0);
    const body_aero_type& aero = blade_aero(lm);
    EXPECT_EQ(aero.nsections, 6);
    EXPECT_EQ(aero.nds_states, 4);
    EXPECT_EQ(aero.ninflow_states, 2);
    ASSERT_EQ(aero.section.size(), 6u);
    const auto& blade = rotor.body.back();
    const auto& blade_sections = turbine.model().aero.rotors.front().blades.front().sections;
    double previous_s = 0.0;
    for (std::size_t k = 0; k < aero.section.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& s = aero.section[k];
        ASSERT_GE(s.element, 1);
        ASSERT_LE(s.element, blade.nelem);
        const auto& element = blade.element[static_cast<std::size_t>(s.element - 1)];
        EXPECT_GE(s.zrel, 1e-10 / element.length);
        EXPECT_LE(s.zrel, 1.0 - 1e-10 / element.length);
        // An element's curve_s is the arc length at its outer end, so the start of element n is
        // the curve_s of element n - 1, and 0 for the first. A section halfway along the second 1
        // m element lies at 1.0 + 0.5 * 1.0 = 1.5.
        const double before = s.element == 1 ? 0.0 : blade.element[static_cast<std::size_t>(s.element - 2)].curve_s;
        EXPECT_NEAR(s.curve_s, before + s.zrel * element.length, rounding);
        EXPECT_GT(s.curve_s, previous_s);
        previous_s = s.curve_s;
        const auto& profile = *blade_sections[k + 1].profile;
        EXPECT_EQ(s.chord, static_cast<double>(profile.chord));
        // The profile gives thickness in percent and the section stores a fraction, so 24 becomes
        // 0.24.
        EXPECT_EQ(s.thickness, static_cast<double>(profile.thickness) * 0.01);
        expect_rotation(s.section_triad);
        // The chord point lies half a chord from the section point along the section's first axis.
        EXPECT_NEAR((s.chord_point - s.point - 0.5 * s.chord * s.section_triad.col(0)).norm(), 0.0, rounding);
        // No a-ct file: the built-in polynomial.
        EXPECT_EQ(s.induction_poly, multibody::builtin_act_coefficients);
        EXPECT_EQ(s.flap_id, 0);
    }
    // section_s: 0, the sections, the blade length.
    ASSERT_EQ(aero.section_s.size(), 8u);
    EXPECT_EQ(aero.section_s.front(), 0.0);
    EXPECT_NEAR(aero.section_s.back(), 3.0, rounding);
    EXPECT_TRUE(std::is_sorted(aero.section_s.begin(), aero.section_s.end()));
    const auto& d = lm.dimensions;
    // The totals multiply up from 6 sections with 4 dynamic stall states, 2 inflow states and 3
    // forces each. One blade has 6 * 4 = 24 stall states and 6 * 3 = 18 forces; three blades have
    // 72 and 54, and 3 * 6 * 2 = 36 inflow states.
    EXPECT_EQ(d.naerosections, 6);
    EXPECT_EQ(d.naerostates_ds_bld, 24);
    EXPECT_EQ(d.naerostates_ds, 72);
    EXPECT_EQ(d.naerostates_ds_n, 72);
    EXPECT_EQ(d.ninflow, 36);
    EXPECT_EQ(d.naeroforces_bld, 18);
    EXPECT_EQ(d.naeroforces, 54);
    EXPECT_TRUE(contains_line(result.log, "naerosections:          6"));
    EXPECT_TRUE(contains_line(result.log, "naeroforces:           54"));
    // Tip correction and induction switched on, silently.
    EXPECT_TRUE(is_true(turbine.settings().prandtl_tip_correction));
    EXPECT_TRUE(is_true(turbine.settings().induction));
    EXPECT_EQ(lm.air_density, 1.225);
}

// The linear model repeats the first blade at even azimuth steps. The
// example's hubs stand at 0, 120 and 240 deg: no line. With hub3 given hub2's
// azimuth the log names the hubs' azimuths and what the linear model uses.
TEST(BladeAerodynamics, HubsThatAreNotEvenlySpacedAreWarnedOf) {
    const std::string warning = "*** WARNING *** The hubs of the rotor are not evenly spaced";
    const auto hub_warnings = [&](const std::vector<std::string>& log) {
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.find(warning) != std::string::npos; });
    };
    // The line field has three uses: empty expects no warning, "x" expects one warning of
    // unchecked wording, and other text must match a whole log line.
    struct table_case {
        const char* what;
        std::string hub3_azimuth;
        std::string line;  // empty: no warning
    };
    // The logged azimuth runs opposite to the angle in the input: 120.0 for hub3 is reported as
    // 240.00. The last two cases bracket the tolerance, since half a degree is reported and a
    // thousandth is not.
    const std::vector<table_case> cases{
        {"the example", "-120.0", ""},
        {"hub3 at hub2's azimuth", "120.0",
         " " + warning + " about the rotor axis: hub1 0.00, hub2 240.00, hub3 240.00 deg; the linear model takes "
                         "the blade on hub1 at 0.00, 120.00, 240.00 deg and does not use the orientations of the "
                         "other hubs"},
        {"hub3 half a degree off", "-119.5", "x"},
        {"hub3 a thousandth of a degree off", "-120.001", ""},
    };
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.what);
        k2test::scratch_dir dir;
        testing::copy_example(dir.path());
        const std::filesystem::path master = dir.path() / "turbine_5mw.kmf";
        // The search text includes the hub3 line before the angle, which ties the replacement to
        // hub3 and not to another body with the same orientation. It must match the example's line
        // break and indentation exactly.
        const std::string text = replace_once(k2test::read_file(master), "body2 hub3 1 ;\n      body2_eulerang 0.0 0.0 -120.0 ;",
                                              "body2 hub3 1 ;\n      body2_eulerang 0.0 0.0 " + c.hub3_azimuth + " ;");
        dir.write("turbine_5mw.kmf", text);
        testing::opened_model opened = testing::open_model(dir.path(), "turbine_5mw.kmf");
        const auto result = translate(*opened.model, opened.settings);
        ASSERT_NE(result.model, nullptr);
        if (c.line.empty()) {
            EXPECT_EQ(hub_warnings(result.log), 0);
        } else if (c.line == "x") {
            EXPECT_EQ(hub_warnings(result.log), 1);
        } else {
            EXPECT_TRUE(contains_line(result.log, c.line)) << ::testing::PrintToString(result.log);
        }
    }
}

TEST(BladeAerodynamics, SplinesPassThroughTheProfileTables) {
    fixture_turbine turbine;
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const auto& blade_sections = turbine.model().aero.rotors.front().blades.front().sections;
    const auto& aero = blade_aero(*result.model);
    // With six sections, a step of 5 visits the first and the last one.
    for (std::size_t k = 0; k < aero.section.size(); k += 5) {
        const auto& s = aero.section[k];
        const auto& profile = *blade_sections[k + 1].profile;
        ASSERT_EQ(s.nalpha, profile.n_alpha);
        EXPECT_EQ(s.alpha_min, -3.1415927410125732);
        EXPECT_EQ(s.alpha_max, 3.1415927410125732);
        ASSERT_EQ(s.alpha.size(), static_cast<std::size_t>(s.nalpha));
        EXPECT_EQ(s.alpha.front(), -3.1415927410125732);
        const int n = s.nalpha;
        // Evaluates one coefficient matrix at x. The n tabulated angles bound n - 1 intervals, and
        // the span hands over the matrix's 4 * n stored values without copying them.
        const auto at = [&](const Eigen::MatrixXd& c, double x) {
            return numerics::evaluate_spline(x, n - 1, s.alpha, std::span<const double>(c.data(), 4 * static_cast<std::size_t>(n)));
        };
        for (int i = 0; i < n; i += 7) {
            const auto u = static_cast<std::size_t>(i);
            // The angles are rebuilt from the lower limit and the profile's step. That limit is pi
            // in single precision, so a double-precision pi would miss the 1e-15 tolerance.
            EXPECT_NEAR(s.alpha[u], -3.1415927410125732 + i * profile.alpha_step, 1e-15);
            EXPECT_NEAR(at(s.cl_spline, s.alpha[u]), profile.cl[u], 1e-12) << i;
            EXPECT_NEAR(at(s.cd_spline, s.alpha[u]), profile.cd[u], 1e-12) << i;
            EXPECT_NEAR(at(s.cm_spline, s.alpha[u]), profile.cm[u], 1e-12) << i;
        }
    }
}

// Twist is the angle of the section's first axis from the zero-twist chord
// frame of its third axis, towards that frame's second axis.
TEST(BladeAerodynamics, TwistAgainstTheZeroTwistChordFrame) {
    fixture_turbine turbine;
    auto& sections = turbine.model().aero.rotors.front().blades.front().sections;
    // Builds the zero-twist frame for the axis, then turns its first two columns about the third
    // by the twist. For 0.1 rad the first column becomes about 0.995 of the old first plus 0.0998
    // of the old second, so the expected twist is known exactly.
    const auto frame_with_twist = [](const vector3& axis, double twist) {
        matrix3 c;
        numerics::chord_system(axis, 0.0, c);
        matrix3 s = c;
        s.col(0) = std::cos(twist) * c.col(0) + std::sin(twist) * c.col(1);
        s.col(1) = -std::sin(twist) * c.col(0) + std::cos(twist) * c.col(1);
        return s;
    };
    // Each section keeps its own third axis, so only the twist changes. Input sections 2 and 3,
    // counted from 0, are read back below as linear-model sections 1 and 2.
    sections[2].initial_frame = frame_with_twist(sections[2].initial_frame.col(2), 0.0);
    sections[3].initial_frame = frame_with_twist(sections[3].initial_frame.col(2), 0.1);
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const auto& aero = blade_aero(*result.model);
    EXPECT_NEAR(aero.section[1].twist, 0.0, rounding);
    EXPECT_NEAR(aero.section[2].twist, 0.1, rounding);
}

// A linear a-ct table whose k1 grows with r/R: each section takes the
// polynomial of its own station (azimuth 1, station k + 1).
TEST(BladeAerodynamics, RadiallyVaryingActTableGivesEachSectionItsOwnPolynomial) {
    fixture_turbine turbine(
        [](std::string text) {
            // The method block is added to the input text because the table has to be in place
            // when the model is opened, not just when it is translated.
            return replace_once(text, "  dynstall_method 0 ;\n",
                                "  dynstall_method 0 ;\n  begin bemwake_method ;\n    a-ct-filename act.dat ;\n"
                                "  end bemwake_method ;\n");
        },
        {{"act.dat", "2 linear\n0.0 0.0 0.2 0.01 0.0\n1.0 0.0 0.4 0.01 0.0\n"}});
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const auto* grid = multibody::rotor_induction_grid(turbine.model().aero.rotors.front());
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->relative_radius.size(), 8u);
    const auto& aero = blade_aero(*result.model);
    for (std::size_t k = 0; k < aero.section.size(); ++k) {
        const double r = grid->relative_radius[k + 1];
        // The two table rows give k1 = 0.2 at the root and 0.4 at the tip, so linear interpolation
        // gives 0.2 + 0.2 r. At r = 0.5 that is 0.3.
        EXPECT_NEAR(aero.section[k].induction_poly[1], 0.2 + 0.2 * r, 1e-12) << k;
        EXPECT_NEAR(aero.section[k].induction_poly[2], 0.01, 1e-12) << k;
    }
    // Guards against a table that was read but not varied along the blade: the outermost section
    // must get a larger k1 than the innermost.
    EXPECT_GT(aero.section[5].induction_poly[1], aero.section[0].induction_poly[1]);
    // Catches an index that is off by one, where the first section would take the polynomial of
    // the root station.
    EXPECT_NE(aero.section[0].induction_poly[1], 0.2 + 0.2 * grid->relative_radius[0]);
}

// The aerodynamic settings and the flap input, each case on the fixture
// with the aero input changed after the model opened.
TEST(BladeAerodynamics, SettingsAndFlapInput) {
    using change = std::function<void(multibody::multibody_model&)>;
    struct settings_case {
        const char* what;
        change edit;
        double density;
        // These are stored as integer flags: -1 means on and 0 means off.
        std::int32_t tip, induction;
        double taupre, taubly, a1;
        std::vector<std::string> lines;  // the log lines between the banner and the bearing lines
    };
    const std::string flaps_ignored =
        "*** WARNING *** Vantrel model is inactive BUT flap sections were defined. All flaps will be ignored, set "
        "-dynstall_method 3- in aero command block to activate the Vantrel model.";
    const std::string flap_inputs_ignored =
        "*** WARNING *** Vantrel model is inactive BUT flap input commands were defined. All flap commands will be "
        "ignored, please remove aero beta commands from korvalin2/controller/input command block OR define flap "
        "sections.";
    const auto input = [](multibody::multibody_model& m) -> multibody::aero_input_type& { return m.aero.inputs.front(); };
    // Adds one flap channel. The count is held apart from the vector, so both have to be set for
    // the channel to be seen.
    const auto add_flap_input = [](multibody::multibody_model& m) {
        auto& channels = m.korvalin2.input_channels;
        channels.flap_inputs.resize(1);
        channels.flap_inputs[0].multiblade_form = "collective";
        channels.flap_inputs[0].flap_number = 1;
        channels.flap_inputs[0].input_number = 1;
        channels.flap_input_count = 1;
    };
    // The first two cases show that a density of 0 counts as missing and gets 1.225, while one as
    // low as 0.001 is kept. An unknown method number for tip loss or induction is logged and
    // treated as on.
    const std::vector<settings_case> cases = {
        {"no density", [](auto& m) { m.wind.settings.density = 0.0; }, 1.225, -1, -1, 1.5, 6.0, 0.165,
         {"WARNING! Missing wind input block. Setting air density to 1.225km/m3."}},
        {"density 0.001", [](auto& m) { m.wind.settings.density = 0.001; }, 0.001, -1, -1, 1.5, 6.0, 0.165, {}},
        {"tip loss 0", [=](auto& m) { input(m).tiploss_method = 0; }, 1.225, 0, -1, 1.5, 6.0, 0.165, {}},
        {"tip loss 2", [=](auto& m) { input(m).tiploss_method = 2; }, 1.225, -1, -1, 1.5, 6.0, 0.165,
         {" Unknown tip correction in V2 AERO section - Normal tiploss enabled"}},
        {"induction 0", [=](auto& m) { input(m).induction_method = 0; }, 1.225, -1, 0, 1.5, 6.0, 0.165, {}},
        {"induction 3", [=](auto& m) { input(m).induction_method = 3; }, 1.225, -1, -1, 1.5, 6.0, 0.165,
         {" Unknown induction method in V2 AERO section - Normal induction enabled"}},
        {"Beddoes sub-block",
         [=](auto& m) {
             input(m).dynstall_method = 1;
             input(m).dynstall_rjt = std::make_unique<multibody::dynstall_rjt_type>();
             // Both values differ from the 1.5 and 6.0 of the other cases, which shows that they
             // come from the sub-block.
             input(m).dynstall_rjt->taupre = 2.5;
             input(m).dynstall_rjt->taubly = 7.0;
         },
         1.225, -1, -1, 2.5, 7.0, 0.165, {}},
        {"flap sub-block, method 2",
         [=](auto& m) {
             // The flap sub-block is present but method 2 does not use it, so a1 stays at 0.165
             // and the flaps are dropped with a warning.
             input(m).dynstall_method = 2;
             input(m).dynstall_vantrel = std::make_unique<multibody::dynstall_vantrel_type>();
         },
         1.225, -1, -1, 1.5, 6.0, 0.165, {" ", flaps_ignored, " "}},
        {"flap sub-block and flap inputs, method 2",
         [=](auto& m) {
             // Each warning comes with its own blank line before and after, which is why two blank
             // lines meet between them.
             input(m).dynstall_method = 2;
             input(m).dynstall_vantrel = std::make_unique<multibody::dynstall_vantrel_type>();
             add_flap_input(m);
         },
         1.225, -1, -1, 1.5, 6.0, 0.165, {" ", flaps_ignored, " ", " ", flap_inputs_ignored, " "}},
        {"flap model without flap sections, flap inputs",
         [=](auto& m) {
             // Method 3 loads the flap model and a1 moves to 0.1784, yet the flap input is still
             // dropped because no flap section exists for it to act on.
             input(m).dynstall_method = 3;
             input(m).dynstall_vantrel = std::make_unique<multibody::dynstall_vantrel_type>();
             add_flap_input(m);
         },
         1.225, -1, -1, 1.5, 6.0, 0.1784, {"Vantrel Model Input Loaded!", " ", " ", flap_inputs_ignored, " "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new turbine for each case, because the edits and the translation both change the model
        // and would carry over to the next case.
        fixture_turbine turbine;
        c.edit(turbine.model());
        const auto result = translate(turbine.model(), turbine.settings());
        ASSERT_NE(result.model, nullptr);
        const linear_model& lm = *result.model;
        EXPECT_EQ(lm.air_density, c.density);
        EXPECT_EQ(turbine.settings().prandtl_tip_correction, c.tip);
        EXPECT_EQ(turbine.settings().induction, c.induction);
        EXPECT_EQ(lm.ds_taupre, c.taupre);
        EXPECT_EQ(lm.ds_taubly, c.taubly);
        EXPECT_EQ(lm.ds_a1, c.a1);
        // The settings' and flap lines come right after the banner.
        ASSERT_GE(result.log.size(), c.lines.size() + 1);
        // Entry 0 of the log is the banner. With three expected lines this compares entries 1 to
        // 3, and the shaft bearing line must then be entry 4, so an unexpected extra line also
        // fails.
        const std::vector<std::string> lines(result.log.begin() + 1,
                                             result.log.begin() + 1 + static_cast<long>(c.lines.size()));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(result.log[1 + c.lines.size()], " Shaft bearing: shaft_rot");
        // Dropped flap lines leave no channel behind.
        EXPECT_EQ(turbine.model().korvalin2.input_channels.flap_input_count, 0);
        EXPECT_EQ(lm.dimensions.ndim_u, 0);
        EXPECT_EQ(lm.dimensions.nflap_inputs, 0);
    }
}

TEST(BladeAerodynamics, FlapModelCountsItsFlapsAndMarksTheirSections) {
    fixture_turbine turbine;
    auto& input = turbine.model().aero.inputs.front();
    input.dynstall_method = 3;
    input.dynstall_vantrel = std::make_unique<multibody::dynstall_vantrel_type>();
    input.dynstall_vantrel->n_flaps = 2;
    // The first two values of each list are the ones checked below. The third, 0.9, differs from
    // both, so a wrong index would show.
    input.dynstall_vantrel->ais = {0.2, 0.3, 0.9};
    input.dynstall_vantrel->bis = {0.4, 0.5, 0.9};
    auto& sections = turbine.model().aero.rotors.front().blades.front().sections;
    // Blade sections 4 and 5 (linear-model sections 3 and 4) on flap 2.
    for (std::size_t b : {3u, 4u}) {
        sections[b].flap_state = std::make_shared<multibody::flap_section_state_type>();
        sections[b].flap_state->flap_number = 2;
    }
    auto& channels = turbine.model().korvalin2.input_channels;
    channels.flap_inputs.resize(1);
    channels.flap_inputs[0].multiblade_form = "sine";
    channels.flap_inputs[0].flap_number = 1;
    channels.flap_inputs[0].input_number = 1;
    channels.flap_input_count = 1;
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const linear_model& lm = *result.model;
    EXPECT_EQ(lm.ds_a1, 0.2);
    EXPECT_EQ(lm.ds_a2, 0.3);
    EXPECT_EQ(lm.ds_b1, 0.4);
    EXPECT_EQ(lm.ds_b2, 0.5);
    EXPECT_EQ(lm.flap_gradients.nflaps, 2);
    EXPECT_EQ(blade_aero(lm).nflaps, 2);
    // Two flaps on each of three blades make 6 flap inputs, whereas the single sine channel adds
    // just one model input.
    EXPECT_EQ(lm.dimensions.nflap_inputs, 6);
    EXPECT_EQ(channels.flap_input_count, 1);
    EXPECT_EQ(lm.dimensions.ndim_u, 1);
    std::vector<std::int32_t> flaps;
    for (const auto& s : blade_aero(lm).section) flaps.push_back(s.flap_id);
    EXPECT_EQ(flaps, (std::vector<std::int32_t>{0, 0, 2, 2, 0, 0}));
    // Sine on the third blade instance: 2 flaps times code 2, plus flap 1.
    EXPECT_EQ(channels.flap_inputs[0].flap_column, 5);
    EXPECT_TRUE(contains_line(result.log, "Vantrel Model Input Loaded!"));
}

TEST(BladeAerodynamics, TheFlapGradientServiceFillsTheTable) {
    fixture_turbine turbine;
    auto& input = turbine.model().aero.inputs.front();
    input.dynstall_method = 3;
    input.dynstall_vantrel = std::make_unique<multibody::dynstall_vantrel_type>();
    input.dynstall_vantrel->n_flaps = 1;
    translation_services services;
    int calls = 0;
    // The lambda replaces the gradient calculation and fills the table itself. It copies a value
    // from the korvalin2 input into beta_min, so the -10.0 checked below proves that this input
    // reached the service.
    services.flap_gradients = [&](const multibody::dynstall_vantrel_type& model, const multibody::korvalin2_input& k2,
                                  flap_gradient_table& table) {
        ++calls;
        table.nflaps = model.n_flaps;
        table.flaps.assign(1, flap_gradient_type{});
        table.flaps[0].beta_min = k2.beta_lin_range[0];
    };
    // The empty braces stand for a table without operating points, needed here to reach the
    // services argument.
    const auto result = translate(turbine.model(), turbine.settings(), {}, services);
    ASSERT_NE(result.model, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.model->flap_gradients.flaps.at(0).beta_min, -10.0);
    EXPECT_EQ(blade_aero(*result.model).nflaps, 1);
}

// A section exactly on a node keeps 1e-10 m clear of it, so that it lies
// strictly inside its element.
TEST(BladeAerodynamics, SectionsOnNodesStayInsideTheirElements) {
    fixture_turbine turbine;
    // Load points are numbered like the input sections, so points 2 and 3 belong to linear-model
    // sections 1 and 2. One is put at the start of its element and the other well past the end.
    auto& link = turbine.model().external_loads.rotor_links.front().blade_links.front();
    link.load_points[2].local_coordinate = 0.0;
    link.load_points[3].local_coordinate = 5.0;  // beyond its element
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const auto& aero = blade_aero(*result.model);
    const auto& blade = result.model->substructure(3).body.back();
    const double l2 = blade.element[static_cast<std::size_t>(aero.section[1].element - 1)].length;
    const double l3 = blade.element[static_cast<std::size_t>(aero.section[2].element - 1)].length;
    EXPECT_EQ(aero.section[1].zrel, 1e-10 / l2);
    // The comparison is exact, so the expression is written in this form on purpose: 1.0 - 1e-10 /
    // l3 may round differently in the last digit.
    EXPECT_EQ(aero.section[2].zrel, (l3 - 1e-10) / l3);
}

TEST(BladeAerodynamics, RefusedBlades) {
    const std::string not_on_blade =
        "Error: The aerodynamic sections of blade 1 are not on the last body of the rotor substructure.";
    using change = std::function<void(multibody::multibody_model&)>;
    // The edits fall into two kinds: too few sections to leave any after root and tip are removed,
    // and a load point whose body or element is not the blade's. The last two change body and
    // element separately, so each check is exercised alone.
    const std::vector<std::pair<change, std::string>> cases = {
        // Two sections leave no linear-model section (root and tip carry none).
        {[](auto& m) { m.aero.rotors.front().blades.front().sections.resize(2); },
         "Error: The aerodynamic rotor needs at least three sections per blade."},
        // A section linked to the hub arm, and one to a tower element.
        {[](auto& m) {
             auto& link = m.external_loads.rotor_links.front().blade_links.front();
             link.load_points[3].body = &m.structure.bodies[2];
         },
         not_on_blade},
        {[](auto& m) {
             auto& link = m.external_loads.rotor_links.front().blade_links.front();
             link.load_points[3].element = &m.structure.bodies[0].elements[0];
         },
         not_on_blade},
    };
    for (const auto& [edit, line] : cases) {
        SCOPED_TRACE(line);
        fixture_turbine turbine;
        edit(turbine.model());
        const auto result = translate(turbine.model(), turbine.settings());
        EXPECT_EQ(result.model, nullptr);
        ASSERT_FALSE(result.log.empty());
        // The reason must be the only error logged and also the last line, so nothing further is
        // reported once the blade is refused.
        EXPECT_EQ(testing::error_lines(result.log), std::vector<std::string>{line});
        EXPECT_EQ(testing::last_line(result.log), line);
    }
}

TEST(RotorOperatingPoints, PointsSeedTheirAerodynamicPoints) {
    fixture_turbine turbine;
    // The two rows become operating points 1 and 2. State 0 comes before them and holds zero wind
    // speed, pitch and rotor speed, so the loop below covers three states.
    const auto points = testing::point_table({{5.0, 0.0, 1.0}, {10.0, -0.2, 1.2}});
    const auto result = translate(turbine.model(), turbine.settings(), points);
    ASSERT_NE(result.model, nullptr);
    const linear_model& lm = *result.model;
    const auto& rotor = lm.substructure(3);
    const auto& aero = blade_aero(lm);
    const auto& blade = rotor.body.back();
    for (int k = 0; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const auto& state = rotor.state[static_cast<std::size_t>(k)];
        EXPECT_EQ(state.wind_speed, k == 0 ? 0.0 : points.wind_speed(k));
        EXPECT_EQ(state.pitch, k == 0 ? 0.0 : points.pitch(k));
        EXPECT_EQ(state.rotor_speed, k == 0 ? 0.0 : points.rotor_speed(k));
        const vector3 tip = state.tip_position;
        // The radius uses x and z only, which makes it the distance from the y axis. A tip
        // displaced along y does not change it.
        EXPECT_NEAR(state.rotor_radius, std::hypot(tip.x(), tip.z()), rounding);
        ASSERT_EQ(state.aero_points.size(), 2u);
        EXPECT_TRUE(state.aero_points[0].empty());
        ASSERT_EQ(state.aero_points[1].size(), aero.section.size());
        for (std::size_t i = 0; i < aero.section.size(); ++i) {
            const auto& s = aero.section[i];
            const auto& p = state.aero_points[1][i];
            const auto e = static_cast<std::size_t>(s.element - 1);
            const double length = blade.element[e].length;
            // The first two coordinates come from the section's chord point, but the third is the
            // distance along the element: a zrel of 0.25 on a 1 m element gives 0.25.
            EXPECT_EQ(p.chord_position_local, vector3(s.chord_point(0), s.chord_point(1), s.zrel * length));
            EXPECT_EQ(p.chord_triad_local, s.section_triad);
            const auto& es = state.body[1].element[e];
            // The global position is the element's own position plus its triad applied to the
            // local one, using the deformed state of the same operating point.
            EXPECT_NEAR((p.chord_position - (es.position + es.triad * p.chord_position_local)).norm(), 0.0, rounding);
            expect_rotation(p.chord_triad);
            EXPECT_EQ(p.initial_chord_position, p.chord_position);
            EXPECT_EQ(p.initial_chord_triad, p.chord_triad);
            EXPECT_EQ(p.a, 0.0);
            EXPECT_EQ(p.a_tan, 0.0);
            // The shapes follow from 4 stall states, 2 inflow states and 3 forces per section. A
            // size of 4 for the inflow matrices is therefore 2 by 2.
            EXPECT_EQ(p.ds_output_matrix.rows(), 3);
            EXPECT_EQ(p.ds_output_matrix.cols(), 4);
            EXPECT_EQ(p.inflow_ds_matrix.rows(), 2);
            EXPECT_EQ(p.ds_inflow_matrix.cols(), 2);
            EXPECT_EQ(p.ds_state_matrix_inverse.rows(), 4);
            EXPECT_EQ(p.inflow_state_matrix.size(), 4);
            EXPECT_EQ(p.inflow_matrix_inverse.size(), 4);
            EXPECT_EQ(p.ds_input_matrix_2.rows(), 4);
            EXPECT_EQ(p.ds_input_matrix_2.cols(), 3);
            EXPECT_EQ(p.ds_dalpha_rate.size(), 4);
        }
    }
}

TEST(BladeElementLists, SectionsGoToTheirElementsInOrder) {
    fixture_turbine turbine;
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const linear_model& lm = *result.model;
    const auto& blade = lm.substructure(3).body.back();
    const auto& aero = blade_aero(lm);
    // The next section number expected, counted from 1 and carried across elements. A section that
    // is skipped, repeated or out of order breaks the sequence.
    std::int32_t next = 1;
    for (std::size_t e = 0; e < blade.element.size(); ++e) {
        const auto& element = blade.element[e];
        ASSERT_EQ(element.aero_section.size(), static_cast<std::size_t>(element.naero_sections));
        for (std::size_t j = 0; j < element.aero_section.size(); ++j) {
            EXPECT_EQ(element.aero_section[j], next);
            const auto& s = aero.section[static_cast<std::size_t>(next - 1)];
            EXPECT_EQ(s.element, static_cast<std::int32_t>(e + 1));
            EXPECT_NEAR(element.aero_z[j], s.zrel * element.length, rounding);
            ++next;
        }
        // The DOF map's aerodynamic index: the first section on this
        // element or further out.
        std::int32_t first = aero.nsections + 1;
        // Sections are ordered from root to tip, so the first match is the innermost. If none lies
        // on this element or beyond, the index stays at nsections + 1, which is 7 for this blade.
        for (const auto& s : aero.section) {
            if (s.element >= static_cast<std::int32_t>(e + 1)) {
                // Subtracting the address of the first section gives the index. This depends on s
                // being a reference into the vector and not a copy.
                first = static_cast<std::int32_t>(&s - aero.section.data()) + 1;
                break;
            }
        }
        for (std::int32_t dof : element.dof) {
            EXPECT_EQ(lm.dof_map[static_cast<std::size_t>(dof - 1)].first_aero_section, first) << e;
        }
    }
    // Ending at 7 for six sections shows that none was left out of the element lists.
    EXPECT_EQ(next, aero.nsections + 1);
    for (const auto& element : lm.substructure(3).body.front().element) EXPECT_EQ(element.naero_sections, 0);
}

TEST(BladeElementLists, ASectionBeyondItsElementStopsTheTranslation) {
    // The rotor has one body with two 1 m elements, so element 1 covers 0 to 1 m and element 2
    // covers 1 to 2 m.
    linear_model lm = testing::make_linear_model({{{1.0}}, {{1.0}}, {{1.0, 1.0}}});
    lm.substructure(3).body_aero.resize(1);
    auto& aero = lm.substructure(3).body_aero.back();
    aero.section.resize(2);
    // Listed on element 1 by its element number but 1.5 m along the blade.
    aero.section[0].element = 1;
    aero.section[0].curve_s = 1.5;
    aero.section[1].element = 2;
    // 1.8 m does lie on element 2, so only the first section is out of place.
    aero.section[1].curve_s = 1.8;
    multibody::multibody_model model;
    operational_point_table points;
    multibody::analysis_settings settings;
    translation_services services;
    translation_context context{model, points, settings, lm, services};
    numerics::log_capture capture;
    // The step is called directly, so its exception reaches the test. In a full translation a
    // refused model shows up as a null result instead.
    EXPECT_THROW(build_blade_element_lists(context), translation_failure);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"Error: An aerodynamic calculation point is placed outside the element it should be on."});
}

}  // namespace
}  // namespace computation
