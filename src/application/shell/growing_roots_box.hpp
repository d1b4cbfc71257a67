#pragma once
// The box after a structural or stability run, or after its modes were
// stored again, when points of the run have growing roots that the shown
// modes do not show (their lines are in the log).
namespace computation {
struct eigensolution_store;
struct modal_results;
struct stability_results;
}  // namespace computation

namespace application {

class message_port;

// When points of the results, whose eigensolutions `store` holds, have hidden
// growing roots, a box says how many, with the caption "Korvalin2", a
// warning icon, system-modal, OK. Structural results:
//   "Points with a structural root of positive real part that is not among
//   the shown modes: N of M. The model data are faulty. Please see log-file!"
// (when one of those points turns: "The rotor speed may be too high, or the
// model data are faulty."); stability results:
//   "Operational points with a root of positive real part that is not among
//   the shown modes: N of M. Please see log-file!".
void growing_roots_box(const computation::eigensolution_store& store, const computation::modal_results& results,
                       message_port& messages);
void growing_roots_box(const computation::eigensolution_store& store, const computation::stability_results& results,
                       message_port& messages);

}  // namespace application
