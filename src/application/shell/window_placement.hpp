#pragma once
// Placement of a dialog centred over its owner window, kept on the screen.
#include "application/shell/ui_ports.hpp"

namespace application {

// Top-left corner for a dialog of the given window rectangle over the owner's
// window rectangle: centred with integer division, then moved to 0 when it
// would start left of or above the screen, or moved back so that it ends at
// the screen edge when it would extend past the right or bottom edge.
point centered_position(const rect& dialog, const rect& owner, const extent& screen);

// Moves the dialog to the centred position without changing its size.
void centerwindow(dialog_window& dialog, const rect& owner);

}  // namespace application
