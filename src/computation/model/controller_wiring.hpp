#pragma once
// The controller of the linear model: the sub-system network of the
// korvalin2 block (or a default network when the block defines none), the
// gains in the units the controller model uses, the sizes of every
// sub-system by its kind, and whether the collective and cyclic
// controllers take part, with their numbers of controller inputs and
// outputs.
//
// Gains as read stay in degrees and hertz; the converted values go into the
// per-radian fields of controller_gains. g = pi/180 with the translation's
// single-precision pi.
#include "computation/model/translation_context.hpp"

namespace computation {

// Appends the default network when the list is empty: a PI pitch and
// torque controller fed by the first controller input through a 10 Hz
// second-order low-pass filter (damping ratio 0.7) and its integral, by
// the first input itself and by the second input through a first-order
// low-pass filter (time constant 10).
void append_default_controller(multibody::korvalin2_input& input);

// The collective gains per radian: K1 and Ko1 [deg] give 1/(g K), K2 and
// Ko2 [deg^2] give 1/(g^2 K); a coefficient of 0 gives 0 (no term). The
// torque-law gain and the rotor-speed gain are copied.
void convert_collective_gains(multibody::controller_gains& gains);
// The cyclic controller: g phase, g 1e-6 proportional and integral gain,
// -(g angle), 2 pi frequency.
void convert_cyclic_gains(multibody::controller_gains& gains);

// Stage 17. Fails when an active controller has fewer model outputs or
// inputs than it needs (2 for the collective, 4 with the cyclic one).
void wire_controller(translation_context& context);

}  // namespace computation
