/*
 * Checks diagram drawing and mouse picking without a window: a painter records lines and texts,
 * and message ports take the place of a user answering questions. The diagram tests follow one
 * path: draw_diagram fills a diagram_state with the scale and the positions that can be picked,
 * then screenxy, plotxy and click_in_diagram work from that state, so a drawing must come first.
 * Expected pixels are either worked out by hand or derived from the state's own unit u. The niclab
 * and label_text tests check axis ranges and label strings directly, without a painter.
 */
#include "application/shell/draw_diagram.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fake_ui.hpp"
#include "recording_painter.hpp"

namespace {

using namespace application;
using k2test::recording_painter;

// Answers the boxes in the given order and keeps their texts.
class scripted_messages : public message_port {
public:
    explicit scripted_messages(std::vector<int> answers) : answers_(std::move(answers)) {}
    int message_box(const message_box_request& request) override {
        // The request is kept before the answer is chosen, so a box answered after the script has
        // run out is still counted. Past the last answer the reply is id_cancel, which ends a
        // picking loop that asks more often than the test planned.
        requests.push_back(request);
        return next_ < answers_.size() ? answers_[next_++] : id_cancel;
    }
    std::vector<message_box_request> requests;

private:
    std::vector<int> answers_;
    std::size_t next_ = 0;
};

constexpr rgb blue{0, 0, 200};
constexpr rgb black{0, 0, 0};

TEST(niclab_test, nice_steps_ranges_and_decimals) {
    // a and b are the data ends passed in; the other fields are the expected result, where low +
    // intervals * step equals high, as in 0 + 7 * 2 = 14 for the first row.
    struct row {
        double a, b;
        double low, high, step;
        int intervals, decimals;
    };
    const std::vector<row> rows = {
        {0.0, 12.3, 0.0, 14.0, 2.0, 7, 0},
        {0.0, 0.37, 0.0, 0.4, 0.05, 8, 2},
        {-3.2, 0.0, -3.5, 0.0, 0.5, 7, 1},
        {0.0, 10.005, 0.0, 10.0, 1.0, 10, 0},   // within 1 % of a step above 10
        {0.0, 10.02, 0.0, 11.0, 1.0, 11, 0},
        {0.0, 0.0, 0.0, 0.0, 0.0001, 0, 4},     // no width: the smallest step
    };
    for (const row& r : rows) {
        // The 8 is a wanted number of intervals, not a limit: 0 to 10.02 exceeds 10 by 0.02, more
        // than 1 % of the step 1, so the range grows to 11 with 11 intervals.
        const label_scale s = niclab(r.a, r.b, 8);
        // The ends are compared with a tolerance because multiples of steps such as 0.05 have no
        // exact binary form.
        EXPECT_NEAR(s.low, r.low, 1e-12) << r.a << " " << r.b;
        EXPECT_NEAR(s.high, r.high, 1e-12) << r.a << " " << r.b;
        EXPECT_NEAR(s.step, r.step, 1e-15) << r.a << " " << r.b;
        EXPECT_EQ(s.intervals, r.intervals) << r.a << " " << r.b;
        EXPECT_EQ(s.decimals, r.decimals) << r.a << " " << r.b;
    }
}

TEST(niclab_test, label_texts) {
    // With no decimals the point stays at the end of the text, so whole-number x labels read "10."
    // and cannot be confused with y labels such as "1.0".
    EXPECT_EQ(label_text(10.0, 0), "10.");
    EXPECT_EQ(label_text(0.35, 2), "0.35");
    EXPECT_EQ(label_text(-3.5, 1), "-3.5");
    // 0.0000025 is written as 0.25 times ten to the power -5: the mantissa starts after the point
    // instead of having one digit before it.
    EXPECT_EQ(label_text(0.0000025, 6), "0.25E-05");
}

// Three points (0, 0), (5, 1), (10, 2) in an 800 x 400 client area. By hand:
// u = 10; plot 720 x 340; x labels 0..10 step 1, y labels 0.0..2.0 step 0.2;
// the longest y label "2.0" gives the margin (3 + 1) 10 / 2 + 20 = 40;
// sx = 720 / 10 = 72, sy = 340 / 2 = 170, no offsets; so the data point
// (x, y) lies at (40 + 72 x, 360 - 170 y).
struct small_diagram {
    std::vector<double> x{0.0, 5.0, 10.0};
    std::vector<double> y{0.0, 1.0, 2.0};
    plot_state plot;
    diagram_state d;
    recording_painter p;

    // drawn is the number of finished points, separate from the 3 points in the data; the default
    // draws them all. d and p hold the results that the tests read afterwards.
    void draw(int drawn = 3) {
        // y is passed twice, as the first and as the second data set; the second matters once
        // plot.second_data_set is set.
        diagram_data data{3, x, 1, y, y, "Rotation speed [rpm]", "Modal frequencies [Hz]", ""};
        draw_diagram(p, d, plot, drawn, data);
    }
};

TEST(draw_diagram_test, small_diagram_matches_the_layout_worked_out_by_hand) {
    small_diagram s;
    s.draw();
    EXPECT_EQ(s.d.u, 10);
    EXPECT_EQ(s.d.margin, 40);
    EXPECT_DOUBLE_EQ(s.d.sx, 72.0);
    EXPECT_DOUBLE_EQ(s.d.sy, 170.0);
    EXPECT_TRUE(s.p.transparent);

    // lines_of selects by colour and by number of points. An axis with its arrow head is one line
    // of 6 points, a marker has 4 and a tick 2, so the count tells the shapes apart.
    const auto axes = s.p.lines_of(black, 6);
    ASSERT_EQ(axes.size(), 2u);
    // The axis runs to 800 - 3u = 770, one unit past the last data column at 760. The arrow tip
    // lies another unit on at 780, and its sides are u / 2 = 5 above and below.
    EXPECT_EQ(axes[0].points, (std::vector<point>{{40, 360}, {770, 360}, {770, 355}, {780, 360}, {770, 365}, {770, 360}}));
    EXPECT_EQ(axes[1].points, (std::vector<point>{{40, 360}, {40, 20}, {35, 20}, {40, 10}, {45, 20}, {40, 20}}));

    // Markers: s = 3, a = 2, b = 1 around (40, 360), (400, 190), (760, 20); then the line.
    const auto markers = s.p.lines_of(blue, 4);
    ASSERT_EQ(markers.size(), 3u);
    // Around (400, 190) the triangle has its top at 190 - 2 and its base at 190 + 1, two pixels to
    // either side. The first corner is repeated to close it.
    EXPECT_EQ(markers[1].points, (std::vector<point>{{398, 191}, {400, 188}, {402, 191}, {398, 191}}));
    const auto curve = s.p.lines_of(blue, 3);
    ASSERT_EQ(curve.size(), 1u);
    EXPECT_EQ(curve[0].points, (std::vector<point>{{40, 360}, {400, 190}, {760, 20}}));

    // Labels: x below the axis one unit left of the tick, y half a label left of the axis.
    const auto* ten = s.p.find_text("10.");
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(ten->at, (point{760 - 10, 365}));
    EXPECT_EQ(ten->font, (logical_font{"Arial", 12, 400, 0, false}));
    const auto* one = s.p.find_text("1.0");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->at, (point{20, 190 - 5}));
    // The first y label above 0 shows that the step is 0.2.
    EXPECT_NE(s.p.find_text("0.2"), nullptr);
    // Titles up to their last ']': x at the middle less 4u, y rotated at (h, k u / 4 + bottom / 2).
    const auto* x_title = s.p.find_text("Rotation speed [rpm]");
    ASSERT_NE(x_title, nullptr);
    EXPECT_EQ(x_title->at, (point{360, 380}));
    const auto* y_title = s.p.find_text("Modal frequencies [Hz]");
    ASSERT_NE(y_title, nullptr);
    // The title has k = 22 characters, so its start is 22 * 10 / 4 + 400 / 2 = 255. The offset
    // grows with the length because the text runs upwards from there.
    EXPECT_EQ(y_title->at, (point{5, 22 * 10 / 4 + 200}));
    // Escapement counts tenths of a degree, so 900 turns the text by 90 degrees.
    EXPECT_EQ(y_title->font.escapement, 900);
}

TEST(draw_diagram_test, plotxy_inverts_screenxy_within_a_pixel) {
    small_diagram s;
    s.draw();
    // The last two pairs fall between pixels: x = 3.3 lies at 40 + 72 * 3.3 = 277.6. Going through
    // whole pixels loses the fraction, so the way back may differ by up to one pixel, which is 1 /
    // 72 in x and 1 / 170 in y.
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0.0, 0.0}, {3.3, 0.71}, {9.99, 1.93}}) {
        const point at = screenxy(s.d, x, y);
        const data_point back = plotxy(s.d, at.x, at.y);
        EXPECT_NEAR(back.x, x, 1.0 / s.d.sx);
        EXPECT_NEAR(back.y, y, 1.0 / s.d.sy);
    }
}

TEST(draw_diagram_test, pick_square_reaches_six_pixels_left_and_five_right) {
    small_diagram s;
    s.draw();
    k2test::fake_messages messages;
    const point marker = screenxy(s.d, 5.0, 1.0);
    auto square = [](point c) { return rect{c.x - 6, c.y - 6, c.x + 6, c.y + 6}; };
    // With the click 6 pixels right of the marker, the marker lies on the square's left edge,
    // which belongs to the square. Six pixels to the other side it lies on the right edge, which
    // does not.
    const pick_result left = click_in_diagram(s.d, square({marker.x + 6, marker.y}), 3, 1, messages);
    EXPECT_TRUE(left.found);
    // Points and curves are counted from 1, so the marker at index 1 is point 2.
    EXPECT_EQ(left.point, 2);
    EXPECT_EQ(left.curve, 1);
    EXPECT_FALSE(click_in_diagram(s.d, square({marker.x - 6, marker.y}), 3, 1, messages).found);
    // One hit, or none, is settled without asking the user.
    EXPECT_TRUE(messages.boxes.empty());
}

TEST(draw_diagram_test, overlapping_modes_are_offered_in_order_until_cancelled) {
    // Two modes with the same value at every point: their markers coincide.
    std::vector<double> x{0.0, 5.0, 10.0};
    // Values are stored point by point with the modes side by side: indices 2 and 3 are both modes
    // at x = 5. Read mode by mode, the same numbers would not coincide.
    std::vector<double> y{0.0, 0.0, 1.0, 1.0, 2.0, 2.0};
    plot_state plot;
    diagram_state d;
    recording_painter p;
    draw_diagram(p, d, plot, 3, {3, x, 2, y, y, "", "", ""});
    const point at = screenxy(d, 5.0, 1.0);
    const rect square{at.x - 6, at.y - 6, at.x + 6, at.y + 6};

    // Two refusals use up both modes, and the third box offers mode 1 again. The offers go round
    // until yes or cancel, so a script without either would rely on the fallback to id_cancel.
    scripted_messages no_no_cancel({id_no, id_no, id_cancel});
    EXPECT_FALSE(click_in_diagram(d, square, 3, 2, no_no_cancel).found);
    ASSERT_EQ(no_no_cancel.requests.size(), 3u);
    const std::string ask = "Multiple points were found at cursor position. Do you want mode ";
    // ask ends in a space and the number brings another, so two spaces before the digit are
    // expected.
    EXPECT_EQ(no_no_cancel.requests[0].text, ask + " 1?");
    EXPECT_EQ(no_no_cancel.requests[1].text, ask + " 2?");
    EXPECT_EQ(no_no_cancel.requests[2].text, ask + " 1?");
    EXPECT_EQ(no_no_cancel.requests[0].caption, "Multiple Points");
    EXPECT_EQ(no_no_cancel.requests[0].buttons, message_buttons::yes_no_cancel);

    scripted_messages no_yes({id_no, id_yes});
    // Yes accepts the mode named in the box just shown, here the second, after mode 1 was refused.
    const pick_result second = click_in_diagram(d, square, 3, 2, no_yes);
    EXPECT_TRUE(second.found);
    EXPECT_EQ(second.curve, 2);
    EXPECT_EQ(second.point, 2);
}

TEST(draw_diagram_test, running_computation_draws_and_offers_only_finished_points) {
    std::vector<double> x(20);
    std::vector<double> y(20);
    for (int j = 0; j < 20; ++j) {
        x[static_cast<std::size_t>(j)] = j;
        y[static_cast<std::size_t>(j)] = 0.1 * j;
    }
    plot_state plot;
    diagram_state d;
    recording_painter p;
    draw_diagram(p, d, plot, 4, {20, x, 1, y, y, "", "", ""});
    // Markers are closed triangles; the curve is the one open line.
    std::vector<std::size_t> markers, curves;
    for (const auto& l : p.lines) {
        // The number of points cannot separate the shapes here: a curve through 4 finished points
        // has as many as a closed triangle. Comparing the first point with the last does.
        if (l.pen.colour != blue) continue;
        (l.points.front() == l.points.back() ? markers : curves).push_back(l.points.size());
    }
    EXPECT_EQ(markers.size(), 4u);
    EXPECT_EQ(curves, std::vector<std::size_t>{4}) << "one line of three segments";

    k2test::fake_messages messages;
    const point fifth = screenxy(d, x[4], y[4]);
    // The click passes the full count of 20, so the limit to 4 points must come from what the last
    // drawing stored in d. The fifth point has a valid place on the screen but no marker to pick.
    EXPECT_FALSE(click_in_diagram(d, {fifth.x - 6, fifth.y - 6, fifth.x + 6, fifth.y + 6}, 20, 1, messages).found);
    const point fourth = screenxy(d, x[3], y[3]);
    EXPECT_TRUE(click_in_diagram(d, {fourth.x - 6, fourth.y - 6, fourth.x + 6, fourth.y + 6}, 20, 1, messages).found);

    // A count above the points (a previous run's last point) draws all of them, no more.
    recording_painter all;
    draw_diagram(all, d, plot, 25, {20, x, 1, y, y, "", "", ""});
    // The curve now has 20 points, so a count of 4 matches markers only.
    EXPECT_EQ(all.lines_of(blue, 4).size(), 20u);
}

TEST(draw_diagram_test, flat_and_non_finite_data_and_empty_diagrams) {
    plot_state plot;
    diagram_state d;
    std::vector<double> x{1.0, 2.0, 3.0};
    std::vector<double> zeros{0.0, std::numeric_limits<double>::quiet_NaN(), 0.0};
    recording_painter flat;
    draw_diagram(flat, d, plot, 3, {3, x, 1, zeros, zeros, "", "", ""});
    // The NaN must not reach the range: the ends come from the two zeros. The flat range is then
    // widened to 0..1, as a width of 0 would leave no usable scale.
    EXPECT_DOUBLE_EQ(d.y_min, 0.0);
    EXPECT_DOUBLE_EQ(d.y_max, 1.0) << "a flat range gets one unit";
    EXPECT_EQ(flat.lines_of(blue, 4).size(), 2u) << "the non-finite point is not drawn";
    k2test::fake_messages messages;
    // This is where x = 2 would lie on the zero line; a point left out of the drawing must not be
    // picked there either.
    const point nan_at = screenxy(d, 2.0, 0.0);
    EXPECT_FALSE(click_in_diagram(d, {nan_at.x - 6, nan_at.y - 6, nan_at.x + 6, nan_at.y + 6}, 3, 1, messages).found);

    recording_painter none;
    draw_diagram(none, d, plot, 0, {0, {}, 1, {}, {}, "", "", ""});
    EXPECT_TRUE(none.lines.empty());
    EXPECT_TRUE(none.texts.empty());
    // d still held the positions of the flat diagram before the empty drawing. The huge square
    // would catch any of them, so finding nothing shows that they were dropped, even though the
    // click claims 3 points.
    EXPECT_FALSE(click_in_diagram(d, {-1000, -1000, 1000, 1000}, 3, 1, messages).found);
}

TEST(draw_diagram_test, second_data_set_replaces_the_picked_positions) {
    small_diagram s;
    // The flag has to be set before drawing, because draw_diagram decides then which positions can
    // be picked.
    s.plot.second_data_set = true;
    std::vector<double> y2{0.5, 1.5, 2.5};
    diagram_data data{3, s.x, 1, s.y, y2, "", "", ""};
    draw_diagram(s.p, s.d, s.plot, 3, data);
    EXPECT_EQ(s.p.lines_of(rgb{200, 0, 0}, 4).size(), 3u);
    k2test::fake_messages messages;
    // (5, 1.5) belongs to y2 alone; the first set has 1.0 at this x.
    const point red = screenxy(s.d, 5.0, 1.5);
    const pick_result pick = click_in_diagram(s.d, {red.x - 6, red.y - 6, red.x + 6, red.y + 6}, 3, 1, messages);
    EXPECT_TRUE(pick.found);
    EXPECT_EQ(pick.point, 2);
}

}  // namespace

// A range that leaves out 0 puts the other axis on the low edge of the
// plotting area, with labels and title beside it: the tuning diagram's
// negative gradients (autoscaled y from -724 to -608) put the x axis on the
// bottom edge; a zoom away from the origin puts both axes on their edges.
TEST(draw_diagram_test, axes_stay_at_the_edge_of_the_plot_when_zero_is_outside_the_range) {
    // The zoom corners are given only where autoscale is off. They run from upper left to lower
    // right, so zoom_start has the larger y, -610 against -700.
    struct axis_case {
        const char* name;
        bool autoscale;
        data_point zoom_start, zoom_end;
        bool x_at_left_edge;
    };
    const axis_case cases[] = {
        {"negative y range", true, {}, {}, false},
        {"zoom away from the origin", false, {2.0, -610.0}, {8.0, -700.0}, true},
    };
    const std::vector<double> x{0.0, 5.0, 10.0};
    const std::vector<double> y{-724.0, -650.0, -608.0};
    for (const axis_case& c : cases) {
        SCOPED_TRACE(c.name);
        plot_state plot;
        plot.autoscale = c.autoscale;
        plot.zoom_start = c.zoom_start;
        plot.zoom_end = c.zoom_end;
        diagram_state d;
        recording_painter p;
        draw_diagram(p, d, plot, 3, {3, x, 1, y, y, "Pitch angle [deg]", "dQaero/dtheta [kNm/deg]", ""});
        // Everything below depends on 0 lying outside the y range; otherwise the x axis would not
        // be held at the edge and the case would prove nothing.
        ASSERT_LT(d.y_max, 0.0);
        const int u = d.u;
        const int bottom_row = p.client.bottom - 4 * u;        // the row of y_min
        const int left_column = p.client.left + d.margin;       // the column of x_min
        // With autoscaling x starts at 0, so the y axis stands at x = 0. The zoom to 2..8 leaves 0
        // out, and the axis must stay in the left column instead.
        const int axis_column = c.x_at_left_edge ? left_column : screenxy(d, 0.0, 0.0).x;
        const auto axes = p.lines_of(black, 6);
        ASSERT_EQ(axes.size(), 2u);
        EXPECT_EQ(axes[0].points.front(), (point{left_column, bottom_row}));
        EXPECT_EQ(axes[0].points[1], (point{p.client.right - 3 * u, bottom_row}));
        EXPECT_EQ(axes[1].points.front(), (point{axis_column, bottom_row}));
        EXPECT_EQ(axes[1].points[1], (point{axis_column, p.client.top + 2 * u}));
        // Every label inside the client area, the x labels just below the axis.
        for (int i = 0; i <= d.nx; ++i) {
            // The expected text is built from the state's own range, step and decimals, so the
            // check follows the chosen scale without fixed numbers.
            const auto* label = p.find_text(label_text(d.x_min + i * d.dx, d.dec_x));
            ASSERT_NE(label, nullptr) << i;
            EXPECT_EQ(label->at.y, bottom_row + u / 2);
        }
        for (const auto& t : p.texts) {
            EXPECT_GE(t.at.x, p.client.left) << t.value;
            EXPECT_LT(t.at.y, p.client.bottom) << t.value;
            EXPECT_GE(t.at.y, p.client.top) << t.value;
        }
        const auto* x_title = p.find_text("Pitch angle [deg]");
        ASSERT_NE(x_title, nullptr);
        EXPECT_EQ(x_title->at.y, bottom_row + 2 * u);
        // The y ticks cross the y axis.
        const auto* lowest = p.find_text(label_text(d.y_min, d.dec_y));
        ASSERT_NE(lowest, nullptr);
        EXPECT_LT(lowest->at.x, axis_column);
    }
}

// The unnamed namespace is closed above, but its names and using-directives still apply in the
// rest of this source file, so small_diagram can be used here.
TEST(draw_diagram_test, diagram_title_without_bracket_is_drawn_whole) {
    small_diagram s;
    const std::string title = "CL = blue and CD = red for 11.40 m/s";
    // The six trailing spaces are not part of the text expected below, so they must be cut off
    // even when there is no bracket to end the title.
    diagram_data data{3, s.x, 1, s.y, s.y, "Curve coord. [m]", "Lift & drag coeff. [-]", title + "      "};
    draw_diagram(s.p, s.d, s.plot, 3, data);
    const auto* shown = s.p.find_text(title);
    ASSERT_NE(shown, nullptr);
    // The title starts 4u = 40 left of the middle 400 and one unit below the top.
    EXPECT_EQ(shown->at, (point{400 - 40, 10}));
    // A title with a ']' still ends there.
    recording_painter cut;
    data.title = "Modes [Hz] of the blade";
    draw_diagram(cut, s.d, s.plot, 3, data);
    EXPECT_NE(cut.find_text("Modes [Hz]"), nullptr);
}

// Values near the largest double or infinite ends give finite label ranges
// with a few intervals, and a diagram of such values still has its ticks.
TEST(niclab_test, ends_beyond_what_a_step_can_span_are_clamped) {
    const double big = std::numeric_limits<double>::max();
    const double inf = std::numeric_limits<double>::infinity();
    // The width of -big to big overflows to infinity. At 1.0e20 neighbouring doubles are 16384
    // apart, so widening by a small step or by one unit would change nothing.
    const std::vector<std::pair<double, double>> ranges = {{0.0, big}, {-big, big}, {-inf, inf}, {0.0, inf},
                                                            {1.0e20, 1.0e20}, {-big, -big}};
    for (const auto& [a, b] : ranges) {
        const label_scale s = niclab(a, b, 8);
        EXPECT_TRUE(std::isfinite(s.low) && std::isfinite(s.high) && std::isfinite(s.step)) << a << " " << b;
        EXPECT_GT(s.step, 0.0) << a << " " << b;
        // Zero intervals are allowed because a range without width may keep both ends equal, as in
        // the last row of the first test.
        EXPECT_GE(s.intervals, 0) << a << " " << b;
        EXPECT_LE(s.intervals, 20) << a << " " << b;
    }

    plot_state plot;
    diagram_state d;
    recording_painter p;
    const std::vector<double> x{1.0, 2.0};
    // The upper value is already the largest double, so rounding the range up to the next step
    // would overflow unless the ends are clamped.
    const std::vector<double> y{0.9 * big, big};
    draw_diagram(p, d, plot, 2, {2, x, 1, y, y, "", "", ""});
    EXPECT_TRUE(std::isfinite(d.y_max) && d.y_max > d.y_min);
    EXPECT_GE(d.ny, 2);
    // n intervals have n + 1 ticks on each axis. The axes themselves have 6 points and are not
    // counted among the two-point lines.
    EXPECT_EQ(p.lines_of(black, 2).size(), static_cast<std::size_t>(d.nx + 1 + d.ny + 1)) << "every tick drawn";
}
