#pragma once
// Helpers of the output tests: a scratch model file read by one block reader,
// and single sensor lines handed straight to a family reader.
#include <string>
#include <utility>
#include <vector>

#include "multibody/command/command_reader.hpp"
#include "multibody/output/output_sets.hpp"
#include "support/command_text.hpp"

namespace k2test {

// Runs `reader(current)` on a file o.kmf holding `text`: the lines after the
// block's begin line, so the first line of the text is line 1.
template <class Reader>
block_run run_block(const std::string& text, Reader reader) {
    return run_block_reader(text, "o.kmf", reader);
}

// " *** ERROR *** Error in command line <n> Masterfile name: <file>"
inline std::string line_error(int line, const std::string& file = "o.kmf") {
    return " *** ERROR *** Error in command line " + std::to_string(line) + " Masterfile name: " + file;
}

// A parsed command line, as the block reader hands it on (written without
// its ";").
inline multibody::command_line_type sensor_line(const std::string& text) {
    multibody::command_line_type line;
    multibody::split_into_words(text, line);
    return line;
}

// The command file a family reader names in its messages: line 7 of m.kmf.
inline const multibody::command_file_type& line_seven() {
    static multibody::command_file_type file;
    file.name = "m.kmf";
    file.line_number = 7;
    return file;
}

// The set and the log records after one family reader has read the given
// sensor lines, each as line 7 of m.kmf, into `set`.
struct sensor_run {
    multibody::output_block_type set;
    std::vector<std::string> log;
};
using sensor_reader = void (*)(const multibody::command_line_type&, const multibody::command_file_type&,
                               multibody::output_block_type&);
inline sensor_run read_sensor_lines(sensor_reader reader, const std::vector<std::string>& lines,
                                    multibody::output_block_type set = {}) {
    sensor_run run{std::move(set), {}};
    numerics::log_capture capture;
    for (const auto& text : lines) reader(sensor_line(text), line_seven(), run.set);
    run.log = capture.lines();
    return run;
}

}  // namespace k2test
