#include "multibody/aero/aero_profile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <numbers>

#include "multibody/aero/aero_rotor.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

using std::numbers::pi;

std::string aero_profile_fixture(const char* name) { return (k2test::fixtures_dir() / "aero" / name).string(); }

// Read without a log capture of their own (captures do not nest): their
// "Succes opening" lines go to whatever capture the test holds.
multibody::ae_data_type fixture_ae() {
    multibody::ae_data_type ae;
    EXPECT_TRUE(multibody::read_ae_file(ae, aero_profile_fixture("blade.ae"), 11));
    return ae;
}

multibody::pc_data_type fixture_pc() {
    multibody::pc_data_type pc;
    EXPECT_TRUE(multibody::read_pc_file(pc, aero_profile_fixture("blade.pc"), 12, pi));
    return pc;
}

// A blade of the given ae set with sections at these distances along it, each
// with a fresh profile record.
multibody::aero_blade_type blade_at(int ae_set, const std::vector<double>& distances) {
    multibody::aero_blade_type blade;
    blade.ae_set = ae_set;
    blade.nsec = static_cast<int>(distances.size());
    blade.sections.resize(distances.size());
    for (std::size_t i = 0; i < distances.size(); ++i) {
        blade.sections[i].distance = distances[i];
        blade.sections[i].profile = std::make_unique<multibody::aero_profile_type>(multibody::default_profile_record());
    }
    return blade;
}

TEST(ProfileGrid, DefaultRecord) {
    const auto p = multibody::default_profile_record();
    EXPECT_EQ(p.n_alpha, 360);
    EXPECT_EQ(p.alpha_step, 0.017453292519944444);
    EXPECT_NE(p.alpha_step, pi / 180.0);
    EXPECT_EQ(p.chord, 0.0f);
    EXPECT_TRUE(p.cl.empty() && p.cd.empty() && p.cm.empty());
    // Point 181 lies just above zero, point 360 one step short of pi.
    EXPECT_NEAR(180 * p.alpha_step - pi, 2.07e-13, 0.01e-13);
    EXPECT_EQ(359 * p.alpha_step - pi, 3.124139361070262);
}

TEST(BladeProfiles, TableRowsAreReproducedAtTheirRadiusAndThickness) {
    const auto ae = fixture_ae();
    const auto pc = fixture_pc();
    // Relative radii 0.25 and 1 are rows 2 and 3 of ae set 1 exactly.
    auto blade = blade_at(1, {10.0, 40.0});
    multibody::interpolate_blade_profiles(blade, ae, pc, pi);

    const auto& mid = *blade.sections[0].profile;
    EXPECT_EQ(mid.chord, 2.5f);
    EXPECT_EQ(mid.thickness, 40.0f);
    EXPECT_EQ(mid.half_chord_arm, Eigen::Vector3d(1.25, 0.0, 0.0));
    ASSERT_EQ(mid.cl.size(), 360u);
    ASSERT_EQ(mid.cd.size(), 360u);
    ASSERT_EQ(mid.cm.size(), 360u);
    // Grid point 181 (2e-13 rad) meets the 0 degree row of the 40 % table
    // (table 2): single precision of that row.
    EXPECT_FLOAT_EQ(mid.cl[180], 0.1f);
    EXPECT_FLOAT_EQ(mid.cd[180], 0.02f);
    EXPECT_FLOAT_EQ(mid.cm[180], -0.04f);
    // -10 degrees is no grid point of a table row exactly: grid point 171 lies
    // at -10 degrees plus 1.9e-12 rad.
    EXPECT_NEAR(mid.cl[170], -0.6, 1e-6);

    // The tip has the thickness of the first table: its values.
    const auto& tip = *blade.sections[1].profile;
    EXPECT_EQ(tip.chord, 1.0f);
    EXPECT_EQ(tip.thickness, 24.0f);
    EXPECT_FLOAT_EQ(tip.cl[180], 0.2f);
    EXPECT_FLOAT_EQ(tip.cm[180], -0.05f);
    // Half way between the 0 and 10 degree rows (grid point 186 at 5 deg).
    EXPECT_NEAR(tip.cl[185], 0.7, 1e-6);
    // Point 1 at -pi, just inside the -180 degree row of the table.
    EXPECT_NEAR(tip.cd[0], 0.5, 1e-6);
}

TEST(BladeProfiles, ThicknessAndSpanwiseInterpolation) {
    const auto ae = fixture_ae();
    const auto pc = fixture_pc();
    // Set 2 of the ae file: root row on pc set 1 at 60 %, tip row on pc set 2 at 24 %.
    auto blade = blade_at(2, {20.0, 40.0});
    multibody::interpolate_blade_profiles(blade, ae, pc, pi);
    const auto& p = *blade.sections[0].profile;
    EXPECT_EQ(p.chord, 1.5f);
    EXPECT_EQ(p.thickness, 42.0f);
    // At 0 degrees: pc set 1 between its 40 % and 100 % tables:
    // Cl 0.1 + (42 - 40) / 60 * (0 - 0.1); pc set 2 between 24 % and 100 %:
    // 0.4 + (42 - 24) / 76 * (0 - 0.4); the section takes their mean (x = 0.5).
    const double set1 = 0.1 - 2.0 / 60.0 * 0.1;
    const double set2 = 0.4 - 18.0 / 76.0 * 0.4;
    EXPECT_NEAR(p.cl[180], 0.5 * (set1 + set2), 2e-7);
    const double cd1 = 0.02 + 2.0 / 60.0 * (1.0 - 0.02);
    const double cd2 = 0.01 + 18.0 / 76.0 * (1.2 - 0.01);
    EXPECT_NEAR(p.cd[180], 0.5 * (cd1 + cd2), 2e-7);
}

TEST(BladeProfiles, DataLimitsStopTheRun) {
    const auto ae = fixture_ae();
    const auto pc = fixture_pc();
    numerics::log_capture log;

    // The root of ae set 1 extrapolates to 123 % thickness, above every table.
    auto thick = blade_at(1, {0.0, 40.0});
    EXPECT_THROW(multibody::interpolate_blade_profiles(thick, ae, pc, pi), numerics::model_error);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind(" *** ERROR *** error finding thickness 123.3", 0), 0u);
    EXPECT_TRUE(log.lines()[0].ends_with(" in profile coefficient file"));

    log.clear();
    auto no_set = blade_at(3, {0.0, 40.0});
    EXPECT_THROW(multibody::interpolate_blade_profiles(no_set, ae, pc, pi), numerics::model_error);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               " *** ERROR *** Requested blade _ae set number not found in _ae file",
                               " *** ERROR *** The model is not opened"}));

    // An ae row naming a pc set the pc file does not have.
    log.clear();
    auto ae_bad = ae;
    ae_bad.sets[0].pc_set[2] = 9;
    auto tip = blade_at(1, {10.0, 40.0});
    EXPECT_THROW(multibody::interpolate_blade_profiles(tip, ae_bad, pc, pi), numerics::model_error);
    EXPECT_TRUE(log.contains("Requested profile set 9 not found in profile coefficient file"));
}

// A rotor of 3 blades with 2 sections each, built from the fixture files.
struct three_blades {
    multibody::aero_rotor_type rotor;
    multibody::aero_input_type input;
    three_blades() {
        rotor.nblades = 3;
        for (int b = 0; b < 3; ++b) rotor.blades.push_back(blade_at(1, {10.0, 40.0}));
        input.pc_filename = aero_profile_fixture("blade.pc");
    }
};

TEST(ProfileCoefficients, BuildsEveryProfileAndWritesTheOutputFile) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    three_blades r;
    r.input.output_profile_coef_filename = "res/out/profiles.dat";
    numerics::log_capture log;
    auto ae = fixture_ae();
    log.clear();
    multibody::init_profile_coefficients(r.rotor, r.input, ae, pi, "lib 1.0   ");
    EXPECT_EQ(log.lines(), std::vector<std::string>{" Succes opening " + aero_profile_fixture("blade.pc")});
    EXPECT_EQ(ae.nsets, 0);  // released
    EXPECT_TRUE(ae.sets.empty());
    for (const auto& blade : r.rotor.blades) {
        for (const auto& section : blade.sections) EXPECT_EQ(section.profile->cl.size(), 360u);
    }

    std::vector<std::string> text;
    {
        std::istringstream in(k2test::read_file(dir.path() / "res/out/profiles.dat"));
        for (std::string line; std::getline(in, line);) text.push_back(line);
    }
    // 1 version line, then per blade 3 blocks of 6 header and 360 table lines.
    ASSERT_EQ(text.size(), 3295u);
    EXPECT_EQ(text[0], "Version ID : lib 1.0");
    EXPECT_EQ(text[1], std::string(120, '_'));
    EXPECT_EQ(text[2], "Blade number:    1");
    EXPECT_EQ(text[3], "# Cl-static");
    EXPECT_EQ(text[4], "# r [m]");
    EXPECT_EQ(text[5], " alfa[r]-r[m]  1.00000E+01  4.00000E+01");
    EXPECT_EQ(text[6], "            0            1            2");
    EXPECT_EQ(text[7].substr(0, 13), " -3.14159E+00");
    EXPECT_EQ(text[7].size(), 39u);  // the angle and two sections in 13-character columns
    // Grid point 181: Cl of the 40 % and 24 % tables at 0 degrees.
    EXPECT_EQ(text[187], "  2.06946E-13  1.00000E-01  2.00000E-01");
    EXPECT_EQ(text[1 + 366], std::string(120, '_'));
    EXPECT_EQ(text[1 + 366 + 2], "# Cd-static");
    EXPECT_EQ(text[1 + 2 * 366 + 2], "# Cm-static");
    EXPECT_EQ(text[1 + 3 * 366 + 1], "Blade number:    2");
    EXPECT_EQ(text[1 + 8 * 366 + 2], "# Cm-static");
}

TEST(ProfileCoefficients, LinesContinueAfter500Fields) {
    k2test::scratch_dir dir;
    multibody::aero_rotor_type rotor;
    std::vector<double> distances;
    for (int i = 0; i < 600; ++i) distances.push_back(i);
    rotor.blades.push_back(blade_at(1, distances));
    for (auto& section : rotor.blades[0].sections) {
        section.profile->cl.assign(360, 0.5f);
        section.profile->cd.assign(360, 0.5f);
        section.profile->cm.assign(360, 0.5f);
    }
    const auto path = dir.path() / "p.dat";
    ASSERT_TRUE(multibody::profile_coefficients_output_file(rotor, path.string(), pi, "v"));
    std::vector<std::string> text;
    std::istringstream in(k2test::read_file(path));
    for (std::string line; std::getline(in, line);) text.push_back(line);
    // Radii: the label and 500 fields, then 100; section numbers 0..600 and
    // table lines (angle and 600 values): 500 and 101 fields.
    ASSERT_EQ(text.size(), 1u + 3u * (4u + 2u + 2u + 2u * 360u));
    EXPECT_EQ(text[5].size(), 13u + 500u * 13u);
    EXPECT_TRUE(text[5].starts_with(" alfa[r]-r[m]  0.00000E+00"));
    EXPECT_TRUE(text[5].ends_with("  4.99000E+02"));
    EXPECT_TRUE(text[6].starts_with("  5.00000E+02"));  // no label on the continuation
    EXPECT_EQ(text[6].size(), 100u * 13u);
    EXPECT_EQ(text[7].size(), 500u * 13u);
    EXPECT_EQ(text[8].size(), 101u * 13u);
    EXPECT_TRUE(text[8].ends_with("          600"));
    EXPECT_EQ(text[9].size(), 500u * 13u);
    EXPECT_EQ(text[10].size(), 101u * 13u);
}

TEST(ProfileCoefficients, FailuresLeaveNoDataBehind) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    numerics::log_capture log;
    const auto ae_read = fixture_ae();

    // No output file requested: none written, no folder made.
    three_blades plain;
    auto ae = ae_read;
    multibody::init_profile_coefficients(plain.rotor, plain.input, ae, pi, "v");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // An output file that cannot be opened: reported, the profiles are complete.
    three_blades blocked;
    dir.write("blocked", "a file where a folder is needed");
    blocked.input.output_profile_coef_filename = "blocked/profiles.dat";
    ae = ae_read;
    log.clear();
    multibody::init_profile_coefficients(blocked.rotor, blocked.input, ae, pi, "v");
    EXPECT_TRUE(log.contains("*** ERROR *** Error opening out output profile coefficients file"));
    EXPECT_EQ(blocked.rotor.blades[2].sections[1].profile->cl.size(), 360u);
    EXPECT_EQ(ae.nsets, 0);

    // A missing pc file stops the run; the ae data are released all the same.
    three_blades missing;
    missing.input.pc_filename = "none.pc";
    ae = ae_read;
    log.clear();
    EXPECT_THROW(multibody::init_profile_coefficients(missing.rotor, missing.input, ae, pi, "v"),
                 numerics::model_error);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{" *** ERROR *** Error opening PC data file none.pc",
                                                     " *** ERROR *** The model is not opened"}));
    EXPECT_EQ(ae.nsets, 0);
}

// A pc table of no rows gives no coefficients. In a set that no blade takes
// its profiles from it is read as it stands, and the profiles are those of
// the file without that set, bit for bit; in a set that the ae rows of any
// blade name, the file is refused at the table's header.
TEST(ProfileCoefficients, TableOfNoRowsIsRefusedOnlyInASetTheBladesUse) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    // pc set 1 of the fixture (lines 2 to 17), and a set 2 whose first table
    // declares no rows: the line after its header is the next table's.
    const std::string fixture = k2test::read_file(aero_profile_fixture("blade.pc"));
    const std::size_t begin = fixture.find('\n') + 1;
    const std::size_t end = fixture.find("\n2\n1 3 24.0") + 1;
    const std::string set_1 = fixture.substr(begin, end - begin);
    dir.write("one_set.pc", "1\n" + set_1);
    dir.write("no_rows.pc", "2\n" + set_1 + "2\n1 0 24.0 no rows\n2 2 100.0\n-180 0 1 0\n180 0 1 0\n");
    numerics::log_capture log;
    const auto ae_read = fixture_ae();

    // Every blade on ae set 1, whose rows name pc set 1 only.
    const auto profiles = [&](const char* pc_file) {
        three_blades r;
        r.input.pc_filename = pc_file;
        auto ae = ae_read;
        log.clear();
        multibody::init_profile_coefficients(r.rotor, r.input, ae, pi, "v");
        EXPECT_EQ(log.lines(), std::vector<std::string>{std::string(" Succes opening ") + pc_file});
        std::vector<multibody::aero_profile_type> all;
        for (const auto& blade : r.rotor.blades) {
            for (const auto& section : blade.sections) all.push_back(*section.profile);
        }
        return all;
    };
    const auto without = profiles("one_set.pc");
    const auto with_unused = profiles("no_rows.pc");
    ASSERT_EQ(with_unused.size(), without.size());
    for (std::size_t i = 0; i < without.size(); ++i) {
        EXPECT_EQ(with_unused[i].chord, without[i].chord);
        EXPECT_EQ(with_unused[i].thickness, without[i].thickness);
        EXPECT_EQ(with_unused[i].cl, without[i].cl);
        EXPECT_EQ(with_unused[i].cd, without[i].cd);
        EXPECT_EQ(with_unused[i].cm, without[i].cm);
    }
    // The section at 10 m has the 40 % table's Cl of 0.1 at 0 degrees.
    EXPECT_FLOAT_EQ(with_unused[0].cl[180], 0.1f);

    // The third blade on ae set 2, whose tip row names pc set 2.
    three_blades mixed;
    mixed.rotor.blades[2] = blade_at(2, {20.0, 40.0});
    mixed.input.pc_filename = "no_rows.pc";
    auto ae = ae_read;
    log.clear();
    EXPECT_THROW(multibody::init_profile_coefficients(mixed.rotor, mixed.input, ae, pi, "v"), numerics::model_error);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  " Succes opening no_rows.pc",
                  " *** ERROR *** PC file no_rows.pc, set 2, table 1 (line 19), column 2: row count 0 is below 1",
                  " *** ERROR *** Error during read of PC file", " *** ERROR *** The model is not opened"}));
    EXPECT_EQ(ae.nsets, 0);
}

// An ae row whose relative thickness lies outside the tables of the pc set it
// names gets a warning that says what the lookup does with it. Below the
// thinnest table the section takes the thickness as it is, extrapolated
// linearly from the two thinnest tables; a row above the thickest table warns
// that a section that thick stops the lookup (the sections here lie at rows 2
// and 3, so the run goes on).
TEST(ProfileCoefficients, ThicknessOutsideTheTablesIsWarnedWithWhatTheLookupTakes) {
    numerics::log_capture log;
    three_blades r;
    r.input.ae_filename = "blade.ae";
    auto ae = fixture_ae();
    ae.sets[0].thickness[0] = 101.0f;  // tables of pc set 1: 24, 40 and 100
    ae.sets[0].thickness[2] = 18.0f;
    log.clear();
    multibody::init_profile_coefficients(r.rotor, r.input, ae, pi, "v");
    const std::string head = " *** WARNING *** AE file blade.ae, set 1, row ";
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  " Succes opening " + aero_profile_fixture("blade.pc"),
                  head + "1: relative thickness 101 is above the tables of profile set 1 (24 to 100) - the lookup "
                         "takes no thickness more than 1e-4 above 100 and stops at a section thicker than that",
                  head + "3: relative thickness 18 is below the tables of profile set 1 (24 to 100) - the lookup "
                         "takes 18 and extrapolates linearly from the tables at 24 and 40"}));
    // The blades share the ae set: one warning per row, not per blade.
    const auto& tip = *r.rotor.blades[0].sections[1].profile;
    EXPECT_EQ(tip.thickness, 18.0f);
    // Cl at 0 deg: 0.2 at 24 %, 0.1 at 40 %, extrapolated to 18 %.
    EXPECT_NEAR(tip.cl[180], 0.2 + (18.0 - 24.0) / (40.0 - 24.0) * (0.1 - 0.2), 1e-6);
}

}  // namespace
