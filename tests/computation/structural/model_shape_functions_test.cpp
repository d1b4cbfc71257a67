#include "computation/structural/model_shape_functions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace computation {
namespace {

// A thick section (Phi of order 1) with shear-centre offsets, so that every
// term of the shape functions is exercised.
beam_shape_parameters thick_section(double x_sh = 0.03, double y_sh = -0.02) {
    return make_beam_shape_parameters(0.8, x_sh, y_sh, 2.1e11, 8.1e10, 3.0e-4, 1.2e-4, 0.6, 0.5, 0.02);
}

int count_nonzero(const shape_matrix& n) {
    int count = 0;
    for (int c = 0; c < 9; ++c)
        for (int r = 0; r < 6; ++r) count += n(r, c) != 0.0 ? 1 : 0;
    return count;
}

TEST(model_shape_functions_test, end_values_are_the_nodal_values_for_both_families) {
    const beam_shape_parameters p = thick_section();
    ASSERT_GT(p.phi_x, 0.1);
    ASSERT_GT(p.phi_y, 0.1);
    shape_matrix n;
    for (int family = 0; family < 2; ++family) {
        const auto eval = [&](double xi) {
            if (family == 0) n_shape_fcn(p, xi, n); else nsb_shape_fcn(p, xi, n);
        };
        eval(0.0);
        EXPECT_EQ(count_nonzero(n), 3);
        EXPECT_NEAR(n(3, 0), 1.0, 1e-15);
        EXPECT_NEAR(n(4, 1), 1.0, 1e-15);
        EXPECT_NEAR(n(5, 2), 1.0, 1e-15);
        eval(1.0);
        // Rounding of (1 - 3 + Phi)/(1 + Phi) may leave 1 - 1e-16; the
        // count is of entries that are not zero, which must be exactly six.
        EXPECT_EQ(count_nonzero(n), 6);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(n(k, 3 + k), 1.0, 1e-15) << "family " << family << " k " << k;
    }
}

TEST(model_shape_functions_test, shear_rigid_limit_is_the_cubic_hermite_beam) {
    beam_shape_parameters p;
    p.length = 2.0;  // phi_x = phi_y = 0, no offsets
    shape_matrix n;
    const double L = p.length;
    for (const double xi : {0.1, 0.37, 0.5, 0.81}) {
        n_shape_fcn(p, xi, n);
        const double h1 = 1 - 3 * xi * xi + 2 * xi * xi * xi;  // value at node 1
        const double h2 = L * xi * (1 - xi) * (1 - xi);         // slope at node 1
        const double h3 = 3 * xi * xi - 2 * xi * xi * xi;       // value at node 2
        const double h4 = L * xi * xi * (xi - 1);               // slope at node 2
        (void)h1;
        // x-z plane: ux = h3 ux2 + h2 thy1 + h4 thy2 (thy = dux/dz).
        EXPECT_NEAR(n(0, 3), h3, 1e-14);
        EXPECT_NEAR(n(0, 1), h2, 1e-14);
        EXPECT_NEAR(n(0, 7), h4, 1e-14);
        // y-z plane: uy = h3 uy2 - h2 thx1 - h4 thx2 (thx = -duy/dz).
        EXPECT_NEAR(n(1, 4), h3, 1e-14);
        EXPECT_NEAR(n(1, 0), -h2, 1e-14);
        EXPECT_NEAR(n(1, 6), -h4, 1e-14);
        // Rotations are the slopes of the deflection.
        const double dh3 = 6 * xi * (1 - xi) / L;
        EXPECT_NEAR(n(4, 3), dh3, 1e-14);
        EXPECT_NEAR(n(3, 4), -dh3, 1e-14);
        // Columns 1 to 3 (first node) have no axial entry.
        EXPECT_EQ(n(2, 0), 0.0);
        EXPECT_EQ(n(2, 1), 0.0);
        EXPECT_EQ(n(2, 2), 0.0);
    }
}

TEST(model_shape_functions_test, zero_offsets_make_the_shear_centre_family_equal_and_tsb_the_identity) {
    const beam_shape_parameters p = thick_section(0.0, 0.0);
    shape_matrix a, b;
    for (const double xi : {0.0, 0.3, 0.77, 1.0}) {
        n_shape_fcn(p, xi, a);
        nsb_shape_fcn(p, xi, b);
        EXPECT_EQ(a, b);
        n_dshape_dz_fcn(p, xi, a);
        nsb_dshape_dz_fcn(p, xi, b);
        EXPECT_EQ(a, b);
    }
    matrix6 t;
    tsb_fcn(p, t);
    EXPECT_EQ(t, matrix6::Identity());
    const beam_shape_parameters q = thick_section();
    tsb_fcn(q, t);
    EXPECT_EQ(t(0, 5), -q.y_sh);
    EXPECT_EQ(t(1, 5), q.x_sh);
    t(0, 5) = t(1, 5) = 0.0;
    EXPECT_EQ(t, matrix6::Identity());
}

TEST(model_shape_functions_test, derivatives_match_central_differences_along_the_element) {
    const beam_shape_parameters p = thick_section();
    const double h = 1e-5;
    shape_matrix d, plus, minus;
    for (int family = 0; family < 2; ++family) {
        for (const double xi : {0.05, 0.3, 0.5, 0.91}) {
            if (family == 0) {
                n_dshape_dz_fcn(p, xi, d);
                n_shape_fcn(p, xi + h, plus);
                n_shape_fcn(p, xi - h, minus);
            } else {
                nsb_dshape_dz_fcn(p, xi, d);
                nsb_shape_fcn(p, xi + h, plus);
                nsb_shape_fcn(p, xi - h, minus);
            }
            const shape_matrix fd = (plus - minus) / (2 * h * p.length);
            // Cubic polynomials: the central difference errs by h^2 N'''/6,
            // below 1e-9 here; rounding adds about 1e-11 / h.
            EXPECT_LT((fd - d).cwiseAbs().maxCoeff(), 1e-8) << "family " << family << " xi " << xi;
        }
    }
}

// Independent construction of N_sb: carry the nine element values to the
// shear centre (node 1 torsion translates the shear centre there too), deflect
// the shear-centre line with N (a first-node translation t acts with
// I - N(translation rows, end translations) and -N(rotation rows, end
// translations)), and carry the result back with the interpolated torsion.
TEST(model_shape_functions_test, shear_centre_family_is_the_composition_through_the_shear_centre) {
    const beam_shape_parameters p = thick_section(0.07, -0.045);
    shape_matrix n, nsb;
    for (const double xi : {0.0, 0.2, 0.5, 0.66, 1.0}) {
        n_shape_fcn(p, xi, n);
        nsb_shape_fcn(p, xi, nsb);
        for (int col = 0; col < 9; ++col) {
            vector9 q = vector9::Zero();
            q(col) = 1.0;
            const Eigen::Vector3d th1 = q.head<3>();
            vector6 node2 = q.tail<6>();
            const Eigen::Vector3d t1(-p.y_sh * th1(2), p.x_sh * th1(2), 0.0);
            node2(0) -= p.y_sh * node2(5);
            node2(1) += p.x_sh * node2(5);
            vector9 qs;
            qs << th1, node2;
            vector6 u = n * qs;
            u.head<3>() += t1 - n.block<3, 3>(0, 3) * t1;
            u.tail<3>() -= n.block<3, 3>(3, 3) * t1;
            const double torsion = (1.0 - xi) * th1(2) + xi * q(8);
            u(0) += p.y_sh * torsion;
            u(1) -= p.x_sh * torsion;
            for (int r = 0; r < 6; ++r) EXPECT_NEAR(nsb(r, col), u(r), 1e-15) << r << "," << col << " xi " << xi;
        }
    }
}

TEST(model_shape_functions_test, writes_every_entry_of_strided_caller_storage_and_nothing_else) {
    const beam_shape_parameters p = thick_section();
    Eigen::MatrixXd big = Eigen::MatrixXd::Constant(10, 20, 7.0);
    // Every second column of rows 2..7: a column spacing of 20 values.
    Eigen::Map<shape_matrix, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>> view(
        big.data() + 2, 6, 9, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>(20, 1));
    nsb_shape_fcn(p, 0.4, view);
    shape_matrix expected;
    nsb_shape_fcn(p, 0.4, expected);
    int untouched = 0;
    for (int c = 0; c < 20; ++c) {
        for (int r = 0; r < 10; ++r) {
            const bool inside = r >= 2 && r < 8 && c % 2 == 0 && c / 2 < 9;
            if (inside) {
                EXPECT_EQ(big(r, c), expected(r - 2, c / 2));
            } else {
                untouched += big(r, c) == 7.0 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(untouched, 200 - 54);
}

TEST(model_shape_functions_test, sections_with_a_zero_denominator_are_not_usable) {
    struct row { double L, A, G, kx, ky; bool usable; };
    const std::vector<row> rows = {
        {1.0, 0.1, 8e10, 0.5, 0.5, true},
        {0.0, 0.1, 8e10, 0.5, 0.5, false},
        {1.0, 0.0, 8e10, 0.5, 0.5, false},
        {1.0, 0.1, 0.0, 0.5, 0.5, false},
        {1.0, 0.1, 8e10, 0.0, 0.5, false},
        {1.0, 0.1, 8e10, 0.5, 0.0, false},
        {1.0, 0.1, NAN, 0.5, 0.5, false},
    };
    for (const row& r : rows) EXPECT_EQ(beam_section_usable(r.L, r.A, r.G, r.kx, r.ky), r.usable);
}

}  // namespace
}  // namespace computation
