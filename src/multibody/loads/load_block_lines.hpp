#pragma once
// The line loop of the load blocks that hold sub-blocks (hydro, aerodrag):
// their own lines are the same apart from the sub-blocks and the closing text.
#include <cstdint>
#include <functional>
#include <string_view>

namespace multibody {

struct command_file_type;

// What reading a "begin <name>" line of a load block came to.
enum class sub_block_read {
    done,     // the sub-block was read
    ended,    // the model file ended inside it: the block ends too
    unknown,  // no sub-block of this block has the name
};

// Reads the lines of a load block up to its "end" line, which logs
// `end_text`. "begin <name>" lines go to `sub_block` (an unknown name is a
// command-line error), blank lines are skipped, a lone ";" is logged as
// ignored and any other line as a command-line error. Returns when the
// block ends or the model file ends inside it.
void read_load_block_lines(command_file_type*& current,
                           const std::function<sub_block_read(std::string_view name)>& sub_block,
                           std::string_view end_text);

// Most sections or section rows one load element (hydro, soil, aerodrag) may
// ask for: a count read from a model file is checked before anything is
// allocated for it.
inline constexpr std::int32_t max_load_section_count = 100000;

// True when count is at most max_load_section_count; otherwise logs
// "*** ERROR *** Number of <what> above 100000 - ERROR" and returns false.
bool load_section_count_allowed(std::int32_t count, std::string_view what);

}  // namespace multibody
