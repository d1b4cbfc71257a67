#pragma once
// The `hydro` block: its `water_properties` sub-block and its
// `hydro_element` sub-blocks, and the placing of every element's sections
// along its main body's centre line when a model opens.
//
// An element's input rows give its coefficients against the distance along
// the main body's centre line (column 1); the sections take them by linear
// interpolation (extrapolated beyond the first and last rows). The three point
// coefficients of a row go to the one section nearest to the row's distance.
#include <memory>
#include <span>

#include "multibody/loads/hydro_records.hpp"

namespace multibody {

struct command_file_type;
struct main_body_type;
struct structure_type;
struct wind_clock;

// Reads a `hydro` block up to its "end" line; creates the record when the
// model has none (a second block keeps the water properties read so far and
// appends its elements). deg_to_rad: the model's degree-to-radian factor.
void read_hydro_block(command_file_type*& current, std::unique_ptr<hydro_loads_type>& loads, double deg_to_rad);

// Reads one `water_properties` sub-block. False when the model file ended
// inside it; true otherwise, also when an unreadable parameter ended it early
// (its remaining lines then go to the hydro block reader). A `current` whose
// kind is not 0, 1 or 2 is refused and changes nothing.
bool read_water_properties(command_file_type*& current, water_properties_type& water, double deg_to_rad);

// Appends an element with the initial values and returns it.
hydro_element_type& allocate_hydro_element(hydro_loads_type& loads);

// Reads one `hydro_element` sub-block. False when the model file ended inside
// it; true otherwise, also when a refused line ended it early. A "sec" row
// whose z is not above the row before it refuses the model (its error line,
// the command-line error, then numerics::model_error).
bool read_hydro_element(command_file_type*& current, hydro_element_type& element);

// Places the element's sections on its main body's centre line and fills
// their geometry and coefficients. A main body that does not exist stops the
// model (numerics::model_error). An element without input rows, or whose
// distribution is neither "uniform" nor "auto", gets no sections.
void init_hydro_element(hydro_element_type& element, std::span<main_body_type> main_bodies, structure_type& structure);

// The start-up of the hydro loads: "Initialization of hydro loads", then,
// with a record, its water frame (starting an attached water-kinematics
// plug-in with the clock's simulation length and time step) and every
// element's sections in element order.
void init_hydro_loads(hydro_loads_type* loads, std::span<main_body_type> main_bodies, structure_type& structure,
                      const wind_clock& clock);

}  // namespace multibody
