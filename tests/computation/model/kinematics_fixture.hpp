#pragma once
// Hand-built linear models for the kinematics tests: bodies with bearings and
// elements, DOFs numbered substructure by substructure and body by body
// (bearings first, then six per element end node), seeded random frames and a
// deflected state made by the deflection update itself.
#include <cstddef>
#include <random>
#include <vector>

#include "computation/model/dof_numbering.hpp"
#include "computation/model/element_systems_update.hpp"
#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "linear_model_fixture.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation::testing {

struct body_spec {
    int bearings = 0;
    std::vector<double> lengths;
};

// Numbers the DOFs as the translation does and sets the counts of a
// three-bladed model without external systems.
inline void number_fixture_dofs(linear_model& model) {
    for (auto& sub : model.substructures) {
        for (auto& body : sub.body) body.nbearings = static_cast<std::int32_t>(body.bearing.size());
    }
    number_dofs(model);
    set_blade_instance_counts(model, 3);
    model.dimensions.ndofs = model.dimensions.ndofs3;
}

inline linear_model make_numbered_model(const std::vector<std::vector<body_spec>>& spec, int nop = 0) {
    std::vector<std::vector<std::vector<double>>> lengths;
    for (const auto& bodies : spec) {
        lengths.emplace_back();
        for (const auto& body : bodies) lengths.back().push_back(body.lengths);
    }
    linear_model model = make_linear_model(lengths, nop);
    for (std::size_t s = 0; s < spec.size(); ++s) {
        for (std::size_t b = 0; b < spec[s].size(); ++b) {
            model.substructures[s].body[b].bearing.resize(static_cast<std::size_t>(spec[s][b].bearings));
        }
    }
    number_fixture_dofs(model);
    return model;
}

// Tower of two bodies (the second on a yaw bearing), a shaft on its bearing,
// and a rotor of a hub and a blade on a pitch bearing.
inline linear_model make_turbine_like_model(int nop = 0) {
    return make_numbered_model({{{0, {3.0, 2.5}}, {1, {1.5, 1.0}}},
                                {{1, {1.2, 0.8}}},
                                {{0, {1.0}}, {1, {4.0, 3.0, 2.0}}}},
                               nop);
}

inline matrix3 random_rotation(std::mt19937& rng, double size) {
    std::uniform_real_distribution<double> angle(-size, size);
    return numerics::t_matrix(vector3(angle(rng), angle(rng), angle(rng)));
}

// Random relative triads of bodies and elements at every point, and signed
// permutations as substructure frames (turned about x and about y by 90 degrees).
inline void randomise_frames(linear_model& model, unsigned seed, double size = 0.6) {
    std::mt19937 rng(seed);
    model.substructure(2).relative_triad << 1, 0, 0, 0, 0, -1, 0, 1, 0;
    model.substructure(3).relative_triad << 0, 0, 1, 0, 1, 0, -1, 0, 0;
    for (auto& sub : model.substructures) {
        for (std::size_t b = 0; b < sub.body.size(); ++b) {
            const matrix3 body_triad = random_rotation(rng, size);
            std::vector<matrix3> element_triads;
            for (std::size_t e = 0; e < sub.body[b].element.size(); ++e) {
                element_triads.push_back(random_rotation(rng, size));
            }
            for (auto& state : sub.state) {
                state.body[b].relative_triad = body_triad;
                for (std::size_t e = 0; e < element_triads.size(); ++e) {
                    state.body[b].element[e].relative_triad = element_triads[e];
                }
            }
        }
    }
}

// Deflects every substructure at point iop by a seeded random increment of
// size `size` (translations in m, rotations in rad) through the update itself,
// so that the states are consistent co-rotated states.
inline void deflect(linear_model& model, int iop, unsigned seed, double size) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-size, size);
    element_position_rotation(model, iop);
    for (int s = 1; s <= 3; ++s) {
        Eigen::VectorXd dq(model.substructure(s).ndofs);
        for (Eigen::Index i = 0; i < dq.size(); ++i) dq(i) = value(rng);
        update_element_systems_and_states(model, s, iop, dq);
    }
}

}  // namespace computation::testing
