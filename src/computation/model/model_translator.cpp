/*
 * Drives the translation of a multibody model into a linear model through a fixed sequence of
 * stages. The stages share one translation_context, which refers to the input model, the
 * operational points, the settings, the services and the new linear model, and each builds on what
 * earlier ones stored there. A stage stops the run by throwing; velk2_model_translation catches
 * model errors and returns null, so a caller receives a complete model or none.
 */
#include "computation/model/model_translator.hpp"

#include <algorithm>

#include "computation/model/bearing_roles.hpp"
#include "computation/model/blade_aerodynamics.hpp"
#include "computation/model/controller_wiring.hpp"
#include "computation/model/dimension_summary.hpp"
#include "computation/model/dof_numbering.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/model/model_storage.hpp"
#include "computation/model/node_tables.hpp"
#include "computation/model/sensor_resolution.hpp"
#include "computation/model/substructure_build.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace computation {

// The width goes into a Fortran format: width 1 gives "(A,I1,A)", enough for substructure numbers
// 1 to 3. It must cover the digits of the number.
std::string translation_message(std::string_view text, int number, std::string_view after, int width) {
    const std::string format = "(A,I" + std::to_string(width) + ",A)";
    return numerics::format_text(format, {std::string(text), static_cast<long long>(number), std::string(after)});
}

// Does not return. The marker is created before the line is logged, so that the line falls after
// it. The exception text drops the prefix: "Error: There is no base node defined." becomes "There
// is no base node defined."; a line without the prefix is passed whole.
void fail_translation(const std::string& line) {
    const numerics::error_lines_since logged;
    numerics::log_text(line);
    constexpr std::string_view error_word = "Error: ";
    throw translation_failure(line.starts_with(error_word) ? line.substr(error_word.size()) : line, logged);
}

// A missing topology or orientation input counts as zero orientations and is reported as a missing
// base node.
void check_base_orientation(const multibody::multibody_model& model) {
    const int count = model.topology && model.topology->orientation_input
                          ? model.topology->orientation_input->n_base_orientations
                          : 0;
    if (count < 1) fail_translation("Error: There is no base node defined.");
    if (count > 1) fail_translation("Error: There is more than one base node defined.");
}

void check_substructure_definitions(const multibody::multibody_model& model) {
    for (int i = 1; i <= 3; ++i) {
        if (model.korvalin2.substructure_inputs[static_cast<std::size_t>(i - 1)].main_body_count <= 0) {
            fail_translation(translation_message("Error: There is no definition of substructure no. ", i, "", 1));
        }
    }
}

// The reference points into the model's rotor list and holds only while that list is unchanged.
const multibody::aero_rotor_type& single_aero_rotor(const multibody::multibody_model& model) {
    if (model.aero.rotors.empty()) fail_translation("Error: There is no aerodynamic rotor defined.");
    if (model.aero.rotors.size() > 1) fail_translation("Error: There is more than one aerodynamic rotor defined.");
    return model.aero.rotors.front();
}

namespace {

// Points 1..nop of the table; none when no operational data were read.
int operational_point_count(const operational_point_table& points) {
    if (!points.allocated()) return 0;
    // The count is held to the columns present: a count of 12 with 10 columns gives 10, a negative
    // one gives 0.
    return std::clamp(points.count, 0, static_cast<int>(points.points.cols()));
}

void run_stages(translation_context& context) {
    linear_model& lm = context.result;
    numerics::log_text(translation_banner);
    check_base_orientation(context.model);
    check_substructure_definitions(context.model);
    lm.nop = operational_point_count(context.points);
    create_model_records(context);
    build_substructures(context);
    warn_main_bodies_left_out(context);
    // State 0 of each substructure must exist by now; the other points get their states two stages
    // later.
    element_position_rotation(lm, 0);
    place_concentrated_masses(context);
    create_operational_point_states(context);
    // Must precede allocate_matrices, which sizes its arrays from the DOF ranges and counts.
    number_dofs(lm);
    copy_log_decrements(context);
    // Called for its check alone; the returned rotor is not used here.
    single_aero_rotor(context.model);
    build_blade_aerodynamics(context);
    prepare_rotor_operating_points(context);
    build_blade_element_lists(context);
    build_view_tables(context);
    count_external_systems(context);
    // The work storage, with the derivative tables of every point, before
    // the external-system selections are filled into it.
    const numerics::error_lines_since allocation_lines;
    // Thrown directly because allocate_matrices has already logged the line; fail_translation
    // would write it twice.
    if (!allocate_matrices(lm)) throw translation_failure("Not enough memory for the linear model.", allocation_lines);
    fill_external_system_selections(context);
    identify_bearing_roles(context);
    resolve_sensors(context);
    wire_controller(context);
    write_dimension_summary(lm.dimensions);
}

}  // namespace

std::unique_ptr<linear_model> velk2_model_translation(multibody::multibody_model& model,
                                                      const operational_point_table& points,
                                                      multibody::analysis_settings& settings,
                                                      const translation_services& services) {
    // The context refers to this object, while the unique_ptr keeps ownership: leaving through the
    // catch frees the half-built model.
    auto result = std::make_unique<linear_model>();
    translation_context context{model, points, settings, *result, services};
    try {
        run_stages(context);
    } catch (const numerics::model_error& e) {
        numerics::log_refusal(e);
        return nullptr;
    }
    return result;
}

}  // namespace computation
