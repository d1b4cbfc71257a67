// Element geometry and averaged section properties along a main body's centre line.
#include "multibody/body/element_section.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "multibody/body/timoshenko_input.hpp"
#include "multibody/body/c2_def.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

using namespace multibody;

namespace {

using std::numbers::pi;

// A straight centre line from `from` to `to` through `n` evenly spaced sections,
// with the twist growing linearly from twist0 to twist1 [rad].
c2_def_type straight_line(const vector3& from, const vector3& to, double twist0 = 0, double twist1 = 0, int n = 5) {
    c2_def_type c2;
    c2.nsec = n;
    for (int k = 0; k < n; ++k) {
        const double f = double(k) / (n - 1);
        c2.sec.push_back({from + f * (to - from), twist0 + f * (twist1 - twist0), true});
    }
    return c2;
}

timoshenko_row_type uniform_row(double z) {
    timoshenko_row_type r;
    r.z = z;
    r.m = 120;
    r.x_cg = 0.05;
    r.y_cg = -0.02;
    r.ri_x = 0.3;
    r.ri_y = 0.4;
    r.x_sh = 0.01;
    r.y_sh = 0.02;
    r.E = 2e10;
    r.G = 8e9;
    r.Ix = 0.01;
    r.Iy = 0.02;
    r.K = 0.005;
    r.kx = 0.5;
    r.ky = 0.6;
    r.A = 0.1;
    return r;
}

timoshenko_input_type rows_of(std::vector<timoshenko_row_type> rows) {
    timoshenko_input_type in;
    in.filename = "st.dat";
    in.nrows = static_cast<std::int32_t>(rows.size());
    in.rows = std::move(rows);
    return in;
}

// Frame of an element along the body z axis turned by `pitch` about it.
matrix3 z_frame(double pitch) {
    matrix3 F;
    F << std::cos(pitch), -std::sin(pitch), 0, std::sin(pitch), std::cos(pitch), 0, 0, 0, 1;
    return F;
}

TEST(InterpolateTimoshenkoSection, UniformStraightLineGivesTheRowValues) {
    c2_def_type c2 = straight_line({0, 0, 0}, {0, 0, 10});
    timoshenko_row_type r0 = uniform_row(0), r1 = uniform_row(1);
    r0.pitch = r1.pitch = 0.3;
    const timoshenko_input_type in = rows_of({r0, r1});
    element_geometry_type g;
    element_section_type s;
    interpolate_timoshenko_section(in, c2, 0.2, 0.5, vector3(0, 0, 1), g, s);

    EXPECT_NEAR(g.length, 3.0, 1e-12);
    EXPECT_LT((g.r1 - vector3(0, 0, 2 - 1)).norm(), 1e-12);  // relative to the reference point
    EXPECT_LT((g.r12 - vector3(0, 0, 3)).norm(), 1e-12);
    EXPECT_LT((g.element_frame - z_frame(0.3)).cwiseAbs().maxCoeff(), 1e-12);

    const double tol = 1e-12;  // means of 100 equal values
    const element_section_type expected{120, 0.05, -0.02, 0.4, 0.3, 0.01, 0.02, 2e10, 8e9,
                                        0.01, 0.02, 0.005, 0.5, 0.6, 0.1, 0.3, 0.0};
    using field = double element_section_type::*;
    const field fields[] = {&element_section_type::m,  &element_section_type::x_cg,  &element_section_type::y_cg,
                            &element_section_type::ri_y, &element_section_type::ri_x, &element_section_type::x_sh,
                            &element_section_type::y_sh, &element_section_type::E,   &element_section_type::G,
                            &element_section_type::Ix, &element_section_type::Iy,    &element_section_type::K,
                            &element_section_type::kx, &element_section_type::ky,    &element_section_type::A,
                            &element_section_type::pitch, &element_section_type::ri_xy};
    for (int k = 0; k < 17; ++k)
        EXPECT_NEAR(s.*fields[k], expected.*fields[k], tol * std::max(1.0, std::abs(expected.*fields[k]))) << k;
}

// Offsets are measured from the elastic centre, on which the nodes lie.
TEST(InterpolateTimoshenkoSection, OffsetsAreMeasuredFromTheElasticCentre) {
    c2_def_type c2 = straight_line({0, 0, 0}, {0, 0, 10});
    timoshenko_row_type r0 = uniform_row(0), r1 = uniform_row(1);
    r0.x_e = r1.x_e = 0.02;
    r0.y_e = r1.y_e = -0.03;
    r0.x_sh = r1.x_sh = 0.02 + 0.1;
    r0.y_cg = r1.y_cg = -0.03 + 0.04;
    element_geometry_type g;
    element_section_type s;
    interpolate_timoshenko_section(rows_of({r0, r1}), c2, 0.2, 0.5, vector3::Zero(), g, s);
    EXPECT_LT((g.r1 - vector3(0.02, -0.03, 2)).norm(), 1e-12);
    EXPECT_NEAR(s.x_sh, 0.1, 1e-12);
    EXPECT_NEAR(s.y_cg, 0.04, 1e-12);
}

TEST(InterpolateTimoshenkoSection, ElasticCentreTurnsWithTheCentreLineTwist) {
    c2_def_type c2 = straight_line({0, 0, 0}, {0, 0, 10}, pi / 2, pi / 2);
    timoshenko_row_type r0 = uniform_row(0), r1 = uniform_row(1);
    r0.x_e = r1.x_e = 0.2;
    element_geometry_type g;
    element_section_type s;
    interpolate_timoshenko_section(rows_of({r0, r1}), c2, 0.0, 0.1, vector3::Zero(), g, s);
    // The section x axis points along the body y axis.
    EXPECT_LT((g.r1 - vector3(0, 0.2, 0)).norm(), 1e-9);
    EXPECT_LT((g.r12 - vector3(0, 0, 1)).norm(), 1e-9);
    EXPECT_NEAR(s.pitch, pi / 2, 1e-9);
    EXPECT_LT((g.element_frame - z_frame(pi / 2)).cwiseAbs().maxCoeff(), 1e-9);
}

TEST(InterpolateTimoshenkoSection, LinearColumnsAveragesAndExtrapolation) {
    c2_def_type c2 = straight_line({0, 0, 0}, {0, 0, 10}, -10 * pi / 180, -10 * pi / 180);
    // Rows at 0.2, 0.6 and 1 (none at 0): E linear in z on [0.2, 0.6].
    timoshenko_row_type a = uniform_row(0.2), b = uniform_row(0.6), c = uniform_row(1.0);
    a.E = 1e10;
    b.E = 3e10;
    c.E = 3e10;
    a.pitch = b.pitch = c.pitch = 10 * pi / 180;
    const timoshenko_input_type in = rows_of({a, b, c});
    element_geometry_type g;
    element_section_type s;
    // Entirely between rows 1 and 2: the value at the middle parameter 0.4.
    interpolate_timoshenko_section(in, c2, 0.3, 0.5, vector3::Zero(), g, s);
    EXPECT_NEAR(s.E, 2e10, 1e-6 * 2e10);
    // Structural pitch and centre-line twist cancel.
    EXPECT_NEAR(s.pitch, 0.0, 1e-9);
    // Before the first row: extrapolated from rows 1 and 2, value at 0.05.
    interpolate_timoshenko_section(in, c2, 0.0, 0.1, vector3::Zero(), g, s);
    EXPECT_NEAR(s.E, 1e10 + (0.05 - 0.2) / 0.4 * 2e10, 1e-6 * 2e10);
    // Beyond the last row by rounding: the last two rows, no read past the table.
    interpolate_timoshenko_section(in, c2, 0.9, 1.0 + 1e-9, vector3::Zero(), g, s);
    EXPECT_NEAR(s.E, 3e10, 1e-6 * 3e10);
}

TEST(InterpolateTimoshenkoSection, MassPerLengthKeepsMassMomentsOrFallsBackAtTheOrigin) {
    timoshenko_row_type r0 = uniform_row(0), r1 = uniform_row(1);
    r0.m = 100;
    r1.m = 300;
    const timoshenko_input_type in = rows_of({r0, r1});
    element_geometry_type g;
    element_section_type s;

    // An element of a line through the origin whose mid-point is the origin: the
    // moments about the axes through it vanish and the mean of m is taken.
    c2_def_type through = straight_line({0, 0, -5}, {0, 0, 5});
    interpolate_timoshenko_section(in, through, 0.4, 0.6, vector3::Zero(), g, s);
    EXPECT_TRUE(std::isfinite(s.m));
    EXPECT_NEAR(s.m, 200, 1e-9);

    // Uniform m on a straight line out of the origin (distances from the axes grow
    // linearly along it): the row value.
    r0.m = r1.m = 150;
    c2_def_type diagonal = straight_line({0, 0, 0}, {3, 4, 12});
    interpolate_timoshenko_section(rows_of({r0, r1}), diagonal, 0.25, 0.5, vector3::Zero(), g, s);
    EXPECT_NEAR(s.m, 150, 1e-9);
    EXPECT_NEAR(g.length, 0.25 * 13.0, 1e-9);
}

// The norm of the mass moments has no sign: a mass per length below 0 must
// still come out below 0, the same size as its opposite gives.
TEST(InterpolateTimoshenkoSection, MassPerLengthKeepsItsSign) {
    c2_def_type diagonal = straight_line({0, 0, 0}, {3, 4, 12});
    element_geometry_type g;
    element_section_type positive, negative;
    timoshenko_row_type r0 = uniform_row(0), r1 = uniform_row(1);
    r0.m = r1.m = 150;
    interpolate_timoshenko_section(rows_of({r0, r1}), diagonal, 0.25, 0.5, vector3::Zero(), g, positive);
    r0.m = r1.m = -150;
    interpolate_timoshenko_section(rows_of({r0, r1}), diagonal, 0.25, 0.5, vector3::Zero(), g, negative);
    EXPECT_EQ(negative.m, -positive.m);

    // Rows of 0 or more extrapolated before the first row: 10 kg/m at 0.5 and
    // 100 kg/m at 1 give m(t) = -80 + 180 t on [0, 0.1]. On a line out of the
    // origin the distances from the axes grow as t, so the moments over the
    // mid-point's distances give (1/0.1) * integral of m(t) t dt / 0.05 = -68 kg/m
    // (the 100 mid-point samples to 1e-4 of that).
    timoshenko_row_type a = uniform_row(0.5), b = uniform_row(1.0);
    a.m = 10;
    b.m = 100;
    interpolate_timoshenko_section(rows_of({a, b}), diagonal, 0.0, 0.1, vector3::Zero(), g, negative);
    EXPECT_NEAR(negative.m, -68.0, 68.0 * 1e-4);
}

// Fewer than two rows give no section: refused with a line naming the file.
// Section data that are missing because their file was not found were named
// with that file when it was read: no further line, and the refusal carries
// that one line, not the lines of other causes logged before the rows are
// needed (the later main bodies of the model are read in between).
TEST(InterpolateTimoshenkoSection, RefusesSectionDataWithoutTwoRows) {
    c2_def_type c2 = straight_line({0, 0, 0}, {0, 0, 10});
    element_geometry_type g;
    element_section_type s;
    numerics::log_capture capture;
    EXPECT_THROW(interpolate_timoshenko_section(rows_of({uniform_row(1)}), c2, 0, 1, vector3::Zero(), g, s),
                 numerics::model_error);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{" *** ERROR *** Less than two rows of Timoshenko section data in file: st.dat",
                                        " *** ERROR *** The model is not opened"}));

    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    timoshenko_input_type missing;
    missing.filename = "./data/missing_st.dat";
    numerics::log_capture missing_capture;
    read_timoshenko_file(missing);
    const std::string later_line = " *** ERROR *** Not all needed topologi main body commands present - error";
    numerics::log_text(later_line);
    try {
        interpolate_timoshenko_section(missing, c2, 0, 1, vector3::Zero(), g, s);
        ADD_FAILURE() << "section data of a missing file taken";
    } catch (const numerics::model_error& e) {
        EXPECT_EQ(e.logged_error_lines(), 1);
    }
    EXPECT_EQ(missing_capture.lines(),
              (std::vector<std::string>{" *** ERROR ***  opening timoschenko data file ./data/missing_st.dat - ERROR",
                                        later_line}));
}

}  // namespace
