#pragma once
// The open model's external systems and structure-to-load links: filled while
// the structure block is read (external systems) and when the model opens
// (links). Both live in containers that never move their elements, because
// plug-ins hold the systems' `instance` words and states by address and the
// model translation reads the links' pointers into the structure.
#include <deque>

#include "multibody/external/esys_block.hpp"
#include "multibody/loads/load_link.hpp"

namespace multibody {

struct external_loads_data {
    // The `ext_sys` sub-blocks of the structure block, in file order.
    esys_list external_systems;
    // One per aero rotor, in rotor order (build_rotor_load_links); the
    // translation places the first blade's aerodynamic sections from
    // rotor_links[0].blade_links[0].
    std::deque<rotor_load_link_type> rotor_links;
};

}  // namespace multibody
