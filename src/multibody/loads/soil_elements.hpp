#pragma once
// Soil springs on main bodies: the `soil` block with one `soil_element`
// sub-block per loaded main body, the element and section records, and the
// two passes of the model start-up that place the sections along the main
// body's centre line and store each section's reference state.
//
// A soil element takes one spring table per `set` command from its data
// file (soil_datafile.hpp), read when the command is read; the loads the
// springs give are computed in soil_springs.hpp. The sections are tied to the
// beam elements by a structure-to-load link, which writes their current
// kinematics.
//
// The element list lives in the open model (external_loads_data) and keeps
// its elements in a deque: the links hold the sections and the frame blocks
// by address, so an element never moves once appended.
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

// One spring table: a load per unit length (force for "lateral" and "axial",
// moment for "rotation_z") over depth (global z) and deflection.
struct soil_spring_type {
    std::string component_name;          // as written in the data file (case kept); empty until read
    std::int32_t deflection_count = 1;
    std::vector<double> deflections;     // strictly increasing
    std::int32_t depth_count = 0;
    std::vector<double> depths;          // strictly increasing after reading
    Eigen::MatrixXd values;              // depth_count x deflection_count, 1000 times the file's values
};

struct soil_section_type : load_section_type {
    Eigen::Vector3d reference_position = Eigen::Vector3d::Zero();  // global, at model opening
    Eigen::Matrix3d reference_frame = Eigen::Matrix3d::Zero();     // section axes, global, at model opening
    // Per spring of the element: the table's slope at the reference depth and
    // zero deflection (the damping of that spring is proportional to it).
    std::vector<double> reference_slopes;
};

struct soil_element_type {
    std::string main_body_name;
    std::int32_t section_count = 0;
    std::vector<soil_section_type> sections;  // allocated by place_soil_sections
    std::string data_file_name = " ";
    std::int32_t set_number = 0;
    std::string section_distribution = "uniform";
    std::string interpolation_method = "linear";
    double damping_factor = 0.0;              // `damping_k_factor`
    std::int32_t spring_count = 0;
    std::vector<soil_spring_type> springs;    // one per `set`, in command order
    link_frame_type frame;                    // written by the link kinematics
    bool linear_stiffness_pending = true;     // cleared when add_soil_element_stiffness ran
};

struct soil_element_list {
    std::int32_t count = 0;
    std::deque<soil_element_type> elements;
};

// Reads a `soil` block up to its "end" line; creates the list when the model
// has none (a second block appends to it).
void read_soil_block(command_file_type*& current, std::unique_ptr<soil_element_list>& list);

// Appends an element with the initial values and returns it.
soil_element_type& append_soil_element(soil_element_list& list);

// Reads one `soil_element` sub-block. False when the model file ended inside
// it (the error line is logged), true otherwise - also when an unreadable
// number or a refused line ended the sub-block early.
bool read_soil_element(command_file_type*& current, soil_element_type& element);

// Appends a spring with the initial values and returns it.
soil_spring_type& append_soil_spring(soil_element_type& element);

// place_soil_sections for every element (nothing without a list).
void init_soil_elements(soil_element_list* list, std::span<main_body_type> main_bodies);

// Sections evenly spaced along the main body's centre line, the first at its
// start and the last at its end: initial position and frame from the centre
// line, distance along it and relative distance. A main body that does not
// exist stops the model (numerics::model_error). An element whose
// distribution is not "uniform" gets no sections.
void place_soil_sections(soil_element_type& element, std::span<main_body_type> main_bodies);

// init_soil_section_states for every element (nothing without a list).
void init_soil_states(soil_element_list* list);

// After the link kinematics: every section's current position and frame
// become its reference state, and its reference slope of each spring is the
// table's slope at the reference depth and zero deflection.
void init_soil_section_states(soil_element_type& element);

}  // namespace multibody
