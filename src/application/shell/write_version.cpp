/*
 * Joins the version constants into one banner, stores it in the run state and logs the stored
 * text, so that field and log line carry the same string.
 */
#include "application/shell/write_version.hpp"

#include "application/shell/run_control.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace application {
namespace {

// An integer written with I3, then left-adjusted and trimmed.
std::string trimmed_i3(short value) {
    // I3 pads 15 to " 15"; trimming leaves "15".
    return numerics::trim_blanks(numerics::format_text("(I3)", {static_cast<long long>(value)}));
}

}  // namespace

std::string version_banner() {
    return "Korvalin2 (Version " + trimmed_i3(version_major) + "." + trimmed_i3(version_minor) + " revision " +
           version_revision + ") [IA-32]";
}

void write_textversion(run_control& run) {
    run.version_text = version_banner();
    numerics::log("Using ", run.version_text);
}

}  // namespace application
