#pragma once
// What the main window shows: the selected diagram, the harmonic lines, the
// zoom, the results of picking and the buffers of the diagrams whose values
// are not stored as whole arrays. One record for the life of the program;
// initialize_vars clears part of it at start and at every model open.
#include <array>
#include <string>

namespace application {

// Places in each plot buffer.
inline constexpr int plot_buffer_size = 200;

// A point in data coordinates.
struct data_point {
    double x = 0.0;
    double y = 0.0;
};

struct plot_state {
    // Diagram selections: at most one is normally on, selecting one clears the others.
    bool campbell = false;
    bool damping = false;
    bool power_curve = false;
    bool angle_of_attack = false;
    bool relative_speed = false;
    bool induction = false;
    bool lift_drag = false;
    bool aeroelastic_frequencies = false;
    bool aeroelastic_damping = false;
    bool real_parts = false;
    bool optimal_operation = false;
    bool operational_data = false;
    bool controller_tuning = false;
    bool transfer_function = false;   // set by the transfer-function commands; no diagram draws it

    // The 1P, 3P, 6P and 9P lines.
    std::array<bool, 4> harmonics{};
    // The second y array is drawn (red) and enters the y range.
    bool second_data_set = false;

    // true: the axes span the data; false: they span zoom_range.
    bool autoscale = true;
    // Button-down corner (x0, y0) and button-up corner (x1, y1) of the last zoom drag.
    data_point zoom_start;
    data_point zoom_end;
    bool zoom_dragging = false;
    data_point drag_corner;   // the moving corner during a drag

    // The operational point (1-based) whose steady state the blade distributions show.
    int diagram_point = 0;
    // The wind speeds of the optimal-operation table that its last search
    // finished (all of them unless the search was cancelled or failed); the
    // others were not searched and are not drawn.
    int optimal_points = 0;
    // Results of picking, read by the turbine view.
    int structural_point = 0;   // point of the structural diagrams
    int selected_point = 0;     // point of the aeroelastic diagrams and of the power curve
    int selected_mode = 0;
    // The turbine view's window is open; the mouse then does nothing in the diagrams.
    bool view_open = false;

    // Filled before every drawing.
    std::string x_title;
    std::string y_title;
    std::string diagram_title;
    std::array<double, plot_buffer_size> buffer_x{};
    std::array<double, plot_buffer_size> buffer_y{};
    std::array<double, plot_buffer_size> buffer_y2{};
    int buffer_count = 0;
};

// The part of the plot state that every model open resets: the mode, power
// and transfer-function selections, the harmonic lines, the second data set,
// a drag in progress, the view flag and the aeroelastic picked point; the zoom
// goes back to the full range. The blade-distribution, optimal-operation,
// operational-data and tuning selections are kept.
void reset_plot_state(plot_state& plot);

}  // namespace application
