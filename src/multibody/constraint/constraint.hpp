#pragma once
// The generic constraint record of the multibody structure: one set of
// constraint equations between one or two bodies (a DLL constraint: any number
// of bodies and external systems), and its set-up when the structure is built.
//
// Every constraint kind of the model file (fix0 to fix4, bearing1 to bearing5,
// dll) is made of these records. A creator appends a record to the
// structure's list, calls allocate_constraint with the type code, fills the
// bodies, nodes and the parameters it owns, then calls
// allocate_constraint_jacobian, which sizes the per-body blocks and takes the
// start values from the bodies as they were placed.
//
// Body coordinates q (structure_body_type): q(1..3) the global position of the
// body frame's origin, q(4..6) its three rotation coordinates, then six per
// node from node 2 on (three translations, three small rotations, body frame).
// A Jacobian block has one row per body coordinate and one column per
// equation. Vectors in `node_pos` and `axis` are body-frame vectors; `param`
// vectors are global until the set-up turns them into body-frame vectors
// where the type says so.
#include <array>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include <Eigen/Core>

namespace multibody {

struct structure_body_type;
struct esys_type;

// Type codes of the generic constraints.
enum constraint_type_code : std::int32_t {
    fixed_node_position = 1,
    fixed_body_coordinate = 2,
    fixed_body_frame = 3,
    coincident_nodes = 4,
    equal_node_vectors = 5,
    perpendicular_vectors = 6,
    coupled_node_coordinates = 7,
    rotation_about_y_at_speed = 8,
    fixed_body_orientation = 9,
    fixed_indexed_coordinate = 10,
    rotation_about_axis_at_speed = 11,
    bearing_at_speed = 12,
    bearing_at_angle = 13,
    dll_constraint = 100,
};

struct constraint_type {
    std::int32_t type = 0;                  // type code (constraint_type_code), 0 before set-up
    // The constrained bodies; they point into the structure's body list, which
    // is complete before the first constraint is created.
    std::vector<structure_body_type*> body;
    std::vector<esys_type*> esys;           // type 100 only; null where no system of that name exists
    // Per body the node within that body, 1 being its first node (the frame
    // origin); type 100 then the external systems' nodes.
    std::vector<std::int32_t> node;
    std::int32_t direction = 0;             // type 2: entry of q fixed; type 7: component on body 1
    std::int32_t direction2 = 0;            // type 7: component (1..6) on body 2
    std::int32_t neq = 0;                   // number of equations
    std::int32_t nbodies = 0;
    std::int32_t nesys = 0;                 // external systems (type 100)
    // Column k: for body k the constrained node's position in its frame [m].
    Eigen::Matrix<double, 3, 2> node_pos = Eigen::Matrix<double, 3, 2>::Zero();
    // Column k: for body k a direction vector in its frame.
    Eigen::Matrix<double, 3, 2> axis = Eigen::Matrix<double, 3, 2>::Zero();
    // The constraint's multipliers: its section of the structure's global
    // constraint vector (count_constraint_equations); empty until then.
    std::span<double> lambda;
    std::vector<Eigen::VectorXd> body_force;  // per body, ndof entries
    // Per body, then (type 100) per external system: rows = the item's degrees
    // of freedom, columns = neq. Column-major, so data() is what a DLL gets.
    std::vector<Eigen::MatrixXd> jac;
    // Solved blocks W = S^-1 G of the last constrained step, shapes of jac (S the
    // effective matrix of the block's body or system).
    std::vector<Eigen::MatrixXd> jac_solved;
    std::vector<double> g;                  // neq residuals
    std::vector<double> param;              // length by type
    double target_value = 0.0;              // value of the dot product of types 6, 12, 13
    std::vector<Eigen::MatrixXd> jac_fd;    // finite-difference blocks, shapes of jac
    std::int32_t index = 0;                 // type 10: entry of q; type 100: running number of its input
    std::int32_t active = -1;               // logical (-1 true): cleared once time reaches disable_at
    double disable_at = -1.0;               // switch-off time [s]; negative: never
};

// The DLL and the named-variable registry keep addresses of `g`, the `jac`
// blocks and `param`: the heap buffers must survive a move of the record when
// the structure's constraint list grows.
static_assert(std::is_nothrow_move_constructible_v<constraint_type>);

// Sets `type`, `neq` and `nbodies` by the type code and sizes the arrays
// (param zeroed for types 1, 2, 3, 4, 10; the other types' creators fill
// theirs). Code 0 changes nothing but `type`. For types 6, 12 and 13 a
// non-zero `nbodies` already in the record is kept; for type 100 `neq`,
// `nbodies` and `nesys` are the creator's. A code outside the table gets no
// equations: only `node` (two entries, when empty).
void allocate_constraint(constraint_type& constraint, std::int32_t code);

// Sizes the Jacobian blocks and the body forces to the bodies (zeroed) and
// computes the type's start values from the present placement of the bodies.
// Needs every `body` entry set and every `node` within 1 .. nelements + 1 of
// its body. Nothing happens for type 0.
void allocate_constraint_jacobian(constraint_type& constraint);

// Slice i (0-based) is the cross-product matrix of the i-th global unit axis:
// axis_skew_table()[i] * x = e_i x x. Read by the speed-driven rotation types
// (8, 11).
const std::array<Eigen::Matrix3d, 3>& axis_skew_table();

}  // namespace multibody
