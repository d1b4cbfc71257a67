#pragma once
// The soil data file: numbered spring tables of depth and deflection.
//
// Layout of one set:
//   #<n>  (first word exactly '#' and the set number, no blanks or leading
//          zeros; the rest of the line is ignored; the first such line counts)
//   <component>            lateral, axial or rotation_z (case kept)
//   nz ndefl
//   d(1) ... d(ndefl)      deflections, increasing
//   z(1) v(1,1) ... v(1,ndefl)      nz rows: depth (global z), then the values
//   ...
// Lines before the set are skipped. The counts, the deflections and each row
// are list-directed reads that start on a new line and may continue over
// following lines. Table values are stored times 1000 and the rows sorted by
// depth.
#include "multibody/loads/soil_elements.hpp"

namespace multibody {

// Reads the element's set (set_number) from its data file (data_file_name,
// resolved like every model path) into its last spring.
//
// A missing file logs "*** ERROR ***  opening soil data file <name> - ERROR"
// and leaves the spring empty; the model goes on. A file that cannot be read,
// that ends before the set, or whose set the table lookup cannot use (fewer
// than 2 depths or deflections, a value that is not a number, deflections not
// increasing, two rows of one depth) stops the model (numerics::model_error)
// after its lines; the lines of a file that cannot be read or that lacks the
// set go to the standard output and the log.
void read_soil_datafile(soil_element_type& element);

}  // namespace multibody
