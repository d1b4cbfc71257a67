#pragma once
// The wind model: the wind rotation, the wind initialisation at model open,
// the free wind velocity at a point and time, and the turbulence export.
//
// The wind rotation. build_wind_rotation forms, from the yaw a1, tilt a2 and
// roll a3 of the wind field,
//   e1 = (-c2 s1,  s3 s2 s1 + c3 c1,  c3 s2 s1 - s3 c1),
//   e2 = ( c2 c1, -s3 s2 c1 + c3 s1, -c3 s2 c1 - s3 s1),   e3 = e1 x e2,
// and global_to_wind has the COLUMNS e1, e2, e3. Its ROWS are the wind axes in
// global coordinates: the wind coordinates of a global offset d are
// global_to_wind d, and a wind-frame velocity u is wind_to_global u (the
// transpose, whose columns are the wind axes). This is the direction in which
// the wind velocity uses the matrices, and the only one in which the angles
// act as named: wind axis 1 (row 1) is (-c2 s1, c2 c1, -s2), turned by the
// yaw a1 about the vertical and tilted by a2 out of the horizontal plane
// (global axis 3 points down), so that a speed wsp / cos(a2) along it has the
// horizontal component wsp; a3 rolls the lateral and vertical wind axes about
// it. Read the other way round (columns as wind axes) a2 would roll the
// lateral axis about an untilted wind axis. With zero angles the
// matrix is symmetric: wind axis 1 = global axis 2, wind axis 2 = global
// axis 1, wind axis 3 = minus global axis 3 (up).
#include <array>
#include <functional>

#include <Eigen/Core>

#include "multibody/wind/wind_block.hpp"

namespace multibody {

// The library's simulation clock as the wind sees it (all [s]).
struct wind_clock {
    double time = 0.0;               // current simulation time
    double time_step = 0.0;          // deltat
    double simulation_length = 0.0;  // time_stop of the simulation block, 0 without one
};

// Forms the wind rotation of the angles a1, a2, a3 [rad] (see above).
void build_wind_rotation(double a1, double a2, double a3, Eigen::Matrix3d& wind_to_global,
                         Eigen::Matrix3d& global_to_wind);

// What the wind initialisation needs of the model above the wind module.
struct wind_start_services {
    // The wake initialisation of the wind block's wake set (it needs the
    // aero rotors); called before the turbulence when a wake set exists.
    std::function<void(wind_input& wind, wake_type& wake)> init_wake;
    // Places one body-linked tower of tower_shadow_method 3 or 4 on its main
    // body's centre line (called with the method).
    std::function<void(tower_shadow_tower_type& tower, int method)> init_tower;
    // The pose of a structure body, read by the towers' placement refresh.
    tower_body_pose body_pose;
};

// Once per opened model, after the aero rotors: checks the turbulence start
// time against the simulation length (an error line, and nothing else is
// initialised), turns a horizontal wsp along the tilted field, builds the
// wind rotation and center_wind, sets the shear constant of the shear type,
// reads the user-defined shear files and initialises the turbulence of
// turb_format 1 (Mann boxes) or 2 (Tarv files) with the simulation's time
// step [s] and the largest rotor diameter [m]. A turbulence that is set up
// fills links.turbulence and links.close_turbulence (and, for Mann boxes,
// links.turbulence_box); one that fails leaves them empty, and a Mann box set
// that cannot be used stops the model (model_error). Before the turbulence a
// wake set is initialised (services.init_wake) and, with sources, linked
// (links.wake_deficit). After the turbulence,
// for tower_shadow_method 3 (4) every tower of the potential_2 (jet_2) list
// gets refresh time 0 and is placed (services.init_tower); a tower-shadow
// method 1 to 4 then fills links.tower_shadow.
void init_wind(wind_input& wind, double simulation_length, double time_step = 0.0,
               double max_rotor_diameter = 400.0, const wind_start_services& services = {});

// The free wind velocity v [m/s] at the global point x [m] at the current
// simulation time: external wind actions, IEC gust, shear profile,
// user-defined shear, wake deficit, turbulence times the turbulence factors,
// ramps in list order, all in the wind frame (single precision), then turned
// into global coordinates and, when asked for, corrected by the tower shadow.
// A direction change (external action or gust) rebuilds the wind rotation,
// which stays rebuilt after the call.
void compute_wind_velocity(wind_input& wind, double simulation_time, const std::array<double, 3>& x,
                           std::array<double, 3>& v, bool tower_shadow);

// Writes, at the step of the clock, the wind on a plane across the wind
// through the rotor centre (global [m]) to the files of the flagged
// components. Runs only when wind.settings.turbulence_export is -1, the flag
// is set and a turbulence box gives the plane (wind.links.turbulence_box).
// Step 1 opens the files (direct access, records of 4 ny nz bytes, an
// existing file written in place), the last step (scale_time_start plus the
// simulation length) closes them without writing. Record r holds step r: ny nz
// little-endian 32-bit reals, vertical index fastest; the u file gets the
// global second velocity component, v the first, w the third. A file that
// cannot be opened stops the program after
// "*** ERROR *** Error opening turbulence export file".
void export_turbulence(wind_input& wind, const wind_clock& clock, bool export_now,
                       const std::array<double, 3>& rotor_center);

// Closes the turbulence model's files.
void close_wind(wind_input& wind);

}  // namespace multibody
