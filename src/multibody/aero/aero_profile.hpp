#pragma once
// Section profile tables: chord, relative thickness and the static lift, drag
// and moment coefficients of every aerodynamic section, resampled onto one
// fixed grid of angles of attack over a full turn.
//
// Grid: point k (1-based) lies at alpha_k = (k - 1) * alpha_step - pi, with
// the library's double pi; the default record has 360 points one degree
// apart, from -pi up to 3.124139361070262 rad. alpha_step is 3.14159265359 /
// 180 in double precision (0.017453292519944444), not the double nearest to
// pi / 180, so point 181 lies about 2.07e-13 rad above zero.
//
// Precision: the tables and chord/thickness are single precision (as the ae
// and pc files); abscissas (relative radius, alpha, thickness) and the
// interpolation arithmetic are double precision.
#include <string>
#include <vector>

#include <Eigen/Core>

#include "multibody/aero/ae_pc_files.hpp"

namespace multibody {

struct aero_rotor_type;
struct aero_input_type;
struct aero_blade_type;

struct aero_profile_type {
    float chord = 0.0f;                                         // [m]
    float thickness = 0.0f;                                     // relative thickness [% of chord]
    Eigen::Vector3d half_chord_arm = Eigen::Vector3d::Zero();   // (chord / 2, 0, 0)
    int n_alpha = 0;                                            // grid points of each table
    double alpha_step = 0.0;                                    // grid step [rad]
    std::vector<float> cl, cd, cm;                              // static coefficients at the grid points
};

inline constexpr int default_n_alpha = 360;
inline constexpr double default_alpha_step = 3.14159265359 / 180.0;

// The image every profile record starts from: 360 points one degree apart,
// every other field zero, no tables.
aero_profile_type default_profile_record();

// Builds the profile record of every section of every blade of the rotor from
// the ae data (read by the caller) and the rotor's pc file, writes the profile
// output file when the aero block names one, and releases the ae data.
//
// Each section's chord and thickness come from its blade's ae set at the
// section's relative radius (its distance along the blade over the last
// section's). Errors that leave a section without data - a pc file that
// cannot be opened or read, a blade's ae set or a pc set that does not exist,
// a set too small to interpolate in, a thickness beyond the thickest table -
// are logged and throw numerics::model_error (the ae data is released first).
// The pc sets in use are those that the rows of the blades' ae sets name: a
// table of no rows is refused in those only (read_pc_file).
// `pi` is the library's double pi, `version_text` the library version text
// for the output file's first line.
void init_profile_coefficients(aero_rotor_type& rotor, const aero_input_type& input, ae_data_type& ae_data,
                               double pi, const std::string& version_text);

// Fills the profile tables of one blade's sections (their records exist).
void interpolate_blade_profiles(aero_blade_type& blade, const ae_data_type& ae_data, const pc_data_type& pc_data,
                                double pi);

// Writes the profile output file: "Version ID : " line, then per blade the
// Cl, Cd and Cm blocks with the sections in 13-character columns. False (after
// its message) when the file cannot be written.
bool profile_coefficients_output_file(const aero_rotor_type& rotor, const std::string& file_name, double pi,
                                      const std::string& version_text);

}  // namespace multibody
