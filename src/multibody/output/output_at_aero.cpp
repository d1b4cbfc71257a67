#include "multibody/output/output_at_aero.hpp"

#include <string_view>

#include "numerics/log.hpp"

namespace multibody {

namespace {

// The quantities of the radial table and how many numbers each line gives
// from word 2 on: blade; blade, component, coordinate system; blade and
// component; or, for the vertical-axis inflow grid, the azimuth position.
struct at_quantity {
    std::string_view name;
    int count;
};

constexpr at_quantity quantities[] = {
    {"vrel", 1},         {"alfa", 1},         {"alfadot", 1},      {"cl", 1},           {"cd", 1},
    {"cm", 1},           {"lift", 1},         {"drag", 1},         {"moment", 1},       {"secforce", 3},
    {"secmoment", 3},    {"int_force", 3},    {"int_moment", 3},   {"inipos", 2},       {"position", 3},
    {"velocity", 3},     {"acceleration", 3}, {"ct_local", 1},     {"cq_local", 1},     {"chord", 1},
    {"induc", 3},        {"windspeed", 3},    {"inflow_angle", 1}, {"dcldalfa", 1},     {"dcddalfa", 1},
    {"twist", 1},        {"vawt_qr", 1},      {"vawt_qt", 1},      {"vawt_qn", 1},      {"vawt_induc_x", 1},
    {"vawt_induc_y", 1},
};

const at_quantity* find_quantity(std::string_view name) {
    for (const auto& q : quantities) {
        if (q.name == name) return &q;
    }
    return nullptr;
}

}  // namespace

void read_output_at_aero(const command_line_type& begin_line, command_file_type*& current, output_block_type& set) {
    set.at_kind = begin_line.word(3);
    // The time of this block only: a begin line without a readable time
    // leaves the set's default 0.0 (after the parameter message), never the
    // time of an earlier block.
    double at_time[1] = {0.0};
    int status = 0;
    read_command_parameters(begin_line, 4, 1, at_time, status);
    if (status == 0) set.at_time = at_time[0];

    bool filename_given = false;
    block_reader_state state;
    while (state.next(current)) {
        const int k = grow_sensor_list(set, 1);
        const std::string& command = state.word(1);
        if (command == "filename") {
            shrink_sensor_list(set, 1);
            set.filename = state.word(2);
            filename_given = true;
        } else if (const at_quantity* quantity = find_quantity(command)) {
            result_sensor_type& record = set.sensor(k);
            status = 0;
            read_command_parameters(state.command, 2, quantity->count, record.params.data(), status);
            if (status != 0) {
                log_command_line_error(current);
                shrink_sensor_list(set, 1);
                return;
            }
            record.word(1) = command;
            if (command.starts_with("vawt_")) {
                // Blade 1; the number of the line is the grid's azimuth position.
                record.param(2) = record.param(1);
                record.param(1) = 1.0;
            }
        } else if (command == "end") {
            shrink_sensor_list(set, 1);
            if (filename_given) {
                numerics::log("output_at read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed output_at commands present - error");
            }
            return;
        } else {
            log_unknown_command(current);
            shrink_sensor_list(set, 1);
        }
    }
}

}  // namespace multibody
