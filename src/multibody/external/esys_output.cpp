#include "multibody/external/esys_output.hpp"

namespace multibody {

void call_esys_output(esys_type& esys, double time) {
    if (esys.output_proc == nullptr || esys.noutputs == 0) return;
    // The plug-in writes noutputs values; a negative count gets no array.
    if (esys.noutputs < 0) return;
    if (esys.outputs.size() < esys.noutputs) esys.outputs.setZero(esys.noutputs);
    esys.output_proc(&esys.instance, &time, esys.outputs.data());
}

void call_esys_exit(esys_type& esys) {
    if (esys.exit_proc != nullptr) esys.exit_proc(&esys.instance);
}

}  // namespace multibody
