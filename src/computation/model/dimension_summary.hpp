#pragma once
// The closing summary of the model translation: the counts of the linear
// model, one formatted line each (a 22-character label, the value in three
// columns; a value of 1000 or more shows as three asterisks).
#include <string>
#include <vector>

#include "computation/model/linear_model.hpp"

namespace computation {

// The 23 summary lines, in their order.
std::vector<std::string> dimension_summary_lines(const linear_model_dimensions& dimensions);

// Stage 18: writes them to the log.
void write_dimension_summary(const linear_model_dimensions& dimensions);

}  // namespace computation
