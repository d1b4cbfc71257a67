// korvalin2: the program entry. The start-up sequence, the message loop and the
// exit live in the shell (application::program); this file only brings up the
// Qt application object, the desktop services the shell runs on and the
// turbine view whose entries the shell calls.
#include <QApplication>

#include "application/platform/qt_platform.hpp"
#include "application/shell/program.hpp"
#include "application/shell/program_state.hpp"
#include "application/view/animate_mode.hpp"
#include "numerics/linear_solvers.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The computations run on their worker thread alone (see the routine).
    numerics::use_calling_thread_for_blas();
    application::platform::qt_platform desktop;
    application::program_state state;
    application::turbine_view_program view;
    application::program program(state, desktop.ports());
    application::install_turbine_view(program, view);
    return program.win_main();
}
