/*
 * Reads the wind block line by line and stores each value in the wind settings under the command
 * named by the line's first word. Angles are turned into radians on the way, and whole-number
 * switches go through a stricter check than plain numbers. Nine commands set a flag when they are
 * read, and the end line uses these flags to decide whether the block is complete. The end line
 * also tests the turbulence and tower-shadow choices, since their input cannot come from this
 * block. Problems in the finished block are logged and leave the settings in place; deriving the
 * rotation and shear constants is left to init_wind.
 */
#include "multibody/wind/wind_block.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "numerics/constants.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

constexpr double deg_to_rad = numerics::get_pi() / 180.0;

// Cuts a word to at most n characters. A shorter word comes back unchanged and is not padded,
// which is why the gust kind is resized separately after this call.
std::string first_characters(std::string_view word, std::size_t n) {
    return std::string(word.substr(0, std::min(word.size(), n)));
}

// Records a user-defined shear file. The field active doubles as the "already declared" mark: -1
// means a file was named before, and the same value later makes init_wind load the shear.
void declare_shear(user_defined_shear_type& shear, const std::string& name, std::string_view repeated,
                   std::string_view used) {
    // The name is stored before the repeat test, so a second declaration replaces the first and
    // the log line about the last one being used holds.
    shear.file_name = first_characters(name, word_length);
    if (shear.active == -1) {
        numerics::log(repeated);
        numerics::log(used);
    } else {
        shear.active = -1;
    }
}

}  // namespace

// Only the end line runs the completeness tests. A number that cannot be read returns from the
// middle of the block, and the values stored up to then stay in the settings.
void read_wind(command_file_type*& current, wind_input& wind) {
    wind_settings& w = wind.settings;
    block_reader_state state;
    bool density_given = false, wsp_given = false, tint_given = false, horizontal_given = false;
    bool rotations_given = false, center_given = false, turb_given = false, tower_given = false;
    bool shear_given = false;
    double values[max_words] = {};
    int status = 0;

    // Reads n numbers from word `first` on; false (the block ends at once)
    // when one cannot be read.
    auto numbers = [&](int first, int n) {
        // Word `first` lands in values[0], the next word in values[1] and so on. The array is
        // shared by all commands, so a branch must copy its numbers out before the next line is
        // read.
        read_command_parameters(state.command, first, n, values, status);
        return status == 0;
    };
    // A switch (word 2, truncated toward zero) and the n - 1 numbers after
    // it. A switch that is no number, or one beyond the int32 range, has no
    // meaning and refuses the model at its line; false (the block ends at
    // once) when a number cannot be read.
    auto switch_value = [&](std::string_view quantity, int n, int& field, bool& given) {
        // The check has to come before the cast below, because converting a double outside the int
        // range is undefined in C++. Values inside it lose their fraction toward zero: 2.9 gives 2
        // and -1.7 gives -1.
        refuse_unless_rounded(current, state.command, 2, whole_number::truncate, quantity);
        if (!numbers(2, n)) return false;
        field = static_cast<int>(std::trunc(values[0]));
        given = true;
        return true;
    };

    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first == "density") {
            if (!numbers(2, 1)) return;
            w.density = values[0];
            density_given = true;
        } else if (first == "wsp") {
            if (!numbers(2, 1)) return;
            w.wsp = values[0];
            wsp_given = true;
        } else if (first == "tint") {
            if (!numbers(2, 1)) return;
            w.tint = values[0];
            tint_given = true;
        } else if (first == "scale_time_start") {
            if (!numbers(2, 1)) return;
            w.scale_time_start = values[0];
        } else if (first == "horizontal_input") {
            if (!switch_value("switch", 1, w.horizontal_input, horizontal_given)) return;
        } else if (first == "windfield_rotations") {
            if (!numbers(2, 3)) return;
            // The file gives degrees. A yaw of 90 is stored as about 1.5708, the form the sine and
            // cosine calls in build_wind_rotation expect.
            for (int i = 0; i < 3; ++i) w.windfield_rotations[i] = values[i] * deg_to_rad;
            rotations_given = true;
        } else if (first == "center_pos0") {
            if (!numbers(2, 3)) return;
            for (int i = 0; i < 3; ++i) w.center_pos0[i] = values[i];
            center_given = true;
        } else if (first == "turb_format") {
            if (!switch_value("format", 1, w.turb_format, turb_given)) return;
        } else if (first == "shear_format") {
            if (!switch_value("shear type", 2, w.shear_type, shear_given)) return;
            // switch_value read two numbers, so values[1] still holds the one after the type. Its
            // meaning depends on the type, and init_wind moves it to the roughness length,
            // exponent or gradient.
            w.shear_parameter = values[1];
        } else if (first == "tower_shadow_method") {
            if (!switch_value("method", 1, w.tower_shadow_method, tower_given)) return;
        } else if (first == "wind_ramp_factor" || first == "wind_ramp_abs") {
            // The four numbers are read before a ramp is appended, so a line that fails leaves no
            // half-filled ramp in the list.
            if (!numbers(2, 4)) return;
            append_wind_ramp(w.wind_ramps);
            wind_ramp_type& ramp = w.wind_ramps.back();
            const bool factor = first == "wind_ramp_factor";
            ramp.kind = factor ? "factor" : "absolute";
            ramp.t0 = values[0];
            ramp.t1 = values[1];
            ramp.f0 = values[2];
            ramp.f1 = values[3];
            if (factor) {
                // A factor near zero wipes out the wind (and divides badly
                // wherever the wind is scaled back).
                if (std::fabs(ramp.f0) < 1e-7) {
                    // Only a warning: the ramp keeps its factor and is applied as given.
                    numerics::log("In windturb, scalefactor abs(f0)<1E-7 - might cause trouble!");
                }
                if (std::fabs(ramp.f1) < 1e-7) {
                    numerics::log("In windturb, scalefactor abs(f1)<1E-7 - might cause trouble!");
                }
            }
        } else if (first == "user_defined_shear") {
            declare_shear(w.user_defined_shear, state.word(2),
                          "*** ERROR *** User defined shear declared more than once",
                          "*** ERROR *** Only last defined shear used");
        } else if (first == "user_defined_shear_turbulence") {
            declare_shear(w.user_defined_shear_turbulence, state.word(2),
                          "*** ERROR *** User defined shear turbulence declared more than once",
                          "*** ERROR *** Only last defined turbulence shear used");
        } else if (first == "iec_gust") {
            w.gust_kind = first_characters(state.word(2), 3);
            // The kind must be exactly three characters long, because compute_wind_velocity
            // compares it with "eog", "edc" and the like. An empty word becomes three blanks,
            // which match no gust.
            w.gust_kind.resize(3, ' ');
            if (!numbers(3, 4)) return;
            w.gust_amplitude = values[0];
            w.gust_angle = values[1] * deg_to_rad;
            w.gust_start = values[2];
            w.gust_duration = values[3];
        } else if (first.empty()) {
            // Skips a line without a command word, which would otherwise reach the last branch and
            // be logged as an unknown command.
            continue;
        } else if (first == "end") {
            // The end line of a sub-block opened inside the block ends the
            // block here too: the wind block has no sub-blocks.
            bool complete = density_given && wsp_given && tint_given && horizontal_given && rotations_given &&
                            center_given && turb_given && tower_given && shear_given;
            // This test must precede the model checks below. With format 1 and a tint of 0 the
            // format drops to 0 here, so the missing Mann input is no longer reported and the
            // block can still count as complete.
            if (w.turb_format != 0 && w.tint <= 0.0) {
                numerics::log(
                    "*** ERROR *** Turbulence model on, but turbulence intensity less or equal to zero - ERROR!");
                numerics::log("Turbulence will be neglected!");
                w.turb_format = 0;
            }
            // Turbulence and tower-shadow models take their input from
            // sub-blocks, which this block cannot hold.
            if (turb_given) {
                if (w.turb_format == 1) {
                    numerics::log("*** ERROR *** Mann turbulence input not defined - error");
                    complete = false;
                } else if (w.turb_format == 2) {
                    numerics::log("*** ERROR *** Tarv turbulence input not defined - error");
                    complete = false;
                }
            }
            if (tower_given) {
                static constexpr std::string_view tower_messages[] = {
                    "*** ERROR *** Tower shadow potential input not defined - error",
                    "*** ERROR *** Tower shadow jet input not defined - error",
                    "*** ERROR *** Tower shadow potential_2 input not defined - error",
                    "*** ERROR *** Tower shadow jet2 input not defined - error"};
                // The bounds protect the table access: method 3 reads entry 2. Method 0, and
                // numbers outside 1 to 4, pass without a message.
                if (w.tower_shadow_method >= 1 && w.tower_shadow_method <= 4) {
                    numerics::log(tower_messages[w.tower_shadow_method - 1]);
                    complete = false;
                }
            }
            // The result selects the log line only. The caller gets no status and the settings
            // keep what was read in both cases.
            if (complete) {
                numerics::log("Wind commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed wind commands present - error");
            }
            return;
        } else {
            // Includes "begin": the wind block accepts no sub-blocks.
            log_in_unknown_command(current);
        }
    }
}

}  // namespace multibody
