#pragma once
// The program's log: the one error unit that every subsystem writes to.
//
// A log record is written like a list-directed Fortran record: it starts with
// one blank, then the items in order. Text items are written as given; an
// integer is written in plain decimal and a real in its shortest round-trip
// decimal form. Where a number meets another item with no blank between them,
// one blank is put in, so "Line number", 12, " Masterfile name: ", "m.kmf"
// gives " Line number 12 Masterfile name: m.kmf".
//
// Until a log file is attached the records go to stderr. Records written from
// the worker thread and the GUI thread never interleave within a line.
//
// Some messages (the numerics layer, the open failure of the master model
// file) go to the standard output instead of the log: use console().
#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace numerics {

namespace detail {
// Builds one record; remembers whether the last item was a number so that
// text following a number is separated by a blank.
class record_builder {
public:
    record_builder() : text_(1, ' ') {}
    void number(long long value);
    void number(unsigned long long value);
    void number(double value);
    void number(float value);
    void add_text(std::string_view text);
    std::string take() { return std::move(text_); }

    template <class T>
    void item(const T& value) {
        if constexpr (std::same_as<T, bool>) {
            add_text(value ? "T" : "F");
        } else if constexpr (std::same_as<T, char>) {
            add_text(std::string_view(&value, 1));
        } else if constexpr (std::signed_integral<T>) {
            number(static_cast<long long>(value));
        } else if constexpr (std::unsigned_integral<T>) {
            number(static_cast<unsigned long long>(value));
        } else if constexpr (std::same_as<T, float>) {
            number(value);
        } else if constexpr (std::floating_point<T>) {
            number(static_cast<double>(value));
        } else {
            add_text(std::string_view(value));
        }
    }

private:
    void before_number();
    std::string text_;
    bool after_number_ = false;
};
void write_log_record(const std::string& record);
void write_console_record(const std::string& record);
}  // namespace detail

// Builds one record (leading blank included) from the items.
template <class... Items>
std::string log_record(const Items&... items) {
    detail::record_builder builder;
    (builder.item(items), ...);
    return builder.take();
}

// One value as a log record writes it, without the record's leading blank:
// for a number inside a text.
template <class Item>
std::string log_value(const Item& item) {
    return log_record(item).substr(1);
}

// Writes one record to the log.
template <class... Items>
void log(const Items&... items) {
    detail::write_log_record(log_record(items...));
}

// Writes one line to the log exactly as given: a formatted record (for
// instance built by numerics::format_text), so no leading blank is added.
void log_text(const std::string& line);

// Writes one record to the standard output (not to the log).
template <class... Items>
void console(const Items&... items) {
    detail::write_console_record(log_record(items...));
}

// An error line: a log record that begins, after its leading blanks, with
// "*** ERROR ***", or one that begins with "Error: " and no blank before it
// (the model translation's message lines, formatted records that name the
// cause in the translation's own words). Console records are never counted.
bool is_error_line(std::string_view record);

// Counts the error lines that the calling thread logs from the moment it is
// made. A thrower makes one before it logs the lines that name its cause (or
// before the lookup that logs them) and hands it to stop_program_after_log:
// the error then carries every error line this thread logged in between (up
// to the moment the error is made), never a line of another thread or one
// logged before. The opening of a model uses one over the whole open for the
// count its box gives.
class error_lines_since {
public:
    error_lines_since();
    // Error lines logged by this thread since construction. Only meaningful
    // on the thread that made the object.
    long long count() const;

private:
    long long start_;
};

// Writes one line to the standard output exactly as given (a formatted
// record: no leading blank is added).
void console_text(const std::string& line);

// Attaches the log to a file (created or truncated). Returns false, and keeps
// the current sink, when the file cannot be opened.
bool attach_log_file(const std::filesystem::path& path);
// Closes the log file, if any; further records go to stderr.
void detach_log_file();
// True while a log file is attached.
bool log_file_attached();
// The path of the attached log file, empty when none.
std::filesystem::path log_file_path();

// Test helper: while alive, every log and console record is kept in memory
// (and not written anywhere else). Lines are exactly as they would be written,
// leading blank included, without the line end. Captures do not nest.
class log_capture {
public:
    log_capture();
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::vector<std::string> lines() const;          // log records
    std::vector<std::string> console_lines() const;  // standard-output records
    // True when some log record contains the text.
    bool contains(std::string_view text) const;
    // Number of log records that contain the text.
    int count(std::string_view text) const;
    void clear();
};

}  // namespace numerics
