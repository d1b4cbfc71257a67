/*
 * Checks unit numbering, path splitting, folder creation and plugin loading against the real file
 * system and dynamic loader. Unit numbers come from one process-wide counter, so those checks are
 * relative to the first number taken. The folder tests work inside a scratch directory made
 * current, because relative paths resolve against it. The plugin tests load a prebuilt shared
 * library, look up entry points by name and call them through casted pointers.
 */
#include "numerics/file_units.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(FileUnits, CounterGrowsByOneAndNeverRepeats) {
    // The counter is process-wide: other tests may have taken units already.
    const int first = numerics::get_free_unit();
    EXPECT_GE(first, 11);
    EXPECT_EQ(numerics::get_free_unit(), first + 1);
    EXPECT_EQ(numerics::get_free_unit(), first + 2);

    // The outer vector has its final size before the threads start, so the captured references
    // stay valid, and each thread appends only to its own list, which needs no lock.
    std::vector<std::vector<int>> taken(4);
    std::vector<std::thread> threads;
    for (auto& list : taken)
        threads.emplace_back([&list] {
            for (int i = 0; i < 1000; ++i) list.push_back(numerics::get_free_unit());
        });
    for (auto& t : threads) t.join();
    // The set drops duplicates, so 4 threads times 1000 units give 4000 entries only if no number
    // was handed out twice.
    std::set<int> all;
    for (const auto& list : taken) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 4000u);
    EXPECT_GT(*all.begin(), first + 2);
}

TEST(FileUnits, PathDirectory) {
    // The drive letter goes, backslashes become slashes and the last separator stays, so a file
    // name can be appended directly.
    EXPECT_EQ(numerics::get_path_directory("c:\\work\\res\\f.dat"), "/work/res/");
    EXPECT_EQ(numerics::get_path_directory("res/out/f.dat  "), "res/out/");
    EXPECT_EQ(numerics::get_path_directory("f.dat"), "");
}

TEST(OutputDirectories, CreatesMissingLevelsOfTheFilesFolder) {
    k2test::scratch_dir dir;
    // Declared after dir, so it is destroyed first, while the scratch folder object still exists.
    k2test::cwd_guard guard(dir.path());
    fs::create_directories("Res");

    numerics::create_output_directories("res\\out\\f.dat");  // relative, Windows separators
    EXPECT_TRUE(fs::is_directory("Res/out"));
    // This check relies on a case-sensitive file system; elsewhere "res" would name the existing
    // "Res".
    EXPECT_FALSE(fs::exists("res"));  // the existing folder is reused, not doubled in case
    EXPECT_EQ(fs::current_path(), dir.path());

    numerics::create_output_directories("a/b/c/f.dat");
    EXPECT_TRUE(fs::is_directory("a/b/c"));
    EXPECT_FALSE(fs::exists("a/b/c/f.dat"));

    const auto before = std::distance(fs::directory_iterator("."), fs::directory_iterator());
    numerics::create_output_directories("f.dat");  // in the working directory: nothing to create
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), before);

    // The scratch path already starts with a slash, so the result has the form
    // C:\...\abs\deep\f.dat and must land under dir once the drive is dropped.
    std::string absolute = "C:" + (dir.path() / "abs/deep/f.dat").string();
    std::replace(absolute.begin(), absolute.end(), '/', '\\');
    numerics::create_output_directories(absolute);
    EXPECT_TRUE(fs::is_directory(dir.path() / "abs/deep"));

    // A level that cannot be created is passed over without an error.
    dir.write("plain.txt", "x");
    EXPECT_NO_THROW(numerics::create_output_directories("plain.txt/sub/f.dat"));
    EXPECT_EQ(fs::current_path(), dir.path());
}

using answer_function = int (*)();
using count_function = void (*)(int*);

TEST(Plugins, LoadsByResolvedNameAndMapsDllNames) {
    const fs::path plugin = k2test::plugin_dir() / "k2_test_plugin.so";
    ASSERT_TRUE(fs::exists(plugin));
    void* handle = numerics::load_dll(plugin.string() + "   ");
    ASSERT_NE(handle, nullptr);
    auto answer = reinterpret_cast<answer_function>(numerics::get_dll_procedure(handle, "k2_plugin_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    EXPECT_EQ(numerics::load_dll(k2test::plugin_dir().string() + "/no_such_plugin.so"), nullptr);
    EXPECT_EQ(numerics::load_dll(""), nullptr);

    {
        // A model names "K2_Test_Plugin.DLL" relative to its folder: found as k2_test_plugin.so.
        k2test::cwd_guard guard(k2test::plugin_dir());
        // The loader returns the same handle for a library already open, so equality shows that
        // the mixed-case name resolved to the same file.
        EXPECT_EQ(numerics::load_dll("K2_Test_Plugin.DLL"), handle);
        EXPECT_EQ(numerics::load_dll("missing.dll"), nullptr);
    }

    // "<dir>\name.dll" is also tried as <dir>/libname.so; this copy is a library
    // of its own, with its own counter.
    k2test::scratch_dir dir;
    fs::create_directories(dir.path() / "ctrl");
    fs::copy_file(plugin, dir.path() / "ctrl/libcopy.so");
    k2test::cwd_guard guard(dir.path());
    void* copy = numerics::load_dll("ctrl\\copy.dll");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, handle);
    auto count_copy = reinterpret_cast<count_function>(numerics::get_dll_procedure(copy, "k2_plugin_count"));
    auto count_first = reinterpret_cast<count_function>(numerics::get_dll_procedure(handle, "k2_plugin_count"));
    ASSERT_NE(count_copy, nullptr);
    ASSERT_NE(count_first, nullptr);
    // Each call overwrites calls with that library's own count: two calls on the copy give 2, then
    // one on the first library gives 1. A shared counter would give 3. An earlier k2_plugin_count
    // call through handle in this process would break the last check.
    int calls = 0;
    count_copy(&calls);
    count_copy(&calls);
    EXPECT_EQ(calls, 2);
    count_first(&calls);
    EXPECT_EQ(calls, 1);
}

// A symbol lookup on a handle also searches the libraries it depends on, so finding a name does
// not prove that the plugin defines it.
TEST(Plugins, ProceduresMustLiveInTheLibrary) {
    void* handle = numerics::load_dll((k2test::plugin_dir() / "k2_test_plugin.so").string());
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(numerics::get_dll_procedure(handle, "k2_plugin_answer  "), nullptr);
    // A Fortran-compiled entry point carries a trailing underscore.
    auto fortran = reinterpret_cast<answer_function>(numerics::get_dll_procedure(handle, "k2_plugin_fortran"));
    ASSERT_NE(fortran, nullptr);
    EXPECT_EQ(fortran(), 7);
    EXPECT_EQ(numerics::get_dll_procedure(handle, "k2_plugin_missing"), nullptr);
    // Names only the C library defines must not bind to it.
    for (const char* name : {"exit", "printf", "malloc", "update"})
        EXPECT_EQ(numerics::get_dll_procedure(handle, name), nullptr) << name;
    EXPECT_EQ(numerics::get_dll_procedure(nullptr, "k2_plugin_answer"), nullptr);
    EXPECT_EQ(numerics::get_dll_procedure(handle, ""), nullptr);
}

}  // namespace
