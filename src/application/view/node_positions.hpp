#pragma once
// The node file: the deformed turbine of the current view frame as the
// positions of every element end node, in the model's global frame and in
// metres. One point per line, three fields of 14 characters in exponent form
// (0.150000E+01); a block per substructure and one per blade, each starting
// with the point where that block begins and ending with an empty line:
//
//   r0                     origin of the ground-fixed substructure
//   r0, tower nodes, ""    ground-fixed block
//   o, shaft nodes, ""     shaft block, o the deformed tower end
//   h, blade i nodes, ""   one block per blade, h the deformed shaft end
//
// The chain is coarser than the drawing: one point per element end, the
// element lengths without the steady elongation, node rotations acting from
// the next element on, no bearing turns. The rotor is turned to the frame's
// azimuth psi about the shaft axis (the third axis of the shaft's end frame),
// so blade i stands at psi + 2 pi (i - 1) / nblades like the multi-blade
// matrix that spreads the rotor DOFs over the blades.
//
// The displacements enter exactly as the frame holds them (1-based DOF
// indices, rotor DOFs by multi-blade instances, an index outside the vector
// counts as 0); nothing is scaled.
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace computation {
struct linear_model;
}

namespace application {

// The file names of the mode animations and of the static view.
inline constexpr const char* mode_node_file_name = "nodes.dat";
inline constexpr const char* static_node_file_name = "nodes0.dat";

// The lines of the node file for steady state S, frame displacements x and
// rotor azimuth psi [rad]; nullopt (no file) for a state the model does not
// hold or a body without elements.
std::optional<std::vector<std::string>> global_node_positions(const computation::linear_model& model, int state,
                                                              std::span<const float> x, double psi);

// Writes the node file, replacing an earlier file of that name. Nothing is
// written (false) when global_node_positions gives no lines or the file
// cannot be created; a failed write leaves no partial file.
bool save_global_node_positions(const std::string& file_name, const computation::linear_model& model, int state,
                                std::span<const float> x, double psi);

}  // namespace application
