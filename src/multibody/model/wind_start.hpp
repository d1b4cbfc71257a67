#pragma once
// The wind models' start-up steps that need the structure: placing the
// body-linked towers of the tower shadow on their main bodies, and the body
// poses their placement refresh reads.
#include <span>

#include "multibody/body/main_body.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/wind/wind_model.hpp"

namespace multibody {

struct multibody_model;

// Places a tower on the start of its main body's centre line: base point and
// centre-line frame at curve parameter 0 (with its transpose), and the
// main body's first body. A main body that does not exist stops the model
// (find_main_body); one without a centre line or without bodies leaves the
// tower at its defaults after an error line.
void init_tower_shadow_pot2(tower_shadow_tower_type& tower, std::span<main_body_type> main_bodies);
void init_tower_shadow_jet2(tower_shadow_tower_type& tower, std::span<main_body_type> main_bodies);

// The pose (origin: first three state entries; rotation: body -> global) of
// body `index` (0-based) of the structure, which must outlive the function.
tower_body_pose structure_body_pose(const structure_type& structure);

// The services init_wind uses for the model: the wake initialisation, tower placement on the model's
// main bodies and body poses from its structure. The model must stay where it
// is while the wind is evaluated.
wind_start_services model_wind_services(multibody_model& model);

}  // namespace multibody
