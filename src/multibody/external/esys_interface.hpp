#pragma once
// The calling interface of an external-system plug-in: eight C procedures,
// looked up by name (defaults "init", "initcond", "update", "residual",
// "visual", "output", "input", "exit", or "<module>_init" ... after a `module`
// command). Every argument is passed by reference except the data-text length
// of init, an int32 passed by value at the end of the list (the hidden length
// of a text argument).
//
// Argument 1 of every procedure is the address of the system's `instance`
// word (int32, zero at creation and never written by the library). It stays
// at one address for as long as the model is open, so a plug-in may key its
// own per-system data on it or store a handle of its own in it.
//
// States and matrices: an NDOF-sized vector holds the NR r-states first and
// the NQ q-states after them; NDOF x NDOF matrices are column-major with
// leading dimension NDOF, blocks in the same order. The first six degrees of
// freedom of a system are its interface DOFs: a DLL constraint ties them to a
// node of the structure, and the linear model takes them out of its count of
// independent DOFs.
#include <cstdint>

namespace multibody {

extern "C" {

// NR, NQ, the number of output values, of visualisation values per animation
// frame and of those of the animation-file header (all out). data: the ndata
// data lines of 256 characters each, one after the other, blank-padded, or
// null when the system has no data lines; data_length = 256 ndata (0 without
// data lines).
using esys_init_procedure = void (*)(std::int32_t* instance, std::int32_t* nr, std::int32_t* nq,
                                     std::int32_t* noutputs, std::int32_t* nvisual_frame,
                                     std::int32_t* nvisual_header, char* data, std::int32_t data_length);

// Initial states q, their rates and second rates (NDOF each, out).
using esys_initcond_procedure = void (*)(std::int32_t* instance, double* q, double* qdot, double* qddot);

// Mass, damping and stiffness matrices M, C, K (NDOF x NDOF, out) at the time
// [s] and the states given.
using esys_update_procedure = void (*)(std::int32_t* instance, double* time, double* q, double* qdot, double* qddot,
                                       double* mass, double* damping, double* stiffness);

// residual (NDOF, in/out): the constraint forces on the states on entry, the
// residual of the system's equations on return.
using esys_residual_procedure = void (*)(std::int32_t* instance, double* q, double* qdot, double* qddot,
                                         double* residual);

// mode 2: the nvisual_header values of the animation-file header; mode 1: the
// nvisual_frame values of one animation frame (out).
using esys_visual_procedure = void (*)(std::int32_t* instance, std::int32_t* mode, double* values);

// The noutputs output values (out) at the simulation time [s].
using esys_output_procedure = void (*)(std::int32_t* instance, double* time, double* outputs);

// n input values for the system at the simulation time [s].
using esys_input_procedure = void (*)(std::int32_t* instance, double* time, std::int32_t* n, double* values);

using esys_exit_procedure = void (*)(std::int32_t* instance);

}  // extern "C"

}  // namespace multibody
