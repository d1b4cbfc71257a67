#pragma once
// The procedures a controller plug-in exports (C ABI). Numbers and arrays are
// passed by reference (an array as the address of its first element); the
// hidden length of a text argument comes last, by value. No result is read.
//
// velk_dll kind, procedure name P from `dll_subroutine`:
//   P(n_to, values_sent[n_to], n_from, values_returned[n_from])
//     single-precision arrays; the counts point to copies, so changes to them
//     are ignored; P writes all n_from returned values.
//   P_init(text, length)     optional; the 256 characters of the init string,
//     blank-padded without NUL, and its trimmed length minus one (0 when that
//     is negative); called once when the model opens.
//   P_message(buffer, 256)   optional; writes a text of at most 256 characters
//     into the buffer (trailing NULs allowed); called after every call of P.
//
// type2_dll kind:
//   init(inputs[n_in], outputs[n_out])         once when the model opens
//   update(values_sent[n_send], values_returned[n_recv])
//     double-precision arrays; update writes all n_recv returned values.
#include <cstdint>

namespace multibody {

extern "C" {
using velk_dll_procedure = void (*)(std::int32_t* n_to, float* values_sent, std::int32_t* n_from,
                                    float* values_returned);
using velk_dll_init_procedure = void (*)(char* init_string, std::int32_t length);
using velk_dll_message_procedure = void (*)(char* message, std::int32_t length);
using type2_dll_procedure = void (*)(double* values_in, double* values_out);
}

}  // namespace multibody
