#pragma once
// Mean-wind shear profiles and the user-defined shear files.
//
// Positions handed to these routines are relative to the wind-field centre in
// the wind frame (single precision: x along the mean wind, y lateral, z
// vertical and upward); `center_wind` is the centre in the wind frame, whose
// third component is the reference height h_ref of the profiles. Each profile
// gives `wsp` at the reference height.
//
// User-defined shear file (free format, numbers separated by blanks or
// commas, a read continuing over lines when its line holds too few values):
//   title line; ny nz; title line;
//   lateral table V: nz records of ny values (record j at height zp(j));
//   title line; longitudinal table U (same layout); title line; vertical table W;
//   title line; ny lines, each giving yp(i) as its first number;
//   title line; nz lines, each giving zp(j) as its first number.
// The lateral table comes first. A shear file's values are multiples of
// `wsp`; a turbulence shear file's are the factors of the three turbulence
// components (longitudinal, lateral, vertical), in the same layout.
#include <array>
#include <string>
#include <vector>

#include "multibody/wind/wind_utilities.hpp"

namespace multibody {

struct wind_settings;

struct user_defined_shear_type {
    int active = 0;          // -1: declared by the wind block
    std::string file_name;   // as written in the wind block (256 characters at most)
    int ny = 0;              // lateral positions; 0 until a file was read and accepted
    int nz = 0;              // heights
    std::vector<float> yp;   // lateral positions [m], strictly ascending
    std::vector<float> zp;   // heights [m], strictly ascending
    // Tables, element (i, j) at index i + ny j (0-based) belonging to yp(i), zp(j):
    // speeds [m/s] for the shear file (file values times wsp), factors for the
    // turbulence shear file.
    std::vector<float> u;
    std::vector<float> v;
    std::vector<float> w;

    // True when a file was read and holds a grid of at least 2 x 2 positions.
    bool has_table() const { return ny >= 2 && nz >= 2; }
};

// The four profiles; each adds to the longitudinal component u[0] (computed in
// double, stored rounded to single). They read wsp, center_wind and the
// shear constant of wind_settings.
void apply_constant_shear(const wind_settings& wind, const wind_vector& p, wind_vector& u);
void apply_log_shear(const wind_settings& wind, const wind_vector& p, wind_vector& u);
void apply_power_shear(const wind_settings& wind, const wind_vector& p, wind_vector& u);
void apply_linear_shear(const wind_settings& wind, const wind_vector& p, wind_vector& u);

// Read the record's file (name resolved like every model file name, relative
// to the working directory). The shear file's values are multiplied by wsp.
// A missing file is reported and leaves the record without tables; a file
// whose reading fails, or whose grid has fewer than two positions in a
// direction or positions that do not ascend strictly, is refused with
// "*** ERROR *** Error reading user defined (turbulence) shear file <name>"
// and also leaves the record without tables.
void init_user_defined_shear(user_defined_shear_type& shear, double wsp);
void init_user_defined_shear_turbulence(user_defined_shear_type& shear);

// Bilinear evaluation on the grid at the point's absolute lateral position and
// height; outside the grid the nearest edge's values are used and one
// out-of-limits line is logged per evaluation. A record without tables adds
// nothing (and leaves the factors as they are).
void apply_user_defined_shear(const user_defined_shear_type& shear, const std::array<double, 3>& center_wind,
                              const wind_vector& p, wind_vector& u);
void apply_user_defined_shear_turbulence(const user_defined_shear_type& shear,
                                         const std::array<double, 3>& center_wind, const wind_vector& p,
                                         wind_vector& factors);

}  // namespace multibody
