/*
 * Reads the constraint sub-block of the model file into one list per constraint kind, and later
 * turns those lists into constraints of the structure. The reading loop picks a reader by the word
 * after "begin" and hands it a fresh record to fill. Creation works from the lists and counts that
 * reading leaves behind, so it has to come after it.
 */
#include "multibody/constraint/constraint_block.hpp"

#include "multibody/command/command_reader.hpp"
#include "multibody/constraint/bearing_creation.hpp"
#include "multibody/constraint/bearing_input.hpp"
#include "multibody/constraint/fixed_constraints.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/command/reader_support.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// Grows a kind's list by one default record, raises its count and returns
// the new last record.
template <class Record>
Record& next_record(std::vector<Record>& list, std::int32_t& count, void (*append)(std::vector<Record>&)) {
    // The list is a vector, so the returned reference holds only until the next append to it. That
    // is enough here, because the reader fills the record before the loop takes another line. The
    // record stays counted even if its reader reports the end of the file.
    append(list);
    ++count;
    return list.back();
}

}  // namespace

bool read_constraint_block(command_file_type*& current, constraint_input_type& in, dll_constraint_list& dll_constraints,
                           std::span<const main_body_type> main_bodies) {
    // The position in the file is shared by reference with the inner readers, so after one returns
    // this loop goes on from where that reader stopped.
    block_reader_state state;
    for (;;) {
        if (!state.next(current)) return false;
        const std::string& first = state.word(1);
        if (first == "begin") {
            const std::string& kind = state.word(2);
            // Starts true so that a "begin" with an unknown or missing kind, for which no reader
            // runs, does not end the loop.
            bool file_left = true;  // false: the model file ended inside the inner sub-block
            if (kind == "fix0") {
                file_left = read_fix0(current, next_record(in.fix0, in.n_fix0, append_fix0));
            } else if (kind == "fix1") {
                file_left = read_fix1(current, next_record(in.fix1, in.n_fix1, append_fix1), main_bodies);
            } else if (kind == "fix2") {
                file_left = read_fix2(current, next_record(in.fix2, in.n_fix2, append_fix2));
            } else if (kind == "fix3") {
                file_left = read_fix3(current, next_record(in.fix3, in.n_fix3, append_fix3), main_bodies);
            } else if (kind == "fix4") {
                file_left = read_fix4(current, next_record(in.fix4, in.n_fix4, append_fix4), main_bodies);
            } else if (kind == "bearing1") {
                file_left =
                    read_bearing1(current, next_record(in.bearing1, in.n_bearing1, append_bearing1), main_bodies);
            } else if (kind == "bearing2") {
                file_left =
                    read_bearing2(current, next_record(in.bearing2, in.n_bearing2, append_bearing2), main_bodies);
            } else if (kind == "bearing3") {
                file_left =
                    read_bearing3(current, next_record(in.bearing3, in.n_bearing3, append_bearing3), main_bodies);
            } else if (kind == "bearing4") {
                file_left =
                    read_bearing4(current, next_record(in.bearing4, in.n_bearing4, append_bearing4), main_bodies);
            } else if (kind == "bearing5") {
                file_left =
                    read_bearing5(current, next_record(in.bearing5, in.n_bearing5, append_bearing5), main_bodies);
            } else if (kind == "dll") {
                // This list has no separate count; creation takes its size instead.
                append_dll_constraint(dll_constraints);
                file_left = read_dll_constraint(current, dll_constraints.back());
            } else if (!kind.empty()) {
                // The lines of the unknown sub-block are then read here; its
                // "end" line ends the constraint sub-block.
                numerics::log("*** ERROR *** Unknown begin command in topologi constraint. Line number: ",
                              current->line_number, " Masterfile name: ", current->name);
            }
            if (!file_left) return false;
        } else if (first.empty()) {
            // A line without a first word is skipped here, otherwise it would be logged as an
            // unknown command.
            continue;
        } else if (first == "end") {
            numerics::log("constraint input commands read with succes");
            return true;
        } else {
            // An unknown command is only logged; reading goes on with the next line.
            log_in_unknown_command(current);
        }
    }
}

void create_constraints(structure_type& structure, std::span<const main_body_type> main_bodies,
                        constraint_input_type& in, constraint_model_data& data, esys_list* external_systems) {
    // Creation goes by kind, not by order in the file: a fix0 written after a bearing1 is still
    // created first. The bodies must all exist by now, since constraints keep pointers into the
    // structure's body list.
    if (in.n_fix0 > 0) create_fix0(structure, main_bodies, in.fix0, in.n_fix0);
    if (in.n_fix1 > 0) create_fix1(structure, main_bodies, in.fix1, in.n_fix1);
    if (in.n_fix2 > 0) create_fix2(structure, main_bodies, in.fix2, in.n_fix2);
    if (in.n_fix3 > 0) create_fix3(structure, main_bodies, in.fix3, in.n_fix3);
    if (in.n_fix4 > 0) create_fix4(structure, main_bodies, in.fix4, in.n_fix4);
    // The bearing creators also receive the sensor registry, which is shared by all five kinds.
    if (in.n_bearing1 > 0) create_bearing1(structure, main_bodies, in.bearing1, in.n_bearing1, data.bearing_sensors);
    if (in.n_bearing2 > 0) create_bearing2(structure, main_bodies, in.bearing2, in.n_bearing2, data.bearing_sensors);
    if (in.n_bearing3 > 0) create_bearing3(structure, main_bodies, in.bearing3, in.n_bearing3, data.bearing_sensors);
    if (in.n_bearing4 > 0) create_bearing4(structure, main_bodies, in.bearing4, in.n_bearing4, data.bearing_sensors);
    if (in.n_bearing5 > 0) create_bearing5(structure, main_bodies, in.bearing5, in.n_bearing5, data.bearing_sensors);
    // Stands in when the caller has no external systems, because the creator needs a list object;
    // a system name then finds no match.
    esys_list no_systems;
    // Called even with no dll constraints, unlike the kinds above. The records come from data, so
    // the list given to read_constraint_block has to be this same one for them to be created.
    create_dll_constraints(structure, main_bodies, external_systems ? *external_systems : no_systems,
                           data.dll_constraints,
                           static_cast<std::int32_t>(data.dll_constraints.size()), data.dll_status);
}

}  // namespace multibody
