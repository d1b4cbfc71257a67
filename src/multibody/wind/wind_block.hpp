#pragma once
// The wind block of the model file and the wind module's data of one open
// model: the free wind (mean speed, turbulence intensity, density), the
// orientation and centre of the wind field, shear, turbulence and tower-shadow
// model numbers, ramps, user-defined shear files and an IEC gust.
//
// Frames: global coordinates have the third axis pointing down (gravity);
// the wind frame has axis 1 along the mean wind, axis 2 lateral and axis 3
// vertical and upward. Angles are stored in radians.
#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "multibody/command/command_reader.hpp"
#include "multibody/wind/mann_turbulence.hpp"
#include "multibody/wind/tarv_turbulence.hpp"
#include "multibody/wind/tower_shadow.hpp"
#include "multibody/wind/turbulence_export.hpp"
#include "multibody/wind/wake_model.hpp"
#include "multibody/wind/wind_ramps.hpp"
#include "multibody/wind/wind_shear.hpp"
#include "multibody/wind/wind_utilities.hpp"

namespace multibody {

// The values of the wind block; every field zero (gust kind three blanks)
// before a wind block is read.
struct wind_settings {
    double wsp = 0.0;                                 // mean wind speed [m/s]
    double tint = 0.0;                                // turbulence intensity
    std::array<double, 3> windfield_rotations{};      // yaw, tilt, roll of the wind field [rad]
    double shear_power_exponent = 0.0;                // power-law exponent (set by init_wind)
    double shear_roughness_length = 0.0;              // log-law roughness length [m] (set by init_wind)
    double shear_gradient = 0.0;                      // linear-law gradient [1/s] (set by init_wind)
    double density = 0.0;                             // air density [kg/m^3]
    std::array<double, 3> center_pos0{};              // wind-field centre, global [m]
    std::array<double, 3> center_wind{};              // the centre in the wind frame (set by init_wind)
    double scale_time_start = 0.0;                    // start of the turbulence scaling [s]
    int horizontal_input = 0;                         // -1: wsp is the horizontal speed of a tilted field
    int shear_type = 0;                               // 0 none, 1 constant, 2 log, 3 power, 4 linear
    double shear_parameter = 0.0;
    int turb_format = 0;                              // 0 none, 1 Mann, 2 Tarv
    int tower_shadow_method = 0;                      // 0 none, 1 potential, 2 jet, 3 potential_2, 4 jet_2
    std::string gust_kind = "   ";                    // "eog", "edc", "ecg", "ecd", "ews" or blanks
    double gust_amplitude = 0.0;                      // [m/s]; for "ews" [(m/s)/m]
    double gust_angle = 0.0;                          // [rad]
    double gust_start = 0.0;                          // [s]
    double gust_duration = 0.0;                       // [s]
    std::vector<wind_ramp_type> wind_ramps;           // in the order read
    user_defined_shear_type user_defined_shear;
    user_defined_shear_type user_defined_shear_turbulence;
    // Set up by the controller actions "windspeed_u" and "winddir": cells of
    // the open model (storage that never moves), null otherwise.
    const double* external_wind_speed = nullptr;      // added to the longitudinal wind [m/s]
    const double* external_wind_direction = nullptr;  // added to the first wind-field rotation [rad]
    int turbulence_export = 0;                        // -1: export_turbulence writes planes
};

// The lateral and vertical point counts and spacings of a turbulence box,
// which place the exported plane.
struct turbulence_box_grid {
    int ny = 0;
    int nz = 0;
    float dy = 0.0f;  // [m]
    float dz = 0.0f;  // [m]
};

// What the turbulence, wake and tower-shadow models give the wind velocity.
// Each model's initialisation fills its entries; an empty entry is a model
// that is not set up, and the wind velocity then takes no contribution of it.
struct wind_model_links {
    // Turbulence t at a wind-frame point at a simulation time (the Mann box
    // or the Tarv files).
    std::function<void(double time, const wind_vector& p, wind_vector& t)> turbulence;
    // Closes the turbulence model's files.
    std::function<void()> close_turbulence;
    // The Mann box grid; present when a Mann input exists.
    std::optional<turbulence_box_grid> turbulence_box;
    // Adds the wake deficit at (time, wind-frame point) to u.
    std::function<void(double time, const wind_vector& p, wind_vector& u)> wake_deficit;
    // Folds the tower-shadow correction at global point x with global
    // velocity v at a simulation time into the three factors f.
    std::function<void(double time, const std::array<double, 3>& x, const std::array<double, 3>& v,
                       std::array<double, 3>& f)>
        tower_shadow;
};

// The export's planes and open files, from the first to the last step.
struct turbulence_export_planes {
    std::array<std::vector<float>, 3> planes;  // u, v, w; ny nz values each, vertical index fastest
    std::array<std::fstream, 3> files;
    int ny = 0;
    int nz = 0;
};

// The turbulence sources of one model: the Mann box set (its input exists
// only when a Mann sub-block was read) and the Tarv files. They sit on the
// heap so that the links, which point into them, survive a move of the wind
// record.
struct turbulence_sources {
    std::unique_ptr<mann_input_type> mann_input;
    mann_state_type mann_state;
    tarv_turbulence_state tarv_state;
};

// The wind module's data of one open model (a new model starts from a new one).
struct wind_input {
    wind_settings settings;
    // The wind rotation: the wind coordinates of a global offset d are
    // global_to_wind d, a wind-frame velocity u is wind_to_global u globally.
    // Zero until init_wind builds them.
    Eigen::Matrix3d global_to_wind = Eigen::Matrix3d::Zero();
    Eigen::Matrix3d wind_to_global = Eigen::Matrix3d::Zero();
    // Factors of the longitudinal, lateral and vertical turbulence components;
    // the user-defined turbulence shear overwrites them.
    wind_vector turbulence_factors{1.0f, 1.0f, 1.0f};
    wind_model_links links;
    std::unique_ptr<turbulence_sources> turbulence = std::make_unique<turbulence_sources>();
    // The wake set of the wind block (upstream turbines); none by default.
    std::unique_ptr<wake_type> wake;
    // The tower-shadow inputs and tower lists (on the heap, like the
    // turbulence sources, for the links that point into them).
    std::unique_ptr<tower_shadow_models> tower_shadow = std::make_unique<tower_shadow_models>();
    turbulence_export_type turbulence_export_input;
    turbulence_export_planes turbulence_export_state;
};

// Reads one wind block, from the line after "begin wind ;" up to and
// including its "end" line, into wind.settings. A number that cannot be read
// ends the reading at once (the rest of the block is left to the caller);
// the end of the model file inside the block ends it after the reader's
// error line. No status: every message goes to the log.
void read_wind(command_file_type*& current, wind_input& wind);

}  // namespace multibody
