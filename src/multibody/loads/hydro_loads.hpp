#pragma once
// The hydrodynamic loads of the hydro sections at one time step: Morison
// inertia and drag per unit length (with a lift term from the member's spin
// about the vertical), torsional drag, hydrostatic buoyancy with the end and
// step forces of a member, the wave pressure of a water-kinematics plug-in
// and point loads along each section's axis. The results go into each
// section's distributed and concentrated force and moment (section axes),
// which the link hands to the structure.
//
// A section at or above the instantaneous surface or below the mud line
// carries nothing. With the element's `added_mass_as_matrix` the inertia
// load takes the water's acceleration only: the structure's own acceleration
// is carried by the bodies' added-mass matrices (hydro_added_mass.hpp).
//
// The frozen variants reuse the water kinematics stored in the sections and
// leave out the plug-in's pressure and the linear point drag.
#include "multibody/loads/hydro_records.hpp"

namespace multibody {

struct wind_clock;

// compute_hydro_element_loads for every element in order (nothing without a
// record).
void compute_hydro_loads(hydro_loads_type* loads, const wind_clock& clock, bool new_time);
void compute_hydro_loads_frozen(hydro_loads_type* loads);

// new_time: hand the clock's time to the plug-in and refresh the water
// kinematics of every wet section (they are refreshed at every call when the
// element's `update_kinematics` is on).
void compute_hydro_element_loads(hydro_element_type& element, const hydro_loads_type& loads, const wind_clock& clock,
                                 bool new_time);
void compute_hydro_element_loads_frozen(hydro_element_type& element, const hydro_loads_type& loads);

}  // namespace multibody
