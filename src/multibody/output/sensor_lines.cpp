/*
 * Turns one sensor command line into records of an output set, driven by a table with one row per
 * sensor family. The caller finds the row by the family word and passes it to read_sensor_line,
 * which hands the line to the family's own reader or interprets it from the row's sensor
 * descriptions. In the second case records are appended first and filled in place; if any step
 * fails, the line is logged and those records are removed again, so a rejected line leaves no
 * partial sensor behind.
 */
#include "multibody/output/sensor_lines.hpp"

#include <cassert>
#include <vector>

#include "multibody/output/bearing_output.hpp"
#include "multibody/output/force_esys_sensors.hpp"
#include "multibody/output/wake_sensors.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

constexpr std::string_view error_in_line = "*** ERROR *** Error in command line ";
// The structural families write their error line without "Error".
constexpr std::string_view error_in_line_short = "*** ERROR ***  in command line ";
constexpr std::string_view neglected = "Output sensor neglected";
// Used by the "body" row alone.
constexpr std::string_view error_neglected = "*** ERROR *** Output sensor neglected";

// In the order the output step evaluates the families. Built on first use, so
// the family tables of the other files are complete by then.
std::span<const sensor_family_row> family_table() {
    // The last three columns, where given, are line_reader, context_reader and
    // description_first_record. A row with an empty sensor list must name one of the two readers;
    // otherwise each of its lines would be rejected as an unknown sensor.
    static const sensor_family_row families[] = {
        // word, error line, neglect line, "only", "#", sensor lines
        {"aero", error_in_line, neglected, false, false, aero_sensor_lines()},
        {"aero_mr", error_in_line, neglected, false, false, aero_mr_sensor_lines()},
        {"wind", error_in_line_short, neglected, true, true, wind_sensor_lines(), nullptr, nullptr, true},
        {"wind_wake", error_in_line_short, neglected, false, false, {}, read_wake_pos_output},
        {"general", error_in_line, neglected, false, false, general_sensor_lines()},
        {"dll", error_in_line, neglected, false, true, dll_sensor_lines()},
        {"hydro", error_in_line, neglected, true, false, hydro_sensor_lines()},
        {"body", error_in_line_short, error_neglected, false, false, body_sensor_lines()},
        {"constraint", error_in_line_short, neglected, true, false, {}, read_bearing_output},
        {"mbdy", error_in_line_short, neglected, true, true, mbdy_sensor_lines()},
        {"force", error_in_line, neglected, false, false, {}, nullptr, read_force_output_sensor},
        {"esys", error_in_line, neglected, false, false, {}, nullptr, read_esys_output_sensor},
    };
    return families;
}

// The match is exact and the first row with the name wins; null means the family has no such
// sensor.
const sensor_line_row* find_sensor(const sensor_family_row& family, std::string_view name) {
    for (const auto& row : family.sensors) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace

std::span<const sensor_family_row> sensor_families() { return family_table(); }

const sensor_family_row* find_sensor_family(std::string_view word) {
    for (const auto& family : family_table()) {
        if (family.word == word) return &family;
    }
    return nullptr;
}

void read_sensor_line(const sensor_family_row& family, const command_line_type& line,
                      const command_file_type& current, output_block_type& set, const sensor_read_context& context) {
    // A family with its own reader also does its own error handling, as nothing below runs for it.
    // The context reaches only this kind of reader.
    if (family.context_reader != nullptr) {
        family.context_reader(line, current, set, context);
        return;
    }
    if (family.line_reader != nullptr) {
        family.line_reader(line, current, set);
        return;
    }
    // From here on, first is the index of the line's first record, and further records follow it
    // directly. Parameters are read straight into that record, even if the line is rejected later.
    const int first = grow_sensor_list(set, 1);
    set.sensor(first).word(1) = line.word(1);

    bool accepted = false;
    int records = 0;
    const sensor_line_row* sensor = find_sensor(family, line.word(2));
    if (sensor != nullptr) {
        accepted = true;
        // Each read is judged on its own: a later read that succeeds does not
        // cover an earlier one that failed.
        for (const auto& read : sensor->reads) {
            // A first_word of 0 marks an unused entry of the reads.
            if (read.first_word == 0) continue;
            assert(read.first_param >= 1 && read.first_param + read.count - 1 <= sensor_param_count);
            int status = 0;
            read_command_parameters(line, read.first_word, read.count,
                                    &set.sensor(first).param(read.first_param), status);
            if (status != 0) accepted = false;
        }
        // The count is taken after the reads because count_records may look at the parameters just
        // stored in the record.
        records = sensor->count_records != nullptr ? sensor->count_records(line, set.sensor(first)) : sensor->records;
        // The range is tested before the list grows, so a bad count adds no records and sizes no
        // vector.
        if (records < 1 || records > max_sensor_line_records) {
            accepted = false;
        } else {
            if (records > 1) grow_sensor_list(set, records - 1);
            // Both the family and the sensor must allow the option. It yields one switch per
            // record, so a line with three records fills three flags.
            if (family.only_option && sensor->only_option) {
                std::vector<int> switched_off(static_cast<std::size_t>(records), 0);
                int status = 0;
                read_only_option(line, switched_off, status);
                if (status != 0) {
                    accepted = false;
                } else {
                    for (int j = 0; j < records; ++j) {
                        set.sensor(first + j).switched_off = switched_off[static_cast<std::size_t>(j)];
                    }
                }
            }
        }
        if (accepted) {
            // The reference is taken once the list has its final length, so no later growth can
            // invalidate it.
            result_sensor_type& record = set.sensor(first);
            record.word(2) = line.word(2);
            for (std::size_t j = 0; j < sensor->kept_words.size(); ++j) {
                // Position j fills record word 3 + j, and 0 leaves that word alone: kept words {0,
                // 5} put word 5 of the line into record word 4.
                if (sensor->kept_words[j] != 0) record.word(3 + static_cast<int>(j)) = line.word(sensor->kept_words[j]);
            }
            // The hook sees the first record with its parameters and words in place, but before
            // the description is read.
            if (sensor->after_read != nullptr) sensor->after_read(record);
            if (family.description_option) {
                read_description_text(line, record.description, sensor_description_length);
                // Unless the family keeps the text on the first record only, the line's other
                // records get a copy.
                if (!family.description_first_record) {
                    for (int j = 1; j < records; ++j) set.sensor(first + j).description = record.description;
                }
            }
        }
    }
    if (accepted) return;

    // A sensor name the family does not have is named in the line.
    log_command_line_line(&current, family.error_text, "sensor", sensor == nullptr ? line.word(2) : std::string());
    numerics::log(family.neglect_text);
    // The number to drop comes from the list length, not from records, which may be out of range
    // and never added. With 7 sensors before the line and 3 added, first is 8 and 10 - 8 + 1 = 3
    // are removed.
    shrink_sensor_list(set, set.nsensors() - first + 1);
}

// The lookup result is dereferenced unchecked here and in the readers below, so the words they
// pass must stay in the family table.
void read_mbdy_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set) {
    read_sensor_line(*find_sensor_family("mbdy"), line, current, set);
}

void read_aero_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set) {
    read_sensor_line(*find_sensor_family("aero"), line, current, set);
}

void read_aero_mr_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set) {
    read_sensor_line(*find_sensor_family("aero_mr"), line, current, set);
}

void read_general_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set) {
    read_sensor_line(*find_sensor_family("general"), line, current, set);
}

void read_dll_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set) {
    read_sensor_line(*find_sensor_family("dll"), line, current, set);
}

}  // namespace multibody
