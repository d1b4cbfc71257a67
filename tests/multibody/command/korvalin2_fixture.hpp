#pragma once
// A scratch model file read by one korvalin2 reader. The text holds the lines after the block's "begin" line
// (that line is consumed by the caller of a block reader), so the first line of the text is line 1 of k.kmf.
#include <cstdint>
#include <string>

#include "support/command_text.hpp"

namespace k2test {

using korvalin2_run = block_run;

// Runs `reader(current)` on a file k.kmf holding `text`; the reader returns the sub-block readers' result, or void.
template <class Reader>
korvalin2_run run_reader(const std::string& text, Reader reader) {
    return run_block_reader(text, "k.kmf", reader);
}

// Each run of a sub-block reader starts with the block's all-needed flag as given and reports what it became.
struct flagged_run {
    korvalin2_run run;
    std::int32_t all_needed;
};

// Runs `reader(current, all_needed)` on a file k.kmf holding `text`, the flag starting at `flag`.
template <class Reader>
flagged_run run_flagged(const std::string& text, std::int32_t flag, Reader reader) {
    flagged_run result{{}, flag};
    result.run = run_reader(text, [&](multibody::command_file_type*& current) {
        return reader(current, result.all_needed);
    });
    return result;
}

// The reader's error line for line n of k.kmf.
inline std::string line_error(int line) {
    return " *** ERROR *** Error in command line " + std::to_string(line) + " Masterfile name: k.kmf";
}

}  // namespace k2test
