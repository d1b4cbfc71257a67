#pragma once
// Drawing of one x-y diagram into the main window's client area, the mapping
// between data and pixels of the last drawing, and picking a drawn point.
//
// Layout (all in pixels of the client rectangle, integer division and
// truncation toward zero throughout): the unit u is a fortieth of the client
// height; the plot area is the client less 8u across and 6u down; the x axis
// lies on y = 0 and the y axis on x = 0, both with arrow heads; eight label
// intervals per axis at "nice" steps (niclab). The first data set is drawn in
// blue with a small triangle at every point, the second in red; harmonic
// lines (1P, 3P, 6P, 9P) are dashed green and a zoom drag in progress is a
// green rectangle.
//
// The drawing records the pixel position of every point it drew (hit_table),
// so that a click can be matched to a curve point. Points that were not drawn
// (not yet computed in a running computation, or not a finite number) are
// never hit.
#include <span>
#include <string>
#include <vector>

#include "application/shell/plot_state.hpp"
#include "application/shell/ui_ports.hpp"

namespace application {

// Layout and mapping of the last drawing.
struct diagram_state {
    rect client;
    int u = 0;
    int plot_width = 0;
    int plot_height = 0;
    // Range after label rounding.
    double x_min = 0.0;
    double x_max = 1.0;
    double y_min = 0.0;
    double y_max = 1.0;
    double dx = 0.0;
    double dy = 0.0;
    int nx = 0;
    int ny = 0;
    int dec_x = 0;
    int dec_y = 0;
    int margin = 0;
    double sx = 1.0;   // pixels per data unit
    double sy = 1.0;
    int ox = 0;        // trunc(x_min sx)
    int oy = 0;        // trunc(y_min sy)
    // Pixel position of point j (1-based) of curve k as last drawn, at
    // (k - 1) npoints + (j - 1), and whether it was drawn.
    int npoints = 0;
    int ncurves = 0;
    std::vector<point> hit_table;
    std::vector<unsigned char> hit_drawn;
};

// Nice label steps for the range [a, b] with about n intervals.
struct label_scale {
    double low = 0.0;    // a rounded down to a step (within 1 % of a step: up)
    double high = 0.0;   // b rounded up to a step (within 1 % of a step: down)
    double step = 0.0;   // 1, 2 or 5 times a power of ten
    int decimals = 0;    // decimals of the labels
    int intervals = 0;   // label intervals from low to high
};
label_scale niclab(double a, double b, int n);

// A label: fixed notation with `decimals` decimals up to four (ten with none
// is "10."), exponent notation with two mantissa digits beyond (0.25E-05).
std::string label_text(double value, int decimals);

// Data to pixels and back in the last drawing's layout. Pixel values
// saturate at a million pixels off the origin.
point screenxy(const diagram_state& d, double x, double y);
data_point plotxy(const diagram_state& d, int px, int py);

// One diagram's data: y1 and y2 hold ncurves values per point, the values of
// one point adjacent (value of curve k at point j at (j - 1) ncurves + k - 1).
// y2 is read only when the plot state's second data set is on.
struct diagram_data {
    int npoints = 0;
    std::span<const double> x;
    int ncurves = 0;
    std::span<const double> y1;
    std::span<const double> y2;
    std::string x_title;
    std::string y_title;
    std::string title;
};

// The harmonic lines of the frequency diagrams: none, the straight lines of
// a rotor-speed sweep (x in rpm, y in Hz), or lines through the points at the
// rotor speed [rad/s] of each point.
struct harmonic_lines {
    enum class kind { none, sweep, per_point };
    kind lines = kind::none;
    std::vector<double> rotor_speeds;
};

// Draws the diagram. drawn_points: the points drawn of every curve (the
// finished points of a running computation, else npoints); more than npoints
// counts as npoints. A diagram without points or curves draws nothing and
// leaves nothing to pick.
void draw_diagram(painter& p, diagram_state& d, const plot_state& plot, int drawn_points, const diagram_data& data,
                  const harmonic_lines& harmonics = {});

// The picked point and curve (1-based) under the rectangle.
struct pick_result {
    int point = 0;
    int curve = 0;
    bool found = false;
};

// The drawn points inside the rectangle (left <= x < right, top <= y <
// bottom), curve by curve. One hit is taken; several are offered one by one
// in a "Multiple Points" box (Yes takes it, No offers the next, after the
// last the first again, Cancel takes none).
pick_result click_in_diagram(const diagram_state& d, const rect& area, int npoints, int ncurves,
                             message_port& messages);

}  // namespace application
