#pragma once
// The aero records of one open model: one aero input (`aero_input_type`, the
// settings of an aero block) and one aero rotor (`aero_rotor_type`) per aero
// block, in two parallel lists; element k of one belongs to element k of the
// other. The rotor owns its blades and their aerodynamic sections, which the
// rotor initialisation builds, and its induction record.
//
// Frames are 3x3 matrices stored by columns. Rotor coordinates of a global
// point x are rotor_frame * (x - rotor_center); the second rotor coordinate is
// the axial one.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "multibody/aero/aero_profile.hpp"
#include "multibody/aero/dynstall_parameters.hpp"
#include "multibody/aero/rotor_induction.hpp"
#include "multibody/aero/load_section.hpp"

namespace multibody {

// Records of the wake inputs and of the per-section dynamic-stall states are
// defined with their models; their owners hold them through shared pointers.
struct inflow_filter_type;
struct act_table_type;
struct dynstall_bv_state_type;
struct dynstall_rjt_state_type;
struct flap_section_state_type;

// Kind and number of the section distribution of an aero block.
struct aero_distribution_type {
    std::string distribution;  // "default" (number = sections per blade) or "ae_file" (number = a blade)
    std::int32_t number = 0;
};

// Per blade: its ae set and the centre line that carries it.
struct blade_link_type {
    std::int32_t ae_set = 0;
    std::string link;  // "blade_c2_def" or the name of a main body
};

struct hub_vec_type {
    std::string body;           // main-body name
    std::int32_t first = 0;
    std::int32_t second = 0;    // 0 for "last"
};

struct aero_input_type {
    std::string name;
    std::int32_t induction_method = 0;  // 0 none, 1 BEM, 2 BEM with near wake, 3 vertical-axis inflow
    std::int32_t aerocalc_method = 0;   // 1: per-section free wind in update_rotor_aerodynamics
    std::int32_t dynstall_method = 0;   // 0 none, 1 first-order, 2 Beddoes, 3 flap model
    std::int32_t tiploss_method = 0;    // 0 no tip loss, 1 tip loss
    std::optional<aero_distribution_type> aero_distribution;
    std::string pc_filename;
    std::string ae_filename;
    std::int32_t nblades = 0;
    std::vector<blade_link_type> blade_links;  // blade_links[b - 1]; empty until `nblades`
    hub_vec_type hub_vec;
    std::optional<std::string> output_profile_coef_filename;
    std::unique_ptr<dynstall_bv_type> dynstall_bv;
    std::unique_ptr<dynstall_rjt_type> dynstall_rjt;
    std::unique_ptr<dynstall_vantrel_type> dynstall_vantrel;
    std::shared_ptr<inflow_filter_type> fw;  // far-wake inflow filter
    std::shared_ptr<inflow_filter_type> nw;  // near-wake inflow filter
    std::int32_t nazi = 16;
    std::int32_t perform_gamma_filter = 1;
    std::shared_ptr<act_table_type> act;
};

// One aerodynamic calculation point of a blade. It begins with the load
// section fields, through which the structure-to-load link addresses it; the
// first five of them are the section's placement on the blade centre line:
//   initial_position   the aerodynamic centre (a quarter chord ahead of the
//                      centre line), centre-line coordinates
//   initial_frame      the centre-line frame at the section; column 1 is the
//                      chord direction (initial_frame_t its transpose)
//   distance           span length: length of the polyline through the
//                      section points from section 1 to this one [m]
//   relative_distance  relative radius: distance / distance of the last section
struct aero_section_type : load_section_type {
    // The section has one frame, the load section's `frame` (section axes to
    // global), which the step's link kinematics (or the set-up that places
    // the section) writes; the aerodynamic code's two names for it read that
    // frame, so no reader can see a frame the step did not set.
    const Eigen::Matrix3d& force_transform() const { return frame; }       // aerodynamic frame -> global
    const Eigen::Matrix3d& velocity_transform() const { return frame_t; }  // global velocity -> aerodynamic frame
    // The kinematics of the aerodynamic point are those of the load section:
    // the aerodynamic code's names for the one stored position and velocity.
    Eigen::Vector3d& global_position() { return position; }
    const Eigen::Vector3d& global_position() const { return position; }
    Eigen::Vector3d& structural_velocity() { return velocity; }
    const Eigen::Vector3d& structural_velocity() const { return velocity; }
    Eigen::Vector3d free_wind = Eigen::Vector3d::Zero();
    Eigen::Vector3d induced_velocity = Eigen::Vector3d::Zero();
    double azimuth = 0.0;  // (-pi, pi]
    // Inflow and coefficients of the time step: relative inflow speed V [m/s]
    // and angle of attack [rad] (written by the section inflow), the Cl, Cd, Cm
    // that the static lookup or a dynamic-stall model sets. The pitch rate is
    // the third component of velocity_transform() * angular_velocity.
    double relative_speed = 0.0;
    double angle_of_attack = 0.0;
    double cl = 0.0;
    double cd = 0.0;
    double cm = 0.0;
    // Loads per unit span of the time step: lift L, drag D [N/m] and pitching
    // moment M [Nm/m], faded in by the load ramp only in the section force
    // and moment (the load part's `force` and `moment`, section axes).
    double lift = 0.0;
    double drag = 0.0;
    double pitching_moment = 0.0;
    // Circulation of the section [m^2/s]; no model writes it yet, so it stays 0.
    double circulation = 0.0;
    std::shared_ptr<dynstall_bv_state_type> dynstall_bv_state;
    std::shared_ptr<dynstall_rjt_state_type> dynstall_rjt_state;
    std::shared_ptr<flap_section_state_type> flap_state;
    std::unique_ptr<aero_profile_type> profile;
    Eigen::Matrix3d azimuth_frame = Eigen::Matrix3d::Zero();
    Eigen::Matrix3d azimuth_frame_t = Eigen::Matrix3d::Zero();
    double azimuth_positive = 0.0;  // [0, 2 pi)
    // Angle of the section in the near-wake flow angle (the sine of it scales the
    // yaw-tilt term); no routine writes it, so it stays 0.
    double wake_angle = 0.0;
};

struct aero_blade_type {
    std::int32_t ae_set = 0;
    std::int32_t nsec = 0;
    std::vector<aero_section_type> sections;  // root to tip; sections[i - 1] is section i
    // Blade kinematics: the direction whose azimuth gives the blade's azimuth frame.
    Eigen::Vector3d reference_vector = Eigen::Vector3d::Zero();
};

struct aero_rotor_type {
    std::string name;
    std::int32_t nblades = 0;
    double tip_speed_ratio = 0.0;
    std::vector<aero_blade_type> blades;  // blades[b - 1]
    std::unique_ptr<induction_type> induction;
    Eigen::Matrix3d rotor_frame = Eigen::Matrix3d::Zero();      // global -> rotor coordinates
    Eigen::Matrix3d reference_frame = Eigen::Matrix3d::Zero();  // rotor frame at azimuth 0; column 2 the axis
    Eigen::Vector3d rotor_center = Eigen::Vector3d::Zero();
    Eigen::Vector3d rotation_vector = Eigen::Vector3d::Zero();  // component 2: spin about the axis
    double rotor_radius = 0.0;                                  // [m]
};

inline constexpr double initial_max_rotor_diameter = 400.0;  // [m]

// The aero lists of one open model. Elements never move (deque): a reference
// from an append stays valid.
struct aero_lists {
    std::deque<aero_input_type> inputs;
    std::deque<aero_rotor_type> rotors;
    // Largest rotor diameter met so far [m], at least 400; the turbulence
    // models size their buffers from it.
    double max_rotor_diameter = initial_max_rotor_diameter;
};

aero_input_type& append_aero_input(aero_lists& lists);
aero_rotor_type& append_aero_rotor(aero_lists& lists);
// The first rotor (input) whose name equals `name`, trailing blanks ignored on
// both sides, among the first <number of rotors> elements; nullptr after
// logging "*** ERROR *** Aero rotor <name> not found" when none matches.
aero_rotor_type* find_aero_rotor(aero_lists& lists, std::string_view name);
aero_input_type* find_aero_input(aero_lists& lists, std::string_view name);

}  // namespace multibody
