#pragma once
// Output sets and their sensor records.
//
// An output set is one "output" block of the model file (or one
// "output_at_time" block, or the output list of a controller DLL): the name of
// its result file, the data format that selects its writer, the window of
// output steps in which it records, and its sensor records. One record is one
// output channel: a sensor line that names a quantity with several components
// becomes one record per component, in the order its family reader appends
// them.
//
// Index conventions: the routines and the record text speak of records
// 1..nsensors() (the channel order of the result files); the container is a
// std::vector, so record i is sensors[i - 1].
//
// Text fields are kept trimmed; the constants below are the field lengths the
// writers cut to or pad to. Logical fields are int32: -1 true, 0 false.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "multibody/output/aero/aero_sensor_memory.hpp"
#include "multibody/output/aero/output_value.hpp"

namespace multibody {

inline constexpr int sensor_word_count = 25;
inline constexpr int sensor_param_count = 25;
inline constexpr std::size_t sensor_word_length = 256;
inline constexpr std::size_t sensor_description_length = 256;
inline constexpr std::size_t output_file_name_length = 256;
inline constexpr std::size_t value_description_length = 512;
inline constexpr std::size_t value_name_length = 30;
inline constexpr std::size_t value_unit_length = 10;

// Writer state of the velk_ascii text result files. Created by the "buffer"
// command of an output block or by the writer when the set is opened; the set
// owns it. A state destroyed while its files are open (a run ended by a model
// error) writes the rows it holds and closes its files, so nothing recorded is
// lost.
struct result_buffer_type {
    std::int32_t buffer_scans = 3000;        // scans the buffer holds
    std::vector<float> scan_buffer;          // buffer_scans x channels, row by row (scan r at (r-1) channels)
    std::int32_t row = 0;                    // current row of scan_buffer
    std::int32_t sel_unit = 0;               // unit of the ".sel" file
    std::int32_t sel_open = 0;               // logical: header written, channel list not yet
    std::vector<std::string> channel_lines;  // one per channel, built at the first output step
    std::int32_t dat_unit = 0;               // unit of the ".dat" file
    // Kept by the writer from "open" to "close".
    std::int32_t opened = 0;                 // logical: opened and not yet closed
    std::int32_t channels = 0;               // columns of scan_buffer: nchannels at "open"
    std::string sel_name, dat_name;          // the files' names, for the messages
    std::ofstream sel_file, dat_file;

    result_buffer_type() = default;
    result_buffer_type(const result_buffer_type&) = delete;
    result_buffer_type& operator=(const result_buffer_type&) = delete;
    ~result_buffer_type();
};

// Writer state of the velk_binary and tarv_int result files (the whole series
// is kept and written when the set closes); the set owns it. A velk_binary
// state destroyed while its files are open writes the scans it holds.
struct result_series_type {
    std::vector<float> series;               // scans x channels, channel by channel (channel k at (k-1) scans)
    std::int32_t row = 0;                    // current scan
    std::int32_t sel_unit = 0;
    std::int32_t sel_open = 0;               // logical
    std::vector<std::string> channel_lines;
    std::vector<double> scales;              // one per channel, computed at close
    std::int32_t dat_unit = 0;
    // Kept by the writer from "open" to "close".
    std::int32_t opened = 0;                 // logical: opened and not yet closed
    std::int32_t scans = 0;                  // S: rows of series, fixed at "open"
    std::int32_t channels = 0;               // columns of series: nchannels at "open"
    std::int32_t dropped_logged = 0;         // logical: values beyond the series were reported
    std::string sel_name, dat_name;
    std::ofstream sel_file, dat_file;

    result_series_type() = default;
    result_series_type(const result_series_type&) = delete;
    result_series_type& operator=(const result_series_type&) = delete;
    ~result_series_type();
};

// One sensor record, that is one output channel.
struct result_sensor_type {
    std::int32_t channel = 0;  // 1..nchannels once numbered; a switched-off record keeps 0
    // Word 1 the family word, word 2 the sensor name, further words as the
    // family reader stores them. Empty means "no word": the further records
    // of a multi-component line carry no family word, so no evaluator takes
    // them as sensors of their own.
    std::array<std::string, sensor_word_count> words{};
    // Numeric parameters of the line in order; a family may keep run-time
    // state in a slot its line does not fill.
    std::array<double, sensor_param_count> params{};
    std::string description;       // the text after "#" on the line
    std::int32_t switched_off = 0; // logical: excluded by the line's "only" option
    std::int32_t random_state = 0; // state of the random generator of a "random" sensor

    // 1-based access, as the sensor lines number their words and parameters.
    std::string& word(int i) { return words[static_cast<std::size_t>(i - 1)]; }
    const std::string& word(int i) const { return words[static_cast<std::size_t>(i - 1)]; }
    double& param(int i) { return params[static_cast<std::size_t>(i - 1)]; }
    double param(int i) const { return params[static_cast<std::size_t>(i - 1)]; }
};

// One output set.
struct output_block_type {
    std::vector<result_sensor_type> sensors;  // records 1..nsensors() in channel order
    std::int32_t nchannels = 0;               // records not switched off; set by number_active_sensors
    std::string filename = "default";         // result file name; the writers add extensions
    std::string data_format = "velk_ascii";   // writer selector
    std::int32_t first_step = 1;              // first output step recorded
    std::int32_t last_step = 0;               // last output step recorded; 0: no last step
    std::unique_ptr<result_buffer_type> ascii_state;
    std::unique_ptr<result_series_type> binary_state;
    std::unique_ptr<result_series_type> tarv_state;
    double at_time = 0.0;                     // output_at_time sets: time of the radial output [s]
    std::string at_kind;                      // output_at_time sets: kind word of the block ("aero")
    std::int32_t dll_capacity = 0;            // DLL output lists: entries of dll_values
    // DLL output lists: the values exchanged with the controller DLL, by
    // channel. Allocated once by the DLL's initialisation and never resized
    // afterwards, since the DLL exchange holds it by address.
    std::vector<output_value_type> dll_values;

    std::int32_t nsensors() const { return static_cast<std::int32_t>(sensors.size()); }
    result_sensor_type& sensor(int i) { return sensors[static_cast<std::size_t>(i - 1)]; }
    const result_sensor_type& sensor(int i) const { return sensors[static_cast<std::size_t>(i - 1)]; }
};

// A list of sets, one per block in file order. A deque, so that appending a
// set never moves the sets (and their DLL exchange arrays) already in it.
using output_set_list = std::deque<output_block_type>;

// The two lists of one open model: the "output" blocks and the
// "output_at_time" blocks. They live as long as the model.
struct output_lists {
    output_set_list output_sets;
    output_set_list output_at_time_sets;
    // What the "aero" sensors keep from one output step to the next.
    aero_sensor_memory aero_memory;
};

// Appends one default set to the list and returns it (the new last set); the
// earlier sets stay where they are.
output_block_type& append_output_set(output_set_list& output_sets);
output_block_type& append_output_at_time_set(output_set_list& output_at_time_sets);

// Appends n default records; returns the 1-based index of the first new one
// (nsensors() + 1 as it was before the call). Records already there keep
// their order and contents.
int grow_sensor_list(output_block_type& set, int n);

// Removes the last n records - the ones the failing reader has just
// appended. A set of one record or none becomes empty whatever n is; n beyond
// the count empties the set.
void shrink_sensor_list(output_block_type& set, int n);

// Numbers the channels: the records not switched off get 1, 2, ... in record
// order, switched-off records keep their channel; nchannels := the count.
void number_active_sensors(output_block_type& set);

}  // namespace multibody
