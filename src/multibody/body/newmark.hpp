#pragma once
// Newmark time-integration settings of the multibody structure and the
// integration constants derived from them. The body matrix assembly uses the
// derived constants, bdynamic and symmetry: the effective body matrix is
// K + bdynamic (inv_beta_dt2 M + gamma_over_beta_dt C).
#include "multibody/command/command_reader.hpp"

namespace multibody {

struct newmark_type {
    double beta = 0.27;                 // Newmark beta
    double gamma = 0.51;                // Newmark gamma
    double deltat = 0.02;               // time step [s]
    double inv_beta_dt2 = 0.0;          // 1 / (beta deltat^2), mass factor of the effective matrix [1/s^2]
    double gamma_dt = 0.0;              // gamma deltat [s]
    double one_minus_gamma_dt = 0.0;    // (1 - gamma) deltat [s]
    double dt2_half_minus_beta = 0.0;   // deltat^2 (0.5 - beta) [s^2]
    double gamma_over_beta_dt = 0.0;    // gamma / (beta deltat), damping factor of the effective matrix [1/s]
    double bdynamic = 1.0;              // whole number: 1 keeps mass and damping terms, 0 drops them
    int symmetry = 1;                   // 1: body matrices symmetric positive definite; else general
    int band_storage = -1;              // logical: true (-1) exactly when symmetry is 1
};

// Reads the newmark sub-block, from the line after "begin newmark ;" up to and
// including its "end" line. "deltat" also sets global_time_step at once.
void read_newmark(command_file_type*& current, newmark_type& newmark, double& global_time_step);

// Fills the five derived constants from beta, gamma and deltat and sets
// global_time_step to deltat.
void init_newmark_constants(newmark_type& newmark, double& global_time_step);

}  // namespace multibody
