#pragma once
// Near-wake model of induction_method 2: the vorticity that each blade trails
// over the last part of a revolution, from the spanwise change of its bound
// circulation, induces velocities at every radial station of the same blade.
// The induced velocity of each trailed vortex is the sum of two exponential
// functions of the angle through which the vortex has been convected, each
// advanced recursively over one time step with Simpson's rule.
//
// Sizes: nb blades, n stations = the radial stations of the BEM induction
// grid (the sections of blade 1); every blade has n sections.
#include <vector>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/command/command_reader.hpp"

namespace multibody {

struct near_wake_type {
    int nblades = 0;
    int nstations = 0;
    std::vector<double> cos_flow_angle;        // [j - 1]
    std::vector<double> sin_flow_angle;        // [j - 1]
    std::vector<double> trailed_vorticity;     // (b, j): trailed(b, j)
    std::vector<double> circulation_gradient;  // (b, k), k = 0..n: gradient(b, k)
    std::vector<double> phi_factor;            // (i, j); empty until the first update
    std::vector<double> induction;             // (b, i, c), c = 1 sine family, 2 cosine family
    std::vector<double> decay_rates;           // (i, j, k): 1.0 for term 1, 4.0 for term 2
    std::vector<double> term_weights;          // (i, j, k): the term weights over 6 (Simpson)
    std::vector<double> term_states;           // (b, i, j, k, l): l = 1, 2 cosine previous/current, 3, 4 sine
    std::vector<double> convection_speed;      // (b, j)
    std::vector<double> station_radius;        // [j - 1]; empty until the first update
    std::vector<double> station_width;         // [j - 1]; empty until the first update

    // 1-based accessors in the orders above.
    double& trailed(int b, int j) { return trailed_vorticity[idx(b - 1, j - 1, nstations)]; }
    double& gradient(int b, int k) { return circulation_gradient[idx(b - 1, k, nstations + 1)]; }
    double& phi(int i, int j) { return phi_factor[idx(i - 1, j - 1, nstations)]; }
    double& induced(int b, int i, int c) { return induction[(idx(b - 1, i - 1, nstations)) * 2 + (c - 1)]; }
    double& decay(int i, int j, int k) { return decay_rates[idx(i - 1, j - 1, nstations) * 2 + (k - 1)]; }
    double& weight(int i, int j, int k) { return term_weights[idx(i - 1, j - 1, nstations) * 2 + (k - 1)]; }
    double& state(int b, int i, int j, int k, int l) {
        const std::size_t n = static_cast<std::size_t>(nstations);
        return term_states[((((static_cast<std::size_t>(b - 1) * n + static_cast<std::size_t>(i - 1)) * n +
                              static_cast<std::size_t>(j - 1)) * 2 + static_cast<std::size_t>(k - 1)) * 4) +
                           static_cast<std::size_t>(l - 1)];
    }
    double& speed(int b, int j) { return convection_speed[idx(b - 1, j - 1, nstations)]; }

private:
    static std::size_t idx(int row, int column, int columns) {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column);
    }
};

// The two term weights: 1.359 and -0.359 (single precision) over 6.
inline constexpr double near_wake_weight_1 = static_cast<double>(1.359f) / 6.0;
inline constexpr double near_wake_weight_2 = static_cast<double>(-0.359f) / 6.0;

// Reads the `nearwake_method` sub-block (its "begin" line already read) up to
// and including its "end" line ("Nearwake commands read with succes").
// `perform_gamma_filter` f sets the switch to f with the fraction dropped; a
// value that cannot be read ends the sub-block at once; an unknown command is
// logged and skipped; the end of the model file ends the sub-block with the
// reader's error line.
void read_near_wake(command_file_type*& current, aero_input_type& input);

// Creates the rotor's near-wake record (the induction record and its BEM grid
// exist). Refused (logged, model_error) when the grid has fewer than two
// stations or a blade has another section count than the grid's stations.
void init_near_wake(aero_rotor_type& rotor);

// One time-domain update after the BEM update of the same step: smooths the
// bound circulation of the grid (perform_gamma_filter 1), forms the trailed
// vorticity, advances the two exponential terms of every vortex over the time
// step `deltat` and adds the near-wake induction of every section, turned by
// the section's BEM state matrix, to its induced velocity. Before
// `simulation_time` 5 s the induction is ramped by simulation_time / 5.
void update_near_wake(aero_rotor_type& rotor, const aero_input_type& input, bool new_step, double deltat,
                      double simulation_time);

}  // namespace multibody
