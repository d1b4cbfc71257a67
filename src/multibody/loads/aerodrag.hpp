#pragma once
// Aerodynamic drag on slender members: the `aerodrag` block with one
// `aerodrag_element` sub-block per loaded main body, a table of drag
// coefficient and diameter along the body, the sections placed along its
// centre line when the model opens, and the drag of every section in the
// wind.
//
// The drag per unit length of a section is 0.5 rho v_k^2 D C along each of
// its two cross-section axes k = 1, 2 (v the wind velocity relative to the
// section, in section axes) and nothing along its centre line. Each
// component is the square of the velocity component, so the drag never
// points upwind; model files shared with other programs are tuned to this
// form.
//
// The element list lives in the open model (external_loads_data) and keeps
// its elements in a deque, since the links hold sections and frame blocks by
// address.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "multibody/aero/load_section.hpp"

namespace multibody {

struct command_file_type;
struct main_body_type;
struct wind_clock;
struct wind_input;

struct aerodrag_section_type : load_section_type {
    Eigen::Vector3d wind_velocity = Eigen::Vector3d::Zero();      // global, at the section [m/s]
    Eigen::Vector3d relative_velocity = Eigen::Vector3d::Zero();  // wind minus section velocity, section axes
    double drag_coefficient = 0.0;
    double diameter = 0.0;                                        // [m], never below 0
    Eigen::Vector3d drag_force = Eigen::Vector3d::Zero();         // per unit length, section axes, not faded in
};

// One `sec` row: distance along the main body [m], drag coefficient, diameter [m].
struct aerodrag_row_type {
    double z = 0.0;
    double drag_coefficient = 0.0;
    double diameter = 0.0;
};

struct aerodrag_element_type {
    std::string main_body_name;
    bool update_states = true;                   // stored; nothing of the program reads it
    std::int32_t section_count = 0;
    std::vector<aerodrag_section_type> sections; // allocated by init_aerodrag_element
    std::string section_distribution;
    std::int32_t row_count = 0;                  // `nsec`
    std::vector<aerodrag_row_type> rows;
    link_frame_type frame;                       // written by the link kinematics
};

struct aerodrag_element_list {
    std::int32_t count = 0;
    std::deque<aerodrag_element_type> elements;
};

// Reads an `aerodrag` block up to its "end" line; creates the list when the
// model has none (a second block appends to it).
void read_aerodrag_block(command_file_type*& current, std::unique_ptr<aerodrag_element_list>& list);

// Appends an element with the initial values and returns it.
aerodrag_element_type& append_aerodrag_element(aerodrag_element_list& list);

// Reads one `aerodrag_element` sub-block. False when the model file ended
// inside it (the error line is logged), true otherwise - also when a refused
// line ended the sub-block early. A "sec" row whose z is not above the row
// before it refuses the model (its error line, the command-line error, then
// numerics::model_error).
bool read_aerodrag_element(command_file_type*& current, aerodrag_element_type& element);

// "Initialization of Aerodrag", then init_aerodrag_element for every element.
void init_aerodrag(aerodrag_element_list* list, std::span<main_body_type> main_bodies);

// Sections at equal steps of the centre-line parameter from its start to its
// end, their distances the sums of the chords between them, and their drag
// coefficient and diameter interpolated in the rows by distance (continued
// along the first or last two rows outside them; one row gives its values
// everywhere, no row 0). A negative diameter is logged and set to 0. A main
// body that does not exist stops the model (numerics::model_error).
void init_aerodrag_element(aerodrag_element_type& element, std::span<main_body_type> main_bodies);

// The drag of every section from the wind at its current position (no tower
// shadow) at the clock's time and its current velocity and frame.
void compute_aerodrag_element_loads(aerodrag_element_type& element, wind_input& wind, const wind_clock& clock);
void compute_aerodrag_loads(aerodrag_element_list* list, wind_input& wind, const wind_clock& clock);

// The drag faded in over the first seconds of a simulation: factor 0 before
// 5 s, sin^2(pi/2 (t - 5) / 5) up to 10 s, 1 afterwards. The wind is looked
// up again only when update_wind is set; otherwise the section's stored wind
// velocity is used. The stored drag force keeps the unfaded value.
double aerodrag_ramp_factor(double time);
void compute_aerodrag_element_loads_ramped(bool update_wind, aerodrag_element_type& element, wind_input& wind,
                                           const wind_clock& clock);
void compute_aerodrag_loads_ramped(bool update_wind, aerodrag_element_list* list, wind_input& wind,
                                   const wind_clock& clock);

}  // namespace multibody
