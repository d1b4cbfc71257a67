#pragma once
// The open model's external systems, hydro, soil and aerodrag elements and
// structure-to-load links: filled while the model file is read (external
// systems, hydro, soil and aerodrag elements) and when the model opens (links). All
// live in containers that never move their elements: plug-ins hold the
// systems' `instance` words and states by address, the links hold the
// elements' sections and frame blocks, and the model translation reads the
// links' pointers into the structure.
#include <deque>
#include <memory>

#include "multibody/external/esys_block.hpp"
#include "multibody/loads/aerodrag.hpp"
#include "multibody/loads/hydro_records.hpp"
#include "multibody/loads/load_link.hpp"
#include "multibody/loads/soil_elements.hpp"

namespace multibody {

struct external_loads_data {
    // The `ext_sys` sub-blocks of the structure block, in file order.
    esys_list external_systems;
    // One per aero rotor, in rotor order (build_rotor_load_links); the
    // translation places the first blade's aerodynamic sections from
    // rotor_links[0].blade_links[0].
    std::deque<rotor_load_link_type> rotor_links;
    // The `hydro` blocks' water properties and elements; absent until a hydro
    // block is read.
    std::unique_ptr<hydro_loads_type> hydro;
    // One per hydro element, in element order, over its sections.
    std::deque<load_link_type> hydro_links;
    // The `soil` blocks' elements; absent until a soil block is read.
    std::unique_ptr<soil_element_list> soil_elements;
    // One per soil element, in element order, over its sections.
    std::deque<load_link_type> soil_links;
    // The `aerodrag` blocks' elements; absent until an aerodrag block is read.
    std::unique_ptr<aerodrag_element_list> aerodrag_elements;
    // One per aerodrag element, in element order.
    std::deque<load_link_type> aerodrag_links;
};

}  // namespace multibody
