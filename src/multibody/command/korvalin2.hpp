#pragma once
// The korvalin2 block of the model file: the system's own analysis input. It names the main bodies of the
// three substructures of the linear model, the operational-data file, the built-in controller and its tuning
// targets, the signals the controller measures and the model inputs it drives, the flap linearisation input
// and a few analysis options.
//
// Everything the block reads lives in one korvalin2_input record owned by the open model (rebuilt on every
// model open, so a model never meets the previous model's controller, sensors or options). The values that the
// application's dialogs edit go into analysis_settings, owned by the shell for the life of the program.
//
// Units as stored: controller sub-system and cyclic-controller frequencies and the actuator frequency in Hz,
// angles of the gain scheduling in deg (the translation converts them); the analysis_settings fields follow
// that record's units (rad/s for frequencies and speeds).
//
// Logicals are int32: -1 true, 0 false.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "multibody/command/analysis_settings.hpp"
#include "multibody/command/command_reader.hpp"

namespace multibody {

inline constexpr int max_controller_subsystems = 20;
inline constexpr int controller_region_count = 4;        // controller regions 0..3
inline constexpr int max_subsystem_connections = 20;     // inputs and outputs of one sub-system per region
inline constexpr int max_substructure_main_bodies = 10;
inline constexpr int max_bearing_outputs = 20;
inline constexpr int max_vector_outputs = 200;           // force, moment and state lists each
inline constexpr int max_controller_inputs = 20;         // each of the five input lists

// Widths of the character fields; a stored word is cut to its field's width.
inline constexpr std::size_t short_word_length = 16;
inline constexpr std::size_t name_length = 64;
inline constexpr std::size_t file_name_length = 256;

// One linear block of the controller model (PI pitch and torque, integrator, first- and second-order
// low-pass, band-pass, band-stop). Per-region arrays are indexed [region][k - 1] with region 0..3 and
// k = 1..20 the input or output number of the block.
struct controller_subsystem_type {
    // lowpass_filter2 and bandpass_filter: gain, frequency [Hz], damping ratio;
    // bandstop_filter: gain, frequency [Hz], two damping ratios; pi_pitch_col and integrator: none.
    std::array<double, 4> parameters{};
    // Filled when the system is assembled: (count, region) column-major, count rows per region.
    std::vector<std::int32_t> state_index;
    std::vector<std::int32_t> output_index;
    std::vector<std::int32_t> input_index;
    std::int32_t n_states = 0;   // set by kind in the translation
    std::int32_t n_outputs = 0;
    std::int32_t n_inputs = 0;
    using region_table = std::array<std::array<std::int32_t, max_subsystem_connections>, controller_region_count>;
    region_table input_source{};   // list number of the feeding sub-system; 0: a measured signal
    region_table input_signal{};   // linked: output of the source; unlinked: number of the measured signal
    std::array<std::array<std::string, max_subsystem_connections>, controller_region_count> input_name{};
    region_table output_target{};  // controller output (model input) driven by output j; 0: none
    std::string subsystem_kind;    // "pi_pitch_col", "integrator", "lowpass_filter1", "lowpass_filter2", ...
    std::string subsystem_name;    // referred to by other blocks' input_name
};

// Gains of the collective and cyclic controller; a definition overwrites only the fields it gives.
struct controller_gains {
    double torque_kp = 0.0;
    double torque_ki = 0.0;
    double optimal_mode_gain = 0.0;            // K of the torque law K*Omega^2 (region 1)
    std::int32_t constant_power_switch = 0;    // 0: the translation switches constant power off
    double pitch_kp = 0.0;
    double pitch_ki = 0.0;
    double rotorspeed_gs_gain = 0.0;           // gain of the additional gain-scheduling term
    double rotorspeed_gs_k1 = 0.0;             // [deg]
    double rotorspeed_gs_k2 = 0.0;             // [deg^2]
    double pitch_gs_k1 = 0.0;                  // [deg]: gains divided by 1 + theta/K1 + theta^2/K2
    double pitch_gs_k2 = 0.0;                  // [deg^2], 0: no quadratic term
    // (1) multi-blade phase [deg], (2) proportional and (3) integral gain, (4) angle [deg],
    // (5) filter frequency [Hz], (6) filter damping ratio.
    std::array<double, 6> cyclic_parameters{};

    // The gains as the controller model uses them (per radian), formed by the
    // model translation from the values above when the controller takes part
    // and written by the controller tuning; the values above stay as read.
    double torque_k = 0.0;    // K of the torque law [Nm/(rad/s)^2]
    double pitch_k1 = 0.0;    // [1/rad]
    double pitch_k2 = 0.0;    // [1/rad^2]
    double pitch_kp2 = 0.0;   // gain of the rotor-speed gain-scheduling term [rad/(rad/s)]
    double pitch_ko1 = 0.0;   // [1/rad]
    double pitch_ko2 = 0.0;   // [1/rad^2]
    // Cyclic controller: phase [rad], proportional and integral gain (scaled
    // by 1e-6 per degree), minus the further angle [rad], filter frequency [rad/s].
    double cyclic_1 = 0.0;
    double cyclic_2 = 0.0;
    double cyclic_3 = 0.0;
    double cyclic_4 = 0.0;
    double cyclic_5 = 0.0;
};

// Convergence limits of the steady-state solution and the optimal-operation search.
struct steady_state_limits {
    double bem_tolerance = 1.0e-6;
    std::int32_t bem_max_iterations = 10000;
    double bem_relaxation = 0.02;
    double force_tolerance = 1.0e-5;     // scaled by 150 times the square of a blade length
    std::int32_t max_iterations = 500;
    double increment_relaxation = 0.0;   // the deflection increment is multiplied by 1 minus this
    double search_width_pass1 = 10.0;
    double search_width_pass2 = 5.0;
    double search_tolerance = 1.0e-9;
};

// One substructure of the linear model: 1 ground-fixed, 2 rotating axisymmetric, 3 rotating three-bladed.
struct substructure_input_type {
    std::int32_t main_body_count = 0;
    std::array<std::string, max_substructure_main_bodies> main_body_names{};
    std::int32_t log_decrement_count = 0;
    std::vector<double> log_decrements;   // target logarithmic decrements, in the order given
    std::string actuator_body_name;       // blank: no second-order actuator
    double actuator_frequency = 0.0;      // [Hz]
    double actuator_damping = 0.0;        // damping ratio
};

// One controller output sensor (a model output). The record serves three lists; each uses its own fields:
//   bearing list: bearing_kind, bearing_name, multiblade_form, dof_index, substructure_index, body_index,
//                 bearing_index, multiblade_code, units_code, component (1 angle, 2 angular speed),
//                 sensor_number, scale_factor;
//   force/moment lists: main_body_name, multiblade_form, coordinate_system, substructure_index, body_index,
//                 element_number, element_node, component (1..3 = x, y, z), multiblade_code, sensor_number;
//   state list: as force/moment without element_node, plus state_quantity and relative_position.
// Fields marked (translation) are left for the model translation to fill.
struct controller_output_sensor_type {
    std::string bearing_kind;          // "bearing1" or "bearing2"
    std::string bearing_name;
    std::string main_body_name;
    std::string multiblade_form;       // "no", "collective", "cosine" or "sine" as written
    std::string coordinate_system;     // word as written
    std::string frame_word;            // (translation) "local", "global" (state list), "body" or "substructure"
    std::int32_t dof_index = 0;           // (translation)
    std::int32_t substructure_index = 0;  // (translation)
    std::int32_t body_index = 0;          // (translation)
    std::int32_t bearing_index = 0;       // (translation)
    std::int32_t multiblade_code = 0;     // (translation) 0 no/collective, 1 cosine, 2 sine
    std::int32_t units_code = 0;          // 1..5
    std::int32_t element_number = 0;
    std::int32_t element_node = 0;        // 1 or 2
    std::int32_t component = 0;
    std::int32_t sensor_number = 0;       // row in the output matrices
    std::int32_t state_quantity = 0;      // 1 pos, 2 vel, 3 acc, 4 eulerang_xyz
    double relative_position = 0.0;       // 0 first node, 1 second node (whole numbers only)
    double scale_factor = 0.0;            // (translation)
};

// The model outputs the controller reads. Lists hold their capacity of records; the first count are used.
struct controller_output_sensors {
    std::vector<controller_output_sensor_type> bearing_outputs;
    std::vector<controller_output_sensor_type> force_outputs;
    std::vector<controller_output_sensor_type> moment_outputs;
    std::vector<controller_output_sensor_type> state_outputs;   // "state" and "state_rot" lines
    std::int32_t bearing_output_count = 0;
    std::int32_t force_output_count = 0;
    std::int32_t moment_output_count = 0;
    std::int32_t state_output_count = 0;
    std::int32_t output_sensor_total = 0;   // number of model outputs
};

// One controller input channel (a model input). The record serves four layouts:
//   bearing: bearing_kind, bearing_name, multiblade_form, bearing_number, multiblade_code, input_number;
//   external system: esys_name, esys_dof, input_number;
//   body load (force/moment): main_body_name, coordinate_system, multiblade_form, dof_index, element_number,
//             direction, multiblade_code, input_number;
//   flap: multiblade_form, input_number, multiblade_code, flap_number, flap_column.
struct controller_input_sensor_type {
    std::string bearing_kind;
    std::string bearing_name;
    std::string esys_name;
    std::string main_body_name;
    std::string coordinate_system;      // word as written
    std::string frame_word;             // (translation) "local", "body" or "substructure"
    std::string multiblade_form;
    std::int32_t bearing_number = 0;    // (translation)
    std::int32_t multiblade_code = 0;   // (translation)
    std::int32_t esys_dof = 0;          // counted from 1 over the external systems' degrees of freedom
    std::int32_t dof_index = 0;         // (translation)
    std::int32_t element_number = 0;
    std::int32_t direction = 0;         // 1..3 = x, y, z
    std::int32_t flap_number = 0;
    std::int32_t flap_column = 0;       // (translation)
    std::int32_t input_number = 0;      // column in the input matrices
};

struct controller_input_channels {
    std::vector<controller_input_sensor_type> bearing_inputs;
    std::vector<controller_input_sensor_type> esys_force_inputs;
    std::vector<controller_input_sensor_type> force_inputs;
    std::vector<controller_input_sensor_type> moment_inputs;
    std::vector<controller_input_sensor_type> flap_inputs;
    std::int32_t bearing_input_count = 0;
    std::int32_t esys_force_input_count = 0;
    std::int32_t force_input_count = 0;
    std::int32_t moment_input_count = 0;
    std::int32_t flap_input_count = 0;
    std::int32_t input_channel_total = 0;   // number of model inputs
};

// Everything one model's korvalin2 block reads, apart from the analysis_settings fields.
struct korvalin2_input {
    // Set when a korvalin2 block has been read into the record: a model holds one block.
    bool block_read = false;

    // Options.
    std::int32_t verbose = 0;
    std::int32_t print_full_precision = 0;
    std::int32_t operational_data_file_given = 0;
    std::string operational_data_file_name;
    multibody::steady_state_limits steady_state_limits;

    // Built-in controller.
    multibody::controller_gains controller_gains;
    std::int32_t controller_defined = 0;
    std::int32_t cyclic_controller_defined = 0;
    std::vector<controller_subsystem_type> controller_subsystems =
        std::vector<controller_subsystem_type>(max_controller_subsystems);
    std::int32_t controller_subsystem_count = 0;

    // Substructures 1..3 at [0..2].
    std::array<substructure_input_type, 3> substructure_inputs{};

    // operational_data and controller_tuning sub-blocks (the rest goes into analysis_settings).
    std::int32_t torque_limit = 0;
    std::array<std::int32_t, 4> region_bounds{};   // operational-point numbers bounding regions 0..3

    // controller sub-block.
    std::int32_t controller_data_file_given = 0;
    std::string controller_data_file_name;
    controller_output_sensors output_sensors;
    controller_input_channels input_channels;

    // vantrel_lin_input sub-block.
    std::array<double, 2> beta_lin_range{-10.0, 10.0};   // flap-angle range of the gradient fit [deg]
    std::int32_t save_gradflaps = 0;                      // positive: write the gradient files
};

// The block readers. Each is called after the line that opens its block has been read, with the one
// current-file handle of the include stack, and reads up to and including its block's "end" line. The
// sub-block readers take the block's all-needed flag (int32 logical), which they may clear and never set.
//
// The sub-block readers return false when the model file ended inside their sub-block (the error line is
// then logged); the caller must stop reading at once.
//
// main_body_names: the main bodies of the structure known when the block is read (empty when the structure
// block has not been read yet: every "main_body" name is then not found).
// A second block read into the same record (a repeated block, or one through an include) refuses the model
// with "*** ERROR *** Second korvalin2 block in command line ..." and numerics::model_error.
void read_korvalin2_block(command_file_type*& current, korvalin2_input& input, analysis_settings& settings,
                          std::span<const std::string> main_body_names);

// sub_block: the name of the sub-block ("ground_fixed_substructure", ...), for its lines.
// substructures: the records of all three substructures as read so far (the one being read among them). A
// main body that one of them names already refuses the model ("*** ERROR *** Main body <name> is named twice in
// the substructures ..." and numerics::model_error): the translation would build it into the model twice.
// So does a log decrement or an actuator damping ratio below 0 ("*** ERROR *** Substructure <sub_block>, log
// decrement <n>: <value> - ..."): the damping fit would make the substructure's modes grow.
bool read_substructure_block(command_file_type*& current, std::int32_t& all_needed,
                             substructure_input_type& substructure, std::string_view sub_block,
                             std::span<const std::string> main_body_names,
                             std::span<const substructure_input_type> substructures = {});
bool read_operational_data_block(command_file_type*& current, std::int32_t& all_needed, korvalin2_input& input,
                                 analysis_settings& settings);
bool read_controller_tuning_block(command_file_type*& current, std::int32_t& all_needed, korvalin2_input& input,
                                  analysis_settings& settings);
bool read_controller_block(command_file_type*& current, std::int32_t& all_needed, korvalin2_input& input);
bool read_vantrel_lin_input_block(command_file_type*& current, std::int32_t& all_needed, korvalin2_input& input);
bool read_controller_output_block(command_file_type*& current, std::int32_t& all_needed,
                                  controller_output_sensors& sensors);
bool read_controller_input_block(command_file_type*& current, std::int32_t& all_needed,
                                 controller_input_channels& channels);

}  // namespace multibody
