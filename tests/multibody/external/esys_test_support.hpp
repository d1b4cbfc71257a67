#pragma once
// Helpers of the external-system tests: a model-file text opened as the
// current command file (in a scratch folder that is the working directory
// while the object lives, so messages carry the plain name "m.kmf"), and the
// test plug-in with its call record.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "fixtures/plugins/k2_esys_plugin.hpp"
#include "multibody/command/command_reader.hpp"
#include "numerics/file_units.hpp"
#include "support/test_support.hpp"

namespace esystest {

struct command_text {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    std::unique_ptr<multibody::command_file_type> record = std::make_unique<multibody::command_file_type>();
    multibody::command_file_type* current = nullptr;

    explicit command_text(std::string_view text) {
        dir.write("m.kmf", text);
        record->name = "m.kmf";
        EXPECT_TRUE(record->open());
        current = record.get();
    }
    // Word 1 of the next line, as the caller of a block reader reads it.
    std::string next_first_word() {
        multibody::block_reader_state state;
        if (!state.next(current)) return "<eof>";
        return state.word(1);
    }
};

inline std::filesystem::path plugin_path() { return k2test::plugin_dir() / "k2_esys_plugin.so"; }

// The plug-in as the model loads it (the loader hands back the same library),
// its call record cleared.
struct plugin {
    const k2_esys_calls* calls = nullptr;
    plugin() {
        void* handle = numerics::load_dll(plugin_path().string());
        EXPECT_NE(handle, nullptr);
        auto get = reinterpret_cast<const k2_esys_calls* (*)()>(numerics::get_dll_procedure(handle, "k2_esys_plugin_calls"));
        auto reset = reinterpret_cast<void (*)()>(numerics::get_dll_procedure(handle, "k2_esys_plugin_reset"));
        EXPECT_TRUE(get && reset);
        if (reset) reset();
        if (get) calls = get();
    }
};

// "dll '<plug-in>' ;" with the path quoted, so that its case is kept.
inline std::string dll_line() { return "  dll '" + plugin_path().string() + "' ;\n"; }

}  // namespace esystest
