#include "application/shell/plots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/shell/dialogs.hpp"
#include "recording_painter.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace application;
using k2test::recording_painter;

constexpr rgb blue{0, 0, 200};
constexpr rgb green{0, 200, 0};

// The fixture turbine after a structural run over 0, 300 and 600 rpm with
// four modes, its Campbell diagram shown.
class plots_test : public k2test::shell_fixture {
protected:
    void SetUp() override {
        open(k2test::write_fixture_turbine(scratch, "m"));
        ASSERT_NE(state.model, nullptr);
        dialogs.on_idle = [this](k2test::fake_dialog_window& d, dialog_procedure& p) {
            if (dialogs.templates.back().name != "101") return;
            d.set_item_text(dlg::highest_rotor_speed, "600");
            d.set_item_text(dlg::campbell_points, "3");
            d.set_item_text(dlg::campbell_modes, "4");
            p.on_command(d, id_ok, notify_clicked);
        };
        shell.on_command(30016);
        dialogs.on_idle = {};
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

    std::vector<std::pair<int, int>> animated;
};

TEST_F(plots_test, campbell_diagram_draws_every_mode_at_every_point_over_rotor_speed) {
    state.plot.harmonics[0] = true;
    const recording_painter p = paint();
    std::size_t markers = 0;
    for (const auto& l : p.lines) markers += l.pen.colour == blue && l.points.size() == 4 && l.points.front() == l.points.back();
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
    int top = 1;
    for (int m = 1; m <= 4; ++m) {
        if (f(m - 1, 2) > f(top - 1, 2)) top = m;
    }
    const point at = marker(3, top);
    shell.on_left_button_down({at.x + 3, at.y - 2});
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

TEST_F(plots_test, nothing_is_picked_while_the_view_is_open_and_nothing_drawn_for_a_new_model) {
    paint();
    state.plot.view_open = true;
    const point at = marker(2, 2);
    shell.on_left_button_down(at);
    EXPECT_TRUE(animated.empty());
    EXPECT_FALSE(state.plot.zoom_dragging);
    state.plot.view_open = false;

    open(k2test::write_fixture_turbine(scratch, "next"));
    state.plot.campbell = true;   // a selection left over from the previous model
    const recording_painter p = paint();
    EXPECT_TRUE(p.lines.empty());
    shell.on_left_button_down(at);
    EXPECT_TRUE(animated.empty()) << "the previous model's points are not there to pick";
}

}  // namespace
