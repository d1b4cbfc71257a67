#pragma once
// Main bodies: the named beam structures of a turbine (tower, shaft, blades)
// as given by the `main_body` sub-blocks of the structure block.
//
// A main body carries a centre line, Timoshenko section data along it, a node
// count, the number of bodies it is cut into, damping, gravity and
// concentrated masses. Main bodies live in the topology record
// (topology_type::main_bodies) and are found by name from the moment they are
// appended. The build into bodies extends them with their node parameters and
// the indices of the bodies made from them.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "multibody/body/timoshenko_input.hpp"
#include "multibody/body/c2_def.hpp"

namespace multibody {

struct command_file_type;

// One concentrated mass of a main body as read; the build places it on the
// body that holds its node.
struct concentrated_mass_type {
    double mass = 0.0;                      // [kg]
    std::int32_t node = 0;                  // node along the main body, 1 at its first node
    std::array<double, 3> offset{};         // x, y, z of the mass relative to the node [m]
    std::array<double, 3> inertia{};        // Ixx, Iyy, Izz [kg m^2]
    std::array<double, 3> products{};       // Ixy, Ixz, Iyz [kg m^2]; zero when not given
    // The numbers as the command writes them (x, y, z, mass, Ixx, Iyy, Izz, Ixy, Ixz,
    // Iyz), for the lines that refuse them; empty when not given.
    std::array<std::string, 10> texts{};
};

// The numbers of a `concentrated_mass` command after its node, in their
// order: the name a refusal gives each and what it expects of it.
struct concentrated_mass_quantity {
    const char* name;
    const char* expected;
};
inline constexpr std::array<concentrated_mass_quantity, 10> concentrated_mass_quantities{{
    {"offset x", "an offset"},
    {"offset y", "an offset"},
    {"offset z", "an offset"},
    {"mass", "a mass"},
    {"moment of inertia Ixx", "a moment of inertia"},
    {"moment of inertia Iyy", "a moment of inertia"},
    {"moment of inertia Izz", "a moment of inertia"},
    {"product of inertia Ixy", "a product of inertia"},
    {"product of inertia Ixz", "a product of inertia"},
    {"product of inertia Iyz", "a product of inertia"},
}};
// Beyond this size the products of the mass matrices (squares and eigenvalue
// work) leave the double range: a larger number is refused.
inline constexpr double largest_concentrated_mass_value = 1e150;

// "<name> <text> - <expected> of finite size (at most 1e150) is expected" for
// number `k` (from 0, after the node) of a concentrated mass.
std::string concentrated_mass_size_fault(std::size_t k, const std::string& text);

struct main_body_type {
    std::string name;                       // by which every other part finds the main body
    std::string type;                       // word of the `type` command; stored only
    std::int32_t nbodies = 0;               // bodies the main body is cut into
    // Nodes: the `uniform` count, or the number of centre-line sections for the
    // `c2_def` distribution (set at the end of the sub-block).
    std::int32_t nnodes = 0;
    std::string body_distribution = "auto"; // `auto` or `auto_old`
    std::string node_distribution;          // `uniform` or `c2_def`
    // Centre line and section data. Shared, not copied, by `copy_main_body`.
    std::shared_ptr<c2_def_type> c2_def;
    std::shared_ptr<timoshenko_input_type> timoshenko_input;
    std::array<double, 6> damping{};        // coefficients of `damping` / `damping_posdef`
    std::optional<double> gravity;          // absent: the bodies keep their own default [m/s^2]
    std::int32_t n_concentrated_masses = 0;
    std::vector<concentrated_mass_type> concentrated_masses;  // in the order of the commands
    std::string damping_kind;               // "jtp" (damping), "pos" (damping_posdef) or empty
    // Filled by the build into bodies: for each body made from this main body,
    // in order along it, its 0-based position in the structure's body list.
    std::int32_t n_body_indices = 0;
    std::vector<std::int32_t> body_indices;
    // Filled by the build: the normalised centre-line parameter of each node
    // (1 at the last node).
    std::vector<double> node_parameters;
};

// Appends one zero concentrated mass and increments the count; the new mass
// is the last element.
void append_concentrated_mass(std::vector<concentrated_mass_type>& masses, std::int32_t& count);

// Copies every setting of `source` into `target` except the name, which
// `target` keeps. The concentrated-mass list is copied (masses added later to
// either main body do not reach the other); the centre line and the section
// data are shared with the source.
void copy_main_body(main_body_type& target, const main_body_type& source);

// Reads one `main_body` sub-block (its "begin" line already read) into `body`
// up to and including its "end" line. `main_bodies` is the list of main bodies
// known so far (`body` is its last element); `copy_main_body` looks names up
// in it. Failures are reported in the log; after a failing command the rest of
// the sub-block is left to the caller. A `copy_main_body` naming no known
// main body stops the program (numerics::model_error).
void read_main_body(command_file_type*& current, main_body_type& body, std::span<main_body_type> main_bodies);

}  // namespace multibody
