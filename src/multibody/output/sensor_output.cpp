/*
 * Routes each call by two keys: the set's data_format picks a writer from a fixed table, and the
 * protocol word is passed on unchanged to tell that writer what to do. The two DLL formats go
 * through small adapters that drop the context, and both end in one shared body that writes into
 * the set's dll_values. Nothing is kept here between calls.
 */
#include "multibody/output/sensor_output.hpp"

#include "multibody/output/ascii_result.hpp"
#include "multibody/output/binary_result.hpp"
#include "multibody/output/result_files.hpp"
#include "multibody/output/tarv_result.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

void log_too_many_sensors(const output_block_type& set) {
    numerics::log("More sensors in output than defined for output format: ",
                  fixed_field(set.data_format, output_file_name_length));
}

using writer = void (*)(const result_sensor_type&, const output_value_type&, std::string_view, output_block_type&,
                        const output_context&);

void velk_dll_writer(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                     output_block_type& set, const output_context&) {
    store_sensor_velk_dll(sensor, value, word, set);
}

void type2_dll_writer(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                      output_block_type& set, const output_context&) {
    store_sensor_type2_dll(sensor, value, word, set);
}

struct writer_row {
    std::string_view format;
    writer write;
};

constexpr writer_row writers[] = {
    {"velk_ascii", write_ascii_result}, {"velk_binary", write_binary_result}, {"tarv_int", write_tarv_result},
    {"velk_dll", velk_dll_writer},      {"type2_dll", type2_dll_writer},
};

}  // namespace

std::string_view protocol_word(std::string_view word) { return numerics::trim_trailing_blanks(word); }

void write_sensor_output(int sensor_index, const output_value_type& value, std::string_view word,
                         output_block_type& set, const output_context& context) {
    // Runs before the index check, so the observer also sees calls that are refused below.
    if (context.observer) context.observer(sensor_index, value, word, set);
    // Indices start at 1, so a set without sensors has even its "open" and "close" refused here.
    if (sensor_index < 1 || sensor_index > set.nsensors()) {
        log_too_many_sensors(set);
        return;
    }
    // Only trailing blanks are forgiven: "velk_dll  " finds its row, while "VELK_DLL" reaches the
    // unknown-format message.
    const std::string_view format = protocol_word(set.data_format);
    for (const writer_row& row : writers) {
        if (row.format == format) {
            row.write(set.sensor(sensor_index), value, word, set, context);
            return;
        }
    }
    numerics::log("*** ERROR *** Unknown data format for output - ignoring");
}

void store_sensor_velk_dll(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                           output_block_type& set) {
    const int k = sensor.channel;
    if (k > set.dll_capacity) {
        log_too_many_sensors(set);
        return;
    }
    const std::string_view w = protocol_word(word);
    if (!(w.empty() || w == "1")) return;
    // Channel 0 (switched off) and entries the exchange array does not have
    // are stored nowhere.
    if (k < 1 || k > static_cast<int>(set.dll_values.size())) return;
    // Channels count from 1 and entries from 0, so channel 3 replaces entry 2.
    set.dll_values[static_cast<std::size_t>(k - 1)] = value;
}

}  // namespace multibody
