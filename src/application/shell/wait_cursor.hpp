#pragma once
// The hourglass for one scope: the cursor goes back also when the work inside
// throws.
#include "application/shell/ui_ports.hpp"

namespace application {

class wait_cursor {
public:
    explicit wait_cursor(window_port& window) : window_(window) { window_.begin_wait_cursor(); }
    ~wait_cursor() { window_.end_wait_cursor(); }
    wait_cursor(const wait_cursor&) = delete;
    wait_cursor& operator=(const wait_cursor&) = delete;

private:
    window_port& window_;
};

}  // namespace application
