#pragma once
// The blade centre line (top-level `blade_c2_def` block): the geometric axis
// of each rotor blade, independent of the structure, as sections (centre point
// and twist) through which x, y, z and twist are splined over the same curve
// parameter as the main-body centre line (cumulative chord over total chord,
// 0 at the first section, 1 at the last).
//
// Unlike the main-body centre line, the sections come per blade ("blade 0"
// stands for all blades), fewer than four sections only give a warning and
// are fitted as they are, and the local frame has no special cases for
// tangents along the x or y axis.
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "multibody/body/c2_def.hpp"

namespace multibody {

struct command_file_type;

struct blade_c2_def_type {
    std::int32_t n_sections = 0;            // set by the "blade" command
    std::vector<c2_section_type> sections;  // sections[i - 1] is section i
    // Splines over the curve parameter, as in c2_def_type: one breakpoint per
    // section, 4 coefficients per section (column-major, interval i in column i).
    std::vector<double> breaks_x, breaks_y, breaks_z, breaks_twist;
    std::vector<double> coefs_x, coefs_y, coefs_z, coefs_twist;
    bool ready = false;
};

// Reads the block (its "begin" line already read) up to and including its
// "end" line into `number_of_blades` fresh records (blades[b - 1] is blade b),
// replacing any earlier ones. After a failing command the block ends at once
// and its remaining lines are left to the caller. Messages go to the log; the
// "less than 4" warning to the standard output.
void read_blade_c2_def(command_file_type*& current, std::int32_t number_of_blades,
                       std::vector<blade_c2_def_type>& blades);

// Builds the four splines (called by the evaluations when not ready). A record
// with fewer than two sections, a section not given, or two consecutive
// sections at one point has no curve: the reason and "*** ERROR *** The
// model is not opened" are logged and numerics::model_error is thrown.
void setup_blade_c2_curve(blade_c2_def_type& blade);

Eigen::Vector3d blade_c2_position(blade_c2_def_type& blade, double t);
double blade_c2_twist(blade_c2_def_type& blade, double t);  // [rad]
// Position and local frame (columns e1, e2, e3; e3 the unit tangent) at t.
void blade_c2_frame(blade_c2_def_type& blade, double t, Eigen::Vector3d& position, Eigen::Matrix3d& frame);
// e3 = unit tangent, e2 normal to the x axis and to e3 with a non-negative y
// component, e1 = e2 x e3, then e1 and e2 turned about e3 by the twist.
Eigen::Matrix3d blade_c2_local_frame(const Eigen::Vector3d& tangent, double twist);

}  // namespace multibody
