#pragma once
// The box generator library's entries, called in this order with every
// argument by reference except the hidden text lengths (by value, at the end):
//   SetParam1(lu, lv, lw)            box lengths n dx, n dy, n dz [m], 32-bit reals
//   SetParam2(nu, nv, nw)            point counts, 32-bit integers
//   SetParam3(alpha_eps, L, gamma, seed)
//   SetFileName(u, v, w, 256, 256, 256)  text buffers of 256 characters: the
//                                    name, one NUL, blanks to the end
//   Simulate(high_freq_comp)
// When Simulate returns, the named box files exist in the box file layout.
#include <cstdint>

namespace multibody {

extern "C" {
using mann_set_param1_proc = void(float* lu, float* lv, float* lw);
using mann_set_param2_proc = void(std::int32_t* nu, std::int32_t* nv, std::int32_t* nw);
using mann_set_param3_proc = void(float* alpha_eps, float* length_scale, float* gamma, std::int32_t* seed);
using mann_set_file_name_proc = void(char* u, char* v, char* w, std::int32_t u_length, std::int32_t v_length,
                                     std::int32_t w_length);
using mann_simulate_proc = void(std::int32_t* high_freq_comp);
}

inline constexpr int mann_file_name_length = 256;

}  // namespace multibody
