#include "computation/aerodynamics/compute_optimal_operation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "computation/aerodynamics/steady_fixture.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "support/test_support.hpp"
#include "worker_fake.hpp"

namespace computation {
namespace {

constexpr double compute_optimal_operation_rpm = 3.14159265358979323846 / 30.0;
constexpr double compute_optimal_operation_deg = 3.14159265358979323846 / 180.0;

// The rows of opti_iter_no_deform.dat: evaluation, wind speed, file pitch
// [deg], rotor speed [rpm], mismatch, x, lo, hi.
std::vector<std::array<double, 8>> evaluation_rows(const std::filesystem::path& file) {
    std::istringstream in(k2test::read_file(file));
    std::vector<std::array<double, 8>> rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::array<double, 8> row{};
        for (double& v : row) fields >> v;
        rows.push_back(row);
    }
    return rows;
}

struct search_fixture {
    search_fixture() : search_fixture(testing::translate_fixture({{8.0, 0.0, 16.0}})) {}
    explicit search_fixture(testing::translated_turbine t) : turbine(std::move(t)) {
        settings.elastic_blade_deformation = k_false;
        settings.first_wind_speed = 6.0;
        settings.last_wind_speed = 10.0;
        settings.storm_wind_speed = 12.0;
        settings.wind_speed_count = 3;
        settings.min_generator_speed = 100.0 * compute_optimal_operation_rpm;
        settings.max_generator_speed = 150.0 * compute_optimal_operation_rpm;
        settings.gear_ratio = 1.0;
        settings.tip_speed_ratio = 7.0;
        settings.rated_power = 500.0;
        settings.regulation_type = 1;
    }

    optimal_operation_run arguments() {
        optimal_operation_run r;
        r.model = turbine.model.get();
        r.settings = &settings;
        r.points = &points;
        r.limits = &limits;
        r.torque_limit = torque_limit;
        r.verbose = verbose;
        r.solution.error = &error;
        r.solution.abort = &abort;
        r.solution.run = &run_flag;
        r.solution.blade_only = &blade_only;
        r.table = &table;
        r.search = &search;
        r.worker = &worker;
        return r;
    }

    void run() {
        worker = testing::recording_worker{};
        start_compute_optimal_operation(arguments());
    }

    // A verbose run in a folder of its own: the evaluations it wrote
    // (opti_iter_no_deform.dat), its log kept out of the output.
    std::vector<std::array<double, 8>> run_for_evaluations() {
        verbose = 1;
        k2test::scratch_dir dir;
        k2test::cwd_guard cwd(dir.path());
        numerics::log_capture quiet;
        run();
        return evaluation_rows(dir.path() / "opti_iter_no_deform.dat");
    }

    linear_model& model() { return *turbine.model; }
    steady_state_type& work() { return model().substructure(3).state.at(0); }

    testing::translated_turbine turbine;
    multibody::analysis_settings settings;
    operational_point_table points;
    multibody::steady_state_limits limits;
    bool torque_limit = false;
    int verbose = 0;
    std::atomic<bool> error{false}, abort{false}, run_flag{true};
    bool blade_only = false;
    optimal_operation_table table;
    optimal_operation_state search;
    testing::recording_worker worker;
};

void expect_reference_work_point(linear_model& lm) {
    const substructure_type& rotor = lm.substructure(3);
    const body_state_type& body = rotor.state.at(0).body.back();
    EXPECT_EQ(body.relative_triad, rotor.body.back().relative_triad);
    for (std::size_t e = 0; e < body.element.size(); ++e) {
        EXPECT_EQ(body.element[e].relative_triad, rotor.body.back().element[e].relative_triad) << e;
        EXPECT_EQ(body.element[e].elongation, 0.0) << e;
        EXPECT_EQ(body.element[e].node1_triad, matrix3::Identity()) << e;
    }
}

TEST(compute_optimal_operation, wind_speeds_rotor_speed_law_storm_reduction_and_target_power) {
    search_fixture f;
    ASSERT_TRUE(f.turbine.model);
    const double radius = f.work().rotor_radius;
    const steady_state_type before = f.work();
    numerics::log_capture quiet;
    f.run();
    ASSERT_EQ(f.table.count(), 3);
    EXPECT_TRUE(f.worker.ended_ok);
    EXPECT_EQ(f.worker.finished, (std::vector<int>{1, 2, 3}));
    const double lo = 100.0 * compute_optimal_operation_rpm, hi = 150.0 * compute_optimal_operation_rpm;
    // Spacing between the first and the storm wind speed (the last one is not used).
    const double winds[3] = {6.0, 9.0, 12.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.table.values(0, i), winds[i]) << i;
        const double law = std::min(std::max(lo, 7.0 * winds[i] / radius), hi);
        // Linear from hi at 10 m/s to lo at 12 m/s.
        const double storm = hi - (winds[i] - 10.0) / 2.0 * (hi - lo);
        EXPECT_DOUBLE_EQ(f.table.values(2, i), std::max(std::min(storm, law), 0.001 * hi)) << i;
        EXPECT_LE(f.table.values(1, i), 0.0) << i;   // never beyond the minimum pitch 0 towards stall
    }
    EXPECT_DOUBLE_EQ(f.table.values(2, 2), lo);
    // Rated torque at the last rotor speed.
    EXPECT_DOUBLE_EQ(f.settings.power_target, 500.0 * f.table.values(2, 2) / hi);
    // No loads, pitch or speeds of the last evaluation stay on the work point.
    testing::expect_same_state(f.work(), before);
    EXPECT_FALSE(is_true(f.settings.elastic_blade_deformation));
}

// Target above what the rotor gives at 8 m/s: the mismatch is smallest at the
// pitch of largest power, a single minimum. Without induction the objective
// is a function of the pitch alone (no start values carried from one
// evaluation to the next), and the search lands within one step of a
// 2001-point scan of it over its interval.
TEST(compute_optimal_operation, search_finds_the_minimum_of_a_scan_of_the_objective) {
    search_fixture f;
    ASSERT_TRUE(f.turbine.model);
    f.settings.first_wind_speed = 8.0;
    f.settings.wind_speed_count = 1;
    f.settings.rated_power = 1.0e4;
    f.settings.induction = k_false;
    f.torque_limit = true;
    numerics::log_capture quiet;
    f.run();
    const double result = f.table.values(1, 0);
    const double lo = f.search.lo, hi = f.search.hi;
    ASSERT_LT(lo, hi);

    optimal_operation_run r = f.arguments();
    steady_state_run solution = r.solution;
    solution.limits = &f.limits;
    solution.settings = &f.settings;
    f.worker.run = true;
    double best = 1e300, best_pitch = 0.0;
    for (int j = 0; j <= 2000; ++j) {
        const double x = -1.0 + j / 1000.0;
        const double value = computation::f(r, solution, x);
        if (value < best) {
            best = value;
            best_pitch = lo + (hi - lo) * 0.5 * (x + 1.0);
        }
    }
    EXPECT_LE(std::abs(result - best_pitch), (hi - lo) / 2000.0 * 1.0001) << result << " " << best_pitch;
    EXPECT_GT(f.table.values(3, 0), 0.0);
}

TEST(compute_optimal_operation, rigid_only_search_writes_one_pass_and_the_one_file_script) {
    search_fixture f;
    ASSERT_TRUE(f.turbine.model);
    f.settings.wind_speed_count = 2;
    f.verbose = 1;
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    numerics::log_capture log;
    f.run();
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "********************* Computing optimal power settings *********************",
                         "... without blade derformation", "Processing computation no.  1 of  2",
                         "Wind speed   0.600000E+01", "Processing computation no.  2 of  2",
                         "Wind speed   0.120000E+02", "... done"}));
    EXPECT_EQ(k2test::read_file(dir.path() / "plot_iter.gnu"),
              "reset\nset size 0.5,0.33\nunset key\nset multiplot\nset orig 0,0\nset xlabel 'Iteration no.'\n"
              "set ylabel 'Rotor speed [rpm]'\npl 'opti_iter.dat' us 1:4 w lp pt 6\nset orig 0,0.33\n"
              "set ylabel 'Pitch angle [deg]'\npl 'opti_iter.dat' us 1:3 w lp pt 6\nset orig 0,0.66\n"
              "set ylabel 'Magnitude of Ratedpower - Power [kW]'\npl 'opti_iter.dat' us 1:5 w lp pt 6\n"
              "set orig 0.5,0\nset xlabel 'Wind speed [m/s]'\nset ylabel 'Rotor speed [rpm]'\n"
              "pl 'opti.dat' us 1:($3*30/pi) w lp pt 6\nset orig 0.5,0.33\nset ylabel 'Pitch angle [deg]'\n"
              "pl 'opti.dat' us 1:(-$2*180/pi) w lp pt 6\nset orig 0.5,0.66\nset ylabel 'Power [kW]'\n"
              "pl 'opti.dat' us 1:($4*1e-3) w lp pt 6\nunset multiplot\n");
    const std::string results = k2test::read_file(dir.path() / "opti_no_deform.dat");
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 2);
    EXPECT_EQ(results.substr(0, 14), "  0.600000E+01");
    const std::string evaluations = k2test::read_file(dir.path() / "opti_iter_no_deform.dat");
    EXPECT_EQ(std::count(evaluations.begin(), evaluations.end(), '\n'), f.search.evaluations);
    EXPECT_EQ(evaluations.substr(0, 5), "    1");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "opti.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "opti_iter.dat"));
    // The two-file script names both passes.
    EXPECT_EQ(plot_iter_script(true).size(), plot_iter_script(false).size() + 6);
    EXPECT_EQ(plot_iter_script(true)[7], "pl 'opti_iter.dat' us 1:4 w lp pt 6, \\");
    EXPECT_EQ(plot_iter_script(true)[8], "   'opti_iter_no_deform.dat' us 1:4 w lp pt 2");
}

TEST(compute_optimal_operation, elastic_pass_ends_with_the_reference_work_point_and_damping) {
    search_fixture f;
    ASSERT_TRUE(f.turbine.model);
    f.settings.elastic_blade_deformation = k_true;
    f.settings.wind_speed_count = 1;
    f.settings.first_wind_speed = 10.0;
    numerics::log_capture log;
    structural_settings turbine;
    init_struct_damp_rayleigh(f.model(), turbine);
    const Eigen::MatrixXd reference = f.model().turbine_damping_reference;
    const steady_state_type before = f.work();
    log.clear();
    f.run();
    EXPECT_TRUE(log.contains("... with blade derformation"));
    EXPECT_EQ(log.lines().back(), "... done");
    EXPECT_EQ(f.worker.titles.size(), 2u);   // one wind speed in each pass
    EXPECT_TRUE(is_true(f.settings.elastic_blade_deformation));
    // The work point as the translation left it: unloaded, at its own
    // speeds, its tables those of the undeflected, unpitched blade.
    testing::expect_same_state(f.work(), before);
    EXPECT_EQ(f.model().turbine_damping_reference, reference);
    EXPECT_GT(f.table.values(3, 0), 0.0);
}

TEST(compute_optimal_operation, no_wind_speeds_still_reset_the_work_point) {
    search_fixture f;
    ASSERT_TRUE(f.turbine.model);
    f.settings.elastic_blade_deformation = k_true;
    f.settings.wind_speed_count = 0;
    numerics::log_capture log;
    f.run();
    EXPECT_EQ(f.table.count(), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "********************* Computing optimal power settings *********************",
                               "... without blade derformation", "... with blade derformation", "... done"}));
    expect_reference_work_point(f.model());
    EXPECT_TRUE(f.worker.ended_ok);
}

// The fixed-pitch second pass extrapolates the rotor speed of each wind
// speed over the two before it: operational data whose wind speeds repeat
// there end the run with its line before any point is searched, and the
// table holds no NaN. Wind speeds that repeat only at the end are never
// divided by and run.
TEST(compute_optimal_operation, fixed_pitch_search_refuses_repeated_wind_speeds) {
    search_fixture f;
    ASSERT_TRUE(f.turbine.model);
    f.settings.regulation_type = 0;
    f.settings.elastic_blade_deformation = k_true;
    f.settings.wind_speeds_from_file = -1;
    f.points.count = 3;
    f.points.points = Eigen::MatrixXd::Zero(3, 3);
    f.points.points.row(0) << 8.0, 8.0, 10.0;
    numerics::log_capture log;
    f.run();
    EXPECT_TRUE(f.worker.error);
    EXPECT_TRUE(f.worker.finished.empty());
    EXPECT_TRUE(log.contains("*** ERROR *** Wind speeds 1 and 2 are both 8"));
    EXPECT_TRUE(f.table.values.allFinite());

    f.points.points.row(0) << 6.0, 8.0, 8.0;
    f.settings.wind_speed_count = 2;  // the run takes the count of the points
    log.clear();
    f.run();
    EXPECT_FALSE(f.worker.error);
    EXPECT_EQ(f.worker.finished.size(), 6u);  // three wind speeds in each pass
    EXPECT_TRUE(f.table.values.allFinite());
}

// Pass 1 at the first wind speed (prev 0, F_last = P_max): the search
// interval of each regulation, read back from the evaluations it wrote.
// Minimum pitch -3 deg: the largest internal pitch is 3 deg.
TEST(compute_optimal_operation, first_interval_of_each_regulation) {
    struct regulation_case {
        int regulation;
        double lo, hi;   // internal units: rad/s for fixed pitch, rad otherwise
    };
    const regulation_case cases[] = {
        {0, 0.0, 10.0},               // rotor speed between 0 and d1
        {1, -10.0 * compute_optimal_operation_deg, 3.0 * compute_optimal_operation_deg},  // pitch within d1 degrees, capped at the minimum pitch
        {2, -5.0 * compute_optimal_operation_deg, 3.0 * compute_optimal_operation_deg},   // active stall: half the width
    };
    for (const regulation_case& c : cases) {
        SCOPED_TRACE(c.regulation);
        search_fixture f;
        ASSERT_TRUE(f.turbine.model);
        f.settings.regulation_type = c.regulation;
        f.settings.min_pitch_angle = -3.0;
        f.settings.wind_speed_count = 1;
        f.settings.first_wind_speed = 8.0;
        const auto rows = f.run_for_evaluations();
        ASSERT_FALSE(rows.empty());
        // (A pitch-regulated search may narrow its interval for a second search.)
        EXPECT_NEAR(rows.front()[6], c.lo, 1e-5 * std::max(1.0, std::abs(c.lo)));
        EXPECT_NEAR(rows.front()[7], c.hi, 1e-5 * std::max(1.0, std::abs(c.hi)));
        if (c.regulation == 0) {
            for (const auto& row : rows) EXPECT_NEAR(row[2], -3.0, 1e-5);   // the pitch stays at the minimum
        }
        const double found = f.table.values(c.regulation == 0 ? 2 : 1, 0);
        EXPECT_GE(found, c.lo);
        EXPECT_LE(found, c.hi);
        if (c.regulation == 0) {
            EXPECT_DOUBLE_EQ(f.table.values(1, 0), 3.0 * compute_optimal_operation_deg);
        } else {
            // The tip-speed-ratio law's rotor speed.
            EXPECT_DOUBLE_EQ(f.table.values(2, 0), std::min(std::max(100.0 * compute_optimal_operation_rpm, 7.0 * 8.0 / f.work().rotor_radius),
                                                            150.0 * compute_optimal_operation_rpm));
        }
    }
}

// A pitch-regulated search whose first minimum lies towards stall (the only
// pitch in [-10, 10] deg that gives the target is on the stall side): a
// second search below the previous pitch follows, so the pitch found never
// goes towards stall; as the rotor still gives more than the target at the
// feathering end of that interval, the search goes on towards feather until
// it meets the target.
TEST(compute_optimal_operation, a_match_towards_stall_is_searched_again_below_the_previous_pitch) {
    search_fixture f;
    ASSERT_TRUE(f.turbine.model);
    f.settings.min_pitch_angle = -10.0;
    f.settings.wind_speed_count = 1;
    f.settings.first_wind_speed = 8.0;
    f.torque_limit = true;   // target = rated power at 8 m/s
    const double omega = std::min(std::max(100.0 * compute_optimal_operation_rpm, 7.0 * 8.0 / f.work().rotor_radius), 150.0 * compute_optimal_operation_rpm);
    double feather = 0.0, stall = 0.0;
    {
        numerics::log_capture quiet;
        optimal_operation_run r = f.arguments();
        f.worker.run = true;
        compute_torque_at_operational_point(r, {8.0, -10.0 * compute_optimal_operation_deg, omega}, feather);
        compute_torque_at_operational_point(r, {8.0, 10.0 * compute_optimal_operation_deg, omega}, stall);
    }
    feather *= 0.001 * omega;
    stall *= 0.001 * omega;
    ASSERT_GT(feather, stall) << "the fixture rotor must lose more power in stall than in feather";
    // Near the stall end, so that the mismatch falls from the rated side
    // towards it and the feather end is no rival minimum.
    f.settings.rated_power = stall + 0.2 * (feather - stall);
    const auto rows = f.run_for_evaluations();
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR(rows.front()[7], 10.0 * compute_optimal_operation_deg, 1e-6);
    // The second search ends at the previous pitch.
    const auto second = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row[7] == 0.0; });
    ASSERT_NE(second, rows.end());
    EXPECT_NEAR((*second)[6], -10.0 * compute_optimal_operation_deg, 1e-6);
    // Each further interval lies 10 deg beyond the last towards feather.
    for (auto row = second; row != rows.end(); ++row) {
        EXPECT_NEAR((*row)[7] - (*row)[6], 10.0 * compute_optimal_operation_deg, 1e-6);
        EXPECT_LE((*row)[7], 1e-12);
    }
    EXPECT_LT(f.table.values(1, 0), -10.0 * compute_optimal_operation_deg);
    EXPECT_NEAR(f.table.values(3, 0), 1e3 * f.settings.rated_power, 0.005e3 * f.settings.rated_power);
}

// The wind speeds of the operational data: their count and values.
TEST(compute_optimal_operation, wind_speeds_from_the_operational_data) {
    search_fixture f;
    ASSERT_TRUE(f.turbine.model);
    f.settings.wind_speeds_from_file = k_true;
    f.settings.wind_speed_count = 7;
    f.points.count = 2;
    f.points.points = Eigen::MatrixXd::Zero(3, 2);
    f.points.points(0, 0) = 7.0;
    f.points.points(0, 1) = 11.5;
    numerics::log_capture quiet;
    f.run();
    EXPECT_EQ(f.settings.wind_speed_count, 2);
    ASSERT_EQ(f.table.count(), 2);
    EXPECT_EQ(f.table.values(0, 0), 7.0);
    EXPECT_EQ(f.table.values(0, 1), 11.5);
    EXPECT_EQ(f.worker.finished, (std::vector<int>{1, 2}));
    EXPECT_GT(f.table.values(3, 0), 0.0);
}

// The example 5 MW turbine, its blades elastic in the second pass: 5296 kW
// rated, 6.9 to 12.1 rpm, tip-speed ratio 7.55. Below rated the pitch stays
// near 0 (the rotor gives less than the target at any pitch, most near 0);
// above rated it rises towards feather from one wind speed to the next.
TEST(compute_optimal_operation, example_turbine_pitches_only_above_rated) {
    search_fixture f(testing::translate_example({{8.0, 0.0, 1.0}}));
    ASSERT_TRUE(f.turbine.model);
    f.settings.elastic_blade_deformation = k_true;
    f.settings.first_wind_speed = 6.0;
    f.settings.last_wind_speed = 18.0;
    f.settings.storm_wind_speed = 18.0;
    f.settings.wind_speed_count = 5;
    f.settings.min_generator_speed = 6.9 * compute_optimal_operation_rpm;
    f.settings.max_generator_speed = 12.1 * compute_optimal_operation_rpm;
    f.settings.tip_speed_ratio = 7.55;
    f.settings.rated_power = 5296.0;
    numerics::log_capture quiet;
    f.run();
    const auto file_pitch = [&](int i) { return -f.table.values(1, i) / compute_optimal_operation_deg; };
    for (int i : {0, 1}) EXPECT_NEAR(file_pitch(i), 0.0, 2.0) << f.table.values(0, i);
    EXPECT_GT(file_pitch(3), 5.0);
    EXPECT_GT(file_pitch(4), file_pitch(3));
    for (int i : {3, 4}) EXPECT_NEAR(f.table.values(3, i), 5.296e6, 0.01 * 5.296e6) << f.table.values(0, i);
    EXPECT_NEAR(f.table.values(2, 4), 12.1 * compute_optimal_operation_rpm, 1e-12);
}

// The ranges of wind speeds of one regulation, with rigid or with elastic
// blades, whose results are compared with each other.
struct wind_range {
    double first, storm;
    int count;
};
struct wind_range_group {
    const char* name;
    int regulation;
    bool elastic;
    std::vector<wind_range> ranges;
};

void PrintTo(const wind_range_group& group, std::ostream* out) { *out << group.name; }

class compute_optimal_operation_ranges : public ::testing::TestWithParam<wind_range_group> {};

// The result at a wind speed does not depend on where the range of wind
// speeds starts, and above rated wind a pitch-regulated rotor gives its
// target power. Ranges starting below rated, at rated (11.4 m/s) and above
// it, each with its own spacing, so that the searches reach a shared wind
// speed from different pitches; most in the rigid pass alone, the pitch
// regulation also with elastic blades in 3 m/s steps. Each group of ranges
// compared with each other is a case of its own.
TEST_P(compute_optimal_operation_ranges, example_result_at_a_wind_speed_does_not_depend_on_the_start_of_the_range) {
    const wind_range_group& group = GetParam();
    search_fixture f(testing::translate_example({{8.0, 0.0, 1.0}}));
    ASSERT_TRUE(f.turbine.model);
    const double rated = 5300.0;
    f.settings.min_generator_speed = 6.9 * compute_optimal_operation_rpm;
    f.settings.max_generator_speed = 12.1 * compute_optimal_operation_rpm;
    f.settings.tip_speed_ratio = 7.55;
    f.settings.rated_power = rated;
    std::vector<Eigen::MatrixXd> results;
    for (const wind_range& c : group.ranges) {
        f.settings.regulation_type = group.regulation;
        f.settings.elastic_blade_deformation = group.elastic ? k_true : k_false;
        f.settings.min_pitch_angle = group.regulation == 2 ? -30.0 : 0.0;
        f.settings.first_wind_speed = c.first;
        f.settings.last_wind_speed = c.storm;
        f.settings.storm_wind_speed = c.storm;
        f.settings.wind_speed_count = c.count;
        numerics::log_capture quiet;
        f.run();
        ASSERT_TRUE(f.worker.ended_ok);
        results.push_back(f.table.values);
    }

    // The minimiser closes its bracket to 4 * 2^-13 of the half-width of
    // its interval (10 deg, or 10 rad/s for the rotor speed of a fixed-pitch
    // rotor); near rated a degree of pitch is worth about 1400 kW.
    const double pitch_tolerance = 4.0 * std::ldexp(1.0, -13) * 10.0 * compute_optimal_operation_deg;
    const double power_tolerance = 1400.0e3 * pitch_tolerance / compute_optimal_operation_deg;
    const double speed_tolerance = 4.0 * std::ldexp(1.0, -13) * 10.0;
    for (std::size_t a = 0; a < results.size(); ++a) {
        const wind_range& ca = group.ranges[a];
        const Eigen::MatrixXd& ta = results[a];
        for (int i = 0; i < ta.cols(); ++i) {
            SCOPED_TRACE(::testing::Message() << "regulation " << group.regulation
                                              << (group.elastic ? " elastic" : " rigid") << " from " << ca.first
                                              << " m/s, at " << ta(0, i) << " m/s");
            // Above the rated wind speed a pitch-regulated rotor meets its target.
            if (group.regulation == 1 && ta(0, i) >= 11.4 - 1e-9) {
                EXPECT_NEAR(ta(3, i), rated * 1e3, 0.005 * rated * 1e3);
            }
            // Short of the target the search finds the pitch of largest
            // power, where the power is flat in the pitch (0.05 deg changes it
            // by less than the power tolerance).
            const bool at_target = std::abs(ta(3, i) - rated * 1e3) < 0.05 * rated * 1e3;
            for (std::size_t b = a + 1; b < results.size(); ++b) {
                const Eigen::MatrixXd& tb = results[b];
                for (int j = 0; j < tb.cols(); ++j) {
                    if (std::abs(tb(0, j) - ta(0, i)) > 1e-9) continue;
                    SCOPED_TRACE(::testing::Message() << "and from " << group.ranges[b].first << " m/s");
                    EXPECT_NEAR(ta(1, i), tb(1, j), at_target ? pitch_tolerance : 0.05 * compute_optimal_operation_deg);
                    EXPECT_NEAR(ta(2, i), tb(2, j), group.regulation == 0 ? speed_tolerance : 1e-12);
                    EXPECT_NEAR(ta(3, i), tb(3, j), power_tolerance);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    example, compute_optimal_operation_ranges,
    ::testing::Values(
        wind_range_group{"pitch_regulated_rigid", 1, false,
                    {{3.0, 25.0, 12}, {8.0, 24.0, 9}, {11.4, 24.6, 12}, {12.0, 25.0, 14}, {15.0, 25.0, 11}, {20.0, 25.0, 6}}},
        wind_range_group{"pitch_regulated_elastic", 1, true, {{3.0, 24.0, 8}, {12.0, 24.0, 5}}},
        // Active stall, minimum pitch -30 deg.
        wind_range_group{"active_stall", 2, false, {{3.0, 25.0, 12}, {9.0, 25.0, 9}}},
        // Fixed pitch, below rated.
        wind_range_group{"fixed_pitch", 0, false, {{3.0, 11.0, 9}, {8.0, 11.0, 4}}}),
    [](const ::testing::TestParamInfo<wind_range_group>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace computation
