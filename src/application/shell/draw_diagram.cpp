#include "application/shell/draw_diagram.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/fortran_io.hpp"
#include "numerics/text.hpp"

namespace application {
namespace {

constexpr logical_pen black_pen{{0, 0, 0}, 1, pen_style::solid};
constexpr logical_pen blue_pen{{0, 0, 200}, 1, pen_style::solid};
constexpr logical_pen red_pen{{200, 0, 0}, 1, pen_style::solid};
constexpr logical_pen green_pen{{0, 200, 0}, 1, pen_style::solid};
constexpr logical_pen dashed_green_pen{{0, 200, 0}, 1, pen_style::dash};

// Pixel values stay within a million pixels of the origin: a zoomed-in
// diagram maps far points far off the window, never past the integer range.
constexpr double pixel_limit = 1.0e6;

int to_pixel(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::trunc(std::clamp(value, -pixel_limit, pixel_limit)));
}

// An axis title is drawn up to and including its last ']'; without one, not at all.
std::string shown_title(const std::string& title) {
    const auto bracket = title.find_last_of(']');
    return bracket == std::string::npos ? std::string() : title.substr(0, bracket + 1);
}

// The diagram title ends at its last ']' like the axis titles; a title without
// one (the blade distributions name their curves and wind speed) is drawn whole.
std::string shown_diagram_title(const std::string& title) {
    if (title.find(']') != std::string::npos) return shown_title(title);
    return std::string(numerics::trim_trailing_blanks(title));
}

// Label values stay within this bound: the range, its step, its ends and the
// count of steps between them are then finite (a damaged results file can
// hold values near the largest double, or infinities).
constexpr double label_limit = 1.0e300;

double finite_label_value(double v) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, -label_limit, label_limit);
}

void line(painter& p, point a, point b) {
    const point segment[2] = {a, b};
    p.polyline(segment);
}

// The smallest and largest finite value.
void extend(double& low, double& high, std::span<const double> values) {
    for (const double v : values) {
        if (!std::isfinite(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
}

// One data set: markers at its drawn points and a line through them; their
// positions go into the hit table.
void draw_data_set(painter& p, diagram_state& d, const diagram_data& data, std::span<const double> y, int drawn) {
    const int s = d.u / 3;
    const int a = static_cast<int>(s / 1.155);
    const int b = static_cast<int>(s * 0.5);
    std::vector<point> buffer;
    buffer.reserve(static_cast<std::size_t>(drawn));
    for (int k = 1; k <= data.ncurves; ++k) {
        buffer.clear();
        for (int j = 1; j <= drawn; ++j) {
            const double x = data.x[static_cast<std::size_t>(j - 1)];
            const double v = y[static_cast<std::size_t>((j - 1) * data.ncurves + (k - 1))];
            const std::size_t entry = static_cast<std::size_t>((k - 1) * data.npoints + (j - 1));
            if (!std::isfinite(x) || !std::isfinite(v)) {
                d.hit_drawn[entry] = 0;
                continue;
            }
            const point at = screenxy(d, x, v);
            buffer.push_back(at);
            d.hit_table[entry] = at;
            d.hit_drawn[entry] = 1;
            const point marker[4] = {{at.x - a, at.y + b}, {at.x, at.y - a}, {at.x + a, at.y + b}, {at.x - a, at.y + b}};
            p.polyline(marker);
        }
        if (buffer.size() > 1) p.polyline(buffer);
    }
}

}  // namespace

label_scale niclab(double a, double b, int n) {
    label_scale s;
    a = finite_label_value(a);
    b = finite_label_value(b);
    n = std::max(n, 1);
    double d = (b - a) / n;
    if (!(d > 0.0) || !std::isfinite(d)) d = 0.0001;
    // A step finer than the spacing of doubles at the ends would not move
    // from one label to the next.
    d = std::max(d, 1.0e-9 * std::max(std::abs(a), std::abs(b)));
    const double e = std::floor(std::log10(d));
    const double f = d / std::pow(10.0, e);
    double m = 10.0;
    if (f < 1.414214) {
        m = 1.0;
    } else if (f < 3.162278) {
        m = 2.0;
    } else if (f < 7.071068) {
        m = 5.0;
    }
    s.step = m * std::pow(10.0, e);

    const double p = a / s.step;
    double i = std::floor(p);
    if (i + 1.0 - p < 0.01) i += 1.0;
    s.low = i * s.step;

    const double q = b / s.step;
    if (q < 0.0) {
        s.high = std::ceil(q) * s.step;
    } else {
        const double j = std::floor(q);
        s.high = (q - j < 0.01 ? j : j + 1.0) * s.step;
    }
    s.decimals = s.step >= 1.0 ? 0 : static_cast<int>(-std::log10(s.step) - 0.01) + 1;
    // The quotient of two multiples of the step is whole up to rounding.
    s.intervals = static_cast<int>(std::clamp((s.high - s.low) / s.step + 1.0e-9, 0.0, 1000.0));
    return s;
}

std::string label_text(double value, int decimals) {
    if (decimals <= 4) {
        return numerics::trim_blanks(
            numerics::format_text("(F30." + std::to_string(std::max(decimals, 0)) + ")", {value}));
    }
    return numerics::trim_blanks(numerics::format_text("(E30.2)", {value}));
}

point screenxy(const diagram_state& d, double x, double y) {
    const double px = static_cast<double>(d.client.left + d.margin) + std::trunc(std::clamp(x * d.sx, -pixel_limit, pixel_limit)) - d.ox;
    const double py = static_cast<double>(d.client.bottom - 4 * d.u + d.oy) - std::trunc(std::clamp(y * d.sy, -pixel_limit, pixel_limit));
    return {to_pixel(px), to_pixel(py)};
}

data_point plotxy(const diagram_state& d, int px, int py) {
    return {(px - d.client.left - d.margin + d.ox) / d.sx, (d.client.bottom - 4 * d.u - py + d.oy) / d.sy};
}

void draw_diagram(painter& p, diagram_state& d, const plot_state& plot, int drawn_points, const diagram_data& data,
                  const harmonic_lines& harmonics) {
    const bool second = plot.second_data_set;
    const bool has_data = data.npoints > 0 && data.ncurves > 0 &&
                          data.x.size() >= static_cast<std::size_t>(data.npoints) &&
                          data.y1.size() >= static_cast<std::size_t>(data.npoints) * data.ncurves &&
                          (!second || data.y2.size() >= static_cast<std::size_t>(data.npoints) * data.ncurves);
    d.hit_table.clear();
    d.hit_drawn.clear();
    d.npoints = 0;
    d.ncurves = 0;
    if (!has_data) return;

    // 1. Layout.
    d.client = p.client_rect();
    const rect& c = d.client;
    d.u = (c.bottom - c.top) / 40;
    const int u = d.u;
    const int h = u / 2;
    d.plot_height = (c.bottom - c.top) - 6 * u;
    d.plot_width = (c.right - c.left) - 8 * u;
    const logical_font normal_font{"Arial", 6 * u / 5, 400, 0, false};
    const logical_font rotated_font{"Arial", 6 * u / 5, 400, 900, false};
    p.set_text_transparent(true);

    // 3. Range.
    const std::size_t values = static_cast<std::size_t>(data.npoints) * data.ncurves;
    double x_min = 0.0;
    double x_max = 0.0;
    double y_min = 0.0;
    double y_max = 0.0;
    if (plot.autoscale) {
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        extend(low, high, data.x.first(static_cast<std::size_t>(data.npoints)));
        x_min = std::min(low, 0.0);
        x_max = std::max(high, 0.1);
        low = std::numeric_limits<double>::infinity();
        high = -low;
        extend(low, high, data.y1.first(values));
        if (second) extend(low, high, data.y2.first(values));
        y_min = std::min(low, 0.0);
        y_max = high;
    } else if (!plot.zoom_dragging) {
        x_min = plot.zoom_start.x;
        y_max = plot.zoom_start.y;
        x_max = plot.zoom_end.x;
        y_min = plot.zoom_end.y;
    } else {
        x_min = d.x_min;
        x_max = d.x_max;
        y_min = d.y_min;
        y_max = d.y_max;
    }
    // A range without width (all values equal, or no finite value) gets one unit.
    if (!std::isfinite(x_min)) x_min = 0.0;
    if (!(x_max > x_min) || !std::isfinite(x_max)) x_max = x_min + 1.0;
    if (!std::isfinite(y_min)) y_min = 0.0;
    if (!(y_max > y_min) || !std::isfinite(y_max)) y_max = y_min + 1.0;

    // 4. Nice labels.
    const label_scale xs = niclab(x_min, x_max, 8);
    const label_scale ys = niclab(y_min, y_max, 8);
    d.x_min = xs.low;
    d.x_max = xs.high;
    d.dx = xs.step;
    d.nx = xs.intervals;
    d.dec_x = xs.decimals;
    d.y_min = ys.low;
    d.y_max = ys.high;
    d.dy = ys.step;
    d.ny = ys.intervals;
    d.dec_y = ys.decimals;
    if (!(d.x_max > d.x_min)) d.x_max = d.x_min + d.dx;
    if (!(d.y_max > d.y_min)) d.y_max = d.y_min + d.dy;

    // 5, 6. Margin, scales and offsets.
    const int label_length = static_cast<int>(label_text(d.y_max, d.dec_y).size());
    d.margin = ((label_length + 1) * u) / 2 + 2 * u;
    d.sx = d.plot_width / (d.x_max - d.x_min);
    d.sy = d.plot_height / (d.y_max - d.y_min);
    if (!(d.sx > 0.0) || !std::isfinite(d.sx)) d.sx = 1.0;
    if (!(d.sy > 0.0) || !std::isfinite(d.sy)) d.sy = 1.0;
    d.ox = to_pixel(d.x_min * d.sx);
    d.oy = to_pixel(d.y_min * d.sy);

    // The axes cross at the origin. When 0 lies outside a range, the other
    // axis stays on the low edge of the plotting area (the x axis at the
    // bottom, the y axis on the left) with its labels, ticks and title, as
    // charts are read; the layout below is relative to the crossing, so with
    // 0 inside both ranges it is the layout at the origin.
    const auto crossing_value = [](double low, double high) { return low <= 0.0 && 0.0 <= high ? 0.0 : low; };
    const double x_cross = crossing_value(d.x_min, d.x_max);
    const double y_cross = crossing_value(d.y_min, d.y_max);
    const point crossing = screenxy(d, x_cross, y_cross);
    const int yb = crossing.y + 4 * u;
    const int xa = crossing.x;

    // 7, 8. Axes with arrow heads.
    p.select_pen(black_pen);
    const point x_axis[6] = {{c.left + d.margin, yb - 4 * u}, {c.right - 3 * u, yb - 4 * u},
                             {c.right - 3 * u, yb - (9 * u) / 2}, {c.right - 2 * u, yb - 4 * u},
                             {c.right - 3 * u, yb - (7 * u) / 2}, {c.right - 3 * u, yb - 4 * u}};
    p.polyline(x_axis);
    const point y_axis[6] = {{xa, c.bottom - 4 * u}, {xa, c.top + 2 * u}, {xa - h, c.top + 2 * u},
                             {xa, c.top + u},        {xa + h, c.top + 2 * u}, {xa, c.top + 2 * u}};
    p.polyline(y_axis);

    // 9-11. x labels, title and ticks.
    p.select_font(normal_font);
    for (int i = 1; i <= d.nx + 1; ++i) {
        const double v = d.x_min + (i - 1) * d.dx;
        const point at = screenxy(d, v, y_cross);
        p.text_out(at.x - u, at.y + h, label_text(v, d.dec_x));
    }
    const std::string x_title = shown_title(data.x_title);
    if (!x_title.empty()) p.text_out((c.left + c.right) / 2 - 4 * u, yb - 2 * u, x_title);
    p.select_pen(black_pen);
    for (int i = 1; i <= d.nx + 1; ++i) {
        const double v = d.x_min + (i - 1) * d.dx;
        line(p, screenxy(d, v, y_cross - 0.01 * d.y_max), screenxy(d, v, y_cross + 0.01 * d.y_max));
    }

    // 12-15. Diagram title, y labels, y title and ticks.
    p.select_font(normal_font);
    const std::string title = shown_diagram_title(data.title);
    if (!title.empty()) p.text_out((c.left + c.right) / 2 - 4 * u, u, title);
    for (int i = 1; i <= d.ny + 1; ++i) {
        const double v = d.y_min + (i - 1) * d.dy;
        const point at = screenxy(d, x_cross, v);
        p.text_out(at.x - ((label_length + 1) * u) / 2, at.y - h, label_text(v, d.dec_y));
    }
    const std::string y_title = shown_title(data.y_title);
    if (!y_title.empty()) {
        p.select_font(rotated_font);
        const int k = static_cast<int>(y_title.size());
        p.text_out(xa - d.margin + h, (k * u) / 4 + c.bottom / 2, y_title);
    }
    p.select_pen(black_pen);
    for (int i = 1; i <= d.ny + 1; ++i) {
        const double v = d.y_min + (i - 1) * d.dy;
        line(p, screenxy(d, x_cross - 0.007 * d.x_max, v), screenxy(d, x_cross + 0.007 * d.x_max, v));
    }

    // 16, 17. Hit table and the first data set.
    d.npoints = data.npoints;
    d.ncurves = data.ncurves;
    d.hit_table.assign(values, point{});
    d.hit_drawn.assign(values, 0);
    const int drawn = std::clamp(drawn_points, 0, data.npoints);
    p.select_pen(blue_pen);
    draw_data_set(p, d, data, data.y1, drawn);

    // 18. Zoom rectangle being dragged.
    if (plot.zoom_dragging) {
        p.select_pen(green_pen);
        const double x1 = plot.zoom_start.x;
        const double y1 = plot.zoom_start.y;
        const double x2 = plot.drag_corner.x;
        const double y2 = plot.drag_corner.y;
        const point band[5] = {screenxy(d, x1, y1), screenxy(d, x2, y1), screenxy(d, x2, y2), screenxy(d, x1, y2),
                               screenxy(d, x1, y1)};
        p.polyline(band);
    }

    // 19. Second data set; its positions replace the first set's.
    if (second) {
        p.select_pen(red_pen);
        draw_data_set(p, d, data, data.y2, drawn);
    }

    // 20. Harmonic lines.
    if (harmonics.lines == harmonic_lines::kind::none) return;
    p.select_pen(dashed_green_pen);
    constexpr double factors[4] = {1.0, 3.0, 6.0, 9.0};
    const double rads_to_rpm = 30.0 / 3.141592653589793;
    for (int h_index = 0; h_index < 4; ++h_index) {
        if (!plot.harmonics[static_cast<std::size_t>(h_index)]) continue;
        const double n = factors[h_index];
        if (harmonics.lines == harmonic_lines::kind::sweep) {
            line(p, screenxy(d, 0.0, 0.0),
                 screenxy(d, std::min(d.x_max, 60.0 * d.y_max / n), std::min(d.y_max, n * d.x_max / 60.0)));
            continue;
        }
        std::vector<point> path;
        const int count = std::min(drawn, static_cast<int>(harmonics.rotor_speeds.size()));
        for (int j = 1; j <= count; ++j) {
            const double x = data.x[static_cast<std::size_t>(j - 1)];
            const double y = n * harmonics.rotor_speeds[static_cast<std::size_t>(j - 1)] * rads_to_rpm / 60.0;
            if (std::isfinite(x) && std::isfinite(y)) path.push_back(screenxy(d, x, y));
        }
        if (path.size() > 1) p.polyline(path);
    }
}

pick_result click_in_diagram(const diagram_state& d, const rect& area, int npoints, int ncurves,
                             message_port& messages) {
    // Only what the last drawing recorded can be hit.
    const int points = std::min(npoints, d.npoints);
    const int curves = std::min(ncurves, d.ncurves);
    struct hit {
        int curve;
        int point;
    };
    std::vector<hit> hits;
    for (int k = 1; k <= curves; ++k) {
        for (int j = 1; j <= points; ++j) {
            const std::size_t entry = static_cast<std::size_t>((k - 1) * d.npoints + (j - 1));
            if (!d.hit_drawn[entry]) continue;
            const point at = d.hit_table[entry];
            if (area.left <= at.x && at.x < area.right && area.top <= at.y && at.y < area.bottom) hits.push_back({k, j});
        }
    }
    pick_result result;
    if (hits.empty()) return result;
    if (hits.size() == 1) return {hits.front().point, hits.front().curve, true};
    std::size_t current = 0;
    for (;;) {
        const std::string text = numerics::format_text(
            "(A,I2,A)", {std::string("Multiple points were found at cursor position. Do you want mode "),
                         static_cast<long long>(hits[current].curve), std::string("?")});
        const int answer =
            messages.message_box({text, "Multiple Points", message_icon::none, message_buttons::yes_no_cancel, false, true});
        if (answer == id_yes) return {hits[current].point, hits[current].curve, true};
        if (answer == id_cancel) return result;
        if (answer == id_no) current = (current + 1) % hits.size();
    }
}

}  // namespace application
