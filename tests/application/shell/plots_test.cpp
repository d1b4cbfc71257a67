#include "application/shell/plots.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "application/shell/dialogs.hpp"
#include "computation/aerodynamics/airfoil_lookups.hpp"
#include "recording_painter.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace application;
using k2test::recording_painter;

constexpr rgb plots_blue{0, 0, 200};
constexpr rgb red{200, 0, 0};
constexpr rgb green{0, 200, 0};

// The closed triangles drawn in a colour (markers), by their apex pixel.
std::vector<point> marker_tips(const recording_painter& p, const rgb& colour) {
    std::vector<point> tips;
    for (const auto& l : p.lines_of(colour, 4)) {
        if (l.points.front() == l.points.back()) tips.push_back(l.points[1]);
    }
    return tips;
}

// The fixture turbine after a structural run over 0, 300 and 600 rpm with
// four modes, its Campbell diagram shown.
class plots_test : public k2test::shell_fixture {
protected:
    void SetUp() override {
        open(k2test::write_fixture_turbine(scratch, "m"));
        ASSERT_NE(state.model, nullptr);
        run_turbine_structural("600", "3", "4");
        ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
        ASSERT_TRUE(state.plot.campbell);
        state.view.animatemode = [this] { animated.push_back({state.plot.structural_point, state.plot.selected_mode}); };
    }

    recording_painter paint() {
        recording_painter p;
        shell.on_paint(p);
        return p;
    }

    // Pixel of mode m at point k in the last drawing.
    point marker(int k, int m) const {
        const auto& r = state.model->modal;
        return screenxy(state.diagram, r.modal_points(0, k - 1) * 30.0 / 3.141592653589793,
                        r.modal_frequencies(m - 1, k - 1));
    }

    // The mode of highest frequency at point 3: its marker stands apart from the others.
    int top_mode_at_point_3() const {
        const auto& f = state.model->modal.modal_frequencies;
        int top = 1;
        for (int m = 1; m <= 4; ++m) {
            if (f(m - 1, 2) > f(top - 1, 2)) top = m;
        }
        return top;
    }

    std::vector<std::pair<int, int>> animated;
};

TEST_F(plots_test, campbell_diagram_draws_every_mode_at_every_point_over_rotor_speed) {
    state.plot.harmonics[0] = true;
    const recording_painter p = paint();
    std::size_t markers = 0;
    for (const auto& l : p.lines) markers += l.pen.colour == plots_blue && l.points.size() == 4 && l.points.front() == l.points.back();
    EXPECT_EQ(markers, 12u) << "four modes at three points";
    EXPECT_NE(p.find_text("Rotation speed [rpm]"), nullptr);
    EXPECT_NE(p.find_text("Modal frequencies [Hz]"), nullptr);
    // The 1P line of the sweep runs from the origin, dashed.
    bool one_p = false;
    for (const auto& l : p.lines) {
        if (l.pen.colour == green && l.pen.style == pen_style::dash && l.points.size() == 2) {
            one_p = l.points[0] == screenxy(state.diagram, 0.0, 0.0);
        }
    }
    EXPECT_TRUE(one_p);
    EXPECT_DOUBLE_EQ(state.diagram.x_max, 600.0) << "the x axis spans the sweep in rpm";

    // Damping of the undamped structure: zero for every mode.
    shell.on_command(30031);
    const recording_painter damping = paint();
    EXPECT_NE(damping.find_text("Damping ratio [%]"), nullptr);
}

TEST_F(plots_test, a_click_on_a_mode_animates_it_and_elsewhere_starts_a_zoom) {
    paint();
    const auto& f = state.model->modal.modal_frequencies;
    const int top = top_mode_at_point_3();
    const point at = marker(3, top);
    shell.on_left_button_down({at.x + 3, at.y - 2});
    // The view starts from the window's queue, after the click was handled.
    EXPECT_TRUE(animated.empty());
    EXPECT_GE(window.pump(), 1);
    EXPECT_EQ(animated, (std::vector<std::pair<int, int>>{{3, top}}));
    EXPECT_FALSE(state.plot.zoom_dragging);

    // A drag to the right and downwards zooms; the next drawing spans it.
    const point start = screenxy(state.diagram, 100.0, f.maxCoeff() * 0.9);
    const point end = screenxy(state.diagram, 400.0, f.maxCoeff() * 0.1);
    shell.on_left_button_down(start);
    EXPECT_TRUE(state.plot.zoom_dragging);
    shell.on_mouse_move(end);
    EXPECT_NEAR(state.plot.drag_corner.x, 400.0, 1.0);
    const recording_painter band = paint();
    std::size_t rectangles = 0;
    for (const auto& l : band.lines) rectangles += l.pen.colour == green && l.pen.style == pen_style::solid && l.points.size() == 5;
    EXPECT_EQ(rectangles, 1u);
    shell.on_left_button_up(end);
    EXPECT_FALSE(state.plot.autoscale);
    paint();
    EXPECT_LE(state.diagram.x_min, 100.0);
    EXPECT_GE(state.diagram.x_min, 90.0);
    EXPECT_GE(state.diagram.x_max, 400.0);
    EXPECT_LE(state.diagram.x_max, 450.0);

    // Dragged the other way: the full range again.
    shell.on_left_button_down(end);
    shell.on_left_button_up(start);
    EXPECT_TRUE(state.plot.autoscale);
    EXPECT_EQ(animated.size(), 1u);
}

TEST_F(plots_test, overlapping_modes_ask_and_cancel_starts_a_zoom_there) {
    // Modes 2 and 3 made to coincide at the second point.
    auto& f = state.model->modal.modal_frequencies;
    f(2, 1) = f(1, 1);
    paint();
    const point at = marker(2, 2);
    messages.answer = id_cancel;
    shell.on_left_button_down(at);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].caption, "Multiple Points");
    EXPECT_EQ(messages.boxes[0].text, "Multiple points were found at cursor position. Do you want mode  2?");
    EXPECT_TRUE(animated.empty());
    EXPECT_TRUE(state.plot.zoom_dragging);
    const data_point start = plotxy(state.diagram, at.x, at.y);
    EXPECT_DOUBLE_EQ(state.plot.zoom_start.x, start.x);
    EXPECT_DOUBLE_EQ(state.plot.zoom_start.y, start.y);
    shell.on_left_button_up(at);
    EXPECT_FALSE(state.plot.zoom_dragging);

    messages.answer = id_yes;
    shell.on_left_button_down(at);
    window.pump();
    EXPECT_EQ(animated, (std::vector<std::pair<int, int>>{{2, 2}}));
}

TEST_F(plots_test, a_click_without_a_drag_zooms_nothing) {
    paint();
    const auto& f = state.model->modal.modal_frequencies;
    // A click in empty space (no movement) keeps the full range.
    const point corner = screenxy(state.diagram, 50.0, f.maxCoeff() * 0.95);
    shell.on_left_button_down(corner);
    shell.on_left_button_up(corner);
    EXPECT_TRUE(state.plot.autoscale);
    EXPECT_FALSE(state.plot.zoom_dragging);

    // A click that picks a mode below and right of that corner: its release
    // is no drag from the earlier corner.
    const point at = marker(3, 1);
    shell.on_left_button_down(at);
    window.pump();
    ASSERT_EQ(animated.size(), 1u);
    shell.on_left_button_up(at);
    EXPECT_TRUE(state.plot.autoscale);

    // The operational data do not zoom: a drag there starts nothing and
    // leaves no rubber band in the next drawing.
    shell.on_command(30055);
    paint();
    shell.on_left_button_down({100, 100});
    shell.on_mouse_move({300, 300});
    shell.on_left_button_up({300, 300});
    EXPECT_FALSE(state.plot.zoom_dragging);
    EXPECT_TRUE(state.plot.autoscale);
    const recording_painter p = paint();
    EXPECT_TRUE(p.lines_of(green, 5).empty());
}

TEST_F(plots_test, nothing_is_picked_while_the_view_is_open_and_nothing_drawn_for_a_new_model) {
    paint();
    state.plot.view_open = true;
    const point at = marker(2, 2);
    shell.on_left_button_down(at);
    window.pump();
    EXPECT_TRUE(animated.empty());
    EXPECT_FALSE(state.plot.zoom_dragging);
    state.plot.view_open = false;

    open(k2test::write_fixture_turbine(scratch, "next"));
    state.plot.campbell = true;   // a selection left over from the previous model
    const recording_painter p = paint();
    EXPECT_TRUE(p.lines.empty());
    shell.on_left_button_down(at);
    window.pump();
    EXPECT_TRUE(animated.empty()) << "the previous model's points are not there to pick";
}

// The fixture turbine with twenty operational points at 1 to 20 m/s, for
// the diagrams of steady states and of the optimal operation.
class steady_plots_test : public k2test::shell_fixture {
protected:
    void SetUp() override {
        const auto file = k2test::write_fixture_turbine(scratch, "m");
        std::string ops = "20\n";
        for (int k = 1; k <= 20; ++k) {
            ops += ' ';
            ops += std::to_string(k);
            ops += ".0 0.0 10.0\n";
        }
        scratch.write("m/ops.dat", ops);
        open(file);
        ASSERT_NE(state.model, nullptr);
        ASSERT_EQ(state.operational_points.count, 20);
        ASSERT_GE(rotor().state.size(), 21u);
        state.run.redraw.store(true);
    }
    void TearDown() override { state.run.run.store(false); }

    computation::substructure_type& rotor() { return state.model->linear->substructure(3); }

    // A run under way with k points finished.
    void running(int k) {
        state.run.run.store(true);
        state.run.last_finished_point.store(static_cast<std::int16_t>(k));
    }

    recording_painter paint() {
        recording_painter p;
        shell.on_paint(p);
        return p;
    }
};

TEST_F(steady_plots_test, power_curve_of_a_running_steady_state_shows_its_finished_points) {
    // Points 1 to 4 finished at j kW; point 5 holds 50 kW of an earlier run.
    for (int j = 1; j <= 5; ++j) {
        auto& s = rotor().state[static_cast<std::size_t>(j)];
        s.wind_speed = j;
        s.power = j <= 4 ? 1000.0 * j : 50000.0;
    }
    state.plot.power_curve = true;
    running(4);
    const recording_painter p = paint();
    // By hand: x spans the twenty wind speeds (0 to 20, step 2), y the finished
    // powers (0 to 4.0, step 0.5); margin (3 + 1) 10 / 2 + 20 = 40; sx = 720 / 20 = 36,
    // sy = 340 / 4 = 85: (j m/s, j kW) lies at (40 + 36 j, 360 - 85 j), the
    // marker apex a = 2 pixels above it.
    EXPECT_DOUBLE_EQ(state.diagram.x_max, 20.0);
    EXPECT_DOUBLE_EQ(state.diagram.y_max, 4.0);
    EXPECT_EQ(marker_tips(p, plots_blue), (std::vector<point>{{76, 273}, {112, 188}, {148, 103}, {184, 18}}));
    std::size_t open_lines = 0;
    for (const auto& l : p.lines) {
        if (l.pen.colour == plots_blue && l.points.front() != l.points.back()) {
            ++open_lines;
            EXPECT_EQ(l.points, (std::vector<point>{{76, 275}, {112, 190}, {148, 105}, {184, 20}}));
        }
    }
    EXPECT_EQ(open_lines, 1u) << "one line of three segments";
    EXPECT_NE(p.find_text("Wind speed [m/s]"), nullptr);
    EXPECT_NE(p.find_text("Aerodynamic power [kW]"), nullptr);

    // The fifth point is not offered; the fourth is, and shows the turbine there.
    int shown = 0;
    state.view.show_turbine = [&] { shown = state.plot.selected_point; };
    state.run.run.store(false);   // the mouse acts once the run is over
    shell.on_left_button_down({40 + 36 * 5, 360 - 85 * 4});
    window.pump();
    EXPECT_EQ(shown, 0);
    shell.on_left_button_up({40 + 36 * 5, 360 - 85 * 4});
    shell.on_left_button_down({184, 20});
    EXPECT_EQ(shown, 0) << "after the click";
    window.pump();
    EXPECT_EQ(shown, 4);

    // Before the first point: the axes, no marker.
    running(0);
    const recording_painter empty = paint();
    EXPECT_TRUE(marker_tips(empty, plots_blue).empty());
    EXPECT_EQ(empty.lines_of(rgb{0, 0, 0}, 6).size(), 2u);

    // No run and no finished steady state: nothing.
    state.run.run.store(false);
    EXPECT_TRUE(paint().lines.empty());
}

TEST_F(steady_plots_test, blade_distribution_waits_for_its_point) {
    const computation::body_aero_type& blade = computation::blade_aero(*state.model->linear);
    const int n = blade.nsections;
    ASSERT_GT(n, 1);
    auto& s = rotor().state[3];
    s.wind_speed = 3.0;
    s.aero_points.assign(1, std::vector<computation::aero_point_type>(static_cast<std::size_t>(n)));
    for (int i = 0; i < n; ++i) s.aero_points[0][static_cast<std::size_t>(i)].alpha = 0.01 * (i + 1);
    state.plot.angle_of_attack = true;
    state.plot.diagram_point = 3;

    running(2);
    EXPECT_TRUE(paint().lines.empty()) << "point 3 is being computed";
    running(3);
    const recording_painter p = paint();
    const auto tips = marker_tips(p, plots_blue);
    ASSERT_EQ(tips.size(), static_cast<std::size_t>(n));
    const double last = 0.01 * n * 180.0 / 3.141592653589793;
    const point at = screenxy(state.diagram, blade.section.back().curve_s, last);
    EXPECT_EQ(tips.back(), (point{at.x, at.y - 2}));
    EXPECT_NE(p.find_text("Angle of attack [Deg]"), nullptr);
    EXPECT_NE(p.find_text("Curve coord. [m]"), nullptr);
}

TEST_F(steady_plots_test, optimal_operation_shows_pitch_and_rotor_speed_of_searched_wind_speeds) {
    const double deg = state.settings.rad_to_deg;
    const double rpm = state.settings.rads_to_rpm;
    auto& table = state.model->optimal_operation.values;
    table = Eigen::MatrixXd::Zero(5, 5);
    // Pitch stored with the reversed sign; rotor speed in rad/s.
    const double pitch_deg[5] = {5.25, 9.75, 12.0, 14.0, 16.0};
    for (int j = 0; j < 5; ++j) {
        table(0, j) = 10.0 * (j + 1);
        table(1, j) = -pitch_deg[j] / deg;
        table(2, j) = 1.0 / rpm;
    }
    state.plot.optimal_operation = true;

    // Two of five wind speeds searched. By hand: x 0 to 20 (step 2), y 0 to 10
    // (step 1, label "10." gives margin 40); sx = 36, sy = 34: (10, 5.25) at
    // (400, 360 - trunc(178.5)) = (400, 182), (20, 9.75) at (760, 360 - 331) = (760, 29).
    running(2);
    const recording_painter during = paint();
    EXPECT_EQ(marker_tips(during, plots_blue), (std::vector<point>{{400, 180}, {760, 27}}));
    EXPECT_TRUE(marker_tips(during, red).empty()) << "the rotor speed follows when the search is done";
    EXPECT_NE(during.find_text("Pitch angle [deg] (blue) and rotor speed [rpm]"), nullptr);

    // Finished: all five, the rotor speed in red; the search left at the third
    // (cancelled): three of each.
    state.run.run.store(false);
    state.plot.second_data_set = true;
    for (const int finished : {5, 3}) {
        state.plot.optimal_points = finished;
        const recording_painter after = paint();
        EXPECT_EQ(marker_tips(after, plots_blue).size(), static_cast<std::size_t>(finished));
        const auto reds = marker_tips(after, red);
        ASSERT_EQ(reds.size(), static_cast<std::size_t>(finished));
        const point at = screenxy(state.diagram, 20.0, 1.0);
        EXPECT_EQ(reds[1], (point{at.x, at.y - 2}));
    }

    // A model without a search draws nothing.
    table.resize(5, 0);
    EXPECT_TRUE(paint().lines.empty());
}

TEST_F(steady_plots_test, optimal_operation_command_draws_its_search) {
    state.settings.wind_speeds_from_file = 0;
    state.settings.first_wind_speed = 6.0;
    state.settings.last_wind_speed = 10.0;
    state.settings.storm_wind_speed = 10.0;
    state.settings.wind_speed_count = 3;
    state.settings.rated_power = 50.0;
    dialogs.on_idle = [this](k2test::fake_dialog_window& d, dialog_procedure& p) {
        if (dialogs.templates.back().name != "121") return;
        d.check_item(dlg::elastic_blade, false);
        p.on_command(d, id_ok, notify_clicked);
    };
    shell.on_command(30053);
    dialogs.on_idle = {};
    ASSERT_TRUE(messages.boxes.empty());
    ASSERT_TRUE(state.plot.optimal_operation);
    const auto& table = state.model->optimal_operation.values;
    ASSERT_EQ(table.cols(), 3);
    const recording_painter p = paint();
    const auto blues = marker_tips(p, plots_blue);
    const auto reds = marker_tips(p, red);
    ASSERT_EQ(blues.size(), 3u);
    ASSERT_EQ(reds.size(), 3u);
    for (int j = 0; j < 3; ++j) {
        const point pitch = screenxy(state.diagram, table(0, j), -table(1, j) * state.settings.rad_to_deg);
        const point speed = screenxy(state.diagram, table(0, j), table(2, j) * state.settings.rads_to_rpm);
        EXPECT_EQ(blues[static_cast<std::size_t>(j)], (point{pitch.x, pitch.y - 2})) << j;
        EXPECT_EQ(reds[static_cast<std::size_t>(j)], (point{speed.x, speed.y - 2})) << j;
    }
}

TEST_F(steady_plots_test, selections_kept_across_a_model_open_draw_nothing_of_the_new_model) {
    // A finished steady state with a blade distribution and a finished search.
    const int n = computation::blade_aero(*state.model->linear).nsections;
    rotor().state[1].aero_points.assign(1, std::vector<computation::aero_point_type>(static_cast<std::size_t>(n)));
    state.model->capabilities.steady_state_available = true;
    state.model->optimal_operation.values = Eigen::MatrixXd::Ones(5, 3);
    state.plot.optimal_points = 3;
    state.plot.diagram_point = 1;

    // The next model has no operational data either.
    open(k2test::write_fixture_turbine(scratch, "next", [](std::string text) {
        return k2test::replace_once(std::move(text), "  operational_data_filename ./ops.dat ;\n", "");
    }));
    ASSERT_NE(state.model, nullptr);
    state.run.redraw.store(true);
    for (bool plot_state::*flag : {&plot_state::angle_of_attack, &plot_state::lift_drag, &plot_state::power_curve,
                                   &plot_state::optimal_operation, &plot_state::operational_data}) {
        state.plot.*flag = true;
        EXPECT_TRUE(paint().lines.empty());
        state.plot.*flag = false;
    }
}

// The diagram items of the menu on the open fixture turbine.
class diagram_items_test : public k2test::shell_fixture {
protected:
    void SetUp() override {
        open(k2test::write_fixture_turbine(scratch, "m"));
        ASSERT_NE(state.model, nullptr);
    }
};

TEST_F(diagram_items_test, each_item_selects_its_diagram_alone_and_drives_the_harmonic_items) {
    struct row {
        int id;
        bool plot_state::*flag;
        menu_state harmonics_on;    // the P-harmonic items after switching on
        menu_state harmonics_off;   // ... and off (enabled: left alone)
    };
    const menu_state enabled = menu_state::enabled, greyed = menu_state::greyed;
    const std::vector<row> rows = {
        {30024, &plot_state::campbell, enabled, greyed},
        {30031, &plot_state::damping, greyed, enabled},
        {30035, &plot_state::power_curve, greyed, enabled},
        {30037, &plot_state::aeroelastic_frequencies, enabled, greyed},
        {30038, &plot_state::aeroelastic_damping, greyed, enabled},
        {30110, &plot_state::real_parts, greyed, enabled},
    };
    const int harmonic_items[4] = {30018, 30020, 30023, 30030};
    for (const row& r : rows) {
        // Before: the operational data shown, the 3P line on, a zoom.
        shell.on_command(30055);
        for (const int id : harmonic_items) window.enable_menu_item(id, enabled);
        shell.on_command(30020);
        state.plot.autoscale = false;

        shell.on_command(r.id);
        EXPECT_TRUE(state.plot.*(r.flag)) << r.id;
        EXPECT_TRUE(window.menu_item_checked(r.id)) << r.id;
        EXPECT_FALSE(state.plot.operational_data) << r.id;
        EXPECT_FALSE(state.plot.second_data_set) << r.id;
        EXPECT_FALSE(window.menu_item_checked(30055)) << r.id;
        EXPECT_FALSE(window.menu_item_checked(30020)) << r.id << ": unchecked, the line itself stays";
        EXPECT_TRUE(state.plot.harmonics[1]) << r.id;
        EXPECT_TRUE(state.plot.autoscale) << r.id;
        for (const int id : harmonic_items) EXPECT_EQ(window.menu_item_state(id), r.harmonics_on) << r.id;

        // Off again; the items greyed by switching on stay so.
        for (const int id : harmonic_items) window.enable_menu_item(id, enabled);
        state.plot.autoscale = false;
        shell.on_command(r.id);
        EXPECT_FALSE(state.plot.*(r.flag)) << r.id;
        EXPECT_FALSE(window.menu_item_checked(r.id)) << r.id;
        EXPECT_TRUE(state.plot.autoscale) << r.id;
        for (const int id : harmonic_items) EXPECT_EQ(window.menu_item_state(id), r.harmonics_off) << r.id;
        shell.on_command(30020);   // the 3P line off for the next row
    }

    // The operational data: no toggle, no zoom reset; redraw and the second data set on.
    state.run.redraw.store(false);
    state.plot.autoscale = false;
    shell.on_command(30055);
    shell.on_command(30055);
    EXPECT_TRUE(state.plot.operational_data);
    EXPECT_TRUE(state.plot.second_data_set);
    EXPECT_TRUE(window.menu_item_checked(30055));
    EXPECT_TRUE(state.run.redraw.load());
    EXPECT_FALSE(state.plot.autoscale);
}

TEST_F(diagram_items_test, blade_distribution_items_ask_for_their_point) {
    struct row {
        int id;
        bool plot_state::*flag;
    };
    const std::vector<row> rows = {{30057, &plot_state::angle_of_attack},
                                   {30058, &plot_state::relative_speed},
                                   {30059, &plot_state::induction},
                                   {30060, &plot_state::lift_drag}};
    for (const row& r : rows) {
        // Cancel: every selection cleared, nothing selected.
        shell.on_command(30024);
        dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) { p.on_command(d, id_cancel, notify_clicked); };
        shell.on_command(r.id);
        EXPECT_EQ(dialogs.templates.back().name, "127");
        EXPECT_FALSE(state.plot.campbell) << r.id;
        EXPECT_FALSE(state.plot.*(r.flag)) << r.id;
        EXPECT_FALSE(window.menu_item_checked(r.id)) << r.id;

        // OK on the second row: point 2 is the diagram's.
        state.plot.autoscale = false;
        dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) {
            d.selection = 1;
            p.on_command(d, id_ok, notify_clicked);
        };
        shell.on_command(r.id);
        EXPECT_TRUE(state.plot.*(r.flag)) << r.id;
        EXPECT_TRUE(window.menu_item_checked(r.id)) << r.id;
        EXPECT_EQ(state.plot.diagram_point, 2) << r.id;
        EXPECT_TRUE(state.plot.autoscale) << r.id;

        // Selected again: off, without a dialog.
        const std::size_t dialogs_before = dialogs.templates.size();
        shell.on_command(r.id);
        EXPECT_EQ(dialogs.templates.size(), dialogs_before) << r.id;
        EXPECT_FALSE(state.plot.*(r.flag)) << r.id;
        EXPECT_FALSE(window.menu_item_checked(r.id)) << r.id;
    }
}

// The view of a picked mode opens from the window's queue; when it fails
// there (its frame could not be drawn), it fails as a command does: one box
// naming the view, the log line naming the view and the diagram it came from,
// and the next pick opens its view again.
TEST_F(plots_test, a_picked_view_that_fails_gives_the_box_and_the_log_line_naming_it) {
    paint();
    const int top = top_mode_at_point_3();
    const point at = marker(3, top);
    state.view.animatemode = [] { throw std::runtime_error("the frame could not be drawn"); };
    numerics::log_capture capture;
    shell.on_left_button_down({at.x + 3, at.y - 2});
    shell.on_left_button_up({at.x + 3, at.y - 2});
    EXPECT_TRUE(messages.boxes.empty()) << "nothing fails before the view starts";
    EXPECT_GE(window.pump(), 1);

    const std::string view = "The turbine view of mode " + std::to_string(top) + " at point 3";
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0], (message_box_request{view + " failed. Please see log-file!", "Korvalin2",
                                                      message_icon::stop, message_buttons::ok, true, true}));
    EXPECT_TRUE(capture.contains("*** ERROR *** " + view +
                                 " (picked in Plot > Modal results > Campbell diagram) failed: "
                                 "the frame could not be drawn"))
        << ::testing::PrintToString(capture.lines());
    EXPECT_FALSE(capture.contains("A queued call of the main window"));
    EXPECT_TRUE(state.plot.campbell) << "the diagram stays";

    state.view.animatemode = [this] { animated.push_back({state.plot.structural_point, state.plot.selected_mode}); };
    shell.on_left_button_down({at.x + 3, at.y - 2});
    window.pump();
    EXPECT_EQ(animated, (std::vector<std::pair<int, int>>{{3, top}}));
    EXPECT_EQ(messages.boxes.size(), 1u);
}

}  // namespace
