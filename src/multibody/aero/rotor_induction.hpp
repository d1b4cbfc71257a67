#pragma once
// The induction record of an aero rotor and the dispatch of its induction
// model by the aero block's `induction_method`:
//   0 no induction (every section's induced velocity is zero)
//   1 blade-element momentum (BEM) on a grid of azimuth and radius positions
//   2 BEM with the near-wake trailed-vorticity model
//   3 dynamic inflow of a vertical-axis rotor
// Any other code leaves the induction untouched.
#include <memory>
#include <vector>

#include <Eigen/Core>

namespace multibody {

struct aero_rotor_type;
struct aero_input_type;

// The records of the induction models are defined with the models; the
// induction record owns them through shared pointers, which can own a record
// whose type is not complete here.
struct bem_section_state_type;  // per-section state of the BEM induction
struct induction_grid_type;     // the BEM grid of azimuth and radius positions
struct near_wake_type;          // near-wake model state
struct vawt_inflow_type;        // vertical-axis inflow state

// One per aero rotor with induction (methods 1 to 3); created with every
// field empty, filled by the model's initialisation.
struct induction_type {
    // section_states[b - 1][j - 1]: the BEM state of section j of blade b.
    std::vector<std::vector<std::shared_ptr<bem_section_state_type>>> section_states;
    std::shared_ptr<induction_grid_type> grid;
    std::shared_ptr<near_wake_type> near_wake;           // method 2 only
    std::shared_ptr<vawt_inflow_type> vawt_inflow;       // method 3 only
};

// The time-step updates: BEM (methods 1, 2) by update_bem_induction, the near
// wake after it (method 2), the vertical-axis inflow (method 3); the step's
// geometry update fills the grid points' or levels' winds before them.

// Called once per rotor when the model starts, after the blades, sections,
// profiles and rotor geometry exist. A second call keeps an existing record.
// Method 2 also sets the input's `tiploss_method` to 0 and detaches its
// near-wake inflow filter.
void init_rotor_induction(aero_rotor_type& rotor, aero_input_type& input);
// Time-domain rotor step: set-up before the update.
void setup_rotor_induction(aero_rotor_type& rotor, aero_input_type& input);
// Time-domain rotor step: `mean_wind` is the rotor-averaged free wind in rotor
// coordinates, `new_step` true on the first call of a time step; `deltat` the
// simulation time step [s] and `simulation_time` the current time [s] of the
// shared simulation clock.
void update_rotor_induction(aero_rotor_type& rotor, aero_input_type& input, const Eigen::Vector3d& mean_wind,
                            bool new_step, double deltat = 0.0, double simulation_time = 0.0);

}  // namespace multibody
