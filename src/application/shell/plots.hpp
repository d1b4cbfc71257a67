#pragma once
// The main window's diagrams and mouse: which diagram each selection draws
// from which store, zooming with a dragged rectangle, and picking a mode or
// an operational point for the turbine view.
//
// Every diagram takes its counts from the store that holds its data (the run
// that filled it), never from the shell's current counts, and a diagram whose
// data the open model does not have draws nothing.
#include "application/shell/draw_diagram.hpp"
#include "application/shell/ui_ports.hpp"

namespace application {

struct program_state;

// The paint message: every selected diagram, in the fixed order of the
// selections (only one is normally selected).
void paint_diagrams(program_state& state, diagram_state& diagram, painter& p);

// Switches every diagram off and removes the check marks of the diagram
// items (the harmonic switches, the zoom and the picks stay).
void false_plots(plot_state& plot, window_port* window);

// The mouse in the client area (it does nothing while the turbine view is open).
void diagram_button_down(program_state& state, diagram_state& diagram, message_port& messages, point at);
void diagram_mouse_move(program_state& state, diagram_state& diagram, point at);
void diagram_button_up(program_state& state, diagram_state& diagram, point at);

}  // namespace application
