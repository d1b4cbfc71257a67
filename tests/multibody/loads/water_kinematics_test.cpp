// The water frame, the current and the water kinematics, still and with the
// wave plug-in.
#include "multibody/loads/water_kinematics.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/plugins/k2_wave_plugin.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using namespace multibody;
using Eigen::Vector3d;

using std::numbers::pi;
constexpr double water_kinematics_deg = pi / 180.0;

// Global z points down in these tests, so the surface at -2 lies above the mud line at 28 and the
// depth is 28 - (-2) = 30. The angle comes in as degrees and is stored in radians. The levels and
// the direction are set before init_water_frame, which builds the rotation matrices from them.
water_properties_type water(double wave_direction_deg = 0.0) {
    water_properties_type w;
    w.mwl = -2.0;
    w.mudlevel = 28.0;  // 30 m of water
    w.wave_direction = wave_direction_deg * water_kinematics_deg;
    init_water_frame(w, wind_clock{});
    return w;
}

// The columns of water_to_global are the water axes written in global coordinates. At direction 0
// water x is global y, water y is global x and water z points up, against global z; that pairing
// keeps the frame right-handed. The negative angle checks the sign of the sine terms, which 0
// degrees alone would not show.
TEST(WaterFrame, TurnsWithTheWaveDirection) {
    for (double direction : {0.0, 90.0, -35.0}) {
        SCOPED_TRACE(direction);
        const water_properties_type w = water(direction);
        const double t = direction * water_kinematics_deg;
        Eigen::Matrix3d expected;
        expected.col(0) = Vector3d(-std::sin(t), std::cos(t), 0.0);
        expected.col(1) = Vector3d(std::cos(t), std::sin(t), 0.0);
        expected.col(2) = Vector3d(0.0, 0.0, -1.0);
        EXPECT_TRUE(w.water_to_global.isApprox(expected, 1e-15)) << w.water_to_global;
        // Exact equality holds because the inverse of a rotation is its transpose, a mere swap of
        // entries without rounding.
        EXPECT_EQ(w.global_to_water, w.water_to_global.transpose());
    }
    // Written out as plain numbers, so that the check at 90 degrees does not lean on the same sine
    // and cosine formula as the loop.
    const water_properties_type w = water(90.0);
    EXPECT_NEAR((w.water_to_global.col(0) - Vector3d(-1, 0, 0)).norm(), 0.0, 1e-15);
    EXPECT_NEAR((w.water_to_global.col(1) - Vector3d(0, 1, 0)).norm(), 0.0, 1e-15);
}

// Without a plug-in the elevation is the mean level itself, the acceleration is zero and the
// velocity is the current alone. Speed 2 at 30 degrees gives 2 (-sin 30, cos 30, 0) = (-1, 1.732,
// 0), whether the 30 degrees come from the current direction or from the wave direction.
TEST(StillWater, SurfaceAtTheMeanLevelAndCurrentOnly) {
    water_properties_type w = water();
    w.current_kind = 1;
    w.current_speed = 2.0;
    w.current_direction = 30.0 * water_kinematics_deg;
    // The pressure argument is the plug-in's: untouched here.
    double pressure = 7.0;
    Vector3d v, a;
    water_kinematics_at(Vector3d(3.0, -4.0, 10.0), w, v, a, pressure);
    EXPECT_EQ(sea_elevation_at(Vector3d(3.0, -4.0, 10.0), w), -2.0);
    EXPECT_NEAR((v - 2.0 * Vector3d(-std::sin(30 * water_kinematics_deg), std::cos(30 * water_kinematics_deg), 0.0)).norm(), 0.0, 1e-14);
    EXPECT_EQ(a, Vector3d::Zero());
    EXPECT_EQ(pressure, 7.0);
    // The same angle as wave direction with no current direction.
    water_properties_type turned = water(30.0);
    turned.current_kind = 1;
    turned.current_speed = 2.0;
    water_kinematics_at(Vector3d(3.0, -4.0, 10.0), turned, v, a, pressure);
    EXPECT_NEAR((v - 2.0 * Vector3d(-std::sin(30 * water_kinematics_deg), std::cos(30 * water_kinematics_deg), 0.0)).norm(), 0.0, 1e-14);
}

TEST(StillWater, CurrentProfilesBetweenMudLineAndSurface) {
    // Depths are global z: surface at -2, mud line at 28.
    struct current_case {
        std::int32_t kind;
        double z;
        double speed;
    };
    // Kind 1 is uniform with both end levels included: full speed at -2 and 28, nothing one
    // millimetre outside. Kind 2 falls from full speed at the surface to zero at the mud line; z =
    // 13 leaves (28 - 13) / 30 = 0.5 of the depth below the point. Kind 0 gives no current even
    // with a speed set.
    const std::vector<current_case> cases = {
        {1, -2.0, 1.0},  {1, 28.0, 1.0},  {1, 28.001, 0.0}, {1, -2.001, 0.0}, {0, 10.0, 0.0},
        // Half the depth: 0.5^(0.5 * 0.5), not 0.5^0.5.
        {2, 13.0, std::pow(0.5, 0.25)},
        {2, -2.0, 1.0},  {2, 28.0, 0.0},
    };
    for (const current_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " at " + std::to_string(c.z));
        water_properties_type w = water();
        w.current_kind = c.kind;
        w.current_speed = 1.0;
        w.current_exponent = 0.5;
        Vector3d v, a;
        double pressure = 0.0;
        water_kinematics_at(Vector3d(0.0, 0.0, c.z), w, v, a, pressure);
        // Norm and y component are both compared with the same speed; together they leave no room
        // for a component along x or z.
        EXPECT_NEAR(v.norm(), c.speed, 1e-12);
        EXPECT_NEAR(v(1), c.speed, 1e-12);  // along the water x axis: global y
    }
    EXPECT_NEAR(std::pow(0.5, 0.25), 0.8409, 1e-4);
}

// The wave plug-in attached through the API.
struct wave_fixture : ::testing::Test {
    // The water properties in the tests hold the address of this member, so it has to live as long
    // as they do; as a fixture member it outlasts the test body.
    water_kinematics_dll_type dll;
    const k2_wave_calls* calls = nullptr;
    void SetUp() override {
        // The blanks after the file name stand for a padded text field; loading has to cope with
        // them.
        dll.file_name = (k2test::plugin_dir() / "k2_wave_plugin.so").string() + "   ";
        // Loading the library here as well gives the test access to the plug-in's own records. The
        // code under test opens the same library, so its calls show up behind the pointer fetched
        // below. The reset clears what an earlier test in the same process left there.
        void* handle = numerics::load_dll(dll.file_name);
        ASSERT_NE(handle, nullptr);
        reinterpret_cast<void (*)()>(numerics::get_dll_procedure(handle, "k2_wave_plugin_reset"))();
        calls = reinterpret_cast<const k2_wave_calls* (*)()>(
            numerics::get_dll_procedure(handle, "k2_wave_plugin_calls"))();
    }
};

TEST_F(wave_fixture, InitGetsTheTrimmedTextTheZeroAndTheClock) {
    // Both texts fill 256 characters: 10 + 246 blanks, and blanks only. The second one covers
    // trimming down to length 0.
    for (const std::string& text : {std::string("sea_state1") + std::string(246, ' '), std::string(256, ' ')}) {
        dll.init_string = text;
        water_properties_type w;
        w.kinematics_dll = &dll;
        numerics::log_capture capture;
        // The clock stands at 5 s, yet the plug-in is expected to receive 0.0 as its start value,
        // next to the step 0.02 and the length 600.
        init_water_frame(w, wind_clock{5.0, 0.02, 600.0});
        EXPECT_TRUE(capture.lines().empty());
        const int length = text[0] == ' ' ? 0 : 10;
        EXPECT_EQ(calls->init_length, length);
        EXPECT_EQ(std::string(calls->init_text), text.substr(0, static_cast<std::size_t>(length)));
        // The text is passed without a closing NUL, so the plug-in depends on the length that
        // comes with it.
        EXPECT_TRUE(calls->text_ends_without_nul);
        EXPECT_EQ(calls->init_zero, 0.0);
        EXPECT_EQ(calls->simulation_length, 600.0);
        EXPECT_EQ(calls->time_step, 0.02);
        EXPECT_NE(dll.set_new_time, nullptr);
        EXPECT_NE(dll.get_sea_elevation, nullptr);
        EXPECT_NE(dll.get_kinematics, nullptr);
    }
    // One init call per init_water_frame. SetUp runs once for the whole test, so the counter adds
    // up over both texts.
    EXPECT_EQ(calls->n_init, 2);
}

TEST_F(wave_fixture, KinematicsFollowTheLinearWaveTurnedToGlobal) {
    water_properties_type w;
    w.mwl = 0.0;
    w.mudlevel = k2_wave_depth;
    w.wave_direction = 90.0 * water_kinematics_deg;  // water x along global -x
    w.kinematics_dll = &dll;
    init_water_frame(w, wind_clock{});
    const double t = 3.0;
    // The time goes to the plug-in separately and before the queries, since neither the kinematics
    // nor the elevation call takes a time argument.
    set_water_kinematics_time(w, t);
    EXPECT_EQ(calls->time, t);
    const double a = k2_wave_amplitude, k = k2_wave_number, d = k2_wave_depth;
    // Dispersion relation of linear waves at finite depth: omega squared = g k tanh(k d).
    const double omega = std::sqrt(k2_wave_gravity * k * std::tanh(k * d));
    const double quarter = pi / (2.0 * k);  // a quarter wavelength
    // Global x = -X (X along the wave), global z = -height.
    for (double X : {0.0, quarter, 7.0}) {
        for (double depth : {0.0, 10.0, 25.0}) {
            SCOPED_TRACE(std::to_string(X) + " " + std::to_string(depth));
            // The y value 4 lies across the wave direction, so it does not enter any of the
            // expected values.
            const Vector3d point(-X, 4.0, depth);
            Vector3d v, acc;
            double p = 0.0;
            water_kinematics_at(point, w, v, acc, p);
            const double phase = k * X - omega * t;
            const double decay = std::cosh(k * (d - depth)) / std::sinh(k * d);
            const double rise = std::sinh(k * (d - depth)) / std::sinh(k * d);
            // Signs follow from the frame: water x is global -x and water z is global -z, so both
            // velocity components change sign. Differentiating cos(kX - omega t) in time gives
            // +omega sin and sin gives -omega cos, hence the minus on acc(0) and the plus on
            // acc(2).
            EXPECT_NEAR(v(0), -a * omega * decay * std::cos(phase), 1e-12);
            EXPECT_NEAR(v(1), 0.0, 1e-12);
            EXPECT_NEAR(v(2), -a * omega * rise * std::sin(phase), 1e-12);
            EXPECT_NEAR(acc(0), -a * omega * omega * decay * std::sin(phase), 1e-12);
            EXPECT_NEAR(acc(2), a * omega * omega * rise * std::cos(phase), 1e-12);
            // The expected pressure is the wave's dynamic part; no hydrostatic term in depth is
            // added. Its tolerance is wider because the value is scaled by density times gravity.
            EXPECT_NEAR(p, k2_wave_density * k2_wave_gravity * a * std::cosh(k * (d - depth)) / std::cosh(k * d) *
                               std::cos(phase),
                        1e-8);
            // A crest rises against global z, so a positive wave elevation comes back negative.
            EXPECT_NEAR(sea_elevation_at(point, w), -a * std::cos(phase), 1e-12);
        }
    }
    // Quadrature: a quarter wavelength apart the horizontal velocities are
    // cosine and sine of one phase, so their squares add up to the amplitude
    // at that depth.
    Vector3d v0, v1, acc;
    double p = 0.0;
    water_kinematics_at(Vector3d(0.0, 0.0, 5.0), w, v0, acc, p);
    water_kinematics_at(Vector3d(-quarter, 0.0, 5.0), w, v1, acc, p);
    EXPECT_NEAR(std::hypot(v0(0), v1(0)), a * omega * std::cosh(k * (d - 5.0)) / std::sinh(k * d), 1e-12);
    // Three positions times three depths plus the two quadrature points make 11 queries; a lower
    // bound leaves room for further calls.
    EXPECT_GE(calls->n_kinematics, 11);
}

TEST(WaterKinematicsPlugin, MissingLibraryOrProceduresAreReported) {
    water_kinematics_dll_type dll;
    dll.file_name = "no_such_wave.dll";
    {
        // The inner scope ends this capture before the second one starts, so the two failures are
        // compared separately.
        numerics::log_capture capture;
        init_water_kinematics_dll(dll, 1.0, 0.1);
        EXPECT_EQ(capture.lines(),
                  std::vector<std::string>{" *** ERROR *** Water kinematics DLL no_such_wave.dll could not be loaded - error!"});
    }
    EXPECT_EQ(dll.handle, nullptr);
    dll.file_name = (k2test::plugin_dir() / "k2_wave_init_only_plugin.so").string();
    numerics::log_capture capture;
    init_water_kinematics_dll(dll, 1.0, 0.1);
    // The texts are compared to the character, spacing included. A missing procedure does not stop
    // the lookup: the remaining ones are still tried and get a line of their own, while init stays
    // usable.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  " *** ERROR *** In water kinematics. The DLL subroutineset_new_time could not be loaded - error!",
                  " *** ERROR ***In water kinematics. The DLL subroutineget_sea_elevation could not be loaded - error!",
                  " *** ERROR *** In water kinematics. The DLL subroutineget_kinematics could not be loaded - error!"}));
    EXPECT_NE(dll.init, nullptr);
    // The missing procedures are skipped: the outputs keep their values.
    water_properties_type w;
    w.kinematics_dll = &dll;
    init_water_frame(w, wind_clock{});
    set_water_kinematics_time(w, 1.0);
    EXPECT_EQ(sea_elevation_at(Vector3d(0, 0, 1), w), 0.0);
    // Eigen leaves these vectors uninitialised, so the zero velocity expected below has to be
    // written by the call itself, whereas the pressure is left at 3.
    Vector3d v, a;
    double p = 3.0;
    water_kinematics_at(Vector3d(0, 0, 1), w, v, a, p);
    EXPECT_EQ(v, Vector3d::Zero());
    EXPECT_EQ(p, 3.0);
}

}  // namespace
