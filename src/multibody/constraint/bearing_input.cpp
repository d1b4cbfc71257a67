/*
 * The sub-blocks of the five bearing kinds are read by one template, read_bearing. Each command
 * goes to common_command first and, if not known there, to the extra commands the kind allows.
 * Both work on one array of flags that records which required commands were read, and
 * read_kind_sub_block gets the same array together with the success and error lines. Values go
 * straight into the input record, so a repeated command replaces the earlier one.
 */
#include "multibody/constraint/bearing_input.hpp"

#include <array>

#include "multibody/constraint/creation_support.hpp"

namespace multibody {

using namespace constraint_detail;

namespace {

// The commands every bearing kind holds. Flags: 0 name, 1 body 1, 2 body 2,
// 3 bearing_vector, 4 omegas (bearing3 only).
command_result common_command(const command_file_type* current, const command_line_type& command,
                              bearing_input_base& input,
                              std::span<const main_body_type> main_bodies, std::span<bool> given) {
    const std::string& first = command.word(1);
    if (first == "name") {
        input.name = command.word(2);
        given[0] = true;
        return command_result::done;
    }
    if (first == "body1" || first == "mbdy1" || first == "body2" || first == "mbdy2") {
        // The last character picks the side, so "body1" and "mbdy1" mean the same: "mbdy2" ends in
        // 2, fills mbdy2 and node2 and sets flag 2.
        const bool side1 = first.back() == '1';
        if (!read_name_and_node(current, command, main_bodies, side1 ? input.mbdy1 : input.mbdy2,
                                side1 ? input.node1 : input.node2)) {
            return command_result::parameter_failed;
        }
        // Set only after the read succeeded, so a failed line does not count as given.
        given[side1 ? 1 : 2] = true;
        return command_result::done;
    }
    if (first == "bearing_vector") {
        // Frame number (rounded, halves away from zero), then the axis.
        double values[4] = {0.0, 0.0, 0.0, 0.0};
        int status = 0;
        // Checks the frame word only and stores nothing; the value itself is taken from the joint
        // read below.
        refuse_unless_rounded(current, command, 2, whole_number::round, "frame");
        // Words 2 to 5 in one read: "bearing_vector 2 0 0 1" gives frame 2 and the axis (0, 0, 1).
        read_command_parameters(command, 2, 4, values, status);
        if (status != 0) return command_result::parameter_failed;
        std::int32_t frame = 0;
        if (!whole_parameter_in_range(command, values[0], whole_number::round, frame)) {
            return command_result::parameter_failed;
        }
        // Written only when the whole line has been converted, so a failed line leaves the earlier
        // frame and axis in place. Whether the frame is 0, 1 or 2 is not tested here but when the
        // bearing is created.
        input.coordinate_system = frame;
        input.bearing_vector = {values[1], values[2], values[3]};
        given[3] = true;
        return command_result::done;
    }
    return command_result::not_a_command;
}

// Sets no flag itself: a caller whose command is required must do so on `done`.
command_result optional_real(const command_line_type& command, double& value) {
    int status = 0;
    read_command_parameters(command, 2, 1, &value, status);
    return status == 0 ? command_result::done : command_result::parameter_failed;
}

// n_required is the number of flags: 4 for the common commands, 5 when omegas is required too. A
// null disable_at or omegas means that the kind does not take that command, which is then reported
// as not_a_command.
template <std::size_t n_required>
bool read_bearing(command_file_type*& current, bearing_input_base& input, std::span<const main_body_type> main_bodies,
                  std::string_view success_line, std::string_view error_line, double* disable_at, double* omegas) {
    std::array<bool, n_required> given{};
    return read_kind_sub_block(current, given, success_line, error_line, [&](const command_line_type& command) {
        const command_result result = common_command(current, command, input, main_bodies, given);
        if (result != command_result::not_a_command) return result;
        const std::string& first = command.word(1);
        // No flag is set for it, so a block without disable_at still counts as complete.
        if (disable_at && first == "disable_at") return optional_real(command, *disable_at);
        if (omegas && first == "omegas") {
            const command_result read = optional_real(command, *omegas);
            // The flag is the last of the array, given[4] for bearing3. With n_required = 4 it
            // would be given[3], the flag of bearing_vector, so a kind that passes omegas needs 5.
            if (read == command_result::done) given[n_required - 1] = true;  // the omegas flag
            return read;
        }
        return command_result::not_a_command;
    });
}

}  // namespace

bool read_bearing1(command_file_type*& current, bearing1_input_type& input,
                   std::span<const main_body_type> main_bodies) {
    return read_bearing<4>(current, input, main_bodies, "Bearing1 constraint input commands read with succes",
                           "*** ERROR *** Not all needed bearing1 constraint commands present - error",
                           &input.disable_at, nullptr);
}

bool read_bearing2(command_file_type*& current, bearing2_input_type& input,
                   std::span<const main_body_type> main_bodies) {
    return read_bearing<4>(current, input, main_bodies, "bearing2 constraint input commands read with succes",
                           "*** ERROR *** Not all needed bearing2 constraint commands present - error",
                           &input.disable_at, nullptr);
}

bool read_bearing3(command_file_type*& current, bearing3_input_type& input,
                   std::span<const main_body_type> main_bodies) {
    // The one kind with five flags: it passes omegas and takes no disable_at.
    return read_bearing<5>(current, input, main_bodies, "bearing3 constraint input commands read with succes",
                           "*** ERROR *** Not all needed bearing3 constraint commands present - error", nullptr,
                           &input.omegas);
}

bool read_bearing4(command_file_type*& current, bearing4_input_type& input,
                   std::span<const main_body_type> main_bodies) {
    // With both pointers null, only the common commands are accepted.
    return read_bearing<4>(current, input, main_bodies, "bea4 constraint input commands read with succes",
                           "*** ERROR *** Not all needed bea4 constraint commands present - error", nullptr, nullptr);
}

bool read_bearing5(command_file_type*& current, bearing5_input_type& input,
                   std::span<const main_body_type> main_bodies) {
    return read_bearing<4>(current, input, main_bodies, "bearing5 constraint input commands read with succes",
                           "*** ERROR *** Not all needed bearing5 constraint commands present - error", nullptr,
                           nullptr);
}

}  // namespace multibody
