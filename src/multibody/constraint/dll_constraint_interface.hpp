#pragma once
// The procedures a DLL constraint plug-in exports (C ABI). Every argument is
// the address of its value, except the hidden length of the `id` text, which
// comes last, by value. Real arrays are the address of their first element;
// matrices are stored column by column.
//
// init (nine arguments, called 1 + nbodies + nesys times per constraint; the
// item number tells the calls apart):
//   item 0, the constraint: (instance, 0, neq, nbodies, nesys, g[neq], status, id, 256)
//   item j, body j:         (instance, j, ndof, node_coordinates[ndof], A[3x3], node, jac[ndof x neq], id, 256)
//   item -k, ext. system k: (data block, -k, NDOF, state[NDOF], node, jac[NDOF x neq], status, id, 256)
// neq, nbodies, nesys, ndof, NDOF and node are passed as reals; `instance`
// and `status` are int32 words; A turns body-frame components into global
// ones. The addresses of g, the coordinates, A and the blocks stay valid
// while the model is open: the plug-in may keep them.
//
// update: (instance, time) with the time in seconds.
#include <cstdint>

namespace multibody {

extern "C" {
using dll_constraint_init_procedure = void (*)(void* instance, std::int32_t* item, double* size, double* argument4,
                                               double* argument5, double* argument6, void* argument7, char* id,
                                               std::int32_t id_length);
using dll_constraint_update_procedure = void (*)(std::int32_t* instance, double* time);
}

}  // namespace multibody
