#include "multibody/command/korvalin2.hpp"

#include "multibody/command/korvalin2_words.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace multibody {

namespace {

using korvalin2_detail::read_real_word;
using korvalin2_detail::word_read;

// The analysis commands of the time-domain batch interface: every analysis is started from the application's
// menu, so they are accepted and have no effect.
constexpr std::string_view accepted_analysis_commands[] = {
    "compute_structural_modal_analysis",
    "compute_steadystate",
    "compute_steady_states",
    "compute_optimal_pitch_angle",
    "compute_stability_analysis",
    "compute_aeroservoelastic",
    "save_ol_matrices",
    "save_ol_matrices_full",
    "save_ol_matrices_all",
    "save_cl_matrices_all",
    "compute_controller_input",
    "save_beam_data",
    "save_blade_geometry",
    "save_aero_point_data",
    "save_profile_coeffs",
    "save_power",
    "save_induction",
    "save_modal_binary",
    "save_modal_amplitude",
    "save_eigenvalues",
};

bool is_accepted_analysis_command(const std::string& word) {
    for (const auto command : accepted_analysis_commands) {
        if (word == command) return true;
    }
    return false;
}

// Free-format reads of the words of one command (a line of `current`) into their targets. A word that is
// not a number makes the reads fail from then on; an absent word leaves its target as it was. A count or a
// switch word that is no whole number refuses the model at its line (whole_word_or_refuse).
class word_reads {
public:
    word_reads(const command_file_type* current, const command_line_type& command)
        : current_(current), command_(command) {}
    bool real(int word, double& target) {
        return read_real_word(command_.word(word), target) != word_read::bad;
    }
    bool integer(int word, std::int32_t& target, std::string_view quantity) {
        if (!absent(word)) target = whole_word_or_refuse(current_, command_, word, quantity);
        return true;
    }
    bool absent(int word) const { return command_.word(word).empty(); }

private:
    const command_file_type* current_;
    const command_line_type& command_;
};

// The wiring of a sub-system's input k (1-based) in region r: a measured signal (controller sensor m), or the
// first output of the named sub-system.
void measured_input(controller_subsystem_type& subsystem, int region, int k, std::int32_t signal) {
    subsystem.input_name[region][k - 1].clear();
    subsystem.input_signal[region][k - 1] = signal;
}

void linked_input(controller_subsystem_type& subsystem, int region, int k, const char* source) {
    subsystem.input_name[region][k - 1] = source;
    subsystem.input_signal[region][k - 1] = 1;
}

controller_subsystem_type& append_subsystem(korvalin2_input& input) {
    ++input.controller_subsystem_count;
    return input.controller_subsystems[input.controller_subsystem_count - 1];
}

// The collective PI pitch block shared by both collective controllers. Inputs 1 and 2 come from the low-pass
// filtered generator speed and its integral; inputs 3 and 4 are measured signals; outputs 1 and 2 drive
// controller outputs 1 and 2.
void append_pi_pitch_col(korvalin2_input& input, std::int32_t signal3, std::int32_t signal4) {
    controller_subsystem_type& pi = append_subsystem(input);
    pi.subsystem_kind = "pi_pitch_col";
    pi.subsystem_name = "pi_pitch_col";
    for (int r = 0; r < controller_region_count; ++r) {
        linked_input(pi, r, 1, "gen_speed_filt_lp2");
        linked_input(pi, r, 2, "gen_speed_filt_int");
        measured_input(pi, r, 3, signal3);
        measured_input(pi, r, 4, signal4);
        pi.output_target[r][0] = 1;
        pi.output_target[r][1] = 2;
    }
}

void append_generator_speed_integrator(korvalin2_input& input) {
    controller_subsystem_type& integrator = append_subsystem(input);
    integrator.subsystem_kind = "integrator";
    integrator.subsystem_name = "gen_speed_filt_int";
    for (int r = 0; r < controller_region_count; ++r) linked_input(integrator, r, 1, "gen_speed_filt_lp2");
}

// The second-order low-pass filter of the generator speed (measured signal 1 in every region), its
// frequency and damping read from words `first_word` and `first_word` + 1; nullptr when they cannot be read.
controller_subsystem_type* append_generator_speed_lowpass(korvalin2_input& input, word_reads& reads, int first_word) {
    controller_subsystem_type& lowpass = append_subsystem(input);
    lowpass.parameters[0] = -1.0;
    if (!(reads.real(first_word, lowpass.parameters[1]) && reads.real(first_word + 1, lowpass.parameters[2]))) {
        return nullptr;
    }
    lowpass.subsystem_kind = "lowpass_filter2";
    lowpass.subsystem_name = "gen_speed_filt_lp2";
    for (int r = 0; r < controller_region_count; ++r) measured_input(lowpass, r, 1, 1);
    return &lowpass;
}

// The additional rotor-speed gain-scheduling term of the pitch controller: absent words switch it off with
// the neutral values 0, 1, 0; present words switch it on and are read as given.
bool read_rotorspeed_gs(word_reads& reads, int first_word, controller_gains& gains, analysis_settings& settings) {
    if (reads.absent(first_word)) {
        settings.rotor_speed_gain_scheduling = 0;
        gains.rotorspeed_gs_gain = 0.0;
        gains.rotorspeed_gs_k1 = 1.0;
        gains.rotorspeed_gs_k2 = 0.0;
        return true;
    }
    settings.rotor_speed_gain_scheduling = -1;
    return reads.real(first_word, gains.rotorspeed_gs_gain) && reads.real(first_word + 1, gains.rotorspeed_gs_k1) &&
           reads.real(first_word + 2, gains.rotorspeed_gs_k2);
}

// "basic_tsy_controller": torque PI, K*Omega^2 law and collective pitch PI with filtered generator speed.
// False when a word could not be read (what was stored before it stays).
bool read_basic_tsy_controller(const command_file_type* current, const command_line_type& command,
                               korvalin2_input& input, analysis_settings& settings) {
    word_reads reads(current, command);
    controller_gains& gains = input.controller_gains;
    input.controller_defined = -1;
    if (!(reads.real(2, gains.torque_kp) && reads.real(3, gains.torque_ki) && reads.real(4, gains.optimal_mode_gain) &&
          reads.real(5, gains.pitch_kp) && reads.real(6, gains.pitch_ki) && reads.real(7, gains.pitch_gs_k1) &&
          reads.real(8, gains.pitch_gs_k2) && reads.integer(12, gains.constant_power_switch, "constant power switch"))) {
        return false;
    }

    append_pi_pitch_col(input, 2, 1);
    append_generator_speed_integrator(input);

    controller_subsystem_type* lowpass = append_generator_speed_lowpass(input, reads, 9);
    if (lowpass == nullptr) return false;
    linked_input(*lowpass, 3, 1, "gen_speed_band_filt");  // full load: the band-stopped speed

    controller_subsystem_type& bandstop = append_subsystem(input);
    bandstop.parameters[0] = -1.0;
    if (!reads.real(11, bandstop.parameters[1])) return false;
    bandstop.parameters[2] = 0.1;
    bandstop.parameters[3] = 0.001;
    bandstop.subsystem_kind = "bandstop_filter";
    bandstop.subsystem_name = "gen_speed_band_filt";
    for (int r = 0; r < controller_region_count; ++r) measured_input(bandstop, r, 1, 1);

    return read_rotorspeed_gs(reads, 13, gains, settings);
}

// "pi_pitch_controller": collective pitch PI only; the torque gains keep their values and words 2 and 3 are
// not read.
bool read_pi_pitch_controller(const command_file_type* current, const command_line_type& command,
                              korvalin2_input& input, analysis_settings& settings) {
    word_reads reads(current, command);
    controller_gains& gains = input.controller_gains;
    input.controller_defined = -1;
    if (!(reads.real(4, gains.pitch_kp) && reads.real(5, gains.pitch_ki) && reads.real(6, gains.pitch_gs_k1) &&
          reads.real(7, gains.pitch_gs_k2) && reads.integer(10, gains.constant_power_switch, "constant power switch"))) {
        return false;
    }

    append_pi_pitch_col(input, 1, 1);
    append_generator_speed_integrator(input);

    if (append_generator_speed_lowpass(input, reads, 8) == nullptr) return false;

    return read_rotorspeed_gs(reads, 11, gains, settings);
}

// "drivetrain_damper": a band-pass on measured signal 1 driving controller output 1; added to whatever the
// other definitions listed.
bool read_drivetrain_damper(const command_file_type* current, const command_line_type& command,
                            korvalin2_input& input) {
    word_reads reads(current, command);
    controller_subsystem_type& damper = append_subsystem(input);
    if (!(reads.real(2, damper.parameters[0]) && reads.real(3, damper.parameters[1]) &&
          reads.real(4, damper.parameters[2]))) {
        return false;
    }
    damper.subsystem_kind = "bandpass_filter";
    damper.subsystem_name = "drivetrain_damper";
    for (int r = 0; r < controller_region_count; ++r) {
        measured_input(damper, r, 1, 1);
        damper.output_target[r][0] = 1;
    }
    return true;
}

bool read_cyclic_controller(const command_file_type* current, const command_line_type& command,
                            korvalin2_input& input) {
    word_reads reads(current, command);
    input.cyclic_controller_defined = -1;
    for (int i = 0; i < 6; ++i) {
        if (!reads.real(2 + i, input.controller_gains.cyclic_parameters[i])) return false;
    }
    return true;
}

bool read_steady_state_limits(const command_file_type* current, const command_line_type& command,
                              steady_state_limits& limits) {
    word_reads reads(current, command);
    return reads.real(2, limits.bem_tolerance) && reads.integer(3, limits.bem_max_iterations, "iteration count") &&
           reads.real(4, limits.bem_relaxation) && reads.real(5, limits.force_tolerance) &&
           reads.integer(6, limits.max_iterations, "iteration count") && reads.real(7, limits.increment_relaxation) &&
           reads.real(8, limits.search_width_pass1) && reads.real(9, limits.search_width_pass2) &&
           reads.real(10, limits.search_tolerance);
}

// The list of sub-systems has room for max_controller_subsystems records; a definition that would not fit
// is refused whole, so no definition is left half-listed.
bool subsystems_fit(const korvalin2_input& input, int needed, const command_file_type* current) {
    if (input.controller_subsystem_count + needed <= max_controller_subsystems) return true;
    numerics::log("*** ERROR *** More than ", max_controller_subsystems, " controller sub-systems. Command line ",
                  current->line_number, " Masterfile name: ", current->name);
    return false;
}

}  // namespace

void read_korvalin2_block(command_file_type*& current, korvalin2_input& input, analysis_settings& settings,
                          std::span<const std::string> main_body_names) {
    // A second block would add its substructures' main bodies to those of the first, and the translation
    // would build every such body into the linear model twice.
    if (input.block_read) {
        numerics::stop_program_after_line("Second korvalin2 block: " + current->name,
                                          "*** ERROR *** Second korvalin2 block in command line ", current->line_number,
                                          " Masterfile name: ", current->name, " - a model holds one korvalin2 block");
    }
    input.block_read = true;

    block_reader_state state;
    std::int32_t all_needed = -1;
    double values[1] = {};
    int status = 0;

    // The sub-system list belongs to this block alone: a fresh list at every entry.
    input.controller_subsystems.assign(max_controller_subsystems, controller_subsystem_type{});
    input.controller_subsystem_count = 0;

    while (state.next(current)) {
        const command_line_type& command = state.command;
        const std::string& first = state.word(1);
        if (first == "begin") {
            const std::string& name = state.word(2);
            bool file_goes_on = true;
            if (name == "ground_fixed_substructure") {
                file_goes_on = read_substructure_block(current, all_needed, input.substructure_inputs[0], name,
                                                       main_body_names, input.substructure_inputs);
            } else if (name == "rotating_axissym_substructure") {
                file_goes_on = read_substructure_block(current, all_needed, input.substructure_inputs[1], name,
                                                       main_body_names, input.substructure_inputs);
            } else if (name == "rotating_threebladed_substructure") {
                file_goes_on = read_substructure_block(current, all_needed, input.substructure_inputs[2], name,
                                                       main_body_names, input.substructure_inputs);
            } else if (name == "controller_tuning") {
                file_goes_on = read_controller_tuning_block(current, all_needed, input, settings);
            } else if (name == "operational_data") {
                file_goes_on = read_operational_data_block(current, all_needed, input, settings);
            } else if (name == "controller") {
                file_goes_on = read_controller_block(current, all_needed, input);
            } else if (name == "vantrel_lin_input") {
                file_goes_on = read_vantrel_lin_input_block(current, all_needed, input);
            } else {
                log_command_line_line(current, "Error in command line ", "block", name);
            }
            if (!file_goes_on) return;
        } else if (first == "operational_data_filename") {
            input.operational_data_file_name = korvalin2_detail::fit(state.word(2), file_name_length);
            input.operational_data_file_given = -1;
        } else if (first == "basic_tsy_controller" || first == "pi_pitch_controller" ||
                   first == "drivetrain_damper") {
            const int needed = first == "basic_tsy_controller" ? 4 : first == "pi_pitch_controller" ? 3 : 1;
            if (!subsystems_fit(input, needed, current)) continue;
            const bool read = first == "basic_tsy_controller"
                                  ? read_basic_tsy_controller(current, command, input, settings)
                              : first == "pi_pitch_controller" ? read_pi_pitch_controller(current, command, input, settings)
                                                               : read_drivetrain_damper(current, command, input);
            if (!read) {
                // The rest of the block, its "end" line included, goes back to the master reader.
                log_command_line_error(current);
                return;
            }
        } else if (first == "pi_cyclic_pitch_controller") {
            if (!read_cyclic_controller(current, command, input)) {
                log_command_line_error(current);
                return;
            }
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            if (all_needed != 0) {
                numerics::log("Korvalin2 commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed Korvalin2 commands present - error");
            }
            return;
        } else if (first == "verbose") {
            input.verbose = -1;
        } else if (first == "print_full_precision") {
            input.print_full_precision = -1;
        } else if (first == "degrees_of_freedom" || is_accepted_analysis_command(first)) {
            continue;
        } else if (first == "steady_state_convergence_limits") {
            if (!read_steady_state_limits(current, command, input.steady_state_limits)) {
                log_command_line_error(current);
                return;
            }
        } else if (first == "factor_eigenvalue_distance") {
            read_command_parameters(command, 2, 1, values, status);
            if (status != 0) return;
            settings.factor_eigenvalue_distance = values[0];
        } else {
            log_unknown_command(current);
        }
    }
}

}  // namespace multibody
