#pragma once
// A model-file text opened as the current command file, for block readers whose "begin" line the caller has
// already read, and a run of one such reader on a text. The file lies in a scratch folder that is the working
// directory while the object lives, so messages carry the plain file name and relative data-file names
// resolve there.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "multibody/command/command_reader.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace k2test {

struct command_text {
    scratch_dir dir;
    cwd_guard cwd{dir.path()};
    std::unique_ptr<multibody::command_file_type> record = std::make_unique<multibody::command_file_type>();
    multibody::command_file_type* current = nullptr;

    explicit command_text(std::string_view text, std::string_view name = "m.kmf") {
        dir.write(name, text);
        record->name = std::string(name);
        EXPECT_TRUE(record->open());
        current = record.get();
    }

    // Words of the next line, as the caller of a block reader reads it.
    std::string next_first_word() {
        multibody::block_reader_state state;
        if (!state.next(current)) return "<eof>";
        return state.word(1);
    }
};

struct block_run {
    std::vector<std::string> log;  // log records of the reader
    std::string next_word;         // word 1 of the first line left to the caller ("exit" at the end of the file)
    bool file_goes_on = true;      // what the reader returned, when it returns whether the file goes on
};

// Runs `reader(current)` on a file `name` holding `text`: the lines after the block's "begin" line, so the
// first line of the text is line 1. The reader returns whether the file goes on, or nothing; the next line
// is read only when the file goes on.
template <class Reader>
block_run run_block_reader(std::string_view text, std::string_view name, Reader reader) {
    command_text file(text, name);
    block_run run;
    {
        numerics::log_capture capture;
        if constexpr (std::is_void_v<decltype(reader(file.current))>) {
            reader(file.current);
        } else {
            run.file_goes_on = reader(file.current);
        }
        run.log = capture.lines();
    }
    if (run.file_goes_on) {
        numerics::log_capture quiet;  // the end-of-file note of the master file is not the reader's
        multibody::block_reader_state state;
        state.next(file.current);
        run.next_word = state.word(1);
    }
    return run;
}

// The log of `reader(current)` on a file `name` holding `text` when the reader refuses the model: it throws
// numerics::model_error carrying every error line it logged. A reader that returns fails the test.
template <class Reader>
std::vector<std::string> refusal_lines(std::string_view text, std::string_view name, Reader reader) {
    command_text file(text, name);
    numerics::log_capture capture;
    try {
        reader(file.current);
        ADD_FAILURE() << "the reader did not refuse the model";
    } catch (const numerics::model_error& error) {
        EXPECT_EQ(error.logged_error_lines(), static_cast<long long>(capture.lines().size()));
    }
    return capture.lines();
}

}  // namespace k2test
