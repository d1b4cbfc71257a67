#pragma once
// The one entry through which every sensor value and every protocol word of
// the output step reaches a result writer or a controller's exchange array.
//
// Protocol words (compared after trailing blanks are removed, exactly):
//   "open"     the output step at step 1: the writer opens its files and
//              allocates its storage for the set's nchannels channels;
//   "newstep"  the output step at every step it handles: the next scan;
//   "1"        an evaluator's value of the set's first output step: the
//              writer also takes the channel's labels; the scan becomes 1;
//   "close"    the output step at the set's last step: the writer writes
//              what it holds and closes its files;
//   any other  (in practice blank) an evaluator's value of a later step.
// The writers keep values by the record's channel number (1..nchannels),
// never by its index; a record with channel 0 (switched off) or beyond the
// channels of the open writer is stored nowhere.
#include <string_view>

#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// The protocol word without its trailing blanks.
std::string_view protocol_word(std::string_view word);

// Hands the call to the writer of the set's data_format: "velk_ascii",
// "velk_binary", "tarv_int", "velk_dll", "type2_dll" (exact words). A sensor
// index outside 1..nsensors logs
//   "More sensors in output than defined for output format: " + data_format
// (the 256-character field, untrimmed) and hands nothing on; an unknown
// format logs "*** ERROR *** Unknown data format for output - ignoring", once
// per call.
void write_sensor_output(int sensor_index, const output_value_type& value, std::string_view word,
                         output_block_type& set, const output_context& context);

// The exchange array of a controller DLL's output list: a value ("1" or a
// blank word) replaces entry `channel` of dll_values (all four fields); other
// words change nothing. A channel beyond dll_capacity logs the "More sensors
// in output ..." line, for protocol words too; channel 0 or an entry the
// array does not have is stored nowhere. One body serves both DLL formats.
void store_sensor_velk_dll(const result_sensor_type& sensor, const output_value_type& value,
                           std::string_view word, output_block_type& set);
inline constexpr auto& store_sensor_type2_dll = store_sensor_velk_dll;

}  // namespace multibody
