/*
 * Runs a load block line by line, choosing by the first word between a sub-block callback, the
 * closing line and a logged message. An unknown line or sub-block name is logged and reading goes
 * on. A separate test caps section counts.
 */
#include "multibody/loads/load_block_lines.hpp"

#include <string>

#include "multibody/command/command_reader.hpp"
#include "numerics/log.hpp"

namespace multibody {

void read_load_block_lines(command_file_type*& current,
                           const std::function<sub_block_read(std::string_view name)>& sub_block,
                           std::string_view end_text) {
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first == "begin") {
            // The callback gets the name alone, so it has to reach the reading position through
            // what it captures.
            const sub_block_read read = sub_block(state.word(2));
            // Returns without logging end_text, since the block's own end line was not reached.
            if (read == sub_block_read::ended) return;
            if (read == sub_block_read::unknown) {
                log_command_line_line(current, "Error in command line ", "block", state.word(2));
            }
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            numerics::log(end_text);
            return;
        } else if (first == ";") {
            numerics::log("Command line ignored. Line number: ", current->line_number, " Masterfile name: ",
                          current->name);
        } else {
            log_unknown_command(current);
        }
    }
}

bool load_section_count_allowed(std::int32_t count, std::string_view what) {
    // The limit itself passes: 100000 is accepted, 100001 is logged and refused.
    if (count <= max_load_section_count) return true;
    numerics::log("*** ERROR *** Number of ", what, " above ", max_load_section_count, " - ERROR");
    return false;
}

}  // namespace multibody
