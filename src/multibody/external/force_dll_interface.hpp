#pragma once
// The calling interface of a force plug-in: four C procedures looked up by
// name. Arguments are passed by reference, except the lengths of text
// arguments, which follow as int32 values (the hidden length of a text).
//
// Vectors are global components; the orientation is a 3 x 3 matrix,
// column-major.
#include <cstdint>

namespace multibody {

extern "C" {

// init string (256 characters, blank-padded) and its length 256.
using force_init_procedure = void (*)(char* init_string, std::int32_t length);

// Force and moment (out) at the node from its motion at the time [s].
using force_update_procedure = void (*)(double* time, double* position, double* velocity, double* acceleration,
                                        double* orientation, double* angular_velocity,
                                        double* angular_acceleration, double* force, double* moment);

// count 0 on entry: the counting call sets the number of outputs and writes
// no value (values is null). Otherwise the filling call writes values 1 to
// count.
using force_output_procedure = void (*)(std::int32_t* count, double* values);

// The label of output `index` (from 1) into a text of `length` characters.
using force_output_label_procedure = void (*)(std::int32_t* index, char* label, std::int32_t length);

}  // extern "C"

}  // namespace multibody
