// korvalin2: the program entry. The start-up sequence, the message loop and the
// exit live in the shell (application::program); this file only brings up the
// Qt application object and the desktop services the shell runs on.
#include <QApplication>

#include "application/platform/qt_platform.hpp"
#include "application/shell/program.hpp"
#include "application/shell/program_state.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    application::platform::qt_platform desktop;
    application::program_state state;
    application::program program(state, desktop.ports());
    return program.win_main();
}
