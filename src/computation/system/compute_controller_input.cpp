#include "computation/system/compute_controller_input.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "computation/aerodynamics/model_aerodynamic_force.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace computation {

namespace {

// The rotor's steady states at the operational points 1..nop.
class rotor_points {
public:
    explicit rotor_points(const linear_model& model) : states_(model.substructure(3).state) {
        const int stored = static_cast<int>(states_.size()) - 1;
        count_ = std::max(0, std::min(model.nop, stored));
    }
    int count() const { return count_; }
    double power(int k) const { return at(k).power; }
    double speed(int k) const { return at(k).rotor_speed; }
    double wind(int k) const { return at(k).wind_speed; }
    double radius(int k) const { return at(k).rotor_radius; }

private:
    const steady_state_type& at(int k) const { return states_[static_cast<std::size_t>(k)]; }
    const std::vector<steady_state_type>& states_;
    int count_ = 0;
};

// X changes by more (less) than 1 % from point j to j + 1; the 1 % is of the
// later value, without absolute value, so a zero or negative later value
// makes both tests false.
bool changes_more(double now, double next) { return std::abs(now - next) > 0.01 * next; }
bool changes_less(double now, double next) { return std::abs(now - next) < 0.01 * next; }

void detect_regions(const rotor_points& p, region_bound_array& bounds) {
    const int nop = p.count();
    auto power_more = [&](int j) { return changes_more(p.power(j), p.power(j + 1)); };
    auto speed_more = [&](int j) { return changes_more(p.speed(j), p.speed(j + 1)); };
    auto speed_less = [&](int j) { return changes_less(p.speed(j), p.speed(j + 1)); };

    // R4: the first point whose power has fallen by more than 1 % per m/s of
    // wind-speed increase.
    int r4 = nop;
    if (nop >= 3) {
        for (int l = 2; l <= nop - 1; ++l) {
            if (1.0 - p.power(l) / p.power(l - 1) > 0.01 * (p.wind(l) - p.wind(l - 1))) {
                r4 = l;
                break;
            }
        }
    }

    // R1: the first point from which both power and speed rise; when none, or
    // already the first point, the last step decides.
    int r1 = 0;
    for (int k = 1; k <= r4 - 1; ++k) {
        if (power_more(k) && speed_more(k)) {
            r1 = k;
            break;
        }
    }
    if (r1 == 0 || r1 == 1) {
        // With R4 = 1 this would compare point 1 with the reference state;
        // R1 is 1 in either outcome.
        r1 = (r4 >= 2 && power_more(r4 - 1) && speed_less(r4 - 1)) ? r4 : 1;
    }

    // R2: the first point from which the speed stays within 1 %.
    int r2 = r4;
    if (r1 != r4) {
        int found = 0;
        for (int j = r1; j <= r4 - 1; ++j) {
            if (speed_less(j)) {
                found = j;
                break;
            }
        }
        if (found == 0 || found == r1) {
            r2 = (r4 >= 2 && speed_more(r4 - 1)) ? r4 : r1;
        } else {
            r2 = found;
        }
    }

    // R3: the start of the last step with rising power at constant speed.
    int c = r1 == r4 ? r4 : r2;
    if (r2 <= r4 - 1) {
        for (int j = r2; j <= r4 - 1; ++j)
            if (power_more(j) && speed_less(j)) c = j;
    }
    r1 = std::min(r1, r4);
    r2 = std::min(r2, r4);
    c = std::min(c, r4);
    const int r3 = c >= r2 ? c : r4;
    bounds = {r1, r2, r3, r4};
}

// Slope b of P ~ a + b V^3 over the points first..last by the normal
// equations; false when they cannot be solved.
bool power_slope(const rotor_points& p, int first, int last, double& slope) {
    double normal[4] = {0.0, 0.0, 0.0, 0.0};   // column-major 2 x 2
    double rhs[2] = {0.0, 0.0};
    for (int j = first; j <= last; ++j) {
        const double v3 = std::pow(p.wind(j), 3);
        normal[0] += 1.0;
        normal[1] += v3;
        normal[3] += v3 * v3;
        rhs[0] += p.power(j);
        rhs[1] += v3 * p.power(j);
    }
    normal[2] = normal[1];
    double x[2] = {0.0, 0.0};
    numerics::solve_linear_system(2, normal, 2, rhs, 1, x);
    if (numerics::get_numerics_error() != 0 || !std::isfinite(x[1])) return false;
    slope = x[1];
    return true;
}

}  // namespace

int controller_region(int point, const region_bound_array& bounds) {
    int region = 0;
    if (point < bounds[2]) region = 2;
    if (point < bounds[1]) region = 1;
    if (point < bounds[0]) region = 0;
    if (point >= bounds[2]) region = 3;
    return region;
}

void compute_controller_regions(const linear_model& model, region_bound_array& bounds, controller_regions& regions,
                                multibody::analysis_settings& settings) {
    const rotor_points p(model);
    const int nop = p.count();
    if (nop < 1) {
        numerics::log("*** WARNING *** Controller regions not computed: there are no operational points");
        return;
    }

    if (bounds[0] == 0 && bounds[3] == 0) detect_regions(p, bounds);
    const int r1 = bounds[0], r2 = bounds[1], r3 = bounds[2], r4 = bounds[3];
    if (std::any_of(bounds.begin(), bounds.end(), [&](std::int32_t r) { return r > nop; })) {
        numerics::log("*** WARNING *** Controller region bounds above the number of operational points; the region "
                      "fits and rated values stop at point",
                      nop);
    }

    // Region-1 fits over the points that exist: the window of point k runs
    // from R1 + 1 to k + 1, both within 1..nop.
    const long long last_slope_point = std::min<long long>(r2, static_cast<long long>(nop) + 1);
    const long long slopes = std::clamp(last_slope_point - r1 - 1, 0LL, static_cast<long long>(nop));
    regions.region1_power_slope.assign(static_cast<std::size_t>(slopes), 0.0);
    regions.region1_tip_speed_ratio = 0.0;
    const int first = std::max(r1 + 1, 1);
    int summed = 0;
    for (int k = first; k <= std::min(r2 - 1, nop); ++k) {
        // The tip-speed ratio divides by the wind speed: a point without a
        // positive one would make the mean, and the gains from it, infinite.
        if (p.wind(k) > 0.0) {
            regions.region1_tip_speed_ratio += p.radius(k) * p.speed(k) / p.wind(k);
            ++summed;
        } else {
            numerics::log("*** WARNING *** Controller regions: operational point", k,
                          "has no positive wind speed and is left out of the tip-speed ratio");
        }
        const long long index = static_cast<long long>(k) - r1 - 1;
        if (index >= slopes) continue;
        double slope = 0.0;
        if (power_slope(p, first, std::min(k + 1, nop), slope)) {
            regions.region1_power_slope[static_cast<std::size_t>(index)] = slope;
        } else {
            numerics::log("*** WARNING *** Controller regions: singular power fit of region 1, slope set to 0 at "
                          "operational point",
                          k);
        }
    }
    regions.region1_tip_speed_ratio /= static_cast<double>(std::max(summed, 1));

    numerics::log("iregions:", r1, r2, r3, r4);

    // Rated values: the means over the full-load points R3 + 1 .. R4.
    double power = 0.0, speed = 0.0;
    int count = 0;
    for (int k = std::max(r3 + 1, 1); k <= std::min(r4, nop); ++k) {
        power += 0.001 * p.power(k);
        speed += p.speed(k);
        ++count;
    }
    if (count >= 1) {
        settings.rated_power = power / count;
        settings.max_generator_speed = settings.gear_ratio * (speed / count);
    }
    numerics::log("maxpow [kW]:", settings.rated_power);
    numerics::log("maxgen [rpm]:", settings.max_generator_speed * settings.rads_to_rpm);
}

namespace {

// The bracketed kNm values of the K1 and Ko lines are scaled by the
// single-precision 0.001; the table uses the double value.
const double report_kilo = static_cast<double>(0.001f);

// The rotor's steady state of operational point k, or null when the point
// does not exist (region bounds given beyond the operational points).
steady_state_type* rotor_state(linear_model& model, int k) {
    auto& states = model.substructure(3).state;
    if (k < 0 || k > model.nop || k >= static_cast<int>(states.size())) return nullptr;
    return &states[static_cast<std::size_t>(k)];
}

std::string text(const char* s) { return std::string(s); }

// The report file: lines in Fortran formats, written as they are formed.
class tuning_report {
public:
    explicit tuning_report(const std::string& name) : name_(name), file_(name, std::ios::out | std::ios::trunc) {}
    bool opened() const { return file_.is_open() && file_.good(); }
    void line(const std::string& record) { file_ << record << '\n'; }
    void line(std::string_view format, std::initializer_list<numerics::format_item> items) {
        line(numerics::format_text(format, items));
    }
    // Closes the file; false (and the log line) when it could not be written.
    bool close() {
        if (!file_.is_open()) return report_failure();
        file_.close();
        if (file_.fail()) return report_failure();
        return true;
    }

private:
    bool report_failure() {
        numerics::log("*** ERROR *** Error writing file: ", name_);
        return false;
    }
    std::string name_;
    std::ofstream file_;
};

// Least-squares coefficients of the rows' values over X by the normal
// equations (X^T X) c = X^T y; false when they cannot be solved or are not
// finite. X^T X is kept in the state.
bool fit(controller_tuning_state& st, const std::vector<double>& y, Eigen::VectorXd& coefficients,
         std::vector<double>& fitted) {
    const int rows = st.computed;
    const int n = st.order + 1;
    const Eigen::MatrixXd x = st.design.topRows(rows);
    Eigen::VectorXd values(rows);
    for (int i = 0; i < rows; ++i) values(i) = y[static_cast<std::size_t>(i)];
    st.normal = x.transpose() * x;
    st.rhs = x.transpose() * values;
    coefficients = Eigen::VectorXd::Zero(n);
    if (rows < n) return false;
    numerics::solve_linear_system(n, st.normal.data(), n, st.rhs.data(), 1, coefficients.data());
    if (numerics::get_numerics_error() != 0 || !coefficients.allFinite()) return false;
    const Eigen::VectorXd f = x * coefficients;
    for (int i = 0; i < rows; ++i) fitted[static_cast<std::size_t>(i)] = f(i);
    return true;
}

// "<what> from operational points: 3 4 5", or "... : none".
std::string points_line(const char* what, const std::vector<int>& points) {
    std::string line = std::string(what) + " from operational points:";
    if (points.empty()) line += " none";
    for (const int k : points) {
        line += ' ';
        line += std::to_string(k);
    }
    return line;
}

void log_missing_value(const char* name) {
    numerics::log(std::string("ERROR in controller tuning! ") + name +
                  " not initialized and required for the tuning.");
    numerics::log("Computation performed anyway but Kp for pitch will be Nan. Consider inserting ");
    numerics::log("the values in the kmf or tune for constant torque.");
}

}  // namespace

void start_compute_controller_input(const controller_tuning_run& run) {
    numerics::log("********************* Computing controller inputs *********************");
    run.worker->start([run] { compute_controller_input(run); });
}

void done_compute_controller_input(const controller_tuning_run& run) { run.worker->end(); }

void compute_controller_input(const controller_tuning_run& run) {
    linear_model& model = *run.model;
    worker_port& worker = *run.worker;
    const multibody::analysis_settings& settings = *run.settings;
    const region_bound_array& bounds = run.input->region_bounds;
    const controller_regions& regions = *run.regions;
    controller_tuning_state& st = *run.state;
    const int r1 = bounds[0], r2 = bounds[1], r3 = bounds[2], r4 = bounds[3];

    structural_settings structural = run.structural;
    structural.blade_only = false;
    auto structural_setup = [&](int op) {
        if (rotor_state(model, op) == nullptr) return;
        if (run.services.structural_setup) {
            run.services.structural_setup(model, op);
        } else {
            setup_structural_matrices_3b(model, op, structural);
        }
    };
    auto gradients = [&](int k) {
        if (run.services.gradients) {
            run.services.gradients(model, k);
        } else {
            compute_qs_gradients(model, k);
        }
    };
    auto inertia = [&](int op) {
        const steady_state_type* s = rotor_state(model, op);
        return s != nullptr ? s->drivetrain_inertia : 0.0;
    };

    // The gains of this run; they replace the stored ones once the report is
    // safely written.
    multibody::controller_gains gains = run.input->controller_gains;

    // 1. The whole turbine: the drivetrain inertia at the first point of region 2.
    if (run.blade_only != nullptr) *run.blade_only = false;
    structural_setup(r2);
    const std::string& name = settings.tuning_output_file;
    tuning_report report(name);
    if (!report.opened()) {
        numerics::log("*** ERROR *** Error writing file: ", name);
        worker.set_error();
        worker.end();
        return;
    }
    auto finish = [&](bool failed) {
        if (report.close()) {
            run.input->controller_gains = gains;
        } else {
            failed = true;
        }
        if (failed) worker.set_error();
        worker.end();
    };

    // 2. Region 1: the torque law from the power slopes, P = K Omega^3 with
    // Omega = lambda V / R, so K = R^3 b / lambda^3.
    const int n1 = r2 - r1 - 1;
    double k_law = 0.0;
    std::vector<int> torque_law_points;
    if (n1 > 0) {
        const double lambda3 = std::pow(regions.region1_tip_speed_ratio, 3);
        const int slopes = std::min(n1, static_cast<int>(regions.region1_power_slope.size()));
        for (int i = 1; i <= slopes; ++i) {
            const steady_state_type* s = rotor_state(model, r1 + i);
            if (s == nullptr) continue;
            torque_law_points.push_back(r1 + i);
            k_law += std::pow(s->rotor_radius, 3) * regions.region1_power_slope[static_cast<std::size_t>(i - 1)] /
                     lambda3;
        }
        k_law /= std::max(n1, 1);
    }
    const std::string torque_law_line = points_line("Torque law of region 1", torque_law_points);
    numerics::log(torque_law_line);
    gains.torque_k = k_law;
    report.line("(A,I2)", {text("PI generator torque controller in region 1 (variable speed, variable power), "
                                "starting at istate ="),
                           static_cast<long long>(r1)});
    report.line("(A,E14.6,A)", {text("K = "), k_law, text(" [Nm/(rad/s)^2]")});

    // 3. The drive train must turn about the shaft bearing's DOF.
    if (run.blade_only != nullptr) *run.blade_only = false;
    if (model.shaft_bearing_dof <= 0) {
        numerics::log("Error controller input computation: The bearing of the DT is not a rotation about the e3 axis");
        finish(true);
        return;
    }

    // 4. Region 2: torque PI with the partial-load pole on the rigid drive train.
    if (inertia(r2) == 0.0) structural_setup(r2);
    const double j = inertia(r2);
    const double w_pl = settings.partial_load_pole_frequency;
    const double z_pl = settings.partial_load_pole_damping;
    gains.torque_kp = 2.0 * z_pl * w_pl * j;
    gains.torque_ki = w_pl * w_pl * j;
    report.line("PI generator torque controller in region 2 (constant speed, variable power)");
    report.line("(A,E14.6,A)", {text("I = "), j, text(" [kg*m^2]")});
    report.line("(A,E14.6,A)", {text("Kp = "), gains.torque_kp, text(" [Nm/(rad/s)]")});
    report.line("(A,E14.6,A)", {text("Ki = "), gains.torque_ki, text(" [Nm/rad]")});

    // 5. Pitch tuning needs points R3..R4.
    if (r4 - r3 < 1) {
        numerics::log(
            "Controller tuning of region 4 not performed because no points in that region are present!");
        finish(false);
        return;
    }

    // 6. The tuning state of this run.
    const int m = settings.gain_scheduling_function == 2 ? 2 : 1;
    const bool speed_scheduling = is_true(settings.rotor_speed_gain_scheduling);
    const bool constant_power = is_true(settings.constant_power);
    st = controller_tuning_state{};
    st.nt = r4 - r3 + 1;
    st.order = m;
    const auto nt = static_cast<std::size_t>(st.nt);
    st.point.assign(nt, 0);
    st.theta.assign(nt, 0.0);
    st.torque_pitch_gradient.assign(nt, 0.0);
    st.torque_pitch_fit.assign(nt, 0.0);
    st.torque_speed_gradient.assign(nt, 0.0);
    st.torque_speed_fit.assign(nt, 0.0);
    st.design = Eigen::MatrixXd::Zero(st.nt, m + 1);

    // 7. Frozen-wake gradients of the tuning points that exist.
    for (int k = r3; k <= r4 && k <= model.nop && worker.running(); ++k) {
        const int i = k - r3 + 1;
        st.current_point = k;
        worker.show_title(progress_title(i, st.nt));
        worker.finish_point(i);
        if (rotor_state(model, k) == nullptr) continue;
        gradients(k);
        const steady_state_type& s = *rotor_state(model, k);
        const int row = st.computed++;
        const auto r = static_cast<std::size_t>(row);
        st.point[r] = k;
        st.theta[r] = -s.pitch;
        st.torque_pitch_gradient[r] = -s.torque_gradients_fw(0);
        st.torque_speed_gradient[r] = s.torque_gradients_fw(2);
        for (int c = 0; c <= m; ++c) st.design(row, c) = std::pow(st.theta[r], c);
    }
    if (!worker.running()) {
        finish(false);
        return;
    }

    // The pitch fits need a few points to tell a slope from a scatter; the
    // usual cause of too few is a power dip that ended the detected regions early.
    const std::vector<int> fit_points(st.point.begin(), st.point.begin() + st.computed);
    const std::string fit_line = points_line("Full-load pitch fits", fit_points);
    numerics::log(fit_line);
    if (st.computed < 3) {
        numerics::log("*** WARNING *** Controller tuning: the full-load fits use only", st.computed,
                      "operational points; region bounds found R1 R2 R3 R4:", r1, r2, r3, r4);
    }

    // 8-10. Fits and pitch gains.
    bool ok = fit(st, st.torque_pitch_gradient, st.pitch_coefficients, st.torque_pitch_fit);
    const Eigen::VectorXd& c = st.pitch_coefficients;
    const double c0 = c(0);
    const double k1 = c(1) / c0;
    const double k2 = m == 2 ? c(2) / c0 : 0.0;
    double ko1 = gains.pitch_ko1, ko2 = gains.pitch_ko2, kp2 = 0.0;
    if (speed_scheduling) {
        ok = fit(st, st.torque_speed_gradient, st.speed_coefficients, st.torque_speed_fit) && ok;
        const Eigen::VectorXd& d = st.speed_coefficients;
        st.d0 = d(0);
        ko1 = d(1) / st.d0;
        ko2 = m == 2 ? d(2) / st.d0 : 0.0;
        kp2 = st.d0 / (-c0);
    }
    st.fitted = ok;
    const double w_fl = settings.full_load_pole_frequency;
    const double z_fl = settings.full_load_pole_damping;
    const double ki = w_fl * w_fl * j / (-c0);
    double kp = 2.0 * z_fl * w_fl * j / (-c0);
    if (constant_power) {
        if (settings.rated_power == 0.0) log_missing_value("maxpow");
        if (settings.max_generator_speed == 0.0) log_missing_value("maxgen");
        if (settings.gear_ratio == 0.0) log_missing_value("gearratio");
        const double rated_speed = settings.max_generator_speed / settings.gear_ratio;
        kp += 1000.0 * settings.rated_power / (rated_speed * rated_speed) / (-c0);
    }
    ok = ok && std::isfinite(kp) && std::isfinite(ki) && std::isfinite(k1) && std::isfinite(k2) &&
         std::isfinite(kp2) && std::isfinite(ko1) && std::isfinite(ko2);
    if (!ok) {
        numerics::log("ERROR in controller tuning! Pitch gains could not be computed, previous gains kept.");
        finish(true);
        return;
    }
    gains.pitch_k1 = k1;
    gains.pitch_k2 = k2;
    gains.pitch_kp = kp;
    gains.pitch_ki = ki;
    gains.pitch_kp2 = kp2;
    if (speed_scheduling) {
        gains.pitch_ko1 = ko1;
        gains.pitch_ko2 = ko2;
    }

    // 11. Pitch controller lines and the table of the aerodynamic gains.
    const double to_deg = settings.rad_to_deg;
    const double to_rad = settings.deg_to_rad;
    report.line(constant_power ? "PI pitch angle controller in region 3 (constant speed, constant power)"
                               : "PI pitch angle controller in region 3 (constant speed, constant torque)");
    report.line("(A,E14.6,A)", {text("Kp = "), kp, text(" [rad/(rad/s)]")});
    report.line("(A,E14.6,A)", {text("Ki = "), ki, text(" [rad/rad]")});
    const double pitch_slope = c0 * report_kilo * to_rad;
    if (m == 1) {
        report.line("(A,F14.5,A,F14.5,A)",
                    {text("K1 = "), (1.0 / k1) * to_deg, text(" [deg] (dq/dtheta = "), pitch_slope, text(" kNm/deg)")});
    } else {
        report.line("(A,F14.5,A,F14.5,A,F14.5,A)",
                    {text("K1 = "), (1.0 / k1) * to_deg, text(" [deg], K2 = "), (1.0 / k2) * to_deg * to_deg,
                     text(" [deg^2] (dq/dtheta = "), pitch_slope, text(" kNm/deg)")});
    }
    if (speed_scheduling) {
        report.line("Additional terms due to the Aerodynamic damping");
        report.line("(A,E14.6,A)", {text("Kp2 = "), kp2, text(" [rad/(rad/s)]")});
        const double speed_slope = report_kilo * st.d0;
        if (m == 1) {
            report.line("(A,F14.5,A,F14.5,A)", {text("Ko1 = "), (1.0 / ko1) * to_deg, text(" [deg] (dq/domega = "),
                                                speed_slope, text(" kNm/(rad/s))")});
        } else {
            report.line("(A,F14.5,A,F14.5,A,F14.5,A)",
                        {text("Ko1 = "), (1.0 / ko1) * to_deg, text(" [deg], Ko2 = "), (1.0 / ko2) * to_deg * to_deg,
                         text(" [deg^2] (dq/domega = "), speed_slope, text(" kNm/(rad/s))")});
        }
    }
    const std::string stars(44, '*');
    report.line(stars);
    report.line("Aerodynamic gains:");
    report.line(stars);
    if (speed_scheduling) {
        report.line(" (1) theta [deg] (2) dq/dtheta [kNm/deg] (3) fit [kNm/deg] (4) dq/domega [kNm/(rad/s)] (5) fit "
                    "[kNm/(rad/s)]");
    } else {
        report.line(" (1) theta [deg] (2) dq/dtheta [kNm/deg] (3) fit [kNm/deg]");
    }
    for (int i = 0; i < st.computed; ++i) {
        const auto r = static_cast<std::size_t>(i);
        if (speed_scheduling) {
            report.line("(5F14.5)", {st.theta[r] * to_deg, st.torque_pitch_gradient[r] * 0.001 / to_deg,
                                     st.torque_pitch_fit[r] * 0.001 / to_deg, st.torque_speed_gradient[r] * 0.001,
                                     st.torque_speed_fit[r] * 0.001});
        } else {
            report.line("(3F14.5)", {st.theta[r] * to_deg, st.torque_pitch_gradient[r] * 0.001 / to_deg,
                                     st.torque_pitch_fit[r] * 0.001 / to_deg});
        }
    }
    report.line(torque_law_line);
    report.line(fit_line);
    numerics::log("Updating gains for controller!");

    // 12.
    finish(false);
}

}  // namespace computation
