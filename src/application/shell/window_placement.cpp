#include "application/shell/window_placement.hpp"

namespace application {
namespace {

// One axis: the left-or-top edge is checked first, the far edge only when the
// near one is inside the screen.
int clamp_axis(int position, int length, int screen) {
    if (position < 0) return 0;
    if (position + length > screen) return screen - length;
    return position;
}

}  // namespace

point centered_position(const rect& dialog, const rect& owner, const extent& screen) {
    const int x = (owner.width() - dialog.width()) / 2 + owner.left;
    const int y = (owner.height() - dialog.height()) / 2 + owner.top;
    return {clamp_axis(x, dialog.width(), screen.width), clamp_axis(y, dialog.height(), screen.height)};
}

void centerwindow(dialog_window& dialog, const rect& owner) {
    const point at = centered_position(dialog.window_rect(), owner, dialog.screen_size());
    dialog.move(at.x, at.y);
}

}  // namespace application
