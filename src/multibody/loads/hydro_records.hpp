#pragma once
// The records of the hydrodynamic loads: the `hydro` block's water
// properties and hydro elements with their sections, and the record of a
// water-kinematics plug-in.
//
// Coordinates: the global z axis points downwards, so a point lies below the
// mean water level when its global z is greater than `mwl`. The water frame
// shares the global origin and has its z axis upwards.
//
// The element list lives in the open model (external_loads_data) and keeps
// its elements in a deque: the links hold the sections and the frame blocks
// by address, so an element never moves once appended.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "multibody/aero/load_section.hpp"
#include "multibody/loads/water_kinematics_interface.hpp"

namespace multibody {

// A loaded water-kinematics plug-in. The procedures are null when the
// library did not export them (or could not be loaded).
struct water_kinematics_dll_type {
    std::string file_name;    // as given
    std::string init_string;  // handed to init without trailing blanks
    void* handle = nullptr;
    water_init_procedure init = nullptr;
    water_set_new_time_procedure set_new_time = nullptr;
    water_sea_elevation_procedure get_sea_elevation = nullptr;
    water_kinematics_procedure get_kinematics = nullptr;
};

// The single-precision 9.81 widened to double.
inline constexpr double default_water_gravity = static_cast<double>(9.81f);

struct water_properties_type {
    double rho = 1000.0;                     // water density [kg/m^3]
    double gravity = default_water_gravity;  // [m/s^2]
    double mwl = 0.0;                        // global z of the still-water surface [m]
    double wave_direction = 0.0;             // [rad]
    std::int32_t current_kind = 0;           // 0 none, 1 uniform, 2 power law
    double current_speed = 0.0;              // [m/s]
    double current_exponent = 0.0;
    double current_direction = 0.0;          // [rad], about the water z axis turned downwards
    // The attached plug-in, null without one. No command of the model file
    // attaches one; whoever attaches it keeps it alive while the model is open.
    water_kinematics_dll_type* kinematics_dll = nullptr;
    double mudlevel = 0.0;                   // global z of the sea bed [m]
    Eigen::Matrix3d water_to_global = Eigen::Matrix3d::Zero();  // columns: water axes, global components
    Eigen::Matrix3d global_to_water = Eigen::Matrix3d::Zero();  // its transpose
};

// One hydro section. "Pair" values hold local x, then local y.
struct hydro_section_type : load_section_type {
    Eigen::Vector3d water_velocity = Eigen::Vector3d::Zero();      // global [m/s]
    Eigen::Vector3d water_acceleration = Eigen::Vector3d::Zero();  // global [m/s^2]
    double water_pressure = 0.0;                                   // dynamic pressure [Pa]
    Eigen::Vector2d added_mass_coefficient = Eigen::Vector2d::Zero();
    Eigen::Vector2d drag_coefficient = Eigen::Vector2d::Zero();
    Eigen::Vector2d inertia_area = Eigen::Vector2d::Zero();        // [m^2]
    double added_mass_area = 0.0;                                  // [m^2]
    double diameter = 0.0;                                         // [m]
    double taper = 0.0;                                            // change of the outer radius per length
    double radius = 0.0;
    double area = 0.0;
    double area_slope = 0.0;
    double moment_slope = 0.0;
    double inner_radius = 0.0;
    double inner_area = 0.0;                                       // flooded area [m^2]
    double inner_area_slope = 0.0;
    double torsion_drag_coefficient = 0.0;
    // Load parts, section axes.
    Eigen::Vector3d inertia_force = Eigen::Vector3d::Zero();
    Eigen::Vector3d drag_force = Eigen::Vector3d::Zero();
    Eigen::Vector3d buoyancy_force = Eigen::Vector3d::Zero();
    Eigen::Vector3d buoyancy_moment = Eigen::Vector3d::Zero();
    Eigen::Vector3d pressure_force = Eigen::Vector3d::Zero();
    Eigen::Vector3d end_force = Eigen::Vector3d::Zero();
    Eigen::Vector3d end_moment = Eigen::Vector3d::Zero();
    Eigen::Vector3d end_pressure_force = Eigen::Vector3d::Zero();
    Eigen::Vector3d point_axial_force = Eigen::Vector3d::Zero();
    double point_drag_coefficient = 0.0;
    double point_added_mass_coefficient = 0.0;
    double point_linear_drag_coefficient = 0.0;
    Eigen::Vector2d area_moment = Eigen::Vector2d::Zero();         // [m^4]
    Eigen::Vector2d inner_area_moment = Eigen::Vector2d::Zero();
};

// Columns of an input row (1-based as in the model file): z first.
inline constexpr int hydro_row_12 = 12;  // `sec_type` 1
inline constexpr int hydro_row_15 = 15;  // any other `sec_type`

struct hydro_element_type {
    std::string main_body_name;
    bool buoyancy = false;
    bool update_states = true;
    std::int32_t section_count = 0;
    std::vector<hydro_section_type> sections;
    std::string distribution;                 // "uniform" or "auto"
    std::int32_t distribution_count = 0;
    std::int32_t nsec = 0;                    // input rows
    std::int32_t sec_type = 1;
    std::vector<std::vector<double>> section_rows_12;  // nsec rows of 12 when sec_type is 1
    std::vector<std::vector<double>> section_rows_15;  // nsec rows of 15 otherwise
    link_frame_type frame;                    // written by the link kinematics
    bool update_kinematics = true;
    bool added_mass_as_matrix = true;         // no command sets it

    // The rows of the current `sec_type`.
    const std::vector<std::vector<double>>& rows() const { return sec_type == 1 ? section_rows_12 : section_rows_15; }
    std::vector<std::vector<double>>& rows() { return sec_type == 1 ? section_rows_12 : section_rows_15; }
};

struct hydro_loads_type {
    std::int32_t element_count = 0;
    std::deque<hydro_element_type> elements;
    water_properties_type water;
};

}  // namespace multibody
