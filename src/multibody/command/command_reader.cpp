#include "multibody/command/command_reader.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "multibody/command/reader_support.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// Keywords are case-insensitive, quoted text keeps its case: fold A-Z outside
// single quotes. A quote flips the state and becomes a blank, so quotes never
// reach a word; an unclosed quote leaves the rest of the line as it is.
void lower_case_outside_quotes(std::string& line) {
    bool quoted = false;
    for (char& c : line) {
        if (c == '\'') {
            quoted = !quoted;
            c = ' ';
        } else if (!quoted && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

void clear_words(command_line_type& command) {
    for (auto& w : command.words) w.clear();
    command.word_count = 0;
}

// Where split_words was told to report its messages (parse_command_line); a
// data-file line (split_into_words) reports nothing.
struct split_messages {
    const command_file_type* file = nullptr;
    const std::string* line = nullptr;
};

// Splits text[0, end) into words at blanks and TABs (runs count as one). A
// comma does not separate words. Returns false when a 26th word was met.
bool split_words(std::string_view text, std::size_t end, command_line_type& command,
                 const split_messages& messages) {
    const bool report = messages.file != nullptr;
    auto store = [&](std::string_view word) {
        if (command.word_count == max_words) {
            if (report) {
                numerics::log("*** ERROR *** More than ", max_words, " words in line. Exceeding words ignored");
                numerics::log(" Line content: ", *messages.line);
            }
            return false;
        }
        if (word.size() > word_length) {
            if (report) {
                numerics::log("*** ERROR *** Word longer than ", static_cast<int>(word_length),
                              " characters cut in command line ", messages.file->line_number,
                              " Masterfile name: ", messages.file->name);
            }
            word = word.substr(0, word_length);
        }
        command.words[static_cast<std::size_t>(command.word_count)] = word;
        ++command.word_count;
        return true;
    };

    if (end == 0) return true;
    std::size_t pos = 0;
    for (;;) {
        // One warning per word that starts before the line's last comma.
        if (report) {
            const auto comma = text.find(',', pos);
            if (comma != std::string_view::npos && comma < end) {
                numerics::log("*** WARNING *** A comma \",\" is written within the command line. File ",
                              messages.file->name, " line nr.", messages.file->line_number);
            }
        }
        std::size_t sep = pos;
        while (sep < end && !is_separator(text[sep])) ++sep;
        if (sep >= end) return store(text.substr(pos, end - pos));
        if (sep != pos) {
            if (!store(text.substr(pos, sep - pos))) return false;
            pos = sep + 1;
        }
        if (pos >= end) return true;
        while (pos < end && is_separator(text[pos])) ++pos;
        if (pos >= end) return true;
    }
}

void remove_leading_blanks(std::string& line) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) {
        line.clear();
    } else if (first > 0) {
        line.erase(0, first);
    }
}

}  // namespace

line_read read_bounded_line(std::istream& in, std::string& line, std::size_t keep) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good()) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return line_read::end;
    }
    using traits = std::char_traits<char>;
    std::size_t count = 0;
    for (;;) {
        const traits::int_type c = buffer->sbumpc();
        if (traits::eq_int_type(c, traits::eof())) {
            in.setstate(count == 0 ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
            return count == 0 ? line_read::end : line_read::read;
        }
        if (traits::to_char_type(c) == '\n') return line_read::read;
        if (count == max_line_characters) return line_read::too_long;
        ++count;
        if (line.size() < keep) line.push_back(traits::to_char_type(c));
    }
}

void stop_on_long_line(std::string_view log_place, std::string_view stop_place) {
    const std::string what = "Line longer than " + std::to_string(max_line_characters) + " characters";
    numerics::stop_program_after_line(what + std::string(stop_place), "*** ERROR *** ", what, log_place);
}

command_file_type::~command_file_type() = default;

bool command_file_type::open() {
    const auto resolved = numerics::resolve_input_path(name);
    if (!resolved) return false;
    // The type is looked at before anything opens the file (stat, following
    // links): opening a FIFO blocks until a writer comes, and a device such
    // as /dev/zero gives one line without end.
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(*resolved, ec);
    not_regular_file_ = !regular && !ec;  // a failed stat is an open failure, not a file type
    if (!regular) return false;
    stream_.open(*resolved, std::ios::in | std::ios::binary);
    if (!stream_.is_open()) return false;
    path_ = *resolved;
    at_end_ = false;
    return true;
}

const std::string& command_line_type::word(int i) const {
    static const std::string empty;
    if (i < 1 || i > word_count) return empty;
    return words[static_cast<std::size_t>(i - 1)];
}

void read_command_line(command_file_type*& current, std::string& line, int& reset_flag) {
    if (reset_flag == -1) {
        current->line_number = 0;
        reset_flag = 0;
    }
    // One character more than a line keeps, so that a "\r" before the line
    // end is seen and dropped; the rest of a long line is skipped.
    const line_read outcome =
        current->at_end_ ? line_read::end : read_bounded_line(current->stream_, line, line_length + 1);
    if (outcome == line_read::too_long) {
        const std::string line_number = std::to_string(current->line_number + 1);
        stop_on_long_line(" in command line " + line_number + " Masterfile name: " + current->name,
                          " in command line " + line_number + " of " + current->name);
    }
    if (outcome == line_read::read) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > line_length) line.resize(line_length);
        ++current->line_number;
        lower_case_outside_quotes(line);
        return;
    }
    // The end of the file (or a read error) acts as "exit ;", which is not
    // counted as a line. The message is written once per file: a reader that
    // reads on after the end gets "exit ;" again without a further line.
    if (!current->at_end_) {
        current->at_end_ = true;
        numerics::log("*** INFO *** End of file reached. Line number", current->line_number,
                      " Masterfile name: ", current->name);
    }
    line = "exit ;";
}

void parse_command_line(std::string& line, command_line_type& command, command_file_type*& current) {
    for (;;) {
        clear_words(command);
        remove_leading_blanks(line);
        const auto semi = line.find(';');
        if (semi == std::string::npos) {
            numerics::log("*** ERROR *** No line termination in command line ", current->line_number);
        } else if (!split_words(line, semi, command, split_messages{current, &line})) {
            current->last_command_word_ = command.word(1);
            return;  // more than 25 words: not examined for continue_in_file or exit
        }

        const std::string& first = command.word(1);
        if (first == "continue_in_file") {
            const std::string& file_name = command.word(2);
            numerics::log("Main input file is continued in file :", file_name);
            if (current->depth + 1 > max_include_depth) {
                numerics::stop_program_after_line("Include depth exceeded: " + file_name, "*** ERROR *** More than ",
                                                  max_include_depth, " nested continue_in_file levels, file not read: ",
                                                  file_name, " Line number", current->line_number, " Masterfile name: ",
                                                  current->name);
            }
            auto record = std::make_unique<command_file_type>();
            record->including_file = current;
            record->name = std::string(numerics::trim_trailing_blanks(file_name));
            record->depth = current->depth + 1;
            current->included_file = record.get();
            current->owned_include_ = std::move(record);
            current = current->included_file;
            current->unit = numerics::get_free_unit();
            if (!current->open()) {
                // One line names the file and the line that includes it.
                const command_file_type* includer = current->including_file;
                if (current->not_regular_file()) {
                    numerics::stop_program_after_line(
                        "Not a regular file: " + current->name,
                        "*** ERROR *** Not a regular file (a folder, a device or a FIFO): ", current->name,
                        " Line number", includer->line_number, " Masterfile name: ", includer->name);
                }
                numerics::stop_program_after_line("Error opening file: " + current->name,
                                                  "*** ERROR *** Error opening file: ", current->name,
                                                  " (included in line", includer->line_number,
                                                  " Masterfile name: ", includer->name, ")");
            }
            // A file that includes itself, directly or through others, would
            // be read without end.
            for (const command_file_type* outer = current->including_file; outer != nullptr;
                 outer = outer->including_file) {
                std::error_code ec;
                if (std::filesystem::equivalent(outer->path_, current->path_, ec)) {
                    const command_file_type* includer = current->including_file;
                    numerics::stop_program_after_line("File includes itself: " + current->name,
                                                      "*** ERROR *** File includes itself and is not read: ",
                                                      current->name, " Line number", includer->line_number,
                                                      " Masterfile name: ", includer->name);
                }
            }
            int reset_flag = 0;
            read_command_line(current, line, reset_flag);
            continue;
        }
        if (first == "exit" && current->depth >= 1) {
            command_file_type* including = current->including_file;
            numerics::log("Main input file is returned to :", including->name);
            current = including;
            including->included_file = nullptr;
            including->owned_include_.reset();  // closes the included file
            int reset_flag = 0;
            read_command_line(current, line, reset_flag);
            continue;
        }
        current->last_command_word_ = first;
        return;
    }
}

void split_into_words(std::string_view text, command_line_type& command) {
    clear_words(command);
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return;
    text.remove_prefix(first);
    split_words(text, text.size(), command, split_messages{});
}

void read_command_parameters(const command_line_type& command, int first_word, int count, double* values,
                             int& status) {
    bool ok = true;
    if (command.word_count < first_word + count - 1) {
        numerics::log("*** ERROR *** Not correct number of parameters in command line");
        ok = false;
    } else {
        for (int i = 0; i < count; ++i) {
            const auto value = numerics::parse_real(command.word(first_word + i));
            if (!value) {
                ok = false;
                break;
            }
            values[i] = *value;
        }
    }
    if (ok) {
        status = 0;
        return;
    }
    numerics::log("*** ERROR *** Error reading parameters in command line: ", command.word(1), " ",
                  command.word(2));
    status = -1;
}

void read_description_text(const command_line_type& command, std::string& text, std::size_t length) {
    // The first word that is exactly "#" starts the description; every later
    // word follows one blank, except a further "#", which is joined on.
    text.clear();
    bool started = false;
    for (int i = 1; i <= max_words; ++i) {
        const std::string& w = command.words[static_cast<std::size_t>(i - 1)];
        if (!started) {
            started = (w == "#");
            continue;
        }
        text.resize(numerics::trim_trailing_blanks(text).size());
        if (w != "#") text += ' ';
        text += w;
        if (text.size() > length) text.resize(length);
    }
    text.resize(numerics::trim_trailing_blanks(text).size());
}

void read_only_option(const command_line_type& command, std::span<int> excluded, int& status) {
    int at = 0;
    for (int i = 1; i <= max_words; ++i) {
        if (command.words[static_cast<std::size_t>(i - 1)] == "only") {
            at = i;
            break;
        }
    }
    if (at == 0) return;
    std::int32_t n = 0;
    if (!whole_number_fault({}, command.word(at + 1), n) && n >= 1 &&
        n <= static_cast<long long>(excluded.size())) {
        std::fill(excluded.begin(), excluded.end(), -1);
        excluded[static_cast<std::size_t>(n - 1)] = 0;
        return;
    }
    numerics::log("*** ERROR *** Error reading \"only\" parameter in command line: ", command.word(1), " ",
                  command.word(2));
    status = -1;
}

std::string check_on_off_word(std::string_view word, const command_file_type* current) {
    std::string value(numerics::trim_trailing_blanks(word).substr(0, 3));
    if (value != "on" && value != "off") {
        numerics::log("*** ERROR *** Error in regarding on/off parameter in line ",
                      current != nullptr ? current->line_number : 0);
    }
    return value;
}

bool block_reader_state::next(command_file_type*& current) {
    read_command_line(current, line, reset_flag);
    parse_command_line(line, command, current);
    // Only the master file's end reaches a block reader as "exit": the end of
    // an included file has already returned to the including file. The
    // readers of the blocks around the innermost one meet the same end as
    // they return: the line is written once, by the first.
    if (current->depth == 0 && current->at_end() && command.word(1) == "exit") {
        if (!current->block_unfinished) {
            const numerics::error_lines_since lines;
            numerics::log("*** ERROR *** End of file reached inside a block. Line number", current->line_number,
                          " Masterfile name: ", current->name);
            current->block_unfinished.emplace("End of file reached inside a block: " + current->name, lines);
        }
        return false;
    }
    return true;
}

void log_command_line_line(const command_file_type* current, std::string_view head, std::string_view what,
                           std::string_view word) {
    if (!word.empty()) {
        numerics::log(head, current->line_number, " Masterfile name: ", current->name, " - unknown ", what, ": ",
                      word);
    } else {
        numerics::log(head, current->line_number, " Masterfile name: ", current->name);
    }
}

void log_command_line_line(const command_file_type* current, std::string_view head, bool name_word) {
    log_command_line_line(current, head, "command", name_word ? std::string_view(current->last_command_word()) : "");
}

void log_command_line_error(const command_file_type* current) {
    log_command_line_line(current, "*** ERROR *** Error in command line ", false);
}

void log_unknown_command(const command_file_type* current) {
    log_command_line_line(current, "*** ERROR *** Error in command line ", true);
}

void log_unknown_command(const command_file_type* current, std::string_view word) {
    log_command_line_line(current, "*** ERROR *** Error in command line ", "command", word);
}

void log_unknown_block(const command_file_type* current, std::string_view block) {
    log_command_line_line(current, "*** ERROR *** Error in command line ", "block", block);
}

void skip_block(command_file_type*& current) {
    block_reader_state state;
    int open_blocks = 0;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first == "begin") {
            ++open_blocks;
        } else if (first == "end") {
            if (open_blocks == 0) return;
            --open_blocks;
        }
    }
}

}  // namespace multibody
