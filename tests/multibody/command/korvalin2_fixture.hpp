#pragma once
// A scratch model file read by one korvalin2 reader. The text holds the lines after the block's "begin" line
// (that line is consumed by the caller of a block reader), so the first line of the text is line 1 of k.kmf.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "multibody/command/command_reader.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace k2test {

struct korvalin2_run {
    std::vector<std::string> log;   // log records of the reader
    std::string next_word;          // word 1 of the first line left to the caller ("exit" at the end of the file)
    bool file_goes_on = true;       // what a sub-block reader returned
};

// Runs `reader(current)` on a file holding `text`; the reader returns the sub-block readers' result, or void.
template <class Reader>
korvalin2_run run_reader(const std::string& text, Reader reader) {
    scratch_dir dir;
    dir.write("k.kmf", text);
    cwd_guard cwd(dir.path());
    auto master = std::make_unique<multibody::command_file_type>();
    master->name = "k.kmf";
    EXPECT_TRUE(master->open());
    multibody::command_file_type* current = master.get();
    korvalin2_run run;
    {
        numerics::log_capture capture;
        if constexpr (std::is_void_v<decltype(reader(current))>) {
            reader(current);
        } else {
            run.file_goes_on = reader(current);
        }
        run.log = capture.lines();
    }
    if (run.file_goes_on) {
        numerics::log_capture quiet;  // the end-of-file note of the master file is not the reader's
        multibody::block_reader_state state;
        state.next(current);
        run.next_word = state.word(1);
    }
    return run;
}

// The reader's error line for line n of k.kmf.
inline std::string line_error(int line) {
    return " *** ERROR *** Error in command line " + std::to_string(line) + " Masterfile name: k.kmf";
}

}  // namespace k2test
