#include "multibody/body/c2_def.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "numerics/akima_spline.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/command_text.hpp"

namespace {

using multibody::c2_def_type;
using Eigen::Matrix3d;
using Eigen::Vector3d;

using std::numbers::pi;
// Values built from a handful of exact operations on data of order 10.
constexpr double tight = 1e-12;

const std::string line_message = " *** ERROR ***  in command line ";

struct section {
    double x, y, z, twist_deg;
};

// A c2_def sub-block text (without its "begin" line) of the given sections.
std::string c2_text(const std::vector<section>& sections) {
    std::ostringstream text;
    text.precision(17);
    text << "nsec " << sections.size() << " ;\n";
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& s = sections[i];
        text << "sec " << i + 1 << ' ' << s.x << ' ' << s.y << ' ' << s.z << ' ' << s.twist_deg << " ;\n";
    }
    text << "end c2_def ;\n";
    return text.str();
}

c2_def_type read_sections(const std::vector<section>& sections) {
    k2test::command_text file(c2_text(sections));
    c2_def_type c2;
    multibody::read_c2_def(file.current, c2);
    return c2;
}

void expect_vector_near(const Vector3d& actual, const Vector3d& expected, double tolerance) {
    EXPECT_NEAR((actual - expected).norm(), 0.0, tolerance) << "actual " << actual.transpose() << " expected "
                                                            << expected.transpose();
}

void expect_orthonormal_right_handed(const Matrix3d& frame) {
    EXPECT_NEAR((frame.transpose() * frame - Matrix3d::Identity()).norm(), 0.0, 1e-13);
    EXPECT_NEAR(frame.determinant(), 1.0, 1e-13);
}

TEST(C2DefReader, ReadsSectionsInAnyOrderWithTwistInRadians) {
    k2test::command_text file(
        "nsec 3 ;\n"
        "sec 3 0 0 4 90 ;\n"
        "sec 1 0 0 0 0 ;\n"
        "sec 2 9 9 9 9 ;\n"
        "sec 2.5 0 0 4 90 extra words ;\n"   // 2.5 rounds to section 3
        "sec 2 0 0 1 45 ;\n"                 // replaces the first section 2
        "end c2_def ;\n"
        "next ;\n");
    numerics::log_capture capture;
    c2_def_type c2;
    multibody::read_c2_def(file.current, c2);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" topologi_c2def_inputs read with succes"});
    ASSERT_EQ(c2.nsec, 3);
    ASSERT_EQ(c2.sec.size(), 3u);
    expect_vector_near(c2.sec[1].position, Vector3d(0, 0, 1), 0.0);
    EXPECT_DOUBLE_EQ(c2.sec[1].twist, pi / 4);
    EXPECT_DOUBLE_EQ(c2.sec[2].twist, pi / 2);
    EXPECT_TRUE(c2.sec[0].defined && c2.sec[1].defined && c2.sec[2].defined);
    EXPECT_FALSE(c2.ready);
    EXPECT_EQ(file.next_first_word(), "next");
}

struct reader_case {
    const char* name;
    const char* text;
    std::vector<std::string> log;
    const char* next_word;  // first word of the line the caller reads next
};

TEST(C2DefReader, ReportsFaultsAndLeavesTheRestToTheCaller) {
    const std::vector<reader_case> cases = {
        {"nsec below 2",
         "nsec 1 ;\nsec 1 0 0 0 0 ;\nend ;\n",
         {" *** ERROR *** Number of c2_def sections less than 2, line not defined!",
          line_message + "1 Masterfile name: m.kmf"},
         "sec"},
        {"sec before nsec",
         "sec 1 0 0 0 0 ;\nend ;\n",
         {" *** ERROR ***  in topologi_c2_input command - nsec not specifyed before sec"},
         "end"},
        {"section above nsec",
         "nsec 4 ;\nsec 5 0 0 0 0 ;\nend ;\n",
         {" *** ERROR *** In c2_def, more sections defined than nsec= 4", line_message + "2 Masterfile name: m.kmf"},
         "end"},
        {"section below 1",
         "nsec 4 ;\nsec 0 0 0 0 0 ;\nend ;\n",
         {" *** ERROR *** In c2_def, section number less than 1: 0", line_message + "2 Masterfile name: m.kmf"},
         "end"},
        // The parameter reader writes its own messages first.
        {"missing number",
         "nsec 2 ;\nsec 1 0 0 0 ;\nend ;\n",
         {line_message + "2 Masterfile name: m.kmf"},
         "end"},
        {"unknown command goes on",
         "nsec 2 ;\nfoo 1 ;\nsec 1 0 0 1 0 ;\nsec 2 0 0 2 0 ;\nend ;\nnext ;\n",
         {line_message + "2 Masterfile name: m.kmf - unknown command: foo", " topologi_c2def_inputs read with succes"},
         "next"},
        {"section missing at end",
         "nsec 3 ;\nsec 1 0 0 0 0 ;\nsec 2 0 0 1 0 ;\nend ;\nnext ;\n",
         {" *** ERROR *** Not all needed topologi_c2def_input commands present - error"},
         "next"},
        {"all sections at the origin",
         "nsec 3 ;\nsec 1 0 0 0 0 ;\nsec 2 0 0 0 0 ;\nsec 3 0 0 0 0 ;\nend ;\nnext ;\n",
         {" *** ERROR *** In c2_def, length of structure less than 1e-07 - error?",
          " topologi_c2def_inputs read with succes"},
         "next"},
        {"all sections at one point away from the origin",
         "nsec 3 ;\nsec 1 0 0 5 0 ;\nsec 2 0 0 5 0 ;\nsec 3 0 0 5 0 ;\nend ;\nnext ;\n",
         {" topologi_c2def_inputs read with succes"},
         "next"},
        // A damaged count: the table holds only the sections given.
        {"count far beyond the sections",
         "nsec 2147483647 ;\nsec 1 0 0 0 0 ;\nsec 2 0 0 1 0 ;\nend ;\nnext ;\n",
         {" *** ERROR *** Not all needed topologi_c2def_input commands present - error"},
         "next"},
        {"end of file inside the sub-block", "nsec 2 ;\n", {}, "<eof>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        k2test::command_text file(c.text);
        numerics::log_capture capture;
        c2_def_type c2;
        multibody::read_c2_def(file.current, c2);
        auto lines = capture.lines();
        if (std::string(c.next_word) == "<eof>") {
            // The end of the file is reported by the line reader; nothing else follows.
            EXPECT_FALSE(capture.contains("read with succes"));
            EXPECT_FALSE(capture.contains("Not all needed"));
        } else if (std::string(c.name) == "missing number") {
            EXPECT_TRUE(capture.contains("*** ERROR *** Not correct number of parameters in command line"));
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.log.back());
        } else {
            EXPECT_EQ(lines, c.log);
        }
        EXPECT_EQ(file.next_first_word(), c.next_word);
        EXPECT_LE(c2.sec.size(), 4U);
    }
}

TEST(C2DefReader, SecondNsecStartsANewTable) {
    k2test::command_text file("nsec 2 ;\nsec 1 0 0 1 0 ;\nnsec 3 ;\nsec 2 0 0 2 0 ;\nend ;\n");
    numerics::log_capture capture;
    c2_def_type c2;
    multibody::read_c2_def(file.current, c2);
    EXPECT_TRUE(capture.contains("Not all needed topologi_c2def_input"));
    ASSERT_EQ(c2.sec.size(), 2u);
    EXPECT_FALSE(c2.sec[0].defined);
    EXPECT_TRUE(c2.sec[1].defined);
}

TEST(C2DefCurve, LengthAndFrameDoNotFit) {
    c2_def_type c2 = read_sections({{0, 0, 0, 0}, {0, 0, 3, 0}, {0, 4, 3, 0}});
    EXPECT_DOUBLE_EQ(multibody::c2_curve_length(c2), 7.0);
    multibody::c2_curve_frame(Vector3d(0, 0, 1), 0.0);
    EXPECT_FALSE(c2.ready);
}

// A straight centre line gives its points, a unit tangent along it and the
// twist interpolated linearly, whatever the number of sections (2 and 3 are
// padded on the chords, 4 and more fitted as they are).
TEST(C2DefCurve, StraightLineIsExact) {
    const Vector3d start(1, -2, 3);
    const Vector3d direction = Vector3d(2, 3, 6) / 7.0;  // unit
    const double length = 14.0;
    for (int nsec : {2, 3, 4, 6}) {
        SCOPED_TRACE(nsec);
        // Unequal spacing so that the chord parameter is not the section index.
        std::vector<section> sections;
        std::vector<double> along;
        for (int i = 0; i < nsec; ++i) along.push_back(length * std::pow(double(i) / (nsec - 1), 1.5));
        for (double a : along) {
            const Vector3d p = start + a * direction;
            sections.push_back({p.x(), p.y(), p.z(), 30.0 * a / length});  // twist 0 to 30 degrees
        }
        c2_def_type c2 = read_sections(sections);
        for (double s : {0.0, 0.1, 0.37, 0.5, 0.92, 1.0, 1.1}) {
            SCOPED_TRACE(s);
            Vector3d position;
            Matrix3d frame;
            multibody::evaluate_c2_curve(c2, s, position, frame);
            expect_vector_near(position, start + s * length * direction, 1e-12 * length);
            expect_vector_near(frame.col(2), direction, tight);
            EXPECT_NEAR(multibody::c2_curve_twist(c2, s), s * pi / 6, tight);
            expect_orthonormal_right_handed(frame);
            // The twist turns the section x axis about the tangent.
            const Matrix3d untwisted = multibody::c2_curve_frame(direction, 0.0);
            EXPECT_NEAR(frame.col(0).dot(untwisted.col(0)), std::cos(s * pi / 6), 1e-12);
            EXPECT_NEAR(frame.col(0).dot(untwisted.col(1)), std::sin(s * pi / 6), 1e-12);
        }
        EXPECT_TRUE(c2.ready);
        EXPECT_EQ(c2.n_intervals, nsec == 2 ? 3 : nsec == 3 ? 4 : nsec - 1);
    }
}

TEST(C2DefCurve, PaddedFitPointsOfTwoAndThreeSections) {
    c2_def_type two = read_sections({{0, 0, 0, 0}, {0, 0, 9, 90}});
    multibody::c2_curve_position(two, 0.0);
    const std::vector<double> thirds{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0};
    EXPECT_EQ(two.breaks_z, thirds);
    EXPECT_EQ(two.breaks_twist, thirds);
    expect_vector_near(multibody::c2_curve_position(two, 0.5), Vector3d(0, 0, 4.5), tight);
    EXPECT_NEAR(multibody::c2_curve_twist(two, 0.5), pi / 4, tight);
    // dP/ds along a chord of 9 is 9, not normalised.
    EXPECT_NEAR(numerics::dcsder(1, 0.5, two.n_intervals, two.breaks_z, two.coefs_z), 9.0, 1e-12);

    c2_def_type three = read_sections({{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 4, 0}});
    multibody::c2_curve_position(three, 0.0);
    const std::vector<double> expected{0.0, 0.125, 0.25, 0.625, 1.0};
    ASSERT_EQ(three.breaks_z.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(three.breaks_z[i], expected[i], 1e-15);
        EXPECT_NEAR(three.coefs_z[4 * i], 4.0 * expected[i], 1e-15);  // fit point values z = 4 s
    }
    for (double s : {0.05, 0.3, 0.8}) EXPECT_NEAR(multibody::c2_curve_position(three, s).z(), 4.0 * s, tight);
}

// Sections on a circle of radius R: the curve passes through every section
// at its chord parameter, stays near the circle in between, and its tangent
// is near the circle's tangent.
TEST(C2DefCurve, CircularArcStaysOnTheCircle) {
    const double radius = 10.0;
    const int nsec = 9;
    const double step = (pi / 2) / (nsec - 1);  // quarter circle in the y-z plane
    std::vector<section> sections;
    for (int i = 0; i < nsec; ++i) {
        sections.push_back({0.0, radius * (1 - std::cos(i * step)), radius * std::sin(i * step), 0.0});
    }
    c2_def_type c2 = read_sections(sections);
    // Equal chords: section i lies at s = i / (nsec - 1).
    for (int i = 0; i < nsec; ++i) {
        const Vector3d expected(sections[i].x, sections[i].y, sections[i].z);
        expect_vector_near(multibody::c2_curve_position(c2, double(i) / (nsec - 1)), expected, 1e-12 * radius);
    }
    // A cubic through the sections with slopes from the neighbouring chords
    // stays within O(R step^4) of the circle; R step^4 = 0.0149 m here, while
    // straight chords between the sections would sag by R step^2 / 8 =
    // 0.048 m, so the bound tells a curved fit from a polyline.
    const Vector3d centre(0.0, radius, 0.0);
    double worst = 0.0;
    for (int k = 0; k <= 800; ++k) {
        const double s = k / 800.0;
        Vector3d position;
        Matrix3d frame;
        multibody::evaluate_c2_curve(c2, s, position, frame);
        worst = std::max(worst, std::abs((position - centre).norm() - radius));
        expect_orthonormal_right_handed(frame);
        // The tangent is normal to the radius up to the slope error of the fit.
        const Vector3d radial = (position - centre).normalized();
        EXPECT_LT(std::abs(frame.col(2).dot(radial)), step * step) << s;
    }
    EXPECT_LT(worst, radius * std::pow(step, 4));
}

struct frame_case {
    const char* name;
    Vector3d tangent;
    double twist;
    Vector3d x, y, z;
};

TEST(C2DefCurve, SectionFrameRules) {
    const std::vector<frame_case> cases = {
        {"+z", {0, 0, 10}, 0.0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"+z twisted 90", {0, 0, 1}, pi / 2, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {"-z", {0, 0, -3}, 0.0, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {"+y", {0, 2, 0}, 0.0, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {"-y", {0, -2, 0}, 0.0, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"+x", {5, 0, 0}, 0.0, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"-x", {-5, 0, 0}, 0.0, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        // Within 1e-6 of the y axis the frame snaps to the axis.
        {"near +y", {0, 1, 1e-7}, 0.0, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        // Tangent (0, 3, 4)/5: y = (0, 4, -3)/5 has a positive y component.
        {"y-z plane", {0, 3, 4}, 0.0, {1, 0, 0}, {0, 0.8, -0.6}, {0, 0.6, 0.8}},
        // Tangent (0, -3, 4)/5: (0, 4, 3)/5.
        {"y-z plane, negative y", {0, -3, 4}, 0.0, {1, 0, 0}, {0, 0.8, 0.6}, {0, -0.6, 0.8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix3d frame = multibody::c2_curve_frame(c.tangent, c.twist);
        expect_vector_near(frame.col(0), c.x, 1e-15);
        expect_vector_near(frame.col(1), c.y, 1e-15);
        expect_vector_near(frame.col(2), c.z, 1e-15);
        expect_orthonormal_right_handed(frame);
    }
}

TEST(C2DefCurve, ExtraPointInterpolatesOnTheChord) {
    multibody::c2_section_type a, b;
    a.position = Vector3d(0, 0, 0);
    a.twist = 0.0;
    b.position = Vector3d(3, 6, 9);
    b.twist = 0.9;
    const auto p = multibody::add_c2_extra_points(2.0 / 3.0, 0.0, 1.0, a, b);
    expect_vector_near(p.position, Vector3d(2, 4, 6), 1e-15);
    EXPECT_NEAR(p.twist, 0.6, 1e-15);
    EXPECT_FALSE(p.defined);
    // Coinciding ends give A's values.
    EXPECT_EQ(multibody::add_c2_extra_points(0.5, 0.3, 0.3, b, a).position, b.position);
}

// Centre lines without a curve are refused before the fit: the evaluation
// stops the model with a message instead of dividing by a zero chord.
TEST(C2DefCurve, RefusesCentreLinesWithoutACurve) {
    struct refused {
        const char* name;
        const char* text;
        const char* message;
    };
    const std::vector<refused> cases = {
        {"one section", "nsec 1 ;\n", "less than 2 sections"},
        {"section not given", "nsec 3 ;\nsec 1 0 0 0 0 ;\nsec 3 0 0 2 0 ;\nend ;\n", "sections not defined"},
        {"two sections at one point", "nsec 3 ;\nsec 1 0 0 0 0 ;\nsec 2 0 0 1 0 ;\nsec 3 0 0 1 0 ;\nend ;\n",
         "two consecutive sections at one point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        k2test::command_text file(c.text);
        c2_def_type c2;
        multibody::read_c2_def(file.current, c2);
        numerics::log_capture capture;
        EXPECT_THROW(multibody::c2_curve_position(c2, 0.5), numerics::model_error);
        EXPECT_TRUE(capture.contains(c.message));
        EXPECT_TRUE(capture.contains("*** ERROR *** The model is not opened"));
        EXPECT_FALSE(c2.ready);
    }
}

// The first fault of a centre line's polyline, by the section where it
// shows: two sections that merge are named as such, whatever the others do;
// a section is said to lie far off only when its step is many orders beyond
// the typical step, and two sections metres apart are then not blamed; the
// distances keep the digits of the coordinates and drop the noise of their
// subtraction.
TEST(C2DefCurve, PolylineFaultsNameTheirSection) {
    using V = Vector3d;
    auto sections = [](std::vector<V> points) {
        std::vector<multibody::c2_section_type> list(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) list[i].position = points[i];
        return list;
    };
    // A tower of 87.6 m with a section every 4.38 m, section 3 moved to
    // 3e-8 m above section 2.
    std::vector<V> tower;
    for (int k = 0; k <= 20; ++k) tower.emplace_back(0, 0, -4.38 * k);
    tower[2] = V(0, 0, -4.38 - 3e-8);
    // The same merging pair amid even steps, and a tip far off the axis.
    const std::vector<V> merging_and_far = {V(0, 0, 0), V(0, 0, 1),        V(0, 0, 2),         V(0, 0, 2 + 3e-9),
                                            V(0, 0, 3), V(0, 0, 4),        V(0, 0, 5),         V(0, 1e11, 6)};
    const auto far_top = [](double sideways) {
        return std::vector<V>{V(0, 0, 0), V(0, 0, 1), V(0, 0, 2), V(0, 0, 3), V(0, 0, 3.0005), V(0, 0, 4),
                              V(0, sideways, 4)};
    };
    const std::string apart = " - consecutive sections must be apart";
    const struct {
        const char* name;
        std::vector<V> points;
        std::size_t section;  // 0: no fault
        std::string what;
    } cases[] = {
        {"straight", {V(0, 0, 0), V(0, 0, 1.3667), V(0, 0, 4.1), V(0, 0, 61.5)}, 0, ""},
        {"a merging pair amid even steps", tower, 3,
         "it lies 3e-08 m from section 2, at most 1e-9 of the centre line's length (87.6 m), so that the two merge" +
             apart},
        {"a merging pair amid uneven steps",
         {V(0, 0, 0), V(0, 0, 1.3667), V(0, 0, 1.3667 + 3e-8), V(0, 0, 4.1), V(0, 0, 61.5)}, 3,
         "it lies 3e-08 m from section 2, at most 1e-9 of the centre line's length (61.5 m), so that the two merge" +
             apart},
        {"the first pair merging", {V(0, 0, 0), V(0, 0, 1e-8), V(0, 0, 10), V(0, 0, 20)}, 2,
         "it lies 1e-08 m from section 1, at most 1e-9 of the centre line's length (20 m), so that the two merge" +
             apart},
        {"the last pair merging", {V(0, 0, 0), V(0, 0, 10), V(0, 0, 20), V(0, 0, 20 + 1.5e-8)}, 4,
         "it lies 1.5e-08 m from section 3, at most 1e-9 of the centre line's length (20.000000015 m), so that the "
         "two merge" + apart},
        {"a merging pair and a section far off", merging_and_far, 4,
         "it lies 3e-09 m from section 3, at most 1e-9 of the centre line's length (100000000005 m), so that the two "
         "merge" + apart},
        {"a section far off in the middle", {V(0, 0, 0), V(0, 0, 1.5), V(0, 1e11, 3), V(0, 0, 4.5), V(0, 0, 6)}, 3,
         "it lies far off the other sections (1e+11 m from section 2), so that sections 1 and 2, 1.5 m apart, are "
         "at most 1e-9 of the centre line's length apart"},
        {"the first section far off", {V(0, 1e11, 0), V(0, 0, 0), V(0, 0, 1), V(0, 0, 2)}, 1,
         "it lies far off the other sections (1e+11 m from section 2), so that sections 2 and 3, 1 m apart, are at "
         "most 1e-9 of the centre line's length apart"},
        {"the sections beyond a jump far off", {V(0, 0, 0), V(0, 0, 1), V(0, 0, 2), V(0, 0, 3), V(0, 3e10, 4),
                                                  V(0, 3e10, 5), V(0, 3e10, 6)}, 5,
         "it lies far off the other sections (3e+10 m from section 4), so that sections 1 and 2, 1 m apart, "
         "are at most 1e-9 of the centre line's length apart"},
        // Only a step of 0 is at one point; any other is named with its distance.
        {"two sections a nanometre apart", {V(0, 0, 0), V(0, 0, 1e-9), V(0, 0, 10), V(0, 0, 20)}, 2,
         "it lies 1e-09 m from section 1, at most 1e-9 of the centre line's length (20 m), so that the two merge" +
             apart},
        // With as many merging steps as others the typical step is still one
        // that does not merge: nothing lies far off.
        {"two steps, one merging", {V(0, 0, 0), V(0, 0, 4.5e-10), V(0, 0, 1.5)}, 2,
         "it lies 4.5e-10 m from section 1, at most 1e-9 of the centre line's length (1.5 m), so that the two merge" +
             apart},
        {"every other step merging", {V(0, 0, 0), V(0, 0, 2e-8), V(0, 0, 20), V(0, 0, 20.00000002), V(0, 0, 40)},
         2,
         "it lies 2e-08 m from section 1, at most 1e-9 of the centre line's length (40 m), so that the two "
         "merge" + apart},
        // A tower of 1 m steps with sections 4 and 5 half a millimetre apart
        // and its top moved sideways: 9e5 m is within a million steps, 1.1e6
        // m beyond. Within, the pair merges by itself in the long line; beyond,
        // the top stretches the line.
        {"a step within the far-off factor", far_top(9e5), 5,
         "it lies 5e-04 m from section 4, at most 1e-9 of the centre line's length (900004 m), so that the two "
         "merge" + apart},
        {"a step beyond the far-off factor", far_top(1.1e6), 7,
         "it lies far off the other sections (1100000 m from section 6), so that sections 4 and 5, 5e-04 m apart, "
         "are at most 1e-9 of the centre line's length apart"},
        // Two thousand kilometres from the origin the coordinates carry some
        // 1e-10 m: rounded to that, 2e-09 m would exceed 1e-9 of 1.668 m. The
        // distances are then written with all their digits.
        {"a merging pair whose rounding hides the merge",
         {V(0, 0, 1989670), V(0, 0, 1989671.668), V(0, 0, 1989671.6680000017)}, 3,
         "it lies 1.6298145055770874e-09 m from section 2, at most 1e-9 of the centre line's length "
         "(1.6680000016931444 m), so that the two merge" + apart},
        {"two sections at one point far from the origin", {V(0, 0, 1e6), V(0, 0, 1e6 + 10), V(0, 0, 1e6 + 10)}, 3,
         "it lies at the point of section 2" + apart},
        {"a section moved back", {V(0, 0, 0), V(0, 0, 10), V(0, 0, 5), V(0, 0, 20)}, 3,
         "the segment from section 2 turns back against the segment before it (180.0 deg apart) - at most 90 deg is "
         "expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const multibody::c2_line_fault fault = multibody::find_c2_line_fault(sections(c.points));
        EXPECT_EQ(fault.section, c.section);
        EXPECT_EQ(fault.what, c.what);
    }
}

// A section count or number that is no number of the int32 range once
// rounded refuses the model at its line; fractions are rounded as before.
TEST(C2DefReader, WholeNumberWordsRefuseTheModelAtTheirLine) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"nsec two ;\n", "nsec - the section count two is not a whole number. Line number: 1"},
        {"nsec nan ;\n", "nsec - the section count nan is not a whole number. Line number: 1"},
        {"nsec 2147483648 ;\n", "nsec - the section count 2147483648 is above 2147483647. Line number: 1"},
        {"nsec 3 ;\nsec 1e308 0 0 0 0 ;\n", "sec - the section number 1e308 is above 2147483647. Line number: 2"},
        {"nsec 3 ;\nsec first 0 0 0 0 ;\n", "sec - the section number first is not a whole number. Line number: 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c2_def_type c2;
        EXPECT_EQ(k2test::refusal_lines(std::string(c.text) + "sec 2 0 0 1 0 ;\nend ;\n", "m.kmf",
                                        [&](multibody::command_file_type*& current) { multibody::read_c2_def(current, c2); }),
                  std::vector<std::string>{" *** ERROR *** Error reading parameters in command line: " +
                                           std::string(c.line) + " Masterfile name: m.kmf"});
    }
    // 2.4 sections are 2; section 1.6 is section 2, 0.6 section 1.
    k2test::command_text file("nsec 2.4 ;\nsec 1.6 0 0 1 0 ;\nsec 0.6 0 0 0 0 ;\nend ;\n");
    numerics::log_capture capture;
    c2_def_type c2;
    multibody::read_c2_def(file.current, c2);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" topologi_c2def_inputs read with succes"});
    ASSERT_EQ(c2.sec.size(), 2u);
    EXPECT_EQ(c2.sec[1].position.z(), 1.0);
}

}  // namespace
