#pragma once
// The model command file reader.
//
// A model file and the files it includes are read line by line. Each line is
// folded to lower case outside single quotes (the quotes themselves become
// blanks), cut at its ";" terminator (the rest is a comment) and split into at
// most 25 words at blanks and TABs. "continue_in_file <name> ;" pushes an
// included file onto the include stack and "exit ;" (or the end of an
// included file) pops it again, so a block reader never sees either: it only
// follows the one current-file handle that every reader shares.
//
// Messages go to the log (numerics::log); input errors carry the line number
// and " Masterfile name: " with the name of the file being read at that
// moment, which may be an included file.
#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace multibody {

inline constexpr int max_words = 25;              // words per command line
inline constexpr std::size_t word_length = 256;   // characters kept of a word
inline constexpr std::size_t line_length = 512;   // characters kept of a line
// Deepest include nesting accepted (the master file has depth 0).
inline constexpr int max_include_depth = 32;
// Longest line that a model command file or a data file may hold (1 MiB).
// Model lines are a few dozen characters; a line without end within this bound
// is no model text (a device, a binary file), and the read ends there.
inline constexpr std::size_t max_line_characters = std::size_t{1} << 20;

// Outcome of read_bounded_line.
enum class line_read { read, end, too_long };
// Reads the next line of `in` (up to '\n', which is dropped) into `line`,
// keeping its first `keep` characters. `end` when the stream had no further
// character (its end or a read error; the stream's eof and fail bits are then
// set, as std::getline sets them); `too_long` when max_line_characters
// characters came without a line end (the stream stands after them). A last
// line without '\n' is read.
line_read read_bounded_line(std::istream& in, std::string& line, std::size_t keep);
// The end of a read that met a line without end within max_line_characters:
// logs "*** ERROR *** Line longer than 1048576 characters" followed by
// `log_place` and throws numerics::model_error with "Line longer than 1048576
// characters" followed by `stop_place` (which say where the line was).
[[noreturn]] void stop_on_long_line(std::string_view log_place, std::string_view stop_place);

struct command_line_type;

struct command_file_type {                 // one open file of the include stack
    std::string name;                      // as written in the command (trimmed)
    int unit = 0;
    int line_number = 0;                   // number of the line last read
    command_file_type* included_file = nullptr;
    command_file_type* including_file = nullptr;
    int depth = 0;                         // 0 for the master file
    // The refusal of a file that ended inside a block (the master file only),
    // made where its one line is logged and thrown when the reading ends: it
    // carries that line, not what the readers of the enclosing blocks log as
    // they return.
    std::optional<numerics::model_error> block_unfinished;

    command_file_type() = default;
    command_file_type(const command_file_type&) = delete;
    command_file_type& operator=(const command_file_type&) = delete;
    ~command_file_type();

    // Opens the file `name` for reading: the name goes through the model-path
    // resolver (relative to the working directory, case-insensitive match).
    // False when no such file exists, when it is not a regular file (a folder,
    // a device or a FIFO, which is never opened: a FIFO that nobody writes
    // would block the open) or when it cannot be opened.
    bool open();
    bool is_open() const { return stream_.is_open(); }
    // True when the last open() found the name but refused it as no regular file.
    bool not_regular_file() const { return not_regular_file_; }
    // Word 1 of the line last parsed from this file (the line of line_number), for the error lines.
    const std::string& last_command_word() const { return last_command_word_; }
    // True once the end of the file was met (every further read gives "exit ;").
    bool at_end() const { return at_end_; }
    // The path that was opened (empty before open()).
    const std::filesystem::path& path() const { return path_; }

private:
    friend void read_command_line(command_file_type*& current, std::string& line, int& reset_flag);
    friend void parse_command_line(std::string& line, command_line_type& command, command_file_type*& current);
    std::ifstream stream_;
    std::filesystem::path path_;
    bool at_end_ = false;
    bool not_regular_file_ = false;
    std::string last_command_word_;
    // The record of the file included from this one; it owns it, so popping
    // the include stack or unwinding after an error frees every record.
    std::unique_ptr<command_file_type> owned_include_;
};

struct command_line_type {
    std::array<std::string, max_words> words;   // words not found are empty; folded to lower case outside quotes
    int word_count = 0;
    const std::string& word(int i) const;       // 1-based, i in 1..25; returns an empty string outside 1..word_count
};

// The current-file handle is a `command_file_type*&` shared by all readers; parse_command_line moves it
// on continue_in_file / exit. A line longer than max_line_characters ends the read: read_command_line logs
// "*** ERROR *** Line longer than 1048576 characters in command line <n> Masterfile name: <name>" and throws
// numerics::model_error.
void read_command_line(command_file_type*& current, std::string& line, int& reset_flag);
void parse_command_line(std::string& line, command_line_type& command, command_file_type*& current);
void split_into_words(std::string_view text, command_line_type& command);   // data-file lines: no ';', no messages
void read_command_parameters(const command_line_type& command, int first_word, int count, double* values, int& status); // status 0 ok, -1 failed (messages logged)
void read_description_text(const command_line_type& command, std::string& text, std::size_t length);
void read_only_option(const command_line_type& command, std::span<int> excluded, int& status);
std::string check_on_off_word(std::string_view word, const command_file_type* current);

// One block reader's own buffers (its line, its words, its reset flag). next() reads and parses the next
// line. It returns false when the model file ended inside the block: it has then logged an error line with
// the line number and file name, and the caller must leave its loop at once (no success line).
struct block_reader_state {
    std::string line;
    command_line_type command;
    int reset_flag = 0;
    bool next(command_file_type*& current);
    const std::string& word(int i) const { return command.word(i); }
};
// " *** ERROR *** Error in command line <n> Masterfile name: <name>" for the current file.
void log_command_line_error(const command_file_type* current);
// The same line for a line whose first word the reader does not know, naming the word (word 1 of the line
// last parsed from the current file):
// " *** ERROR *** Error in command line <n> Masterfile name: <name> - unknown command: <word>" (the plain
// line when the line had no words).
void log_unknown_command(const command_file_type* current);
// The same for a later word of a known command that the reader does not know ("mbdy <word>"), named.
void log_unknown_command(const command_file_type* current, std::string_view word);
// The same for a "begin <block>" line whose block the reader does not know:
// " *** ERROR *** Error in command line <n> Masterfile name: <name> - unknown block: <block>".
void log_unknown_block(const command_file_type* current, std::string_view block);
// "<head><n> Masterfile name: <name>" for the current file, with " - unknown command: <word>" when
// `name_word` and the line last parsed had words: the shared form of the lines above.
void log_command_line_line(const command_file_type* current, std::string_view head, bool name_word);
// "<head><n> Masterfile name: <name>", with " - unknown <what>: <word>" when `word` is not empty.
void log_command_line_line(const command_file_type* current, std::string_view head, std::string_view what,
                           std::string_view word);

// Reads a block whose reader this program does not have, up to and including
// its matching "end" line (inner begin/end pairs are counted). Returns without
// a further line when the file ends inside the block (after the error line).
void skip_block(command_file_type*& current);

}  // namespace multibody
