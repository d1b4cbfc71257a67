/*
 * Words of a command line become int32 values here by two routes. The strict one,
 * whole_number_fault, takes a word only if it is whole; the rounding one, rounded_number_fault,
 * converts the real first and turns to the strict one for words that are no number. Both hand back
 * the fault as text, or nothing, and refuse_word builds the message that stops the model from it.
 * The read_ functions deal with a missing word before they ask for its value, because the
 * functions they call take the word as present.
 */
#include "multibody/command/reader_support.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "multibody/command/command_reader.hpp"
#include "numerics/file_counts.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace multibody {

void log_in_command_line_error(const command_file_type* current) {
    log_command_line_line(current, "*** ERROR ***  in command line ", false);
}

void log_in_unknown_command(const command_file_type* current) {
    log_command_line_line(current, "*** ERROR ***  in command line ", true);
}

void log_in_unknown_command(const command_file_type* current, std::string_view word) {
    log_command_line_line(current, "*** ERROR ***  in command line ", "command", word);
}

void log_in_unknown_block(const command_file_type* current, std::string_view block) {
    log_command_line_line(current, "*** ERROR ***  in command line ", "block", block);
}

bool to_whole_number(double real, whole_number mode, std::int32_t& value) {
    // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3, where truncation
    // gives 2 and -2. A NaN stays NaN here and fails both comparisons of the negated test below,
    // so it is refused too.
    const double whole = mode == whole_number::truncate ? std::trunc(real) : std::round(real);
    // The conversion of a real beyond the int32 range has no value.
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return false;
    value = static_cast<std::int32_t>(whole);
    return true;
}

bool whole_parameter_in_range(const command_line_type& command, double parameter, whole_number mode,
                              std::int32_t& value) {
    if (to_whole_number(parameter, mode, value)) return true;
    // Such a word is no usable count or number.
    numerics::log("*** ERROR *** Error reading parameters in command line: ", command.word(1), " ", command.word(2));
    return false;
}

std::optional<std::string> whole_number_fault(std::string_view quantity, std::string_view word,
                                              std::int32_t& value) {
    numerics::value_as_written written;
    written.kind = numerics::value_as_written::number;
    written.text = std::string(word);
    // The lower bound is the int32 minimum, so negative whole numbers pass; a reader that needs a
    // positive count must test that itself.
    constexpr numerics::count_rule any_int32{std::numeric_limits<std::int32_t>::min(), false};
    if (auto fault = numerics::count_fault(quantity, written, any_int32)) return fault;
    // A whole number of the range, in whichever form it is written.
    if (const auto whole = numerics::parse_integer(word)) {
        // The rule above has already refused words outside the int32 range, so neither cast loses
        // anything. A word parse_integer does not take, such as a real form, goes through
        // parse_real instead.
        value = static_cast<std::int32_t>(*whole);
    } else {
        value = static_cast<std::int32_t>(numerics::parse_real(word).value_or(0.0));
    }
    return std::nullopt;
}

namespace {

// The one line of a word that is no whole number, naming the words before it.
[[noreturn]] void refuse_word(const command_file_type* current, const command_line_type& command, int word,
                              const std::string& fault) {
    std::string words;
    // Joins words 1 to word - 1 with single blanks: for word 3 of "body2 towertop 1.5" this gives
    // "body2 towertop". For word 1 the text stays empty.
    for (int w = 1; w < word; ++w) words += (w > 1 ? " " : "") + command.word(w);
    numerics::stop_program_logged("Error reading parameters in command line: " + words + " - the " + fault +
                                  ". Line number: " + std::to_string(current->line_number) +
                                  " Masterfile name: " + current->name);
}

// True when the command lacks word `word`, after the messages that the read
// of a missing word logs.
bool word_missing(const command_line_type& command, int word) {
    if (command.word_count >= word) return false;
    // The read is made for its messages alone; the parameter and the status are dropped.
    double parameter = 0.0;
    int status = 0;
    read_command_parameters(command, word, 1, &parameter, status);
    return true;
}

}  // namespace

std::int32_t whole_word_or_refuse(const command_file_type* current, const command_line_type& command, int word,
                                  std::string_view quantity) {
    std::int32_t value = 0;
    const std::optional<std::string> fault = whole_number_fault(quantity, command.word(word), value);
    // refuse_word does not return, so the line after it is reached only with `value` set.
    if (fault) refuse_word(current, command, word, *fault);
    return value;
}

std::optional<std::string> rounded_number_fault(std::string_view quantity, std::string_view word, whole_number mode,
                                                std::int32_t& value) {
    double real = 0.0;
    if (numerics::parse_real_kind(word, real) != numerics::value_as_written::number) {
        // A word, "nan", an infinity or a number beyond double precision.
        return whole_number_fault(quantity, word, value);
    }
    // "49.6" gives 50 when rounded and 49 when truncated; both are accepted without a fault.
    if (to_whole_number(real, mode, value)) return std::nullopt;
    // What gets here is a number whose whole part lies outside the int32 range, so its sign alone
    // tells which limit it passed. The message quotes the word as written, not the rounded value.
    return std::string(quantity) + " " + std::string(word) +
           (real > 0.0 ? " is above 2147483647" : " is below -2147483648");
}

namespace {

// Word `word` of the command (it must be there) read by rounded_number_fault,
// the model refused at its line when it gives a fault.
std::int32_t rounded_word_or_refuse(const command_file_type* current, const command_line_type& command, int word,
                                    whole_number mode, std::string_view quantity) {
    std::int32_t value = 0;
    const std::optional<std::string> fault = rounded_number_fault(quantity, command.word(word), mode, value);
    if (fault) refuse_word(current, command, word, *fault);
    return value;
}

}  // namespace

bool read_rounded_count(const command_file_type* current, const command_line_type& command, int word,
                        whole_number mode, std::string_view quantity, std::int32_t& value) {
    // Tested first because the conversion needs the word to be there; `value` keeps what the
    // caller put in it.
    if (word_missing(command, word)) return false;
    value = rounded_word_or_refuse(current, command, word, mode, quantity);
    return true;
}

void refuse_unless_number(const command_file_type* current, const command_line_type& command, int word,
                          std::string_view quantity) {
    // Any word that parse_real takes passes, with no look at its fraction or size: "1e300" goes
    // through, since the caller limits the value itself. A missing word passes as well.
    if (command.word_count < word || numerics::parse_real(command.word(word))) return;
    // Only the fault text is wanted; the number is thrown away.
    std::int32_t value = 0;
    if (const std::optional<std::string> fault = whole_number_fault(quantity, command.word(word), value)) {
        refuse_word(current, command, word, *fault);
    }
}

void refuse_unless_rounded(const command_file_type* current, const command_line_type& command, int word,
                           whole_number mode, std::string_view quantity) {
    // The result is dropped on purpose: the call is made for its refusal, and the caller reads the
    // word again with its other parameters.
    if (command.word_count >= word) rounded_word_or_refuse(current, command, word, mode, quantity);
}

bool read_whole_count(const command_file_type* current, const command_line_type& command, int word,
                      std::string_view quantity, std::int32_t& value) {
    if (word_missing(command, word)) return false;
    value = whole_word_or_refuse(current, command, word, quantity);
    return true;
}

}  // namespace multibody
