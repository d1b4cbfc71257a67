#pragma once
// A model-file text opened as the current command file, for block readers
// whose "begin" line the caller has already read. The file lies in a scratch
// folder that is the working directory while the object lives, so messages
// carry the plain name "m.kmf" and relative data-file names resolve there.
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "multibody/command/command_reader.hpp"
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

}  // namespace k2test
