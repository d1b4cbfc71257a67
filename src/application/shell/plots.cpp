#include "application/shell/plots.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "application/shell/guarded_call.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/program_state.hpp"
#include "computation/aerodynamics/airfoil_lookups.hpp"
#include "numerics/fortran_io.hpp"

namespace application {
namespace {

constexpr double pi = 3.141592653589793;

// The points of a diagram drawn now: during a run only the finished ones.
int drawn_points(const program_state& state, int npoints) {
    if (state.run.run.load(std::memory_order_acquire)) {
        return std::min<int>(state.run.last_finished_point.load(std::memory_order_acquire), npoints);
    }
    return npoints;
}

std::span<const double> values(const Eigen::MatrixXd& m) {
    return {m.data(), static_cast<std::size_t>(m.size())};
}

void draw(program_state& state, diagram_state& diagram, painter& p, int npoints, const std::vector<double>& x,
          int ncurves, std::span<const double> y1, std::span<const double> y2, const char* x_title,
          const char* y_title, const std::string& title = {}, const harmonic_lines& harmonics = {},
          int drawn = -1) {
    plot_state& plot = state.plot;
    plot.x_title = x_title;
    plot.y_title = y_title;
    plot.diagram_title = title;
    diagram_data data;
    data.npoints = npoints;
    data.x = x;
    data.ncurves = ncurves;
    data.y1 = y1;
    data.y2 = y2;
    data.x_title = plot.x_title;
    data.y_title = plot.y_title;
    data.title = plot.diagram_title;
    draw_diagram(p, diagram, plot, drawn < 0 ? drawn_points(state, npoints) : drawn, data, harmonics);
}

// Campbell and damping diagrams from the structural store.
void draw_modal(program_state& state, diagram_state& diagram, painter& p, bool frequencies) {
    const computation::modal_results& r = state.model->modal;
    const int n = std::min<int>(r.point_count, static_cast<int>(r.modal_points.cols()));
    const int m = r.mode_count;
    if (n <= 0 || m <= 0 || r.modal_frequencies.rows() != m || r.modal_frequencies.cols() < n) return;
    const bool over_rotor_speed = !r.versus_wind || state.operational_points.constant_wind_speed;
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        x[static_cast<std::size_t>(j)] =
            over_rotor_speed ? r.modal_points(0, j) * state.settings.rads_to_rpm : r.modal_points(2, j);
    }
    const char* x_title = !r.versus_wind ? "Rotation speed [rpm]"
                          : over_rotor_speed ? "Rotor speed [rpm]"
                                             : "Wind speed [m/s]";
    harmonic_lines harmonics;
    if (frequencies) {
        if (r.versus_wind) {
            harmonics.lines = harmonic_lines::kind::per_point;
            for (int j = 0; j < n; ++j) harmonics.rotor_speeds.push_back(r.modal_points(0, j));
        } else {
            harmonics.lines = harmonic_lines::kind::sweep;
        }
    }
    const Eigen::MatrixXd& y = frequencies ? r.modal_frequencies : r.modal_damping;
    draw(state, diagram, p, n, x, m, values(y), values(y), x_title,
         frequencies ? "Modal frequencies [Hz]" : "Damping ratio [%]", {}, harmonics);
}

// The x axis of the diagrams over operational points.
std::vector<double> operational_x(const program_state& state, int n, const char*& title) {
    const auto& table = state.operational_points;
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) {
        x[static_cast<std::size_t>(j - 1)] = table.constant_wind_speed
                                                 ? table.rotor_speed(j) * state.settings.rads_to_rpm
                                                 : table.wind_speed(j);
    }
    title = table.constant_wind_speed ? "Rotor speed [rpm]" : "Wind speed [m/s]";
    return x;
}

// Frequency, damping and real-part diagrams from the stability store.
void draw_stability(program_state& state, diagram_state& diagram, painter& p, const Eigen::MatrixXd& y,
                    const char* y_title, bool frequencies) {
    const computation::stability_results& r = state.model->stability;
    const auto& table = state.operational_points;
    const int n = std::min({r.point_count, table.count, static_cast<int>(table.points.cols())});
    const int m = r.mode_count;
    if (n <= 0 || m <= 0 || y.rows() != m || y.cols() < n) return;
    const char* x_title = nullptr;
    const std::vector<double> x = operational_x(state, n, x_title);
    harmonic_lines harmonics;
    if (frequencies) {
        harmonics.lines = harmonic_lines::kind::per_point;
        for (int j = 1; j <= n; ++j) harmonics.rotor_speeds.push_back(table.rotor_speed(j));
    }
    draw(state, diagram, p, n, x, m, values(y), values(y), x_title, y_title, {}, harmonics);
}

// The rotor substructure, whose steady states the power curve and the blade
// distributions show.
const computation::substructure_type* rotor(const program_state& state) {
    if (!state.model || !state.model->linear) return nullptr;
    return &state.model->linear->substructure(3);
}

// The operational points whose steady states may be shown: while a run is
// under way the ones it has finished (the others are being computed or hold
// an earlier run's values), otherwise all of them once a steady-state run
// has finished or aeroelastic results read from a file brought them, else
// none. Every run but the steady state's clears these diagrams before it
// starts, so a run under way while they are selected is the steady state's.
int finished_steady_states(const program_state& state, int npoints) {
    if (state.run.run.load(std::memory_order_acquire)) return drawn_points(state, npoints);
    return state.model->capabilities.rotor_steady_states ? npoints : 0;
}

constexpr double not_drawn = std::numeric_limits<double>::quiet_NaN();

void draw_power_curve(program_state& state, diagram_state& diagram, painter& p) {
    const computation::substructure_type* rotor_states = rotor(state);
    if (rotor_states == nullptr) return;
    plot_state& plot = state.plot;
    const auto& table = state.operational_points;
    const int available = std::min(static_cast<int>(rotor_states->state.size()) - 1, static_cast<int>(table.points.cols()));
    const int n = std::clamp(std::min(table.count, available), 0, plot_buffer_size);
    const int finished = finished_steady_states(state, n);
    if (n <= 0 || (finished <= 0 && !state.run.run.load(std::memory_order_acquire))) return;
    const bool over_rotor_speed = table.constant_wind_speed;
    // Points not finished keep their place on the x axis (the operational
    // point's own rotor or wind speed) and are not drawn.
    for (int j = 1; j <= n; ++j) {
        const auto b = static_cast<std::size_t>(j - 1);
        if (j <= finished) {
            const auto& s = rotor_states->state[static_cast<std::size_t>(j)];
            plot.buffer_x[b] = over_rotor_speed ? s.rotor_speed * state.settings.rads_to_rpm : s.wind_speed;
            plot.buffer_y[b] = s.power * 0.001;
        } else {
            plot.buffer_x[b] = over_rotor_speed ? table.rotor_speed(j) * state.settings.rads_to_rpm : table.wind_speed(j);
            plot.buffer_y[b] = not_drawn;
        }
    }
    plot.buffer_count = n;
    const std::vector<double> x(plot.buffer_x.begin(), plot.buffer_x.begin() + n);
    const std::span<const double> y(plot.buffer_y.data(), static_cast<std::size_t>(n));
    draw(state, diagram, p, n, x, 1, y, y, over_rotor_speed ? "Rotor speed [rpm]" : "Wind speed [m/s]",
         "Aerodynamic power [kW]", {}, {}, finished);
}

// The four distributions along the blade at the diagram point, once its
// steady state is finished.
void draw_blade_distribution(program_state& state, diagram_state& diagram, painter& p, int which) {
    const computation::substructure_type* rotor_states = rotor(state);
    plot_state& plot = state.plot;
    const int k = plot.diagram_point;
    if (rotor_states == nullptr || rotor_states->body_aero.empty() || k < 1 ||
        k >= static_cast<int>(rotor_states->state.size())) {
        return;
    }
    if (k > finished_steady_states(state, static_cast<int>(rotor_states->state.size()) - 1)) return;
    const computation::body_aero_type& blade = computation::blade_aero(*state.model->linear);
    const auto& s = rotor_states->state[static_cast<std::size_t>(k)];
    if (s.aero_points.empty()) return;
    const auto& points = s.aero_points.back();
    const int n = std::clamp(std::min<int>(blade.nsections, static_cast<int>(std::min(points.size(), blade.section.size()))),
                             0, plot_buffer_size);
    for (int i = 1; i <= n; ++i) {
        const auto& a = points[static_cast<std::size_t>(i - 1)];
        const std::size_t b = static_cast<std::size_t>(i - 1);
        plot.buffer_x[b] = blade.section[b].curve_s;
        double alpha = a.alpha;
        switch (which) {
            case 0: plot.buffer_y[b] = a.alpha * state.settings.rad_to_deg; break;
            case 1: plot.buffer_y[b] = a.relative_speed; break;
            case 2:
                plot.buffer_y[b] = a.a;
                plot.buffer_y2[b] = a.a_tan;
                break;
            default:
                plot.buffer_y[b] = computation::lookup_cl(blade, i, alpha);
                alpha = a.alpha;
                plot.buffer_y2[b] = computation::lookup_cd(blade, i, alpha);
                break;
        }
    }
    plot.buffer_count = n;
    if (which >= 2) plot.second_data_set = true;
    static constexpr const char* y_titles[4] = {"Angle of attack [Deg]", "Relative speed [m/s]",
                                                "Induction factors [-]", "Lift & drag coeff. [-]"};
    static constexpr const char* titles[4] = {"Angles of attack for ", "Relative wind speed for ",
                                              "Induction factors (blue=axial,red=tang.) for",
                                              "CL = blue and CD = red for"};
    const std::string title =
        numerics::format_text("(A,F6.2,A)", {std::string(titles[which]), s.wind_speed, std::string(" m/s")});
    const std::vector<double> x(plot.buffer_x.begin(), plot.buffer_x.begin() + n);
    const std::span<const double> y(plot.buffer_y.data(), static_cast<std::size_t>(n));
    const std::span<const double> y2(plot.buffer_y2.data(), static_cast<std::size_t>(n));
    // The distribution is one finished steady state: all its sections are drawn.
    draw(state, diagram, p, n, x, 1, y, y2, "Curve coord. [m]", y_titles[which], title.substr(0, 60), {}, n);
}

// Pitch (blue) and rotor speed (red) of the optimal operation over its wind
// speeds: while the search runs its finished wind speeds, afterwards the ones
// it finished (all, unless it was cancelled or failed).
void draw_optimal_operation(program_state& state, diagram_state& diagram, painter& p) {
    const Eigen::MatrixXd& table = state.model->optimal_operation.values;
    const int n = table.rows() >= 3 ? static_cast<int>(table.cols()) : 0;
    if (n <= 0) return;
    const bool running = state.run.run.load(std::memory_order_acquire);
    const int finished = running ? drawn_points(state, n) : std::clamp(state.plot.optimal_points, 0, n);
    // Wind speeds not searched yet are not read: the search writes them.
    std::vector<double> x(static_cast<std::size_t>(n), not_drawn);
    std::vector<double> y(static_cast<std::size_t>(n), not_drawn);
    std::vector<double> y2(static_cast<std::size_t>(n), not_drawn);
    for (int j = 0; j < finished; ++j) {
        const auto b = static_cast<std::size_t>(j);
        x[b] = table(0, j);
        y[b] = -table(1, j) * state.settings.rad_to_deg;
        y2[b] = table(2, j) * state.settings.rads_to_rpm;
    }
    draw(state, diagram, p, n, x, 1, y, y2, "Wind speed [m/s]", "Pitch angle [deg] (blue) and rotor speed [rpm] (red)",
         {}, {}, finished);
}

void draw_operational_data(program_state& state, diagram_state& diagram, painter& p) {
    const auto& table = state.operational_points;
    if (!table.allocated()) return;
    const int n = std::min(table.count, static_cast<int>(table.points.cols()));
    if (n <= 0) return;
    std::vector<double> x(static_cast<std::size_t>(n));
    std::vector<double> y(static_cast<std::size_t>(n));
    std::vector<double> y2(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) {
        x[static_cast<std::size_t>(j - 1)] = table.wind_speed(j);
        y[static_cast<std::size_t>(j - 1)] = -table.pitch(j) * state.settings.rad_to_deg;
        y2[static_cast<std::size_t>(j - 1)] = table.rotor_speed(j) * state.settings.rads_to_rpm;
    }
    draw(state, diagram, p, n, x, 1, y, y2, "Wind speed [m/s]",
         "Pitch angle [deg] (blue) and rotor speed [rpm] (red)");
}

// The torque sensitivity to pitch of the tuning points (blue) and its fit
// (red, once the command has set the second data set), per degree as the
// axis title and the tuning report give it. While the tuning runs, the
// points before the one under way.
void draw_controller_tuning(program_state& state, diagram_state& diagram, painter& p) {
    const computation::controller_tuning_state& t = state.model->tuning;
    const int rows = std::min({t.computed, static_cast<int>(t.theta.size()),
                               static_cast<int>(t.torque_pitch_gradient.size()),
                               static_cast<int>(t.torque_pitch_fit.size())});
    const bool running = state.run.run.load(std::memory_order_acquire);
    const int n = running ? std::min(rows, drawn_points(state, rows) - 1) : rows;
    if (n <= 0) return;
    const double to_deg = state.settings.rad_to_deg;
    std::vector<double> x(static_cast<std::size_t>(n));
    std::vector<double> y(static_cast<std::size_t>(n));
    std::vector<double> y2(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        x[i] = t.theta[i] * to_deg;
        y[i] = t.torque_pitch_gradient[i] * 0.001 / to_deg;
        y2[i] = t.torque_pitch_fit[i] * 0.001 / to_deg;
    }
    draw(state, diagram, p, n, x, 1, y, y2, "Pitch angle [deg]", "dQaero/dtheta [kNm/deg]");
}

bool zoomable(const plot_state& plot) {
    return plot.campbell || plot.damping || plot.aeroelastic_frequencies || plot.aeroelastic_damping ||
           plot.real_parts || plot.power_curve || plot.controller_tuning;
}

}  // namespace

void paint_diagrams(program_state& state, diagram_state& diagram, painter& p) {
    if (!state.model) return;
    const plot_state& plot = state.plot;
    if (plot.campbell) draw_modal(state, diagram, p, true);
    if (plot.damping) draw_modal(state, diagram, p, false);
    if (plot.power_curve) draw_power_curve(state, diagram, p);
    if (plot.angle_of_attack) draw_blade_distribution(state, diagram, p, 0);
    if (plot.relative_speed) draw_blade_distribution(state, diagram, p, 1);
    if (plot.induction) draw_blade_distribution(state, diagram, p, 2);
    if (plot.lift_drag) draw_blade_distribution(state, diagram, p, 3);
    const computation::stability_results& s = state.model->stability;
    if (plot.aeroelastic_frequencies) {
        draw_stability(state, diagram, p, s.stability_frequencies, "Aeroelastic frequencies [Hz]", true);
    }
    if (plot.aeroelastic_damping) {
        draw_stability(state, diagram, p, s.stability_damping, "Aeroelastic damping ratio [%]", false);
    }
    if (plot.real_parts) {
        draw_stability(state, diagram, p, s.stability_real_parts, "Real part of aeroelastic eigenvalue [1/s]", false);
    }
    if (plot.optimal_operation) draw_optimal_operation(state, diagram, p);
    if (plot.operational_data) draw_operational_data(state, diagram, p);
    if (plot.controller_tuning) draw_controller_tuning(state, diagram, p);
}

void false_plots(plot_state& plot, window_port* window) {
    plot.campbell = plot.damping = plot.power_curve = false;
    plot.angle_of_attack = plot.relative_speed = plot.induction = plot.lift_drag = false;
    plot.aeroelastic_frequencies = plot.aeroelastic_damping = plot.real_parts = false;
    plot.optimal_operation = plot.operational_data = plot.controller_tuning = plot.transfer_function = false;
    plot.second_data_set = false;
    if (window == nullptr) return;
    for (const int id : toggle_items()) window->check_menu_item(id, false);
}

namespace {

// A view runs its own event loop until it is closed. Run from inside the
// mouse handler, that loop would nest in the button-down of the main window,
// which then lost the clicks after the view had closed. So a view chosen by
// a pick starts from the main window's queue once the click has been handled,
// and only if no view opened meanwhile. It fails as a command does: the log
// names the view and the diagram it was picked in, the box the view.
void open_view_after_click(program_state& state, std::function<void()> turbine_view_entries::*entry,
                           const std::string& view, int diagram_command) {
    const auto open = [&state, entry] {
        if (!state.plot.view_open && state.view.*entry) (state.view.*entry)();
    };
    if (state.run.main_window == nullptr) {
        open();
    } else if (state.run.messages == nullptr) {
        state.run.main_window->post(open);
    } else {
        const std::string path = menu_path(diagram_command);
        failure_subject subject{view + " (picked in " + path + ")", view};
        post_guarded(*state.run.main_window, *state.run.messages, std::move(subject), open);
    }
}

std::string mode_view(int mode, int point) {
    return "The turbine view of mode " + std::to_string(mode) + " at point " + std::to_string(point);
}

}  // namespace

void diagram_button_down(program_state& state, diagram_state& diagram, message_port& messages, point at) {
    plot_state& plot = state.plot;
    if (plot.view_open) return;
    const rect area{at.x - 6, at.y - 6, at.x + 6, at.y + 6};
    const bool modal = plot.campbell || plot.damping;
    const bool aero = plot.aeroelastic_frequencies || plot.aeroelastic_damping || plot.real_parts;
    if (state.model && modal) {
        const auto& r = state.model->modal;
        const pick_result pick = click_in_diagram(diagram, area, r.point_count, r.mode_count, messages);
        if (pick.found) {
            plot.structural_point = pick.point;
            plot.selected_mode = pick.curve;
            open_view_after_click(state, &turbine_view_entries::animatemode, mode_view(pick.curve, pick.point),
                                  plot.campbell ? 30024 : 30031);
            return;
        }
    } else if (state.model && aero) {
        const auto& r = state.model->stability;
        const pick_result pick = click_in_diagram(diagram, area, r.point_count, r.mode_count, messages);
        if (pick.found) {
            plot.selected_point = pick.point;
            plot.selected_mode = pick.curve;
            open_view_after_click(state, &turbine_view_entries::animatemode_aeroelas,
                                  mode_view(pick.curve, pick.point),
                                  plot.aeroelastic_frequencies ? 30037 : plot.aeroelastic_damping ? 30038 : 30110);
            return;
        }
    } else if (state.model && plot.power_curve) {
        const pick_result pick = click_in_diagram(diagram, area, state.operational_points.count, 1, messages);
        if (pick.found) {
            plot.selected_point = pick.point;
            open_view_after_click(state, &turbine_view_entries::show_turbine,
                                  "The turbine view at operational point " + std::to_string(pick.point), 30035);
            return;
        }
    }
    // A drag zooms only the diagrams that zoom, and only a diagram that was drawn.
    if (!zoomable(plot) || diagram.npoints <= 0) return;
    plot.zoom_dragging = true;
    plot.zoom_start = plotxy(diagram, at.x, at.y);
    plot.drag_corner = plot.zoom_start;
}

void diagram_mouse_move(program_state& state, diagram_state& diagram, point at) {
    plot_state& plot = state.plot;
    if (plot.view_open || !zoomable(plot) || !plot.zoom_dragging) return;
    plot.drag_corner = plotxy(diagram, at.x, at.y);
    if (state.run.main_window != nullptr) state.run.main_window->invalidate();
}

void diagram_button_up(program_state& state, diagram_state& diagram, point at) {
    plot_state& plot = state.plot;
    // The release of a click that picked a point ends no drag.
    if (plot.view_open || !zoomable(plot) || !plot.zoom_dragging) return;
    plot.zoom_dragging = false;
    plot.zoom_end = plotxy(diagram, at.x, at.y);
    // Dragged to the right and downwards on the screen: zoom in; any other way: full range.
    plot.autoscale = !(plot.zoom_start.x < plot.zoom_end.x && plot.zoom_end.y < plot.zoom_start.y);
    if (state.run.main_window != nullptr) state.run.main_window->invalidate();
}

}  // namespace application
