#pragma once
// Trailing-edge flap model (Vantrel): input, flap sections and the per-section
// states. A flap section is a radius range of the blade with its own flapped-
// airfoil data file; an aerodynamic section whose radius along the blade lies
// in a range is computed with the flap model, every other one with a three-
// term Beddoes model on the same parameters. Both first get the attached-flow
// analysis of their static polar (shared with the Beddoes-type model).
#include <cstdint>
#include <memory>
#include <vector>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/dynstall_parameters.hpp"
#include "multibody/aero/dynstall_rjt.hpp"
#include "multibody/command/command_reader.hpp"

namespace multibody {

// The attached-flow analysis of one section, with its tables on the profile
// grid (single precision, the profile's point count).
struct vtrl_attached_flow_type : attached_flow_fit {
    vtrl_attached_flow_type() { cl_slope = static_cast<double>(6.283185f); }
    std::vector<float> cl_separated_table;  // fully separated lift Cl_fs
    std::vector<float> f_static_table;      // quasi-static separation function
};

// Three-term Beddoes state of a section on no flap section.
struct vtrl_plain_state_type {
    double x1 = 0.0, x2 = 0.0, x3 = 0.0;  // shed-wake lags
    double x_pre = 0.0;                   // pressure lag
    double x_sep = 0.0;                   // boundary-layer lag: the dynamic separation function
    double x1_old = 0.0, x2_old = 0.0, x3_old = 0.0, x_pre_old = 0.0, x_sep_old = 0.0;
    double alpha_eff = 0.0, alpha_sep = 0.0;
    double alpha_in = 0.0, alpha_in_old = 0.0;
    double alpha_cont = 0.0, alpha_cont_old = 0.0;
    double cl_pot = 0.0, cl_pot_old = 0.0;
    double f_sep = 1.0, f_sep_old = 1.0;
    double tu = 0.0;
};

// State of a section on a flap section.
struct vtrl_flap_state_type {
    double alpha_ref = 0.0;   // angle against which the next step measures the change of angle of attack
    double beta_step = 0.0;   // flap angle used in the step [deg]
    double alpha_cont = 0.0;  // continuous angle of attack
    double alpha_ref_old = 0.0, beta_step_old = 0.0, alpha_cont_old = 0.0;
    double xa1 = 0.0, xa2 = 0.0, xa3 = 0.0;  // shed-wake lags of the angle of attack
    double xb1 = 0.0, xb2 = 0.0, xb3 = 0.0;  // shed-wake lags of the flap angle
    double x_pot_flap = 0.0;                 // pressure lag of the potential lift with the flap
    double x_pot_plain = 0.0;                // and without it
    double x_sep = 0.0;                      // boundary-layer lag
    double xa1_old = 0.0, xa2_old = 0.0, xa3_old = 0.0, xb1_old = 0.0, xb2_old = 0.0, xb3_old = 0.0;
    double x_pot_flap_old = 0.0, x_pot_plain_old = 0.0, x_sep_old = 0.0;
};

// The flap-model state of one aerodynamic section, owned by the section.
struct flap_section_state_type {
    std::int32_t flap_number = 0;  // flap section that holds the section, 0 for none
    double flap_angle = 0.0;       // flap angle beta [deg], set by set_flap_control
    std::unique_ptr<vtrl_attached_flow_type> attached_flow;  // every section
    std::unique_ptr<vtrl_plain_state_type> plain_state;      // only with flap_number 0
    std::unique_ptr<vtrl_flap_state_type> flap_state;        // only with flap_number > 0
};

// Reads the dynstall_vantrel sub-block, its "begin" line already read, up to
// and including its "end" line. Each "flap r_start r_end file" line appends a
// flap section and reads its data file (the name is kept whole); a flap
// section whose file could not be read completely keeps its number and the
// rows read, but is not reported as loaded and does not count as a valid flap
// section for the end line. The 100th
// flap line is an error: the reading of values stops with 99 flap sections, as
// after a value that cannot be read, and the rest of the sub-block is passed
// over up to its own "end".
void read_dynstall_vantrel(command_file_type*& current, dynstall_vantrel_type& parameters);

// The attached-flow analysis of the section's profile into its flap state's
// attached-flow record (which must exist).
void init_dynstall_vantrel(aero_section_type& section);

// Builds the flap state of section `section_number` of blade `blade_number`:
// its attached-flow analysis, the flap section that covers its radius along
// the blade (the last k with r_start <= r < r_end) and the state of the flap
// or of the plain model. A flap section that would hold more than 500
// aerodynamic sections is logged and refused with numerics::model_error.
void map_flap_sections(aero_section_type& section, dynstall_vantrel_type& parameters, int blade_number,
                       int section_number);

// One time step (new_step true) or a repeated evaluation of it (recomputed from
// the committed states only with `update` 1); writes the section's Cl, Cd and
// Cm from its angle of attack, relative speed, pitch rate (third component of
// velocity_transform * angular_velocity), flap angle and profile. dt is the
// time step [s], which must be positive. A section on a flap section runs the
// flap model, or reads the flap table quasi-statically when the table's slopes
// are near zero; one on no flap section runs the three-term Beddoes model, or
// keeps the static polar when its profile has no lift. Square roots of
// separation values take a negative table value as 0.
void update_dynstall_vantrel(aero_section_type& section, bool new_step, const dynstall_vantrel_type& parameters,
                             double dt);
// The flap model: shed-wake lags of the angle of attack and of the quasi-steady
// flap angle, pressure lags of the potential lifts with and without the flap,
// the boundary-layer lag of the separation function and the non-circulatory
// terms of the pitch and flap rates (the flap rate from the flap angle of the
// previous step).
void update_vantrel_flap_section(aero_section_type& section, bool new_step, const dynstall_vantrel_type& parameters,
                                 double dt);
// The three-term Beddoes model on the section's attached-flow record.
void update_vantrel_plain_section(aero_section_type& section, bool new_step, const dynstall_vantrel_type& parameters,
                                  double dt);

}  // namespace multibody
