#include "multibody/topology/structure.hpp"

#include "multibody/topology/main_body_build.hpp"
#include "multibody/topology/orientation_placement.hpp"
#include "multibody/topology/topology.hpp"

namespace multibody {

void build_structure(structure_type& structure, topology_type& topology) {
    build_main_bodies(structure, topology);
    // Without a constraint input nothing joins the bodies and they stay where
    // they were created. Creating the constraints from the input is the
    // constraint module's step and follows the placement.
    if (topology.constraint_input) place_base_bodies(structure, topology);
}

}  // namespace multibody
