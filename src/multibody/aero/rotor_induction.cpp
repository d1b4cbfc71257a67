#include "multibody/aero/rotor_induction.hpp"

#include <array>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/bem_induction_update.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/near_wake.hpp"
#include "multibody/aero/vawt_inflow.hpp"

namespace multibody {

namespace {

// The routines of the induction models that the dispatch reaches.
enum class induction_routine {
    init_bem_induction,             // BEM grid and per-section states (methods 1, 2)
    init_near_wake,                 // near-wake state (method 2)
    init_vawt_inflow,               // vertical-axis inflow state (method 3)
    setup_induction_interpolation,  // grid onto the sections (methods 1, 2)
    update_vawt_levels,             // (method 3)
    update_bem_induction,           // time-step BEM update (methods 1, 2)
    update_near_wake,               // (method 2)
    update_vawt_inflow,             // (method 3)
};

// `factor` scales the BEM update (1 for plain BEM, 2.7 / nblades with the near wake).
// `clock` is the time step and the simulation time of the time-domain updates.
void call_induction_routine(induction_routine routine, aero_rotor_type& rotor, aero_input_type& input,
                            const Eigen::Vector3d* mean_wind = nullptr, bool new_step = false,
                            double factor = 1.0, const std::array<double, 2>& clock = {0.0, 0.0}) {
    switch (routine) {
        case induction_routine::init_bem_induction: init_bem_induction(rotor, input); return;
        case induction_routine::init_near_wake: init_near_wake(rotor); return;
        case induction_routine::init_vawt_inflow: init_vawt_inflow(rotor, input); return;
        case induction_routine::setup_induction_interpolation: setup_induction_interpolation(rotor); return;
        case induction_routine::update_vawt_levels: update_vawt_levels(rotor); return;
        case induction_routine::update_near_wake:
            update_near_wake(rotor, input, new_step, clock[0], clock[1]);
            return;
        case induction_routine::update_vawt_inflow:
            update_vawt_inflow(rotor, input, new_step, factor, clock[0], clock[1]);
            return;
        case induction_routine::update_bem_induction:
            update_bem_induction(rotor, input, new_step, mean_wind ? *mean_wind : Eigen::Vector3d::Zero(), factor,
                                 clock[0], clock[1]);
            return;
    }
}

induction_type& ensure_induction(aero_rotor_type& rotor) {
    if (!rotor.induction) rotor.induction = std::make_unique<induction_type>();
    return *rotor.induction;
}

}  // namespace

void init_rotor_induction(aero_rotor_type& rotor, aero_input_type& input) {
    switch (input.induction_method) {
        case 0:
            for (aero_blade_type& blade : rotor.blades) {
                for (aero_section_type& section : blade.sections) section.induced_velocity.setZero();
            }
            return;
        case 1:
            ensure_induction(rotor);
            call_induction_routine(induction_routine::init_bem_induction, rotor, input);
            return;
        case 2:
            ensure_induction(rotor);
            input.tiploss_method = 0;  // the near wake replaces the tip loss
            call_induction_routine(induction_routine::init_bem_induction, rotor, input);
            input.nw.reset();  // the near-wake filter is not used with the near-wake model
            call_induction_routine(induction_routine::init_near_wake, rotor, input);
            return;
        case 3:
            ensure_induction(rotor);
            call_induction_routine(induction_routine::init_vawt_inflow, rotor, input);
            return;
        default:
            return;
    }
}

void setup_rotor_induction(aero_rotor_type& rotor, aero_input_type& input) {
    switch (input.induction_method) {
        case 1:
        case 2:
            call_induction_routine(induction_routine::setup_induction_interpolation, rotor, input);
            return;
        case 3:
            call_induction_routine(induction_routine::update_vawt_levels, rotor, input);
            return;
        default:
            return;
    }
}

void update_rotor_induction(aero_rotor_type& rotor, aero_input_type& input, const Eigen::Vector3d& mean_wind,
                            bool new_step, double deltat, double simulation_time) {
    const std::array<double, 2> clock{deltat, simulation_time};
    switch (input.induction_method) {
        case 1:
            if (new_step) {
                call_induction_routine(induction_routine::update_bem_induction, rotor, input, &mean_wind, new_step,
                                       1.0, clock);
            }
            return;
        case 2: {
            // Each blade's trailed vorticity is modelled by the near wake, so
            // the BEM part is scaled down with the number of blades.
            const double factor = 2.7 / static_cast<double>(rotor.nblades);
            call_induction_routine(induction_routine::update_bem_induction, rotor, input, &mean_wind, new_step,
                                   factor, clock);
            call_induction_routine(induction_routine::update_near_wake, rotor, input, &mean_wind, new_step, 1.0,
                                   clock);
            return;
        }
        case 3:
            if (new_step) {
                call_induction_routine(induction_routine::update_vawt_inflow, rotor, input, &mean_wind, new_step,
                                       1.0, clock);
            }
            return;
        default:
            return;
    }
}

}  // namespace multibody
