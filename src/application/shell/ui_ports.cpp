/*
 * Builds the shell's common error box request and passes it to the message port.
 */
#include "application/shell/ui_ports.hpp"

namespace application {

void error_box(message_port& messages, const std::string& text) {
    messages.message_box({text, "Korvalin2", message_icon::stop, message_buttons::ok, true, true});
}

}  // namespace application
