#include "multibody/model/model_init.hpp"

#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "multibody/aero/rotor_aerodynamics.hpp"
#include "multibody/wind/wind_model.hpp"
#include "multibody/body/body_matrices.hpp"
#include "multibody/body/newmark.hpp"
#include "multibody/constraint/bearing_creation.hpp"
#include "multibody/constraint/constraint_block.hpp"
#include "multibody/external/esys_initialise.hpp"
#include "multibody/external/forces.hpp"
#include "multibody/loads/aerodrag.hpp"
#include "multibody/loads/hydro_added_mass.hpp"
#include "multibody/loads/hydro_block.hpp"
#include "multibody/loads/link_coupling.hpp"
#include "multibody/loads/link_kinematics.hpp"
#include "multibody/loads/load_link.hpp"
#include "multibody/loads/soil_elements.hpp"
#include "multibody/loads/soil_springs.hpp"
#include "multibody/model/controller_dlls.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/model/wind_start.hpp"
#include "multibody/topology/animation_file.hpp"
#include "multibody/topology/constraint_bookkeeping.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/topology/structure.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace multibody {

void init_structure(multibody_model& model) {
    numerics::log("Initialization of structure");
    // The packed index table of the 12 x 12 element matrix is a compile-time
    // constant (element_tables in timoshenko_element.hpp): nothing to fill.
    init_newmark_constants(model.newmark, model.global_time_step);
    // The structure reader initialised every external system once already;
    // the start-up does it again, in list order.
    esys_initialise_all(model.external_loads.external_systems);
    // A structure left by an earlier start-up of this record is dropped: the
    // model's structure holds the bodies of this start-up only.
    model.structure = structure_type{};
    if (model.topology) {
        for (main_body_type& main_body : model.topology->main_bodies) {
            main_body.body_indices.clear();
            main_body.n_body_indices = 0;
        }
    }
    model.structure.external_systems = &model.external_loads.external_systems;
    init_structure_topology(model.structure, model.topology);
    // The constraints of the structure block, created once every body has
    // been built and placed.
    // The registries describe this structure only: an earlier start-up's
    // sensors and named values are dropped with its bodies.
    model.constraints.bearing_sensors = {};
    model.constraints.named_variables = {};
    if (model.topology && model.topology->constraint_input) {
        constraint_input_type& input = *model.topology->constraint_input;
        create_constraints(model.structure, model.topology->main_bodies, input, model.constraints,
                           &model.external_loads.external_systems);
        // Bearing angles and speeds become named values once the constraint
        // list no longer grows.
        if (input.n_bearing2 > 0)
            register_bearing2_angles(input.n_bearing2, input.bearing2, model.structure,
                                     model.constraints.named_variables);
        if (input.n_bearing3 > 0)
            register_bearing3_speeds(input.n_bearing3, input.bearing3, model.structure,
                                     model.constraints.named_variables);
    }
}

// Every force of the force blocks, in list order: nodes located, plug-in
// forces loaded and linearised into their bodies' external matrices.
static void init_model_forces(multibody_model& model) {
    if (model.forces.count() == 0) return;
    force_model_access access;
    if (model.topology) access.main_bodies = model.topology->main_bodies;
    access.bodies = model.structure.bodies;
    init_all_forces(model.forces, access);
}

void init_aero_and_links(multibody_model& model, const info_file_clock& clock) {
    structure_type& structure = model.structure;
    if (model.simulation.animation_file) {
        open_animation_file(structure, &model.external_loads.external_systems, model.newmark.deltat,
                            *model.simulation.animation_file);
    }
    count_constraint_equations(structure);
    allocate_constraint_matrices(structure);

    const bool has_rotors = !model.aero.rotors.empty();
    if (has_rotors) {
        aero_init_context context;
        if (model.topology) context.main_bodies = model.topology->main_bodies;
        context.pi = model.constants.pi != 0.0 ? model.constants.pi : context.pi;
        context.version_text = model.library_version;
        for (aero_rotor_type& rotor : model.aero.rotors) rotor.blades.clear();
        init_aero_rotors(model.aero, context);
    }
    init_wind(model.wind, model.simulation.time_stop, model.newmark.deltat, model.aero.max_rotor_diameter,
              model_wind_services(model));

    // The controller DLLs are loaded and their init calls made, then the
    // external forces.
    init_dlls(model);
    init_model_forces(model);

    init_hydro_links(model);

    init_soil_loads(model);

    // One blade link per blade and the hub of every rotor; no link
    // kinematics are computed for the aerodynamic links here.
    model.external_loads.rotor_links.clear();
    if (has_rotors) {
        std::span<const main_body_type> main_bodies;
        if (model.topology) main_bodies = model.topology->main_bodies;
        build_rotor_load_links(model.external_loads.rotor_links, model.aero, main_bodies, structure);
    }

    init_aerodrag_loads(model);

    for (structure_body_type& body : structure.bodies) {
        assemble_body_matrices(body, false, true, model.newmark);
    }
    write_structure_info_files(structure, model.topology.get(), info_file_context{model.library_version, clock});
}

namespace {

std::span<main_body_type> model_main_bodies(multibody_model& model) {
    if (!model.topology) return {};
    return model.topology->main_bodies;
}

}  // namespace

void init_hydro_links(multibody_model& model) {
    external_loads_data& loads = model.external_loads;
    loads.hydro_links.clear();
    if (!loads.hydro) return;
    numerics::log("Creating link between structure and hydrodynamics");
    // The added mass couples the bodies' degrees of freedom in a way the band
    // factor does not hold: every body matrix is treated as general.
    model.newmark.symmetry = 2;
    model.newmark.band_storage = 0;
    const std::span<main_body_type> main_bodies = model_main_bodies(model);
    hydro_loads_type& hydro = *loads.hydro;
    init_hydro_loads(&hydro, main_bodies, model.structure,
                     wind_clock{0.0, model.global_time_step, model.simulation.time_stop});
    for (hydro_element_type& element : hydro.elements) {
        const main_body_type& main_body = find_main_body(main_bodies, element.main_body_name);
        build_load_link(loads.hydro_links.emplace_back(), std::span<hydro_section_type>(element.sections),
                        &element.frame, main_body_bodies(main_body, model.structure), main_body.nnodes);
    }
    for (load_link_type& link : loads.hydro_links) update_link_kinematics(link);
    for (std::size_t i = 0; i < hydro.elements.size(); ++i) {
        const hydro_element_type& element = hydro.elements[i];
        if (element.added_mass_as_matrix && element.update_states) {
            hydroload_addedmass(loads.hydro_links[i], element, hydro.water);
        }
    }
}

void init_soil_loads(multibody_model& model) {
    external_loads_data& loads = model.external_loads;
    loads.soil_links.clear();
    if (!loads.soil_elements) return;
    numerics::log("Creating link between structure and soil");
    const std::span<main_body_type> main_bodies = model_main_bodies(model);
    soil_element_list* soil = loads.soil_elements.get();
    init_soil_elements(soil, main_bodies);
    for (soil_element_type& element : soil->elements) {
        const main_body_type& main_body = find_main_body(main_bodies, element.main_body_name);
        build_load_link(loads.soil_links.emplace_back(), std::span<soil_section_type>(element.sections), &element.frame,
                        main_body_bodies(main_body, model.structure), main_body.nnodes);
    }
    for (load_link_type& link : loads.soil_links) update_link_kinematics(link);
    init_soil_states(soil);
    const link_load_routine soil_loads = [soil] { compute_soil_loads(soil); };
    for (load_link_type& link : loads.soil_links) {
        link_stiffness_matrix(link, soil_loads, model.newmark.symmetry);
        link_damping_matrix(link, soil_loads, model.newmark.symmetry);
    }
}

void init_aerodrag_loads(multibody_model& model) {
    external_loads_data& loads = model.external_loads;
    loads.aerodrag_links.clear();
    if (!loads.aerodrag_elements) return;
    numerics::log("Creating link between structure and aerodrag");
    const std::span<main_body_type> main_bodies = model_main_bodies(model);
    aerodrag_element_list* aerodrag = loads.aerodrag_elements.get();
    init_aerodrag(aerodrag, main_bodies);
    for (aerodrag_element_type& element : aerodrag->elements) {
        const main_body_type& main_body = find_main_body(main_bodies, element.main_body_name);
        build_load_link(loads.aerodrag_links.emplace_back(), std::span<aerodrag_section_type>(element.sections),
                        &element.frame, main_body_bodies(main_body, model.structure), main_body.nnodes);
    }
    for (load_link_type& link : loads.aerodrag_links) update_link_kinematics(link);
}

void init_model(multibody_model& model, const info_file_clock& clock) {
    try {
        init_structure(model);
        init_aero_and_links(model, clock);
    } catch (const std::bad_alloc&) {
        stop_without_memory();
    } catch (const std::length_error&) {
        stop_without_memory();
    }
}

}  // namespace multibody
