#include "computation/aerodynamics/compute_optimal_operation.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>

#include "computation/aerodynamics/finite_difference_gradients.hpp"
#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/model/steady_state_copy.hpp"
#include "numerics/constants.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation {

namespace {

// A diagnostic file of the verbose search; an open or write failure is logged
// once, and the search goes on without it.
class diagnostic_file {
public:
    explicit diagnostic_file(std::string name) : name_(std::move(name)), out_(name_, std::ios::out | std::ios::trunc) {
        if (!out_) fail();
    }
    ~diagnostic_file() { close(); }
    diagnostic_file(const diagnostic_file&) = delete;
    diagnostic_file& operator=(const diagnostic_file&) = delete;

    void line(const std::string& text) {
        if (failed_) return;
        out_ << text << '\n';
        if (!out_) fail();
    }
    void close() {
        if (!out_.is_open()) return;
        out_.close();
        if (!out_ && !failed_) fail();
    }

private:
    void fail() {
        failed_ = true;
        numerics::log("*** ERROR *** Error writing file: ", name_);
    }
    std::string name_;
    std::ofstream out_;
    bool failed_ = false;
};

steady_state_type& work_point(const optimal_operation_run& run) { return run.model->substructure(3).state.at(0); }

bool verbose(const optimal_operation_run& run) { return (run.verbose & 1) != 0; }

// The files of one pass: results on "unit 88", evaluations on "unit 89".
struct pass_files {
    std::unique_ptr<diagnostic_file> results;
    std::unique_ptr<diagnostic_file> evaluations;
};

// Work point at wind speed V, rotor speed Omega and the blade body turned
// to B R3(pitch), its deflection kept: positions, triads and derivative
// tables follow the new orientation, the chord systems move with them.
void set_work_point(linear_model& model, double wind_speed, double rotor_speed, double pitch) {
    steady_state_type& work = model.substructure(3).state.at(0);
    work.wind_speed = wind_speed;
    work.rotor_speed = rotor_speed;
    substructure_type& rotor = model.substructure(3);
    if (!rotor.body.empty()) {
        work.body.back().relative_triad = rotor.body.back().relative_triad * numerics::rot3_matrix(pitch);
    }
    element_position_rotation(model, 0);
    element_position_rotation_derivatives(model, 0);
    chord_position_rotation(model, 0);
}

// The objective; each evaluation is also written to `evaluations` when given,
// and solved from the rotor state `start` when given.
double evaluate(const optimal_operation_run& run, const steady_state_run& solution, double x,
                diagnostic_file* evaluations, const steady_state_type* start);

}  // namespace

std::vector<std::string> plot_iter_script(bool elastic) {
    std::vector<std::string> lines{"reset", "set size 0.5,0.33", "unset key", "set multiplot", "set orig 0,0",
                                   "set xlabel 'Iteration no.'", "set ylabel 'Rotor speed [rpm]'"};
    const auto plot = [&](const char* file, const char* rigid_file, const char* columns) {
        const std::string first = std::string("pl '") + file + "' us " + columns + " w lp pt 6";
        if (elastic) {
            lines.push_back(first + ", \\");
            lines.push_back(std::string("   '") + rigid_file + "' us " + columns + " w lp pt 2");
        } else {
            lines.push_back(first);
        }
    };
    plot("opti_iter.dat", "opti_iter_no_deform.dat", "1:4");
    lines.insert(lines.end(), {"set orig 0,0.33", "set ylabel 'Pitch angle [deg]'"});
    plot("opti_iter.dat", "opti_iter_no_deform.dat", "1:3");
    lines.insert(lines.end(), {"set orig 0,0.66", "set ylabel 'Magnitude of Ratedpower - Power [kW]'"});
    plot("opti_iter.dat", "opti_iter_no_deform.dat", "1:5");
    lines.insert(lines.end(),
                 {"set orig 0.5,0", "set xlabel 'Wind speed [m/s]'", "set ylabel 'Rotor speed [rpm]'"});
    plot("opti.dat", "opti_no_deform.dat", "1:($3*30/pi)");
    lines.insert(lines.end(), {"set orig 0.5,0.33", "set ylabel 'Pitch angle [deg]'"});
    plot("opti.dat", "opti_no_deform.dat", "1:(-$2*180/pi)");
    lines.insert(lines.end(), {"set orig 0.5,0.66", "set ylabel 'Power [kW]'"});
    plot("opti.dat", "opti_no_deform.dat", "1:($4*1e-3)");
    lines.push_back("unset multiplot");
    return lines;
}

void start_compute_optimal_operation(const optimal_operation_run& run) {
    multibody::analysis_settings& settings = *run.settings;
    const bool from_file = is_true(settings.wind_speeds_from_file);
    if (from_file) settings.wind_speed_count = run.points->count;
    const int n = std::max(settings.wind_speed_count, 0);
    run.table->values = Eigen::MatrixXd::Zero(5, n);
    if (from_file) {
        const int available = std::min<int>(n, static_cast<int>(run.points->points.cols()));
        for (int j = 1; j <= available; ++j) run.table->values(0, j - 1) = run.points->wind_speed(j);
    }
    // The banner goes first, so that the worker's lines follow it.
    numerics::log_text("********************* Computing optimal power settings *********************");
    run.worker->start([run] { compute_optimal_operation(run); });
}

double f(const optimal_operation_run& run, const steady_state_run& solution, double x) {
    return evaluate(run, solution, x, nullptr, nullptr);
}

namespace {

double evaluate(const optimal_operation_run& run, const steady_state_run& solution, double x,
                diagnostic_file* evaluations, const steady_state_type* start) {
    optimal_operation_state& s = *run.search;
    // After Cancel the minimiser runs out without solving any further point.
    if (!run.worker->running()) return s.last_mismatch;
    const double t = s.lo + (s.hi - s.lo) * 0.5 * (x + 1.0);
    if (s.fixed_pitch) {
        s.rotor_speed = t;
    } else {
        s.pitch = t;
    }
    linear_model& model = *run.model;
    steady_state_type& work = work_point(run);
    if (start != nullptr) work = *start;
    set_work_point(model, s.wind_speed, s.rotor_speed, s.pitch);
    compute_steadystate_solution(model, 0, solution);

    ++s.evaluations;
    const double power = 0.001 * work.aero_torque * s.rotor_speed;
    const double mismatch = std::abs(run.settings->power_target - power);
    s.last_mismatch = mismatch;
    if (evaluations != nullptr) {
        const double rad_to_deg = 180.0 / numerics::get_pi();
        evaluations->line(numerics::format_text(
            "(I5,7E14.6)", {static_cast<long long>(s.evaluations), s.wind_speed, -s.pitch * rad_to_deg,
                            s.rotor_speed * 30.0 / numerics::get_pi(), mismatch, x, s.lo, s.hi}));
    }
    return mismatch;
}

}  // namespace

void compute_optimal_operation(const optimal_operation_run& run) {
    multibody::analysis_settings& settings = *run.settings;
    optimal_operation_state& s = *run.search;
    optimal_operation_table& table = *run.table;
    worker_port& worker = *run.worker;
    const double deg = numerics::get_pi() / 180.0;
    const bool elastic = is_true(settings.elastic_blade_deformation);
    // Point 0 is the work point of every evaluation; it ends as it was, also
    // after a cancel or a throw.
    std::optional<work_point_guard> entry_state(std::in_place, *run.model);

    // The solution's settings: a copy whose elastic flag the passes set; the
    // user's setting stays as it is.
    multibody::analysis_settings pass_settings = settings;
    steady_state_run solution = run.solution;
    solution.limits = run.limits;
    solution.settings = &pass_settings;

    pass_files files;
    if (verbose(run)) {
        diagnostic_file script("plot_iter.gnu");
        for (const std::string& line : plot_iter_script(elastic)) script.line(line);
        files.results = std::make_unique<diagnostic_file>("opti_no_deform.dat");
        files.evaluations = std::make_unique<diagnostic_file>("opti_iter_no_deform.dat");
    }

    const double d1 = std::abs(run.limits->search_width_pass1);
    const double d2 = std::abs(run.limits->search_width_pass2);
    const double tol = std::abs(run.limits->search_tolerance);
    const double p_max = settings.rated_power;
    const double v_min = settings.first_wind_speed;
    const double v_max = settings.last_wind_speed;
    const double v_storm = settings.storm_wind_speed;
    const double omega_lo = settings.min_generator_speed / settings.gear_ratio;
    const double omega_hi = settings.max_generator_speed / settings.gear_ratio;
    const double theta_lim = -settings.min_pitch_angle * deg;
    const double lambda = settings.tip_speed_ratio;
    const int regulation = settings.regulation_type;
    s.fixed_pitch = regulation == 0;

    pass_settings.elastic_blade_deformation = k_false;
    s.evaluations = 0;
    s.last_mismatch = p_max;
    numerics::log_text("... without blade derformation");
    double prev = 0.0;

    const bool from_file = is_true(settings.wind_speeds_from_file);
    const auto count = [&] { return std::min<int>(settings.wind_speed_count, table.count()); };
    const auto wind_speed_of = [&](int i) {
        const int n = settings.wind_speed_count;
        if (from_file) return table.values(0, i - 1);
        if (n == 1) return v_min;
        return v_min + (v_storm - v_min) * (i - 1) / (n - 1);
    };
    const auto rotor_speed_law = [&](double v, int pass) {
        const double radius = work_point(run).rotor_radius;
        const double omega_c = std::min(std::max(omega_lo, lambda * v / radius), omega_hi);
        if (v_storm <= v_max) return omega_c;
        const double omega_r = omega_hi - (v - v_max) / (v_storm - v_max) * (omega_hi - omega_lo);
        return pass == 1 ? std::max(std::min(omega_r, omega_c), 0.001 * omega_hi) : std::min(omega_r, omega_c);
    };
    const auto map = [&](double x) { return s.lo + (s.hi - s.lo) * 0.5 * (x + 1.0); };
    // The minimiser ends with a bracket of at most four times its accuracy
    // (2^-13 relative, plus a third of tol) about its result: a result
    // within that of -1 or 1 lies at an end of the interval.
    const double end_band = 4.0 * (std::ldexp(1.0, -13) + tol / 3.0);
    // Every trial of one wind speed starts from the rotor state the wind
    // speed's search began with. The solution converges its induction (and
    // in pass 2 the deflection) only to its limits, so that a trial started
    // from the one before differs by a few kW from the same pitch started
    // elsewhere; the minimiser, comparing neighbouring pitches, then closes
    // its bracket on the wrong side of the target.
    steady_state_type search_start;
    const auto objective = [&](double x) {
        return evaluate(run, solution, x, files.evaluations.get(), &search_start);
    };

    // The search at wind speed index i of the pass.
    const auto search_point = [&](int i, int pass) {
        s.wind_speed = wind_speed_of(i);
        if (pass == 1 && verbose(run)) {
            numerics::log_text(numerics::format_text("(A,E14.6)", {std::string("Wind speed "), s.wind_speed}));
        }
        const double q = s.last_mismatch / p_max;
        if (regulation != 0) s.rotor_speed = rotor_speed_law(s.wind_speed, pass);
        if (pass == 1) {
            if (regulation == 0) {
                s.pitch = theta_lim;
                s.lo = std::max(prev - d1, 0.0);
                s.hi = prev + d1;
            } else if (regulation == 1) {
                s.lo = prev - d1 * deg;
                s.hi = q < 0.05 ? std::min(prev, theta_lim) : std::min(prev + d1 * deg, theta_lim);
            } else {
                s.lo = q < 0.05 ? prev : prev - 0.5 * d1 * deg;
                s.hi = std::min(prev + 0.5 * d1 * deg, theta_lim);
            }
        } else if (regulation == 0) {
            double guess = table.values(2, i - 1);
            if (i > 2) {
                const double v1 = table.values(0, i - 3), w1 = table.values(2, i - 3);
                const double v2 = table.values(0, i - 2), w2 = table.values(2, i - 2);
                guess = w1 + (w2 - w1) / (v2 - v1) * (table.values(0, i - 1) - v1);
            }
            s.pitch = theta_lim;
            s.rotor_speed = guess;
            s.lo = guess / 1.25;
            s.hi = 1.25 * guess;
        } else {
            const double theta1 = table.values(1, i - 1);
            s.lo = theta1 - d2 * deg;
            s.hi = std::min(theta1 + d2 * deg, theta_lim);
        }
        // The rated-torque target of a fixed-pitch rotor takes the rotor speed
        // of the previous wind speed; the first wind speed of a run has none
        // and aims at the rated power (what a run left there, or 0 after the
        // program started, would make the result depend on an earlier run).
        if (regulation == 0 && pass == 1 && i == 1) s.rotor_speed = omega_hi;
        settings.power_target =
            run.torque_limit && s.wind_speed <= v_max ? p_max : p_max * s.rotor_speed / omega_hi;

        search_start = work_point(run);
        const double p0 = prev;
        double x = numerics::fmin(-1.0, 1.0, objective, tol);
        if (regulation == 1 && s.last_mismatch / p_max < 0.05 && map(x) > p0) {
            s.hi = std::min(p0, theta_lim);
            x = numerics::fmin(-1.0, 1.0, objective, tol);
        }
        // A pitch-regulated rotor that still gives more than the target at an
        // end of its interval reaches the target only further towards feather
        // (the first wind speed of a range above rated, which starts its
        // search about zero pitch, or a step in wind speed larger than the
        // interval): the next interval of the same width beyond the feathering
        // end is searched, until the target lies inside. That end may also be
        // the one towards stall: in a strong wind the stalled blade at zero
        // pitch gives less than at a few degrees of feather, but still more
        // than the target, so that the mismatch is smallest at zero pitch.
        if (regulation == 1) {
            const double width = (pass == 1 ? d1 : d2) * deg;
            const auto above_target_at_an_end = [&] {
                const double power = 0.001 * work_point(run).aero_torque * s.rotor_speed;
                return power > settings.power_target && 1.0 - std::abs(x) <= end_band;
            };
            // Beyond 90 degrees of feather the rotor gives no more power.
            const int steps = width > 0.0 ? static_cast<int>(std::ceil(0.5 * numerics::get_pi() / width)) : 0;
            for (int step = 0; step < steps && worker.running() && above_target_at_an_end(); ++step) {
                s.hi = s.lo;
                s.lo -= width;
                x = numerics::fmin(-1.0, 1.0, objective, tol);
            }
        }
        const double r = map(x);
        if (regulation == 0) {
            s.rotor_speed = r;
        } else {
            s.pitch = r;
        }
        prev = r;
        const steady_state_type& work = work_point(run);
        table.values.col(i - 1) << s.wind_speed, s.pitch, s.rotor_speed, work.aero_torque * s.rotor_speed,
            work.thrust;
        if (files.results) {
            std::vector<numerics::format_item> items;
            for (int row = 0; row < 5; ++row) items.emplace_back(table.values(row, i - 1));
            files.results->line(numerics::format_records("(5E14.6)", items).front());
        }
    };

    // Pass 2 of a fixed-pitch turbine extrapolates the rotor speed over the
    // two wind speeds before each one: equal neighbours there would divide
    // by zero and store NaN for the point and every later one.
    if (regulation == 0 && elastic) {
        for (int i = 3; i <= count(); ++i) {
            if (wind_speed_of(i - 2) != wind_speed_of(i - 1)) continue;
            numerics::log("*** ERROR *** Wind speeds ", i - 2, " and ", i - 1, " are both ", wind_speed_of(i - 1),
                          " m/s: the fixed-pitch search needs distinct wind speeds");
            worker.set_error();
            done_compute_optimal_operation(run);
            return;
        }
    }

    // One pass over the wind speeds; false when the user cancelled.
    const auto run_pass = [&](int pass) {
        s.pass = pass;
        for (int i = 1; worker.running() && i <= count(); ++i) {
            if (pass == 1) reset_work_point(*run.model, 0.0);
            worker.begin_point(i, progress_title(i, settings.wind_speed_count));
            search_point(i, pass);
            if (!worker.running()) break;
            worker.finish_point(i);
        }
    };

    run_pass(1);
    if (verbose(run)) numerics::log_text(worker.running() ? "... done" : "... cancelled");
    files = {};

    if (elastic) {
        numerics::log_text("... with blade derformation");
        pass_settings.elastic_blade_deformation = k_true;
        if (verbose(run)) {
            files.results = std::make_unique<diagnostic_file>("opti.dat");
            files.evaluations = std::make_unique<diagnostic_file>("opti_iter.dat");
        }
        s.evaluations = 0;
        // The second search of the first wind speed of pass 2 has no previous
        // pitch of its own pass, as in pass 1: bounded by the last pitch of
        // pass 1 (that of the highest wind speed), a range starting at rated
        // wind kept that pitch for its first wind speeds, far below the target.
        prev = 0.0;
        run_pass(2);
        files = {};
    }
    // Every end leaves the work point as the search found it, before the
    // dialog closes.
    entry_state.reset();
    if (elastic) numerics::log_text(worker.running() ? "... done" : "... cancelled");
    done_compute_optimal_operation(run);
}

void done_compute_optimal_operation(const optimal_operation_run& run) { run.worker->end(); }

void compute_torque_at_operational_point(const optimal_operation_run& run, const std::array<double, 3>& point,
                                         double& torque) {
    linear_model& model = *run.model;
    const work_point_guard guard(model);
    set_work_point(model, point[0], point[2], point[1]);
    steady_state_run solution = run.solution;
    solution.limits = run.limits;
    solution.settings = run.settings;
    compute_steadystate_solution(model, 0, solution);
    torque = work_point(run).aero_torque;
}

}  // namespace computation
