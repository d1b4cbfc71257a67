#pragma once
// The common loop of the dynamic-stall sub-block readers of the aero block:
// one keyword per line with its values in the following words; a blank first
// word is skipped; "end" finishes the sub-block; an unknown keyword is an
// error line and reading goes on. A value that cannot be read (the parameter
// reader has logged it) ends the reading of values: the remaining lines of the
// sub-block are passed over up to and including its "end", so that the aero
// block reader resumes after the sub-block and is not closed by that "end".
// When the model file ends inside the sub-block the line reader has logged it
// and the loop leaves at once.
#include <string>

#include "multibody/command/command_reader.hpp"

namespace multibody::dynstall_detail {

enum class line_result { read, unknown, failed };

// One value of word `word` as a double; false after the parameter reader's message.
inline bool read_value(const command_line_type& command, int word, double& value) {
    int status = 0;
    double v = 0.0;
    read_command_parameters(command, word, 1, &v, status);
    if (status != 0) return false;
    value = v;
    return true;
}

// handle(command) reads one keyword line; at_end() writes the end line.
template <class Handle, class AtEnd>
void read_sub_block(command_file_type*& current, Handle&& handle, AtEnd&& at_end) {
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        if (first == "end") {
            at_end();
            return;
        }
        switch (handle(state.command)) {
            case line_result::read:
                break;
            case line_result::unknown:
                log_unknown_command(current);
                break;
            case line_result::failed:
                skip_block(current);
                return;
        }
    }
}

}  // namespace multibody::dynstall_detail
