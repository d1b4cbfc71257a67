#pragma once
// Helpers of the output tests: a scratch model file read by one block reader,
// and single sensor lines handed straight to a family reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "multibody/command/command_reader.hpp"
#include "multibody/output/output_sets.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace k2test {

struct block_run {
    std::vector<std::string> log;  // log records of the reader
    std::string next_word;         // word 1 of the first line left to the caller ("exit" at the end of the file)
};

// Runs `reader(current)` on a file o.kmf holding `text`: the lines after the
// block's begin line, so the first line of the text is line 1.
template <class Reader>
block_run run_block(const std::string& text, Reader reader) {
    scratch_dir dir;
    dir.write("o.kmf", text);
    cwd_guard cwd(dir.path());
    auto master = std::make_unique<multibody::command_file_type>();
    master->name = "o.kmf";
    EXPECT_TRUE(master->open());
    multibody::command_file_type* current = master.get();
    block_run run;
    {
        numerics::log_capture capture;
        reader(current);
        run.log = capture.lines();
    }
    numerics::log_capture quiet;  // the end-of-file note of the master file is not the reader's
    multibody::block_reader_state state;
    state.next(current);
    run.next_word = state.word(1);
    return run;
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

}  // namespace k2test
