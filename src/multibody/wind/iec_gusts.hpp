#pragma once
// The transient wind events of the IEC 61400-1 family selected by the wind
// block's iec_gust command: extreme operating gust "eog", extreme direction
// change "edc", extreme coherent gust "ecg" (with direction change "ecd":
// edc and ecg together) and extreme wind shear "ews".
//
// The gust values (kind, amplitude A, angle theta [rad], start t0 [s],
// duration T [s]) and wsp come from wind_settings; t is the current
// simulation time. Positions are relative to the wind-field centre in the
// wind frame (x along the mean wind, y lateral, z up); arithmetic is double
// with the single-precision inputs widened, a changed u rounded to single.
#include "multibody/wind/wind_utilities.hpp"

namespace multibody {

struct wind_settings;

// Convected with the mean wind: with tau = t - t0 - x/wsp, for 0 <= tau <= T
// u[0] -= 0.37 A sin(3 pi tau/T) (1 - cos(2 pi tau/T)).
void compute_eog_gust(const wind_settings& wind, double t, const wind_vector& p, wind_vector& u);
// The direction change [rad]: 0 before t0, 0.5 theta (1 - cos(pi (t - t0)/T))
// during the event, theta after it.
double compute_edc_gust(const wind_settings& wind, double t);
// Adds 0 before t0, 0.5 A (1 - cos(pi (t - t0)/T)) during the event, A after it.
void compute_ecg_gust(const wind_settings& wind, double t, wind_vector& u);
// During the event adds A r (1 - cos(2 pi (t - t0)/T)) cos(phi - theta) with
// r the distance from the centre line and phi = atan2(y, -z) (0 straight
// below the centre): a linear shear across the rotor plane in direction theta.
void compute_ews_gust(const wind_settings& wind, double t, const wind_vector& p, wind_vector& u);

}  // namespace multibody
