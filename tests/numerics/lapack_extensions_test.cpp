/*
 * Checks a sort that permutes an integer array together with its values, and the product of a real
 * matrix by a complex one with complex scale factors. The sort is fed small fixed arrays and must
 * reproduce hand-written results exactly, including tie order, NaN placement and error codes. The
 * product is compared with Eigen's fully complex product to within rounding. The tests share no
 * data, and the calls under test overwrite their arrays, so inputs are copied or rebuilt per case.
 */
#include "numerics/lapack_extensions.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace {

using cd = std::complex<double>;

TEST(SortWithKey, CarriesTheKeyArrayAlongInBothDirections) {
    const std::vector<double> d0 = {3.0, -1.0, 7.0, 0.0, -1.0};
    const std::vector<int> key0 = {10, 20, 30, 40, 50};  // any values, not just positions
    struct row {
        char id;
        std::vector<double> d;
        std::vector<int> key;
    };
    // The tied values -1 carry keys 20 and 50 and keep that order in both directions, so the
    // decreasing result is not the increasing one reversed, which would end in 50, 20.
    const row rows[] = {
        {'I', {-1, -1, 0, 3, 7}, {20, 50, 40, 10, 30}},
        {'i', {-1, -1, 0, 3, 7}, {20, 50, 40, 10, 30}},
        {'D', {7, 3, 0, -1, -1}, {30, 10, 40, 20, 50}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        std::vector<double> d = d0;
        std::vector<int> key = key0;
        EXPECT_EQ(numerics::sort_with_key(r.id, 5, d.data(), key.data()), 0);
        EXPECT_EQ(d, r.d);
        EXPECT_EQ(key, r.key);  // equal values keep their order (20 before 50)
    }
}

TEST(SortWithKey, NanSortsAboveNumbersAndBadArgumentsChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> d = {2.0, nan, -1.0};
    std::vector<int> key = {1, 2, 3};
    EXPECT_EQ(numerics::sort_with_key('D', 3, d.data(), key.data()), 0);
    EXPECT_TRUE(std::isnan(d[0]));
    // d is now {NaN, 2, -1}, taken from positions 2, 1 and 3.
    EXPECT_EQ(key, (std::vector<int>{2, 1, 3}));

    std::vector<double> e = {2.0, 1.0};
    std::vector<int> k = {1, 2};
    // The code is minus the position of the bad argument: the direction comes 1st, the count 2nd.
    EXPECT_EQ(numerics::sort_with_key('X', 2, e.data(), k.data()), -1);
    EXPECT_EQ(numerics::sort_with_key('I', -3, e.data(), k.data()), -2);
    EXPECT_EQ(e, (std::vector<double>{2.0, 1.0}));
}

TEST(RealComplexMatrixProduct, AgreesWithTheComplexProductForEveryOperandForm) {
    Eigen::MatrixXd a(3, 2);
    a << 1, -2, 0.5, 4, 3, 1;
    Eigen::MatrixXcd b(2, 4);
    b << cd(1, 1), cd(0, -2), cd(3, 0), cd(-1, 0.5),
         cd(2, -1), cd(1, 1), cd(0, 0), cd(0.25, 2);
    const cd alpha(0.5, -1), beta(2, 0.5);
    Eigen::MatrixXcd c0(3, 4);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) c0(i, j) = cd(i - j, i + 0.5 * j);

    struct row {
        char ta, tb;
    };
    for (const row r : {row{'N', 'N'}, row{'T', 'N'}, row{'N', 'T'}, row{'T', 'C'}}) {
        SCOPED_TRACE(testing::Message() << r.ta << r.tb);
        // op(A) = a and op(B) = b throughout; the stored operands are
        // transposed (conjugated) so that the operation undoes it.
        const Eigen::MatrixXd a_stored = r.ta == 'N' ? Eigen::MatrixXd(a) : Eigen::MatrixXd(a.transpose());
        const Eigen::MatrixXcd b_stored = r.tb == 'N' ? Eigen::MatrixXcd(b)
                                          : r.tb == 'T' ? Eigen::MatrixXcd(b.transpose())
                                                        : Eigen::MatrixXcd(b.adjoint());
        Eigen::MatrixXcd c = c0;
        // The leading dimensions follow the stored shapes, not op: A has 3 rows as 'N' but 2 as
        // 'T', and B has 2 or 4.
        numerics::real_complex_matrix_product(r.ta, r.tb, 3, 4, 2, alpha, a_stored.data(), int(a_stored.rows()),
                                              b_stored.data(), int(b_stored.rows()), beta, c.data(), 3);
        const Eigen::MatrixXcd expected = alpha * (a.cast<cd>() * b) + beta * c0;
        // Sums of two to four O(1) products: a few machine epsilons.
        EXPECT_LT((c - expected).norm(), 1e-14 * expected.norm());
    }

    // beta = 0 overwrites C, which may hold anything (here NaN).
    Eigen::MatrixXcd c = Eigen::MatrixXcd::Constant(3, 4, cd(std::nan(""), 0));
    // NaN times zero is still NaN, so scaling C by beta instead of overwriting it would fail the
    // check below.
    numerics::real_complex_matrix_product('N', 'N', 3, 4, 2, cd(1, 0), a.data(), 3, b.data(), 2, cd(0, 0),
                                          c.data(), 3);
    EXPECT_LT((c - a.cast<cd>() * b).norm(), 1e-14 * c.norm());
}

}  // namespace
