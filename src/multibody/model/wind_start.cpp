/*
 * Supplies the callbacks through which the wind start-up and the tower shadow reach the structure.
 * model_wind_services bundles them: the tower callback picks a placement routine by method number,
 * and both routines end in place_tower; the wake callback passes on the stop time and the
 * start-scaling time. The closures hold a reference or pointer to the model and copy nothing, so
 * bodies and topology are looked up at the moment of each call.
 */
#include "multibody/model/wind_start.hpp"

#include <string_view>

#include "multibody/body/c2_def.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/model/multibody_model.hpp"
#include "multibody/model/wake_initialisation.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

void place_tower(tower_shadow_tower_type& tower, std::span<main_body_type> main_bodies, std::string_view banner) {
    numerics::log(banner);
    const std::string name = tower.input ? tower.input->tower_main_body : std::string();
    main_body_type& main_body = find_main_body(main_bodies, name);
    // Both are needed below, by the dereference of c2_def and by front(). Returning before the
    // first assignment keeps a tower from being half placed.
    if (!main_body.c2_def || main_body.body_indices.empty()) {
        numerics::log("*** ERROR *** Tower shadow main body has no centre line or no bodies: ", name);
        return;
    }
    Eigen::Vector3d point;
    Eigen::Matrix3d frame;
    evaluate_c2_curve(*main_body.c2_def, 0.0, point, frame);
    tower.base_point = point;
    tower.c2_frame = frame;
    tower.c2_frame_t = frame.transpose();
    tower.body = main_body.body_indices.front();
}

}  // namespace

void init_tower_shadow_pot2(tower_shadow_tower_type& tower, std::span<main_body_type> main_bodies) {
    place_tower(tower, main_bodies, "Initialization of tower shadow pot 2 model");
}

void init_tower_shadow_jet2(tower_shadow_tower_type& tower, std::span<main_body_type> main_bodies) {
    place_tower(tower, main_bodies, "Initialization of tower shadow jet 2 model");
}

tower_body_pose structure_body_pose(const structure_type& structure) {
    const structure_type* s = &structure;
    return [s](std::int32_t index, Eigen::Vector3d& origin, Eigen::Matrix3d& rotation) {
        // On false neither output has been written, so the caller's origin and rotation keep what
        // they held.
        if (index < 0 || static_cast<std::size_t>(index) >= s->bodies.size()) return false;
        const structure_body_type& body = s->bodies[static_cast<std::size_t>(index)];
        if (body.displacements.size() < 3) return false;
        origin = body.displacements.head<3>();
        rotation = body.body_rotation_matrix;
        return true;
    };
}

wind_start_services model_wind_services(multibody_model& model) {
    wind_start_services services;
    services.init_tower = [&model](tower_shadow_tower_type& tower, int method) {
        std::span<main_body_type> main_bodies;
        // Without a topology the span stays empty and find_main_body has nothing to search.
        if (model.topology) main_bodies = model.topology->main_bodies;
        // Method 3 takes the pot 2 routine, any other number the jet 2 one.
        if (method == 3) {
            init_tower_shadow_pot2(tower, main_bodies);
        } else {
            init_tower_shadow_jet2(tower, main_bodies);
        }
    };
    services.init_wake = [&model](wind_input& wind, wake_type& wake) {
        init_wake_wind(model, wake, model.simulation.time_stop, wind.settings.scale_time_start);
    };
    services.body_pose = structure_body_pose(model.structure);
    return services;
}

}  // namespace multibody
