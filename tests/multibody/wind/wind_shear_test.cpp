/*
 * Checks how shear changes a wind vector, first with the closed-form profile laws and then with
 * tables read from a text file. The laws and the table shear add to the vector handed in, while
 * the turbulence variant overwrites it with factors. For the tables an init call must come first:
 * it reads the file from the current directory into the shear object, and the apply call then
 * interpolates there at a point given relative to the centre. A failed read is reported in the log
 * and leaves no table, after which the mean-shear apply call changes nothing.
 */
#include "multibody/wind/wind_shear.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "multibody/wind/wind_block.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::wind_vector;

// Profile speeds of order 10 m/s stored in single precision.
constexpr float wind_shear_tol = 2e-5f;

// Sets the speed and the reference height, which is the third component of the centre. The
// roughness length, exponent and gradient keep their defaults, so a test must set those its laws
// use.
multibody::wind_settings profile(double wsp, double h_ref) {
    multibody::wind_settings w;
    w.wsp = wsp;
    w.center_wind = {0.0, 0.0, h_ref};
    return w;
}

TEST(ShearProfiles, EachLawGivesWspAtTheReferenceHeight) {
    auto w = profile(10.0, 90.0);
    w.shear_roughness_length = 0.1;
    w.shear_power_exponent = 0.2;
    w.shear_gradient = 0.01;
    using law = void (*)(const multibody::wind_settings&, const wind_vector&, wind_vector&);
    for (law apply : {law{multibody::apply_constant_shear}, law{multibody::apply_log_shear},
                      law{multibody::apply_power_shear}, law{multibody::apply_linear_shear}}) {
        // Distinct non-zero start values separate adding from assigning: 1 + 10 = 11 in the first
        // component, while 2 and 3 must come through unchanged. The offsets 5 and -7 must have no
        // influence, as the laws depend on height alone.
        wind_vector u{1.0f, 2.0f, 3.0f};
        apply(w, {5.0f, -7.0f, 0.0f}, u);
        EXPECT_NEAR(u[0], 11.0f, wind_shear_tol);
        EXPECT_EQ(u[1], 2.0f);
        EXPECT_EQ(u[2], 3.0f);
    }
}

TEST(ShearProfiles, LawsAwayFromTheReferenceHeight) {
    auto w = profile(10.0, 90.0);
    w.shear_roughness_length = 0.1;
    w.shear_power_exponent = 0.2;
    w.shear_gradient = 0.01;
    struct law_case {
        void (*apply)(const multibody::wind_settings&, const wind_vector&, wind_vector&);
        float z;  // relative to the centre, up
        double expected;
    };
    // ln(90 / 0.1) = ln 900, about 6.80, normalises the log law to wsp at 90 m. At the held height
    // of 1e-6 the numerator is ln(1e-5), about -11.5, so the expected speed is negative, about
    // -16.9 m/s. The limit is written as 1e-6f widened to double so that the expected value
    // carries the same single-precision rounding.
    const double log_ref = std::log(90.0 / 0.1);
    const law_case cases[] = {
        // Power law at half the reference height: wsp 0.5^0.2 = 0.870551 wsp.
        {multibody::apply_power_shear, -45.0f, 8.70551},
        // At or below the ground the height ratio is held at 1e-6.
        {multibody::apply_power_shear, -90.0f, 10.0 * std::pow(static_cast<double>(1e-6f), 0.2)},
        {multibody::apply_power_shear, -120.0f, 10.0 * std::pow(static_cast<double>(1e-6f), 0.2)},
        {multibody::apply_log_shear, 30.0f, 10.0 * std::log(120.0 / 0.1) / log_ref},
        {multibody::apply_log_shear, -90.0f, 10.0 * std::log(static_cast<double>(1e-6f) / 0.1) / log_ref},
        // Linear: 10 m above the centre adds wsp + 0.1.
        {multibody::apply_linear_shear, 10.0f, 10.1},
        {multibody::apply_linear_shear, -40.0f, 9.6},
        {multibody::apply_constant_shear, -80.0f, 10.0},
    };
    for (const auto& c : cases) {
        wind_vector u{0.0f, 0.0f, 0.0f};
        c.apply(w, {0.0f, 0.0f, c.z}, u);
        // The tolerance is relative above 1 m/s and absolute below it, so the power-law floor
        // value of about 0.63 is held to 1e-5.
        EXPECT_NEAR(u[0], c.expected, 1e-5 * std::max(1.0, std::fabs(c.expected))) << c.z;
    }
}

// ny = 3 lateral positions, nz = 2 heights; the lateral table V comes first.
// The values of V, U and W differ so that a table read into the wrong place shows.
const char* const shear_file =
    "shear test file\n"
    "3 2\n"
    "lateral-component\n"
    "0.1 0.2 0.3\n"
    "0.4, 0.5, 0.6   rest of the line ignored\n"
    "longitudinal\n"
    "1.0 1.1\n"
    "1.2\n"  // a record continues on the next line
    "1.3 1.4 1.5\n"
    "vertical\n"
    "-0.1 -0.2 -0.3\n"
    "-0.4 -0.5 -0.6\n"
    "lateral-positions\n"
    "-50 left\n"
    "0 hub\n"
    "50 right\n"
    "heights\n"
    "40\n"
    "140\n";

// Writes the table text into its own scratch directory and prepares a shear object that names it.
// The name is relative, so a test must make dir the current directory before calling an init
// function.
struct shear_fixture {
    k2test::scratch_dir dir;
    multibody::user_defined_shear_type shear;
    std::array<double, 3> center{0.0, 0.0, 90.0};  // h_ref 90 m

    explicit shear_fixture(const std::string& text, const char* on_disk = "Shear.DAT") {
        dir.write(on_disk, text);
        shear.active = -1;
        shear.file_name = "shear.dat";  // lower-cased by the reader; the file is found case-insensitively
    }
};

TEST(UserDefinedShear, ReadsTablesInFileOrderAndScalesByWsp) {
    shear_fixture f(shear_file);
    k2test::cwd_guard cwd(f.dir.path());
    numerics::log_capture log;
    multibody::init_user_defined_shear(f.shear, 10.0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{" Initialization of user defined shear",
                                                     " Succes opening shear.dat"}));
    ASSERT_TRUE(f.shear.has_table());
    EXPECT_EQ(f.shear.ny, 3);
    EXPECT_EQ(f.shear.nz, 2);
    EXPECT_EQ(f.shear.yp, (std::vector<float>{-50, 0, 50}));
    EXPECT_EQ(f.shear.zp, (std::vector<float>{40, 140}));

    struct point_case {
        float y, z;     // relative to the centre
        float u, v, w;  // expected additions [m/s]
        bool outside;
    };
    // Heights are z + 90 and table values are multiplied by wsp = 10. For {25, 0} the U corners
    // 1.1, 1.2, 1.4 and 1.5 average 1.3, giving 13. For {25, -90} the height 0 is held at 40,
    // leaving (1.1 + 1.2) / 2 = 1.15, or 11.5.
    const point_case cases[] = {
        {0, -50, 11, 2, -2, false},      // grid point (yp 0, zp 40)
        {25, 0, 13, 4, -4, false},       // centre of a cell: the mean of its corners
        {-50, 50, 13, 4, -4, false},     // on the grid's edges: inside, no message
        {25, -90, 11.5, 2.5, -2.5, true},  // below zp(1): row 1 along y
        {100, 110, 15, 6, -6, true},     // beyond both: the corner value
    };
    for (const auto& c : cases) {
        // A new capture for each point makes the count belong to that point alone. The last case
        // exceeds both limits and must still log one message, not one per direction.
        numerics::log_capture point_log;
        wind_vector u{1.0f, 1.0f, 1.0f};
        multibody::apply_user_defined_shear(f.shear, f.center, {0.0f, c.y, c.z}, u);
        EXPECT_NEAR(u[0], 1 + c.u, wind_shear_tol) << c.y << " " << c.z;
        EXPECT_NEAR(u[1], 1 + c.v, wind_shear_tol) << c.y << " " << c.z;
        EXPECT_NEAR(u[2], 1 + c.w, wind_shear_tol) << c.y << " " << c.z;
        EXPECT_EQ(point_log.count("*** ERROR *** Out of limits in user defined shear field - limit value used"),
                  c.outside ? 1 : 0);
    }
}

TEST(UserDefinedShear, TurbulenceShearSetsTheFactors) {
    shear_fixture f(shear_file);
    k2test::cwd_guard cwd(f.dir.path());
    numerics::log_capture log;
    multibody::init_user_defined_shear_turbulence(f.shear);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{" Succes opening shear.dat"}));
    wind_vector factors{1.0f, 1.0f, 1.0f};
    // Unscaled file values, and the factors become them (not 1 plus them).
    multibody::apply_user_defined_shear_turbulence(f.shear, f.center, {0.0f, 25.0f, 0.0f}, factors);
    EXPECT_NEAR(factors[0], 1.3f, 1e-6f);
    EXPECT_NEAR(factors[1], 0.4f, 1e-6f);
    EXPECT_NEAR(factors[2], -0.4f, 1e-6f);
    // Height 290 lies above the last row at 140. The first call was inside the grid, so the single
    // message counted over the whole test comes from this one.
    multibody::apply_user_defined_shear_turbulence(f.shear, f.center, {0.0f, 0.0f, 200.0f}, factors);
    EXPECT_EQ(log.count("Out of limits in user defined turbulence shear field - limit value used"), 1);
}

TEST(UserDefinedShear, MissingFileLeavesNoTables) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    multibody::user_defined_shear_type shear;
    shear.active = -1;
    shear.file_name = "nofile.dat";
    numerics::log_capture log;
    multibody::init_user_defined_shear(shear, 10.0);
    multibody::init_user_defined_shear_turbulence(shear);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               " Initialization of user defined shear",
                               " *** ERROR ***  opening user defined shear file nofile.dat",
                               " *** ERROR *** Error opening user defined turbulence shear file nofile.dat"}));
    // The failed read does not reset active, so the unchanged vector below depends on the absence
    // of tables and not on this flag.
    EXPECT_EQ(shear.active, -1);
    EXPECT_FALSE(shear.has_table());
    wind_vector u{1.0f, 2.0f, 3.0f};
    multibody::apply_user_defined_shear(shear, {0, 0, 90}, {0, 0, 0}, u);
    EXPECT_EQ(u, (wind_vector{1.0f, 2.0f, 3.0f}));
}

TEST(UserDefinedShear, FilesThatCannotBeInterpolatedAreRefused) {
    const std::string good = shear_file;
    // Edits the first occurrence in a new copy of the good text, so damage does not add up between
    // cases. The searched text must exist, otherwise replace throws std::out_of_range.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct bad_case {
        const char* what;
        std::string text;
    };
    // The first case is complete for its counts, so the single lateral position is its only
    // defect: interpolation needs two. With 3 2000000000 the table size is 6e9, beyond a 32-bit
    // int. With counts one too high, reading runs into the heading "longitudinal" where a number
    // is due.
    std::vector<bad_case> cases = {
        {"one lateral position", "t\n1 2\nv\n1\n1\nu\n1\n1\nw\n1\n1\ny\n0\nz\n40\n140\n"},
        {"no heights", replaced("3 2", "3 0")},
        {"unordered lateral positions", replaced("0 hub", "-60 hub")},
        {"repeated height", replaced("140\n", "40\n")},
        {"null value", replaced("1.3 1.4 1.5", "1.3,,1.5")},
        {"slash ends the record early", replaced("-0.4 -0.5 -0.6", "-0.4 /")},
        {"not a number", replaced("0.2 0.3", "0.2 x.3")},
        {"file ends early", good.substr(0, good.find("heights"))},
        {"counts the file cannot hold", replaced("3 2", "3 2000000000")},
        {"one height more than the file holds", replaced("3 2", "3 3")},
        {"one lateral position more", replaced("3 2", "4 2")},
    };
    // Each count damaged the ways a text editor or a cut copy damages it.
    for (const char* damage : {"-1", "0", "2147483647", "2147483648", "1e308", "nan"}) {
        // 2147483647 is the largest 32-bit int and 2147483648 the first value past it, so both
        // sides of that limit are tried for each count.
        cases.push_back({"damaged lateral count", replaced("3 2", std::string(damage) + " 2")});
        cases.push_back({"damaged vertical count", replaced("3 2", "3 " + std::string(damage))});
    }
    for (const auto& c : cases) {
        // The damaged-count cases share a label, so the trace adds the title and up to eight
        // characters of the count line.
        SCOPED_TRACE(c.text.substr(0, 24));
        shear_fixture f(c.text);
        k2test::cwd_guard cwd(f.dir.path());
        numerics::log_capture log;
        multibody::init_user_defined_shear(f.shear, 10.0);
        EXPECT_TRUE(log.contains("*** ERROR *** Error reading user defined shear file shear.dat")) << c.what;
        EXPECT_FALSE(f.shear.has_table()) << c.what;
        // Some cases fail late: the file cut before "heights" still holds all three tables and the
        // lateral positions. What was read before the failure must not remain in the object.
        EXPECT_TRUE(f.shear.u.empty() && f.shear.yp.empty() && f.shear.zp.empty()) << c.what;
        wind_vector u{1.0f, 2.0f, 3.0f};
        multibody::apply_user_defined_shear(f.shear, f.center, {0, 0, 0}, u);
        EXPECT_EQ(u, (wind_vector{1.0f, 2.0f, 3.0f})) << c.what;
    }
}

}  // namespace
