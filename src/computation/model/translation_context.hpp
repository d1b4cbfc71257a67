#pragma once
// What every stage of the model translation works on, and how a stage fails.
//
// The translation reads the multibody model (it changes no value the model
// file gave), the operational points and the analysis settings, and builds
// one new linear_model. A stage that meets bad input writes its one message
// line to the log, "Error: " and the cause (an error line of the log, see
// numerics::is_error_line), and throws translation_failure carrying it; a
// lookup of the multibody model logs its "*** ERROR ***" line and throws
// numerics::model_error. The driver logs the reason of an error that carries
// no line (numerics::log_refusal), so each cause stands once in the log, and
// returns no model, so nothing half-built is ever installed.
#include <functional>
#include <string>
#include <string_view>

#include "computation/model/linear_model.hpp"
#include "computation/model/operational_point_table.hpp"
#include "multibody/command/analysis_settings.hpp"
#include "multibody/model/multibody_model.hpp"
#include "numerics/model_error.hpp"

namespace computation {

// pi as the translation and the linear-model code use it: the single
// precision value widened to double.
inline constexpr double translation_pi = 3.1415927410125732;
inline constexpr double translation_deg_to_rad = translation_pi / 180.0;

// Routines of the levels above the translation that it calls: the caller
// (the shell) passes them in. Without a shape function the shape matrices
// of the aerodynamic sections and drawing nodes stay zero; without the flap
// gradient routine the table gets the flap model's section count and empty
// gradient entries.
struct translation_services {
    // The 6x9 shape matrix of an element of the linear model at a relative
    // position zrel (0 at its first node, 1 at its end node).
    std::function<void(const element_type& element, double zrel, Eigen::Matrix<double, 6, 9>& shape)>
        shape_function;
    // The flap-angle gradients of every flap section of the flap model, over
    // the korvalin2 block's flap-angle range; stores the flap count.
    std::function<void(const multibody::dynstall_vantrel_type& flap_model, const multibody::korvalin2_input& input,
                       flap_gradient_table& table)>
        flap_gradients;
};

// The translation's working values beside the model it builds.
struct translation_context {
    multibody::multibody_model& model;
    const operational_point_table& points;
    multibody::analysis_settings& settings;
    linear_model& result;
    const translation_services& services;
};

// A stage that cannot go on: a model_error, so that the driver's catch logs
// the reason as an error line unless the error carries the line the stage
// logged.
class translation_failure : public numerics::model_error {
public:
    using numerics::model_error::model_error;
};

// The translation's messages are formatted records: a text, then an integer
// right-aligned in `width` columns (asterisks when it does not fit), then a
// text; no leading blank.
std::string translation_message(std::string_view text, int number, std::string_view after = {}, int width = 3);

// Logs the line as a formatted record and throws translation_failure with
// the line as its reason (without a leading "Error: "), carrying the line
// when it is an error line, as every "Error: " line is.
[[noreturn]] void fail_translation(const std::string& line);

}  // namespace computation
