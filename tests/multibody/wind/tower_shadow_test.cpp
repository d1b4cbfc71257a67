/*
 * Checks the input readers and the flow laws of four tower shadow models: potential flow and jet,
 * for a tower fixed in global coordinates and for one linked to a moving body. The flow functions
 * take a point and the free wind and work on one factor per wind component, which the tests
 * compare with closed-form values such as the stagnation point of a cylinder. Linked towers carry
 * their own placement, refreshed through a pose callback at the first call and when the time
 * changes, so the body must be set up before an evaluation. The last test follows the path from
 * init_wind to the wind velocity.
 */
#include "multibody/wind/tower_shadow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <numbers>

#include <Eigen/Geometry>

#include "multibody/wind/wind_model.hpp"
#include "numerics/log.hpp"
#include "support/command_text.hpp"

namespace {

using multibody::tower_section;
using multibody::tower_shadow_input_type;
using multibody::tower_shadow_tower_type;
using vec3 = std::array<double, 3>;

using std::numbers::pi;

// ---------------------------------------------------------------- readers

TEST(TowerShadowReaders, CommandTextsOfTheEdgeCases) {
    struct reader_case {
        const char* what;
        int kind;  // 0 potential, 1 jet, 2 potential_2, 3 jet_2
        std::string text;
        // 0 does not mean a usable table: an incomplete block also returns 0 and is reported in
        // the log only. -1 stands for a block given up at a line.
        int status;
        std::vector<std::string> log;
    };
    const std::string pot_ok = " Tower shadow (potential flow) commands read with succes";
    const std::string pot_incomplete = " *** ERROR *** Not all needed Tower shadow (potential flow) commands present - error";
    const std::string pot2_incomplete =
        " *** ERROR *** Not all needed Tower shadow (potential2 flow) commands present - error";
    // The sign of z separates the models. Fixed towers use global z, which points down, so their
    // rows run to -80. Linked towers count z along the body and refuse even -0.1.
    const reader_case cases[] = {
        {"complete potential, upper case, blank line", 0,
         "NSEC 2 ;\n;\ntower_offset -3 ;\nradius 0 3 ;\nradius -80 2 ;\nend ;\n", 0, {pot_ok}},
        {"nsec 2.0 is 2", 0, "nsec 2.0 ;\nradius 0 3 ;\nradius -80 2 ;\nend ;\n", 0, {pot_ok}},
        {"nsec 3 with two rows", 0, "nsec 3 ;\nradius 0 3 ;\nradius -80 2 ;\nend ;\n", 0, {pot_incomplete}},
        {"one row is no table", 0, "nsec 1 ;\nradius 0 3 ;\nend ;\n", 0, {pot_incomplete}},
        {"radius before nsec", 0, "radius 0 3 ;\nnsec 2 ;\nend ;\n", -1,
         {" *** ERROR ***  in tower shadow input - nsec not specifyed before radius"}},
        {"unknown command goes on", 0, "nsec 2 ;\nheight 3 ;\nradius 0 3 ;\nradius -80 2 ;\nend ;\n", 0,
         {" *** ERROR ***  in command line 2 Masterfile name: t.kmf - unknown command: height", pot_ok}},
        {"jet takes three values", 1, "nsec 2 ;\nradius 0 3 1 ;\nradius -80 2 ;\nend ;\n", -1,
         {" *** ERROR *** Not correct number of parameters in command line",
          " *** ERROR *** Error reading parameters in command line: radius -80"}},
        {"complete jet", 1, "nsec 2 ;\nradius 0 3 1 ;\nradius -80 2 0.5 ;\nend ;\n", 0,
         {" Tower shadow (jet model) commands read with succes"}},
        {"potential_2 complete", 2, "nsec 2 ;\ntower_mbdy_link tower ;\nradius 0 3 ;\nradius 80 2 ;\nend ;\n", 0,
         {" Tower shadow (potential2 flow) commands read with succes"}},
        {"potential_2 without link", 2, "nsec 2 ;\nradius 0 3 ;\nradius 80 2 ;\nend ;\n", 0, {pot2_incomplete}},
        {"potential_2 takes no offset", 2,
         "nsec 2 ;\ntower_offset 1 ;\ntower_mbdy_link tower ;\nradius 0 3 ;\nradius 80 2 ;\nend ;\n", 0,
         {" *** ERROR ***  in command line 2 Masterfile name: t.kmf - unknown command: tower_offset",
          " Tower shadow (potential2 flow) commands read with succes"}},
        {"potential_2 negative z", 2, "nsec 2 ;\nradius -0.1 3 ;\nradius 80 2 ;\nend ;\n", -1,
         {" *** ERROR ***  in tower shadow2 input - Z coordinate negative!"}},
        {"jet_2 negative z", 3, "nsec 2 ;\nradius -0.1 3 1 ;\nend ;\n", -1,
         {" *** ERROR ***  in tower shadow jet2 input - Z coordinate negative!"}},
        {"jet_2 radius before nsec", 3, "radius 0 3 1 ;\n", -1,
         {" *** ERROR ***  in tower shadow jet2 input - nsec not specifyed before radius"}},
        {"jet_2 complete", 3, "nsec 2 ;\ntower_mbdy_link t ;\nradius 0 3 1 ;\nradius 80 2 1 ;\nend ;\n", 0,
         {" Tower shadow (jet2 flow) commands read with succes"}},
        {"end of file", 0, "nsec 2 ;\nradius 0 3 ;\n", -1,
         {" *** INFO *** End of file reached. Line number 2 Masterfile name: t.kmf",
          " *** ERROR *** End of file reached inside a block. Line number 2 Masterfile name: t.kmf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects 99, so a reader that is never reached cannot pass for one that returned
        // 0.
        int status = 99;
        multibody::tower_shadow_potential_input pot;
        multibody::tower_shadow_jet_input jet;
        // Left empty on purpose: the linked readers create the input themselves.
        std::shared_ptr<tower_shadow_input_type> linked;
        const auto run = k2test::run_block_reader(c.text, "t.kmf", [&](multibody::command_file_type*& current) {
            switch (c.kind) {
                case 0: status = multibody::read_tower_shadow_potential(current, pot); break;
                case 1: status = multibody::read_tower_shadow_jet(current, jet); break;
                case 2: status = multibody::read_tower_shadow_pot2(current, linked); break;
                default: status = multibody::read_tower_shadow_jet2(current, linked); break;
            }
            // The outcome is taken from status and the log, so the bool asked of the callback
            // plays no part in the checks.
            return false;
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(run.log, c.log);
    }
}

// A section count that no rounding makes a whole number of the int32 range
// refuses the model at its line, in each of the four readers: read on, the
// rows after it would be taken for other commands.
TEST(TowerShadowReaders, SectionCountsThatAreNoWholeNumberRefuseTheModelAtTheirLine) {
    // The kinds are spread so that each reader meets at least one fault. 2147483647.5 has a whole
    // part that fits, but it rounds away from zero to 2147483648 and is therefore too large.
    const struct {
        int kind;  // 0 potential, 1 jet, 2 potential_2, 3 jet_2
        const char* word;
        std::string fault;
    } cases[] = {
        {0, "two", "two is not a whole number"},
        {1, "nan", "nan is not a whole number"},
        {2, "2147483648", "2147483648 is above 2147483647"},
        {3, "-3e9", "-3e9 is below -2147483648"},
        {0, "2147483647.5", "2147483647.5 is above 2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string text = std::string("nsec 2 ;\nnsec ") + c.word + " ;\nradius 0 3 ;\nend ;\n";
        const auto log = k2test::refusal_lines(text, "t.kmf", [&](multibody::command_file_type*& current) {
            multibody::tower_shadow_potential_input pot;
            multibody::tower_shadow_jet_input jet;
            std::shared_ptr<tower_shadow_input_type> linked;
            switch (c.kind) {
                case 0: multibody::read_tower_shadow_potential(current, pot); break;
                case 1: multibody::read_tower_shadow_jet(current, jet); break;
                case 2: multibody::read_tower_shadow_pot2(current, linked); break;
                default: multibody::read_tower_shadow_jet2(current, linked); break;
            }
        });
        EXPECT_EQ(log, std::vector<std::string>{" *** ERROR *** Error reading parameters in command line: nsec - "
                                                "the section count " +
                                                c.fault + ". Line number: 2 Masterfile name: t.kmf"});
    }
}

TEST(TowerShadowReaders, TablesAndNamesAsRead) {
    multibody::tower_shadow_potential_input pot;
    // 2.5 tells the kinds of rounding apart: half to even would give 2 and leave no place for the
    // row at -90.
    k2test::run_block_reader("nsec 2.5 ;\ntower_offset -3 ;\nradius 0 3 ;\nradius -80 2 ;\nradius -90 1 ;\nend ;\n",
                             "t.kmf", [&](multibody::command_file_type*& current) {
                                 multibody::read_tower_shadow_potential(current, pot);
                                 return false;
                             });
    // 2.5 rounds away from zero to 3 rows; the third line fills the third.
    ASSERT_EQ(pot.nsec, 3);
    EXPECT_DOUBLE_EQ(pot.tower_offset, -3.0);
    // The ASSERT on nsec ends the test on a wrong count before the third row is indexed.
    EXPECT_DOUBLE_EQ(pot.sections[2].z, -90.0);
    EXPECT_DOUBLE_EQ(pot.sections[1].radius, 2.0);

    std::shared_ptr<tower_shadow_input_type> linked;
    k2test::run_block_reader("nsec 2 ;\ntower_mbdy_link 'Tower' ;\nradius 0 3 0.5 ;\nradius 80 2 0.25 ;\nend ;\n",
                             "t.kmf", [&](multibody::command_file_type*& current) {
                                 multibody::read_tower_shadow_jet2(current, linked);
                                 return false;
                             });
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->tower_main_body, "Tower");  // quoted: the case is kept
    // The third value of a jet row lands in c; potential rows do not have one.
    EXPECT_DOUBLE_EQ(linked->sections[1].c, 0.25);
}

// ---------------------------------------------------------------- fixed towers

// A tower of radius 2 from z = 0 up to its free end at z = -100 (global z
// points down).
multibody::tower_shadow_potential_input potential_tower(double radius = 2.0) {
    multibody::tower_shadow_potential_input in;
    in.nsec = 2;
    // A row holds z, radius and c. The potential flow has no use for c, so it stays 0.
    in.sections = {{0.0, radius, 0.0}, {-100.0, radius, 0.0}};
    return in;
}

vec3 potential_factors(const multibody::tower_shadow_potential_input& in, const vec3& p, const vec3& v) {
    // A factor is the local speed over the free speed of that component. The factors start at 1
    // because the call works on the values it is given; with two towers the results multiply.
    vec3 f{1.0, 1.0, 1.0};
    multibody::compute_tower_shadow_potential(in, p, v, f);
    return f;
}

TEST(TowerShadowPotential, CylinderFlowAroundTheTower) {
    const auto in = potential_tower();
    const vec3 v{0.0, 10.0, 0.0};  // along global y
    numerics::log_capture capture;
    // Stagnation point upstream at one radius: the along-wind speed stops.
    EXPECT_NEAR(potential_factors(in, {0.0, -2.0, -50.0}, v)[1], 0.0, 1e-14);
    // Beside the tower at one radius, either side: it doubles.
    EXPECT_NEAR(potential_factors(in, {2.0, 0.0, -50.0}, v)[1], 2.0, 1e-14);
    EXPECT_NEAR(potential_factors(in, {-2.0, 0.0, -50.0}, v)[1], 2.0, 1e-14);
    // Far away the perturbation decays as 1 / d^2.
    for (double d : {3.0, 10.0, 100.0}) {
        // d counts radii: at d = 3 the point is 6 m upstream and the factor is 1 - 1/9 = 8/9.
        EXPECT_NEAR(1.0 - potential_factors(in, {0.0, -2.0 * d, -50.0}, v)[1], 1.0 / (d * d), 1e-14);
    }
    // A point at exactly one radius counts as outside; inside, an error line would have been
    // logged.
    EXPECT_TRUE(capture.lines().empty());
}

TEST(TowerShadowPotential, ComponentsWithoutFreeWindKeepTheirValue) {
    const auto in = potential_tower();
    // At 45 degrees upstream the perturbation is lateral (g1 = U / 2), but
    // V1 = 0: the factor stays 1 and the deflection is dropped.
    const vec3 f = potential_factors(in, {2.0, -2.0, -50.0}, {0.0, 10.0, 0.0});
    // In radii the point is 1 along the wind and 1 across, so the lateral part is 2 / 4 = 0.5 of
    // the wind, 5 m/s. A factor on a free speed of 0 cannot carry it.
    EXPECT_DOUBLE_EQ(f[0], 1.0);
    EXPECT_NEAR(f[1], 1.0, 1e-14);  // du = 0 there
    // No horizontal wind: no perturbation.
    EXPECT_EQ(potential_factors(in, {0.0, -3.0, -50.0}, {0.0, 0.0, 5.0}), (vec3{1.0, 1.0, 1.0}));
    // A wind along x turns the axes with it.
    EXPECT_NEAR(potential_factors(in, {-2.0, 0.0, -50.0}, {10.0, 0.0, 0.0})[0], 0.0, 1e-14);
}

TEST(TowerShadowPotential, InsideTheTowerCancelsTheCrossFlow) {
    const auto in = potential_tower();
    numerics::log_capture capture;
    // The point lies 0.71 m from the axis, within the radius of 2. The wind has both horizontal
    // components, so both factors have to go to 0.
    const vec3 f = potential_factors(in, {0.5, 0.5, -50.0}, {3.0, 10.0, 0.0});
    EXPECT_NEAR(f[0], 0.0, 1e-14);
    EXPECT_NEAR(f[1], 0.0, 1e-14);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR *** Wind speed requested inside tubular tower ..."});
}

TEST(TowerShadowPotential, ContinuousAcrossTheFreeEnd) {
    const auto in = potential_tower();
    const vec3 v{1.0, 10.0, 0.5};
    // The points are sqrt(10) = 3.16 m from the axis, outside the radius of 2, on both sides. The
    // wind has all three components, so no factor stays at 1 merely for lack of free wind.
    for (double l1 : {3.0, -3.0}) {
        const vec3 below = potential_factors(in, {l1, 1.0, -100.0 + 1e-9}, v);
        const vec3 at = potential_factors(in, {l1, 1.0, -100.0}, v);
        const vec3 above = potential_factors(in, {l1, 1.0, -100.0 - 1e-9}, v);
        for (int i = 0; i < 3; ++i) {
            // Moving by 1e-9 changes a continuous factor by about that order, so 1e-8 leaves room
            // for the slope and still catches a jump.
            EXPECT_NEAR(at[i], below[i], 1e-8);
            EXPECT_NEAR(above[i], below[i], 1e-8);
        }
    }
    // Well above the end the shadow fades with the distance from the end point.
    const vec3 high = potential_factors(in, {0.0, -2.0, -102.0}, {0.0, 10.0, 0.0});
    // The height above the end counts as well: du = (1 - 1) / 4 = 0. The formula used beside the
    // shaft would make this the stagnation point with factor 0.
    EXPECT_NEAR(high[1], 1.0, 1e-14);  // x = -1, y = 1 from the end point: du = 0
}

TEST(TowerShadowPotential, OffsetAndExtrapolatedRadius) {
    multibody::tower_shadow_potential_input in;
    in.nsec = 2;
    in.sections = {{0.0, 3.0, 0.0}, {-100.0, 2.0, 0.0}};
    // The radius falls by 0.01 per metre. Below the first row that slope continues, 3 + 0.2 = 3.2
    // at z = 20, while past the last row the tower has ended and the radius is 0.
    EXPECT_DOUBLE_EQ(multibody::interpolate_tower_radius_potential(in, -50.0), 2.5);
    EXPECT_DOUBLE_EQ(multibody::interpolate_tower_radius_potential(in, 20.0), 3.2);  // below the first row
    EXPECT_DOUBLE_EQ(multibody::interpolate_tower_radius_potential(in, -120.0), 0.0);
    in.tower_offset = 10.0;  // the table starts 10 m lower
    const vec3 f = potential_factors(in, {0.0, -2.6, -40.0}, {0.0, 10.0, 0.0});  // h = -50: R = 2.5
    // The offset gives h = -40 - 10 = -50. Without it the radius would be the one at -40, 2.6, the
    // point would lie on the surface, and the factor would be 0 instead of 0.075.
    EXPECT_NEAR(1.0 - f[1], (2.5 / 2.6) * (2.5 / 2.6), 1e-14);
}

// ---------------------------------------------------------------- jet law

double jet_momentum(double u, double radius, double rho, double c) {
    // The flux K that the squared deficit must carry across the wake: linear in radius and rho,
    // quadratic in u and c. It is worked out here independently of the code under test.
    return (u * u * radius * rho / pi) * (16.0 / (3.0 * pi) + 0.125) * c * c;
}

TEST(TowerShadowJet, MomentumFluxIsTheSameForEveryWidth) {
    // Among the widths below, 11.7 is about 2.922 x 4, the width of the wake at the tower itself.
    const double u = 10.0, radius = 2.0, rho = 1.225, c = 0.8;
    const double k = jet_momentum(u, radius, rho, c);
    for (double b : {2.0, 11.7, 60.0, 400.0}) {
        // Simpson's rule over +-6 half-widths; the tail beyond is below 1e-15 of K.
        const int n = 4000;
        // K does not depend on b for a sech^2 profile in 7.67 x / b: the squared peak is 0.75 K
        // 7.67 / b, the squared shape integrates to 4/3 b / 7.67, and the product is K. The limits
        // grow with b so that the same part of the profile is covered.
        const double a = -6.0 * b / 7.67 * 2.0, h = -2.0 * a / n;
        double sum = 0.0;
        for (int i = 0; i <= n; ++i) {
            const double d = multibody::tower_jet_law(100.0, a + i * h, radius, c, u, rho, b, 0.0);
            // Simpson's weights are 1 at the ends, 4 at odd points and 2 at the other even ones,
            // which needs an even n.
            sum += (i == 0 || i == n ? 1.0 : i % 2 == 1 ? 4.0 : 2.0) * d * d;
        }
        EXPECT_NEAR(sum * h / 3.0, k, 1e-9 * k) << "b = " << b;
        // On the centre line the deficit falls as b^(-1/2).
        EXPECT_NEAR(multibody::tower_jet_law(100.0, 0.0, radius, c, u, rho, b, 0.0),
                    0.5 * std::sqrt(3.0 * k * 7.67 / b), 1e-14);
    }
    // The flux goes with c squared, so c = 0 gives exactly 0 and needs no tolerance.
    EXPECT_EQ(multibody::tower_jet_law(100.0, 0.0, radius, 0.0, u, rho, 10.0, 0.0), 0.0);
}

TEST(TowerShadowJet, FixedTowerDeficitAlongTheWind) {
    multibody::tower_shadow_jet_input in;
    in.nsec = 2;
    in.sections = {{0.0, 2.0, 0.7}, {-100.0, 2.0, 0.7}};
    const double rho = 1.225, u = 10.0;
    const vec3 v{0.0, u, 0.0};
    auto factors = [&](const vec3& p) {
        vec3 f{1.0, 1.0, 1.0};
        multibody::compute_tower_shadow_jet(in, rho, p, v, f);
        return f;
    };
    // The width is 2.922 diameters plus the 30 m along the wind, 41.69 in all, which gives a
    // centre deficit of about 3.1 of the 10 m/s. The constant is a float widened to double; a
    // double 2.922 would miss the tolerance of 1e-14.
    const double b = static_cast<double>(2.922f) * 4.0 + 30.0;
    const double centre = 0.5 * std::sqrt(3.0 * jet_momentum(u, 2.0, rho, 0.7) * 7.67 / b);
    const vec3 down = factors({0.0, 30.0, -50.0});
    EXPECT_NEAR(down[1], (u - centre) / u, 1e-14);
    // Upstream the same as downstream.
    EXPECT_EQ(factors({0.0, -30.0, -50.0}), down);
    // Only the size of the distance along the wind counts, not its sign; 1.5 checks this off the
    // centre line too.
    EXPECT_EQ(factors({1.5, -30.0, -50.0}), factors({1.5, 30.0, -50.0}));
    // Inside the tower the along-wind speed drops by 1 m/s.
    numerics::log_capture capture;
    // The factor is (10 - 1) / 10 = 0.9. The linked jet has the opposite sign and adds 1 m/s.
    EXPECT_NEAR(factors({0.5, 0.5, -50.0})[1], (u - 1.0) / u, 1e-14);
    EXPECT_EQ(capture.count("inside tubular tower"), 1);
    // c = 0: no deficit.
    in.sections[0].c = in.sections[1].c = 0.0;
    EXPECT_EQ(factors({0.0, 30.0, -50.0}), (vec3{1.0, 1.0, 1.0}));
}

// ---------------------------------------------------------------- body-linked towers

struct body_state {
    Eigen::Vector3d origin = Eigen::Vector3d::Zero();
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    // Counts the calls of the pose callback, which tells a refresh that was skipped from one that
    // found nothing changed.
    int reads = 0;
};

multibody::tower_body_pose pose_of(body_state& body) {
    // The body is captured by reference: later changes to it are seen through the same callback,
    // and it must outlive that callback. Index 4 is the one linked_tower() sets.
    return [&body](std::int32_t index, Eigen::Vector3d& origin, Eigen::Matrix3d& rotation) {
        EXPECT_EQ(index, 4);
        ++body.reads;
        origin = body.origin;
        rotation = body.rotation;
        return true;
    };
}

// A tower from height 0 to 100 along the body's centre line, radius 2.
tower_shadow_tower_type linked_tower(double c = 0.0) {
    tower_shadow_tower_type tower;
    // The input is held by a shared pointer, so a copy of the tower uses the same table but has
    // its own placement.
    tower.input = std::make_shared<tower_shadow_input_type>();
    tower.input->nsec = 2;
    tower.input->sections = {{0.0, 2.0, c}, {100.0, 2.0, c}};
    tower.body = 4;
    return tower;
}

Eigen::Matrix3d rot_x(double a) {
    Eigen::Matrix3d r;
    // The values fill the matrix row by row. At a = pi the cosine is -1, so y and z change sign
    // and x stays.
    r << 1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a);
    return r;
}

TEST(TowerShadowLinked, PlacementFollowsTheBodyOnlyWhenItMoves) {
    body_state body;
    body.origin = Eigen::Vector3d(1.0, 2.0, 3.0);
    body.rotation = rot_x(0.3);
    auto tower = linked_tower();
    tower.base_point = Eigen::Vector3d(0.5, -1.0, 2.0);
    tower.c2_frame = Eigen::AngleAxisd(0.2, Eigen::Vector3d(0, 1, 0)).toRotationMatrix();
    // The frame and its transpose are separate fields, so whoever sets one must set the other to
    // match.
    tower.c2_frame_t = tower.c2_frame.transpose();
    const auto pose = pose_of(body);

    // A pending tower is placed at its first call, even at time 0.
    multibody::refresh_tower_placement(tower, 0.0, pose);
    EXPECT_TRUE(tower.tower_base.isApprox(body.origin + body.rotation * tower.base_point, 1e-15));
    EXPECT_TRUE(tower.tower_frame.isApprox(body.rotation * tower.c2_frame, 1e-15));
    EXPECT_TRUE(tower.tower_frame_t.isApprox(tower.tower_frame.transpose(), 1e-15));
    EXPECT_EQ(tower.refresh_pending, 0);
    const Eigen::Vector3d placed = tower.tower_base;

    // A move below 1e-6 is no move.
    body.origin += Eigen::Vector3d(4e-7, 4e-7, 0.0);
    // The body is read here and found unmoved, as 4e-7 x sqrt(2) = 5.7e-7. Time 1 is recorded all
    // the same, which is why the next call at time 1 does not read it.
    multibody::refresh_tower_placement(tower, 1.0, pose);
    EXPECT_EQ(tower.tower_base, placed);
    // At the time of the last refresh the body is not read.
    body.origin += Eigen::Vector3d(1.0, 0.0, 0.0);
    const int reads = body.reads;
    multibody::refresh_tower_placement(tower, 1.0, pose);
    EXPECT_EQ(body.reads, reads);
    EXPECT_EQ(tower.tower_base, placed);
    multibody::refresh_tower_placement(tower, 2.0, pose);
    // The 4e-7 ignored before turns up now: the placement comes from the full pose and not from
    // added steps, so small moves are not lost.
    EXPECT_TRUE(tower.tower_base.isApprox(placed + Eigen::Vector3d(1.0 + 4e-7, 4e-7, 0.0), 1e-15));
    // A turn of the body turns the tower.
    body.rotation = rot_x(0.5);
    multibody::refresh_tower_placement(tower, 3.0, pose);
    // The origin has not moved since the last refresh, so the turn alone must set off this one.
    EXPECT_TRUE(tower.tower_frame.isApprox(rot_x(0.5) * tower.c2_frame, 1e-15));
}

vec3 pot2_factors(tower_shadow_tower_type& tower, const vec3& p, const vec3& v, body_state& body) {
    vec3 f{1.0, 1.0, 1.0};
    // The time is fixed at 0: the first call places a pending tower, and later calls with the same
    // tower reuse that placement. A body changed in between would go unnoticed.
    multibody::compute_tower_shadow_pot2(p, v, tower, f, 0.0, pose_of(body));
    return f;
}

TEST(TowerShadowLinked, CylinderFlowInTheTowerFrame) {
    body_state body;
    body.origin = Eigen::Vector3d(5.0, 0.0, 0.0);
    body.rotation = rot_x(pi);  // the tower points up (towards -z)
    auto tower = linked_tower();
    // The 1 m/s along z is there so that speed turned along the tower axis shows in a factor; with
    // no free wind in z it would be dropped.
    const vec3 v{0.0, 10.0, 1.0};
    numerics::log_capture quiet;  // at one radius rounding may put the point inside
    // Stagnation point at mid-height; beside the tower the speed doubles.
    EXPECT_NEAR(pot2_factors(tower, {5.0, -2.0, -50.0}, v, body)[1], 0.0, 1e-13);
    EXPECT_NEAR(pot2_factors(tower, {7.0, 0.0, -50.0}, v, body)[1], 2.0, 1e-13);
    // Beyond the top with d1 = 0: the lateral part goes along the tower axis.
    // d = (0, 2, 10) above the end: x = 1, y = 5; dv = -2 x y / s^2.
    const double dv = -2.0 * 1.0 * 5.0 / (26.0 * 26.0);
    // The point is 10 m beyond the end at z = -100 and 2 m off the axis. dv is -10 / 676 =
    // -0.0148, so f[2] should be about 1.148.
    const vec3 f = pot2_factors(tower, {5.0, 2.0, -110.0}, v, body);
    EXPECT_NEAR(f[0], 1.0, 1e-14);
    // e3 = tower axis = global -z: g3 = -U dv.
    EXPECT_NEAR((f[2] - 1.0) * 1.0, -10.0 * dv, 1e-13);
}

TEST(TowerShadowLinked, ContinuousAcrossBothEnds) {
    body_state body;
    auto tower = linked_tower();
    const vec3 v{1.0, 10.0, 0.5};
    // The fixed tower continues below its first row, but the linked one ends at both heights, so
    // both are crossed. With the default pose, global z is the height along the tower.
    for (double end : {0.0, 100.0}) {
        for (double d1 : {3.0, -3.0}) {
            const vec3 in = pot2_factors(tower, {d1, 1.0, end}, v, body);
            for (double eps : {1e-9, -1e-9}) {
                const vec3 near = pot2_factors(tower, {d1, 1.0, end + eps}, v, body);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(near[i], in[i], 1e-8);
            }
        }
    }
}

TEST(TowerShadowLinked, TwoTowersCompoundAndEmptyListsChangeNothing) {
    body_state body;
    multibody::tower_shadow_models models;
    models.potential_2 = {linked_tower(), linked_tower()};
    // The second tower stands at x = 10, so the point at x = 4 lies between the two.
    models.potential_2[1].base_point = Eigen::Vector3d(10.0, 0.0, 0.0);
    const vec3 p{4.0, -1.0, 50.0}, v{0.5, 10.0, 0.2};
    vec3 both{1.0, 1.0, 1.0};
    // Method 3 selects the potential_2 list.
    multibody::compute_tower_shadow(models, 3, 1.25, 0.0, p, v, both, pose_of(body));
    for (int i = 0; i < 3; ++i) {
        vec3 a{1.0, 1.0, 1.0}, b{1.0, 1.0, 1.0};
        // Copies, so that these separate evaluations do not touch the towers held in models.
        auto t0 = models.potential_2[0];
        auto t1 = models.potential_2[1];
        multibody::compute_tower_shadow_pot2(p, v, t0, a, 0.0, pose_of(body));
        multibody::compute_tower_shadow_pot2(p, v, t1, b, 0.0, pose_of(body));
        // Both towers work from the same free wind v and their factors multiply; the second does
        // not start from wind already changed by the first.
        EXPECT_NEAR(both[i], a[i] * b[i], 1e-14);
        if (i < 2) {
            // Rules out an empty check of 1 x 1 = 1. The z component is left out, since beside the
            // shaft the disturbance stays across the axis.
            EXPECT_NE(a[i], 1.0);
        }
    }
    vec3 none{1.0, 1.0, 1.0};
    // Method 4 looks at another list, which is empty here although potential_2 holds two towers.
    multibody::compute_tower_shadow(models, 4, 1.25, 0.0, p, v, none, pose_of(body));
    EXPECT_EQ(none, (vec3{1.0, 1.0, 1.0}));
    // Wind along the tower axis: nothing across it, no perturbation.
    vec3 axial{1.0, 1.0, 1.0};
    multibody::compute_tower_shadow(models, 3, 1.25, 0.0, p, {0.0, 0.0, 7.0}, axial, pose_of(body));
    EXPECT_EQ(axial, (vec3{1.0, 1.0, 1.0}));
}

TEST(TowerShadowLinked, JetWidthJumpsAtTheEndsAndInsideAddsSpeed) {
    body_state body;
    auto tower = linked_tower(0.6);
    const double u = 10.0, b_in = static_cast<double>(2.922f) * 4.0 + 20.0;
    // Beside the tower the width starts from two radii, past an end from one. At 20 m this gives
    // 31.7 and 25.8, so the centre deficit jumps from about 3.08 to 3.41.
    const double b_out = static_cast<double>(2.922f) * 2.0 + 20.0;
    auto deficit = [&](const vec3& p) {
        vec3 f{1.0, 1.0, 1.0};
        multibody::compute_tower_shadow_jet2(p, {0.0, u, 0.0}, tower, f, 0.0, pose_of(body));
        return u * (1.0 - f[1]);
    };
    // No density is passed to the jet2 call, so the 1.25 here has to agree with the one that model
    // uses by itself.
    const double k = jet_momentum(u, 2.0, 1.25, 0.6);
    EXPECT_NEAR(deficit({0.0, 20.0, 100.0 - 1e-9}), 0.5 * std::sqrt(3.0 * k * 7.67 / b_in), 1e-9);
    EXPECT_NEAR(deficit({0.0, 20.0, 100.0 + 1e-9}), 0.5 * std::sqrt(3.0 * k * 7.67 / b_out), 1e-9);
    EXPECT_DOUBLE_EQ(deficit({1.0, -20.0, 50.0}), deficit({1.0, 20.0, 50.0}));
    numerics::log_capture capture;
    // A negative deficit means more speed: 11 m/s here, against 9 inside the fixed jet tower.
    EXPECT_NEAR(deficit({0.5, 0.5, 50.0}), -1.0, 1e-14);
    EXPECT_EQ(capture.count("inside tubular tower"), 1);
}

TEST(TowerShadowLinked, InitWindPlacesTheTowersAndLinksTheShadow) {
    multibody::wind_input wind;
    wind.settings.wsp = 10.0;
    wind.settings.shear_type = 1;
    wind.settings.tower_shadow_method = 3;
    wind.settings.center_pos0 = {0.0, 0.0, -50.0};
    wind.tower_shadow->potential_2 = {linked_tower()};
    // A leftover refresh time, which init_wind has to set back to 0 before it calls init_tower;
    // the callback below checks this.
    wind.tower_shadow->potential_2[0].refresh_time = 5.0;
    body_state body;
    body.origin = Eigen::Vector3d(0.0, 0.0, 0.0);
    body.rotation = rot_x(pi);
    int placed = 0;
    multibody::wind_start_services services;
    services.init_tower = [&](tower_shadow_tower_type& tower, int method) {
        EXPECT_EQ(method, 3);
        EXPECT_EQ(tower.refresh_time, 0.0);
        ++placed;
    };
    // The pose is handed over here only. compute_wind_velocity takes no callback and reaches the
    // body through wind, so body must live until the last evaluation.
    services.body_pose = pose_of(body);
    {
        numerics::log_capture quiet;
        multibody::init_wind(wind, 100.0, 0.02, 400.0, services);
    }
    EXPECT_EQ(placed, 1);
    numerics::log_capture quiet;  // at one radius rounding may put the point inside
    vec3 v{};
    multibody::compute_wind_velocity(wind, 0.0, {0.0, -2.0, -50.0}, v, true);
    EXPECT_NEAR(v[1], 0.0, 1e-12);  // the stagnation point of the placed tower
    // The last argument switches the shadow: the same point has 0 m/s with it and the free 10 m/s
    // without.
    multibody::compute_wind_velocity(wind, 0.0, {0.0, -2.0, -50.0}, v, false);
    EXPECT_NEAR(v[1], 10.0, 1e-12);
}

}  // namespace
