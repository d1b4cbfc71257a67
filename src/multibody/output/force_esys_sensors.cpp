/*
 * Creates the sensor records for plug-in forces and external systems while the input is read, and
 * later sends their current outputs through those records. The two families link record and output
 * differently. Force records hold only the force's name and are matched to outputs by their order,
 * so reader and evaluator must agree on the number of outputs. Records of external systems carry
 * the system index and output number as parameters and can be evaluated one by one.
 */
#include "multibody/output/force_esys_sensors.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "multibody/command/reader_support.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/external/forces.hpp"
#include "multibody/output/sensor_output.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

// The first error line names the command line, the second what is wrong with it.
[[noreturn]] void stop_in_line(const command_file_type& current, const std::string& reason) {
    log_in_command_line_error(&current);
    numerics::stop_program_logged(reason);
}

// "FORCE <name>" and i right-aligned in four columns.
std::string force_channel_name(const std::string& name, int i) {
    // Sixteen characters hold any 32-bit int with sign and terminator. For the name "spring" and i
    // = 3 the result is "FORCE spring   3".
    char number[16];
    std::snprintf(number, sizeof number, "%4d", i);
    return "FORCE " + name + number;
}

}  // namespace

void read_force_output_sensor(const command_line_type& line, const command_file_type& current,
                              output_block_type& set, const sensor_read_context& context) {
    if (context.forces == nullptr || context.forces->count() == 0) {
        // Its own lines say what is wrong, then the command line.
        const numerics::error_lines_since logged;
        numerics::log("*** ERROR *** Force module sensor used before defined");
        numerics::log("Make sure Force module is written earlier in input file than where its sensor is used");
        log_in_command_line_error(&current);
        numerics::stop_program_after_log("Force module sensor used before defined", logged);
    }
    force_type* force = find_force_by_name(*context.forces, line.word(2));
    const std::string force_name = numerics::trim_blanks(line.word(2));
    // stop_in_line does not return, so force is not null from here on.
    if (force == nullptr) stop_in_line(current, "No force module named " + force_name);
    // The outputs are refreshed before their count is read, because the number of records to
    // create depends on that count.
    refresh_force_outputs(*force);
    const force_base_type* base = get_force_base(*force);
    const int n = base != nullptr ? base->output_count : 0;
    if (n <= 0) stop_in_line(current, "Force module " + force_name + " has no outputs");
    const int first = grow_sensor_list(set, n);
    for (int i = 0; i < n; ++i) {
        // All n records get the same two words and no output number. The evaluator tells them
        // apart by position alone, so they must stay together and in order.
        result_sensor_type& sensor = set.sensor(first + i);
        sensor.word(1) = numerics::trim_blanks(line.word(1));
        sensor.word(2) = numerics::trim_blanks(line.word(2));
    }
    // One entry per output, starting at 0, which means the channel is sent; entry i belongs to
    // record first + i.
    std::vector<int> switched_off(static_cast<std::size_t>(n), 0);
    int status = 0;
    read_only_option(line, switched_off, status);
    if (status != 0) stop_in_line(current, "Error reading \"only\" parameter of force sensor " + force_name);
    for (int i = 0; i < n; ++i) set.sensor(first + i).switched_off = switched_off[static_cast<std::size_t>(i)];
}

void read_esys_output_sensor(const command_line_type& line, const command_file_type& current,
                             output_block_type& set, const sensor_read_context& context) {
    const std::int32_t index =
        context.external_systems != nullptr ? find_esys_index(*context.external_systems, line.word(2)) : 0;
    // Index 0 covers both a missing list and an unknown name. Unlike an unknown force, this does
    // not stop the program: the line just adds no records.
    if (index == 0) {
        log_in_command_line_error(&current);
        numerics::log("*** ERROR *** ESYS does not exist :: Output sensor neglected");
        return;
    }
    const esys_type& system = context.external_systems->systems[static_cast<std::size_t>(index - 1)];
    if (system.noutputs < 1) return;
    const int first = grow_sensor_list(set, system.noutputs);
    for (int k = 1; k <= system.noutputs; ++k) {
        result_sensor_type& sensor = set.sensor(first + k - 1);
        sensor.word(1) = numerics::trim_blanks(line.word(1));
        // The index is 1-based, as is k; the evaluator subtracts one from each before it reads the
        // arrays.
        sensor.param(1) = index;
        sensor.param(2) = k;
    }
}

void evaluate_force_output_sensor(const output_context& context, std::string_view word, output_block_type& set,
                                  bool) {
    if (context.forces == nullptr) return;
    output_value_type value;
    int k = 1;
    while (k <= set.nsensors()) {
        if (numerics::trim_blanks(set.sensor(k).word(1)) != "force") {
            ++k;
            continue;
        }
        force_type* force = find_force_by_name(*context.forces, set.sensor(k).word(2));
        force_base_type* base = force != nullptr ? get_force_base(*force) : nullptr;
        if (base == nullptr) {
            ++k;
            continue;
        }
        refresh_force_outputs(*force);
        // The block length is taken from the force again, not from the set. If it differed from
        // the count at reading time, the records after this one would be paired with the wrong
        // outputs.
        const int n = base->output_count;
        if (n <= 0) {
            ++k;
            continue;
        }
        const std::string name = numerics::trim_blanks(base->name);
        // Moves i and k together, so a force with 3 outputs starting at record 5 uses records 5 to
        // 7 and leaves k at 8 for the outer loop.
        for (int i = 1; i <= n && k <= set.nsensors(); ++i, ++k) {
            const auto at = static_cast<std::size_t>(i - 1);
            // The value and label arrays may be shorter than the output count; what is missing
            // becomes 0 or an empty label.
            value.value = at < base->output_values.size() ? base->output_values[at] : 0.0;
            const std::string label =
                at < base->output_labels.size() ? numerics::trim_blanks(base->output_labels[at]) : std::string();
            value.description = force_channel_name(name, i) + " " + label;
            // The cut at 30 characters keeps the four-column number only for force names of up to
            // 20 characters, as 6 + 20 + 4 = 30.
            value.name = force_channel_name(name, i).substr(0, 30);
            value.unit = '?';
            // A switched-off record still uses up its output number, so the later outputs keep
            // their own records.
            if (set.sensor(k).switched_off == 0) write_sensor_output(k, value, word, set, context);
        }
    }
}

void evaluate_esys_output_sensor(const output_context& context, std::string_view word, output_block_type& set,
                                 bool) {
    output_value_type value;
    for (int s = 1; s <= set.nsensors(); ++s) {
        const result_sensor_type& sensor = set.sensor(s);
        if (numerics::trim_blanks(sensor.word(1)) != "esys") continue;
        // The range tests on the index are made in floating point, before the conversion to an
        // unsigned position, so negative, huge or NaN parameters fail them and leave system null.
        const double index_param = std::trunc(sensor.param(1));
        const double k_param = std::trunc(sensor.param(2));
        const esys_type* system = nullptr;
        if (context.external_systems != nullptr && index_param >= 1.0 &&
            index_param <= static_cast<double>(context.external_systems->systems.size()))
            system = &context.external_systems->systems[static_cast<std::size_t>(index_param) - 1];
        // Values below 1e18 in size fit a long long. Anything larger, or NaN, becomes 0, which
        // lies outside the outputs and so gives the value 0.
        const auto k = static_cast<long long>(std::fabs(k_param) < 1e18 ? k_param : 0.0);
        value.value = 0.0;
        if (system != nullptr && k >= 1 && k <= system->noutputs && k <= system->outputs.size())
            value.value = system->outputs(static_cast<Eigen::Index>(k - 1));
        value.description =
            "ESYS " + (system != nullptr ? numerics::trim_blanks(system->name) : std::string()) + " SENSOR " +
            std::to_string(k);
        value.name.clear();
        value.unit = "N/A";
        write_sensor_output(s, value, word, set, context);
    }
}

}  // namespace multibody
