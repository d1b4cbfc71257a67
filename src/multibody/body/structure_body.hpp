#pragma once
// A body of the multibody structure: one finite-element piece of a main body,
// a chain of two-node Timoshenko beam elements carried by a floating reference
// frame.
//
// Coordinates of a body vector (length n_dofs): entries 1..3 the translation of
// the body origin (global axes), 4..6 the rotation coordinates (small rotations
// about the body axes; in a velocity vector the angular velocity in body
// axes), then six elastic coordinates per node from node 2 on (three
// translations, three rotations, body axes). Node 1 is the reference node: it
// is fixed to the frame, lies at the body origin and has no elastic
// coordinates. Element k joins nodes k and k + 1; node j >= 2 owns elastic
// entries 6(j-2)+1 .. 6(j-1) (0-based: 6(j-2) .. 6(j-2)+5).
//
// The orientation is held as Euler parameters (scalar first); the rotation
// matrix A maps body components to global ones.
//
// Matrices are Eigen column-major dense (their data() goes to LAPACK). A body
// owns the storage that its elements' end views point into (heap arrays, which
// survive a move of the body); a body is therefore movable but not copyable.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "multibody/body/beam_element.hpp"

namespace multibody {

struct newmark_type;

// One concentrated mass placed on a body (inertia about its own position, body
// axes). The constant data are formed on the first update after the record was
// filled; the state-dependent blocks on every update.
struct body_concentrated_mass_type {
    std::int32_t node = 0;                      // local node, 1 .. n_elements + 1
    vector3 offset = vector3::Zero();           // from the node, body axes [m]
    double mass = 0.0;                          // [kg]
    matrix3 inertia = matrix3::Zero();          // diagonal Ixx, Iyy, Izz; off-diagonal the negated products
    matrix3 prepared_inertia = matrix3::Zero();
    std::int32_t prepared = 0;                  // logical
    vector3 node_position = vector3::Zero();    // undeformed node, body axes
    vector3 prepared_offset = vector3::Zero();
    vector3 rest_point_position = vector3::Zero();
    vector3 point_position = vector3::Zero();   // current position p of the mass, body axes
    matrix3 offset_skew = matrix3::Zero();      // S(o)
    matrix3 point_skew = matrix3::Zero();       // S(p)
    matrix3 mass_translation = matrix3::Zero();          // m I
    matrix3 mass_translation_rotation = matrix3::Zero(); // -m A S(p)
    matrix3 mass_rotation = matrix3::Zero();             // J - m S(p) S(p)
    matrix3x6 mass_translation_node = matrix3x6::Zero(); // [m A, -m A S(o)]
    matrix3x6 mass_rotation_node = matrix3x6::Zero();    // [m S(p), J - m S(p) S(o)]
    matrix6 node_mass_matrix = matrix6::Zero();          // [[m I, -m S(o)], [m S(o), J - m S(o) S(o)]]
    std::int32_t translation_index = 0;         // 6 node - 5
    std::int32_t rotation_index = 0;            // 6 node - 2
};

// gravity default: 9.816 as a single-precision constant widened to double.
inline constexpr double default_body_gravity = static_cast<double>(9.816f);

struct structure_body_type {
    std::string name;
    std::int32_t body_number = 0;               // position in the structure's body list (dimension_structure)

    // Counts.
    std::int32_t n_elements = 0;
    std::int32_t n_elastic_dofs = 0;            // 6 n_elements
    std::int32_t n_reference_dofs = 0;          // rotation + translation coordinates
    std::int32_t n_dofs = 0;
    std::int32_t n_rotation_coordinates = 3;
    std::int32_t n_translation_coordinates = 3;
    std::int32_t n_coupling_columns = 6;
    std::int32_t n_body_concentrated_masses = 0;

    std::vector<beam_element_type> elements;    // elements[k-1] is element k
    std::vector<body_concentrated_mass_type> concentrated_masses;
    double body_gravity = default_body_gravity; // along the positive global z axis [m/s^2]
    std::string damping_kind = "pos";           // "jtp", "pos" or blank (no damping)
    std::int32_t rigid = 0;                     // logical: only the reference coordinates take part
    std::int32_t matrices_pending = -1;         // logical: the first assembly has not run
    std::int32_t condensed_ready = 0;           // logical: condensed reference matrix formed
    // Status of the factorisation of the effective elastic block made by the
    // first assembly (0: factored; otherwise the factor routine's code).
    std::int32_t effective_factor_status = 0;

    // Frame.
    matrix3 body_rotation_matrix = matrix3::Identity();    // A, body -> global
    Eigen::MatrixXd rotation_coordinate_map;               // t x o
    Eigen::MatrixXd rotation_coordinate_map_rate;          // t x o
    std::array<matrix3, 3> body_rotation_derivatives{};    // [k] = A S(e_k)
    // [k][l] = A S(e_l) S(e_k) for l >= k; l < k not set.
    std::array<std::array<matrix3, 3>, 3> body_rotation_second_derivatives{};
    Eigen::Vector4d euler_parameters{1.0, 0.0, 0.0, 0.0};
    Eigen::Vector4d euler_parameter_rates = Eigen::Vector4d::Zero();
    Eigen::Vector4d euler_parameter_accelerations = Eigen::Vector4d::Zero();
    Eigen::Vector4d initial_euler_parameters{1.0, 0.0, 0.0, 0.0};  // orientation at placement

    // Elastic and reference matrices (body matrix assembly).
    Eigen::MatrixXd stiffness_ee, damping_ee, mass_ee;     // e x e
    Eigen::MatrixXd mass_rr;                               // r x r
    Eigen::MatrixXd mass_er;                               // e x r
    Eigen::VectorXd step_work_vector;                      // n: velocity-dependent inertia forces
    Eigen::VectorXd load_vector;                           // n: reference loads, then elastic loads
    Eigen::MatrixXd effective_rr, effective_er, effective_ee, effective_re;
    Eigen::MatrixXd work_rr, work_ee;
    std::vector<int> pivots_ee;
    std::int32_t band_width = 0;                           // stored diagonals, main diagonal included
    Eigen::MatrixXd band_factor_ee;                        // band_width x e, when band storage is used

    // Coupling matrices (n x n), absent until allocated.
    std::optional<Eigen::MatrixXd> external_stiffness, external_damping, external_mass;
    std::optional<Eigen::MatrixXd> added_mass, added_mass_body_axes;

    // System coupling blocks and step data of the time-domain step.
    Eigen::MatrixXd coupling_er, coupling_ee, coupling_rr, coupling_rc, coupling_ec;
    std::vector<int> pivots_rr;
    Eigen::VectorXd saved_displacements;
    Eigen::MatrixXd system_step_matrix;         // n x n work matrix of the structure time step

    // State (first three entries global position / velocity / acceleration of
    // the origin; entries 4..6 rotation coordinates / angular velocity and
    // acceleration in body axes; then the elastic coordinates).
    Eigen::VectorXd displacements, velocities, accelerations;
    Eigen::VectorXd predicted_displacements, predicted_velocities;
    Eigen::Vector4d predicted_euler_parameters = Eigen::Vector4d::Zero();
    Eigen::Vector4d predicted_euler_parameter_rates = Eigen::Vector4d::Zero();
    Eigen::VectorXd residual;                   // own residual M a + C v + K u + inertia forces - loads
    // Vectors of the structure time step (n each): the constraint force G lambda,
    // the total residual (own residual plus constraint force), the increment of
    // the coordinates of a constrained Newton step, and a work vector.
    Eigen::VectorXd system_step_vector_1, system_step_vector_2, system_step_vector_3;
    Eigen::VectorXd system_step_work_vector;

    // Storage behind the end-1 views of element 1 (node 1): six zeros for the
    // three state views and six for the load view. Never written by the body
    // routines.
    Eigen::VectorXd node1_state_zeros, node1_load_zeros;

    structure_body_type() = default;
    structure_body_type(structure_body_type&&) noexcept = default;
    structure_body_type& operator=(structure_body_type&&) noexcept = default;
    structure_body_type(const structure_body_type&) = delete;
    structure_body_type& operator=(const structure_body_type&) = delete;

    // Sections of the body vectors (0-based Eigen segments).
    auto reference_loads() { return load_vector.head(n_reference_dofs); }
    auto elastic_loads() { return load_vector.tail(n_elastic_dofs); }
    auto elastic_displacements() { return displacements.tail(n_elastic_dofs); }
};

// Sizes and allocates every array of a body whose n_elements, elements (with
// section and geometry) and concentrated masses are set; numbers its elements
// (element_counter is the model's running element counter), forms their
// constant inertia integrals and binds every element end to its six entries of
// the body vectors. Requires n_elements >= 1.
void dimension_body(structure_body_type& body, std::int32_t& element_counter);

// Rotation matrix and its first and second derivatives with respect to the
// rotation coordinates, from the Euler parameters (not normalised here). With
// `step` set it first applies the Newmark corrector to the Euler parameters.
void update_body_frame(structure_body_type& body);
void update_body_frame(structure_body_type& body, bool step, const newmark_type& newmark);
void update_body_frame_step(structure_body_type& body, const newmark_type& newmark);

// Concentrated masses.
void append_body_concentrated_mass(std::vector<body_concentrated_mass_type>& masses, std::int32_t& count);
void update_body_concentrated_masses(structure_body_type& body);

// Undeformed position of local node n in body axes; zero outside 1..n_elements+1.
vector3 body_node_position(const structure_body_type& body, std::int32_t node);

// The first body whose name equals `name` (trailing blanks ignored, case
// counts); nullptr after " *** ERROR *** Body <name> not found" in the log.
structure_body_type* find_body(std::span<structure_body_type> bodies, std::string_view name);

}  // namespace multibody
