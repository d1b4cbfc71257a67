#include "multibody/command/analysis_settings.hpp"

namespace multibody {

void initialize_vars(analysis_settings& settings) {
    // A default-constructed record holds the program-start values; keep the fields that survive a model open.
    const analysis_settings defaults;
    const double factor_eigenvalue_distance = settings.factor_eigenvalue_distance;
    const int inflow_model = settings.inflow_model;
    const std::int32_t local_axial_flow_components = settings.local_axial_flow_components;
    const std::int32_t wind_speeds_from_file = settings.wind_speeds_from_file;

    settings = defaults;

    settings.factor_eigenvalue_distance = factor_eigenvalue_distance;
    settings.inflow_model = inflow_model;
    settings.local_axial_flow_components = local_axial_flow_components;
    settings.wind_speeds_from_file = wind_speeds_from_file;
}

}  // namespace multibody
