/*
 * Checks the text form of the model dimensions: which label stands on which line and how its
 * number is aligned.
 */
#include "computation/model/dimension_summary.hpp"

#include <gtest/gtest.h>

namespace computation {
namespace {

TEST(DimensionSummary, TwentyThreeLabelledLinesInOrder) {
    linear_model_dimensions d;
    d.nblades = 3;
    d.ndofs = 1200;  // does not fit three columns
    d.ndofs3 = 418;
    d.ndofs_n = 418;
    d.nfree_bearings = 1;
    d.nbearings = 4;
    d.nbearings_n = 4;
    d.naerosections = 28;
    d.naerostates_ds_bld = 112;
    d.naerostates_ds = 336;
    d.naerostates_ds_n = 336;
    d.naeroforces_bld = 84;
    d.naeroforces = 252;
    d.naeroforces_n = 252;
    d.nphis = 211;
    d.nphis3 = 211;
    d.nphis_n = 211;
    d.ndim_y = 7;
    d.ndim_u = 12;
    // Every line has 25 characters: the label padded to 22 columns and the number right-aligned in
    // three, so 1200 turns into three asterisks. nblades3, nesys, ndofs_esys and phi_per_node are
    // not assigned above, yet their 3, 0, 0 and 3 must appear. The order differs from that of the
    // assignments: naerosections comes after the force counts.
    const std::vector<std::string> expected = {
        "nblades:                3",
        "nblades3:               3",
        "ndofs:                ***",
        "ndofs3:               418",
        "ndofs_n:              418",
        "nesys:                  0",
        "ndofs_esys:             0",
        "nfree_bearings:         1",
        "nbearings:              4",
        "nbearings_n:            4",
        "naerostates_ds_bld:   112",
        "naerostates_ds:       336",
        "naerostates_ds_n:     336",
        "naeroforces_bld:       84",
        "naeroforces:          252",
        "naeroforces_n:        252",
        "naerosections:         28",
        "nphis:                211",
        "nphis3:               211",
        "nphis_n:              211",
        "phi_per_node:           3",
        "ndim_y:                 7",
        "ndim_u:                12",
    };
    EXPECT_EQ(dimension_summary_lines(d), expected);
}

}  // namespace
}  // namespace computation
