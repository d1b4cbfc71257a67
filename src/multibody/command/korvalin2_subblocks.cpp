// The sub-blocks of the korvalin2 block: the three substructures, the operational data of the optimal-operation
// search, the controller-tuning targets, the controller (its sensor and channel sub-blocks are read in
// korvalin2_sensors.cpp) and the input of the flap linearisation.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "multibody/command/korvalin2.hpp"
#include "multibody/command/korvalin2_words.hpp"
#include "numerics/constants.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace multibody {

namespace {

using korvalin2_detail::fit;
using korvalin2_detail::read_real_word;
using korvalin2_detail::read_sub_block;
using korvalin2_detail::round_to_int32;
using korvalin2_detail::sub_block_line;
using korvalin2_detail::truncate_to_int32;
using korvalin2_detail::word_read;

// True when the substructure's list of main bodies holds `name`.
bool names_main_body(const substructure_input_type& substructure, const std::string& name) {
    // The stored count is clamped to the array's size before it is used, so a count outside 0 to
    // max_substructure_main_bodies cannot make first() reach past the array. Slots not yet filled
    // stay out of the search.
    const auto names = std::span(substructure.main_body_names).first(static_cast<std::size_t>(
        std::clamp<std::int32_t>(substructure.main_body_count, 0, max_substructure_main_bodies)));
    // Stored names were cut by fit when they were read, so the sought name is cut to the same
    // width. Without that, a name longer than file_name_length would not match its own stored
    // copy.
    return std::find(names.begin(), names.end(), fit(name, file_name_length)) != names.end();
}

// A damping input of a substructure (a target log decrement, the actuator's
// damping ratio) below 0 asks for modes that grow: the damping fit would
// build a structural damping that feeds energy in. Refused with the
// substructure's sub-block, the value and its line.
void refuse_negative_damping(const command_file_type* current, std::string_view sub_block, const std::string& what,
                             double value, const char* expected) {
    numerics::stop_program_after_line("Damping below 0 in " + std::string(sub_block), "*** ERROR *** Substructure ",
                                      sub_block, ", " + what + ": ", value, " - ", expected, ". Command line ",
                                      current->line_number, " Masterfile name: ", current->name);
}

// Hz to rad/s.
double circular_frequency(double hertz) { return 2.0 * numerics::get_pi() * hertz; }

}  // namespace

// Fills one substructure from its lines and checks each body name against the known main bodies,
// this substructure and the span of substructures. A bad number ends the sub-block at once, while
// an unknown or surplus body only clears all_needed and reading goes on. The flag is not set again
// here, so the fault lasts until the "end" line logs it. False means that the file ended before
// the sub-block did.
bool read_substructure_block(command_file_type*& current, std::int32_t& all_needed,
                             substructure_input_type& substructure, std::string_view sub_block,
                             std::span<const std::string> main_body_names,
                             std::span<const substructure_input_type> substructures) {
    return read_sub_block(current, all_needed, [&](const block_reader_state& state, const std::string& first) {
        if (first == "main_body") {
            const std::string& name = state.word(2);
            const bool found = std::find(main_body_names.begin(), main_body_names.end(), name) != main_body_names.end();
            // The substructure being filled is searched on its own because nothing here requires
            // it to be part of the span; if it is, searching it twice does no harm. The test comes
            // before the capacity test, so a repeated name in a full list is reported as a repeat.
            if (found && (names_main_body(substructure, name) ||
                          std::any_of(substructures.begin(), substructures.end(),
                                      [&](const substructure_input_type& s) { return names_main_body(s, name); }))) {
                // The translation would build the body into the linear model once for every naming.
                numerics::stop_program_after_line("Main body named twice in the substructures: " + name,
                                                  "*** ERROR *** Main body ", name,
                                                  " is named twice in the substructures (each main body belongs "
                                                  "to one substructure, named once). Command line ",
                                                  current->line_number, " Masterfile name: ", current->name);
            }
            if (!found) {
                // No message here: the sub-block's "end" line reports it.
                all_needed = 0;
            } else if (substructure.main_body_count >= max_substructure_main_bodies) {
                // The list has a fixed size, so the surplus body is reported and not stored;
                // writing it would run past the end of main_body_names.
                numerics::log("*** ERROR *** More than ", max_substructure_main_bodies,
                              " main bodies in a substructure. Command line ", current->line_number,
                              " Masterfile name: ", current->name);
                all_needed = 0;
            } else {
                // The count doubles as the index of the next free slot: with two bodies stored,
                // the third goes to index 2 and the count then becomes 3.
                substructure.main_body_names[substructure.main_body_count] = fit(name, file_name_length);
                ++substructure.main_body_count;
            }
        } else if (first == "log_decrements") {
            // word_count includes the command word itself, so "log_decrements 0.03 0.03 0.05" has
            // four words and gives n = 3. The lower bound of 0 keeps the size passed to assign
            // from going negative.
            const int n = std::max(state.command.word_count - 1, 0);
            // The list is replaced, not extended: a second log_decrements line discards the values
            // of the first. The zeros also stand in for any word that turns out to be empty, since
            // an absent word leaves its target alone.
            substructure.log_decrements.assign(n, 0.0);
            substructure.log_decrement_count = n;
            for (int i = 0; i < n; ++i) {
                // Values start at word 2, so entry i comes from word 2 + i. On a bad word the
                // entries before it stay stored and the rest remain 0.
                if (read_real_word(state.word(2 + i), substructure.log_decrements[i]) == word_read::bad) {
                    log_command_line_error(current);
                    all_needed = 0;
                    return sub_block_line::leave;
                }
                const double value = substructure.log_decrements[i];
                // The test is written as a negated "is valid" so that NaN, which fails every
                // ordered comparison, is refused along with infinities and negative values.
                // Exactly 0 passes.
                if (!(std::isfinite(value) && value >= 0.0)) {
                    refuse_negative_damping(current, sub_block, "log decrement " + std::to_string(i + 1), value,
                                            "a finite log decrement of 0 or more is expected");
                }
            }
        } else if (first == "second_order_actuator") {
            substructure.actuator_body_name = fit(state.word(2), file_name_length);
            // The words are read in order and the first bad one stops the evaluation, so a bad
            // frequency leaves the damping ratio untouched.
            if (read_real_word(state.word(3), substructure.actuator_frequency) == word_read::bad ||
                read_real_word(state.word(4), substructure.actuator_damping) == word_read::bad) {
                log_command_line_error(current);
                all_needed = 0;
                return sub_block_line::leave;
            }
            // An absent word keeps the value before, which was checked when it was read.
            if (!(std::isfinite(substructure.actuator_damping) && substructure.actuator_damping >= 0.0)) {
                refuse_negative_damping(current, sub_block, "second_order_actuator damping ratio",
                                        substructure.actuator_damping,
                                        "a finite damping ratio of 0 or more is expected");
            }
        } else {
            return sub_block_line::unknown;
        }
        return sub_block_line::read;
    });
}

// Most lines store straight into settings, and only the torque limit goes to input. rpm_to_rads
// must already be set in settings when a genspeed line is met, because the conversion happens
// while reading. Of the lines handled here, only an unreadable windspeed line clears all_needed;
// the others just leave the sub-block when their value cannot be read.
bool read_operational_data_block(command_file_type*& current, std::int32_t& all_needed, korvalin2_input& input,
                                 analysis_settings& settings) {
    double values[2] = {};
    int status = 0;
    return read_sub_block(current, all_needed, [&](const block_reader_state& state, const std::string& first) {
        // One value from word 2; false (message logged) when it cannot be read.
        const auto read_one = [&]() {
            read_command_parameters(state.command, 2, 1, values, status);
            return status == 0;
        };
        // A switch or a choice is rounded to a whole number; a word that is no number refuses the model.
        const auto read_switch = [&](std::string_view quantity) {
            // The check has to come before the read, so that a word that is no number takes the
            // refusal path and not the milder one that merely leaves the sub-block.
            refuse_unless_number(current, state.command, 2, quantity);
            return read_one();
        };
        // The word is accepted without storing anything; without this branch it would be logged as
        // an unknown command.
        if (first == "autogenerate") {
            return sub_block_line::read;
        } else if (first == "windspeed") {
            // minimum, maximum [, storm], count: with three numbers the storm wind speed is the maximum.
            bool read = read_real_word(state.word(2), settings.first_wind_speed) != word_read::bad &&
                        read_real_word(state.word(3), settings.last_wind_speed) != word_read::bad;
            // The count is a whole number: any other word refuses the model at its line.
            const auto count = [&](int word) {
                // An absent count keeps the value that settings held before.
                if (!state.word(word).empty()) {
                    settings.wind_speed_count = whole_word_or_refuse(current, state.command, word, "wind speed count");
                }
            };
            if (read) {
                // Word 5 tells the two forms apart. "windspeed 4 25 22" has no word 5, so 22 is
                // the count and the storm wind speed becomes 25; "windspeed 4 25 50 22" gives a
                // storm wind speed of 50 and a count of 22.
                if (state.word(5).empty()) {
                    count(4);
                    settings.storm_wind_speed = settings.last_wind_speed;
                } else {
                    read = read_real_word(state.word(4), settings.storm_wind_speed) != word_read::bad;
                    // The count is looked at only once the storm wind speed has been read, so a
                    // bad storm word is reported by the error line below.
                    if (read) count(5);
                }
            }
            if (!read) {
                log_command_line_error(current);
                all_needed = 0;
                return sub_block_line::leave;
            }
        } else if (first == "genspeed") {
            read_command_parameters(state.command, 2, 2, values, status);
            if (status != 0) return sub_block_line::leave;
            // Both limits are read before either is stored, so a failed read leaves the earlier
            // pair whole. The factor turns the rpm of the command file into rad/s.
            settings.min_generator_speed = values[0] * settings.rpm_to_rads;
            settings.max_generator_speed = values[1] * settings.rpm_to_rads;
        } else if (first == "gearratio") {
            if (!read_one()) return sub_block_line::leave;
            settings.gear_ratio = values[0];
        } else if (first == "minpitch") {
            if (!read_one()) return sub_block_line::leave;
            settings.min_pitch_angle = values[0];
        } else if (first == "opt_lambda") {
            if (!read_one()) return sub_block_line::leave;
            settings.tip_speed_ratio = values[0];
        } else if (first == "maxpow") {
            if (!read_one()) return sub_block_line::leave;
            settings.rated_power = values[0];
        } else if (first == "prvs_turbine") {
            if (!read_switch("regulation type")) return sub_block_line::leave;
            settings.regulation_type = round_to_int32(values[0]);
        } else if (first == "include_torsiondeform") {
            // The shell switches elastic deformation on before every model; a zero value switches it off.
            if (!read_switch("switch")) return sub_block_line::leave;
            // On is stored as -1 and off as 0. Rounding comes first, so 0.4 counts as off and 0.5
            // as on, and any other nonzero whole number also means on.
            settings.elastic_blade_deformation = round_to_int32(values[0]) != 0 ? -1 : 0;
        } else if (first == "operational_data_file_wind") {
            if (!read_switch("switch")) return sub_block_line::leave;
            // A zero leaves the field as it was; this line can switch the option on but does not
            // switch it off.
            if (round_to_int32(values[0]) != 0) settings.wind_speeds_from_file = -1;
        } else if (first == "set_torque_limit") {
            if (!read_switch("switch")) return sub_block_line::leave;
            // As with the wind speed file switch, only a nonzero value has an effect.
            if (round_to_int32(values[0]) != 0) input.torque_limit = -1;
        } else {
            return sub_block_line::unknown;
        }
        return sub_block_line::read;
    });
}

// No line in this sub-block clears all_needed, so its "end" line logs an error only when the
// caller passed the flag in already cleared. Pole frequencies are converted to rad/s on the way
// in, while damping values are stored as read.
bool read_controller_tuning_block(command_file_type*& current, std::int32_t& all_needed, korvalin2_input& input,
                                  analysis_settings& settings) {
    double values[4] = {};
    int status = 0;
    return read_sub_block(current, all_needed, [&](const block_reader_state& state, const std::string& first) {
        const auto read_values = [&](int count) {
            read_command_parameters(state.command, 2, count, values, status);
            return status == 0;
        };
        // Choices and region numbers are rounded to whole numbers; a word that is no number refuses the model.
        const auto read_choices = [&](int count, std::string_view quantity) {
            // Every word is checked before any is read: for count 4 these are words 2 to 5.
            for (int word = 2; word < 2 + count; ++word) refuse_unless_number(current, state.command, word, quantity);
            return read_values(count);
        };
        if (first == "autogenerate") {
            return sub_block_line::read;
        } else if (first == "partial_load") {
            if (!read_values(2)) return sub_block_line::leave;
            // The file gives the frequency in Hz: 0.05 becomes about 0.314 rad/s.
            settings.partial_load_pole_frequency = circular_frequency(values[0]);
            settings.partial_load_pole_damping = values[1];
        } else if (first == "full_load") {
            if (!read_values(2)) return sub_block_line::leave;
            settings.full_load_pole_frequency = circular_frequency(values[0]);
            settings.full_load_pole_damping = values[1];
        } else if (first == "gain_scheduling") {
            if (!read_choices(1, "choice")) return sub_block_line::leave;
            const std::int32_t function = round_to_int32(values[0]);
            // After this line the field holds 1 or 2 whatever was given: 1.6 rounds to 2, while 3
            // is replaced by 1 with a message, and reading goes on.
            if (function == 1 || function == 2) {
                settings.gain_scheduling_function = function;
            } else {
                settings.gain_scheduling_function = 1;
                numerics::log("Invalid gain_scheduling argument, changed to 1 (linear)");
            }
        } else if (first == "constant_power") {
            if (!read_choices(1, "switch")) return sub_block_line::leave;
            // Only a value that rounds to 1 switches this on; 2 gives 0, unlike
            // include_torsiondeform, where any nonzero value counts as on.
            settings.constant_power = round_to_int32(values[0]) == 1 ? -1 : 0;
        } else if (first == "rotorspeed_gs") {
            if (!read_choices(1, "choice")) return sub_block_line::leave;
            const std::int32_t choice = round_to_int32(values[0]);
            if (choice == 1) {
                settings.rotor_speed_gain_scheduling = -1;
            } else if (choice == 0) {
                settings.rotor_speed_gain_scheduling = 0;
            } else {
                // Any other choice is only logged: the earlier setting stays and the next line is
                // read.
                numerics::log("*** ERROR *** wrong value for \"rotorspeed_gs\" in controller enviroment. "
                              "Enter 0 [traditional method] or 1 [additional GS term].");
            }
        } else if (first == "regions") {
            if (!read_choices(4, "region bound")) return sub_block_line::leave;
            // The bounds are copied only after all four have been read, so region_bounds is not
            // left half replaced by a failed line.
            for (int i = 0; i < 4; ++i) input.region_bounds[i] = round_to_int32(values[i]);
        } else {
            return sub_block_line::unknown;
        }
        return sub_block_line::read;
    });
}

// The nested readers receive current and all_needed by reference, so they move the same file
// position on and a fault they record is still there at this sub-block's "end" line.
bool read_controller_block(command_file_type*& current, std::int32_t& all_needed, korvalin2_input& input) {
    return read_sub_block(current, all_needed, [&](const block_reader_state& state, const std::string& first) {
        if (first == "operational_data_filename") {
            input.controller_data_file_name = fit(state.word(2), file_name_length);
            input.controller_data_file_given = -1;
        } else if (first == "begin") {
            const std::string& name = state.word(2);
            // Starts as true so that an unknown block name is only logged and does not look like
            // the end of the file.
            bool file_goes_on = true;
            if (name == "input") {
                file_goes_on = read_controller_input_block(current, all_needed, input.input_channels);
            } else if (name == "output") {
                file_goes_on = read_controller_output_block(current, all_needed, input.output_sensors);
            } else {
                log_command_line_line(current, "Error in command line ", "block", name);
            }
            // The end of the file has to be passed outward, so that this reader also returns false
            // and its caller does not take the sub-block for a finished one.
            if (!file_goes_on) return sub_block_line::file_ended;
        } else {
            return sub_block_line::unknown;
        }
        return sub_block_line::read;
    });
}

// The range check clears all_needed without leaving the sub-block, so later lines are still read
// and the "end" line logs a second error.
bool read_vantrel_lin_input_block(command_file_type*& current, std::int32_t& all_needed, korvalin2_input& input) {
    double values[2] = {};
    int status = 0;
    return read_sub_block(current, all_needed, [&](const block_reader_state& state, const std::string& first) {
        if (first == "beta_lin_range") {
            read_command_parameters(state.command, 2, 2, values, status);
            if (status != 0) return sub_block_line::leave;
            input.beta_lin_range = {values[0], values[1]};
            // The negated comparison rejects equal bounds and NaN as well as a descending pair:
            // -10 10 passes, while 5 5 and 10 -10 do not. The pair has already been stored by
            // then, so the cleared flag is what marks it as unusable.
            if (!(values[0] < values[1])) {
                numerics::log("*** ERROR *** Error. The beta linearization range should be given in ascending order "
                              "and differ from zero. In command line ",
                              current->line_number, " Masterfile name: ", current->name);
                all_needed = 0;
            }
        } else if (first == "save_gradflaps") {
            refuse_unless_number(current, state.command, 2, "switch");
            read_command_parameters(state.command, 2, 1, values, status);
            if (status != 0) return sub_block_line::leave;
            // This value is cut toward zero, not rounded like the other switches: 0.9 gives 0
            // here, where round_to_int32 would give 1.
            input.save_gradflaps = truncate_to_int32(values[0]);
        } else {
            return sub_block_line::unknown;
        }
        return sub_block_line::read;
    });
}

}  // namespace multibody
