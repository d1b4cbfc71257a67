#pragma once
// Products of matrices that hold many exact zeros in blocks (the force
// transformation and force matrices of the aerodynamics, the recovery of
// condensed states): the inner dimension is taken in chunks, and each chunk's
// product runs only over the rows of A and the columns of B that hold a
// nonzero in the chunk (in runs of neighbouring rows and columns). Terms with
// an exact zero factor are skipped, so for finite matrices the result equals
// the dense product to rounding.
#include <Eigen/Core>

namespace numerics {

// c = a b; c must have the rows of a and the columns of b and must not
// overlap a or b.
void structured_product(const Eigen::Ref<const Eigen::MatrixXd>& a, const Eigen::Ref<const Eigen::MatrixXd>& b,
                        Eigen::Ref<Eigen::MatrixXd> c);
// c -= a b, the same way.
void subtract_structured_product(const Eigen::Ref<const Eigen::MatrixXd>& a,
                                 const Eigen::Ref<const Eigen::MatrixXd>& b, Eigen::Ref<Eigen::MatrixXd> c);

// c = a b for a right factor each of whose columns holds its nonzeros in one
// short span of rows (a point's coupling to its own states or inputs): a run
// of neighbouring columns whose spans lie in the first one's is one product
// of a's columns of that span; a zero column of b gives a zero column of c.
// Zeros inside a span take part, so for finite matrices the result equals
// the dense product to rounding. c must not overlap a or b.
void column_span_product(const Eigen::Ref<const Eigen::MatrixXd>& a, const Eigen::Ref<const Eigen::MatrixXd>& b,
                         Eigen::Ref<Eigen::MatrixXd> c);

}  // namespace numerics
