#pragma once
// Helpers for tests: fixture paths, scratch folders and small text files.
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace k2test {

// The root of the source tree.
std::filesystem::path source_dir();
// The folder tests/fixtures of the source tree.
std::filesystem::path fixtures_dir();
// The folder in which the test plug-ins are built.
std::filesystem::path plugin_dir();

// A fresh, empty scratch folder that is removed with the object. It does not
// change the working directory; use cwd_guard for that.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes a text file below the folder (creating parent folders) and returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view text) const;

private:
    std::filesystem::path path_;
};

// Restores the working directory when it goes out of scope.
class cwd_guard {
public:
    cwd_guard() : saved_(std::filesystem::current_path()) {}
    explicit cwd_guard(const std::filesystem::path& go_to) : cwd_guard() { std::filesystem::current_path(go_to); }
    ~cwd_guard() { std::filesystem::current_path(saved_); }
    cwd_guard(const cwd_guard&) = delete;
    cwd_guard& operator=(const cwd_guard&) = delete;

private:
    std::filesystem::path saved_;
};

// Reads a whole text file.
std::string read_file(const std::filesystem::path& path);

// The parts one after the other, built by appending. GCC 12 takes the
// standard library's copies in a `"literal" + std::string` or a string
// assignment for overflowing or overlapping ones when it inlines them (its
// bugs 105329 and 105651); appending raises none of these false warnings.
std::string joined(std::initializer_list<std::string_view> parts);

// Registers a call that runs once the last test of the process has ended,
// before the leak check (test_support.cpp says why the check runs then). A
// test process that starts threads of an outside library which end by
// themselves stops them here.
void at_end_of_tests(std::function<void()> call);

}  // namespace k2test
