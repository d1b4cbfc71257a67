#include "computation/analysis/growing_roots.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "computation/analysis/compute_eigensol.hpp"
#include "numerics/log.hpp"

namespace computation {
namespace {

using cplx = std::complex<double>;

// A state matrix of balanced norm 1e6, as the example turbine's: its zero
// roots come out below 100 eps 1e6 = 2.2e-8 1/s.
constexpr double matrix_norm = 1e6;

// The ends of a structural line: at rest, and turning.
const std::string at_rest = "; a structure does not grow by itself: please check the model data";
const std::string turning =
    "; a rotating structure can grow by itself at too high a rotor speed: please check the rotor speed and the "
    "model data";

// Point `point` (the last) of a store whose eigensolution gave `roots`
// there, noted, then ordered as mode selection would leave it: `selected` in
// the first columns, the other columns as they were. The points before it
// have roots that neither grow nor were ordered.
eigensolution_store solved_point(const std::vector<cplx>& roots, const std::vector<cplx>& selected, int point = 1) {
    eigensolution_store store;
    allocate_eigensolution_store(store, static_cast<int>(roots.size()), point);
    store.state_matrix_norms = Eigen::VectorXd::Constant(point, matrix_norm);
    const Eigen::Index column = point - 1;
    for (std::size_t i = 0; i < roots.size(); ++i) store.eigenvalues(static_cast<Eigen::Index>(i), column) = roots[i];
    note_growing_roots(store, point);
    for (std::size_t i = 0; i < selected.size(); ++i) {
        store.eigenvalues(static_cast<Eigen::Index>(i), column) = selected[i];
    }
    store.point_ordered[static_cast<std::size_t>(column)] = 1;
    return store;
}

TEST(growing_roots_test, a_growing_root_is_hidden_unless_a_shown_mode_shows_its_growth) {
    const double bound = zero_root_bound(matrix_norm);
    const cplx grows(0.3, 0.4), stable(-0.5, 3.0), real_grows(5.0, 0.0);
    struct row {
        const char* what;
        std::vector<cplx> roots;
        std::vector<cplx> selected;
        int shown;
        bool structural;
        std::vector<cplx> hidden;
    };
    const std::vector<row> rows = {
        {"a controller pole the selection passed over", {std::conj(stable), std::conj(grows), grows, stable},
         {stable}, 1, false, {grows}},
        {"the same pole among the shown modes", {std::conj(stable), std::conj(grows), grows, stable},
         {stable, grows}, 2, false, {}},
        {"the same pole selected, but beyond the shown count", {std::conj(stable), std::conj(grows), grows, stable},
         {stable, grows}, 1, false, {grows}},
        {"a real growing root shown as an aeroelastic mode", {std::conj(stable), real_grows, stable},
         {real_grows}, 1, false, {}},
        {"a real growing root shown as a structural mode (100 % damped)", {std::conj(stable), real_grows, stable},
         {real_grows}, 1, true, {real_grows}},
        {"a growing structural mode shown with negative damping", {std::conj(grows), grows}, {grows}, 1, true, {}},
        {"a double root, one of them shown", {std::conj(grows), std::conj(grows), grows, grows}, {grows}, 1, false,
         {grows}},
        {"roots of rounding size, up to the bound", {cplx(bound, 0.0), cplx(-bound, 1.0), cplx(0.5 * bound, 0.0)},
         {cplx(-bound, 1.0)}, 1, false, {}},
        {"a slow root just above the bound", {cplx(2.0 * bound, 0.0), cplx(-bound, 1.0)}, {cplx(-bound, 1.0)}, 1,
         false, {cplx(2.0 * bound, 0.0)}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const eigensolution_store store = solved_point(r.roots, r.selected);
        EXPECT_EQ(hidden_growing_roots(store, 1, r.shown, r.structural), r.hidden);
        EXPECT_EQ(points_with_hidden_growing_roots(store, 1, r.shown, r.structural),
                  r.hidden.empty() ? std::vector<int>{} : std::vector<int>{1});
    }
}

TEST(growing_roots_test, the_log_lines_give_the_point_and_the_root) {
    operational_point_table points;
    points.count = 1;
    points.points = Eigen::MatrixXd::Zero(3, 1);
    points.points(0, 0) = 14.0;
    // 0.3 +- 0.4 i: modulus 0.5, so damping -60 %, and 0.4 / (2 pi) Hz.
    const eigensolution_store store =
        solved_point({cplx(0.3, -0.4), cplx(5.0, 0.0), cplx(0.3, 0.4), cplx(-0.5, 3.0)}, {cplx(-0.5, 3.0)});
    {
        numerics::log_capture capture;
        EXPECT_EQ(log_hidden_growing_roots(store, 1, 1, points), 2);
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{
                      "*** WARNING *** Operational point  1 ( 14.00 m/s): a root with positive real part is not among "
                      "the shown modes:  5.0000E+00 1/s (   0.0000 Hz, damping -100.00 %)",
                      "*** WARNING *** Operational point  1 ( 14.00 m/s): a root with positive real part is not among "
                      "the shown modes:  3.0000E-01 +- i 4.0000E-01 1/s (   0.0637 Hz, damping  -60.00 %)"}));
    }
    {
        numerics::log_capture capture;
        // 12.1 rpm.
        EXPECT_EQ(log_hidden_structural_roots(store, 1, 1, 12.1 * 3.14159265358979323846 / 30.0), 2);
        ASSERT_EQ(capture.lines().size(), 2u);
        EXPECT_EQ(capture.lines()[1],
                  "*** WARNING *** Computation no.  1 (rotor speed  12.10 rpm): a structural root with positive real "
                  "part is not among the shown modes:  3.0000E-01 +- i 4.0000E-01 1/s (   0.0637 Hz, damping  -60.00 "
                  "%); a rotating structure can grow by itself at too high a rotor speed: please check the rotor "
                  "speed and the model data");
    }
    numerics::log_capture capture;
    EXPECT_EQ(log_hidden_growing_roots(store, 1, 4, points), 0);
    EXPECT_TRUE(capture.lines().empty());
}

// Every point number is written whole, one blank after the text before it,
// and only a structure at rest (not one turning either way) is told that it
// cannot grow by itself.
TEST(growing_roots_test, the_log_lines_write_every_point_number_whole) {
    const std::string shown = " is not among the shown modes:  3.0000E-01 +- i 4.0000E-01 1/s (   0.0637 Hz, "
                              "damping  -60.00 %)";
    struct row {
        int point;
        double rpm;
        std::string stability_line;
        std::string structural_line;
    };
    const std::vector<row> rows = {
        {999, 0.0, "*** WARNING *** Operational point 999 ( 14.00 m/s): a root with positive real part" + shown,
         "*** WARNING *** Computation no. 999 (rotor speed   0.00 rpm): a structural root with positive real part" +
             shown + at_rest},
        {1000, 300.0, "*** WARNING *** Operational point 1000 ( 14.00 m/s): a root with positive real part" + shown,
         "*** WARNING *** Computation no. 1000 (rotor speed 300.00 rpm): a structural root with positive real part" +
             shown + turning},
        {32767, 12.1, "*** WARNING *** Operational point 32767 ( 14.00 m/s): a root with positive real part" + shown,
         "*** WARNING *** Computation no. 32767 (rotor speed  12.10 rpm): a structural root with positive real "
         "part" + shown + turning},
        // A rotor turning the other way turns all the same.
        {2, -12.1, "*** WARNING *** Operational point  2 ( 14.00 m/s): a root with positive real part" + shown,
         "*** WARNING *** Computation no.  2 (rotor speed -12.10 rpm): a structural root with positive real part" +
             shown + turning},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.point);
        operational_point_table points;
        points.count = r.point;
        points.points = Eigen::MatrixXd::Zero(3, r.point);
        points.points(0, r.point - 1) = 14.0;
        const eigensolution_store store =
            solved_point({cplx(0.3, -0.4), cplx(0.3, 0.4), cplx(-0.5, 3.0)}, {cplx(-0.5, 3.0)}, r.point);
        EXPECT_EQ(points_with_hidden_growing_roots(store, r.point, 1, true), std::vector<int>{r.point});
        numerics::log_capture capture;
        EXPECT_EQ(log_hidden_growing_roots(store, r.point, 1, points), 1);
        EXPECT_EQ(log_hidden_structural_roots(store, r.point, 1, r.rpm * 3.14159265358979323846 / 30.0), 1);
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{r.stability_line, r.structural_line}));
    }
}

// Every number of a line is written whole after a blank: in its old field
// while that leaves a blank before it (below 1000 rpm, 100 m/s, 1000 Hz),
// widened by as many places as it needs beyond.
TEST(growing_roots_test, every_number_of_a_line_is_written_whole_after_a_blank) {
    const double two_pi = 2.0 * 3.14159265358979323846;
    struct row {
        double rpm;
        double wind;  // [m/s]
        cplx root;
        const char* rpm_text;   // after "(rotor speed"
        const char* wind_text;  // after "("
        std::string root_text;
    };
    // 0.3 +- 0.4 i: 0.4 / (2 pi) = 0.0637 Hz, damping -0.3 / 0.5 = -60 %.
    const std::string slow_root = "  3.0000E-01 +- i 4.0000E-01 1/s (   0.0637 Hz, damping  -60.00 %)";
    const std::vector<row> rows = {
        {999.99, 99.99, cplx(0.3, 0.4), " 999.99", " 99.99", slow_root},
        {1000.0, 100.0, cplx(0.3, 0.4), " 1000.00", " 100.00", slow_root},
        {99999.0, 1000.0, cplx(0.3, 0.4), " 99999.00", " 1000.00", slow_root},
        {0.0, 12345.678, cplx(0.3, 0.4), "   0.00", " 12345.68", slow_root},
        // 1000 Hz: 2 pi 1000 = 6283.19 1/s, damping -100 0.3 / 6283.19 = -0.0048 %.
        {12.1, 14.0, cplx(0.3, two_pi * 1000.0), "  12.10", " 14.00",
         "  3.0000E-01 +- i 6.2832E+03 1/s ( 1000.0000 Hz, damping   -0.00 %)"},
        // 12345.6789 Hz: 77570.19 1/s.
        {12.1, 14.0, cplx(0.3, two_pi * 12345.6789), "  12.10", " 14.00",
         "  3.0000E-01 +- i 7.7570E+04 1/s ( 12345.6789 Hz, damping   -0.00 %)"},
        // A real root growing at 1e100 1/s: three exponent digits, no letter.
        {12.1, 14.0, cplx(1e100, 0.0), "  12.10", " 14.00", "  1.0000+100 1/s (   0.0000 Hz, damping -100.00 %)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.rpm_text) + " rpm," + r.wind_text + " m/s");
        operational_point_table points;
        points.count = 1;
        points.points = Eigen::MatrixXd::Zero(3, 1);
        points.points(0, 0) = r.wind;
        const std::vector<cplx> roots = r.root.imag() == 0.0 ? std::vector<cplx>{r.root, cplx(-0.5, 3.0)}
                                                             : std::vector<cplx>{std::conj(r.root), r.root, cplx(-0.5, 3.0)};
        const eigensolution_store store = solved_point(roots, {cplx(-0.5, 3.0)});
        numerics::log_capture capture;
        EXPECT_EQ(log_hidden_growing_roots(store, 1, 1, points), 1);
        EXPECT_EQ(log_hidden_structural_roots(store, 1, 1, r.rpm * 3.14159265358979323846 / 30.0), 1);
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{
                      "*** WARNING *** Operational point  1 (" + std::string(r.wind_text) +
                          " m/s): a root with positive real part is not among the shown modes:" + r.root_text,
                      "*** WARNING *** Computation no.  1 (rotor speed" + std::string(r.rpm_text) +
                          " rpm): a structural root with positive real part is not among the shown modes:" +
                          r.root_text + (r.rpm == 0.0 ? at_rest : turning)}));
    }
}

// The notes belong to the run: its first point starts them afresh, and a
// point the run never ordered (it stopped before) has none, whatever an
// earlier run noted there.
TEST(growing_roots_test, notes_of_an_earlier_run_are_not_read) {
    eigensolution_store store;
    allocate_eigensolution_store(store, 2, 2);
    store.state_matrix_norms = Eigen::VectorXd::Constant(2, matrix_norm);
    store.eigenvalues.setConstant(cplx(0.2, 0.0));
    note_growing_roots(store, 1);
    note_growing_roots(store, 2);
    store.point_ordered = {1, 1};
    EXPECT_EQ(points_with_hidden_growing_roots(store, 2, 0, false), (std::vector<int>{1, 2}));

    // The next run: its allocation clears the ordered flags; it solves point 1 only.
    allocate_eigensolution_store(store, 2, 2);
    store.state_matrix_norms = Eigen::VectorXd::Constant(2, matrix_norm);
    store.eigenvalues.setConstant(cplx(-0.2, 0.0));
    note_growing_roots(store, 1);
    store.point_ordered[0] = 1;
    EXPECT_TRUE(hidden_growing_roots(store, 1, 0, false).empty());
    EXPECT_TRUE(hidden_growing_roots(store, 2, 0, false).empty());
    EXPECT_TRUE(points_with_hidden_growing_roots(store, 2, 0, false).empty());
}

}  // namespace
}  // namespace computation
