#include "multibody/body/newmark.hpp"

#include <cmath>
#include <limits>

#include "multibody/command/reader_support.hpp"
#include "numerics/log.hpp"

namespace multibody {

void read_newmark(command_file_type*& current, newmark_type& newmark, double& global_time_step) {
    block_reader_state state;
    bool deltat_given = false;
    double value = 0.0;
    int status = 0;

    auto log_line_error = [&] {
        numerics::log("*** ERROR ***  in command line ", current->line_number, " Masterfile name: ",
                      current->name);
    };

    while (state.next(current)) {
        const std::string& first = state.word(1);
        const bool keyword =
            first == "beta" || first == "gamma" || first == "deltat" || first == "bdynamic" || first == "symmetry";
        if (keyword) {
            // The switches round their fractions; a word there, or a symmetry
            // beyond int32, refuses the model at its line.
            if (first == "symmetry") refuse_unless_rounded(current, state.command, 2, whole_number::round, "switch");
            if (first == "bdynamic") refuse_unless_number(current, state.command, 2, "switch");
            read_command_parameters(state.command, 2, 1, &value, status);
            // A missing or unreadable value ends the sub-block reader at once;
            // the rest of the sub-block is left to the caller.
            if (status != 0) return;
        }
        if (first == "beta") {
            newmark.beta = value;
        } else if (first == "gamma") {
            newmark.gamma = value;
        } else if (first == "deltat") {
            newmark.deltat = value;
            global_time_step = value;
            deltat_given = true;
        } else if (first == "bdynamic") {
            newmark.bdynamic = std::round(value);  // halves away from zero
        } else if (first == "symmetry") {
            const double whole = std::round(value);
            if (std::isfinite(whole) && std::fabs(whole) <= static_cast<double>(std::numeric_limits<int>::max())) {
                newmark.symmetry = static_cast<int>(whole);
                newmark.band_storage = newmark.symmetry == 1 ? -1 : 0;
            } else {
                log_line_error();  // not representable as a switch: the setting stays
            }
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            if (deltat_given) {
                numerics::log("Newmark commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed Newmark input commands present - error");
            }
            return;
        } else {
            log_in_unknown_command(current);
        }
    }
}

void init_newmark_constants(newmark_type& newmark, double& global_time_step) {
    const double b = newmark.beta;
    const double g = newmark.gamma;
    const double d = newmark.deltat;
    // Operation order fixed so the constants are reproducible to the last bit.
    newmark.inv_beta_dt2 = ((1.0 / b) / d) / d;
    newmark.gamma_dt = g * d;
    newmark.one_minus_gamma_dt = (1.0 - g) * d;
    newmark.dt2_half_minus_beta = d * d * 0.5 * (1.0 - 2.0 * b);
    newmark.gamma_over_beta_dt = (g / b) / d;
    global_time_step = d;
}

}  // namespace multibody
