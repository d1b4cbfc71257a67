// The output and input sub-blocks of the korvalin2 controller sub-block: the model outputs the controller
// measures (one sensor per component) and the model inputs it drives (one channel per line). Sensor numbers
// are the rows of the output matrices and input numbers the columns of the input matrices, counted from 1
// over all lists in the order of the lines.
#include <cmath>
#include <vector>

#include "multibody/command/korvalin2.hpp"
#include "multibody/command/korvalin2_words.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

using korvalin2_detail::fit;
using korvalin2_detail::read_sub_block;
using korvalin2_detail::round_to_int32;
using korvalin2_detail::sub_block_line;

void log_overflow(const char* text, const command_file_type* current) {
    numerics::log(text, current->line_number, " Masterfile name: ", current->name);
}

// Adds the records of one command line to one list and takes them back when the line turns out to be
// unusable: a line whose component, quantity or numbers could not be set gives no record, so no output row
// or input column is built from an unset field. Records of a line that did not complete are reset.
template <class Record>
class line_records {
public:
    line_records(std::vector<Record>& list, std::int32_t& count, std::int32_t& total, int capacity,
                 const char* overflow_text, std::int32_t& all_needed, const command_file_type* current)
        : list_(list), count_(count), total_(total), capacity_(capacity), overflow_text_(overflow_text),
          all_needed_(all_needed), current_(current), start_count_(count), start_total_(total) {}

    // A new record numbered with the raised total, or nullptr when the list is full (the overflow line is
    // written, the all-needed flag cleared, the count stays at the capacity and the reader must return).
    Record* add() {
        if (count_ >= capacity_) {
            log_overflow(overflow_text_, current_);
            all_needed_ = 0;
            finish();
            return nullptr;
        }
        ++count_;
        ++total_;
        Record& record = list_[count_ - 1];
        record = Record{};
        return &record;
    }

    // A copy of the record added last, for the next component of the same line, with its own number.
    Record* add_component(std::int32_t component) {
        const Record previous = list_[count_ - 1];
        Record* record = add();
        if (record == nullptr) return nullptr;
        *record = previous;
        record->component = component;
        record->sensor_number = total_;
        return record;
    }

    std::int32_t total() const { return total_; }
    void refuse() { refused_ = true; }

    void finish() {
        if (!refused_) return;
        for (std::int32_t i = start_count_; i < count_; ++i) list_[i] = Record{};
        count_ = start_count_;
        total_ = start_total_;
    }

private:
    std::vector<Record>& list_;
    std::int32_t& count_;
    std::int32_t& total_;
    int capacity_;
    const char* overflow_text_;
    std::int32_t& all_needed_;
    const command_file_type* current_;
    std::int32_t start_count_;
    std::int32_t start_total_;
    bool refused_ = false;
};

using sensor_records = line_records<controller_output_sensor_type>;
using channel_records = line_records<controller_input_sensor_type>;

// The tail of a sensor line. `form_word` is the position of the multi-blade form when the line has no "only"
// (exactly that many words); a longer line must have "only" there, followed by the component, and may end with
// the form. A shorter line, or one ending at form_word, gives `components` sensors.
bool read_sensor_tail(sensor_records& records, controller_output_sensor_type& sensor,
                      const command_line_type& command, int form_word, int components, double* values,
                      const command_file_type* current) {
    const int n = command.word_count;
    const bool all_components = n <= form_word;
    if (n > form_word) {
        if (command.word(form_word) == "only") {
            int status = 0;
            read_command_parameters(command, form_word + 1, 1, values, status);
            const std::int32_t component = round_to_int32(values[0]);
            if (status != 0) {
                records.refuse();
            } else if (component >= 1 && component <= components) {
                sensor.component = component;
            } else {
                log_command_line_error(current);
                records.refuse();
            }
        } else {
            log_command_line_error(current);
            records.refuse();
        }
        sensor.multiblade_form = n == form_word + 2 ? fit(command.word(form_word + 2), short_word_length) : "no";
    } else {
        sensor.multiblade_form = n == form_word ? fit(command.word(form_word), short_word_length) : "no";
        sensor.component = 1;
    }
    if (all_components) {
        for (std::int32_t c = 2; c <= components; ++c) {
            if (records.add_component(c) == nullptr) return false;
        }
    }
    records.finish();
    return true;
}

// "constraint bearing1|bearing2 name units [form | only component [form]]": angle and angular speed.
bool add_bearing_sensor(controller_output_sensors& sensors, const command_line_type& command,
                        std::int32_t& all_needed, const command_file_type* current) {
    sensor_records records(sensors.bearing_outputs, sensors.bearing_output_count, sensors.output_sensor_total,
                           max_bearing_outputs, "*** ERROR *** More than 20 bearing outputs. Command line ",
                           all_needed, current);
    controller_output_sensor_type* sensor = records.add();
    if (sensor == nullptr) return false;
    sensor->bearing_kind = fit(command.word(2), short_word_length);
    sensor->bearing_name = fit(command.word(3), name_length);
    double values[4] = {};
    int status = 0;
    read_command_parameters(command, 4, 1, values, status);
    if (status == 0) {
        sensor->units_code = round_to_int32(values[0]);
    } else {
        records.refuse();
    }
    sensor->sensor_number = records.total();
    return read_sensor_tail(records, *sensor, command, 5, 2, values, current);
}

// "mbdy forcevec|momentvec body element node coordinates [form | only component [form]]".
bool add_vector_sensor(controller_output_sensors& sensors, bool force, const command_line_type& command,
                       std::int32_t& all_needed, const command_file_type* current) {
    sensor_records records(force ? sensors.force_outputs : sensors.moment_outputs,
                           force ? sensors.force_output_count : sensors.moment_output_count,
                           sensors.output_sensor_total, max_vector_outputs,
                           force ? "*** ERROR *** More than 200 force outputs. Command line "
                                 : "*** ERROR *** More than 200 moment outputs. Command line ",
                           all_needed, current);
    controller_output_sensor_type* sensor = records.add();
    if (sensor == nullptr) return false;
    sensor->main_body_name = fit(command.word(3), name_length);
    double values[4] = {};
    int status = 0;
    read_command_parameters(command, 4, 2, values, status);
    if (status == 0) {
        sensor->element_number = round_to_int32(values[0]);
        const std::int32_t node = round_to_int32(values[1]);
        if (node == 1 || node == 2) {
            sensor->element_node = node;
        } else {
            numerics::log(force ? "*** WARNING *** Nodes for forcevec should be 1 or 2. Command line "
                                : "*** WARNING *** Nodes for momentvec should be 1 or 2. Command line ",
                          current->line_number, " Masterfile name: ", current->name);
            sensor->element_node = 1;
        }
    } else {
        records.refuse();
    }
    sensor->coordinate_system = fit(command.word(6), name_length);
    sensor->sensor_number = records.total();
    return read_sensor_tail(records, *sensor, command, 7, 3, values, current);
}

// "mbdy state|state_rot quantity body element position coordinates [form | only component [form]]".
bool add_state_sensor(controller_output_sensors& sensors, bool rotation, const command_line_type& command,
                      std::int32_t& all_needed, const command_file_type* current) {
    sensor_records records(sensors.state_outputs, sensors.state_output_count, sensors.output_sensor_total,
                           max_vector_outputs, "*** ERROR *** More than 200 state outputs. Command line ",
                           all_needed, current);
    controller_output_sensor_type* sensor = records.add();
    if (sensor == nullptr) return false;

    const std::string& quantity = command.word(3);
    const auto refuse_option = [&](const char* option) {
        numerics::log("*** ERROR *** Error in command line ", current->line_number, " The option '", option,
                      "' cannot be used in Korvalin2");
        records.refuse();
    };
    if (!rotation && quantity == "pos") {
        sensor->state_quantity = 1;
    } else if (!rotation && quantity == "vel") {
        sensor->state_quantity = 2;
    } else if (!rotation && quantity == "acc") {
        sensor->state_quantity = 3;
    } else if (!rotation && quantity == "acg") {
        refuse_option("acg");
    } else if (rotation && quantity == "eulerang_xyz") {
        sensor->state_quantity = 4;
    } else if (rotation && (quantity == "axisangle" || quantity == "eulerp" || quantity == "omega" ||
                            quantity == "omegadot")) {
        refuse_option(quantity.c_str());
    } else {
        log_unknown_command(current, quantity);
        records.refuse();
    }

    sensor->main_body_name = fit(command.word(4), name_length);
    double values[4] = {};
    int status = 0;
    read_command_parameters(command, 5, 2, values, status);
    if (status == 0) {
        sensor->element_number = round_to_int32(values[0]);
        // Only whole numbers reach the position: the first or the second node of the element.
        sensor->relative_position = std::round(values[1]);
    } else {
        records.refuse();
    }
    sensor->coordinate_system = fit(command.word(7), name_length);
    sensor->sensor_number = records.total();
    return read_sensor_tail(records, *sensor, command, 8, 3, values, current);
}

// Reads integer word `word` of a channel line: a word that is no whole number refuses the model at its line
// (whole_word_or_refuse); an absent word refuses the line with the error line and reading goes on.
enum class channel_word { stored, refused };

channel_word read_channel_integer(channel_records& records, const command_line_type& command, int word,
                                  std::string_view quantity, std::int32_t& target, const command_file_type* current) {
    if (command.word(word).empty()) {
        log_command_line_error(current);
        records.refuse();
        records.finish();
        return channel_word::refused;
    }
    target = whole_word_or_refuse(current, command, word, quantity);
    return channel_word::stored;
}

}  // namespace

bool read_controller_output_block(command_file_type*& current, std::int32_t& all_needed,
                                  controller_output_sensors& sensors) {
    // Nothing of an earlier output sub-block remains.
    sensors = controller_output_sensors{};
    sensors.bearing_outputs.resize(max_bearing_outputs);
    sensors.force_outputs.resize(max_vector_outputs);
    sensors.moment_outputs.resize(max_vector_outputs);
    sensors.state_outputs.resize(max_vector_outputs);

    return read_sub_block(current, all_needed, [&](const block_reader_state& state, const std::string& first) {
        const command_line_type& command = state.command;
        const std::string& kind = state.word(2);
        bool room = true;
        if (first == "constraint") {
            if (kind == "bearing1" || kind == "bearing2") {
                room = add_bearing_sensor(sensors, command, all_needed, current);
            } else {
                numerics::log("*** Error *** in command line ", current->line_number,
                              " Only bearing1 and bearing2 can be used as output in Korvalin2");
            }
        } else if (first == "mbdy") {
            if (kind == "forcevec" || kind == "momentvec") {
                room = add_vector_sensor(sensors, kind == "forcevec", command, all_needed, current);
            } else if (kind == "state" || kind == "state_rot") {
                room = add_state_sensor(sensors, kind == "state_rot", command, all_needed, current);
            } else {
                log_unknown_command(current, kind);
            }
        } else {
            return sub_block_line::unknown;
        }
        // A full list ends the sub-block here; its remaining lines go to the controller reader.
        return room ? sub_block_line::read : sub_block_line::leave;
    });
}

bool read_controller_input_block(command_file_type*& current, std::int32_t& all_needed,
                                 controller_input_channels& channels) {
    channels = controller_input_channels{};
    channels.bearing_inputs.resize(max_controller_inputs);
    channels.esys_force_inputs.resize(max_controller_inputs);
    channels.force_inputs.resize(max_controller_inputs);
    channels.moment_inputs.resize(max_controller_inputs);
    channels.flap_inputs.resize(max_controller_inputs);

    return read_sub_block(current, all_needed, [&](const block_reader_state& state, const std::string& first) {
        const command_line_type& command = state.command;
        const std::string& kind = state.word(2);
        const int n = command.word_count;
        // Outcome of a channel line: go on with the next line, or leave the sub-block now (full list or a word
        // that is not an integer).
        // The records of this line in one list; channels are numbered over all the input lists.
        const auto records_in = [&](std::vector<controller_input_sensor_type>& list, std::int32_t& count,
                                    const char* overflow_text) {
            return channel_records(list, count, channels.input_channel_total, max_controller_inputs, overflow_text,
                                   all_needed, current);
        };

        if (first == "constraint" && (kind == "bearing1" || kind == "bearing2")) {
            channel_records records = records_in(channels.bearing_inputs, channels.bearing_input_count,
                                                 "*** ERROR *** More than 20 bearing inputs. Command line ");
            controller_input_sensor_type* channel = records.add();
            if (channel == nullptr) return sub_block_line::leave;
            channel->input_number = records.total();
            channel->bearing_kind = fit(kind, short_word_length);
            channel->bearing_name = fit(command.word(3), name_length);
            channel->multiblade_form = n == 4 ? fit(command.word(4), short_word_length) : "no";
        } else if (first == "esys" && kind == "force_input") {
            channel_records records =
                records_in(channels.esys_force_inputs, channels.esys_force_input_count,
                           "*** ERROR *** More than 20 external system force inputs. Command line ");
            controller_input_sensor_type* channel = records.add();
            if (channel == nullptr) return sub_block_line::leave;
            channel->input_number = records.total();
            channel->esys_name = fit(command.word(3), name_length);
            read_channel_integer(records, command, 4, "degree of freedom", channel->esys_dof, current);
        } else if (first == "mbdy" && (kind == "force_ext" || kind == "moment_ext")) {
            const bool force = kind == "force_ext";
            channel_records records = records_in(force ? channels.force_inputs : channels.moment_inputs,
                                                 force ? channels.force_input_count : channels.moment_input_count,
                                                 force ? "*** ERROR *** More than 20 force inputs. Command line "
                                                       : "*** ERROR *** More than 20 moment inputs. Command line ");
            controller_input_sensor_type* channel = records.add();
            if (channel == nullptr) return sub_block_line::leave;
            channel->input_number = records.total();
            channel->main_body_name = fit(command.word(3), name_length);
            channel_word outcome = read_channel_integer(records, command, 4, "element", channel->element_number, current);
            if (outcome == channel_word::stored) {
                outcome = read_channel_integer(records, command, 5, "direction", channel->direction, current);
            }
            if (outcome == channel_word::stored) {
                channel->coordinate_system = fit(command.word(6), name_length);
                channel->multiblade_form = n == 7 ? fit(command.word(7), short_word_length) : "no";
            }
        } else if (first == "aero" && kind == "beta") {
            channel_records records = records_in(channels.flap_inputs, channels.flap_input_count,
                                                 "*** ERROR *** More than 20 flap inputs. Command line ");
            controller_input_sensor_type* channel = records.add();
            if (channel == nullptr) return sub_block_line::leave;
            channel->input_number = records.total();
            channel->multiblade_form = fit(command.word(3), short_word_length);
            read_channel_integer(records, command, 4, "flap number", channel->flap_number, current);
        } else if (first == "constraint" || first == "esys" || first == "mbdy" || first == "aero") {
            numerics::log("*** Error *** in command line ", current->line_number,
                          " Incorrect input definition in Korvalin2");
        } else {
            return sub_block_line::unknown;
        }
        return sub_block_line::read;
    });
}

}  // namespace multibody
