#include "multibody/topology/orientation.hpp"

#include <array>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "multibody/body/main_body.hpp"
#include "multibody/command/command_reader.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/log.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

constexpr double deg_to_rad = std::numbers::pi / 180.0;

using euler_parameters = std::array<double, 4>;

// e := e (x) n: the new rotation turns about the axes already turned by e.
void turn_further(euler_parameters& e, const euler_parameters& n) {
    // The second argument stands on the left of the product: e (x) n.
    const Eigen::Vector4d product = numerics::euler_parameter_product(Eigen::Vector4d(n.data()),
                                                                      Eigen::Vector4d(e.data()));
    for (int k = 0; k < 4; ++k) e[k] = product[k];
}

// The rotation commands shared by the base and relative sub-blocks. Each reads
// its numbers from word 2 on and returns false when they cannot be read.
bool apply_eulerang(const command_line_type& command, euler_parameters& e) {
    std::array<double, 3> angles{};
    int status = 0;
    read_command_parameters(command, 2, 3, angles.data(), status);
    if (status != 0) return false;
    // A_new = Rx(t1) Ry(t2) Rz(t3); the conversion takes the angles in the
    // order of its matrix Rx(a3) Ry(a2) Rz(a1).
    const Eigen::Vector4d n = numerics::euler_angles_to_euler_parameters(
        Eigen::Vector3d(angles[2] * deg_to_rad, angles[1] * deg_to_rad, angles[0] * deg_to_rad));
    turn_further(e, {n[0], n[1], n[2], n[3]});
    return true;
}

bool apply_axisangle(const command_line_type& command, euler_parameters& e) {
    std::array<double, 4> values{};
    int status = 0;
    read_command_parameters(command, 2, 4, values.data(), status);
    if (status != 0) return false;
    // The axis is taken as given, not normalised.
    const Eigen::Vector4d n = numerics::axis_angle_to_euler_parameters(
        Eigen::Vector4d(values[0], values[1], values[2], values[3] * deg_to_rad));
    turn_further(e, {n[0], n[1], n[2], n[3]});
    return true;
}

// Unit axis times speed; an axis of length up to 1e-9 gives the zero vector.
bool read_rotation_velocity(const command_line_type& command, std::array<double, 3>& velocity) {
    std::array<double, 4> values{};
    int status = 0;
    read_command_parameters(command, 2, 4, values.data(), status);
    if (status != 0) return false;
    const Eigen::Vector3d axis = numerics::normalize_vector(Eigen::Vector3d(values[0], values[1], values[2]));
    for (int k = 0; k < 3; ++k) velocity[k] = axis[k] * values[3];
    return true;
}

bool read_vector3(const command_line_type& command, std::array<double, 3>& vector) {
    int status = 0;
    read_command_parameters(command, 2, 3, vector.data(), status);
    return status == 0;
}

void log_already_defined(const command_file_type* current, const std::string& word) {
    numerics::log("*** ERROR *** ", word, " allready defined. Line skipped, line nr: ", current->line_number);
}

// Main-body name in word 2 and node in word 3 (`last`: the node count the
// main body has now; else a whole number, read_whole_count).
bool read_body_and_node(const command_file_type* current, const command_line_type& command,
                        std::span<main_body_type> main_bodies, std::string& name,
                        std::int32_t& node) {
    name = command.word(2);
    if (command.word(3) == "last") {
        node = find_main_body(main_bodies, name).nnodes;
        return true;
    }
    return read_whole_count(current, command, 3, "node", node);
}

// The rest of a command word behind one of the two prefixes of its sub-block ("body_" or "mbdy_" in the base
// sub-block, "body2_" or "mbdy2_" in the relative one); empty when the word has neither.
std::string_view command_after_prefix(std::string_view word, std::string_view prefix, std::string_view alias) {
    if (word.starts_with(prefix)) return word.substr(prefix.size());
    if (word.starts_with(alias)) return word.substr(alias.size());
    return {};
}

// The rotation commands the base and relative sub-blocks share, and which of them have been given.
struct rotation_commands {
    bool rotation_given = false;
    bool velocity_given = false;

    // `name` is the command word without its prefix. Empty when it is none of the shared commands; else
    // whether the line's numbers could be read.
    std::optional<bool> read(std::string_view name, const command_line_type& command, euler_parameters& e,
                             std::array<double, 3>& velocity, const command_file_type* current) {
        if (name == "eulerang" || name == "axisangle") {
            const bool read_ok = name == "eulerang" ? apply_eulerang(command, e) : apply_axisangle(command, e);
            rotation_given = rotation_given || read_ok;
            return read_ok;
        }
        if (name == "ini_rotvec_d1") {
            if (velocity_given) {
                log_already_defined(current, command.word(1));
                return true;
            }
            velocity_given = read_rotation_velocity(command, velocity);
            return velocity_given;
        }
        return std::nullopt;
    }
};

// The line loop of the base and relative sub-blocks. Blank lines are passed over; "end" calls `finish` and
// ends the sub-block. `handle` returns nothing for a command the sub-block does not know (error line, reading
// goes on), else whether its numbers could be read: a line that could not be read gets the error line and
// ends the sub-block, whose remaining lines, its "end" line included, are then read by the orientation reader.
// A sub-block left open (a "begin" line where its "end" line belongs, or the
// end of the file) is named with the line it began on and what it holds so
// far (`describe`): its lines run on into the next sub-block's record.
template <class Handle, class Finish, class Describe>
void read_orientation_sub_block(command_file_type*& current, Handle&& handle, Finish&& finish,
                                Describe&& describe) {
    const int begun = current->line_number;
    const std::string begun_in = current->name;
    // Once for the sub-block: a second begin line before its end line (each
    // has its own line-number line) tells nothing new.
    bool not_closed_logged = false;
    const auto log_not_closed = [&](const char* how) {
        if (not_closed_logged) return;
        not_closed_logged = true;
        numerics::log("*** ERROR *** The ", describe(), " sub-block begun in line ", begun, " Masterfile name: ",
                      begun_in, " is not closed: ", how);
    };
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        if (first == "end") {
            finish();
            return;
        }
        if (first == "begin") {
            log_in_command_line_error(current);
            log_not_closed("a begin line stands before its end line, and the lines up to the next end line go into "
                           "this orientation");
            continue;
        }
        const std::optional<bool> read_ok = handle(state, first);
        if (!read_ok) {
            log_in_unknown_command(current);
        } else if (!*read_ok) {
            log_in_command_line_error(current);
        }
        if (read_ok && !*read_ok) return;
    }
    log_not_closed("the file ends before its end line");
}

}  // namespace

void append_base_orientation(std::vector<base_orientation_type>& list) { list.emplace_back(); }

void append_relative_orientation(std::vector<relative_orientation_type>& list) { list.emplace_back(); }

void read_base_orientation(command_file_type*& current, base_orientation_type& record) {
    rotation_commands rotation;
    bool name_given = false;
    bool position_given = false;
    read_orientation_sub_block(
        current,
        [&](const block_reader_state& state, const std::string& first) -> std::optional<bool> {
            const command_line_type& command = state.command;
            if (first == "body" || first == "mbdy") {
                record.body_name = state.word(2);
                name_given = true;
                return true;
            }
            if (first == "body_eulerpar" || first == "mbdy_eulerpar") {
                euler_parameters values{};
                int status = 0;
                read_command_parameters(command, 2, 4, values.data(), status);
                if (status != 0) return false;
                const double norm = numerics::dot_norm(4, values.data());
                // Four zeros describe no rotation: refused like an unreadable
                // command rather than divided by zero.
                if (norm == 0.0) {
                    numerics::log("*** ERROR *** Euler parameters of zero norm in command ", first);
                    return false;
                }
                // Replaces every earlier rotation command.
                for (int k = 0; k < 4; ++k) record.euler_parameters[k] = values[k] / norm;
                rotation.rotation_given = true;
                return true;
            }
            if (first == "inipos") {
                const bool read_ok = read_vector3(command, record.initial_position);
                position_given = position_given || read_ok;
                return read_ok;
            }
            return rotation.read(command_after_prefix(first, "body_", "mbdy_"), command, record.euler_parameters,
                                 record.initial_rotation_velocity, current);
        },
        [&] {
            if (name_given && rotation.rotation_given && position_given) {
                numerics::log("Base orientation input commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed base orientation commands present - error");
            }
        },
        [&] { return "base orientation (body " + record.body_name + ")"; });
}

void read_relative_orientation(command_file_type*& current, relative_orientation_type& record,
                               std::span<main_body_type> main_bodies) {
    rotation_commands rotation;
    bool body1_given = false;
    bool body2_given = false;
    read_orientation_sub_block(
        current,
        [&](const block_reader_state& state, const std::string& first) -> std::optional<bool> {
            const command_line_type& command = state.command;
            if (first == "body1" || first == "mbdy1") {
                body1_given = true;
                return read_body_and_node(current, command, main_bodies, record.body1_name, record.node1);
            }
            if (first == "body2" || first == "mbdy2") {
                body2_given = true;
                return read_body_and_node(current, command, main_bodies, record.body2_name, record.node2);
            }
            if (first == "body2_eulerpar" || first == "mbdy2_eulerpar") {
                // Taken unchanged: a relative rotation is not normalised.
                int status = 0;
                read_command_parameters(command, 2, 4, record.euler_parameters.data(), status);
                const bool read_ok = status == 0;
                rotation.rotation_given = rotation.rotation_given || read_ok;
                return read_ok;
            }
            if (first == "relpos") return read_vector3(command, record.relative_position);
            return rotation.read(command_after_prefix(first, "body2_", "mbdy2_"), command, record.euler_parameters,
                                 record.initial_rotation_velocity, current);
        },
        [&] {
            if (body1_given && body2_given && rotation.rotation_given) {
                numerics::log("relative orientation input commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed relative orientation commands present - error");
            }
        },
        [&] {
            return "relative orientation (body1 " + record.body1_name + ", body2 " + record.body2_name + ")";
        });
}

void read_orientation(command_file_type*& current, orientation_input_type& input,
                      std::span<main_body_type> main_bodies) {
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        if (first == "begin" && state.word(2) == "base") {
            append_base_orientation(input.base_orientations);
            input.n_base_orientations = static_cast<std::int32_t>(input.base_orientations.size());
            read_base_orientation(current, input.base_orientations.back());
        } else if (first == "begin" && state.word(2) == "relative") {
            append_relative_orientation(input.relative_orientations);
            input.n_relative_orientations = static_cast<std::int32_t>(input.relative_orientations.size());
            read_relative_orientation(current, input.relative_orientations.back(), main_bodies);
        } else if (first == "begin") {
            // The unknown sub-block is not skipped: its lines are read as
            // commands of the orientation sub-block.
            numerics::log("*** ERROR *** Unknown begin command in topologi orientation. Line number: ",
                          current->line_number, " Masterfile name: ", current->name);
        } else if (first == "end") {
            numerics::log("Orientation input commands read with succes");
            return;
        } else {
            log_in_unknown_command(current);
        }
    }
}

}  // namespace multibody
