#pragma once
// Input of the turbulence export: per velocity component (u longitudinal,
// v lateral, w vertical) the file that receives the exported planes.
#include <array>
#include <string>

#include "multibody/command/command_reader.hpp"

namespace multibody {

struct turbulence_export_type {
    std::array<std::string, 3> file_names;  // u, v, w (256 characters at most)
    std::array<int, 3> units{};              // file units, taken for the named files
    std::array<int, 3> named{};              // -1: a file name was given, export this component
};

// Reads one turbulence export sub-block, from the line after its opening line
// up to its "end" line ("filename_u", "filename_v", "filename_w" with the
// name as word 2). The named flags of an earlier reading are cleared first; at
// "end" a file unit is reserved for each named component. Returns true when
// at least one file was named before "end"; the end of the model file inside
// the sub-block ends it incomplete.
bool read_turbulence_export(command_file_type*& current, turbulence_export_type& input);

}  // namespace multibody
