#pragma once
// The version banner: the main window's title, the first line of every log and
// the text of the About box.
#include <string>

namespace application {

struct run_control;

// Version of the program (16-bit integers) and its revision label.
inline constexpr short version_major = 2;
inline constexpr short version_minor = 15;
inline constexpr const char* version_revision = "dev0.78ed812";

// "Korvalin2 (Version 2.15 revision dev0.78ed812) [IA-32]"
std::string version_banner();

// Builds the banner into the version text of run_control and writes
// " Using " + banner to the log (standard error until a model's log is open).
void write_textversion(run_control& run);

}  // namespace application
