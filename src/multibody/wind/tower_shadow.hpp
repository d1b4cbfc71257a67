#pragma once
// Tower shadow: the correction of the wind velocity at a point for the
// turbine tower. Four models, chosen by wind_settings::tower_shadow_method:
//   1 potential    one tower on the global z axis, a circular cylinder in
//                  potential flow (a dipole);
//   2 jet          the same tower, its wake a turbulent plane jet;
//   3 potential_2  towers carried by main bodies of the structure, cylinder law;
//   4 jet_2        the same towers, jet law.
//
// Each model turns a velocity perturbation g (global) into one factor per
// global velocity component (the factor rule): f_i *= (V_i + g_i) / V_i, or
// f_i = 1 where |V_i| <= 1e-6. The wind velocity then multiplies V_i by f_i,
// so one tower gives V_i + g_i and several towers compound.
//
// The cylinder law, in coordinates normalised by the radius with the free
// stream along x: s = x^2 + y^2, du = -(x^2 - y^2) / s^2 (along the wind),
// dv = -2 x y / s^2 (across). The jet law: momentum flux
// K = (U^2 R rho / pi) (16 / (3 pi) + 0.125) c^2, width parameter b (an
// effective distance downstream), deficit 0.5 sqrt(3 K 7.67 / b) sech^2(7.67 y / b),
// whose square integrates over y to K for every b.
//
// Frames: positions and velocities are global [m, m/s]; the global z axis
// points down. The fixed towers stand on the global z axis, their section
// rows in decreasing z: the last row (smallest z, the top) is the free end.
// A body-linked tower starts at its main body's centre-line start and points
// along the centre line there; its rows are in increasing height from the
// base and both ends are free.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "multibody/command/command_reader.hpp"

namespace multibody {

// One row of a section table: height z [m], radius [m], jet coefficient c.
struct tower_section {
    double z = 0.0;
    double radius = 0.0;
    double c = 0.0;
};

// The `potential` model's input: z measured from tower_offset along global z.
struct tower_shadow_potential_input {
    std::int32_t nsec = 0;
    std::vector<tower_section> sections;  // nsec rows (c unused)
    double tower_offset = 0.0;            // [m]
};

// The `jet` model's input: the same, each row with its c.
struct tower_shadow_jet_input {
    std::int32_t nsec = 0;
    std::vector<tower_section> sections;
    double tower_offset = 0.0;
};

// The input of one `potential_2` or `jet_2` sub-block.
struct tower_shadow_input_type {
    std::int32_t nsec = 0;
    std::vector<tower_section> sections;  // heights >= 0 from the tower base, increasing
    std::string tower_main_body;          // tower_mbdy_link
};

// One body-linked tower: its input and its placement, cached at the last
// refresh. Matrices map the named frame to its parent (by columns).
struct tower_shadow_tower_type {
    std::shared_ptr<tower_shadow_input_type> input;
    std::int32_t body = 0;                     // 0-based index of the main body's first body in the structure
    double refresh_time = 0.0;                 // simulation time of the last refresh [s]
    std::int32_t refresh_pending = -1;         // -1: the next compute call places the tower
    Eigen::Vector3d body_origin = Eigen::Vector3d::Zero();
    Eigen::Vector3d tower_base = Eigen::Vector3d::Zero();
    Eigen::Vector3d base_point = Eigen::Vector3d::Zero();  // centre-line start, main-body coordinates
    Eigen::Matrix3d body_rotation = Eigen::Matrix3d::Identity();      // body -> global
    Eigen::Matrix3d body_rotation_t = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d c2_frame = Eigen::Matrix3d::Identity();           // centre-line frame at its start
    Eigen::Matrix3d c2_frame_t = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d tower_frame_t = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d tower_frame = Eigen::Matrix3d::Identity();        // columns t1, t2 (section), t3 (axis)
    double density = 1.25;                     // air density of the jet law (jet_2) [kg/m^3]
};

// The tower-shadow data of one model: the fixed towers' inputs (present once
// their sub-block was read) and the two lists of body-linked towers.
struct tower_shadow_models {
    std::unique_ptr<tower_shadow_potential_input> potential;
    std::unique_ptr<tower_shadow_jet_input> jet;
    std::vector<tower_shadow_tower_type> potential_2;
    std::vector<tower_shadow_tower_type> jet_2;
};

// Where a body is now: its origin and rotation (body -> global). The model
// start-up gives it from the structure; false when there is no such body.
using tower_body_pose =
    std::function<bool(std::int32_t body, Eigen::Vector3d& origin, Eigen::Matrix3d& rotation)>;

// Sub-block readers: from the line after the opening line up to and including
// "end". They return the status: 0, or -1 after a failure ("radius" before
// "nsec", a negative height of a body-linked tower, a number that cannot be
// read, the end of the model file). A table of fewer than two rows is
// reported as incomplete at "end".
int read_tower_shadow_potential(command_file_type*& current, tower_shadow_potential_input& input);
int read_tower_shadow_jet(command_file_type*& current, tower_shadow_jet_input& input);
int read_tower_shadow_pot2(command_file_type*& current, std::shared_ptr<tower_shadow_input_type>& input);
int read_tower_shadow_jet2(command_file_type*& current, std::shared_ptr<tower_shadow_input_type>& input);

// One more tower with default values at the end of a list.
void append_tower_shadow_pot2(std::vector<tower_shadow_tower_type>& list);
void append_tower_shadow_jet2(std::vector<tower_shadow_tower_type>& list);

// The laws and the factor rule (see the top of the file).
void tower_cylinder_law(double x, double y, double& du, double& dv);
// The deficit [m/s] at (x along the wind, y across) behind a tower of radius
// R; inside the tower (sqrt(x^2 + y^2) < R) the error line and `inside`.
double tower_jet_law(double x, double y, double radius, double c, double u, double density, double b,
                     double inside);
void apply_tower_factor_rule(const std::array<double, 3>& velocity, const Eigen::Vector3d& g,
                             std::array<double, 3>& factor);

// Table lookups.
double interpolate_tower_radius_potential(const tower_shadow_potential_input& input, double z);
void interpolate_tower_section_jet(const tower_shadow_jet_input& input, double z, double& radius, double& c);
double interpolate_tower_radius_pot2(double z, const tower_shadow_input_type& input);
void interpolate_tower_section_jet2(double z, const tower_shadow_input_type& input, double& radius, double& c);

// The fixed towers. density is the wind block's air density. A table of fewer
// than two rows leaves the factors unchanged.
void compute_tower_shadow_potential(const tower_shadow_potential_input& input, const std::array<double, 3>& position,
                                    const std::array<double, 3>& velocity, std::array<double, 3>& factor);
void compute_tower_shadow_jet(const tower_shadow_jet_input& input, double density,
                              const std::array<double, 3>& position, const std::array<double, 3>& velocity,
                              std::array<double, 3>& factor);

// The placement refresh of a body-linked tower at simulation time t: at a
// later time than the last refresh (or while a refresh is pending) the body's
// pose is read and, when it moved by more than 1e-6 (sum of absolute changes
// of the origin or of the rotation entries) or the refresh is pending, the
// tower base and frame are recomputed.
void refresh_tower_placement(tower_shadow_tower_type& tower, double t, const tower_body_pose& pose);

// The body-linked towers; each first refreshes the tower's placement.
void compute_tower_shadow_pot2(const std::array<double, 3>& position, const std::array<double, 3>& velocity,
                               tower_shadow_tower_type& tower, std::array<double, 3>& factor, double t,
                               const tower_body_pose& pose);
void compute_tower_shadow_jet2(const std::array<double, 3>& position, const std::array<double, 3>& velocity,
                               tower_shadow_tower_type& tower, std::array<double, 3>& factor, double t,
                               const tower_body_pose& pose);

// The shadow of the method (1..4) at a global point: the fixed tower or each
// tower of the method's list in order. Missing inputs leave the factors.
void compute_tower_shadow(tower_shadow_models& models, int method, double density, double t,
                          const std::array<double, 3>& position, const std::array<double, 3>& velocity,
                          std::array<double, 3>& factor, const tower_body_pose& pose);

}  // namespace multibody
