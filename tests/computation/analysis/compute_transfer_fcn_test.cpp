#include "computation/analysis/compute_transfer_fcn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <complex>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "numerics/constants.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"
#include "system_fakes.hpp"

namespace computation {
namespace {

namespace fs = std::filesystem;
using Eigen::MatrixXcd;
using Eigen::MatrixXd;
using system_testing::assembly_call;
using system_testing::fake_assembly;
using system_testing::fake_point_system;
using system_testing::recording_worker;

using std::numbers::pi;
// A phase unwrapped past -pi has been moved by one turn of the linear model's
// pi, which is rounded to single precision: 2 (pi_single - pi) = 1.7e-7.
constexpr double turn_rounding = 2.0 * (numerics::pi_single - pi);
// A value of the file has nine significant digits.
constexpr double file_digits = 5e-9;

std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<double> numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> values;
    for (double v; in >> v;) values.push_back(v);
    return values;
}

// m q'' + c q' + k q = u, states (q, q'), output q.
struct oscillator {
    double m, c, k;
    MatrixXd a() const { return (MatrixXd(2, 2) << 0.0, 1.0, -k / m, -c / m).finished(); }
    MatrixXd b() const { return (MatrixXd(2, 1) << 0.0, 1.0 / m).finished(); }
    std::complex<double> h(double w) const { return 1.0 / std::complex<double>(k - m * w * w, c * w); }
    double phase(double w) const { return -std::atan2(c * w, k - m * w * w); }
};

// Two masses in series: mass 1's displacement drives mass 2 through mass 2's
// spring. States: x1, v1, x2, v2.
MatrixXd in_series(const oscillator& o1, const oscillator& o2) {
    MatrixXd a = MatrixXd::Zero(4, 4);
    a.topLeftCorner(2, 2) = o1.a();
    a.bottomRightCorner(2, 2) = o2.a();
    a(3, 0) = o2.k / o2.m;
    return a;
}

TEST(frequency_response, mass_spring_damper_through_resonance) {
    const oscillator o{2.0, 0.3, 50.0};  // resonance at 5 rad/s
    const MatrixXd c = (MatrixXd(1, 2) << 1.0, 0.0).finished();
    const MatrixXd d = MatrixXd::Zero(1, 1);
    const int nf = 40;
    const double w_max = 10.0;
    MatrixXcd table(nf, 1);
    frf_workspace work;
    MatrixXcd h(1, 1);
    for (int k = 1; k <= nf; ++k) {
        const double w = frf_grid_frequency(k, nf, w_max);
        ASSERT_TRUE(frequency_response(o.a(), o.b(), c, d, w, work, h).ok());
        EXPECT_NEAR(std::abs(h(0, 0) - o.h(w)), 0.0, 1e-10 * std::abs(o.h(w))) << w;
        table(k - 1, 0) = h(0, 0);
    }
    EXPECT_DOUBLE_EQ(frf_grid_frequency(1, nf, w_max), 0.25);
    EXPECT_DOUBLE_EQ(frf_grid_frequency(nf, nf, w_max), w_max);

    frf_amplitude_phase(table);
    for (int k = 1; k <= nf; ++k) {
        const double w = frf_grid_frequency(k, nf, w_max);
        EXPECT_NEAR(table(k - 1, 0).real(), std::abs(o.h(w)), 1e-10 * std::abs(o.h(w))) << w;
        EXPECT_NEAR(table(k - 1, 0).imag(), o.phase(w), 1e-10) << w;
    }
    // Through resonance the phase passes -pi/2.
    EXPECT_GT(table(15, 0).imag(), -pi / 2);
    EXPECT_LT(table(25, 0).imag(), -pi / 2);
}

TEST(frequency_response, two_modes_in_series_unwrap_past_minus_pi) {
    // Mass 1 driven by u; its displacement drives mass 2 through spring k2.
    const oscillator o1{1.0, 0.2, 4.0}, o2{1.0, 0.3, 25.0};
    const MatrixXd a = in_series(o1, o2);
    MatrixXd b = MatrixXd::Zero(4, 1);
    b(1, 0) = 1.0;
    MatrixXd c = MatrixXd::Zero(1, 4);
    c(0, 2) = 1.0;
    const MatrixXd d = MatrixXd::Zero(1, 1);

    const int nf = 60;
    const double w_max = 12.0;
    MatrixXcd table(nf, 1);
    frf_workspace work;
    MatrixXcd h(1, 1);
    for (int k = 1; k <= nf; ++k) {
        ASSERT_TRUE(frequency_response(a, b, c, d, frf_grid_frequency(k, nf, w_max), work, h).ok());
        table(k - 1, 0) = h(0, 0);
    }
    frf_amplitude_phase(table);
    for (int k = 1; k <= nf; ++k) {
        const double w = frf_grid_frequency(k, nf, w_max);
        const double expected = o1.phase(w) + o2.phase(w) + (o1.phase(w) + o2.phase(w) < -pi ? -turn_rounding : 0.0);
        EXPECT_NEAR(table(k - 1, 0).imag(), expected, 1e-9) << w;
        EXPECT_NEAR(table(k - 1, 0).real(), std::abs(o1.h(w) * o2.h(w) * o2.k), 1e-10 * std::abs(o1.h(w) * o2.h(w) * o2.k));
        if (k > 1) {
            EXPECT_LT(std::abs(table(k - 1, 0).imag() - table(k - 2, 0).imag()), pi / 2) << w;
        }
    }
    EXPECT_LT(table(nf - 1, 0).imag(), -1.9 * pi);
}

TEST(frequency_response, exactly_singular_matrix_reports_dlftcg) {
    // A with a zero first column: -A + i 0 I has a zero first pivot.
    const MatrixXd a = (MatrixXd(2, 2) << 0.0, 1.0, 0.0, 0.0).finished();
    frf_workspace work;
    MatrixXcd h(1, 1);
    const frf_status status = frequency_response(a, MatrixXd::Ones(2, 1), MatrixXd::Ones(1, 2), MatrixXd::Zero(1, 1),
                                                 0.0, work, h);
    EXPECT_STREQ(status.routine, "dlftcg");
    EXPECT_EQ(status.ier, 1);
}

TEST(frf_hessenberg_form, exactly_singular_matrix_reports_dlftcg) {
    const MatrixXd a = (MatrixXd(2, 2) << 0.0, 1.0, 0.0, 0.0).finished();
    frf_hessenberg_form form(a, MatrixXd::Ones(1, 2));
    ASSERT_TRUE(form.status().ok());
    form.set_inputs(MatrixXd::Ones(2, 1));
    MatrixXcd h(1, 1);
    const frf_status status = form.response(MatrixXd::Zero(1, 1), 0.0, h);
    EXPECT_STREQ(status.routine, "dlftcg");
    EXPECT_EQ(status.ier, 1);
}

// Two masses in series (mass 1 drives mass 2 through its spring), forced on
// either mass and observed on both, with a feedthrough: every transfer
// function is known in closed form, x1 <- u2 is exactly zero. A couples
// state 4 to state 1, so it is not Hessenberg and the reduction does work.
TEST(frf_hessenberg_form, two_masses_in_series_give_the_known_response_and_the_dense_one) {
    const oscillator o1{1.0, 0.2, 4.0}, o2{1.0, 0.3, 25.0};
    const MatrixXd a = in_series(o1, o2);
    MatrixXd b = MatrixXd::Zero(4, 2);
    b(1, 0) = 1.0;
    b(3, 1) = 1.0;
    MatrixXd c = MatrixXd::Zero(2, 4);
    c(0, 0) = 1.0;
    c(1, 2) = 1.0;
    const MatrixXd d = (MatrixXd(2, 2) << 0.5, 0.0, 0.0, -0.25).finished();

    frf_hessenberg_form form(a, c);
    ASSERT_TRUE(form.status().ok());
    form.set_inputs(b);
    frf_workspace work;
    MatrixXcd h(2, 2), dense(2, 2);
    for (int k = 1; k <= 30; ++k) {
        const double w = frf_grid_frequency(k, 30, 12.0);
        SCOPED_TRACE(::testing::Message() << "w = " << w);
        ASSERT_TRUE(form.response(d, w, h).ok());
        ASSERT_TRUE(frequency_response(a, b, c, d, w, work, dense).ok());
        const MatrixXcd known = (MatrixXcd(2, 2) << o1.h(w) + 0.5, 0.0, o1.h(w) * o2.h(w) * o2.k, o2.h(w) - 0.25)
                                    .finished();
        for (Eigen::Index i = 0; i < 2; ++i) {
            for (Eigen::Index j = 0; j < 2; ++j) {
                // Ten thousand epsilons of the response; of the largest
                // response for the one that is zero.
                const double scale = known(i, j) == 0.0 ? known.cwiseAbs().maxCoeff() : std::abs(known(i, j));
                EXPECT_NEAR(std::abs(h(i, j) - known(i, j)), 0.0, 1e-12 * scale) << i << " " << j;
                EXPECT_NEAR(std::abs(h(i, j) - dense(i, j)), 0.0, 1e-12 * scale) << i << " " << j;
            }
        }
    }
}

// A dense system of 60 states, 4 inputs and 3 outputs with lightly damped
// poles near the grid: the two paths agree to 1e-9 of each response.
TEST(frf_hessenberg_form, agrees_with_the_dense_factorisation_on_a_general_system) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const auto random = [&](Eigen::Index r, Eigen::Index c) {
        MatrixXd m(r, c);
        for (Eigen::Index j = 0; j < c; ++j)
            for (Eigen::Index i = 0; i < r; ++i) m(i, j) = u(rng);
        return m;
    };
    const Eigen::Index n = 60;
    // Block-diagonal pairs -z w +- i w w (z = 0.01), hidden by a similarity.
    MatrixXd modal = MatrixXd::Zero(n, n);
    for (Eigen::Index p = 0; p < n / 2; ++p) {
        const double w = 0.5 + 0.2 * static_cast<double>(p), z = 0.01;
        modal.block(2 * p, 2 * p, 2, 2) << -z * w, w, -w, -z * w;
    }
    const MatrixXd t = random(n, n) + 4.0 * MatrixXd::Identity(n, n);
    const MatrixXd a = t * modal * t.inverse();
    const MatrixXd b = random(n, 4), c = random(3, n), d = random(3, 4);

    frf_hessenberg_form form(a, c);
    ASSERT_TRUE(form.status().ok());
    form.set_inputs(b);
    frf_workspace work;
    MatrixXcd h(3, 4), dense(3, 4);
    for (int k = 1; k <= 25; ++k) {
        const double w = frf_grid_frequency(k, 25, 7.0);
        ASSERT_TRUE(form.response(d, w, h).ok());
        ASSERT_TRUE(frequency_response(a, b, c, d, w, work, dense).ok());
        for (Eigen::Index i = 0; i < h.size(); ++i) {
            EXPECT_LT(std::abs(h(i) - dense(i)), 1e-9 * std::abs(dense(i))) << "w = " << w << ", entry " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// The file.

TEST(transfer_function_file, open_loop_example_header_and_fields) {
    const k2test::scratch_dir dir;
    // ny 2, nu 1: eight pairs.
    const int nf = 50;
    MatrixXcd table = MatrixXcd::Zero(nf, 2 * 4);
    table(0, 0) = {1.5, -pi};
    const frf_file_counts counts{2, 1, 0, 0};
    const fs::path name = dir.path() / "rotor.frf";
    ASSERT_TRUE(transfer_function_file(name.string(), table, frf_file_kind::open_loop, counts, nf, 4.0 * pi));
    const auto lines = read_lines(name);
    ASSERT_EQ(lines.size(), 52u);
    const std::string blanks20(20, ' ');
    EXPECT_EQ(lines[0], std::string(16, ' ') + "#" + blanks20 + "y( 1) <- u( 1)" + blanks20 + "y( 2) <- u( 1)" +
                            blanks20 + "y( 1) <- v( 1)" + blanks20 + "y( 2) <- v( 1)" + blanks20 + "y( 1) <- v( 2)" +
                            blanks20 + "y( 2) <- v( 2)" + blanks20 + "y( 1) <- v( 3)" + blanks20 + "y( 2) <- v( 3)");
    std::string second = "# 1     Freq. [Hz]";
    for (int p = 1; p <= 8; ++p) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%3d     Amplitude%3d   Phase [rad]", 2 * p, 2 * p + 1);
        second += buffer;
    }
    EXPECT_EQ(lines[1], second);
    EXPECT_EQ(lines[1].substr(18, 34), "  2     Amplitude  3   Phase [rad]");
    EXPECT_EQ(lines[2].substr(0, 51), "  0.400000000E-01  0.150000000E+01 -0.314159265E+01");
    EXPECT_EQ(lines[2].size(), 17u * 17u);
    EXPECT_EQ(lines[51].substr(0, 17), "  0.200000000E+01");
}

TEST(transfer_function_file, closed_loop_titles_and_local_flow_layout) {
    const k2test::scratch_dir dir;
    // Closed loop: one controller input signal (y), two output signals (u), nu = 1.
    MatrixXcd table = MatrixXcd::Zero(1, 3 * 4);
    for (Eigen::Index col = 0; col < table.cols(); ++col) table(0, col) = {static_cast<double>(col), 0.0};
    const fs::path closed = dir.path() / "closed.frf";
    ASSERT_TRUE(transfer_function_file(closed.string(), table, frf_file_kind::closed_loop, {3, 1, 1, 0}, 1, 2.0));
    auto lines = read_lines(closed);
    ASSERT_EQ(lines.size(), 3u);
    // Pairs: y(1)<-u(1), u(1..2)<-u(1), y(1)<-v(1..3), u(1..2)<-v(1..3).
    const std::vector<std::string> titles = {"y( 1) <- u( 1)", "u( 1) <- u( 1)", "u( 2) <- u( 1)", "y( 1) <- v( 1)",
                                             "y( 1) <- v( 2)", "y( 1) <- v( 3)", "u( 1) <- v( 1)", "u( 2) <- v( 1)",
                                             "u( 1) <- v( 2)", "u( 2) <- v( 2)", "u( 1) <- v( 3)", "u( 2) <- v( 3)"};
    for (std::size_t p = 0; p < titles.size(); ++p) EXPECT_EQ(lines[0].substr(17 + 34 * p + 20, 14), titles[p]);
    // The amplitudes are the table columns r + c n_out of the same pairs.
    const std::vector<double> columns = {0, 1, 2, 3, 6, 9, 4, 5, 7, 8, 10, 11};
    const auto values = numbers(lines[2]);
    ASSERT_EQ(values.size(), 25u);
    EXPECT_NEAR(values[0], 2.0 / (2.0 * pi), file_digits);
    for (std::size_t p = 0; p < columns.size(); ++p) EXPECT_EQ(values[1 + 2 * p], columns[p]) << p;

    // Local flow, group 2 of Ns = 100 sections, one output: 18-character
    // fields, section indices above 99 as asterisks.
    table = MatrixXcd::Zero(1, 300);
    table(0, 100 + 99) = {7.0, -1.0};
    const fs::path local = dir.path() / "rotor_cos_loc_v.frf";
    ASSERT_TRUE(transfer_function_file(local.string(), table, frf_file_kind::local_flow_cos, {1, 0, 0, 100}, 1, 2.0));
    lines = read_lines(local);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(17, 36), std::string(14, ' ') + "y( 1) <- cos_loc_v( 1)");
    EXPECT_EQ(lines[0].substr(17 + 36 * 99, 36), std::string(14, ' ') + "y( 1) <- cos_loc_v(**)");
    EXPECT_EQ(lines[1].substr(0, 18 + 36), "# 1     Freq. [Hz]   2     Amplitude   3   Phase [rad]");
    EXPECT_EQ(lines[2].size(), 18u * 201u);
    EXPECT_EQ(lines[2].substr(18 * 199, 36), "   0.700000000E+01  -0.100000000E+01");
}

TEST(transfer_function_file, numbers_too_wide_become_asterisks) {
    const k2test::scratch_dir dir;
    // ny 100, nu 2: 500 pairs, columns up to 1001, output index 100.
    const MatrixXcd table = MatrixXcd::Zero(1, 100 * 5);
    const fs::path name = dir.path() / "wide.frf";
    ASSERT_TRUE(transfer_function_file(name.string(), table, frf_file_kind::open_loop, {100, 2, 0, 0}, 1, 1.0));
    const auto lines = read_lines(name);
    EXPECT_EQ(lines[0].substr(17 + 34 * 99 + 20, 14), "y(**) <- u( 1)");
    EXPECT_EQ(lines[1].substr(18 + 34 * 499), "***     Amplitude***   Phase [rad]");
    EXPECT_EQ(lines[2].size(), 17u * 1001u);
}

TEST(transfer_function_file, names_of_points_and_local_flow_files) {
    struct name_case {
        std::string main;
        int point;  // 0: local-flow name of group `group` from main
        int group;
        std::string expected;
    };
    const std::vector<name_case> cases = {
        {"/run/rotor.frf", 1, 0, "/run/rotor_ops_1.frf"},
        {"/run/rotor.frf", 12, 0, "/run/rotor_ops_12.frf"},
        {"/run/rotor.frf", 123, 0, "/run/rotor_ops_123.frf"},
        {"/run/rotor_ops_1.frf", 0, 1, "/run/rotor_ops_1_col_loc_v.frf"},
        {"/run/rotor.frfx", 0, 2, "/run/rotor_cos_loc_v.frf"},
        {"/run/rotor", 0, 3, "/run/rotor_sin_loc_v"},
        {"/run.v2/rotor", 4, 0, "/run.v2/rotor_ops_4"},
        {"C:\\run\\rotor.frf", 0, 1, "C:\\run\\rotor_col_loc_v.frf"},
    };
    for (const name_case& c : cases) {
        const std::string name = c.point > 0 ? frf_point_file_name(c.main, c.point)
                                             : frf_local_flow_file_name(c.main, c.group);
        EXPECT_EQ(name, c.expected) << c.main;
    }
}

// ---------------------------------------------------------------------------
// The worker.

class transfer_worker : public ::testing::Test {
protected:
    transfer_worker() : assembly(flags) {
        assembly.dims.nphis = 1;
        assembly.dims.ndofs = 3;
        assembly.dims.naerostates_ds = 8;
        assembly.dims.ninflow = 4;
        assembly.dims.naerosections = 1;
        run.assembly = &assembly;
        run.flags = &flags;
        run.worker = &worker;
        run.point = 2;
        run.frequency_count = 4;
        run.max_frequency = 10.0;
        run.file_name = (dir.path() / "rotor.frf").string();
    }

    // The oscillator with nu inputs (all the force), wind inputs 2, 0, -1
    // times the force, feed-through D = 0.5 on the first input, and three
    // local-flow inputs 1, 2, 3 times the force.
    static fake_point_system oscillator_system(const oscillator& o, int nu) {
        fake_point_system s;
        s.open.A = o.a();
        s.open.B = o.b().replicate(1, nu);
        s.open.Bv = o.b() * (Eigen::RowVector3d() << 2.0, 0.0, -1.0).finished();
        s.open.Bv_loc_v = o.b() * (Eigen::RowVector3d() << 1.0, 2.0, 3.0).finished();
        s.open.C = (MatrixXd(1, 2) << 1.0, 0.0).finished();
        s.open.D = MatrixXd::Zero(1, nu);
        if (nu > 0) (*s.open.D)(0, 0) = 0.5;
        s.open.Dv = MatrixXd::Zero(1, 3);
        s.open.Dv_loc_v = MatrixXd::Zero(1, 3);
        return s;
    }

    k2test::scratch_dir dir;
    run_flags flags;
    fake_assembly assembly;
    recording_worker worker;
    transfer_function_run run;
};

TEST_F(transfer_worker, open_loop_files_of_both_passes) {
    const oscillator o{2.0, 0.3, 50.0};
    assembly.build = [&](int) { return oscillator_system(o, 1); };
    assembly.inflow = 0;
    run.local_flow = true;
    numerics::log_capture log;
    start_compute_transfer_fcn(run);

    ASSERT_EQ(assembly.calls.size(), 1u);
    const assembly_call& call = assembly.calls[0];
    EXPECT_EQ(call.op, 2);
    EXPECT_EQ(call.n_struct, 1);
    EXPECT_EQ(call.n_dof, 3);
    EXPECT_EQ(call.n_ds, 8);
    EXPECT_EQ(call.n_infl, 0);  // frozen wake: no inflow states
    EXPECT_FALSE(call.structural_only);
    EXPECT_FALSE(call.no_io);
    EXPECT_FALSE(worker.error);
    EXPECT_EQ(worker.ends, 1);
    EXPECT_EQ(assembly.open_releases, 1);
    EXPECT_EQ(assembly.closed_releases, 0);
    // The progress bar runs through the grid twice; the titles go to the dialog only.
    EXPECT_EQ(worker.finished, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(worker.titles[0], "Processing computation no.    1 of    4");
    EXPECT_TRUE(worker.begun.empty());
    EXPECT_EQ(log.lines().front(), "******************* Computing open loop transfer function *******************");

    const auto main_lines = read_lines(run.file_name);
    ASSERT_EQ(main_lines.size(), 6u);
    for (int k = 1; k <= 4; ++k) {
        const double w = 2.5 * k;
        const auto v = numbers(main_lines[static_cast<std::size_t>(k + 1)]);
        ASSERT_EQ(v.size(), 9u);
        EXPECT_NEAR(v[0], w / (2.0 * pi), file_digits);
        // u(1): H + 0.5; v(1): 2 H; v(2): 0; v(3): -H with phase H's + pi or - pi.
        const std::complex<double> hu = o.h(w) + 0.5;
        EXPECT_NEAR(v[1], std::abs(hu), file_digits * std::abs(hu));
        EXPECT_NEAR(v[3], 2.0 * std::abs(o.h(w)), file_digits * 2.0 * std::abs(o.h(w)));
        EXPECT_NEAR(v[4], o.phase(w), 4.0 * file_digits);
        EXPECT_EQ(v[5], 0.0);
        EXPECT_NEAR(v[7], std::abs(o.h(w)), file_digits * std::abs(o.h(w)));
    }
    for (int g = 1; g <= 3; ++g) {
        const auto lines = read_lines(frf_local_flow_file_name(run.file_name, g));
        ASSERT_EQ(lines.size(), 6u) << g;
        const auto v = numbers(lines[5]);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_NEAR(v[1], g * std::abs(o.h(10.0)), file_digits * g * std::abs(o.h(10.0))) << g;
    }
}

TEST_F(transfer_worker, edge_cases_of_the_grid_and_inputs) {
    // nF = 1: the single frequency w_max, the plain atan2 phase; nu = 0: the
    // wind columns only; dynamic inflow passes the inflow states.
    const oscillator o{1.0, 0.1, 1.0};
    assembly.build = [&](int) { return oscillator_system(o, 0); };
    assembly.inflow = 2;
    run.frequency_count = 1;
    run.max_frequency = 3.0;
    start_compute_transfer_fcn(run);
    EXPECT_EQ(assembly.calls.at(0).n_infl, 4);
    const auto lines = read_lines(run.file_name);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(17 + 20, 14), "y( 1) <- v( 1)");
    const auto v = numbers(lines[2]);
    ASSERT_EQ(v.size(), 7u);
    EXPECT_NEAR(v[0], 3.0 / (2.0 * pi), file_digits);
    EXPECT_NEAR(v[2], o.phase(3.0), 4.0 * file_digits);
    EXPECT_LT(v[2], -pi / 2);
    EXPECT_FALSE(fs::exists(frf_local_flow_file_name(run.file_name, 1)));
}

TEST_F(transfer_worker, failures_and_cancel_write_no_file) {
    // A zero pivot at w = 0 (w_max = 0 with a singular A).
    assembly.build = [&](int) {
        fake_point_system s = oscillator_system({1.0, 0.0, 0.0}, 1);
        return s;
    };
    run.max_frequency = 0.0;
    {
        numerics::log_capture log;
        start_compute_transfer_fcn(run);
        EXPECT_TRUE(log.contains(" error with routine dlftcg, ier =   1"));
    }
    EXPECT_TRUE(worker.error);
    EXPECT_EQ(worker.ends, 1);
    EXPECT_EQ(assembly.open_releases, 1);
    EXPECT_FALSE(fs::exists(run.file_name));

    // A failed assembly: the error flag, nothing computed.
    worker = recording_worker();
    assembly.fail_at = 2;
    start_compute_transfer_fcn(run);
    EXPECT_TRUE(worker.error);
    EXPECT_TRUE(worker.finished.empty());
    EXPECT_EQ(assembly.open_releases, 2);
    EXPECT_FALSE(fs::exists(run.file_name));

    // Cancel during the local-flow pass: the main file stays, no local-flow file.
    worker = recording_worker();
    flags.abort = false;
    assembly.fail_at = -1;
    assembly.build = [&](int) { return oscillator_system({1.0, 0.1, 1.0}, 1); };
    run.max_frequency = 4.0;
    run.local_flow = true;
    worker.cancel_at_title = 6;
    start_compute_transfer_fcn(run);
    EXPECT_FALSE(worker.error);
    EXPECT_EQ(worker.ends, 0);
    EXPECT_TRUE(fs::exists(run.file_name));
    EXPECT_FALSE(fs::exists(frf_local_flow_file_name(run.file_name, 1)));
}

TEST_F(transfer_worker, closed_loop_uses_the_closed_loop_system) {
    // Closed loop: the oscillator with the controller u = -g q closed around
    // it has the stiffness k + g; rows: one controller input signal (q) and
    // one output signal (-g q).
    const oscillator o{1.0, 0.4, 4.0};
    const double g = 5.0;
    assembly.build = [&](int) {
        fake_point_system s;
        s.a_ase = (MatrixXd(2, 2) << 0.0, 1.0, -(o.k + g) / o.m, -o.c / o.m).finished();
        s.b_ase = o.b();
        s.bv_ase = MatrixXd::Zero(2, 3);
        s.bv_loc_v_ase = MatrixXd::Zero(2, 3);
        s.c_ase = (MatrixXd(2, 2) << 1.0, 0.0, -g, 0.0).finished();
        s.d_ase = MatrixXd::Zero(2, 1);
        s.dv_ase = MatrixXd::Zero(2, 3);
        s.dv_loc_v_ase = MatrixXd::Zero(2, 3);
        return s;
    };
    assembly.dims.ncontroller_inputs = 1;
    assembly.dims.ncontroller_outputs = 1;
    assembly.inflow = 0;
    flags.closed_loop = true;
    numerics::log_capture log;
    start_compute_transfer_fcn(run);
    EXPECT_EQ(log.lines().front(), "******************* Computing closed loop transfer function *******************");
    EXPECT_EQ(assembly.calls.at(0).n_infl, 4);  // the inflow count as it stands
    EXPECT_EQ(assembly.open_releases, 1);
    EXPECT_EQ(assembly.controller_releases, 1);
    EXPECT_EQ(assembly.closed_releases, 1);
    const auto lines = read_lines(run.file_name);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].substr(17 + 34 + 20, 14), "u( 1) <- u( 1)");
    const oscillator closed{o.m, o.c, o.k + g};
    const auto v = numbers(lines[5]);
    EXPECT_NEAR(v[1], std::abs(closed.h(10.0)), file_digits * std::abs(closed.h(10.0)));
    EXPECT_NEAR(v[3], g * std::abs(closed.h(10.0)), file_digits * g * std::abs(closed.h(10.0)));
}

}  // namespace
}  // namespace computation
