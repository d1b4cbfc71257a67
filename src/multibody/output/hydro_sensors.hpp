#pragma once
// The "hydro" sensor family: the sea and the loads of the hydro elements.
//
//   water_surface x y        global z of the sea surface over (x, y) [m]
//   water_vel_acc x y z      water velocity [m/s], then acceleration [m/s^2],
//                            x, y, z each, at the global point
//   fm e r c, fd e r c       inertia (fm) or drag (fd) force per length
//                            [kN/m] on the section of hydro element e
//                            nearest r along it; frame c: 1 global,
//                            2 section axes
//
// A model without hydro block, or an element number it does not have, gives
// "empty" channels. "only" switches components of the last three off.
#include <cstdint>
#include <string_view>

#include "multibody/loads/hydro_records.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// The section of the element nearest the position r along it (1-based):
// the last at or beyond the last section and for a NaN r, the first at or
// below the first, otherwise the index interpolated between the neighbouring
// sections and rounded (halfway takes the upper one). 0 for an element
// without sections.
std::int32_t find_hydro_section(const hydro_element_type& element, double r);

// Walks the set's records and sends every channel of every "hydro" sensor
// that is not switched off. Labels are built when a writer takes them.
void evaluate_hydro_sensors(const output_context& context, std::string_view word, output_block_type& set,
                            bool start_flag);

}  // namespace multibody
