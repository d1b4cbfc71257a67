/*
 * Builds matrices that turn DOF motions into node motions at one operational point, with
 * displacements and rotations expressed in the frame of the node's body. The body and substructure
 * builders combine first-derivative records for DOFs ahead of an element with a direct block for
 * the element's own six DOFs. The base builder stores how preceding substructures move the base,
 * and linear_motion_of_substructure applies the substructure matrices to complex motions. Triads
 * and derivative records of the point must be up to date before a call, and each builder
 * overwrites its matrices in the state.
 */
#include "computation/model/motion_matrices.hpp"

#include <algorithm>
#include <complex>
#include <cstddef>

#include "computation/model/kinematic_derivatives.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation {

using Eigen::Index;
using Eigen::Matrix3d;
using Eigen::Vector3d;

namespace {

std::size_t index(int i) { return static_cast<std::size_t>(i); }

// Six motion values of a point of frame T moved by the record d, whose first
// node lies `arm` before it along dE e3.
void node_motion(Eigen::Ref<Eigen::MatrixXd> column, const Matrix3d& t, const derivative_record& d, double arm,
                 bool rotations) {
    const Matrix3d de = triad_part(d);
    if (arm == 0.0) {
        column.topRows<3>() = t.transpose() * position_part(d);
    } else {
        // The end node lies at p + arm * e3, so its derivative is dp + arm * dE e3; the transpose
        // of t turns it into the body frame.
        column.topRows<3>() = t.transpose() * (position_part(d) + arm * de.col(2));
    }
    if (rotations) column.bottomRows<3>() = numerics::linear_euler_angles(de, t);
}

}  // namespace

// isub and ibody count from 1, iop from 0. The result is block lower triangular: the end node of
// element e moves with elements 1..e, and columns of later elements stay zero.
void create_linear_body_motion_matrix(linear_model& model, int isub, int iop, int ibody) {
    const substructure_type& sub = model.substructure(isub);
    const body_type& body = sub.body[index(ibody - 1)];
    steady_state_type& state = model.substructure(isub).state[index(iop)];
    body_state_type& bs = state.body[index(ibody - 1)];
    const Index n = 6 * body.nelem;
    bs.node_motion_matrix.setZero(n, n);
    bs.linear_motion_matrix.setZero(3 * body.nelem, n);
    const Matrix3d& t = bs.triad;
    for (int e = 1; e <= body.nelem; ++e) {
        const element_state_type& es = bs.element[index(e - 1)];
        const double length = body.element[index(e - 1)].length;
        const Index r = 6 * (e - 1);
        for (int m = 1; m < e; ++m) {
            for (int u = 1; u <= 6; ++u) {
                // The record is looked up by the model-wide DOF number, whereas the column is
                // local to the body: element 2, DOF 4 goes to column 6 * 1 + 3 = 9.
                const int k = body.element[index(m - 1)].dof[index(u - 1)];
                const derivative_record d = element_first_derivative(state, es, k);
                auto column = bs.node_motion_matrix.col(6 * (m - 1) + u - 1).segment<6>(r);
                // Translation DOFs turn nothing: their rotation rows stay zero.
                const Matrix3d de = triad_part(d);
                column.head<3>() = t.transpose() * (position_part(d) + length * de.col(2));
                if (u >= 4) column.tail<3>() = numerics::linear_euler_angles(de, t);
            }
        }
        // The element's own translations are given along its own axes, so they are turned by the
        // element triad and then into the body frame.
        bs.node_motion_matrix.block<3, 3>(r, r) = t.transpose() * es.triad;
        bs.node_motion_matrix.block<3, 3>(r + 3, r + 3).setIdentity();
        const Index row = 3 * (e - 1);
        // Keeps components 1, 2 and 6 of the node's motion: the x and y displacements and the
        // rotation about z. For e = 2, rows 6, 7 and 11 go to rows 3, 4 and 5. The node rows must
        // be complete before this copy.
        bs.linear_motion_matrix.row(row) = bs.node_motion_matrix.row(r);
        bs.linear_motion_matrix.row(row + 1) = bs.node_motion_matrix.row(r + 1);
        bs.linear_motion_matrix.row(row + 2) = bs.node_motion_matrix.row(r + 5);
    }
}

void create_linear_substructure_motion_matrix(linear_model& model, int isub, int iop) {
    const substructure_type& sub = model.substructure(isub);
    steady_state_type& state = model.substructure(isub).state[index(iop)];
    Index rows = 0;
    for (const body_type& body : sub.body) rows += 6 + 6 * body.nelem;
    Eigen::MatrixXd& mm = state.motion_matrix;
    mm.setZero(rows, std::max(sub.ndofs, 0));
    // Columns are k - f, which requires the DOFs to be numbered without gaps in the order of
    // bodies, and within a body its bearings first and then six per element.
    const int f = sub.first_dof;
    Index rho = 0;
    Index kappa = 0;
    for (std::size_t b = 0; b < sub.body.size(); ++b) {
        const body_type& body = sub.body[b];
        const body_state_type& bs = state.body[b];
        const Matrix3d& t = bs.triad;
        if (!body.element.empty()) {
            // First node: moved by the DOFs of the preceding bodies and by the
            // body's own bearings, as the first element's first node.
            const element_state_type& first = bs.element[0];
            // The first body has no predecessor in its substructure, so without bearings its
            // first-node rows stay zero.
            if (b > 0) {
                for (int k = f; k <= sub.body[b - 1].last_dof; ++k) {
                    node_motion(mm.col(k - f).segment<6>(rho), t, element_first_derivative(state, first, k), 0.0,
                                true);
                }
            }
            for (std::size_t n = 0; n < body.bearing.size(); ++n) {
                const int k = body.bearing[n].dof_index;
                node_motion(mm.col(kappa + static_cast<Index>(n)).segment<6>(rho), t,
                            element_first_derivative(state, first, k), 0.0, true);
            }
        }
        for (int e = 1; e <= body.nelem; ++e) {
            const element_type& element = body.element[index(e - 1)];
            const element_state_type& es = bs.element[index(e - 1)];
            const Index r = rho + 6 * e;
            // Runs over the DOFs ahead of the element: earlier bodies, the body's bearings and its
            // earlier elements. With f = 7, one bearing and dof[0] = 14 for the second element, k
            // = 7..13 fills columns 0..6.
            for (int k = f; k <= element.dof[0] - 1; ++k) {
                node_motion(mm.col(k - f).segment<6>(r), t, element_first_derivative(state, es, k), element.length,
                            true);
            }
            // Continues where the loop above stopped: in the same example 0 + 1 + 6 * 1 = 7, which
            // equals 14 - 7.
            const Index c = kappa + body.nbearings + 6 * (e - 1);
            mm.block<3, 3>(r, c) = t.transpose() * es.triad;
            mm.block<3, 3>(r + 3, c + 3).setIdentity();
        }
        // Both offsets advance even for a body without elements, so later bodies keep their place
        // and its rows stay zero.
        rho += 6 + 6 * body.nelem;
        kappa += body.ndofs;
    }
}

void create_linear_substructure_base_motion_matrix(linear_model& model, int isub, int iop) {
    // Substructure 1 has nothing ahead of it that could move its base.
    if (isub != 2 && isub != 3) return;
    const int first = model.substructure(1).first_dof;
    const int last = model.substructure(isub - 1).last_dof;
    steady_state_type& state = model.substructure(isub).state[index(iop)];
    const Index columns = std::max(model.substructure(isub).first_dof - 1, 0);
    state.base_position_derivatives.setZero(3, columns);
    state.base_triad_derivatives.setZero(9, columns);
    for (int k = first; k <= last; ++k) {
        // The lookup takes no point number, so the same base derivatives are stored whatever iop
        // is.
        const derivative_record d = substructure_first_derivative(model, isub, k);
        state.base_position_derivatives.col(k - 1) = position_part(d);
        state.base_triad_derivatives.col(k - 1) = Eigen::Map<const Eigen::Matrix<double, 9, 1>>(d.data());
    }
}

// x and y hold the DOFs of substructures isub..3 one after another, with a further block for each
// extra blade. With 10 shaft DOFs, 30 blade DOFs and two extra blades, the blocks from isub = 2
// start at 0, 10, 40 and 70.
void linear_motion_of_substructure(linear_model& model, int isub, int iop,
                                   const Eigen::Ref<const Eigen::MatrixXcd>& x, Eigen::Ref<Eigen::MatrixXcd> y) {
    Index offset = 0;
    for (int s = isub; s <= 3; ++s) {
        create_linear_substructure_motion_matrix(model, s, iop);
        const substructure_type& sub = model.substructure(s);
        // One matrix serves all instances of the substructure; the cast is needed because the
        // motions are complex.
        const Eigen::MatrixXcd mm = sub.state[index(iop)].motion_matrix.cast<std::complex<double>>();
        const Index n = sub.ndofs;
        const int instances = 1 + sub.nextra_blades;
        for (int i = 0; i < instances; ++i) {
            for (Index c = 0; c < x.cols(); ++c) {
                // The product is stored in its own vector before y is written, so x and y may be
                // the same matrix.
                const Eigen::VectorXcd product = mm * x.col(c).segment(offset, n);
                // Six rows per node against one column per DOF: the first n
                // motion values are written back in place of the DOFs.
                const Index kept = std::min(n, product.size());
                y.col(c).segment(offset, kept) = product.head(kept);
                y.col(c).segment(offset + kept, n - kept).setZero();
            }
            offset += n;
        }
    }
}

}  // namespace computation
