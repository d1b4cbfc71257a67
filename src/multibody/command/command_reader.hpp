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
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace multibody {

inline constexpr int max_words = 25;              // words per command line
inline constexpr std::size_t word_length = 256;   // characters kept of a word
inline constexpr std::size_t line_length = 512;   // characters kept of a line
// Deepest include nesting accepted (the master file has depth 0).
inline constexpr int max_include_depth = 32;

struct command_line_type;

struct command_file_type {                 // one open file of the include stack
    std::string name;                      // as written in the command (trimmed)
    int unit = 0;
    int line_number = 0;                   // number of the line last read
    command_file_type* included_file = nullptr;
    command_file_type* including_file = nullptr;
    int depth = 0;                         // 0 for the master file
    bool block_unfinished = false;         // the file ended inside a block (the master file only)

    command_file_type() = default;
    command_file_type(const command_file_type&) = delete;
    command_file_type& operator=(const command_file_type&) = delete;
    ~command_file_type();

    // Opens the file `name` for reading: the name goes through the model-path
    // resolver (relative to the working directory, case-insensitive match).
    // False when no such file exists or it cannot be opened.
    bool open();
    bool is_open() const { return stream_.is_open(); }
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
// on continue_in_file / exit.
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

// Reads a block whose reader this program does not have, up to and including
// its matching "end" line (inner begin/end pairs are counted). Returns without
// a further line when the file ends inside the block (after the error line).
void skip_block(command_file_type*& current);

}  // namespace multibody
