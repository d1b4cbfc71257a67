#pragma once
// One value as a sensor evaluator hands it to the result writers.
#include <string>

namespace multibody {

// The labels (cut by the writers to 512, 30 and 10 characters) and the value
// in the unit given. Each evaluator owns one and refills it per channel.
struct output_value_type {
    std::string description;
    std::string name;
    std::string unit;
    double value = 0.0;
};

}  // namespace multibody
