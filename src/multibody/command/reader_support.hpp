#pragma once
// Small helpers shared by the readers of the structure block and its
// sub-blocks: their line message and the whole numbers they take from
// command parameters.
#include <cstdint>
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

// Reads word `word` of the command as a real (read_command_parameters) and
// converts it to int32, truncating toward zero or rounding halves away from
// zero. A value outside the int32 range is refused like an unreadable word
// ("*** ERROR *** Error reading parameters in command line: " and words 1 and
// 2). False after a failure, whose messages are logged; `value` is then
// unchanged.
bool read_whole_parameter(const command_line_type& command, int word, whole_number mode, std::int32_t& value);

// Reads word `word` of the command, a line of `current`, as a count, a node
// or a set number: a real (read_command_parameters) that is a whole number
// ("2" and "2.0" give 2) of the int32 range. A number with a fraction stands
// for no body, node or set of the model: the model is refused
// (stop_program_logged) with "*** ERROR *** Error reading parameters in
// command line: <the words before it> - the <quantity> <word> is not a whole
// number. Line number: <n> Masterfile name: <name>" ("body2 towertop - the
// node 1.5 ..."). Other failures as read_whole_parameter: false, their
// messages logged, `value` unchanged.
bool read_whole_count(const command_file_type* current, const command_line_type& command, int word,
                      std::string_view quantity, std::int32_t& value);

// The refusal of read_whole_count for a word already read as `parameter`:
// returns when it is a whole number (or not finite, which the caller's
// conversion reports), else refuses the model with that line.
void refuse_fraction(const command_file_type* current, const command_line_type& command, int word,
                     std::string_view quantity, double parameter);

// The conversion step of read_whole_parameter for a parameter already read.
bool whole_parameter_in_range(const command_line_type& command, double parameter, whole_number mode,
                              std::int32_t& value);

}  // namespace multibody
