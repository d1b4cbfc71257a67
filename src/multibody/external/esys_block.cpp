#include "multibody/external/esys_block.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "multibody/command/command_reader.hpp"
#include "multibody/external/esys_initialise.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

// The data text is handed to init with its length as an int32, so at most
// this many 256-character lines can be described to the plug-in.
constexpr std::int32_t max_data_lines =
    std::numeric_limits<std::int32_t>::max() / static_cast<std::int32_t>(esys_data_line_length);

// `ndata`: the count rounded to the nearest whole number (halves away from
// zero) and a new blank data array of that many lines (none below 1). False
// when the word is no number or the count cannot be handed to the plug-in.
bool read_data_line_count(const command_line_type& command, esys_type& esys) {
    double value = 0.0;
    int status = 0;
    read_command_parameters(command, 2, 1, &value, status);
    if (status == -1) return false;
    const double rounded = std::round(value);
    if (!(rounded <= static_cast<double>(max_data_lines)) || rounded < std::numeric_limits<std::int32_t>::min()) {
        return false;
    }
    esys.ndata = static_cast<std::int32_t>(rounded);
    esys.data.assign(static_cast<std::size_t>(std::max(esys.ndata, 0)) * esys_data_line_length, ' ');
    esys.data_allocated = true;
    return true;
}

// Data line `number` is the left-adjusted command line from its sixth
// character on (after "data" and one separator): further leading blanks, the
// ";" and what follows it stay part of it; trailing blanks are cut and the
// line is blank-padded to 256 characters.
void store_data_line(const std::string& line, std::int32_t number, esys_type& esys) {
    char* target = esys.data.data() + static_cast<std::size_t>(number - 1) * esys_data_line_length;
    std::fill_n(target, esys_data_line_length, ' ');
    if (line.size() <= 5) return;
    const std::string_view text = numerics::trim_trailing_blanks(std::string_view(line).substr(5));
    std::copy_n(text.begin(), std::min(text.size(), esys_data_line_length), target);
}

}  // namespace

esys_type& append_esys(esys_list& list) {
    esys_type& esys = list.systems.emplace_back();
    list.nesys = static_cast<std::int32_t>(list.systems.size());
    esys.index = list.nesys;
    return esys;
}

bool read_esys_block(command_file_type*& current, esys_type& esys) {
    block_reader_state state;
    std::int32_t data_lines_read = 0;
    for (;;) {
        if (!state.next(current)) return false;
        const std::string& first = state.word(1);
        const std::string& second = state.word(2);
        if (first == "module") {
            const std::string base(numerics::trim_trailing_blanks(second));
            esys.init_name = base + "_init";
            esys.initcond_name = base + "_initcond";
            esys.update_name = base + "_update";
            esys.residual_name = base + "_residual";
            esys.visual_name = base + "_visual";
            esys.output_name = base + "_output";
            esys.input_name = base + "_input";
            esys.exit_name = base + "_exit";
        } else if (first == "name") {
            esys.name = second;
        } else if (first == "dll") {
            esys.dll_file = second;
        } else if (first == "init") {
            esys.init_name = second;
        } else if (first == "initcond") {
            esys.initcond_name = second;
        } else if (first == "update") {
            esys.update_name = second;
        } else if (first == "residual") {
            esys.residual_name = second;
        } else if (first == "output") {
            esys.output_name = second;
        } else if (first == "input") {
            esys.input_name = second;
        } else if (first == "visual") {
            esys.visual_name = second;
        } else if (first == "exit") {
            esys.exit_name = second;
        } else if (first == "ndata") {
            if (!read_data_line_count(state.command, esys)) {
                log_in_command_line_error(current);
                return true;
            }
        } else if (first == "data") {
            // The counter keeps counting over a later `ndata`, which starts a
            // new blank array: the next line goes after those already counted.
            ++data_lines_read;
            if (data_lines_read > esys.ndata) {
                numerics::log("*** ERROR ***  too many ESYS data lines in command line ", current->line_number,
                              " Masterfile name: ", current->name);
            } else {
                store_data_line(state.line, data_lines_read, esys);
            }
        } else if (first.empty()) {
            continue;
        } else if (first == ";") {
            numerics::log("Command line ignored. Line number: ", current->line_number, " Masterfile name: ",
                          current->name);
        } else if (first == "end") {
            numerics::log("extsys commands read with succes");
            return true;
        } else {
            log_in_unknown_command(current);
        }
    }
}

esys_type* find_esys_by_name(esys_list& list, std::string_view name) {
    const std::string_view wanted = numerics::trim_trailing_blanks(name);
    for (esys_type& esys : list.systems) {
        if (numerics::trim_trailing_blanks(esys.name) == wanted) return &esys;
    }
    return nullptr;
}

std::int32_t find_esys_index(const esys_list& list, std::string_view name) {
    const std::string_view wanted = numerics::trim_trailing_blanks(name);
    for (const esys_type& esys : list.systems) {
        if (numerics::trim_trailing_blanks(esys.name) == wanted) return esys.index;
    }
    return 0;
}

bool read_ext_sys_sub_block(command_file_type*& current, esys_list& list) {
    esys_type& esys = append_esys(list);
    if (!read_esys_block(current, esys)) return false;
    esys_initialise(esys);
    return true;
}

}  // namespace multibody
