#pragma once
// The commands of the linear system's outputs: transfer functions of one or
// every operational point (30070, 30097, 30071), the export of the
// structural, open-loop and closed-loop matrices (30095, 30074, 30085,
// 30086, 30090, 30102, 30098), and the About box (30015).
namespace application {

class program;

// Registers the handlers of this file with the program.
void install_system_commands(program& shell);

}  // namespace application
