#pragma once
// The structure-to-load link: ties the sections of one load element (or the
// aerodynamic sections of one blade) to the beam elements of its main body.
//
// Positions along the main body are relative: a node's distance along the
// main body divided by the total element length L, a section's distance
// divided by that of the last section. Nodes (structure points) and sections
// (load points) are sorted together by relative position; a section less
// than 1e-4 from a node merges with it. Every load point gets a body, an
// element and a local coordinate (distance from the element's first node
// [m]); the main body between the first and the last load point is cut into
// pieces, each on one element between two neighbouring points, over which the
// distributed load of the surrounding interval is integrated
// (load_integration.hpp).
//
// A link points into its own arrays (entries to points, pieces to bases) and
// to the structure's bodies and the load model's sections, which must outlive
// it. Links are built once when the model opens and never resized, so they
// may be moved but not copied.
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "multibody/body/structure_body.hpp"
#include "multibody/loads/load_basis.hpp"
#include "multibody/loads/load_integration.hpp"
#include "multibody/aero/load_section.hpp"

namespace multibody {

struct aero_lists;
struct aero_rotor_type;
struct main_body_type;
struct structure_type;

// Relative distance within which a section merges with a node.
inline constexpr double link_merge_tolerance = 1e-4;

// One node of the main body.
struct structure_point_type {
    vector3 position = vector3::Zero();          // undeformed, main-body coordinates (sum of the r12 before it)
    structure_body_type* starting_body = nullptr;  // body of the element starting here (last node: the last one's)
    structure_body_type* ending_body = nullptr;    // body of the element ending here (first node: starting body)
    beam_element_type* starting_element = nullptr;
    beam_element_type* ending_element = nullptr;
    double starting_local_coordinate = 0.0;      // 0; at the last node the last element's length
    double ending_local_coordinate = 0.0;        // ending element's length; at the first node 0
};

// One section of the load element.
struct load_point_type {
    vector3 initial_position = vector3::Zero();  // copy of the section's
    double relative_position = 0.0;
    std::int32_t index = 0;                      // section number, from 1
    load_section_type* section = nullptr;
    structure_body_type* body = nullptr;         // carries the section
    beam_element_type* element = nullptr;
    double local_coordinate = 0.0;               // from the element's first node [m]
    vector3 offset = vector3::Zero();            // centre-line point to section point, section axes
    vector3 force = vector3::Zero();             // global, per unit length
    vector3 moment = vector3::Zero();            // global, per unit length, offset moment included
};

enum link_entry_kind : std::int32_t { entry_dropped = 0, entry_structure = 1, entry_load = 2, entry_merged = 3 };

struct link_entry_type {
    std::int32_t kind = entry_dropped;
    double relative_position = 0.0;
    structure_point_type* structure_point = nullptr;  // kinds 1 and 3
    load_point_type* load_point = nullptr;            // kinds 2 and 3
};

// What one link last added to the external matrices of one of its bodies
// (link_coupling.hpp). A matrix is empty until the first operation of its
// kind ran on the link. Each holds the unsymmetrised derivative; the
// symmetry setting under which it was added says what was added to the
// body: (K + K^T) / 2 under setting 1, K itself otherwise.
struct body_coupling_type {
    Eigen::MatrixXd stiffness;  // n x n, n the body's DOFs
    Eigen::MatrixXd damping;
    Eigen::MatrixXd mass;
    int stiffness_symmetry = 0;  // setting under which stiffness was added (0: not yet)
    int damping_symmetry = 0;
    int mass_symmetry = 0;
};

struct load_link_type {
    link_frame_type* frame = nullptr;                 // the load element's frame block
    std::int32_t body_count = 0;
    std::span<structure_body_type> bodies;            // the main body's bodies, first to last
    // One per body once a coupling operation ran on the link, else empty.
    std::vector<body_coupling_type> body_couplings;
    std::int32_t structure_point_count = 0;
    std::vector<structure_point_type> structure_points;
    std::int32_t load_point_count = 0;
    std::vector<load_point_type> load_points;
    std::int32_t entry_count = 0;
    std::vector<link_entry_type> entries;             // sorted by relative position
    std::int32_t merge_count = 0;
    std::int32_t interval_count = 0;                  // load points - 1
    std::vector<load_basis_type> load_bases;          // interval k between load points k and k + 1
    std::int32_t piece_count = 0;
    std::vector<load_integration_type> pieces;

    load_link_type() = default;
    load_link_type(load_link_type&&) noexcept = default;
    load_link_type& operator=(load_link_type&&) noexcept = default;
    load_link_type(const load_link_type&) = delete;
    load_link_type& operator=(const load_link_type&) = delete;
};

// Builds the whole link (link in its initial state). The node count must be
// the bodies' total element count plus one, and the sections must be ordered
// by increasing distance with a positive last distance. No messages.
void build_load_link(load_link_type& link, const load_section_view& sections, link_frame_type* frame,
                     std::span<structure_body_type> bodies, std::int32_t node_count);

// Sizes the structure points, load points and entries from their counts (all zero).
void allocate_link_points(load_link_type& link);
// Stable bubble sort by relative position: at equal positions structure points
// stay before load points, each kind in its own order.
void sort_link_entries(load_link_type& link);
// One pass over neighbours: a structure point and a load point less than
// link_merge_tolerance apart become one entry of kind 3 (the first of the two,
// keeping its position), the other is dropped. A dropped entry never merges
// again.
void merge_coincident_link_points(load_link_type& link);
// The undeformed centre-line point at a relative position: the first node at
// or below 0, the last node beyond 1, linear between the nodes otherwise.
vector3 link_centre_line_point(const load_link_type& link, double relative_position);

// The slice of the structure's bodies that a main body was cut into, first to
// last; empty when the main body has no bodies (or positions outside the
// structure).
std::span<structure_body_type> main_body_bodies(const main_body_type& main_body, structure_type& structure);

// Where a rotor sits on the structure.
struct rotor_hub_link_type {
    aero_rotor_type* rotor = nullptr;         // its frame, centre and angular velocity are written
    std::int32_t hub_node = 0;                // node of the hub body at the rotor centre; 0 the last
    structure_body_type* hub_body = nullptr;
    std::int32_t hub_axis = 0;                // column of the hub body's rotation matrix along the rotor axis; < 0 reversed
    std::int32_t spare = 1;
};

struct rotor_load_link_type {
    // The blades' frame blocks: the blade records have none of their own, so
    // the link keeps them (blade_frames[b - 1] belongs to blade b).
    std::vector<link_frame_type> blade_frames;
    std::vector<load_link_type> blade_links;  // blade_links[b - 1]
    rotor_hub_link_type hub;
};

// The aero kind of the model start-up: "Creating link between structure and
// aerodynamics", then per aero rotor one blade link per blade of its aero
// block on the main body its `link` command names, and the hub record from
// its `hub_vec` command. Without aero rotors nothing is done. A main-body
// name that names no main body stops the model after its message
// (numerics::model_error).
void build_rotor_load_links(std::deque<rotor_load_link_type>& links, aero_lists& aero,
                            std::span<const main_body_type> main_bodies, structure_type& structure);

}  // namespace multibody
