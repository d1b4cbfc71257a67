#pragma once
// The radial aerodynamic table of an output_at_time "aero" set and the
// writing of the sets whose time falls in the current time step.
//
// Row i of the table is aerodynamic section i of a blade of the first aero
// rotor; column 0 holds the radii of blade 1's sections ("Radius_s"), column j
// the quantity of the set's record j for the blade, component (1 x, 2 y, 3 z)
// and coordinate system of its line. Coordinate systems of a 3-vector:
//   1 A  the section's aerodynamic frame (kinematics: L, the section's own
//        point, where position, velocity and acceleration are zero)
//   2 B  the blade frame (positions from the rotor centre)
//   3 G  global
//   4 RP the blade's rotor-plane frame, Q^T of its azimuth frame (positions
//        from the rotor centre)
// Sectional and integrated loads are in kN/m, kN and kNm; angles in degrees.
// A line whose blade, component, system or grid position lies outside the
// rotor leaves its column at 0 with a blank title; a blade with fewer sections
// than blade 1 leaves its further rows at 0.
#include <span>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/load_section.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/radial_output_file.hpp"
#include "multibody/topology/blade_c2_def.hpp"
#include "multibody/topology/topology.hpp"

namespace multibody {

// What the table reads besides the rotor: its aero block, the frames of its
// blades (body-to-global of the blade's first body: B, and M = B^T), the
// main bodies and blade centre lines of the twist and moment integrals.
struct radial_aero_state {
    const aero_rotor_type& rotor;
    const aero_input_type& input;
    std::span<const link_frame_type> blade_frames;  // [b - 1] is blade b; empty: B and RP loads of blade frames 0
    topology_type& topology;
    std::span<blade_c2_def_type> blade_centre_lines;
    double rad_to_deg;
};

// Fills `table` (sized by the caller: ncols = the set's records, rows = the
// sections of blade 1) from the set's records. A set without records gets the
// radius column of blade 1 only. "twist" and "int_moment" of a blade linked to
// no main body stop the run as the main-body lookup does (model_error).
void compute_output_at_aero(const radial_aero_state& state, const output_block_type& set,
                            radial_output_table& table);

// For every output_at_time set, in list order, whose time lies in the step
// at_time <= t < at_time + dt (t and dt of the context's clock): an "aero"
// set gets its table computed from the first aero rotor and written to its
// file; any other kind logs "*** ERROR *** Command in output_at not
// understood" and writes no file.
void write_output_at_time(const output_context& context);

}  // namespace multibody
