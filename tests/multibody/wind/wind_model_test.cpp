/*
 * Checks the wind field in both frames: the rotation between global and wind axes, init_wind, the
 * velocity at a point, the export of turbulence planes and the closing of files. The usual path is
 * constant_wind, changes to the settings, init, then velocity. init_wind builds the rotation
 * matrices and derived constants that the velocity needs, so it has to come first. Turbulence and
 * tower shadow enter through callables in wind.links; several tests put in lambdas with known
 * values, and the last two let init_wind link real models. A velocity call may rebuild the
 * rotation stored in the wind input, which is why tests build their own.
 */
#include "multibody/wind/wind_model.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"
#include "turbulence_test_files.hpp"

namespace {

using multibody::wind_vector;
using vec3 = std::array<double, 3>;

// The settings hold angles in radians; the conversion from degrees belongs to the block reader,
// which these tests bypass.
constexpr double deg = std::numbers::pi / 180.0;
// The wind frame carries velocities in single precision: results of order
// 10 m/s agree to a few float ulps.
constexpr double speed_tol = 1e-5;

// A wind with constant shear, centre 90 m above the ground (global z down).
multibody::wind_input constant_wind(double wsp, vec3 rotations_deg = {0, 0, 0}) {
    // Fills settings and nothing else. init_wind is left to the caller so that switches such as
    // horizontal_input, which it evaluates, can still be changed.
    multibody::wind_input wind;
    auto& w = wind.settings;
    w.wsp = wsp;
    w.shear_type = 1;
    w.center_pos0 = {0.0, 0.0, -90.0};
    for (int i = 0; i < 3; ++i) w.windfield_rotations[i] = rotations_deg[i] * deg;
    return wind;
}

void init(multibody::wind_input& wind, double length = 100.0) {
    // Swallows the initialisation messages; tests that compare them call init_wind directly.
    numerics::log_capture quiet;
    multibody::init_wind(wind, length);
}

// The wind is taken by non-const reference because the calculation can leave a rebuilt rotation in
// it. Tower shadow is off unless asked for.
vec3 velocity(multibody::wind_input& wind, const vec3& x, double time = 0.0, bool tower_shadow = false) {
    vec3 v{};
    multibody::compute_wind_velocity(wind, time, x, v, tower_shadow);
    return v;
}

TEST(WindRotation, ZeroAnglesSwapTheHorizontalAxesAndTurnTheVertical) {
    Eigen::Matrix3d to_global, to_wind;
    multibody::build_wind_rotation(0, 0, 0, to_global, to_wind);
    Eigen::Matrix3d expected;
    // Eigen fills the matrix row by row: the first wind axis is global y, the second global x and
    // the third points up, against global z. The matrix is symmetric, so both directions have the
    // same entries at zero angles.
    expected << 0, 1, 0, 1, 0, 0, 0, 0, -1;  // columns (0,1,0), (1,0,0), (0,0,-1)
    EXPECT_EQ(to_wind, expected);
    EXPECT_EQ(to_global, expected.transpose());
}

TEST(WindRotation, OrthonormalWithDeterminantOneForAnyAngles) {
    // The fixed seed makes failures repeatable. The angles span two full turns either way, so
    // negative values and values beyond one turn are covered.
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> angle(-2 * std::numbers::pi, 2 * std::numbers::pi);
    for (int n = 0; n < 200; ++n) {
        Eigen::Matrix3d to_global, to_wind;
        multibody::build_wind_rotation(angle(random), angle(random), angle(random), to_global, to_wind);
        // Products of unit-size terms: a few double ulps.
        EXPECT_TRUE((to_wind * to_wind.transpose()).isApprox(Eigen::Matrix3d::Identity(), 1e-14));
        EXPECT_NEAR(to_wind.determinant(), 1.0, 1e-14);
        // Exact, because transposing involves no arithmetic.
        EXPECT_EQ(to_global, to_wind.transpose());
    }
}

// With -1 the given wsp is taken as the horizontal part and is divided by the cosine of the tilt:
// 10 / cos(8 degrees) = 10.0983. The values 0 and 1 both leave it at 10, so -1 is what switches
// the conversion on.
TEST(WindInit, HorizontalInputTurnsWspAlongTheTiltedField) {
    struct horizontal_case {
        int horizontal_input;
        double wsp;
    };
    for (const auto c : {horizontal_case{-1, 10.0983}, horizontal_case{1, 10.0}, horizontal_case{0, 10.0}}) {
        auto wind = constant_wind(10.0, {0, 8, 0});
        wind.settings.horizontal_input = c.horizontal_input;
        init(wind);
        EXPECT_NEAR(wind.settings.wsp, c.wsp, 5e-5) << c.horizontal_input;
    }
}

TEST(WindInit, LogLinesCentreAndShearConstants) {
    auto wind = constant_wind(10.0);
    wind.settings.shear_type = 3;
    wind.settings.shear_parameter = 0.2;
    numerics::log_capture log;
    multibody::init_wind(wind, 100.0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{" Initialization of wind"});
    // The centre (0, 0, -90) passes through the rotation, whose third axis is reversed, and comes
    // out at +90.
    EXPECT_EQ(wind.settings.center_wind, (vec3{0, 0, 90}));  // 90 m up in the wind frame
    // The meaning of shear_parameter depends on the shear type: type 3 puts it into the exponent,
    // and the other two constants stay 0.
    EXPECT_EQ(wind.settings.shear_power_exponent, 0.2);
    EXPECT_EQ(wind.settings.shear_roughness_length, 0.0);
    EXPECT_EQ(wind.settings.shear_gradient, 0.0);

    struct constant_case {
        int type;
        // A pointer to member lets one loop check a different field per type: the roughness length
        // for 2 and the gradient for 4.
        double multibody::wind_settings::*field;
    };
    for (const auto c : {constant_case{2, &multibody::wind_settings::shear_roughness_length},
                         constant_case{4, &multibody::wind_settings::shear_gradient}}) {
        auto other = constant_wind(10.0);
        other.settings.shear_type = c.type;
        other.settings.shear_parameter = 0.7;
        init(other);
        EXPECT_EQ(other.settings.*c.field, 0.7);
        EXPECT_EQ(other.settings.shear_power_exponent, 0.0);
    }
}

// The check on the start time comes before the rotation and the wsp conversion. A start of 10
// against a length of 0 therefore leaves both matrices zero and wsp at 10, although the tilt with
// horizontal_input -1 would otherwise have given 10.0983.
TEST(WindInit, TurbulenceStartBeyondTheSimulationStopsTheInitialisation) {
    // A model without simulation block has the length 0.
    auto wind = constant_wind(10.0, {0, 8, 0});
    wind.settings.horizontal_input = -1;
    wind.settings.scale_time_start = 10.0;
    numerics::log_capture log;
    multibody::init_wind(wind, 0.0);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{" Initialization of wind",
                                        " *** ERROR *** Turbulence scale_time_start > simulation length"}));
    EXPECT_EQ(wind.global_to_wind, Eigen::Matrix3d::Zero());
    EXPECT_EQ(wind.wind_to_global, Eigen::Matrix3d::Zero());
    EXPECT_EQ(wind.settings.wsp, 10.0);
}

TEST(WindInit, UserDefinedShearTablesUseTheTurnedWsp) {
    // All three tables 1.0: wsp is added to each wind component inside the
    // grid, with wsp already turned along the tilted field.
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    dir.write("ones.dat",
              "ones\n2 2\nv\n1 1\n1 1\nu\n1 1\n1 1\nw\n1 1\n1 1\ny\n-100\n100\nz\n0\n200\n");
    auto wind = constant_wind(10.0, {0, 8, 0});
    // No built-in shear profile, so the tables alone make the velocity and each component is 1.0
    // times wsp.
    wind.settings.shear_type = 0;
    wind.settings.horizontal_input = -1;
    wind.settings.user_defined_shear.active = -1;
    wind.settings.user_defined_shear.file_name = "ones.dat";
    numerics::log_capture log;
    multibody::init_wind(wind, 100.0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{" Initialization of wind", " Initialization of user defined shear",
                                                     " Succes opening ones.dat"}));
    // The converted speed, 10.0983; an unconverted 10 would miss it by far more than the
    // tolerance.
    const double wsp = 10.0 / std::cos(8 * deg);
    for (const vec3& x : {vec3{0, 0, -90}, vec3{50, 20, -150}}) {
        const vec3 v = velocity(wind, x);
        // velocity returns global components, so they are turned back before being compared with
        // the tables' wind axes.
        const Eigen::Vector3d u = wind.global_to_wind * Eigen::Vector3d(v[0], v[1], v[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(u(i), wsp, speed_tol);
    }
    // The capture is still active during the velocity calls, so this shows that both points lie
    // inside the table grid.
    EXPECT_EQ(log.count("Out of limits"), 0);
}

TEST(WindVelocity, ConstantShearBlowsAlongGlobalY) {
    auto wind = constant_wind(12.0);
    init(wind);
    for (const vec3& x : {vec3{0, 0, -90}, vec3{30, -200, 0}, vec3{-5, 7, -150}}) {
        const vec3 v = velocity(wind, x);
        // Exact equality works because 12 has an exact float value and the rotation entries are 0
        // and plus or minus 1. The points differ in height and distance, which constant shear must
        // ignore.
        EXPECT_EQ(v, (vec3{0.0, 12.0, 0.0}));
    }
}

// The wind-frame position handed to the turbulence model, and the velocity.
struct probe {
    wind_vector p{};
    vec3 v{};
};

probe probe_at(multibody::wind_input& wind, const vec3& x) {
    probe result;
    // The turbulence link is called just for a turbulence format other than 0, so the probe has to
    // switch one on.
    wind.settings.turb_format = 1;
    // Notes the position it is given and returns zero turbulence, so that the velocity remains
    // that of the mean wind.
    wind.links.turbulence = [&result](double, const wind_vector& p, wind_vector& t) {
        result.p = p;
        t = {0.0f, 0.0f, 0.0f};
    };
    result.v = velocity(wind, x);
    return result;
}

TEST(WindVelocity, TiltedWindHasTheGivenHorizontalSpeedAndPointsAlongItsFirstAxis) {
    // Yaw 30, tilt 8, roll 20 degrees, wsp 10 given as the horizontal speed.
    auto wind = constant_wind(10.0, {30, 8, 20});
    // Set before init, which turns the horizontal 10 m/s into 10.0983 m/s along the tilted axis.
    wind.settings.horizontal_input = -1;
    init(wind);
    const vec3 centre{0, 0, -90};
    const probe at_centre = probe_at(wind, centre);
    const vec3 v = at_centre.v;
    const double speed = std::hypot(v[0], v[1], v[2]);
    EXPECT_NEAR(speed, 10.0 / std::cos(8 * deg), speed_tol);
    EXPECT_NEAR(std::hypot(v[0], v[1]), 10.0, speed_tol);
    // Yaw 30 degrees about the vertical from global y towards -x; the tilt
    // lifts the wind (global z points down).
    EXPECT_NEAR(v[0], -10.0 * std::sin(30 * deg), speed_tol);
    // With numbers, the global velocity is (-5, 8.6603, -1.4054): the first two give 10
    // horizontally, and all three give 10.0983. The roll turns the field about the wind direction
    // and does not show here.
    EXPECT_NEAR(v[1], 10.0 * std::cos(30 * deg), speed_tol);
    EXPECT_NEAR(v[2], -10.0 * std::tan(8 * deg), speed_tol);
    // A point 50 m downstream along the wind lies on the first wind axis, and
    // one 10 m straight up has the wind-frame height 10 cos(tilt).
    const vec3 downstream{centre[0] + 5 * v[0] / speed * 10, centre[1] + 5 * v[1] / speed * 10,
                          centre[2] + 5 * v[2] / speed * 10};
    // The velocity divided by its speed is a unit vector, and 5 times 10 makes it 50 m long. The
    // position arrives in single precision, hence the wider tolerance.
    const wind_vector p = probe_at(wind, downstream).p;
    EXPECT_NEAR(p[0], 50.0f, 1e-4f);
    EXPECT_NEAR(p[1], 0.0f, 1e-4f);
    EXPECT_NEAR(p[2], 0.0f, 1e-4f);
    const wind_vector up = probe_at(wind, {0, 0, -100}).p;
    // The roll of 20 degrees shares this height between the second and third axes, so their
    // combined length is checked: 9.9027. Together with 1.3917 along the first axis it gives back
    // the 10 m.
    EXPECT_NEAR(std::hypot(up[1], up[2]), 10.0 * std::cos(8 * deg), 1e-4);
    EXPECT_NEAR(up[0], 10.0 * std::sin(8 * deg), 1e-4);  // the first axis leans upward
}

// Before the ramp the wind-frame velocity is (11, 2, 4). The factor 0.5 halves all of it to (5.5,
// 1, 2), which is global (1, 5.5, -2). The absolute ramp adds 2 to the first component alone,
// giving (13, 2, 4) or global (2, 13, -4).
TEST(WindVelocity, RampsScaleAllComponentsOrAddAlongTheWind) {
    struct ramp_case {
        multibody::wind_ramp_type ramp;
        vec3 expected;  // global, zero rotations: wind (u1, u2, u3) is global (u2, u1, -u3)
    };
    // Wind frame before the ramps: constant shear 10 plus turbulence (1, 2, 4).
    const ramp_case cases[] = {
        {{"factor", 0, 1, 0.5, 0.5}, {1.0, 5.5, -2.0}},
        {{"absolute", 0, 1, 2, 2}, {2.0, 13.0, -4.0}},
    };
    for (const auto& c : cases) {
        auto wind = constant_wind(10.0);
        init(wind);
        // Set after init so that init_wind does not try to set up a turbulence model of its own;
        // the link is filled by hand in the next line.
        wind.settings.turb_format = 2;
        wind.links.turbulence = [](double, const wind_vector&, wind_vector& t) { t = {1.0f, 2.0f, 4.0f}; };
        wind.settings.wind_ramps = {c.ramp};
        // Time 5 lies past the ramp's end at 1, so the final value must go on acting. Equal start
        // and end values keep the result independent of the interpolation.
        EXPECT_EQ(velocity(wind, {0, 0, -90}, 5.0), c.expected) << c.ramp.kind;
    }
}

TEST(WindVelocity, TurbulenceIsScaledByItsFactorsAndOnlyForATurbulenceModel) {
    auto wind = constant_wind(10.0);
    init(wind);
    int calls = 0;
    wind.links.turbulence = [&calls](double, const wind_vector&, wind_vector& t) {
        ++calls;
        t = {1.0f, 2.0f, 4.0f};
    };
    // Scales per wind axis: (1, 2, 4) becomes (2, 1, 1), the wind is (12, 1, 1), and in global
    // axes that is (1, 12, -1).
    wind.turbulence_factors = {2.0f, 0.5f, 0.25f};
    EXPECT_EQ(velocity(wind, {0, 0, -90}), (vec3{0, 10, 0}));  // turb_format 0
    // A filled link alone is not enough; the format decides whether it is called.
    EXPECT_EQ(calls, 0);
    wind.settings.turb_format = 1;
    EXPECT_EQ(velocity(wind, {0, 0, -90}), (vec3{1, 12, -1}));
    EXPECT_EQ(calls, 1);
}

TEST(WindVelocity, TowerShadowOnlyWhenAskedFor) {
    auto wind = constant_wind(10.0);
    init(wind);
    int calls = 0;
    // The last argument receives one factor per global component, so 0.25 on the second turns 10
    // into 2.5. The counter tells a shadow that was skipped from one that happened to change
    // nothing.
    wind.links.tower_shadow = [&calls](double, const vec3&, const vec3& v, vec3& f) {
        ++calls;
        EXPECT_EQ(v, (vec3{0, 10, 0}));  // the free wind, already global
        f = {1.0, 0.25, 1.0};
    };
    wind.settings.tower_shadow_method = 1;
    // Two conditions must both hold: a method other than 0 and the caller's request. The three
    // calls cover request missing, both present and method missing.
    EXPECT_EQ(velocity(wind, {0, 0, -50}, 0.0, false), (vec3{0, 10, 0}));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(velocity(wind, {0, 0, -50}, 0.0, true), (vec3{0, 2.5, 0}));
    EXPECT_EQ(calls, 1);
    wind.settings.tower_shadow_method = 0;
    EXPECT_EQ(velocity(wind, {0, 0, -50}, 0.0, true), (vec3{0, 10, 0}));
    EXPECT_EQ(calls, 1);
}

TEST(WindVelocity, ExternalActionsAddSpeedAndTurnTheField) {
    auto wind = constant_wind(10.0);
    init(wind);
    const double speed = 2.0;
    const double direction = 90 * deg;
    // The settings keep the address and not the value, so the variable must outlive the calls that
    // follow.
    wind.settings.external_wind_speed = &speed;
    const vec3 v = velocity(wind, {0, 0, -90});
    EXPECT_EQ(v, (vec3{0, 12, 0}));
    // The direction acts as extra yaw: 90 degrees take the wind from global y to -x, and the added
    // speed of 2 still counts, giving (-12, 0, 0).
    wind.settings.external_wind_direction = &direction;
    const vec3 turned = velocity(wind, {0, 0, -90});
    EXPECT_NEAR(turned[0], -12.0, speed_tol);
    EXPECT_NEAR(turned[1], 0.0, speed_tol);
    // The rotation stays rebuilt after the call.
    Eigen::Matrix3d to_global, to_wind;
    // Exact equality is expected, as the same function is given the same angles; the stored matrix
    // must not have been set back to the unturned field.
    multibody::build_wind_rotation(direction, 0, 0, to_global, to_wind);
    EXPECT_EQ(wind.global_to_wind, to_wind);
}

TEST(WindVelocity, DirectionChangeGustTurnsTheWindAndStaysTurned) {
    auto wind = constant_wind(10.0);
    init(wind);
    auto& w = wind.settings;
    w.gust_kind = "ecd";
    w.gust_amplitude = 5.0;
    w.gust_angle = 60 * deg;
    w.gust_start = 10.0;
    w.gust_duration = 10.0;
    // Time 5 is before the start at 10, so neither speed nor direction has changed yet.
    EXPECT_EQ(velocity(wind, {0, 0, -90}, 5.0), (vec3{0, 10, 0}));
    // After the event: turned by 60 degrees and 5 m/s faster.
    const vec3 v = velocity(wind, {0, 0, -90}, 30.0);
    // Time 30 is past the end at 20. The speed is 10 + 5 = 15 and the turn is the full 60 degrees,
    // so the wind is (-12.990, 7.5, 0).
    EXPECT_NEAR(v[0], -15.0 * std::sin(60 * deg), speed_tol);
    EXPECT_NEAR(v[1], 15.0 * std::cos(60 * deg), speed_tol);
    EXPECT_NEAR(v[2], 0.0, speed_tol);
}

// Little-endian 32-bit reals of one record.
std::vector<float> read_record(const std::filesystem::path& file, int record, int points) {
    std::ifstream in(file, std::ios::binary);
    // Records count from 1: with 1024 points, record 2 begins at byte 4096.
    in.seekg(static_cast<std::streamoff>(4) * points * (record - 1));
    std::vector<unsigned char> bytes(4 * points);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Fails when the file is too short to hold the whole record.
    EXPECT_TRUE(in.good());
    std::vector<float> values(points);
    for (int i = 0; i < points; ++i) {
        std::uint32_t word = 0;
        // Putting the bytes together from the lowest up gives the same value whatever the byte
        // order of the machine running the test.
        for (int b = 0; b < 4; ++b) word |= static_cast<std::uint32_t>(bytes[4 * i + b]) << (8 * b);
        values[i] = std::bit_cast<float>(word);
    }
    return values;
}

TEST(TurbulenceExport, RecordsOfOnePlanePerStepReadBack) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    // The w file exists with three records: it is written in place.
    dir.write("w.bin", std::string(3 * 4096, '\x7f'));

    auto wind = constant_wind(10.0);
    wind.settings.shear_type = 4;        // linear shear: the plane varies with height
    wind.settings.shear_parameter = 0.1;
    wind.settings.wind_ramps = {{"absolute", 0.0, 1.0, 0.0, 10.0}};  // + 10 m/s per second
    wind.settings.turbulence_export = -1;
    // The turbulence format is 0, so init links no box, and the grid is supplied by hand
    // afterwards. The export needs the grid for its points and spacing, not for turbulence values.
    init(wind);
    wind.links.turbulence_box = multibody::turbulence_box_grid{32, 32, 2.0f, 3.0f};
    wind.turbulence_export_input.file_names = {"u.bin", "v.bin", "w.bin"};
    // A value of -1 marks a component as wanted. The v file has a name but the mark 0, so it must
    // not appear.
    wind.turbulence_export_input.named = {-1, 0, -1};

    const vec3 rotor_center{0, 0, -90};
    multibody::wind_clock clock{0.1, 0.1, 1.0};  // last step 10
    // Time 0.1 is step 1 and writes the first record; the call at 0.2 writes the second.
    multibody::export_turbulence(wind, clock, true, rotor_center);
    clock.time = 0.2;
    multibody::export_turbulence(wind, clock, true, rotor_center);
    clock.time = 0.3;
    multibody::export_turbulence(wind, clock, false, rotor_center);  // not asked for: nothing written

    EXPECT_EQ(std::filesystem::file_size(dir.path() / "u.bin"), 2u * 4096u);  // 32 x 32 x 4 bytes per record
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "v.bin"));
    // Still three records long, so opening an existing file must not cut it to the two that were
    // written.
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "w.bin"), 3u * 4096u);

    for (int record = 1; record <= 2; ++record) {
        const auto u = read_record(dir.path() / "u.bin", record, 1024);
        const auto w = read_record(dir.path() / "w.bin", record, 1024);
        for (int j = 1; j <= 32; ++j) {
            for (int k = 1; k <= 32; ++k) {
                // Height above the centre of point (j, k): vertical index fastest.
                const double z = -31 * 3.0 / 2 + (k - 1) * 3.0;
                // Point j = 1, k = 2 is index 1 and j = 2, k = 1 is index 32, which is the layout
                // the export has to write.
                const int index = (j - 1) * 32 + (k - 1);
                // In record 1 the lowest point has z = -46.5 and gives 10 - 4.65 + 1 = 6.35, the
                // highest 15.65. The ramp adds 1 m/s per step of 0.1, hence the plain record
                // number.
                EXPECT_NEAR(u[index], 10.0 + 0.1 * z + record, 1e-5) << j << " " << k;
                // Shear and the absolute ramp act along the first wind axis alone, so the third
                // component is zero and replaces the old file contents.
                EXPECT_EQ(w[index], 0.0f);
            }
        }
    }
    // Record 3 of the existing file is untouched.
    EXPECT_EQ(read_record(dir.path() / "w.bin", 3, 1024)[0], std::bit_cast<float>(0x7f7f7f7fu));

    // The last step closes the files without writing.
    clock.time = 1.0;
    multibody::export_turbulence(wind, clock, true, rotor_center);
    // Time 1.0 is step 10, the last one. The unchanged size below shows that this call added no
    // third record.
    EXPECT_FALSE(wind.turbulence_export_state.files[0].is_open());
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "u.bin"), 2u * 4096u);
}

TEST(TurbulenceExport, RunsOnlyWhenSwitchedOnWithATurbulenceBox) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    auto wind = constant_wind(10.0);
    init(wind);
    // All three files are named and marked, so a missing file can only come from the export switch
    // or the box.
    wind.turbulence_export_input.file_names = {"u.bin", "v.bin", "w.bin"};
    wind.turbulence_export_input.named = {-1, -1, -1};
    const multibody::wind_clock clock{0.1, 0.1, 1.0};
    multibody::export_turbulence(wind, clock, true, {0, 0, -90});  // export switch off
    wind.settings.turbulence_export = -1;
    multibody::export_turbulence(wind, clock, true, {0, 0, -90});  // no box
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "u.bin"));
}

TEST(TurbulenceExport, FileThatCannotBeOpenedStopsTheProgram) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    auto wind = constant_wind(10.0);
    init(wind);
    wind.settings.turbulence_export = -1;
    // The box is present and the switch is on, so the export gets as far as opening its files.
    wind.links.turbulence_box = multibody::turbulence_box_grid{4, 4, 1.0f, 1.0f};
    wind.turbulence_export_input.file_names = {"missing/folder/u.bin", "", ""};
    wind.turbulence_export_input.named = {-1, 0, 0};
    // Started after init, so the log holds nothing but the export's own line. The message has to
    // be written before the exception leaves the call.
    numerics::log_capture log;
    EXPECT_THROW(multibody::export_turbulence(wind, {0.1, 0.1, 1.0}, true, {0, 0, -90}), numerics::model_error);
    EXPECT_EQ(log.lines(), std::vector<std::string>{" *** ERROR *** Error opening turbulence export file"});
}

TEST(WindClose, ClosesTheFilesOfATurbulenceModel) {
    auto wind = constant_wind(10.0);
    int closed = 0;
    wind.links.close_turbulence = [&closed] { ++closed; };
    multibody::close_wind(wind);  // turb_format 0: no turbulence files
    // The link is filled but the format is 0, so it must not be called.
    EXPECT_EQ(closed, 0);
    wind.settings.turb_format = 2;
    multibody::close_wind(wind);
    EXPECT_EQ(closed, 1);
}

}  // namespace

// ------------------------------------------------- turbulence of the model

// A Mann model whose three boxes (8 x 4 x 4 points, spacing 2 m) hold the
// constant 1, 2 and 3 m/s: the turbulence adds them in the wind frame.
TEST(WindTurbulence, MannBoxesAreLinkedIntoTheVelocityAndSurviveAMove) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    multibody::wind_input wind = constant_wind(10.0);
    wind.settings.turb_format = 1;
    auto input = std::make_unique<multibody::mann_input_type>();
    for (int c = 0; c < 3; ++c) {
        // The name is relative and is opened later from the scratch folder, while the box itself
        // is written through the full path.
        input->filename(c) = "box_" + std::to_string(c) + ".bin";
        k2test::write_mann_box(dir.path() / input->filename(c), 8, 4, 4,
                               [c](int, int, int) { return static_cast<float>(c + 1); });
    }
    input->box_points = {8, 4, 4};
    input->box_spacing = {2.0f, 2.0f, 2.0f};
    input->component_used = {true, true, true};
    // Keeps the box values as stored, so that exactly 1, 2 and 3 m/s reach the velocity.
    input->dont_scale = 1;
    // Ownership passes to the wind here, which empties input. It must happen before init_wind,
    // which builds the model from this data.
    wind.turbulence->mann_input = std::move(input);
    {
        numerics::log_capture quiet;
        multibody::init_wind(wind, 10.0, 0.1, 4.0);
    }
    ASSERT_TRUE(wind.links.turbulence);
    ASSERT_TRUE(wind.links.close_turbulence);
    // Stops the test when no box is linked, because the next lines dereference it.
    ASSERT_TRUE(wind.links.turbulence_box);
    EXPECT_EQ(wind.links.turbulence_box->ny, 4);
    EXPECT_EQ(wind.links.turbulence_box->nz, 4);
    EXPECT_EQ(wind.links.turbulence_box->dy, 2.0f);

    // Wind axes with zero angles: 1 = global 2, 2 = global 1, 3 = -global 3.
    multibody::wind_input moved = std::move(wind);
    // The callables were linked for the original object, so the right values here show that they
    // still reach the model's data through the moved one. Box 1 adds to the mean wind, 10 + 1 = 11
    // along global y; box 2 gives 2 along global x and box 3 gives -3.
    const vec3 v = velocity(moved, {0.0, 0.0, -90.0}, 1.0);
    EXPECT_NEAR(v[0], 2.0, speed_tol);
    EXPECT_NEAR(v[1], 10.0 + 1.0, speed_tol);
    EXPECT_NEAR(v[2], -3.0, speed_tol);
    // Closes the box files while the scratch folder still exists.
    multibody::close_wind(moved);
}

TEST(WindTurbulence, ModelsThatCannotBeSetUpAddNoTurbulence) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    // A Mann model without its box input, and a Tarv model whose files are missing.
    for (int format : {1, 2}) {
        multibody::wind_input wind = constant_wind(10.0);
        wind.settings.turb_format = format;
        // Set for both formats, but only the Tarv model tries to open them, as the log check
        // further down confirms.
        wind.turbulence->tarv_state.filename = {"tu.bin", "tv.bin", "tw.bin"};
        numerics::log_capture log;
        multibody::init_wind(wind, 10.0, 0.1, 4.0);
        // A failed set-up leaves all three links empty rather than half filled.
        EXPECT_FALSE(wind.links.turbulence) << format;
        EXPECT_FALSE(wind.links.close_turbulence) << format;
        EXPECT_FALSE(wind.links.turbulence_box) << format;
        EXPECT_EQ(log.contains("*** ERROR ***  opening tu.bin"), format == 2) << format;
        // The model was asked for and could not be linked, yet the call must still work and return
        // the mean wind alone.
        const vec3 v = velocity(wind, {0.0, 0.0, -90.0}, 1.0);
        EXPECT_NEAR(v[1], 10.0, speed_tol) << format;
        EXPECT_NEAR(v[0], 0.0, speed_tol) << format;
    }
}
