/*
 * Parses one turbulence export sub-block line by line until its "end" line, keeping per velocity
 * component the file name and a flag that it was named.
 */
#include "multibody/wind/turbulence_export.hpp"

#include <string_view>

#include "multibody/command/reader_support.hpp"
#include "multibody/wind/turbulence_support.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"

namespace multibody {

bool read_turbulence_export(command_file_type*& current, turbulence_export_type& input) {
    static constexpr std::string_view commands[3] = {"filename_u", "filename_v", "filename_w"};
    // Only the flags are reset: file_names and units keep what an earlier reading left, so an
    // entry means something only where named is -1.
    input.named = {0, 0, 0};
    bool given = false;
    block_reader_state state;
    bool ended = false;
    while (!ended) {
        if (!state.next(current)) return false;  // end of the model file: logged by the line reader
        const std::string& first = state.word(1);
        bool known = false;
        for (int c = 0; c < 3; ++c) {
            if (first != commands[c]) continue;
            input.file_names[c] = state.word(2).substr(0, word_length);
            input.named[c] = -1;
            given = true;
            known = true;
        }
        if (known || first.empty()) continue;
        if (first == "end") {
            ended = true;
        } else {
            log_in_unknown_command(current);
        }
    }
    if (!given) {
        numerics::log("*** ERROR *** Not all needed Turbulence Export commands present - error");
        return false;
    }
    // Units are taken only after "end" and the check above, so an incomplete sub-block reserves
    // none. A component named twice keeps its last name and takes one unit.
    for (int c = 0; c < 3; ++c) {
        if (input.named[c] == -1) input.units[c] = numerics::get_free_unit();
    }
    numerics::log("Turbulence Export commands read with succes");
    return true;
}

}  // namespace multibody
