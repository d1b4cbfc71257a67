#include "application/shell/program_state.hpp"

namespace application {

void initialize_vars(program_state& state) {
    multibody::initialize_vars(state.settings);
    state.run.result_point_count = 1;
    state.run.versus_wind = false;
    state.run.closed_loop = false;
    state.operational_points.count = 0;
    state.operational_points.constant_wind_speed = false;
    state.files.chosen = false;
}

}  // namespace application
