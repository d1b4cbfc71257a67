#pragma once
// The folder graph of a source tree, read from its include lines and its CMake
// files, and the two rules the layers and their levels keep:
//
//  - a folder includes only folders whose libraries its own library names
//    (and names no library it includes nothing of);
//  - the folders form an order without circles.
//
// A library folder is a folder of src/ whose CMakeLists.txt defines a target
// with k2_library(<target> DEPS ...) or add_executable(<target> ...) and
// target_link_libraries(<target> ...). A source file belongs to the nearest
// library folder above it. Quoted includes are resolved against src/ and then
// against the including file's folder; angle-bracket includes are external.
#include <filesystem>
#include <string>
#include <vector>

namespace k2test {

// One problem found, as a text that names the file and the include line
// ("src/multibody/body/a.cpp:12: #include \"multibody/topology/b.hpp\": ...").
struct include_graph_report {
    std::vector<std::string> undeclared;  // includes of a folder the library does not declare
    std::vector<std::string> unused;      // declared libraries of which nothing is included
    std::vector<std::string> circles;     // one text per circle, naming the edge that closes it
    // The library folders bottom to top (empty when there is a circle).
    std::vector<std::string> order;
};

// Reads the tree below `source_root` (the folder holding src/).
include_graph_report check_include_graph(const std::filesystem::path& source_root);

}  // namespace k2test
