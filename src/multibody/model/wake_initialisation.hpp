#pragma once
// The wake initialisation: turns a wake set that read_wakes filled into one
// that compute_wake_deficit can evaluate. It needs the first aero block (the
// upstream rotor is a rigid copy of its rotor), so it sits above the aero and
// wind libraries.
//
// Steps: sources in wind coordinates with their travel times; the upstream
// rotor at source 1 in uniform steady wind (0, U, 0) and its steady induction;
// the initial deficit profile by momentum theory; every upstream source's
// profile from the Ainslie run or a given profile file; the optional Ct/Cq and
// final-deficit files; the meandering paths from the meandering box,
// low-pass filtered; the micro-turbulence box.
#include "multibody/wind/ainslie_deficit.hpp"
#include "multibody/wind/wake_model.hpp"

namespace multibody {

struct multibody_model;

// Runs once per model start for the model's wake set (model.wind.wake). The
// first aero block's settings, the wind settings and the wind rotation are
// replaced while the upstream rotor is computed and restored on every way
// out, exceptions included. Box failures stop the model (model_error).
void init_wake_wind(multibody_model& model, wake_type& wake, double time_stop, double scale_time_start,
                    const ainslie_run_settings& ainslie = {});

}  // namespace multibody
