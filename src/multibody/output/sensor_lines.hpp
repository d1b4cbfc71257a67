#pragma once
// The sensor lines of an output block, read by one table-driven reader.
//
// A sensor line is "<family> <sensor> <words and numbers> ;". Each family is a
// row of the family table: its family word, the words of its two rejection
// lines, whether it offers the "only" and "#" options, and its table of sensor
// lines. A sensor-line row gives the sensor name, which line words are read as
// numbers into which parameters, how many records (channels) the line makes,
// and which further line words its first record keeps.
//
// Reading one line (the same for every family):
//  1. one record is appended and gets the family word;
//  2. the sensor name is looked up in the family's table (whole-word match);
//  3. the parameter reads run in order (each logs its own message on failure);
//  4. the record count is fixed or follows from the parameters; the further
//     records of the line are appended as default records (no family word:
//     the evaluator fills them by position after the first);
//  5. a family with the "only" option applies it to the line's records, and
//     a family with the "#" option copies the description into all of them;
//  6. an accepted line gets the sensor name and its kept words in the first
//     record; a rejected one (unknown name, failed read, bad count or "only")
//     logs the family's error line and neglect line and removes every record
//     it appended, so the set is exactly as before the line.
#include <array>
#include <span>
#include <string_view>

#include "multibody/command/command_reader.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// Most records one sensor line may make. Grid sensors take their record count
// from the line; a count beyond this (or below 1) is refused instead of
// allocated.
inline constexpr int max_sensor_line_records = 100000;

// `count` numbers from line word `first_word` on into parameters
// `first_param`.. of the line's first record. A first word of 0 marks an
// unused read; a count of 0 reads no number but still needs the line to
// reach word first_word - 1.
struct sensor_parameter_read {
    int first_word = 0;
    int count = 0;
    int first_param = 1;
};

// Run-time state a sensor keeps in its record, set when its line is accepted
// (the seed of a random generator, a counter that starts at zero).
using sensor_after_read = void (*)(result_sensor_type& first);

// Record count of a line whose count depends on it: from the line and its
// first record (parameters already read). Below 1 refuses the line; the rule
// logs its own message where the family has one.
using sensor_record_count = int (*)(const command_line_type& line, const result_sensor_type& first);

struct sensor_line_row {
    std::string_view name;
    std::array<sensor_parameter_read, 2> reads{};
    int records = 1;                           // used when count_records is null
    sensor_record_count count_records = nullptr;
    // Line words kept in the first record's words 3, 4, 5 (0: not kept; a
    // word the line does not have is kept empty).
    std::array<int, 3> kept_words{};
    sensor_after_read after_read = nullptr;    // called on the first record of an accepted line
    // False: the line takes no "only", even where its family offers it.
    bool only_option = true;
};

// A family that reads its lines itself (in place of the table-driven reader).
using sensor_line_reader = void (*)(const command_line_type& line, const command_file_type& current,
                                    output_block_type& set);

struct force_list;
struct esys_list;

// What the readers of the `force` and `esys` families look up in the open
// model: its forces and external systems (null: the model has none yet).
struct sensor_read_context {
    force_list* forces = nullptr;
    const esys_list* external_systems = nullptr;
};

// A family reader that looks up records of the open model.
using sensor_context_reader = void (*)(const command_line_type& line, const command_file_type& current,
                                       output_block_type& set, const sensor_read_context& context);

struct sensor_family_row {
    std::string_view word;          // word 1 of the line
    std::string_view error_text;    // rejection line, before "<line number> Masterfile name: <file>"
    std::string_view neglect_text;  // second rejection line
    bool only_option = false;         // the line may switch components off with "only"
    bool description_option = false;  // the words after "#" become the records' description
    std::span<const sensor_line_row> sensors;
    sensor_line_reader line_reader = nullptr;  // when set, reads the family's lines
    sensor_context_reader context_reader = nullptr;  // when set, reads them with the model's records
    // With the "#" option: the description goes to the line's first record
    // only (the channels after the first carry none).
    bool description_first_record = false;
};

// The sensor-line tables of the families built so far.
std::span<const sensor_line_row> mbdy_sensor_lines();
std::span<const sensor_line_row> aero_sensor_lines();
std::span<const sensor_line_row> aero_mr_sensor_lines();
std::span<const sensor_line_row> general_sensor_lines();
std::span<const sensor_line_row> dll_sensor_lines();
std::span<const sensor_line_row> body_sensor_lines();
std::span<const sensor_line_row> wind_sensor_lines();
std::span<const sensor_line_row> hydro_sensor_lines();

// Every family word an output block accepts, in the order the output step
// evaluates the families. A family whose sensor table is still empty rejects
// each of its lines as an unknown sensor, with its own messages.
std::span<const sensor_family_row> sensor_families();
// The row of a family word; nullptr when the word names no family.
const sensor_family_row* find_sensor_family(std::string_view word);

// Reads one sensor line of `family` into the set (see above; a family with
// its own line reader hands the line to it). `current` gives
// the line number and file name of the messages.
void read_sensor_line(const sensor_family_row& family, const command_line_type& line,
                      const command_file_type& current, output_block_type& set,
                      const sensor_read_context& context = {});

// The family readers under their own names.
void read_mbdy_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set);
void read_aero_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set);
void read_aero_mr_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set);
void read_general_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set);
void read_dll_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set);
void read_body_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set);
void read_wind_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set);
void read_hydro_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set);

}  // namespace multibody
