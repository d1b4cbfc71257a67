#pragma once
// Input of the turbulence export: per velocity component (u longitudinal,
// v lateral, w vertical) the file that receives the exported planes.
#include <array>
#include <string>

namespace multibody {

struct turbulence_export_type {
    std::array<std::string, 3> file_names;  // u, v, w (256 characters at most)
    std::array<int, 3> units{};              // file units, taken for the named files
    std::array<int, 3> named{};              // -1: a file name was given, export this component
};

}  // namespace multibody
