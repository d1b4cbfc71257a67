#pragma once
// Wake settings of the blade-element-momentum (BEM) induction: the
// `bemwake_method` sub-block of an aero block with its two dynamic-inflow
// filters (far wake `fw`, near wake `nw`), the azimuth count `nazi` and the
// a-ct file, a table over the relative radius r/R of the coefficients of
//   a = k0 + k1 CT + k2 CT^2 + k3 CT^3
// (axial induction factor a from the local thrust coefficient CT).
//
// a-ct file, read list-directed (blanks or commas, a read continues over
// lines, the rest of its last line is skipped):
//   nrows  kind                 kind "linear" or "akima" (quotes allowed)
//   r/R  k0  k1  k2  k3         nrows rows, r/R increasing
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/command/command_reader.hpp"

namespace multibody {

// One dynamic-inflow filter of the induced velocity. Its time constant is
// (c1 x^3 + c2 x^2 + c3 x + c4) R at relative radius x (R rotor radius).
struct inflow_filter_type {
    std::array<double, 4> coefficients{};  // c1 .. c4
    double weight = 0.0;                   // weight of this wake's filtered induced velocity
    std::vector<double> time_constants;    // one per radial station of the induction grid; empty until the grid exists
};

// One a-ct table. rows[i] holds row i + 1: r/R, k0, k1, k2, k3. The rows are
// shared (not copied) by the aero block and every induction grid point; the
// Akima splines (breaks n values, coefficients 4 n values, layout of
// numerics::setup_spline) exist only in the grid points' copies of an "akima"
// table: spline j interpolates column j + 1 (k_{j-1}) over r/R.
struct act_table_type {
    std::string filename;
    std::string interpolation;  // "linear" or "akima"
    std::int32_t nrows = 0;
    std::shared_ptr<const std::vector<std::array<double, 5>>> rows;
    std::array<std::vector<double>, 4> knots;
    std::array<std::vector<double>, 4> splines;
};

// Reads the `bemwake_method` sub-block (its "begin" line already read) up to
// and including its "end" line, which logs "dynamic inflow commands read with
// succes". A parameter that cannot be read ends the sub-block at once (its
// remaining lines then reach the aero block reader); an unknown command is
// logged and skipped; the end of the model file inside the sub-block ends it
// with the reader's error line.
//
// `a-ct-filename` reads the named file at once. A file that cannot be found or
// opened, a header that cannot be read or names an unknown kind, and a table
// with fewer readable rows than its header states leave no usable induction:
// the error is logged, then "*** ERROR *** The model is not opened", and
// numerics::model_error is thrown.
void read_bemwake(command_file_type*& current, aero_input_type& input);

// The commands the BEM wake and the vertical-axis inflow sub-blocks share:
// "nazi" (azimuth count, halves away from zero) and "fw"/"nw" (filter weight
// and four time-constant coefficients). Returns false when `command` is none
// of them; sets `failed` when its values could not be read (the caller then
// ends its sub-block).
bool read_shared_inflow_command(const block_reader_state& state, command_file_type* current,
                                aero_input_type& input, bool& failed);

// Reads an a-ct file into `table` (filename already set), with the messages
// and the model_error above.
void read_act_file(act_table_type& table);

}  // namespace multibody
