#pragma once
// The sea around a structure: the water frame, the sea elevation, the current
// and the water kinematics at a point, with an optional water-kinematics
// plug-in for the waves (water_kinematics_interface.hpp). Without a plug-in
// the water is still: the surface lies at the mean water level and only the
// current moves the water.
//
// All positions given are global (z downwards); velocities and accelerations
// are returned in global axes.
#include <string_view>

#include <Eigen/Core>

#include "multibody/loads/hydro_records.hpp"

namespace multibody {

struct wind_clock;

// Loads the plug-in named in the record, binds its four procedures and calls
// its init with the record's init string (trailing blanks removed), the
// simulation length and the time step [s]. A library that cannot be loaded
// or a missing procedure is reported; nothing stops the model.
void init_water_kinematics_dll(water_kinematics_dll_type& dll, double simulation_length, double time_step);

// The call-throughs; a procedure that the plug-in lacks is skipped and the
// outputs are left as they were.
void call_set_new_time(const water_kinematics_dll_type& dll, double time);
void call_get_sea_elevation(const water_kinematics_dll_type& dll, const Eigen::Vector3d& position, double& elevation);
void call_get_kinematics(const water_kinematics_dll_type& dll, const Eigen::Vector3d& position,
                         Eigen::Vector3d& velocity, Eigen::Vector3d& acceleration, double& pressure);

// The water frame: x along global y turned about global z by the wave
// direction, y along global x turned likewise, z upwards. Starts the plug-in
// when one is attached, with the clock's simulation length and time step.
void init_water_frame(water_properties_type& water, const wind_clock& clock);

// Hands the new simulation time to the plug-in, if one is attached.
void set_water_kinematics_time(const water_properties_type& water, double time);

// The global z of the instantaneous sea surface over the point: `mwl` less
// the wave elevation.
double sea_elevation_at(const Eigen::Vector3d& position, const water_properties_type& water);

// The current (water frame) at the point with global position `position` and
// water-frame position `water_position`, whose third component is the height
// above the mean water level. Zero above the instantaneous surface and below
// the mud line; both are inclusive. The power-law profile is
// speed * (r^a)^a with r = 0 at the mud line and 1 at the mean water level:
// the exponent enters twice (model files written for this profile rely on it).
Eigen::Vector3d current_velocity_at(const water_properties_type& water, const Eigen::Vector3d& position,
                                    const Eigen::Vector3d& water_position);

// Water velocity (current included) and acceleration at the point, global
// axes. `pressure` is written by the plug-in only.
void water_kinematics_at(const Eigen::Vector3d& position, const water_properties_type& water,
                         Eigen::Vector3d& velocity, Eigen::Vector3d& acceleration, double& pressure);

}  // namespace multibody
