#pragma once
// What every stage of the model translation works on, and how a stage fails.
//
// The translation reads the multibody model (it changes no value the model
// file gave), the operational points and the analysis settings, and builds
// one new linear_model. A stage that meets bad input writes its one message
// line to the log and throws translation_failure; the driver then returns no
// model, so nothing half-built is ever installed.
#include <stdexcept>
#include <string>
#include <string_view>

#include "computation/model/linear_model.hpp"
#include "computation/model/operational_point_table.hpp"
#include "multibody/command/analysis_settings.hpp"
#include "multibody/model/multibody_model.hpp"

namespace computation {

// pi as the translation and the linear-model code use it: the single
// precision value widened to double.
inline constexpr double translation_pi = 3.1415927410125732;
inline constexpr double translation_deg_to_rad = translation_pi / 180.0;

// The translation's working values beside the model it builds.
struct translation_context {
    multibody::multibody_model& model;
    const operational_point_table& points;
    multibody::analysis_settings& settings;
    linear_model& result;
};

// Thrown after the failing stage's message line has been logged.
class translation_failure : public std::runtime_error {
public:
    translation_failure() : std::runtime_error("model translation failed") {}
};

// The translation's messages are formatted records: a text, then an integer
// right-aligned in `width` columns (asterisks when it does not fit), then a
// text; no leading blank.
std::string translation_message(std::string_view text, int number, std::string_view after = {}, int width = 3);

// Logs the line as a formatted record and throws translation_failure.
[[noreturn]] void fail_translation(const std::string& line);

}  // namespace computation
