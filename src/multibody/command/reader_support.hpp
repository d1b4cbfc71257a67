#pragma once
// Small helpers shared by the readers of the structure block and its
// sub-blocks: their line message and the whole numbers they take from
// command parameters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace multibody {

struct command_file_type;
struct command_line_type;

// " *** ERROR ***  in command line <n> Masterfile name: <name>" (two blanks
// after the stars) for the file being read.
void log_in_command_line_error(const command_file_type* current);
// The same line for a line whose first word the reader does not know, naming
// the word: " *** ERROR ***  in command line <n> Masterfile name: <name> -
// unknown command: <word>".
void log_in_unknown_command(const command_file_type* current);
// The same naming `word`, a later word of a known command ("mbdy <word>").
void log_in_unknown_command(const command_file_type* current, std::string_view word);
// The same line for a "begin <block>" line whose block the reader does not
// know: "... Masterfile name: <name> - unknown block: <block>".
void log_in_unknown_block(const command_file_type* current, std::string_view block);

// How a parameter read as a real becomes a whole number.
enum class whole_number { truncate, round };

// Converts a real to int32 the given way; false when the whole number lies
// outside the int32 range (or the real is not a number).
bool to_whole_number(double real, whole_number mode, std::int32_t& value);

// A word of the model file that stands for a count, a node, a body, a set, a
// blade or an index is read by one rule, however the number is written: a
// whole number of the int32 range ("2", "2.0" and "2e0" give 2). Nothing when
// `word` is one (it is stored in `value`); else the fault as a refusal names
// it, as the counts of the data files are named: "<quantity> <word> is not a
// whole number" (a fraction, a word, "nan"), "... is above 2147483647" or
// "... is below -2147483648" ("1e308", "inf", "-2147483649"). `value` is then
// unchanged.
std::optional<std::string> whole_number_fault(std::string_view quantity, std::string_view word,
                                              std::int32_t& value);

// Word `word` of the command, a line of `current`, read by that rule. Any
// other word stands for no body, node or set of the model, and read on, the
// lines after it would be taken for other commands: the model is refused
// (stop_program_logged) with "*** ERROR *** Error reading parameters in
// command line: <the words before it> - the <fault>. Line number: <n>
// Masterfile name: <name>" ("body2 towertop - the node 1.5 is not a whole
// number ..."). The word must be there.
std::int32_t whole_word_or_refuse(const command_file_type* current, const command_line_type& command, int word,
                                  std::string_view quantity);

// The same when the command may lack the word: false, its messages logged as
// read_command_parameters logs them and `value` unchanged, when the command
// has fewer words.
bool read_whole_count(const command_file_type* current, const command_line_type& command, int word,
                      std::string_view quantity, std::int32_t& value);

// A word that a reader rounds or truncates to a whole number on purpose (a
// section count that takes "49.4", a switch, a frame, a code): its fraction
// goes the way `mode` says, as before, and the rest follows the one rule.
// Nothing when `word` is a real whose whole number (after that rounding) lies
// in the int32 range (stored in `value`); else the fault as the refusal names
// it: "<quantity> <word> is not a whole number" (a word, "nan"), "... is above
// 2147483647" or "... is below -2147483648" ("1e308", "inf",
// "2147483647.5" rounded). `value` is then unchanged.
std::optional<std::string> rounded_number_fault(std::string_view quantity, std::string_view word, whole_number mode,
                                                std::int32_t& value);

// Word `word` of the command read that way, refused as whole_word_or_refuse
// refuses; when the command lacks the word as read_whole_count: false, the
// messages of the missing word logged and `value` unchanged.
bool read_rounded_count(const command_file_type* current, const command_line_type& command, int word,
                        whole_number mode, std::string_view quantity, std::int32_t& value);

// For a command of several parameters read at once (read_command_parameters),
// its whole-number word `word` is checked first, when the command has it: a
// word that is no such number refuses the model at its line before the read
// could log the plain "Error reading parameters" line and the reading go on.
// A missing word is left to the read's own messages.
void refuse_unless_rounded(const command_file_type* current, const command_line_type& command, int word,
                           whole_number mode, std::string_view quantity);

// The same check for a word whose reader limits its rounded value to the
// int32 range (a switch, a choice, an element number that a huge number
// still sets): any number of double precision is taken as before, and only a
// word that is no number ("two", "nan", "inf", "1e400") refuses the model, its
// fault named as whole_number_fault names it.
void refuse_unless_number(const command_file_type* current, const command_line_type& command, int word,
                          std::string_view quantity);

// Converts a parameter already read (read_command_parameters) to int32 the
// given way; a value outside the int32 range is refused like an unreadable
// word ("*** ERROR *** Error reading parameters in command line: " and words
// 1 and 2). False after a failure, its line logged; `value` then unchanged.
bool whole_parameter_in_range(const command_line_type& command, double parameter, whole_number mode,
                              std::int32_t& value);

}  // namespace multibody
