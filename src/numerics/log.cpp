/*
 * Joins items into one text record and sends it to a single place at a time: the capture buffer
 * while one is active, else the log file or stderr, or the standard output for console records.
 * The shared state sits behind one mutex, which each function that touches it takes for itself, so
 * none of them may call another while holding it. Error lines are counted per thread before the
 * destination is chosen, so captured records count as well.
 */
#include "numerics/log.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string_view>

namespace numerics {
namespace {

struct log_state {
    std::mutex mutex;
    std::ofstream file;
    std::filesystem::path path;
    bool capturing = false;
    std::vector<std::string> captured;
    std::vector<std::string> captured_console;
};

constexpr std::string_view error_prefix = "*** ERROR ***";
constexpr std::string_view translation_error_prefix = "Error: ";

// The error lines this thread has logged: each thread's count is its own, so
// a line of the worker never stands for one of the window's thread.
thread_local long long thread_error_lines = 0;

// The state is built on first use, which C++ makes thread-safe, so a record logged during static
// initialisation elsewhere finds it ready.
log_state& state() {
    static log_state s;
    return s;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

template <class T>
void append_chars(std::string& record, T value) {
    // The shortest round-trip form of a double needs at most 24 characters, so the conversion
    // cannot run out of room and its error code is not checked.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    record.append(buffer, result.ptr);
}

}  // namespace

namespace detail {

// A record starts with one blank, so a leading number gets no second one: items 12 and 7 give " 12
// 7".
void record_builder::before_number() {
    if (!text_.empty() && !is_blank(text_.back())) text_.push_back(' ');
}
void record_builder::number(long long value) {
    before_number();
    append_chars(text_, value);
    after_number_ = true;
}
void record_builder::number(unsigned long long value) {
    before_number();
    append_chars(text_, value);
    after_number_ = true;
}
void record_builder::number(double value) {
    before_number();
    append_chars(text_, value);
    after_number_ = true;
}
void record_builder::number(float value) {
    before_number();
    append_chars(text_, value);
    after_number_ = true;
}
void record_builder::add_text(std::string_view text) {
    if (after_number_ && !text.empty() && !is_blank(text.front())) text_.push_back(' ');
    after_number_ = false;
    text_.append(text);
}

void write_log_record(const std::string& record) {
    // The counter belongs to the calling thread and needs no lock.
    if (is_error_line(record)) ++thread_error_lines;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.capturing) {
        s.captured.push_back(record);
    } else if (s.file.is_open()) {
        s.file << record << '\n';
        // Flushing after each record keeps the lines already logged in the file if the program
        // ends abruptly.
        s.file.flush();
    } else {
        std::cerr << record << '\n';
    }
}

void write_console_record(const std::string& record) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.capturing) {
        s.captured_console.push_back(record);
    } else {
        std::cout << record << '\n' << std::flush;
    }
}

}  // namespace detail

bool is_error_line(std::string_view record) {
    if (record.starts_with(translation_error_prefix)) return true;
    // A blank or empty record gives npos, which must be tested before substr, since substr throws
    // for a start past the end.
    const std::size_t first = record.find_first_not_of(" \t");
    return first != std::string_view::npos && record.substr(first).starts_with(error_prefix);
}

error_lines_since::error_lines_since() : start_(thread_error_lines) {}

long long error_lines_since::count() const { return thread_error_lines - start_; }

void console_text(const std::string& line) { detail::write_console_record(line); }

void log_text(const std::string& line) { detail::write_log_record(line); }

bool attach_log_file(const std::filesystem::path& path) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The new file is opened into a local stream first, so a failed open leaves the current file
    // and path as they were.
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file) return false;
    if (s.file.is_open()) s.file.close();
    s.file = std::move(file);
    s.path = path;
    return true;
}

void detach_log_file() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file.is_open()) s.file.close();
    s.path.clear();
}

bool log_file_attached() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.file.is_open();
}

std::filesystem::path log_file_path() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.path;
}

log_capture::log_capture() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.capturing = true;
    s.captured.clear();
    s.captured_console.clear();
}

log_capture::~log_capture() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // An attached file stays open during a capture, so later records go to it again.
    s.capturing = false;
    s.captured.clear();
    s.captured_console.clear();
}

std::vector<std::string> log_capture::lines() const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.captured;
}

std::vector<std::string> log_capture::console_lines() const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.captured_console;
}

// The lock is left to count(); taking it here too would deadlock, as std::mutex is not recursive.
bool log_capture::contains(std::string_view text) const { return count(text) > 0; }

// Counts records, not occurrences: a line holding the text twice adds one.
int log_capture::count(std::string_view text) const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    int n = 0;
    for (const auto& line : s.captured)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

void log_capture::clear() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.captured.clear();
    s.captured_console.clear();
}

}  // namespace numerics
