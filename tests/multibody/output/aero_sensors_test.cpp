/*
 * Evaluates the aero and aero_mr output sensors on rotors whose motion, loads and wind are known
 * in closed form, and compares values, labels and messages. rotor_fixture sets up the state a time
 * step would leave and hands the run's context the addresses of its own members. evaluate_aero
 * turns text lines into records, numbers them, runs both families over the same set and collects
 * what the observer is given, keyed by record index. The last test does the same on the example
 * turbine read from its input files.
 */
#include "multibody/output/aero_sensors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "multibody/aero/dynstall_vantrel.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/vawt_inflow.hpp"
#include "multibody/loads/link_kinematics.hpp"
#include "multibody/loads/load_link.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "multibody/output/aero/aero_sensor_engine.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "multibody/topology/topology.hpp"
#include "multibody/wind/wind_block.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/log.hpp"
#include "output_fixture.hpp"
#include "output_run.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::output_block_type;
using multibody::output_value_type;

using std::numbers::pi;
// Multiplying by this turns degrees into radians, and dividing a result in radians by it gives the
// degrees most angle sensors are compared in.
constexpr double deg = pi / 180.0;

// Right-handed turn about x. Its third column is (0, -sin a, cos a), so a positive angle tips the
// blade axis toward -y.
Eigen::Matrix3d rot_x(double a) {
    Eigen::Matrix3d m;
    m << 1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a);
    return m;
}
// Right-handed turn about z. Applied on the right of the blade axes it twists a section about the
// blade's own axis and leaves that axis where it is.
Eigen::Matrix3d rot_z(double a) {
    Eigen::Matrix3d m;
    m << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1;
    return m;
}
// The rotor-plane axes of a blade at azimuth psi: columns (cos, 0, -sin),
// the rotor axis (0, 1, 0) and the blade's direction in the plane (sin, 0, cos).
Eigen::Matrix3d azimuth_axes(double psi) {
    // The first column is also the way a blade moves when the speed is positive: (0, 1, 0) x (sin,
    // 0, cos) = (cos, 0, -sin). This is why tangential values appear as component 1.
    Eigen::Matrix3d m;
    m << std::cos(psi), 0, std::sin(psi), 0, 1, 0, -std::sin(psi), 0, std::cos(psi);
    return m;
}

// A three-bladed rotor of five sections per blade, its axis along global y,
// centre 90 m up (global z down). Blade b stands at azimuth psi + (b - 1)
// 120 deg, coned by kappa out of the rotor plane toward -y; its section k
// lies at h + s_k from the centre along the blade axis and is turned by
// twist_k about it. Sections, frames and kinematics are set as the
// aerodynamic step and the link kinematics would leave them.
struct rotor_fixture {
    static constexpr double hub = 1.5;
    static constexpr std::array<double, 5> span{0.0, 6.0, 12.0, 18.0, 24.0};
    static constexpr std::array<double, 5> twist_deg{12.0, 8.0, 5.0, 3.0, 1.0};
    static constexpr double centre_line_twist_deg = 2.0;

    // The context inside keeps the addresses of aero, wind and topology below. A fixture that is
    // copied or moved would still refer to the members of its source, so tests build it in place.
    k2test::output_run run;
    multibody::aero_lists aero;
    multibody::topology_type topology;
    std::vector<multibody::link_frame_type> frames;
    multibody::wind_input wind;
    double psi = 0.0;
    double cone = 0.0;
    double omega = 0.0;

    // The angles arrive in degrees and are kept in radians, and they must be set before place() is
    // called. The defaults put blade 1 at 30 deg, blade 2 at 150 deg and blade 3 at 270 deg.
    rotor_fixture(double azimuth_deg = 30.0, double cone_deg = 4.0, double rotor_speed = 1.2) {
        psi = azimuth_deg * deg;
        cone = cone_deg * deg;
        omega = rotor_speed;
        wind.settings.wsp = 10.0;
        wind.settings.shear_type = 4;
        wind.settings.shear_parameter = 0.05;  // +0.05 m/s per metre of height
        wind.settings.center_pos0 = {0.0, 0.0, -90.0};
        wind.settings.density = 1.225;
        {
            // The capture takes up what init_wind logs, and its scope ends before a test opens a
            // capture of its own.
            numerics::log_capture quiet;
            multibody::init_wind(wind, 100.0);
        }
        // The blades' centre line: 24 m along z, constant twist.
        multibody::main_body_type& body = topology.main_bodies.emplace_back();
        body.name = "blade1";
        auto c2 = std::make_shared<multibody::c2_def_type>();
        c2->nsec = 3;
        for (int i = 0; i < 3; ++i) {
            multibody::c2_section_type s;
            s.position = Eigen::Vector3d(0.0, 0.0, 12.0 * i);
            // With the same twist at each station the elastic torsion is the section's twist less
            // 2 deg at any radius, whatever the interpolation does between stations.
            s.twist = centre_line_twist_deg * deg;
            s.defined = true;
            c2->sec.push_back(s);
        }
        body.c2_def = c2;
        topology.n_main_bodies = 1;

        multibody::aero_input_type& input = multibody::append_aero_input(aero);
        input.name = "rotor_a";
        input.nblades = 3;
        // All three blades link to the one main body by name, so the topology needs no more than
        // this body.
        input.blade_links = {{1, "blade1"}, {1, "blade1"}, {1, "blade1"}};
        multibody::aero_rotor_type& rotor = multibody::append_aero_rotor(aero);
        rotor.name = "rotor_a";
        rotor.nblades = 3;
        // With identity frames the rotor's axes are the global ones, and the azimuth counts from
        // global z.
        rotor.rotor_frame = Eigen::Matrix3d::Identity();
        rotor.reference_frame = Eigen::Matrix3d::Identity();
        rotor.rotor_center = Eigen::Vector3d(0.0, 0.0, -90.0);
        rotor.rotor_radius = hub + span.back();
        rotor.blades.resize(3);
        // place() indexes both the blades and these frames without resizing them, so both must
        // have their three entries by now.
        frames.resize(3);
        place();

        run.context.aero = &aero;
        run.context.wind = &wind;
        run.context.topology = &topology;
        run.context.blade_frames = frames;
        run.context.pi = pi;
        // Step 1 stands at 0.02 s, the value the time sensors are compared with.
        run.at_step(1);
    }

    multibody::aero_rotor_type& rotor() { return aero.rotors.front(); }
    // Both numbers count from one, as in the sensor lines, and neither is checked against the
    // size.
    multibody::aero_section_type& section(int b, int k) {
        return rotor().blades[static_cast<std::size_t>(b - 1)].sections[static_cast<std::size_t>(k - 1)];
    }
    double blade_azimuth(int b) const { return psi + (b - 1) * 120.0 * deg; }
    // The cone turns about the blade's tangential axis. The first column therefore stays in the
    // rotor plane, while the third becomes the plane's radial direction tilted toward -y.
    Eigen::Matrix3d blade_axes(int b) const { return azimuth_axes(blade_azimuth(b)) * rot_x(cone); }

    // Rigid-rotor kinematics at the current azimuth, cone and speed.
    void place() {
        // Motion is that of a rigid body at constant speed: velocity is omega x d and acceleration
        // omega x (omega x d), with d from the rotor centre, all in global components. Only frames
        // and kinematics are written here; loads, winds and coefficients are left to the tests.
        multibody::aero_rotor_type& r = rotor();
        r.rotation_vector = Eigen::Vector3d(0.0, omega, 0.0);
        for (int b = 1; b <= 3; ++b) {
            const Eigen::Matrix3d axes = blade_axes(b);
            frames[static_cast<std::size_t>(b - 1)].body_to_global = axes;
            frames[static_cast<std::size_t>(b - 1)].global_to_body = axes.transpose();
            multibody::aero_blade_type& blade = r.blades[static_cast<std::size_t>(b - 1)];
            blade.reference_vector = axes.col(2);
            blade.sections.resize(span.size());
            blade.nsec = static_cast<int>(span.size());
            for (std::size_t k = 0; k < span.size(); ++k) {
                multibody::aero_section_type& s = blade.sections[k];
                s.distance = span[k];
                // The five stations get 0, 0.25, 0.5, 0.75 and 1. The length is the span without
                // the hub, so the tip is at 24 m and not at 25.5 m.
                s.relative_distance = span[k] / span.back();
                s.initial_frame = rot_z(twist_deg[k] * deg);
                s.initial_frame_t = s.initial_frame.transpose();
                // The frame takes section components to global ones and its transpose takes them
                // back. The two are stored separately, so a test that changes one must change the
                // other.
                s.frame = axes * s.initial_frame;
                s.frame_t = s.frame.transpose();
                const Eigen::Vector3d d = (hub + span[k]) * axes.col(2);
                s.position = r.rotor_center + d;
                s.velocity = r.rotation_vector.cross(d);
                s.acceleration = r.rotation_vector.cross(r.rotation_vector.cross(d));
            }
        }
    }

    // A uniform wind of `speed` along the rotor axis.
    void uniform_wind(double speed) {
        // The settings are replaced in the same object because the context holds its address.
        // Resetting them also drops the shear and whatever init_wind derived from them, which is
        // why the wind is initialised again.
        wind = multibody::wind_input{};
        wind.settings.wsp = speed;
        wind.settings.shear_type = 1;
        wind.settings.center_pos0 = {0.0, 0.0, -90.0};
        wind.settings.density = 1.225;
        numerics::log_capture quiet;
        multibody::init_wind(wind, 100.0);
    }

    // An induction grid of nr stations at r/R = relative and naz azimuth
    // positions; point (j, k) holds ct = 100 j + k, cq = -ct, a = ct / 1000,
    // am = ct / 10000, induced axial velocity ct / 100.
    multibody::induction_grid_type& install_grid(std::vector<double> relative, int naz, double radius) {
        // The grid brings its own radius, which replaces the 25.5 m of the fixture, while the
        // blade sections keep their places. Station radii in the grid tests are thus relative to
        // this value.
        rotor().rotor_radius = radius;
        aero.inputs.front().induction_method = 1;
        rotor().induction = std::make_unique<multibody::induction_type>();
        auto grid = std::make_shared<multibody::induction_grid_type>();
        grid->nradial = static_cast<int>(relative.size());
        grid->nazimuth = naz;
        grid->relative_radius = relative;
        grid->wind_speed = 11.5;
        // The speed of each station is its radius times 1.2 rad/s, for example 0.3 x 40 x 1.2 =
        // 14.4 m/s. The 1.2 is fixed here and does not follow the fixture's omega.
        for (std::size_t k = 0; k < relative.size(); ++k) grid->rotational_speed.push_back(relative[k] * radius * 1.2);
        grid->points.resize(relative.size() * static_cast<std::size_t>(naz));
        for (int j = 1; j <= naz; ++j) {
            for (int k = 1; k <= grid->nradial; ++k) {
                auto& p = grid->point(j, k);
                // The value names its own point: 203 can only be azimuth position 2, station 3. A
                // lookup that swaps the two indices or is one off therefore shows in the number.
                p.ct = 100.0 * j + k;
                p.cq = -p.ct;
                p.a = p.ct / 1000.0;
                p.a_tan = p.ct / 10000.0;
                p.induced_velocity_local = Eigen::Vector3d(0.0, p.ct / 100.0, 0.0);
                p.wind_velocity = Eigen::Vector3d(j, 10.0 + k, -k);
                // Position 1 stands at azimuth 0, and with 16 positions the next follow 22.5 deg
                // apart.
                const double az = 2.0 * pi * (j - 1) / naz;
                p.frame = azimuth_axes(az);
                p.frame_t = p.frame.transpose();
            }
        }
        // The rotor shares ownership of the grid, so the returned reference stays good for as long
        // as the rotor keeps it and ends with a reset of the induction.
        rotor().induction->grid = grid;
        return *grid;
    }

    // Sets every section's force per span from its global value f(b, s).
    template <class F>
    void load(F global_force) {
        for (int b = 1; b <= 3; ++b) {
            for (int k = 1; k <= 5; ++k) {
                auto& s = section(b, k);
                // Forces are stored in section components, so the global value is turned with the
                // transposed frame. The frames must be placed before the load is set, or the
                // sensors would turn the force back with a different frame.
                s.force = s.frame_t * global_force(b, s.distance);
            }
        }
    }
};

// The index is the record's number in the sensor set, not its place in the order of writing.
struct written {
    int index;
    output_value_type value;
};

// Reads the sensor lines (one family per line by its first word) into a set
// with a controller's output format, so that every channel gets its labels,
// and evaluates the aero families once with the protocol word.
struct evaluation {
    std::vector<written> out;
    std::vector<std::string> log;
    std::vector<std::string> console;
    output_block_type set;

    // Looks the record up by its number, because the two families write one after the other and
    // their order may differ from that of the lines. A record without a value throws, so a lost
    // channel fails the test instead of reading as zero.
    const output_value_type& at(int index) const {
        for (const written& w : out) {
            if (w.index == index) return w.value;
        }
        throw std::runtime_error("no value for record " + std::to_string(index));
    }
};

output_block_type aero_sensors_read_lines(const std::vector<std::string>& lines) {
    output_block_type set;
    // Messages of the reader are swallowed here. A line it rejects adds no record and shifts the
    // numbers of the later ones, so a mistyped line in a test appears as a wrong or absent record.
    numerics::log_capture quiet;
    for (const auto& text : lines) {
        const auto line = k2test::sensor_line(text);
        if (line.word(1) == "aero_mr") {
            multibody::read_aero_mr_sensor(line, k2test::line_seven(), set);
        } else if (line.word(1) == "aero") {
            multibody::read_aero_sensor(line, k2test::line_seven(), set);
        } else {
            // A line of another family becomes a single record with only its first word. That is
            // enough to take up a number the aero evaluators have to step over.
            const int i = multibody::grow_sensor_list(set, 1);
            set.sensor(i).word(1) = line.word(1);
        }
    }
    return set;
}

// Runs one output step for a list of lines. The edit function acts on the records after reading
// and before numbering, and so can put in values that a text line cannot give, such as NaN. The
// word stands for the step: "1" is the first output step and a blank a later one.
evaluation evaluate_aero(rotor_fixture& f, const std::vector<std::string>& lines, std::string_view word = "1",
                    const std::string& format = "velk_dll",
                    const std::function<void(output_block_type&)>& edit = {}) {
    evaluation e;
    e.set = aero_sensors_read_lines(lines);
    if (edit) edit(e.set);
    e.set.data_format = format;
    // Capacity and storage must agree and cover all records of the set; 1000 is well above what
    // the longest list here needs.
    e.set.dll_capacity = 1000;
    e.set.dll_values.resize(1000);
    multibody::number_active_sensors(e.set);
    f.run.context.observer = [&](int index, const output_value_type& value, std::string_view,
                                 const output_block_type&) { e.out.push_back({index, value}); };
    // Opened after the reading, so log and console hold only what the evaluation reports.
    numerics::log_capture capture;
    multibody::evaluate_aero_sensors(f.run.context, word, e.set, word == "1");
    // Both evaluators walk the same set, and each writes only the records of its own family.
    multibody::evaluate_aero_mr_sensors(f.run.context, word, e.set, word == "1");
    e.log = capture.lines();
    e.console = capture.console_lines();
    // The observer refers to the local result, so it is taken out of the context before the
    // function returns.
    f.run.context.observer = nullptr;
    return e;
}

// Meant for lines that give a single channel. With none it returns NaN, which fails an equality or
// tolerance check as well, so an absent value cannot pass for zero.
double value_of(rotor_fixture& f, const std::string& line) {
    const evaluation e = evaluate_aero(f, {line});
    EXPECT_EQ(e.out.size(), 1u) << line;
    return e.out.empty() ? NAN : e.out.front().value.value;
}

void expect_labels(const output_value_type& v, const std::string& description, const std::string& name,
                   const std::string& unit) {
    EXPECT_EQ(v.description, description);
    EXPECT_EQ(v.name, name);
    EXPECT_EQ(v.unit, unit);
}

// The empty channel keeps a unit that depends on the sensor, so the caller has to state it. Its
// text begins with a blank and a capital; rotation and tors_ang use a lower-case "empty" instead
// and are not checked with this function.
void expect_empty(const output_value_type& v, const std::string& unit) {
    EXPECT_EQ(v.value, 0.0);
    expect_labels(v, " Empty", " Empty", unit);
}

// Rounding of the products of unit matrices and lengths of tens of metres.
constexpr double tol = 1e-10;

// ---------------------------------------------------------------------------

TEST(AeroSensors, RigidRotorAzimuthAndSpeed) {
    for (const double psi : {0.0, 30.0, 90.0, 180.0, -135.0}) {
        // A negative speed must not change the azimuth, which depends only on where the blades
        // stand, while omega keeps its sign.
        rotor_fixture f(psi, 4.0, -0.8);
        const evaluation e = evaluate_aero(f, {"aero azimuth 1", "aero azimuth 2", "aero azimuth 3", "aero omega"});
        for (int b = 1; b <= 3; ++b) {
            // The expected azimuth in (-180, 180].
            double expected = std::remainder(psi + (b - 1) * 120.0, 360.0);
            if (expected == -180.0) expected = 180.0;
            // The difference is taken modulo 360, so an angle that rounding puts on the other side
            // of the half turn still counts as equal.
            EXPECT_NEAR(std::remainder(e.at(b).value - expected, 360.0), 0.0, 1e-9) << psi << " " << b;
        }
        EXPECT_EQ(e.at(4).value, -0.8);
    }
    rotor_fixture f;
    // Blade numbers 0 and 4 lie just outside the three blades and give empty channels without a
    // message.
    const evaluation e = evaluate_aero(f, {"aero azimuth 1", "aero omega", "aero azimuth 4", "aero azimuth 0", "aero time"});
    expect_labels(e.at(1), "Azimuth of blade  1", "Azi  1", "deg");
    expect_labels(e.at(2), " Rotor speed", " Omega", "rad/s");
    expect_empty(e.at(3), "-");
    expect_empty(e.at(4), "-");
    EXPECT_EQ(e.at(5).value, 0.02);
    expect_labels(e.at(5), "Time", "Time", "s");
    EXPECT_TRUE(e.log.empty());
}

TEST(AeroSensors, PositionInTheFourFrames) {
    rotor_fixture f(30.0, 4.0);
    // Blade 2, r = 13 selects section 3 at 12 m: 13.5 m from the centre.
    const double d = rotor_fixture::hub + 12.0;
    const Eigen::Vector3d p = f.section(2, 3).position;
    // Blade frame: along its third axis; rotor plane: coned toward -y.
    const Eigen::Vector3d blade(0.0, 0.0, d);
    // In the blade's own rotor-plane axes the tangential part is zero. With 13.5 m and 4 deg of
    // cone the point is at about (0, -0.942, 13.467).
    const Eigen::Vector3d plane(0.0, -d * std::sin(f.cone), d * std::cos(f.cone));
    for (int j = 1; j <= 3; ++j) {
        const std::string tail = " 2 " + std::to_string(j) + " 13";
        const evaluation e = evaluate_aero(f, {"aero position 1" + tail, "aero position 2" + tail,
                                          "aero position 3" + tail, "aero position 4" + tail});
        // The first number is the frame: 1 the section's own, 2 the blade's, 3 the global one and
        // 4 the rotor plane's. In its own frame the section reads zero in all three components.
        EXPECT_EQ(e.at(1).value, 0.0);
        EXPECT_NEAR(e.at(2).value, blade(j - 1), tol) << j;
        EXPECT_NEAR(e.at(3).value, p(j - 1), tol) << j;
        EXPECT_NEAR(e.at(4).value, plane(j - 1), tol) << j;
    }
    // Labels show the radius of the section found and not the one asked for: 12.3 becomes 12 and
    // 1000 becomes the tip at 24. The description gives two decimals, the name one.
    const evaluation e = evaluate_aero(f, {"aero position 1 1 1 12.3", "aero position 4 3 3 1000"});
    expect_labels(e.at(1), "Aero position x  of blade  1 at radius  12.00, local ae coo.",
                  "Ae pos x , locco, R= 12.0", "m");
    expect_labels(e.at(2), "Aero position z  of blade  3 at radius  24.00, RP coo.",
                  "Ae pos z , RPco, R= 24.0", "m");
}

TEST(AeroSensors, RotationAndElasticTorsion) {
    rotor_fixture f(-50.0, 3.0);
    for (int k = 1; k <= 5; ++k) {
        const std::string r = std::to_string(rotor_fixture::span[static_cast<std::size_t>(k - 1)]);
        // The section's turn about the blade axis, and that less the centre-line twist.
        EXPECT_NEAR(value_of(f, "aero rotation 2 3 " + r + " 1"), rotor_fixture::twist_deg[k - 1], 1e-9) << k;
        EXPECT_NEAR(value_of(f, "aero tors_ang 2 " + r),
                    rotor_fixture::twist_deg[k - 1] - rotor_fixture::centre_line_twist_deg, 1e-9)
            << k;
        EXPECT_NEAR(value_of(f, "aero rotation 2 1 " + r + " 1"), 0.0, 1e-9) << k;
    }
    // Against the rotor-plane axes the section is also tilted by the cone about its first axis.
    EXPECT_NEAR(value_of(f, "aero rotation 1 1 0 2"),
                std::atan2(std::cos(12.0 * deg) * std::sin(3.0 * deg), std::cos(3.0 * deg)) / deg, 1e-9);
    const evaluation e = evaluate_aero(f, {"aero rotation 1 3 7 1", "aero tors_ang 3 100", "aero rotation 1 3 7 2"});
    expect_labels(e.at(1), "Aero rotation tz of blade  1 at radius   6.00, Bl.co", "Ae rot tz, Bl.co, R=  6.0",
                  "deg");
    expect_labels(e.at(2), "Aero elastic torsion of blade  3 at radius  24.00", "Tors_e, R= 24.0", "deg");
    EXPECT_EQ(e.at(3).name, "Ae rot tz, RP.co, R=  6.0");
}

TEST(AeroSensors, SpinningRotorVelocityAndCentripetalAcceleration) {
    for (const double omega : {1.3, -0.7}) {
        rotor_fixture f(75.0, 5.0, omega);
        // Section 5 of blade 3: 25.5 m out, 25.5 cos(cone) from the axis.
        const double radius = (rotor_fixture::hub + 24.0) * std::cos(f.cone);
        // The arm is 25.5 x cos(5 deg) = 25.403 m, so at 1.3 rad/s the tangential speed is about
        // 33.02 m/s and the radial acceleration about -42.93 m/s2. The speed changes sign with
        // omega and the acceleration, which goes with its square, does not.
        EXPECT_NEAR(value_of(f, "aero velocity 4 3 1 24"), omega * radius, tol);
        EXPECT_NEAR(value_of(f, "aero velocity 4 3 2 24"), 0.0, tol);
        EXPECT_NEAR(value_of(f, "aero acceleration 4 3 3 24"), -omega * omega * radius, tol);
        EXPECT_NEAR(value_of(f, "aero acceleration 4 3 1 24"), 0.0, tol);
        // Global: omega x r.
        const Eigen::Vector3d v = Eigen::Vector3d(0, omega, 0).cross(f.section(3, 5).position - f.rotor().rotor_center);
        // A radius of 30 m lies beyond the tip and takes the last section, the same one the
        // expected vector uses.
        EXPECT_NEAR(value_of(f, "aero velocity 3 3 1 30"), v(0), tol);
        EXPECT_NEAR(value_of(f, "aero velocity 3 3 3 30"), v(2), tol);
    }
}

TEST(AeroSensors, IntegratedForceThrustTorqueAndPower) {
    rotor_fixture f(20.0, 0.0, 1.1);
    const Eigen::Vector3d force(300.0, -2000.0, 150.0);  // N/m, the same on every section
    f.load([&](int, double) { return force; });
    const double tip = 24.0;
    for (const double r : {0.0, 7.0, 18.0, 23.5}) {
        for (int j = 1; j <= 3; ++j) {
            // The integral starts at the radius given, not at the nearest section. From 7 m the
            // axial force is -2000 x 17 / 1000 = -34 kN, and from 23.5 m the last half metre still
            // gives -1 kN.
            EXPECT_NEAR(value_of(f, "aero int_force 3 2 " + std::to_string(j) + " " + std::to_string(r)),
                        force(j - 1) * (tip - r) / 1000.0, 1e-9)
                << r << " " << j;
        }
    }
    // At or beyond the tip nothing is outboard, in every frame.
    for (int code = 1; code <= 4; ++code) {
        EXPECT_EQ(value_of(f, "aero int_force " + std::to_string(code) + " 1 2 24"), 0.0);
        EXPECT_EQ(value_of(f, "aero int_moment " + std::to_string(code) + " 1 2 30"), 0.0);
    }
    // Thrust: the axial force of three blades of 24 m.
    EXPECT_NEAR(value_of(f, "aero thrust"), 3 * force(1) * tip / 1000.0, 1e-9);

    // A tangential load growing linearly along the span, a + b s, in the
    // direction of rotation: torque = 3 int_0^L (h + s)(a + b s) ds.
    const double a = 400.0, b = 25.0, h = rotor_fixture::hub;
    for (const double cone_deg : {0.0, 6.0}) {
        for (const double omega : {1.1, -1.1}) {
            rotor_fixture g(20.0, cone_deg, omega);
            g.load([&](int blade, double s) {
                return Eigen::Vector3d((a + b * s) * azimuth_axes(g.blade_azimuth(blade)).col(0));
            });
            // Terms of the integral for one blade without cone are 14400 + 126000 + 115200 =
            // 255600 Nm, so three blades give 766.8 kNm.
            const double per_blade = a * h * tip + (a + b * h) * tip * tip / 2.0 + b * tip * tip * tip / 3.0;
            // The cone shortens each section's distance to the axis to (h + s) cos(cone), and that
            // factor leaves the integral.
            const double torque = 3.0 * std::cos(g.cone) * per_blade / 1000.0;
            EXPECT_NEAR(value_of(g, "aero torque"), torque, 1e-9 * torque) << cone_deg;
            // Power is compared with the torque times 1.1 for both directions of rotation.
            EXPECT_NEAR(value_of(g, "aero power"), torque * 1.1, 1e-9 * torque) << omega;
        }
    }
    const evaluation e = evaluate_aero(f, {"aero torque", "aero power", "aero thrust", "aero int_force 4 1 2 5.25",
                                      "aero int_force 1 1 2 5", "aero int_moment 1 1 3 1000"});
    expect_labels(e.at(1), "Aero rotor torque", "Ae rot. torque", "kNm");
    expect_labels(e.at(2), "Aero rotor power", "Ae rot. power", "kW");
    expect_labels(e.at(3), "Aero rotor thrust", "Ae rot. thrust", "kN");
    expect_labels(e.at(4), "Aero int. force Fy of blade  1 at radius   5.25, RP coo.",
                  "Ae intfrc Fy, RPco, R=  5.3", "kN");
    expect_labels(e.at(5), "Aero int. force  Fy of blade  1 at radius   5.00, local ae coo.",
                  "Ae intfrc Fy, locco, R=  5.0", "kN");
    // Numbers that do not fit their field print as asterisks. 1000.00 needs seven characters where
    // the description has six, and 1000.0 needs six where the name has five.
    expect_labels(e.at(6), "Aero int. moment Mz of blade  1 at radius ******, local ae coo.",
                  "Ae intmom Mz, locco., R=*****", "kNm");
}

TEST(AeroSensors, SectionQuantities) {
    // Cone and azimuth are zero, so blade 1 stands along global z and only the section's twist
    // turns its frame.
    rotor_fixture f(0.0, 0.0, 1.0);
    auto& s = f.section(1, 2);
    s.relative_speed = 42.5;
    s.angle_of_attack = 0.1;
    s.lift = 2500.0;
    s.drag = 120.0;
    s.pitching_moment = -310.0;
    s.cl = 1.1;
    s.force = Eigen::Vector3d(1500.0, -250.0, 40.0);
    s.moment = Eigen::Vector3d(-10.0, 20.0, -300.0);
    s.circulation = 17.5;
    // The air passes the section along its first axis, from + to -, with a
    // small component along its third: vrel_3d 5, side slip atan2(3, 4).
    s.free_wind = s.velocity + s.frame * Eigen::Vector3d(-4.0, 0.0, -3.0);
    // r = 7.4 lies between sections 2 (6 m) and 3 (12 m), nearer 2.
    const evaluation e =
        evaluate_aero(f, {"aero vrel 1 7.4", "aero alfa 1 7.4", "aero lift 1 7.4", "aero drag 1 7.4", "aero moment 1 7.4",
                     "aero cl 1 7.4", "aero secforce 1 1 7.4", "aero secforce 1 2 7.4", "aero secmoment 1 3 7.4",
                     "aero vrel_3d 1 7.4", "aero sideslip 1 7.4", "aero gamma 1 7.4", "aero vrel 4 7.4",
                     "aero secforce 1 4 7.4"});
    // Loads are stored in N and N/m and come out in thousands, so the lift of 2500 reads 2.5. The
    // angle of attack is stored in radians and comes out in degrees.
    const double expected[] = {42.5, 0.1 / deg, 2.5, 0.12, -0.31, 1.1, 1.5, -0.25, -0.3, 5.0,
                               std::atan2(3.0, 4.0) / deg, 17.5};
    for (int i = 1; i <= 12; ++i) EXPECT_NEAR(e.at(i).value, expected[i - 1], 1e-12) << i;
    // The description carries the radius of the section used, 6.00, while the name repeats the 7.4
    // of the line.
    expect_labels(e.at(1), "Relative velocity of blade  1 at radius   6.00", "Vrel, R=  7.4", "m/s");
    expect_labels(e.at(6), "Cl of blade  1 at radius   6.00", "Cl, R=  7.4", "[]");
    expect_labels(e.at(8), "Aero force  Fy of blade  1 at radius   6.00", "Ae secfrc Fy, R=  7.4", "kN/m");
    expect_labels(e.at(9), "Aero moment Mz of blade  1 at radius   6.00", "Ae secmom Mz, R=  7.4", "kNm/m");
    expect_labels(e.at(12), "Blade= 1 r=  6.00", "Gamma", "m^2/s");
    // A blade number out of range gives the unit "-", whereas a component out of range on a good
    // blade keeps the unit of the sensor.
    expect_empty(e.at(13), "-");
    expect_empty(e.at(14), "kN/m");
}

TEST(AeroSensors, OutsideTheRotorAndOutOfRangeCodes) {
    rotor_fixture f;
    const evaluation e = evaluate_aero(
        f, {"aero position 3 4 1 10", "aero velocity 3 0 1 10", "aero acceleration 3 -1 1 10", "aero windspeed 3 4 1 10",
            "aero induc 3 4 1 10", "aero rotation 4 1 10 1", "aero tors_ang 0 10", "aero gamma 4 20",
            "aero dcldalfa 4 20", "aero inflow_angle 4 20", "aero beta 1 0", "aero int_moment 1 4 1 5",
            "aero position 5 1 1 10", "aero induc 3 1 4 10", "aero rotation 1 1 10 3", "aero int_force 5 1 1 10",
            "aero windspeed_boom 4 10 0 0", "aero time"});
    const std::vector<std::string> outside = {"Aero pos requested outside structure!",
                                              "Aero vel requested outside structure!",
                                              "Aero acc requested outside structure!",
                                              "Aero wsp requested outside structure!",
                                              "Aero induc requested outside structure!"};
    // The name is the description cut to 30 characters.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(e.at(i).value, 0.0);
        expect_labels(e.at(i), outside[static_cast<std::size_t>(i - 1)],
                      outside[static_cast<std::size_t>(i - 1)].substr(0, 30), "-");
    }
    EXPECT_EQ(e.at(2).name, "Aero vel requested outside str");
    EXPECT_EQ(e.at(5).name, "Aero induc requested outside s");
    for (int i : {6, 7}) expect_labels(e.at(i), "empty", "empty", "-");
    expect_empty(e.at(8), "m^2/s");
    expect_empty(e.at(9), "deg^-1");
    expect_empty(e.at(10), "-");
    expect_empty(e.at(11), "deg");
    expect_empty(e.at(12), "-");
    // Codes and components out of range: the empty channel with the unit.
    expect_empty(e.at(13), "m");
    expect_empty(e.at(14), "m/s");
    expect_empty(e.at(15), "deg");
    expect_empty(e.at(16), "kN");
    // The boom line owns records 17 to 19, and all three get the outside label. Time follows at
    // 20, so a missing blade does not upset the count.
    for (int i = 17; i <= 19; ++i) {
        EXPECT_EQ(e.at(i).name, "Aero wsp requested outside str");
        EXPECT_EQ(e.at(i).unit, "-");
    }
    EXPECT_EQ(e.at(20).name, "Time");
    // Only the codes of rotation and int_force are reported. The wrong code of position and the
    // wrong component of induc give their empty channels silently.
    EXPECT_EQ(e.log, (std::vector<std::string>{" *** ERROR *** Error in output command aero rotation : coo",
                                               " *** ERROR *** Error in coordinate system input for aero int_force command"}));
}

// Whole-number parameters beyond int32 take its ends, and one that is not a
// number counts as 0: a flap beyond the table has no angle, a negative one
// is outside; with NaN (set in the record: no line gives it) in any
// whole-number place a record gives what it gives with 0 there, also the
// blade number the lidar's description takes from the last blade sensor.
TEST(AeroSensors, WholeNumberParametersClampedAndNotANumberIsZero) {
    rotor_fixture f;
    const evaluation big = evaluate_aero(f, {"aero beta 1 3e9", "aero beta 1 -3e9", "aero beta 3e12 1"});
    EXPECT_EQ(big.at(1).value, 0.0);
    // The flap number is held at the largest int32, which does not fit two characters and prints
    // as asterisks.
    expect_labels(big.at(1), "Flap angle for blade  1 flap number **", "setbeta", "deg");
    expect_empty(big.at(2), "deg");
    EXPECT_EQ(big.at(3).value, 0.0);
    EXPECT_EQ(big.at(3).description, "Flap angle for blade ** flap number  1");
    EXPECT_TRUE(big.log.empty());

    // Added as the second line in each case below, because its description shows the blade number
    // kept from the record before it. A NaN that leaked into that number would show there.
    const std::string lidar = "aero spinner_lidar 1 4 80 15 30 0 0 0 0";
    struct whole_case {
        std::string line;
        std::vector<int> places;  // whole-number parameters
    };
    // The places count from one within the numbers of the line. Radii and other real-valued
    // parameters are left out, as they are not turned into whole numbers.
    const std::vector<whole_case> cases{
        {"aero azimuth 1", {1}},
        {"aero beta 1 1", {1, 2}},
        {"aero cl 2 13", {1}},
        {"aero secforce 2 1 13", {1, 2}},
        {"aero int_force 3 2 1 7", {1, 2, 3}},
        {"aero position 3 2 1 13", {1, 2, 3}},
        {"aero rotation 2 3 13 1", {1, 2, 4}},
        {"aero induc 3 2 1 13", {1, 2, 3}},
        {"aero windspeed_boom 2 13 1 1", {1, 3, 4}},
        {"aero actuatordiskload 2 20", {1}},
        {"aero gamma 2 13", {1}},
        {"aero spinner_lidar 1 4 80 15 30 0 0 0 0", {1, 2}},
        {"aero spinner_lidar 2 4 80 15 30 0 0.05 5 1.5e-6", {8}},
    };
    for (const whole_case& c : cases) {
        for (const int k : c.places) {
            const auto with = [&](double x) {
                // Reads the line as it stands and then overwrites one number of record 1, so the
                // two runs differ in nothing else.
                return evaluate_aero(f, {c.line, lidar}, "1", "velk_dll",
                                [&](output_block_type& set) { set.sensor(1).param(k) = x; });
            };
            const evaluation nan = with(std::nan(""));
            const evaluation zero = with(0.0);
            const std::string where = c.line + " / " + std::to_string(k);
            ASSERT_EQ(nan.out.size(), zero.out.size()) << where;
            for (std::size_t i = 0; i < nan.out.size(); ++i) {
                const output_value_type& a = nan.out[i].value;
                const output_value_type& b = zero.out[i].value;
                // NaN is not equal to itself, so this also fails if the parameter passes through
                // into the value.
                EXPECT_EQ(a.value, b.value) << where << " " << i;
                EXPECT_EQ(a.description, b.description) << where << " " << i;
                EXPECT_EQ(a.name, b.name) << where << " " << i;
                EXPECT_EQ(a.unit, b.unit) << where << " " << i;
            }
            EXPECT_EQ(nan.log, zero.log) << where;
            EXPECT_EQ(nan.console, zero.console) << where;
        }
    }
    // The NaN blade counts as 0, which gives the azimuth an empty channel, and the lidar then
    // names blade 0.
    const evaluation blade = evaluate_aero(f, {"aero azimuth 1", lidar}, "1", "velk_dll",
                                      [](output_block_type& set) { set.sensor(1).param(1) = std::nan(""); });
    expect_empty(blade.at(1), "-");
    EXPECT_EQ(blade.at(2).description, "Measured wind + rot, blade:  0 Meas ang:  15.00");
}

TEST(AeroSensors, WindAtTheSectionsAndAtABoom) {
    rotor_fixture f(60.0, 0.0);
    for (int b = 1; b <= 3; ++b) {
        for (int k = 1; k <= 5; ++k) {
            auto& s = f.section(b, k);
            // Each blade and section gets its own vector. A value taken from a neighbouring
            // section or from another blade would differ in at least one component.
            s.free_wind = Eigen::Vector3d(0.1 * b, 9.0 + k, -0.2 * k);
            s.induced_velocity = Eigen::Vector3d(0.0, -1.5 * k, 0.05 * b);
        }
    }
    // Stored values: global unchanged, section frame S w.
    const Eigen::Vector3d w = f.section(2, 4).free_wind;
    const Eigen::Vector3d local = f.section(2, 4).frame_t * w;
    for (int j = 1; j <= 3; ++j) {
        // A radius of 17 m is nearest to section 4 at 18 m. Its stored global wind is (0.2, 13,
        // -0.8), and it must come out without a turn, hence the exact comparison.
        EXPECT_EQ(value_of(f, "aero windspeed 3 2 " + std::to_string(j) + " 17"), w(j - 1));
        EXPECT_NEAR(value_of(f, "aero windspeed 1 2 " + std::to_string(j) + " 17"), local(j - 1), tol);
        EXPECT_EQ(value_of(f, "aero induc 3 2 " + std::to_string(j) + " 17"), f.section(2, 4).induced_velocity(j - 1));
    }
    // The boom point: section 3 of blade 2 moved 2 m along the blade's first
    // axis and -1 m along its second (the offsets truncated).
    const Eigen::Matrix3d axes = f.blade_axes(2);
    // Blade 2 stands at 180 deg, so the point is 13.5 m above the rotor centre. The shear there
    // adds about 0.05 x 13.5 = 0.675 m/s to the 10 m/s.
    const Eigen::Vector3d boom = f.section(2, 3).position + 2.0 * axes.col(0) - 1.0 * axes.col(1);
    std::array<double, 3> expected{};
    multibody::compute_wind_velocity(f.wind, f.run.clock.time, {boom(0), boom(1), boom(2)}, expected, true);
    const evaluation e = evaluate_aero(f, {"aero windspeed_boom 2 12.2 2.7 -1.9", "aero omega"});
    // Three components of the boom wind and omega make four channels.
    ASSERT_EQ(e.out.size(), 4u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(e.at(c + 1).value, expected[static_cast<std::size_t>(c)], 1e-12);
    // The shear makes the boom point's wind differ from the section's.
    EXPECT_GT(std::fabs(expected[1] - 10.0), 0.01);
    expect_labels(e.at(1), "WSP at boom Vx radius 12  12.00", "WSP boom,Vx", "m/s");
    EXPECT_EQ(e.at(4).name, " Omega");
    const evaluation labels = evaluate_aero(f, {"aero windspeed 4 3 1 30", "aero induc 4 3 2 20.5", "aero induc 3 3 2 20.5"});
    expect_labels(labels.at(1), "Wind speed Vx of blade  3 at radius  24.00, RP coo.", "WSP Vx, rpco, R= 24.0",
                  "m/s");
    expect_labels(labels.at(2), "Induced wsp Vy of blade  3 at radius  18.00, RP. coo.",
                  "Induc. Vy, rpco, R= 18.0", "m/s");
    // Code 3 gives the global frame's label with the same value width as the rotor-plane one.
    EXPECT_EQ(labels.at(3).name, "Induc. Vy, glco, R= 18.0");
}

TEST(AeroSensors, ActuatorDiskLoad) {
    rotor_fixture f(0.0, 0.0, -1.5);
    // Blade-frame load per span (tangential, axial, radial) and an axial free
    // wind of 10 m/s at every section.
    f.load([&](int b, double) { return Eigen::Vector3d(f.blade_axes(b) * Eigen::Vector3d(200.0, 1000.0, 50.0)); });
    for (int b = 1; b <= 3; ++b) {
        for (int k = 1; k <= 5; ++k) f.section(b, k).free_wind = Eigen::Vector3d(0.0, 10.0, 0.0);
    }
    // The first number picks the component, 1 tangential and 2 axial, not a blade. The value
    // matches 1000 / (0.5 x 1.225 x 10^2 x 2 x 3.1415 x 20); with more digits of pi it would be
    // 0.129922, outside the tolerance.
    EXPECT_NEAR(value_of(f, "aero actuatordiskload 2 20"), 0.129926, 5e-7);
    // This is 0.6 times the axial value: the load ratio 200 / 1000 times the speed ratio 1.5 x 20
    // / 10 = 3.
    EXPECT_NEAR(value_of(f, "aero actuatordiskload 1 20"), 0.077956, 5e-7);
    // The sign of the axial wind carries into the tangential load.
    for (int b = 1; b <= 3; ++b) {
        for (int k = 1; k <= 5; ++k) f.section(b, k).free_wind = Eigen::Vector3d(0.0, -10.0, 0.0);
    }
    EXPECT_NEAR(value_of(f, "aero actuatordiskload 1 20"), -0.077956, 5e-7);
    // No density, or no radius for the axial load: nothing divided by zero.
    f.wind.settings.density = 0.0;
    // The settings are changed directly and without another init_wind, so the sensor has to read
    // the density from them at each evaluation.
    EXPECT_EQ(value_of(f, "aero actuatordiskload 1 20"), 0.0);
    f.wind.settings.density = 1.225;
    EXPECT_EQ(value_of(f, "aero actuatordiskload 2 0"), 0.0);
    const evaluation e = evaluate_aero(f, {"aero actuatordiskload 2 20"});
    expect_labels(e.at(1), "Ae ActuatorDiskLoad  Fa of blade  4 at radius  20.00 ", "Ae Disk Fa, blco, R= 20.0",
                  "[]");
    // No axial wind: no share of any blade.
    for (int b = 1; b <= 3; ++b) {
        for (int k = 1; k <= 5; ++k) f.section(b, k).free_wind = Eigen::Vector3d(3.0, 0.0, 1.0);
    }
    EXPECT_EQ(value_of(f, "aero actuatordiskload 1 20"), 0.0);
    EXPECT_EQ(value_of(f, "aero actuatordiskload 2 20"), 0.0);
    // A rotor without blades gives 0 as well, although its blade records are still in place.
    f.rotor().nblades = 0;
    EXPECT_EQ(value_of(f, "aero actuatordiskload 2 20"), 0.0);
}

TEST(AeroSensors, InductionGridSectors) {
    rotor_fixture f;
    // Stations lie at 4, 12, 20, 28 and 36 m, and the 16 positions are sectors of 22.5 deg.
    f.install_grid({0.1, 0.3, 0.5, 0.7, 0.9}, 16, 40.0);
    struct sector_case {
        const char* azimuth;
        int position;
    };
    // An azimuth a hair below a full turn is a full turn: the first sector.
    for (const sector_case c : {sector_case{"0", 1}, {"22.4", 1}, {"30", 2}, {"-10", 16}, {"350", 16}, {"370", 1},
                                {"720", 1}, {"-1e-15", 1}}) {
        // The radius of 16 m gives station 2, hence the 2 at the end. The sector starts at its
        // position's azimuth: 22.4 deg is still in the first, 30 deg in the second, and -10 deg
        // wraps to 350 deg in the sixteenth.
        EXPECT_EQ(value_of(f, std::string("aero induc_sector_ct 16 ") + c.azimuth), 100.0 * c.position + 2)
            << c.azimuth;
    }
    struct radius_case {
        double r;
        int station;  // 0: empty
    };
    // The station taken is the last one below the radius: 12 m lies exactly on station 2 and still
    // gives station 1. Radii inside the first station use station 1, and from the outermost
    // station at 36 m outward the channel is empty.
    for (const radius_case c : {radius_case{16.0, 2}, {12.0, 1}, {2.0, 1}, {0.0, 1}, {-5.0, 1}, {35.0, 4}, {36.0, 0},
                                {50.0, 0}}) {
        const evaluation e = evaluate_aero(f, {"aero induc_sector_cq " + std::to_string(c.r) + " 100",
                                          "aero induc_am_norm " + std::to_string(c.r)});
        if (c.station == 0) {
            expect_empty(e.at(1), "-");
            expect_empty(e.at(2), "m/s");
        } else {
            // An azimuth of 100 deg falls in the sector from 90 to 112.5 deg, which is position 5,
            // so the point holds 500 plus the station.
            EXPECT_EQ(e.at(1).value, -(500.0 + c.station)) << c.r;
            EXPECT_NEAR(e.at(2).value, (0.1 + 0.2 * (c.station - 1)) * 40.0 * 1.2, 1e-12) << c.r;
        }
    }
    const evaluation e = evaluate_aero(f, {"aero induc_sector_ct 16 100", "aero induc_sector_a 16 100",
                                      "aero induc_sector_am 16 100", "aero induc_a_norm", "aero induc_am_norm 16"});
    // The label gives the azimuth and radius of the grid point, 90 deg and 12 m, and not the 100
    // deg and 16 m of the line.
    expect_labels(e.at(1), "CT in induction grid at azi  90.00 at radius  12.00", "CT, azi   90.00 r  12.00", "-");
    EXPECT_EQ(e.at(2).value, 0.502);
    EXPECT_EQ(e.at(2).name, "a_grid, azi   90.00 r  12.00");
    EXPECT_EQ(e.at(3).name, "am_grid, azi   90.00 r  12.00");
    expect_labels(e.at(4), "Normalization wind speed used in induction calc.", "a_norm", "m/s");
    EXPECT_EQ(e.at(4).value, 11.5);
    expect_labels(e.at(5), "Norm. wind speed used in induc. calc. at rad.  12.00", "am_norm", "m/s");
    // Without induction every grid sensor is empty.
    f.aero.inputs.front().induction_method = 0;
    const evaluation none = evaluate_aero(f, {"aero induc_sector_ct 16 100", "aero induc_a_norm", "aero induc_am_norm 16"});
    expect_empty(none.at(1), "-");
    expect_empty(none.at(2), "m/s");
    expect_empty(none.at(3), "m/s");
}

TEST(AeroSensors, InductionGridFields) {
    rotor_fixture f;
    f.install_grid({0.2, 0.6, 1.0}, 16, 30.0);
    // Records per line are 5, 5, 6, 4, 2, 5, 49 and 1. The blocks start at 1, 6, 11, 17, 21, 23,
    // 28 and 77, and the numbers used below follow from this.
    const evaluation e = evaluate_aero(f, {"aero grid_all_ct 5", "aero grid_radius_nd 5", "aero grid_all_wsp 2 1",
                                      "aero grid_all_wsp 2 2", "aero grid_all_induc_u 2", "aero grid_all_wsp 2.5 2",
                                      "aero grid_all_ct 49", "aero omega"});
    // Points 1..5: station fastest.
    const int order[5][2] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}};
    for (int m = 1; m <= 5; ++m) {
        // The three stations of position 1 come first, so the fourth record is position 2, station
        // 1 and holds 201.
        EXPECT_EQ(e.at(m).value, 100.0 * order[m - 1][0] + order[m - 1][1]);
    }
    expect_labels(e.at(1), "Grid ct, azi   1 rad   1", "Grid Ct", "[-]");
    expect_labels(e.at(4), "Grid ct, azi   2 rad   1", "Grid Ct", "[-]");
    // nr relative radii, then empty channels.
    for (int m = 1; m <= 3; ++m) EXPECT_EQ(e.at(5 + m).value, (std::vector<double>{0.2, 0.6, 1.0})[m - 1]);
    expect_labels(e.at(6), "Grid radius nd    1", "Grid r/R", "[r/R]");
    expect_empty(e.at(9), "-");
    expect_empty(e.at(10), "-");
    // Global wind of points (1,1), (1,2).
    const double global[] = {1, 11, -1, 1, 12, -2};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(e.at(11 + c).value, global[c]);
    expect_labels(e.at(11), "Grid wsp global wsp_x , azi   1 rad   1", "Grid gl. WSP_x ", "[m/s]");
    // The point's own components at azimuth 0: the global ones in the
    // rotor-plane axes, tangential (global x) first, then axial (the wind
    // along the shaft, global y); each label names its component.
    const double polar[] = {1, 11, 1, 12};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(e.at(17 + c).value, polar[c], 1e-12);
    expect_labels(e.at(17), "Grid wsp polar wsp_t , azi   1 rad   1", "Grid pol. WSP_t ", "[m/s]");
    expect_labels(e.at(18), "Grid wsp polar wsp_a , azi   1 rad   1", "Grid pol. WSP_a ", "[m/s]");
    // The induced velocity is ct / 100, so the first point, with ct 101, gives 1.01.
    EXPECT_EQ(e.at(21).value, 1.01);
    expect_labels(e.at(22), "Grid induc_u, azi   1 rad   2", "Grid induc_u", "[m/s]");
    // 2.5 points in polar components own five records: four values and an empty one.
    expect_empty(e.at(27), "-");
    // 49 points of a 48-point grid: the last is empty.
    EXPECT_EQ(e.at(28 + 47).value, 1603.0);
    expect_empty(e.at(28 + 48), "-");
    EXPECT_EQ(e.at(77).name, " Omega");
    EXPECT_EQ(e.out.size(), 77u);
    // Without a grid every record of the lines is empty and the walk goes on after them.
    f.rotor().induction.reset();
    const evaluation none = evaluate_aero(f, {"aero grid_all_wsp 2 1", "aero grid_radius_nd 3", "aero omega"});
    // Six wind records and three radii are still written, so omega keeps its place at record 10.
    ASSERT_EQ(none.out.size(), 10u);
    for (int i = 1; i <= 9; ++i) expect_empty(none.at(i), "-");
    EXPECT_EQ(none.at(10).name, " Omega");
}

TEST(AeroSensors, VerticalAxisInflow) {
    rotor_fixture f;
    multibody::aero_input_type& input = f.aero.inputs.front();
    // Method 3 selects the vertical-axis results. The last check sets the method back to 1 with
    // the inflow still present and expects an empty channel.
    input.induction_method = 3;
    f.rotor().induction = std::make_unique<multibody::induction_type>();
    auto inflow = std::make_shared<multibody::vawt_inflow_type>();
    inflow->nlevels = 3;
    inflow->level_radius = {5.0, 10.25, 15.5};
    inflow->levels.resize(3);
    for (int l = 1; l <= 3; ++l) {
        auto& level = inflow->levels[static_cast<std::size_t>(l - 1)];
        level.points.resize(6);
        for (int j = 1; j <= 6; ++j) {
            // Level l and position j give l + 0.1 j, and the y component is its negative. A wrong
            // component shows in the sign and a wrong index in the digits.
            level.points[static_cast<std::size_t>(j - 1)].wx = l + 0.1 * j;
            level.points[static_cast<std::size_t>(j - 1)].wy = -(l + 0.1 * j);
        }
    }
    f.rotor().induction->vawt_inflow = inflow;
    const evaluation e = evaluate_aero(f, {"aero vawt_induc_y 2.5 4.4", "aero vawt_induc_x 1 6", "aero vawt_induc_x 4 1",
                                      "aero vawt_induc_y 1 7"});
    // 2.5 rounds to level 3, 4.4 to position 4.
    EXPECT_DOUBLE_EQ(e.at(1).value, -3.4);
    expect_labels(e.at(1), "VAWT induc_y in grid at azi pos nr   4.00 at l  15.50", "VAWT grid induc_y, azi  4 r  3",
                  "-");
    EXPECT_DOUBLE_EQ(e.at(2).value, 1.6);
    // There are three levels of six points each, so level 4 and position 7 are the first numbers
    // past the ends.
    expect_empty(e.at(3), "-");
    expect_empty(e.at(4), "-");
    input.induction_method = 1;
    expect_empty(evaluate_aero(f, {"aero vawt_induc_y 2.5 4.4"}).at(1), "-");
}

TEST(AeroSensors, InflowAngleProfileSlopeFlapCirculationTipSpeed) {
    for (const double psi : {0.0, 100.0}) {
        rotor_fixture f(psi, 0.0);
        f.section(2, 3).angle_of_attack = 0.2;
        // The rotor axis in the section frame is turned by the section's twist.
        EXPECT_NEAR(value_of(f, "aero inflow_angle 2 12"), 0.2 / deg - 5.0, 1e-9) << psi;
    }
    rotor_fixture f;
    // A lift table of slope 2 pi per radian, constant drag.
    auto profile = std::make_unique<multibody::aero_profile_type>();
    profile->n_alpha = 360;
    // The table has one-degree steps from -pi. Its linear lift makes the slope the same in each
    // segment, so it does not matter on which segment the lookup falls.
    profile->alpha_step = 2.0 * pi / 360.0;
    for (int k = 0; k < 360; ++k) {
        const double alpha = -pi + k * profile->alpha_step;
        profile->cl.push_back(static_cast<float>(2.0 * pi * alpha));
        profile->cd.push_back(0.01f);
        profile->cm.push_back(0.0f);
    }
    f.section(1, 4).profile = std::move(profile);
    f.section(1, 4).angle_of_attack = 0.1;
    const evaluation e = evaluate_aero(f, {"aero dcldalfa 1 18", "aero dcddalfa 1 18", "aero inflow_angle 1 18",
                                      "aero beta 1 2", "aero beta 100 2", "aero beta 2 100", "aero lambda"});
    // Per degree the slope is 2 pi / 57.2958 = 0.10966. The tolerance leaves room for the
    // single-precision table values.
    EXPECT_NEAR(e.at(1).value, 2.0 * pi / 57.2957795, 1e-5 * 0.11);
    expect_labels(e.at(1), "dCl/dalfa of blade  1 at radius  18.00", "dCl/dalfa, R= 18.0", "deg^-1");
    EXPECT_EQ(e.at(2).value, 0.0);
    EXPECT_EQ(e.at(2).name, "dCd/dalfa, R= 18.0");
    expect_labels(e.at(3), "Inflow angle of blade  1 at radius  18.00", "Inflow ang, R= 18.0", "deg");
    // Without the flap model: 0 with the labels.
    EXPECT_EQ(e.at(4).value, 0.0);
    expect_labels(e.at(4), "Flap angle for blade  1 flap number  2", "setbeta", "deg");
    // Blade and flap numbers have two characters in the description, so 100 prints as asterisks.
    // The value is still 0 and not an empty channel.
    EXPECT_EQ(e.at(5).description, "Flap angle for blade ** flap number  2");
    EXPECT_EQ(e.at(6).description, "Flap angle for blade  2 flap number **");
    EXPECT_EQ(e.at(7).value, 0.0);
    expect_labels(e.at(7), "lambda", "tip-speed", "[]");

    // The flap model: flap 2 lists section 3 of blade 2.
    multibody::aero_input_type& input = f.aero.inputs.front();
    input.dynstall_method = 3;
    // The beta sensors read the flap list of this model and look at it only when the method is 3,
    // so both have to be set.
    input.dynstall_vantrel = std::make_unique<multibody::dynstall_vantrel_type>();
    input.dynstall_vantrel->n_flaps = 2;
    // Flap numbers in the lines count from one, so index 1 here is flap 2. The entries hold the
    // numbers of a blade and a section, also counted from one.
    auto& flap = input.dynstall_vantrel->flaps[1];
    flap.n_aero_sections = 1;
    flap.entry_blade[0] = 2;
    flap.entry_section[0] = 3;
    f.section(2, 3).flap_state = std::make_shared<multibody::flap_section_state_type>();
    f.section(2, 3).flap_state->flap_angle = 4.5;
    f.rotor().tip_speed_ratio = 7.25;
    const evaluation flaps = evaluate_aero(f, {"aero beta 2 2", "aero beta 1 2", "aero beta 7 2", "aero beta 2 100",
                                          "aero lambda"});
    // Only blade 2 is listed for flap 2. A blade that is not listed, a blade the rotor does not
    // have and a flap beyond the table all give 0.
    const double expected[] = {4.5, 0.0, 0.0, 0.0, 7.25};
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(flaps.at(i).value, expected[i - 1]) << i;
}

TEST(AeroSensors, SpinnerLidar) {
    rotor_fixture f;
    const double u = 9.0;
    f.uniform_wind(u);
    // Mode 1 in a uniform wind along the axis measures U cos(theta) whatever
    // the pattern; the angles follow the pattern and the clock.
    struct lidar_case {
        std::string line;
        double time;
        double azimuth;
        double cone;
    };
    // The second number of a line is the pattern. Pattern 4 keeps the angles as given. Pattern 1
    // turns the azimuth: 0.25 turns per second for 5 s is 1.25 turns, or 90 deg. Pattern 3 swings
    // the cone as 10 cos(2 pi t), through 10, 0, -10 and 0 deg. With a focus distance of 0 pattern
    // 5 reads zero for both angles.
    const std::vector<lidar_case> cases = {
        {"1 4 80 15 30 0 0 0 0", 0.7, 30.0, 15.0},
        {"1 1 80 15 0.25 0 0 0 0", 5.0, 90.0, 15.0},
        {"1 2 80 10 1 0 0 0 0", 0.5, 90.0, -10.0},
        {"1 3 80 10 1 0 0 0 0", 0.0, 90.0, 10.0},
        {"1 3 80 10 1 0 0 0 0", 0.25, 90.0, 0.0},
        {"1 3 80 10 1 0 0 0 0", 0.5, 90.0, -10.0},
        {"1 3 80 10 1 0 0 0 0", 0.75, 90.0, 0.0},
        {"1 5 80 10 0.125 1 0 0 0", 1.0, 225.0, std::asin(2.0 * std::sin(10.0 * deg)) / deg},
        {"1 5 0 10 0.125 1 0 0 0", 1.0, 0.0, 0.0},
    };
    for (const lidar_case& c : cases) {
        f.run.clock.time = c.time;
        const evaluation e = evaluate_aero(f, {"aero spinner_lidar " + c.line, "aero omega"});
        ASSERT_EQ(e.out.size(), 4u);
        // The sensor owns three records: the measured speed, the azimuth and the angle to the
        // axis. Omega is the fourth.
        EXPECT_NEAR(e.at(2).value, c.azimuth, 1e-9) << c.line << " t " << c.time;
        EXPECT_NEAR(e.at(3).value, c.cone, 1e-9) << c.line << " t " << c.time;
        // For a cone of 15 deg the beam sees 9 x cos(15 deg) = 8.693 m/s.
        EXPECT_NEAR(e.at(1).value, u * std::cos(c.cone * deg), 2e-5) << c.line;  // single-precision wind frame
        EXPECT_TRUE(e.console.empty());
    }
    // Deflections beyond the focus distance: the beam at most at right angles.
    f.run.clock.time = 0.0;
    // The deflection of 60 deg is large enough for 2 sin(60 deg) = 1.73 to leave the range of
    // asin. A NaN would fail the comparison as well.
    EXPECT_LE(evaluate_aero(f, {"aero spinner_lidar 1 5 80 60 0.125 1 0 0 0"}).at(3).value, 90.0);

    // Mode 2: the weight sum |1 - W| is reported on the standard output when
    // above 0.05.
    struct weight_case {
        int np;
        double miss;  // 0: no warning
    };
    for (const weight_case c : {weight_case{2, 0.604}, {3, 0.255}, {4, 0.095}, {5, 0.0}, {15, 0.0}, {1, 1.0},
                                {0, 1.0}}) {
        const evaluation e = evaluate_aero(f, {"aero spinner_lidar 2 4 80 15 30 0 0.05 " + std::to_string(c.np) + " 1.5e-6"});
        // From 5 points on the weights sum closely enough to one, and the measured speed is within
        // 3 percent of 9 m/s of the mode 1 value.
        if (c.miss == 0.0) {
            EXPECT_TRUE(e.console.empty()) << c.np;
            EXPECT_NEAR(e.at(1).value, u * std::cos(15.0 * deg), 0.03 * u) << c.np;
            continue;
        }
        ASSERT_EQ(e.console.size(), 1u) << c.np;
        const std::string& line = e.console.front();
        // Searching backwards from position 0 can only match at the start of the line, so this
        // tests the prefix. The number after the last blank is the miss itself.
        EXPECT_EQ(line.rfind(" !!!!!WARNING INCREASE Np!!!!! ", 0), 0u) << line;
        EXPECT_NEAR(std::stod(line.substr(line.rfind(' '))), c.miss, 5e-4) << c.np;
        // With fewer than two points there is nothing to sum: the miss is the full 1 and the speed
        // stays 0.
        if (c.np < 2) { EXPECT_EQ(e.at(1).value, 0.0); }
    }
    // The blade number in the first description is the one the family's last
    // blade sensor was given, also in an earlier step.
    evaluate_aero(f, {"aero azimuth 3"});
    // This set holds no blade sensor. The 3 in the label was kept from the separate evaluation
    // before it, so it lives longer than one sensor set.
    const evaluation e = evaluate_aero(f, {"aero spinner_lidar 1 4 80 15 30 0 0 0 0"});
    expect_labels(e.at(1), "Measured wind + rot, blade:  3 Meas ang:  15.00", "WSP spinder LIDAR,", "m/s");
    expect_labels(e.at(2), "Spinner LIDAR", "AziAng", "deg");
    expect_labels(e.at(3), "Spinner LIDAR", "MeasAng", "deg");
}

TEST(AeroSensors, WalkOfTheSet) {
    rotor_fixture f;
    // Other families' records are passed over; each aero record gets its own index.
    const evaluation e = evaluate_aero(f, {"general time", "aero omega", "wind free_wind", "aero windspeed_boom 1 10 0 0",
                                      "aero time", "general step"});
    ASSERT_EQ(e.out.size(), 5u);
    // Omega is record 2. The wind record takes 3, the boom 4 to 6, and time comes at 7, so the
    // indices are those of the whole set and not of the aero records alone.
    EXPECT_EQ(e.out[0].index, 2);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(e.out[static_cast<std::size_t>(i)].index, 3 + i);
    EXPECT_EQ(e.out[4].index, 7);
    EXPECT_EQ(e.at(7).name, "Time");
    // A model without rotors writes nothing.
    f.aero.rotors.clear();
    EXPECT_TRUE(evaluate_aero(f, {"aero omega", "aero time"}).out.empty());
}

TEST(AeroSensors, LabelsOnlyWhenAWriterTakesThem) {
    rotor_fixture f;
    // A result file takes the labels at the first output step only; the
    // values are the same at every step.
    const evaluation later = evaluate_aero(f, {"aero azimuth 1", "aero omega"}, " ", "velk_ascii");
    ASSERT_EQ(later.out.size(), 2u);
    EXPECT_NEAR(later.at(1).value, 30.0, 1e-9);
    EXPECT_EQ(later.at(2).value, 1.2);
    EXPECT_TRUE(later.at(1).name.empty());
    // A controller's output list takes them at every step.
    const evaluation dll = evaluate_aero(f, {"aero azimuth 1"}, " ", "velk_dll");
    EXPECT_EQ(dll.at(1).name, "Azi  1");
}

// ---------------------------------------------------------------------------
// The multi-rotor family

// Appends the rotor and settings of `other` as rotor "rotor_b" of `f`, with
// its blade frames.
struct two_rotors {
    // Both fixtures stay alive with the struct. After construction f holds both rotors, and g
    // still supplies the blade frames of the second.
    rotor_fixture f{30.0, 4.0, 1.2};
    rotor_fixture g{-70.0, 2.0, -0.6};

    two_rotors() {
        g.aero.inputs.front().name = "rotor_b";
        g.rotor().name = "rotor_b";
        // The loads are set through g.section(), so they have to come before the rotor is moved
        // out; after the move g.rotor() is an emptied object.
        g.load([](int, double s) { return Eigen::Vector3d(50.0 + s, -800.0, 0.0); });
        f.load([](int, double s) { return Eigen::Vector3d(-20.0 * s, -1500.0, 10.0); });
        f.aero.inputs.push_back(std::move(g.aero.inputs.front()));
        // Settings and rotors are appended in the same order, so both lists have rotor_b at index
        // 1.
        f.aero.rotors.push_back(std::move(g.aero.rotors.front()));
        // The function captures this struct's address, so an instance must not be copied or moved.
        // Rotor 0 is rotor_a, and any other index gives the frames of g.
        f.run.context.rotor_blade_frames = [this](std::size_t rotor) -> std::span<const multibody::link_frame_type> {
            return rotor == 0 ? f.frames : g.frames;
        };
    }
};

TEST(AeroMultiRotorSensors, EachRecordObservesTheRotorItNames) {
    two_rotors t;
    const std::vector<std::string> lines = {"aero_mr omega rotor_a", "aero_mr omega rotor_b",
                                            "aero_mr azimuth rotor_a 2", "aero_mr azimuth rotor_b 2",
                                            "aero_mr torque rotor_a", "aero_mr torque rotor_b",
                                            "aero_mr thrust rotor_b", "aero torque"};
    // The aero line comes last in the list but is evaluated first, so the checks go by record
    // number. Record 8 is the single-rotor torque.
    const evaluation e = evaluate_aero(t.f, lines);
    EXPECT_EQ(e.at(1).value, 1.2);
    EXPECT_EQ(e.at(2).value, -0.6);
    EXPECT_NEAR(e.at(3).value, 150.0, 1e-9);
    // Rotor_b starts at -70 deg, so its second blade stands at 50 deg. With the frames of rotor_a
    // it would read 150 deg.
    EXPECT_NEAR(e.at(4).value, 50.0, 1e-9);
    // Rotor b: axial loads give no torque; rotor a: the aero family's first rotor.
    EXPECT_NEAR(e.at(6).value, 0.0, 1e-9);
    EXPECT_NE(e.at(5).value, 0.0);
    EXPECT_EQ(e.at(5).value, e.at(8).value);
    EXPECT_NEAR(e.at(7).value, -3 * 800.0 * 24.0 / 1000.0, 1e-9);
    EXPECT_TRUE(e.log.empty());
}

// Without the frames function the frames come from the model's rotor load
// links, those of every rotor; a rotor after the first without frames has
// its sensors refused instead of reading 0.
TEST(AeroMultiRotorSensors, BladeFramesOfEveryRotorComeFromItsLinkOrTheSensorIsRefused) {
    two_rotors t;
    const std::vector<std::string> lines = {"aero_mr azimuth rotor_b 2", "aero_mr azimuth rotor_a 2"};
    const evaluation wired = evaluate_aero(t.f, lines);
    // The function is removed to make the evaluator fall back on the links. The first evaluation,
    // with the function still set, gives the reference values.
    t.f.run.context.rotor_blade_frames = nullptr;
    // One link per rotor, in the order of the rotors. The context holds the address of this local,
    // so no evaluation may follow once it is gone.
    std::deque<multibody::rotor_load_link_type> links(2);
    links[0].blade_frames = t.f.frames;
    links[1].blade_frames = t.g.frames;
    t.f.run.context.rotor_links = &links;
    const evaluation linked = evaluate_aero(t.f, lines);
    EXPECT_NEAR(linked.at(1).value, 50.0, 1e-9);
    EXPECT_EQ(linked.at(1).value, wired.at(1).value);
    EXPECT_EQ(linked.at(2).value, wired.at(2).value);
    EXPECT_TRUE(linked.log.empty());

    // Only the link of rotor_b loses its frames, and rotor_a has to give the same value as before.
    links[1].blade_frames.clear();
    const evaluation refused = evaluate_aero(t.f, lines);
    expect_empty(refused.at(1), "-");
    EXPECT_EQ(refused.at(2).value, wired.at(2).value);
    EXPECT_EQ(refused.log, std::vector<std::string>{
                               " *** ERROR *** Blade frames of aero rotor rotor_b not available :: Output sensor "
                               "neglected"});
}

TEST(AeroMultiRotorSensors, AMissingRotorGivesItsMessageAndAnEmptyChannelAtEveryStep) {
    two_rotors t;
    const std::vector<std::string> lines = {"aero_mr omega rotor_b", "aero_mr omega rotor_x",
                                            "aero_mr windspeed_boom rotor_x 1 10 0 0", "aero_mr time rotor_x",
                                            "aero_mr omega rotor_a"};
    for (int step = 1; step <= 2; ++step) {
        // Moving the run to the step also moves its clock, which the time sensor shows as 0.02 s
        // and then 0.04 s.
        t.f.run.at_step(step);
        const evaluation e = evaluate_aero(t.f, lines, step == 1 ? "1" : " ", "velk_dll");
        ASSERT_EQ(e.out.size(), 7u);
        EXPECT_EQ(e.at(1).value, -0.6);
        for (int i = 2; i <= 5; ++i) expect_empty(e.at(i), "-");
        // Time needs no rotor, so it gives its value and no message even though rotor_x does not
        // exist.
        EXPECT_EQ(e.at(6).value, 0.02 * step);
        EXPECT_EQ(e.at(7).value, 1.2);
        // The two messages come from omega and from the boom line. The boom line reports once,
        // although it owns three records, and the message returns at each step.
        EXPECT_EQ(e.log, std::vector<std::string>(2, " *** ERROR *** Aero rotor rotor_x not found"));
    }
    // Settings missing while the rotor is there: the empty channel too.
    t.f.aero.inputs.pop_back();
    const evaluation e = evaluate_aero(t.f, {"aero_mr beta rotor_b 1 1", "aero_mr omega rotor_b"});
    expect_empty(e.at(1), "-");
    EXPECT_EQ(e.at(2).value, -0.6);
}

TEST(AeroMultiRotorSensors, BothFamiliesGiveTheSameChannelsForTheFirstRotor) {
    two_rotors t;
    rotor_fixture& f = t.f;
    f.install_grid({0.1, 0.3, 0.5, 0.7, 0.9}, 16, 40.0);
    for (int b = 1; b <= 3; ++b) {
        for (int k = 1; k <= 5; ++k) {
            auto& s = f.section(b, k);
            // Winds, speeds and loads are filled with values that vary along the blades, so that
            // the comparison below is not between zeros only.
            s.free_wind = Eigen::Vector3d(0.5, 10.0 + k, -0.1 * b);
            s.induced_velocity = Eigen::Vector3d(0.1, -2.0, 0.02 * k);
            s.relative_speed = 30.0 + k;
            s.angle_of_attack = 0.05 * k;
            s.cl = 0.9;
            s.lift = 1000.0 * k;
            s.moment = Eigen::Vector3d(1.0, 2.0, 3.0 * b);
            s.circulation = 2.0 * k;
        }
    }
    f.rotor().tip_speed_ratio = 6.5;
    const std::vector<std::pair<std::string, std::string>> sensors = {
        {"time", ""},
        {"azimuth", "2"},
        {"omega", ""},
        {"vrel", "2 13"},
        {"alfa", "2 13"},
        {"alfadot", "2 13"},
        {"actuatordiskload", "2 13"},
        {"cl", "2 13"},
        {"cd", "2 13"},
        {"cm", "2 13"},
        {"lift", "2 13"},
        {"drag", "2 13"},
        {"moment", "2 13"},
        {"secforce", "2 2 13"},
        {"secmoment", "2 3 13"},
        {"int_moment", "4 2 1 7"},
        {"int_force", "2 2 3 7"},
        {"torque", ""},
        {"power", ""},
        {"thrust", ""},
        {"position", "4 2 3 13"},
        {"rotation", "2 3 13 2"},
        {"velocity", "4 2 1 13"},
        {"acceleration", "2 2 3 13"},
        {"windspeed", "1 2 2 13"},
        {"windspeed_boom", "2 13 1 1"},
        {"induc", "4 2 2 13"},
        {"induc_sector_ct", "16 100"},
        {"induc_sector_cq", "16 100"},
        {"induc_sector_a", "16 100"},
        {"induc_sector_am", "16 100"},
        {"induc_a_norm", ""},
        {"induc_am_norm", "16"},
        {"inflow_angle", "2 13"},
        {"dcldalfa", "2 13"},
        {"dcddalfa", "2 13"},
        {"beta", "2 2"},
        {"gamma", "2 13"},
        {"lambda", ""},
    };
    // The names present in both families. Ten more exist only for the single rotor, among them the
    // grid fields, the lidar and the vertical-axis sensors, so this count must follow when a name
    // is added to both.
    ASSERT_EQ(sensors.size(), 39u);
    for (const auto& [name, params] : sensors) {
        const evaluation single = evaluate_aero(f, {"aero " + name + " " + params});
        // The two lines differ only in the family word and the rotor name before the numbers.
        const evaluation multi = evaluate_aero(f, {"aero_mr " + name + " rotor_a " + params});
        ASSERT_EQ(single.out.size(), multi.out.size()) << name;
        ASSERT_FALSE(single.out.empty()) << name;
        for (std::size_t c = 0; c < single.out.size(); ++c) {
            const output_value_type& a = single.out[c].value;
            const output_value_type& m = multi.out[c].value;
            EXPECT_EQ(single.out[c].index, multi.out[c].index) << name;
            // Exact equality is asked for on purpose: for the same rotor both families have to do
            // the same arithmetic, not merely come close.
            EXPECT_EQ(a.value, m.value) << name;
            EXPECT_EQ(a.description, m.description) << name;
            EXPECT_EQ(a.name, m.name) << name;
            EXPECT_EQ(a.unit, m.unit) << name;
        }
        EXPECT_TRUE(single.log.empty()) << name;
        EXPECT_TRUE(multi.log.empty()) << name;
    }
}

// The sections' lookup of the sensors through a multi-rotor line: blades of four
// sections at 0, 10, 20, 30 m, section k of blade b with cl = 10 b + k; a
// radius takes the nearest section (halves outward), a fractional blade
// number its whole part, a blade beyond the rotor's the empty channel.
TEST(AeroMultiRotorSensors, SectionLookupByRadiusAndBladeNumber) {
    rotor_fixture f;
    for (int b = 1; b <= 3; ++b) {
        multibody::aero_blade_type& blade = f.rotor().blades[static_cast<std::size_t>(b - 1)];
        // The sections are cut from five to four, and nsec has to follow because it is stored
        // apart from the list. Frames and positions stay as they were, as cl does not use them.
        blade.sections.resize(4);
        blade.nsec = 4;
        for (int k = 1; k <= 4; ++k) {
            blade.sections[static_cast<std::size_t>(k - 1)].distance = 10.0 * (k - 1);
            blade.sections[static_cast<std::size_t>(k - 1)].cl = 10.0 * b + k;
        }
    }
    struct lookup_case {
        std::string params;
        double cl;  // 0: empty
    };
    for (const lookup_case& c : {lookup_case{"1 0", 11}, {"1 10", 12}, {"1 20", 13}, {"1 30", 14}, {"1 14.9", 12},
                                 {"1 15.0", 13}, {"1 -5", 11}, {"1 100", 14}, {"2.9 14.9", 22}, {"3 29", 34},
                                 {"4 10", 0}, {"0 10", 0}}) {
        const evaluation e = evaluate_aero(f, {"aero_mr cl rotor_a " + c.params});
        ASSERT_EQ(e.out.size(), 1u) << c.params;
        // Zero can stand for an empty channel here, since the smallest real value is 11, for blade
        // 1 and section 1.
        if (c.cl == 0.0) {
            expect_empty(e.at(1), "-");
        } else {
            EXPECT_EQ(e.at(1).value, c.cl) << c.params;
        }
        EXPECT_TRUE(e.log.empty()) << c.params;
    }
}

// ---------------------------------------------------------------------------
// The example turbine

// Every sensor name of both families on the example turbine whose blades the
// link kinematics has placed from the undeflected structure.
TEST(AeroSensors, ExampleTurbineEvaluatesEverySensorWithoutAMessage) {
    const std::filesystem::path dir = k2test::fixtures_dir() / ".." / ".." / "examples" / "turbine_5mw";
    multibody::multibody_model model;
    {
        // The command file is opened by its bare name, so the working directory is changed for
        // this block only. Its end also closes the capture.
        k2test::cwd_guard cwd(dir);
        numerics::log_capture quiet;
        multibody::analysis_settings settings;
        multibody::open_main_command_file(model, settings, "turbine_5mw.kmf", "korvalin2 test");
        multibody::init_model(model);
    }
    // One rotor means one link, whose blade frames are given to the context below.
    ASSERT_EQ(model.external_loads.rotor_links.size(), 1u);
    multibody::rotor_load_link_type& link = model.external_loads.rotor_links.front();
    // No time step is run. The hub frame and the blade links are updated by hand, so that frames
    // and section positions exist before the sensors read them.
    multibody::update_rotor_hub_frame(link.hub);
    for (auto& blade : link.blade_links) multibody::update_link_kinematics(blade);

    k2test::output_run run;
    run.context.aero = &model.aero;
    run.context.wind = &model.wind;
    run.context.topology = model.topology.get();
    run.context.blade_frames = link.blade_frames;
    run.context.pi = pi;
    run.at_step(1);
    const std::string rotor = model.aero.rotors.front().name;
    const std::vector<std::pair<std::string, std::string>> sensors = {
        {"time", ""}, {"azimuth", "2"}, {"omega", ""}, {"vrel", "2 30"}, {"vrel_3d", "2 30"}, {"alfa", "2 30"},
        {"alfadot", "2 30"}, {"sideslip", "2 30"}, {"actuatordiskload", "2 30"}, {"cl", "2 30"}, {"cd", "2 30"},
        {"cm", "2 30"}, {"lift", "2 30"}, {"drag", "2 30"}, {"moment", "2 30"}, {"secforce", "2 1 30"},
        {"secmoment", "2 3 30"}, {"int_moment", "2 2 1 30"}, {"int_force", "4 2 3 30"}, {"torque", ""},
        {"power", ""}, {"thrust", ""}, {"position", "4 2 3 30"}, {"rotation", "2 3 30 2"},
        {"velocity", "4 2 1 30"}, {"acceleration", "2 2 3 30"}, {"tors_ang", "2 30"}, {"windspeed", "1 2 2 30"},
        {"windspeed_boom", "2 30 1 1"}, {"spinner_lidar", "2 1 80 15 0.2 0 0.05 15 1.5e-6"}, {"induc", "4 2 2 30"},
        {"induc_sector_ct", "30 100"}, {"induc_sector_cq", "30 100"}, {"induc_sector_a", "30 100"},
        {"induc_sector_am", "30 100"}, {"induc_a_norm", ""}, {"induc_am_norm", "30"}, {"inflow_angle", "2 30"},
        {"dcldalfa", "2 30"}, {"dcddalfa", "2 30"}, {"beta", "2 1"}, {"gamma", "2 30"}, {"lambda", ""},
        {"grid_radius_nd", "3"}, {"grid_all_ct", "3"}, {"grid_all_wsp", "2 1"}, {"grid_all_induc_u", "2"},
        {"vawt_induc_x", "1 1"}, {"vawt_induc_y", "1 1"},
    };
    ASSERT_EQ(sensors.size(), 49u);
    std::vector<std::string> lines;
    for (const auto& [name, params] : sensors) {
        lines.push_back("aero " + name + " " + params);
        // Names without a multi-rotor form are left out, because the reader would reject the line.
        if (multibody::find_aero_sensor_case(name, true) != nullptr) lines.push_back("aero_mr " + name + " " + rotor + " " + params);
    }
    // Repeats the steps of evaluate_aero, which takes a rotor_fixture and so cannot be used with a
    // model read from files.
    const evaluation e = [&] {
        evaluation result;
        result.set = aero_sensors_read_lines(lines);
        result.set.data_format = "velk_dll";
        result.set.dll_capacity = 1000;
        result.set.dll_values.resize(1000);
        multibody::number_active_sensors(result.set);
        run.context.observer = [&](int index, const output_value_type& value, std::string_view,
                                   const output_block_type&) { result.out.push_back({index, value}); };
        numerics::log_capture capture;
        multibody::evaluate_aero_sensors(run.context, "1", result.set, true);
        multibody::evaluate_aero_mr_sensors(run.context, "1", result.set, true);
        result.log = capture.lines();
        result.console = capture.console_lines();
        return result;
    }();
    // The message is only evaluated when the check fails, so front() is not reached on an empty
    // log.
    EXPECT_TRUE(e.log.empty()) << e.log.front();
    EXPECT_TRUE(e.console.empty());
    // Every record got its channel, once.
    EXPECT_EQ(static_cast<int>(e.out.size()), e.set.nsensors());
    // Many sensors have little to show before the first time step, so the check is only that none
    // divides by zero or reads NaN.
    for (const written& w : e.out) EXPECT_TRUE(std::isfinite(w.value.value)) << w.value.name;
}

}  // namespace
