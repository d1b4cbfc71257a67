/*
 * These tests check flap gradients, the slopes of lift, drag and moment over flap angle, from the
 * line fit up to the log and files. Synthetic tables made by flap_table go into
 * init_vtrl_lin_coeff, which fits one slope per angle of attack on a 400-point grid in radians.
 * The lookup functions are tested apart from this, on a hand-made grid of the same shape. The last
 * test runs init_vtrl_inp over two sections in a scratch directory, then again with none, reusing
 * the same objects, so the order of its steps matters.
 */
#include "computation/aerodynamics/model_vantrel_inp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "multibody/aero/flap_data.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace computation {
namespace {

using std::numbers::pi;
// Distance by which the first and last grid points are moved inward from -pi and pi. Angles within
// it of either end lie outside the grid.
constexpr double delta = flap_grid_end_offset;

// A full flap table: row i 100 + j holds angle of attack -180 + i degrees and
// flap angle j - 50 degrees.
multibody::flap_section_type flap_table(const std::function<double(double, double)>& cl,
                                        const std::function<double(double, double)>& cd,
                                        const std::function<double(double, double)>& cm) {
    multibody::flap_section_type f;
    f.n_rows = multibody::flap_table_rows;
    // Every column gets its full length, but only the three steady ones are filled below. The row
    // keys stay zero, so a row's angles follow from its position alone.
    for (auto* v : {&f.row_key_1, &f.row_key_2, &f.cl_steady, &f.cl_attached, &f.cl_separated, &f.cd_steady,
                    &f.cm_steady, &f.f_static}) {
        v->assign(multibody::flap_table_rows, 0.0);
    }
    for (int i = 0; i <= 360; ++i) {
        for (int j = 1; j <= 100; ++j) {
            // Zero-based row, with flap angle running fastest from -49 to 50 degrees. Angle of
            // attack 0 and flap angle 0 give i = 180, j = 50 and k = 18049. The last k is 36099,
            // so flap_table_rows must be at least 36100.
            const std::size_t k = static_cast<std::size_t>(i * 100 + j - 1);
            const double alpha = -180.0 + i, beta = j - 50.0;
            f.cl_steady[k] = cl(alpha, beta);
            f.cd_steady[k] = cd(alpha, beta);
            f.cm_steady[k] = cm(alpha, beta);
        }
    }
    return f;
}

TEST(linear_lsq_fit, recovers_a_line_and_the_least_squares_slope) {
    std::array<double, 2> coef{};
    const std::vector<double> x{-2.0, 0.5, 1.0, 4.0};
    std::vector<double> y;
    for (double v : x) y.push_back(3.0 - 0.25 * v);
    linear_lsq_fit(4, x, y, coef);
    EXPECT_NEAR(coef[0], 3.0, 1e-14);
    // coef[0] is the offset and coef[1] the slope. The uneven spacing of x shows that the fit uses
    // the actual abscissas.
    EXPECT_NEAR(coef[1], -0.25, 1e-14);
    // y = x^2 over symmetric points: slope 0, offset the mean.
    linear_lsq_fit(3, std::vector<double>{-1.0, 0.0, 1.0}, std::vector<double>{1.0, 0.0, 1.0}, coef);
    EXPECT_NEAR(coef[1], 0.0, 1e-15);
    EXPECT_NEAR(coef[0], 2.0 / 3.0, 1e-15);
}

// A grid like the gradient tables' and values y = i^2 at point i (1-based),
// so that the result names the pair used.
struct lookup_case {
    const char* name;
    double angle;
    // Chooses the function under test: intpol_aoa2y when true, y_intpolvect when false.
    bool wrap;
    double expected;
};

TEST(intpol_aoa2y, bracket_by_the_mean_spacing_and_wrapping) {
    const int n = 400;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i)] = -pi + i * 2 * pi / (n - 1);
        y[static_cast<std::size_t>(i)] = static_cast<double>((i + 1) * (i + 1));
    }
    // Moving the ends after the even fill makes the first and last cells shorter than the others,
    // as in the real gradient tables.
    x.front() = -(pi - delta);
    x.back() = pi - delta;
    // Extends the line when the angle is outside the pair, so line(1, -pi) comes out slightly
    // below y = 1.
    const auto line = [&](int l, double at) {  // through points l and l + 1 (1-based)
        const double x1 = x[static_cast<std::size_t>(l - 1)], x2 = x[static_cast<std::size_t>(l)];
        const double y1 = y[static_cast<std::size_t>(l - 1)], y2 = y[static_cast<std::size_t>(l)];
        return y1 + (at - x1) / (x2 - x1) * (y2 - y1);
    };
    const double h = 2 * pi / (n - 1);
    // Angle -pi + 100.5 h lies midway between points 101 and 102, so the expected value is (10201
    // + 10404) / 2 = 10302.5. At pi the two functions differ widely: wrapping gives about 1, no
    // wrapping gives 160000.
    const std::vector<lookup_case> cases{
        {"pi wraps to -pi: first pair", pi, true, line(1, -pi)},
        {"above the last point: last value", pi - 0.5 * delta, true, y.back()},
        {"just below the first point", -pi + 0.5 * delta, true, line(1, -pi + 0.5 * delta)},
        {"interior, mid-cell", -pi + 100.5 * h, true, line(101, -pi + 100.5 * h)},
        {"one turn more", -pi + 100.5 * h + 2 * pi, true, line(101, -pi + 100.5 * h)},
        {"unwrapped pi: last value", pi, false, y.back()},
    };
    for (const lookup_case& c : cases) {
        const double got = c.wrap ? intpol_aoa2y(n, c.angle, x, y) : y_intpolvect(n, c.angle, x, y);
        EXPECT_NEAR(got, c.expected, 1e-9 * std::abs(c.expected)) << c.name;
    }
}

// Flap angle limits in degrees, and the number of evenly spaced angles the fit is expected to use
// between them.
struct range_case {
    double beta_min, beta_max;
    int flap_angles;
};

// Slopes of the fit: exact for data linear in the flap angle; for a cubic the
// least-squares slope of the fit's own row of nb evenly spaced angles, the
// table interpolated linearly between whole degrees.
TEST(init_vtrl_lin_coeff, slopes_over_the_flap_angle_row) {
    const multibody::flap_section_type linear =
        flap_table([](double a, double b) { return 0.01 * a + 0.1 * b; }, [](double, double b) { return 0.01 + 0.002 * b; },
                   [](double a, double b) { return -0.001 * a - 0.003 * b; });
    flap_gradient_type table;
    table.beta_min = -10.0;
    table.beta_max = 10.0;
    init_vtrl_lin_coeff(table, linear);
    ASSERT_EQ(table.aoa.size(), 400u);
    EXPECT_EQ(table.aoa.front(), -(pi - delta));
    EXPECT_EQ(table.aoa.back(), pi - delta);
    // Points 1 and 2 are compared because the cell between points 0 and 1 is shortened by the end
    // offset.
    EXPECT_NEAR(table.aoa[1] - table.aoa[2], -2 * pi / 399, 1e-15);
    // A step of 57 visits both ends, since 7 * 57 = 399. The angle of attack term of the table is
    // constant within a fit and must not show in the slope.
    for (std::size_t i = 0; i < 400; i += 57) {
        EXPECT_NEAR(table.dcldb[i], 0.1, 1e-12);
        EXPECT_NEAR(table.dcddb[i], 0.002, 1e-12);
        EXPECT_NEAR(table.dcmdb[i], -0.003, 1e-12);
    }

    const auto cube = [](double, double b) { return b * b * b; };
    const multibody::flap_section_type cubic = flap_table(cube, cube, cube);
    // At 2.5 this gives (8 + 27) / 2 = 17.5, not the true cube 15.625, so the reference has to
    // interpolate as well.
    const auto tabulated = [](double b) {  // linear between whole degrees
        const double b0 = std::floor(b), w = b - b0;
        return (1 - w) * b0 * b0 * b0 + w * (b0 + 1) * (b0 + 1) * (b0 + 1);
    };
    // The count is not passed to init_vtrl_lin_coeff, which has to arrive at it from the range.
    // Cubic data exposes a wrong count, which linear data would hide. For 2.0 to 3.5 with two
    // angles the slope is (45.5 - 8) / 1.5 = 25.
    for (const range_case& c : {range_case{-10.0, 10.0, 24}, range_case{-3.0, 7.5, 12}, range_case{2.0, 3.5, 2}}) {
        flap_gradient_type t;
        t.beta_min = c.beta_min;
        t.beta_max = c.beta_max;
        init_vtrl_lin_coeff(t, cubic);
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int j = 0; j < c.flap_angles; ++j) {
            // Both limits are included, so at least two angles are needed to avoid dividing by
            // zero.
            const double b = c.beta_min + j * (c.beta_max - c.beta_min) / (c.flap_angles - 1);
            const double v = tabulated(b);
            sx += b;
            sy += v;
            sxx += b * b;
            sxy += b * v;
        }
        const double slope = (c.flap_angles * sxy - sx * sy) / (c.flap_angles * sxx - sx * sx);
        // The cubic table does not depend on angle of attack, so one row in the middle stands for
        // the rest.
        EXPECT_NEAR(t.dcldb[200], slope, 1e-9 * std::abs(slope)) << c.beta_min << " " << c.beta_max;
    }
}

TEST(init_vtrl_inp, logs_the_sections_and_writes_one_gradient_file_each) {
    multibody::dynstall_vantrel_type flaps;
    flaps.n_flaps = 2;
    flaps.flaps[0] = flap_table([](double, double b) { return 0.1 * b; }, [](double, double b) { return 0.002 * b; },
                                [](double, double b) { return -0.02 * b; });
    flaps.flaps[1] = flaps.flaps[0];
    multibody::korvalin2_input input;
    input.beta_lin_range = {-5.0, 5.0};
    input.save_gradflaps = 1;
    k2test::scratch_dir dir;
    // The output files have bare names and land in the working directory. Declared after dir, the
    // guard is destroyed before it.
    k2test::cwd_guard cwd(dir.path());
    // The second section's file cannot be created: a folder has its name.
    std::filesystem::create_directory("vantrel_grad_flap02.log");
    numerics::log_capture capture;
    flap_gradient_table gradients;
    init_vtrl_inp(flaps, input, gradients);
    // A failed write is logged and does not end the call.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"Vantrel model is active. Number of flap sections:  2",
                                        "     . flap section  1 computing gradients in beta range  -5.00 to   5.00",
                                        "     . flap section  2 computing gradients in beta range  -5.00 to   5.00",
                                        "*** ERROR *** Error writing file: vantrel_grad_flap02.log"}));
    // The second section's gradients must be present even though its file could not be written.
    ASSERT_EQ(gradients.nflaps, 2);
    EXPECT_NEAR(gradients.flaps[1].dcmdb[10], -0.02, 1e-12);

    std::ifstream file("vantrel_grad_flap01.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // One header line and 400 grid points.
    ASSERT_EQ(lines.size(), 401u);
    EXPECT_EQ(lines[0], "#         Aoa     dcl/dbeta     dcd/dbeta     dcm/dbeta");
    // Angle of attack is written in radians and the slopes per degree of flap angle. The first
    // value is -3.14149, not -3.14159, because of the end offset.
    EXPECT_EQ(lines[1], " -0.314149E+01  0.100000E+00  0.200000E-02 -0.200000E-01");
    // Each column is 14 characters wide, so this takes just the angle.
    EXPECT_EQ(lines[400].substr(0, 14), "  0.314149E+01");

    // Off: no file; no flap sections: only the first line.
    input.save_gradflaps = 0;
    // gradients still holds two sections from the first call, so the check for zero below shows
    // that the count is overwritten.
    flaps.n_flaps = 0;
    // Without this the file from the first call would make the last check fail.
    std::filesystem::remove("vantrel_grad_flap01.log");
    numerics::log_capture none;
    init_vtrl_inp(flaps, input, gradients);
    EXPECT_EQ(none.lines(), (std::vector<std::string>{"Vantrel model is active. Number of flap sections:  0"}));
    EXPECT_EQ(gradients.nflaps, 0);
    EXPECT_FALSE(std::filesystem::exists("vantrel_grad_flap01.log"));
}

}  // namespace
}  // namespace computation
