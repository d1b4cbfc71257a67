#pragma once
// External forces of the model file: each `force` block defines one force at a
// node of a main body, either a base force (a constant force and moment,
// global components) or a plug-in force (force and moment from a plug-in
// procedure that receives the node's motion). A model holds them in a
// force_list, one entry per block in file order.
//
// When the model opens, every force locates its node; a plug-in force is
// loaded, its outputs are counted and labelled, and it is linearised into the
// external stiffness and damping matrices of the body that carries the node.
// The per-step application (update_forces) serves the library's time stepping.
//
// Stops: every "the program stops" below logs its lines and throws
// numerics::model_error, so opening the model fails cleanly.
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "multibody/body/main_body.hpp"
#include "multibody/body/structure_body.hpp"
#include "multibody/command/command_reader.hpp"
#include "multibody/external/force_dll_interface.hpp"

namespace multibody {

inline constexpr std::size_t force_text_length = 256;
// Most outputs a force plug-in may report.
inline constexpr std::int32_t max_force_outputs = 100000;

// A base force, and the common part of every plug-in force.
struct force_base_type {
    std::int32_t number = 0;            // position in the base store; 0 for a plug-in force's part
    std::string name;                   // matched by `force` sensors; empty: no name
    std::string main_body_name;
    std::int32_t node = 0;              // node along the main body, from 1
    structure_body_type* body = nullptr;  // set by force_base_initialise
    std::int32_t node_in_body = 0;
    std::int32_t element_index = 0;     // element whose point represents the node
    double distance = 0.0;              // along that element: 0 or its length [m]
    vector3 force = vector3::Zero();    // global [N]
    vector3 moment = vector3::Zero();   // global [Nm]
    std::int32_t output_count = 0;
    std::vector<double> output_values;  // created at model opening, plug-in forces with outputs
    bool outputs_created = false;
    std::vector<std::string> output_labels;
};

struct force_dll_type {
    force_base_type base;               // the force's own base part (number 0)
    std::string dll_file;               // as read
    std::string init_name;              // empty: no init call
    std::string update_name = "update";
    std::string output_name = "output";
    std::string output_label_name;      // empty: no labels
    void* handle = nullptr;
    force_init_procedure init_proc = nullptr;
    force_update_procedure update_proc = nullptr;
    force_output_procedure output_proc = nullptr;
    force_output_label_procedure output_label_proc = nullptr;
    std::string init_string = std::string(force_text_length, '\0');
    bool initialised = false;
    Eigen::Matrix3d reference_orientation = Eigen::Matrix3d::Zero();  // D = (A E)^T at model opening
};

// One force block; at most one of the two parts is set (none when the block
// named neither kind).
struct force_type {
    std::int32_t number = 0;            // position in the list, from 1
    force_base_type* base = nullptr;
    force_dll_type* dll = nullptr;
};

// The open model's forces and the stores of their parts. Deques: a part never
// moves once created, so the entries' references stay valid.
struct force_list {
    std::deque<force_type> forces;
    std::deque<force_base_type> bases;
    std::deque<force_dll_type> dlls;
    std::int32_t count() const { return static_cast<std::int32_t>(forces.size()); }
};

// What the model opening gives the forces: the main bodies and the
// structure's bodies.
struct force_model_access {
    std::span<const main_body_type> main_bodies;
    std::span<structure_body_type> bodies;
};

// --- list and block reader ---------------------------------------------------

force_type& append_force(force_list& list);
force_base_type& append_force_base(force_list& list);
force_dll_type& append_force_dll(force_list& list);

// Reads one force block after its "begin force ;" line: the inner "begin
// base ;" or "begin dll ;" line picks the kind, the command lines up to the
// inner "end" line fill it, and lines up to the block's own "end" line are
// skipped. The end of the model file ends the block (after the reader's
// end-of-file line).
void read_force_block(command_file_type*& current, force_list& list);

// --- dispatchers --------------------------------------------------------------

// `current`: the file the line is read from, for the line of a refused node.
void read_force_command(const command_file_type* current, force_type& force, const command_line_type& line);
// Model opening of one force (no-op without a kind).
void init_forces(force_type& force, const force_model_access& access);
// init_forces for every entry in list order.
void init_all_forces(force_list& list, const force_model_access& access);
void update_force(force_type& force, double time);
// Applies every force at the time [s] (added to the bodies' load vectors).
void update_forces(force_list& list, double time);
void force_stiffness(force_type& force, Eigen::MatrixXd& matrix);
void force_damping(force_type& force, Eigen::MatrixXd& matrix);
void refresh_force_outputs(force_type& force);
std::string get_force_name(const force_type& force);
// The base part (of a plug-in force: its own); null without a kind.
force_base_type* get_force_base(force_type& force);
[[noreturn]] void report_force_error(const force_type& force, std::string_view message);
void print_force_id(const force_type& force);
// The first entry whose name equals `name` (trailing blanks ignored); null when none.
force_type* find_force_by_name(force_list& list, std::string_view name);

// --- base forces --------------------------------------------------------------

// name, body / mbdy, node (a whole number: any other word, a fraction among
// them, refuses the model, read_whole_count), force, moment; other words are
// ignored.
void read_force_base_command(const command_file_type* current, force_base_type& base, const command_line_type& line);
// Locates body, node in body, element and distance of the node; a node that
// is not found stops with the error frame.
void force_base_initialise(force_base_type& base, const force_model_access& access);
void apply_force_base(force_base_type& base);
void force_base_stiffness(const force_base_type& base, Eigen::MatrixXd& matrix);
void force_base_damping(const force_base_type& base, Eigen::MatrixXd& matrix);
void clear_force_base_outputs(force_base_type& base);
// The frame: "********************", "ERROR: <message>", the identification,
// "********************"; then the program stops.
[[noreturn]] void force_base_error(const force_base_type& base, std::string_view message);
void print_force_base_id(const force_base_type& base);

// --- plug-in forces -----------------------------------------------------------

// dll, init (name and init string), update, output, output_label; other
// words go to the base part.
void read_force_dll_command(const command_file_type* current, force_dll_type& dll, const command_line_type& line);
// Loads the plug-in, binds its procedures and calls init (once per force).
void force_dll_initialise(force_dll_type& dll);
// Model opening: locate the node, initialise, count and label the outputs,
// fix the reference orientation and add the linearisation to the body's
// external stiffness and damping.
void init_force_dll(force_dll_type& dll);
// The force at the node's present motion, added at the node.
void update_force_dll(force_dll_type& dll, double time);
// Initialises when needed and calls the output procedure: a counting call
// until the value array exists, a filling call afterwards.
void refresh_force_dll_outputs(force_dll_type& dll);
// Negated forward differences (step 1e-6) of the force's generalised loads
// with respect to the body's positions (rotation entries: turns about the
// body's own axes) or velocities, into `matrix` (n x n). Every field of the
// body is as before afterwards.
void linearise_force_dll_stiffness(force_dll_type& dll, Eigen::MatrixXd& matrix);
void linearise_force_dll_damping(force_dll_type& dll, Eigen::MatrixXd& matrix);
[[noreturn]] void force_dll_error(const force_dll_type& dll, std::string_view message);
void print_force_dll_id(const force_dll_type& dll);

}  // namespace multibody
