/*
 * Reads, initialises and applies external forces on body nodes, either constant ones or ones
 * computed by a plug-in. A force record points to a base record or a DLL record, and the
 * dispatchers follow whichever pointer is set; with neither, most of them do nothing. A DLL record
 * contains a base record, so both kinds share node lookup, load application and output storage.
 * Reading comes first, then initialisation, which resolves the body and element that later updates
 * use without checking. Updates add to the body's load vector, and the linearisations obtain their
 * matrices by repeating such updates with slightly changed states.
 */
#include "multibody/external/forces.hpp"

#include <algorithm>
#include <array>

#include "multibody/body/body_kinematics.hpp"
#include "multibody/body/body_matrices.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

// A text a plug-in wrote: up to its first NUL, trailing blanks removed.
std::string plugin_text(const char* text, std::size_t length) {
    std::string_view view(text, length);
    // Without a NUL, find returns npos and substr keeps the whole text, so a label that fills its
    // buffer is not cut.
    return std::string(numerics::trim_trailing_blanks(view.substr(0, view.find('\0'))));
}

template <class Procedure>
Procedure bind_procedure(void* handle, const std::string& name) {
    // Gives null when the look-up fails; the caller decides whether that stops the program or just
    // leaves the procedure out.
    return reinterpret_cast<Procedure>(numerics::get_dll_procedure(handle, numerics::trim_blanks(name)));
}

// Three numbers from word 2 on; the vector keeps its value when they cannot be read.
void read_vector(const command_line_type& line, vector3& target) {
    // Reading into a local array keeps a line with, say, two good numbers and one bad one from
    // changing part of the target.
    std::array<double, 3> values{};
    int status = 0;
    read_command_parameters(line, 2, 3, values.data(), status);
    if (status == 0) target = vector3(values[0], values[1], values[2]);
}

// The output count a plug-in reported: none below 0, a stop above the limit.
std::int32_t checked_output_count(const force_dll_type& dll, std::int32_t count) {
    if (count < 0) return 0;
    // force_dll_error does not return, so an excessive count never reaches the array allocation.
    if (count > max_force_outputs) force_dll_error(dll, "Output count out of range (FORCE_DLL_INITIALISE)");
    return count;
}

// One step size serves displacements, rotation angles and velocities alike. The two constants
// below belong to it and must be recomputed when it changes.
constexpr double difference_step = 1.0e-6;
// A turn of difference_step about one axis as Euler parameters: cos and sin
// of half the angle.
constexpr double half_turn_cos = 0.999999999999875;
// Half of 1e-6 is 5e-7: its cosine is 1 - 1.25e-13 = 0.999999999999875, and its sine is 5e-7 less
// about 2.1e-20.
constexpr double half_turn_sin = 4.999999999999791e-07;

// Chooses which state vector linearise disturbs; the special treatment of rotations applies to
// positions alone.
enum class varied { positions, velocities };

// The shared steps of the two linearisations. Every body field the steps
// change is saved here and restored, so the body is exactly as before.
void linearise(force_dll_type& dll, Eigen::MatrixXd& matrix, varied what) {
    structure_body_type& body = *dll.base.body;
    const Eigen::Index n = body.n_dofs;
    // L0 is the load before the force acts and L1 the load with the undisturbed force added. Each
    // column starts again from L0, so the difference from L1 is the change of this force alone,
    // whatever other loads the vector already holds.
    const Eigen::VectorXd L0 = body.load_vector;
    update_force_dll(dll, 0.0);
    const Eigen::VectorXd L1 = body.load_vector;
    // The body's rotation is held twice, as Euler parameters and as a matrix. Both are saved,
    // changed together and restored together, so that the motion routines see one consistent
    // orientation.
    const Eigen::Vector4d P0 = body.euler_parameters;
    const matrix3 A0 = body.body_rotation_matrix;
    // A reference, not a copy: writing to state moves the body itself, which is how
    // update_force_dll sees the disturbance.
    Eigen::VectorXd& state = what == varied::positions ? body.displacements : body.velocities;
    const Eigen::VectorXd S = state;
    matrix = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::Index j = 0; j < n; ++j) {
        body.load_vector = L0;
        state = S;
        // Position entries 3 to 5 (0-based) are the body's rotations, which cannot be varied by
        // adding to a vector entry. A small turn is combined with the saved Euler parameters
        // instead; j = 3 sets turn(1), j = 5 sets turn(3), and turn(0) keeps the cosine.
        if (what == varied::positions && j >= 3 && j <= 5) {
            Eigen::Vector4d turn(half_turn_cos, 0.0, 0.0, 0.0);
            turn(j - 2) = half_turn_sin;
            body.euler_parameters = numerics::euler_parameter_product_transformed(P0, turn);
            body.body_rotation_matrix = numerics::euler_parameters_to_matrix(body.euler_parameters);
        } else {
            state(j) += difference_step;
        }
        update_force_dll(dll, 0.0);
        // The minus sign moves the force to the left-hand side of the equations, as a stiffness or
        // damping. A spring-like force of -1000 x changes the load by -0.001 for a step of 1e-6,
        // which gives +1000.
        matrix.col(j) = -(body.load_vector - L1) / difference_step;
        // Restored within the loop, because resetting state at the top of the next column does not
        // undo a turn.
        body.body_rotation_matrix = A0;
        body.euler_parameters = P0;
    }
    state = S;
    body.load_vector = L0;
}

}  // namespace

// --- list and block reader ---------------------------------------------------

force_type& append_force(force_list& list) {
    force_type& force = list.forces.emplace_back();
    force.number = list.count();
    return force;
}

force_base_type& append_force_base(force_list& list) {
    force_base_type& base = list.bases.emplace_back();
    // Base records are numbered in their own list, from 1, so this number can differ from the
    // number of the force that points to the record.
    base.number = static_cast<std::int32_t>(list.bases.size());
    return base;
}

force_dll_type& append_force_dll(force_list& list) { return list.dlls.emplace_back(); }

void read_force_block(command_file_type*& current, force_list& list) {
    block_reader_state state;
    if (!state.next(current)) return;
    // The record is appended after the first line was read, so a file that ends right there adds
    // no force. Ending later leaves the partly read force in the list.
    force_type& force = append_force(list);
    const std::string kind = numerics::trim_blanks(state.word(2));
    if (kind == "base") {
        // The force keeps the address of the new record, so the containers of base and DLL records
        // must not move their elements when they grow.
        force.base = &append_force_base(list);
    } else if (kind == "dll") {
        force.dll = &append_force_dll(list);
    }
    // Commands of the sub-block, up to its own end line. For an unknown kind neither pointer is
    // set; the lines are then still consumed but have no effect.
    for (;;) {
        if (!state.next(current)) return;
        if (numerics::trim_blanks(state.word(1)) == "end") break;
        read_force_command(current, force, state.command);
    }
    // Skips whatever follows the sub-block until the end line of the surrounding force block, so
    // the caller continues after it.
    for (;;) {
        if (!state.next(current)) return;
        if (numerics::trim_blanks(state.word(1)) == "end") break;
    }
}

// --- dispatchers --------------------------------------------------------------

void read_force_command(const command_file_type* current, force_type& force, const command_line_type& line) {
    if (force.base != nullptr) {
        read_force_base_command(current, *force.base, line);
    } else if (force.dll != nullptr) {
        read_force_dll_command(current, *force.dll, line);
    }
}

void init_forces(force_type& force, const force_model_access& access) {
    if (force.base != nullptr) {
        force_base_initialise(*force.base, access);
    } else if (force.dll != nullptr) {
        // Has to come before init_force_dll, which uses the body, element index and distance found
        // here for the reference orientation and the linearisation.
        force_base_initialise(force.dll->base, access);
        init_force_dll(*force.dll);
    }
}

void init_all_forces(force_list& list, const force_model_access& access) {
    for (force_type& force : list.forces) init_forces(force, access);
}

void update_force(force_type& force, double time) {
    if (force.base != nullptr) {
        // A base force does not depend on time or motion; the same force and moment are added at
        // each call.
        apply_force_base(*force.base);
    } else if (force.dll != nullptr) {
        update_force_dll(*force.dll, time);
    }
}

// Each pass adds to the load vectors of the bodies, so they must be reset between passes or the
// forces would count twice.
void update_forces(force_list& list, double time) {
    for (force_type& force : list.forces) update_force(force, time);
}

// The two kinds treat the matrix differently. A base force zeroes the leading n_dofs x n_dofs
// corner without resizing, so the matrix must already be that large; a DLL force replaces it by a
// new n_dofs x n_dofs matrix.
void force_stiffness(force_type& force, Eigen::MatrixXd& matrix) {
    if (force.base != nullptr) {
        force_base_stiffness(*force.base, matrix);
    } else if (force.dll != nullptr) {
        linearise_force_dll_stiffness(*force.dll, matrix);
    }
}

void force_damping(force_type& force, Eigen::MatrixXd& matrix) {
    if (force.base != nullptr) {
        force_base_damping(*force.base, matrix);
    } else if (force.dll != nullptr) {
        linearise_force_dll_damping(*force.dll, matrix);
    }
}

void refresh_force_outputs(force_type& force) {
    if (force.base != nullptr) {
        clear_force_base_outputs(*force.base);
    } else if (force.dll != nullptr) {
        refresh_force_dll_outputs(*force.dll);
    }
}

std::string get_force_name(const force_type& force) {
    if (force.base != nullptr) return force.base->name;
    if (force.dll != nullptr) return force.dll->base.name;
    return {};
}

// The pointer leads into a record held by the list, for a DLL force to the base part inside it;
// null means the force has no kind.
force_base_type* get_force_base(force_type& force) {
    if (force.base != nullptr) return force.base;
    if (force.dll != nullptr) return &force.dll->base;
    return nullptr;
}

void report_force_error(const force_type& force, std::string_view message) {
    if (force.base != nullptr) force_base_error(*force.base, message);
    if (force.dll != nullptr) force_dll_error(*force.dll, message);
    // Reached just by a force without a kind, since the two error routines above do not return.
    numerics::log("ERROR: ", std::string(message));
    numerics::stop_program(std::string(message));
}

void print_force_id(const force_type& force) {
    if (force.base != nullptr) {
        print_force_base_id(*force.base);
    } else if (force.dll != nullptr) {
        print_force_dll_id(*force.dll);
    }
}

force_type* find_force_by_name(force_list& list, std::string_view name) {
    const std::string wanted = numerics::trim_blanks(name);
    // A force without a name yields an empty text, so an empty search name would otherwise match
    // the first such force. With duplicate names the earliest in the list wins.
    if (wanted.empty()) return nullptr;
    for (force_type& force : list.forces) {
        if (numerics::trim_blanks(get_force_name(force)) == wanted) return &force;
    }
    return nullptr;
}

// --- base forces --------------------------------------------------------------

void read_force_base_command(const command_file_type* current, force_base_type& base, const command_line_type& line) {
    // A word not listed here is ignored without a message; `body` and `mbdy` mean the same.
    const std::string word = numerics::trim_blanks(line.word(1));
    if (word == "name") {
        base.name = numerics::trim_blanks(line.word(2));
    } else if (word == "body" || word == "mbdy") {
        base.main_body_name = numerics::trim_blanks(line.word(2));
    } else if (word == "node") {
        std::int32_t node = 0;
        // The node is taken over after a successful read, so a bad value leaves the earlier one in
        // place.
        if (read_whole_count(current, line, 2, "node", node)) base.node = node;
    } else if (word == "force") {
        read_vector(line, base.force);
    } else if (word == "moment") {
        read_vector(line, base.moment);
    }
}

void force_base_initialise(force_base_type& base, const force_model_access& access) {
    std::int32_t local = 0;
    structure_body_type* body =
        find_body_by_node(access.main_bodies, access.bodies, base.main_body_name, base.node, 0, local);
    if (body == nullptr) force_base_error(base, "Body not found (FORCE_BASE_INITIALISE)");
    // A body of n elements in a row has n + 1 nodes, and local counts them from 1.
    const std::int32_t m = body->n_elements + 1;
    // A body without elements has no point to act at.
    if (local <= 0 || local > m || body->n_elements < 1)
        force_base_error(base, "Node number out of range (FORCE_BASE_INITIALISE)");
    base.body = body;
    base.node_in_body = local;
    // Node i is the start of element i, except the last node, which starts no element and is taken
    // as the end of the last one. With 4 elements, m is 5: node 3 gives element 3 at distance 0,
    // node 5 gives element 4 at its full length, read from elements[3].
    if (local == m) {
        base.element_index = m - 1;
        base.distance = body->elements[static_cast<std::size_t>(m - 2)].geometry.length;
    } else {
        base.element_index = local;
        base.distance = 0.0;
    }
}

void apply_force_base(force_base_type& base) {
    add_node_force(*base.body, base.node_in_body, base.force);
    add_node_moment(*base.body, base.node_in_body, base.moment);
}

void force_base_stiffness(const force_base_type& base, Eigen::MatrixXd& matrix) {
    // A constant force has no derivative, hence zeros. Before initialisation there is no body, n
    // is 0 and the matrix stays untouched.
    const Eigen::Index n = base.body != nullptr ? base.body->n_dofs : 0;
    matrix.topLeftCorner(n, n).setZero();
}

void force_base_damping(const force_base_type& base, Eigen::MatrixXd& matrix) { force_base_stiffness(base, matrix); }

void clear_force_base_outputs(force_base_type& base) { base.output_count = 0; }

// Does not return: stop_program ends the call after the lines are logged. The callers depend on
// this, as they use the body pointer right after their checks.
void force_base_error(const force_base_type& base, std::string_view message) {
    numerics::log("********************");
    numerics::log("ERROR: " + std::string(message));
    print_force_base_id(base);
    numerics::log("********************");
    // The box of lines holds no error line: the catcher logs the reason.
    numerics::stop_program(std::string(message) + ", force on main body " + numerics::trim_blanks(base.main_body_name) +
                           " node " + std::to_string(base.node));
}

void print_force_base_id(const force_base_type& base) {
    numerics::log("ID :", base.number);
    numerics::log("Main Body Name : ", numerics::trim_blanks(base.main_body_name));
    numerics::log("Node : ", base.node);
}

// --- plug-in forces -----------------------------------------------------------

void read_force_dll_command(const command_file_type* current, force_dll_type& dll, const command_line_type& line) {
    const std::string word = numerics::trim_blanks(line.word(1));
    if (word == "dll") {
        dll.dll_file = numerics::trim_blanks(line.word(2));
    } else if (word == "init") {
        dll.init_name = numerics::trim_blanks(line.word(2));
        // Cut and then padded to exactly force_text_length characters, because
        // force_dll_initialise copies that many without looking at the length.
        dll.init_string = numerics::trim_blanks(line.word(3)).substr(0, force_text_length);
        dll.init_string.resize(force_text_length, ' ');
    } else if (word == "update") {
        dll.update_name = numerics::trim_blanks(line.word(2));
    } else if (word == "output") {
        dll.output_name = numerics::trim_blanks(line.word(2));
    } else if (word == "output_label") {
        dll.output_label_name = numerics::trim_blanks(line.word(2));
    } else {
        // Words that do not concern the plug-in, such as the name, node and body, go to the
        // embedded base record.
        read_force_base_command(current, dll.base, line);
    }
}

void force_dll_initialise(force_dll_type& dll) {
    // Makes repeated calls harmless, since both init_force_dll and refresh_force_dll_outputs start
    // here. The flag is set at the very end, so a start that stopped on an error does not count as
    // done.
    if (dll.initialised) return;
    dll.handle = numerics::load_dll(dll.dll_file);
    if (dll.handle == nullptr) force_dll_error(dll, "DLL could not be loaded (FORCE_DLL_INITIALISE)");
    if (!numerics::trim_blanks(dll.init_name).empty()) {
        dll.init_proc = bind_procedure<force_init_procedure>(dll.handle, dll.init_name);
        if (dll.init_proc == nullptr) force_dll_error(dll, "Init procedure could not be loaded (FORCE_DLL_INITIALISE)");
        // One character longer than the text and zero-filled, so a NUL follows the padded string
        // for a plug-in that looks for one.
        std::array<char, force_text_length + 1> text{};
        std::copy_n(dll.init_string.begin(), force_text_length, text.begin());
        dll.init_proc(text.data(), static_cast<std::int32_t>(force_text_length));
    }
    dll.update_proc = bind_procedure<force_update_procedure>(dll.handle, dll.update_name);
    if (dll.update_proc == nullptr) force_dll_error(dll, "Update procedure could not be loaded (FORCE_DLL_INITIALISE)");
    // Unlike the update procedure, a missing output procedure is no error; the code that wants
    // outputs tests the pointer and skips the call.
    dll.output_proc = bind_procedure<force_output_procedure>(dll.handle, dll.output_name);
    if (!numerics::trim_blanks(dll.output_label_name).empty()) {
        dll.output_label_proc = bind_procedure<force_output_label_procedure>(dll.handle, dll.output_label_name);
        if (dll.output_label_proc == nullptr)
            force_dll_error(dll, "Output label procedure could not be loaded (FORCE_DLL_INITIALISE)");
    }
    dll.initialised = true;
}

void init_force_dll(force_dll_type& dll) {
    force_base_type& base = dll.base;
    force_dll_initialise(dll);
    if (dll.output_proc != nullptr) {
        // A count of 0 with no array asks the plug-in how many outputs it has. The arrays are
        // sized from the answer before any filling call is made.
        std::int32_t count = 0;
        dll.output_proc(&count, nullptr);
        base.output_count = checked_output_count(dll, count);
        if (base.output_count > 0) {
            base.output_values.assign(static_cast<std::size_t>(base.output_count), 0.0);
            base.output_labels.assign(static_cast<std::size_t>(base.output_count), std::string());
            base.outputs_created = true;
        }
    }
    if (dll.output_label_proc != nullptr) {
        for (std::int32_t i = 1; i <= base.output_count; ++i) {
            std::array<char, force_text_length + 1> label{};
            std::fill_n(label.begin(), force_text_length, ' ');
            // The plug-in gets the address of a copy, so writing to it cannot disturb the loop
            // counter.
            std::int32_t index = i;
            dll.output_label_proc(&index, label.data(), static_cast<std::int32_t>(force_text_length));
            base.output_labels[static_cast<std::size_t>(i - 1)] = plugin_text(label.data(), force_text_length);
        }
    }
    structure_body_type& body = *base.body;
    const matrix3& element_frame =
        body.elements[static_cast<std::size_t>(base.element_index - 1)].geometry.element_frame;
    // The transpose of the element's orientation at this moment. update_force_dll multiplies the
    // current rotation by it, so a rotation equal to the initial one gives the identity matrix. It
    // must be set before the linearisations below, which already call the plug-in.
    dll.reference_orientation = (body.body_rotation_matrix * element_frame).transpose();

    Eigen::MatrixXd matrix;
    // The body's matrix must exist before it is added to. Adding, rather than assigning, lets
    // several forces on one body contribute.
    allocate_body_external_stiffness(body);
    linearise_force_dll_stiffness(dll, matrix);
    *body.external_stiffness += matrix;
    allocate_body_external_damping(body);
    linearise_force_dll_damping(dll, matrix);
    *body.external_damping += matrix;
}

void update_force_dll(force_dll_type& dll, double time) {
    force_base_type& base = dll.base;
    const structure_body_type& body = *base.body;
    vector3 position, velocity, acceleration, angular_velocity, angular_acceleration;
    // The motion is written to local variables, so a plug-in that changes its arguments does not
    // alter the body.
    element_point_motion(body, base.element_index, base.distance, 0.0, 0.0, &position, &velocity, &acceleration);
    Eigen::Vector4d euler_parameters;
    element_point_rotation_motion(body, base.element_index, base.distance, euler_parameters, &angular_velocity,
                                  &angular_acceleration);
    matrix3 orientation = numerics::euler_parameters_to_matrix(euler_parameters) * dll.reference_orientation;
    // The results land in the base record's force and moment, which apply_force_base then adds at
    // the node. Values given by `force` or `moment` commands are what the plug-in finds there on
    // its first call.
    dll.update_proc(&time, position.data(), velocity.data(), acceleration.data(), orientation.data(),
                    angular_velocity.data(), angular_acceleration.data(), base.force.data(), base.moment.data());
    apply_force_base(base);
}

void refresh_force_dll_outputs(force_dll_type& dll) {
    force_dll_initialise(dll);
    if (dll.output_proc == nullptr) return;
    force_base_type& base = dll.base;
    // Without arrays there is nowhere to put values, so the plug-in is asked for its count alone.
    // This also happens when it reported no outputs at initialisation.
    if (!base.outputs_created) {
        std::int32_t count = 0;
        dll.output_proc(&count, nullptr);
        base.output_count = checked_output_count(dll, count);
        return;
    }
    // The plug-in gets a copy of the count: the array keeps its size.
    std::int32_t count = base.output_count;
    dll.output_proc(&count, base.output_values.data());
}

// The force is evaluated at time 0 around the body's present state, whose fields are put back
// afterwards; the damping counterpart varies velocities instead.
void linearise_force_dll_stiffness(force_dll_type& dll, Eigen::MatrixXd& matrix) {
    linearise(dll, matrix, varied::positions);
}

void linearise_force_dll_damping(force_dll_type& dll, Eigen::MatrixXd& matrix) {
    linearise(dll, matrix, varied::velocities);
}

// Does not return, like force_base_error; initialisation relies on it after a failed load or
// look-up.
void force_dll_error(const force_dll_type& dll, std::string_view message) {
    numerics::log("********************");
    numerics::log("ERROR: " + std::string(message));
    print_force_dll_id(dll);
    numerics::log("********************");
    // The box of lines holds no error line: the catcher logs the reason.
    numerics::stop_program(std::string(message) + ", force DLL " + numerics::trim_blanks(dll.dll_file));
}

void print_force_dll_id(const force_dll_type& dll) {
    print_force_base_id(dll.base);
    numerics::log("DLL name : ", numerics::trim_blanks(dll.dll_file));
    numerics::log("Procedure name : ", numerics::trim_blanks(dll.update_name));
}

}  // namespace multibody
