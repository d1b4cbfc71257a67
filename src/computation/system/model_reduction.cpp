#include "computation/system/model_reduction.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>
#include <string>
#include <vector>

#include "numerics/eigen_solvers.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"
#include "numerics/structured_product.hpp"

namespace computation {

namespace {

using Eigen::MatrixXd;
using block_ref = Eigen::Ref<const MatrixXd, 0, Eigen::OuterStride<>>;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// op(a) op(b) by DGEMM; blocks are passed with their leading dimension.
MatrixXd product(char ta, const block_ref& a, char tb, const block_ref& b) {
    const int m = static_cast<int>(ta == 'N' ? a.rows() : a.cols());
    const int k = static_cast<int>(ta == 'N' ? a.cols() : a.rows());
    const int n = static_cast<int>(tb == 'N' ? b.cols() : b.rows());
    MatrixXd c(m, n);
    numerics::matrix_product(ta, tb, m, n, k, a.data(), std::max<int>(1, static_cast<int>(a.outerStride())), b.data(),
                             std::max<int>(1, static_cast<int>(b.outerStride())), c.data(), std::max(1, m));
    return c;
}

void fail(run_flags& flags) { flags.abort.store(true, std::memory_order_release); }

// A run of consecutive columns of PHI whose nonzero rows lie in one range:
// the bearing columns and the mode block of a body. Rows outside the range are
// exact zeros, so products with PHI take only the block.
struct phi_block {
    Eigen::Index col0 = 0, cols = 0, row0 = 0, rows = 0;
    MatrixXd transposed;  // the block of PHI, transposed (for products from the left)
};

std::vector<phi_block> phi_blocks(const MatrixXd& phi) {
    std::vector<phi_block> blocks;
    for (Eigen::Index c = 0; c < phi.cols(); ++c) {
        Eigen::Index lo = 0, hi = phi.rows() - 1;
        while (lo <= hi && phi(lo, c) == 0.0) ++lo;
        while (hi >= lo && phi(hi, c) == 0.0) --hi;
        if (lo > hi) continue;  // a zero column adds nothing
        if (!blocks.empty()) {
            phi_block& b = blocks.back();
            const Eigen::Index end = b.row0 + b.rows - 1;
            if (b.col0 + b.cols == c && lo <= end && hi >= b.row0) {
                const Eigen::Index r0 = std::min(b.row0, lo), r1 = std::max(end, hi);
                b.row0 = r0;
                b.rows = r1 - r0 + 1;
                ++b.cols;
                continue;
            }
        }
        blocks.push_back({c, 1, lo, hi - lo + 1, {}});
    }
    for (phi_block& b : blocks) b.transposed = phi.block(b.row0, b.col0, b.rows, b.cols).transpose();
    return blocks;
}

// The matrices reduced here hold whole blocks of exact zeros (the collective
// blade coordinates meet the cyclic ones only through the turbine below the
// rotor; an aerodynamic state acts on the DOFs of its own section), so the
// products skip the zero blocks of their factors.

// out = PHI^T s PHI, block by block: y = s PHI a column block at a time, then
// PHI^T y a row block at a time.
void reduce(const std::vector<phi_block>& blocks, const MatrixXd& phi, const MatrixXd& s, MatrixXd& out) {
    MatrixXd y(s.rows(), phi.cols());
    y.setZero();
    for (const phi_block& b : blocks)
        numerics::structured_product(s.middleCols(b.row0, b.rows), phi.block(b.row0, b.col0, b.rows, b.cols),
                                     y.middleCols(b.col0, b.cols));
    out.setZero(phi.cols(), phi.cols());
    for (const phi_block& a : blocks)
        out.middleRows(a.col0, a.cols) =
            product('T', phi.block(a.row0, a.col0, a.rows, a.cols), 'N', y.middleRows(a.row0, a.rows));
}

// PHI^T x and x PHI, block by block.
MatrixXd reduce_rows(const std::vector<phi_block>& blocks, const MatrixXd& phi, const block_ref& x) {
    MatrixXd out = MatrixXd::Zero(phi.cols(), x.cols());
    for (const phi_block& a : blocks)
        numerics::structured_product(a.transposed, x.middleRows(a.row0, a.rows), out.middleRows(a.col0, a.cols));
    return out;
}
MatrixXd reduce_cols(const std::vector<phi_block>& blocks, const MatrixXd& phi, const block_ref& x) {
    MatrixXd out = MatrixXd::Zero(x.rows(), phi.cols());
    for (const phi_block& b : blocks)
        numerics::structured_product(x.middleCols(b.row0, b.rows), phi.block(b.row0, b.col0, b.rows, b.cols),
                                     out.middleCols(b.col0, b.cols));
    return out;
}

// A matrix of the open-loop record with its size, zero: the storage of an
// earlier point is kept when the size is the same.
void zero_matrix(std::optional<MatrixXd>& a, Eigen::Index rows, Eigen::Index cols) {
    if (!a) a.emplace();
    a->setZero(rows, cols);
}

// The body's reduction block at point op, rows = body DOFs.
MatrixXd& reduction_block(linear_model& model, int s, int op, std::size_t b) {
    return model.substructure(s).state[at(op)].body[b].reduction_basis;
}

// X := T^T W_X T with the turbine block of W_X taken from X.
void to_system_dofs(MatrixXd& x, MatrixXd& w, const MatrixXd& t, int ndofs_n) {
    w.topLeftCorner(ndofs_n, ndofs_n) = x.topLeftCorner(ndofs_n, ndofs_n);
    const MatrixXd p = product('N', w, 'N', t);
    const MatrixXd r = product('T', t, 'N', p);
    const Eigen::Index n = std::min(r.rows(), x.rows());
    x.topLeftCorner(n, n) = r.topLeftCorner(n, n);
}

}  // namespace

void allocate_openloop_matrices(openloop_matrices& om, bool no_io, int n, int m, const linear_model_dimensions& dims) {
    n = std::max(n, 0);
    m = std::max(m, 0);
    zero_matrix(om.A, n, n);
    for (std::optional<MatrixXd>* a : {&om.VtKtotV, &om.VtCtotV, &om.VtMtotV}) {
        if (!*a) a->emplace();
        (*a)->resize(m, m);
    }
    if (no_io) {
        for (std::optional<MatrixXd>* a : {&om.B, &om.Bv, &om.Bv_loc_v, &om.C, &om.D, &om.Dv, &om.Dv_loc_v}) a->reset();
        return;
    }
    const int nu = std::max(dims.ndim_u, 0), ny = std::max(dims.ndim_y, 0), ns = std::max(3 * dims.naerosections, 0);
    zero_matrix(om.B, n, nu);
    zero_matrix(om.Bv, n, 3);
    zero_matrix(om.Bv_loc_v, n, ns);
    zero_matrix(om.C, ny, n);
    zero_matrix(om.D, ny, nu);
    zero_matrix(om.Dv, ny, 3);
    zero_matrix(om.Dv_loc_v, ny, ns);
}

void deallocate_openloop_matrices(openloop_matrices& om) {
    for (std::optional<MatrixXd>* a : {&om.A, &om.B, &om.Bv, &om.Bv_loc_v, &om.C, &om.D, &om.Dv, &om.Dv_loc_v,
                                       &om.VtMtotV, &om.VtCtotV, &om.VtKtotV})
        a->reset();
}

void setup_phi_indices(linear_model& model, run_flags& flags) {
    int c = 0;
    for (int s = 1; s <= 3; ++s) {
        substructure_type& sub = model.substructure(s);
        sub.nphis = 0;
        sub.first_phi = c + 1;
        for (body_type& body : sub.body) {
            body.nphis = body.nbearings + (is_true(sub.rigid) ? 0 : 3 * body.nelem);
            body.first_phi = c + 1;
            sub.nphis += body.nphis;
            for (int k = 0; k < body.nbearings && at(k) < body.bearing.size(); ++k) body.bearing[at(k)].reduced_index = c + k + 1;
            c += body.nphis;
        }
    }
    linear_model_dimensions& d = model.dimensions;
    d.nphis3 = model.substructure(1).nphis + model.substructure(2).nphis + d.nblades3 * model.substructure(3).nphis;
    d.nphis = d.nphis3 + d.ndofs_esys - 6 * d.nesys;
    if (d.nphis == 0) {
        numerics::log_text(" ERROR: There are no structural DOFs left. Please unlock a substructure.");
        fail(flags);
    }
}

void computeortoevecs(linear_model& model, int op, run_flags& flags) {
    flags.abort.store(false, std::memory_order_release);
    const structural_matrices_type& sm = model.structural_matrices[at(op)];
    for (int s = flags.blade_only ? 3 : 1; s <= 3; ++s) {
        const substructure_type& sub = model.substructure(s);
        for (std::size_t b = 0; b < sub.body.size(); ++b) {
            const body_type& body = sub.body[b];
            MatrixXd& block = reduction_block(model, s, op, b);
            const int nb = body.nbearings;
            if (block.rows() < body.ndofs || block.cols() < body.nphis) block.resize(body.ndofs, std::max(body.nphis, static_cast<int>(block.cols())));
            block.setZero();
            for (int k = 0; k < nb; ++k) block(k, k) = body.bearing[at(k)].axis_sign;
            if (is_true(sub.rigid)) continue;
            const int n = body.ndofs - nb;
            if (n < 1) continue;
            const int f = body.first_dof + nb;
            const MatrixXd m = sm.tm.block(f - 1, f - 1, n, n);
            const MatrixXd k = sm.tk_elas.block(f - 1, f - 1, n, n);
            Eigen::VectorXd mu(n);
            MatrixXd z(n, n);
            numerics::solve_generalized_symmetric_eigenproblem(n, m.data(), n, k.data(), n, mu.data(), z.data(), n);
            const int status = numerics::get_numerics_error();
            if (status != 0) {
                numerics::log_text(numerics::format_text(
                    "(A," + numerics::integer_descriptor(3, status) + ")",
                    {std::string(" ERROR in ComputeOrtoEvecs with LAPACK routine dsygv, info = "),
                     static_cast<long long>(status)}));
                fail(flags);
                return;
            }
            for (int j = 0; j < n; ++j) {
                Eigen::Index row = 0;
                double largest = -1.0;
                for (int i = 0; i < n; ++i) {
                    if (std::abs(z(i, j)) > largest) {
                        largest = std::abs(z(i, j));
                        row = i;
                    }
                }
                if (z(row, j) < 0.0) z.col(j) *= -1.0;
            }
            const int modes = std::min(body.nphis - nb, n);
            if (modes > 0) block.block(nb, nb, n, modes) = z.leftCols(modes);
        }
    }
}

void loadortoevecs(linear_model& model, int op, bool blade_only) {
    MatrixXd& phi = model.structural_matrices[at(op)].phi;
    phi.setZero();
    const linear_model_dimensions& d = model.dimensions;
    const substructure_type& rotor = model.substructure(3);
    int dof_offset = 0, phi_offset = 0;
    if (blade_only) {
        dof_offset = rotor.first_dof - 1;
        phi_offset = model.substructure(1).nphis + model.substructure(2).nphis;
    } else {
        for (int k = 1; k <= d.ndofs - d.ndofs3; ++k) {
            if (d.ndofs3 + k <= phi.rows() && d.nphis3 + k <= phi.cols()) phi(d.ndofs3 + k - 1, d.nphis3 + k - 1) = 1.0;
        }
    }
    for (int s = blade_only ? 3 : 1; s <= 3; ++s) {
        const substructure_type& sub = model.substructure(s);
        const int instances = s == 3 && !blade_only ? d.nblades3 : 1;
        for (std::size_t b = 0; b < sub.body.size(); ++b) {
            const body_type& body = sub.body[b];
            const MatrixXd& block = model.substructure(s).state[at(op)].body[b].reduction_basis;
            for (int r = 0; r < instances; ++r) {
                const int row0 = body.first_dof - 1 - dof_offset + r * rotor.ndofs;
                const int col0 = body.first_phi - 1 - phi_offset + r * rotor.nphis;
                const int rows = std::min<int>(body.ndofs, static_cast<int>(block.rows()));
                const int cols = std::min<int>(body.nphis, static_cast<int>(block.cols()));
                if (rows <= 0 || cols <= 0) continue;
                if (row0 < 0 || col0 < 0 || row0 + rows > phi.rows() || col0 + cols > phi.cols()) continue;
                phi.block(row0, col0, rows, cols) = block.topLeftCorner(rows, cols);
            }
        }
    }
}

void setup_phi_matrix(linear_model& model, int op, int n_struct, int n_dof, run_flags& flags) {
    structural_matrices_type& sm = model.structural_matrices[at(op)];
    const linear_model_dimensions& d = model.dimensions;
    if (!is_true(model.base_fixed)) {
        for (MatrixXd* x : {&sm.g, &sm.tk, &sm.tk_elas}) {
            const Eigen::Index n = std::min<Eigen::Index>(6, std::min(x->rows(), x->cols()));
            x->topLeftCorner(n, n).setZero();
        }
    }
    const bool three_blades = d.nblades == d.nblades3;
    if (three_blades && d.ndofs_esys != 0 && !is_true(sm.system_transformed)) {
        // In place, once per assembly of the point: a point whose matrices are
        // kept from an earlier assembly is already in system DOFs.
        const MatrixXd& t = model.dof_transformation;
        to_system_dofs(sm.tm, model.TM_full, t, d.ndofs_n);
        to_system_dofs(sm.g, model.G_full, t, d.ndofs_n);
        to_system_dofs(sm.tk, model.TK_full, t, d.ndofs_n);
        to_system_dofs(sm.tk_elas, model.TK_ELAS_full, t, d.ndofs_n);
        sm.system_transformed = k_true;
    }
    sm.phi = MatrixXd::Zero(std::max(n_dof, 0), std::max(n_struct, 0));
    computeortoevecs(model, op, flags);
    if (!three_blades) {
        // The system's sizes hold only for the three-bladed formulation.
        numerics::log_text(" ERROR: The linear model is formulated for three blades; the rotor has " +
                           std::to_string(d.nblades) + " blades.");
        fail(flags);
        return;
    }
    // Every block must lie inside PHI.
    const bool blade_only = flags.blade_only;
    const substructure_type& rotor = model.substructure(3);
    int need_rows = 0, need_cols = 0;
    if (blade_only) {
        need_rows = rotor.ndofs;
        need_cols = rotor.nphis;
    } else {
        need_rows = std::max(d.ndofs, rotor.first_dof - 1 + d.nblades3 * rotor.ndofs);
        need_cols = std::max(d.nphis, model.substructure(1).nphis + model.substructure(2).nphis + d.nblades3 * rotor.nphis);
    }
    if (n_dof < need_rows || n_struct < need_cols) {
        numerics::log_text(" ERROR: The reduction basis of " + std::to_string(n_dof) + " DOFs and " +
                           std::to_string(n_struct) + " coordinates cannot hold the body modes of " +
                           std::to_string(need_rows) + " DOFs and " + std::to_string(need_cols) + " coordinates.");
        fail(flags);
        return;
    }
    loadortoevecs(model, op, blade_only);
}

void setup_openloop_matrices(const linear_model& model, openloop_matrices& om, int op, int n_struct, int n_ds,
                             int n_infl, bool structural_only, bool no_io, const openloop_inputs& inputs,
                             run_flags& flags) {
    assert(structural_only || no_io || inputs.tb != nullptr);
    const int n = 2 * n_struct + n_ds + n_infl;
    allocate_openloop_matrices(om, no_io, n, n_struct, model.dimensions);
    const structural_matrices_type& sm = model.structural_matrices[at(op)];
    const linear_aero_matrices& aero = model.aero_matrices;
    const substructure_type& rotor = model.substructure(3);
    const bool blade_only = flags.blade_only;
    int i0 = 1, i1 = static_cast<int>(sm.tk.rows());
    if (blade_only) {
        i0 = rotor.first_dof;
        i1 = rotor.last_dof;
    }
    const int nb = i1 - i0 + 1;
    const auto bb = [&](const MatrixXd& x) { return x.block(i0 - 1, i0 - 1, nb, nb); };
    const auto rows_b = [&](const MatrixXd& x) { return x.middleRows(i0 - 1, nb); };
    const auto cols_b = [&](const MatrixXd& x) { return x.middleCols(i0 - 1, nb); };
    const MatrixXd& phi = sm.phi;
    const bool inflow = inputs.inflow_model != 0;

    const std::vector<phi_block> blocks = phi_blocks(phi);
    MatrixXd s = bb(sm.tk) + bb(sm.tk_elas);
    if (!structural_only) s += bb(aero.R1) + bb(model.TK_SF);
    MatrixXd& vk = *om.VtKtotV;
    reduce(blocks, phi, s, vk);
    s = bb(sm.g);
    if (!structural_only) s += bb(aero.R2);
    MatrixXd& vc = *om.VtCtotV;
    reduce(blocks, phi, s, vc);
    MatrixXd& vm = *om.VtMtotV;
    s = bb(sm.tm);
    reduce(blocks, phi, s, vm);

    MatrixXd p3, wx, wxd, p4, vx, vxd, pb, pbv, pbvl;
    if (!structural_only) {
        p3 = reduce_rows(blocks, phi, rows_b(aero.R3));
        wx = reduce_cols(blocks, phi, cols_b(aero.Gds1));
        wxd = reduce_cols(blocks, phi, cols_b(aero.Gds2));
        if (inflow) {
            p4 = reduce_rows(blocks, phi, rows_b(aero.R4));
            vx = reduce_cols(blocks, phi, cols_b(aero.Gin1));
            vxd = reduce_cols(blocks, phi, cols_b(aero.Gin2));
        }
        if (!no_io) {
            pb = reduce_rows(blocks, phi, rows_b(*inputs.tb));
            pbv = reduce_rows(blocks, phi, rows_b(aero.R5));
            pbvl = reduce_rows(blocks, phi, rows_b(aero.R6));
        }
    }

    // A non-finite reduced mass would pass the inversion with a zero code.
    const bool finite = vm.allFinite();
    int status = -1;
    if (finite) {
        numerics::dlinrg(n_struct, vm.data(), std::max(n_struct, 1), vm.data(), std::max(n_struct, 1));
        status = numerics::get_numerics_error();
        if (status == 0 && !vm.allFinite()) status = -1;
    }
    if (status != 0) {
        numerics::log_text(numerics::format_text(
            "(A," + numerics::integer_descriptor(3, status) + ")",
            {std::string(" ERROR in setup of first order aeroelastic matrices with DLINRG, INFO = "),
             static_cast<long long>(status)}));
        fail(flags);
        return;
    }
    // The reduced inverse mass times each right-hand side.
    const auto by_inverse_mass = [&vm](MatrixXd& x) {
        const MatrixXd rhs = std::move(x);
        x.resize(vm.rows(), rhs.cols());
        numerics::structured_product(vm, rhs, x);
    };
    by_inverse_mass(vk);
    by_inverse_mass(vc);
    if (!structural_only) {
        by_inverse_mass(p3);
        if (inflow) by_inverse_mass(p4);
        if (!no_io) {
            by_inverse_mass(pb);
            by_inverse_mass(pbv);
            by_inverse_mass(pbvl);
        }
    }

    MatrixXd& a = *om.A;
    const int o_ds = n_infl, o_q = n_infl + n_ds, o_v = o_q + n_struct;
    for (int i = 0; i < n_struct; ++i) a(o_q + i, o_v + i) = 1.0;
    a.block(o_v, o_q, n_struct, n_struct) = -vk;
    a.block(o_v, o_v, n_struct, n_struct) = -vc;
    if (structural_only) return;
    a.block(o_v, o_ds, n_struct, n_ds) = -p3.leftCols(n_ds);
    if (inflow) a.block(o_v, 0, n_struct, n_infl) = -p4.leftCols(n_infl);

    // Dynamic-stall rows.
    const linear_model_dimensions& d = model.dimensions;
    const int ns = d.naerosections;
    const int nc = blade_only ? 1 : d.nblades3;
    const int n_ds_bld = d.naerostates_ds_bld, n_in_bld = d.ninflow_bld;
    const body_aero_type& blade_aero = rotor.body_aero.back();
    const int n_dss = blade_aero.nds_states, n_ins = blade_aero.ninflow_states;
    const std::vector<aero_point_type>& points = rotor.state[at(op)].aero_points.back();
    const int rows_ds = std::min(nc * n_ds_bld, n_ds);
    a.block(o_ds, o_q, rows_ds, n_struct) = -wx.topRows(rows_ds);
    a.block(o_ds, o_v, rows_ds, n_struct) = -wxd.topRows(rows_ds);
    for (int c = 0; c < nc; ++c) {
        for (int i = 0; i < ns; ++i) {
            const aero_point_type& p = points[at(i)];
            const int dd = o_ds + c * n_ds_bld + i * n_dss;
            a.block(dd, dd, n_dss, n_dss) = -p.ds_state_matrix;
            if (inflow) {
                const int ff = c * n_in_bld + i * n_ins;
                a.block(dd, ff, n_dss, n_ins) = p.ds_inflow_matrix;
            }
        }
    }
    if (!blade_only) {
        const double omega = rotor.state[at(op)].rotor_speed;
        for (int k = 0; k < n_ds_bld; ++k) {
            a(o_ds + n_ds_bld + k, o_ds + 2 * n_ds_bld + k) = -omega;
            a(o_ds + 2 * n_ds_bld + k, o_ds + n_ds_bld + k) = omega;
        }
    }
    // Inflow rows: no multi-blade term, they describe the induction over
    // the rotor disc.
    if (inflow) {
        const int rows_in = std::min(nc * n_in_bld, n_infl);
        a.block(0, o_q, rows_in, n_struct) = vx.topRows(rows_in);
        a.block(0, o_v, rows_in, n_struct) = vxd.topRows(rows_in);
        for (int c = 0; c < nc; ++c) {
            for (int i = 0; i < ns; ++i) {
                const aero_point_type& p = points[at(i)];
                const int ff = c * n_in_bld + i * n_ins;
                const int dd = o_ds + c * n_ds_bld + i * n_dss;
                a.block(ff, ff, n_ins, n_ins) = p.inflow_state_matrix;
                a.block(ff, dd, n_ins, n_dss) = -p.inflow_ds_matrix;
            }
        }
    }
    if (no_io) return;
    MatrixXd& b = *om.B;
    MatrixXd& bv = *om.Bv;
    MatrixXd& bvl = *om.Bv_loc_v;
    b.middleRows(o_v, n_struct) = pb;
    bv.middleRows(o_v, n_struct) = pbv;
    bvl.middleRows(o_v, n_struct) = pbvl;
    bv.middleRows(o_ds, n_ds) = aero.Gds5.topRows(n_ds);
    bvl.middleRows(o_ds, n_ds) = aero.Gds6.topRows(n_ds);
    if (inflow) {
        bv.topRows(n_infl) = -aero.Gin5.topRows(n_infl);
        bvl.topRows(n_infl) = -aero.Gin6.topRows(n_infl);
        // A channel outside B or Gin7 has been reported by the input
        // matrices already; it gets no column here.
        for (const flap_input_channel& ch : inputs.flap_channels) {
            if (ch.input < 1 || ch.input > b.cols() || ch.flap < 1 || ch.flap > aero.Gin7.cols()) continue;
            b.block(0, ch.input - 1, n_infl, 1) = aero.Gin7.block(0, ch.flap - 1, n_infl, 1);
        }
    }
}

}  // namespace computation

namespace computation {

namespace {

// a(rows, cols) for 1-based position lists. The lists are mostly runs of
// consecutive positions, copied a run of a column at a time.
MatrixXd gather(const MatrixXd& a, const std::vector<int>& rows, const std::vector<int>& cols) {
    struct run {
        Eigen::Index from, at, length;
    };
    std::vector<run> runs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Eigen::Index r = rows[i] - 1;
        if (!runs.empty() && runs.back().from + runs.back().length == r) {
            ++runs.back().length;
        } else {
            runs.push_back({r, static_cast<Eigen::Index>(i), 1});
        }
    }
    MatrixXd g(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(cols.size()));
    for (std::size_t j = 0; j < cols.size(); ++j) {
        const auto source = a.col(cols[j] - 1);
        auto target = g.col(static_cast<Eigen::Index>(j));
        for (const run& r : runs) target.segment(r.at, r.length) = source.segment(r.from, r.length);
    }
    return g;
}

std::vector<int> all_columns(Eigen::Index n) {
    std::vector<int> c(static_cast<std::size_t>(n));
    for (std::size_t j = 0; j < c.size(); ++j) c[j] = static_cast<int>(j) + 1;
    return c;
}

// The groups of positions (from 0, ascending) that a square matrix couples:
// i and j share a group when a(i, j) or a(j, i) is not zero, so the matrix is
// block diagonal over its groups. The eliminated aerodynamic states couple
// only within a section (its dynamic-stall and inflow states, and the cosine
// with the sine states), so their block falls apart into small groups.
std::vector<std::vector<int>> coupled_groups(const block_ref& a) {
    const int n = static_cast<int>(a.rows());
    std::vector<int> parent(at(n));
    for (int i = 0; i < n; ++i) parent[at(i)] = i;
    const auto root = [&](int i) {
        while (parent[at(i)] != i) i = parent[at(i)] = parent[at(parent[at(i)])];
        return i;
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            if (i == j || a(i, j) == 0.0) continue;
            const int ri = root(i), rj = root(j);
            if (ri != rj) parent[at(std::max(ri, rj))] = std::min(ri, rj);
        }
    std::vector<std::vector<int>> groups;
    std::vector<int> group_of(at(n), -1);
    for (int i = 0; i < n; ++i) {
        int& g = group_of[at(root(i))];
        if (g < 0) {
            g = static_cast<int>(groups.size());
            groups.emplace_back();
        }
        groups[at(g)].push_back(i);
    }
    return groups;
}

// A block-diagonal inverse: for every group its positions and the inverse of
// its block.
struct group_inverse {
    std::vector<std::vector<int>> groups;
    std::vector<MatrixXd> inverse;

    // inv(a) x. The rows of x are put in group order (every group's rows
    // together) a column at a time, each group's rows multiplied by its
    // inverse in one product, and the rows put back.
    MatrixXd apply(const MatrixXd& x) const {
        std::vector<Eigen::Index> order;
        order.reserve(static_cast<std::size_t>(x.rows()));
        for (const std::vector<int>& g : groups) order.insert(order.end(), g.begin(), g.end());
        MatrixXd xp(x.rows(), x.cols());
        for (Eigen::Index j = 0; j < x.cols(); ++j)
            for (std::size_t k = 0; k < order.size(); ++k) xp(static_cast<Eigen::Index>(k), j) = x(order[k], j);
        MatrixXd yp(x.rows(), x.cols());
        Eigen::Index first = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const Eigen::Index size = static_cast<Eigen::Index>(groups[g].size());
            // Groups are small: a coefficient-wise product beats a blocked one.
            yp.middleRows(first, size).noalias() = inverse[g].lazyProduct(xp.middleRows(first, size));
            first += size;
        }
        MatrixXd out(x.rows(), x.cols());
        for (Eigen::Index j = 0; j < x.cols(); ++j)
            for (std::size_t k = 0; k < order.size(); ++k) out(order[k], j) = yp(static_cast<Eigen::Index>(k), j);
        return out;
    }
};

// Inverts a (finite) block by block; the status of the first block that fails,
// and then that of the whole matrix, which the caller reports.
int invert_by_groups(const block_ref& a, group_inverse& inv) {
    inv.groups = coupled_groups(a);
    inv.inverse.clear();
    for (const std::vector<int>& g : inv.groups) {
        const int b = static_cast<int>(g.size());
        MatrixXd block(b, b);
        for (int j = 0; j < b; ++j)
            for (int i = 0; i < b; ++i) block(i, j) = a(g[at(i)], g[at(j)]);
        numerics::dlinrg(b, block.data(), b, block.data(), b);
        int status = numerics::get_numerics_error();
        if (status == 0 && !block.allFinite()) status = -1;
        if (status != 0) {
            // The code of the whole matrix, as one inversion of it reports it.
            MatrixXd whole = a;
            numerics::dlinrg(static_cast<int>(a.rows()), whole.data(), static_cast<int>(a.rows()), whole.data(),
                             static_cast<int>(a.rows()));
            status = numerics::get_numerics_error();
            return status != 0 ? status : -1;
        }
        inv.inverse.push_back(std::move(block));
    }
    return 0;
}

}  // namespace

void reduce_aero_states_openloop_matrices(openloop_matrices& om, quasi_steady_states& qs, int n_struct, int n_ds,
                                          int n_infl, bool no_io, bool quasi_steady_airfoil, int inflow_model,
                                          const linear_model_dimensions& dims, run_flags& flags) {
    const int n = om.A ? static_cast<int>(om.A->rows()) : 0;
    n_ds = std::max(n_ds, 0);
    n_infl = inflow_model == 0 ? 0 : std::max(n_infl, 0);
    const bool drop_ds = quasi_steady_airfoil, drop_infl = inflow_model == 1;
    const int n_e = (drop_ds ? n_ds : 0) + (drop_infl ? n_infl : 0);
    qs.naerostates_qs = std::max(n_e, 0);
    qs.nstates_kept = n - qs.naerostates_qs;
    if (n_e <= 0) return;
    if (n_infl + n_ds > n) {  // the open-loop system does not hold these states
        qs.naerostates_qs = 0;
        qs.nstates_kept = n;
        return;
    }
    const int n_k = n - n_e;

    // The eliminated states are one run of positions: the inflow states come
    // first, the dynamic-stall states next.
    const int e0 = drop_infl ? 0 : n_infl;
    std::vector<int> elim, kept;
    for (int p = 1; p <= n; ++p) (p > e0 && p <= e0 + n_e ? elim : kept).push_back(p);

    const MatrixXd& a = *om.A;
    const auto a_ee = a.block(e0, e0, n_e, n_e);

    // A singular or non-finite A_ee would give a condensed system of garbage.
    group_inverse inv;
    const int status = a_ee.allFinite() ? invert_by_groups(a_ee, inv) : -1;
    if (status != 0) {
        numerics::log_text(numerics::format_text(
            "(A," + numerics::integer_descriptor(3, status) + ")",
            {std::string(" ERROR in condensation of quasi-steady aerodynamic states with DLINRG, INFO = "),
             static_cast<long long>(status)}));
        fail(flags);
        qs.naerostates_qs = 0;
        qs.nstates_kept = n;
        return;
    }

    // The kept rows that the eliminated states drive (the structural
    // accelerations, and kept aerodynamic states coupled to eliminated ones):
    // only they change. A sum of magnitudes is zero only for exact zeros.
    const Eigen::VectorXd drive = a.middleCols(e0, n_e).cwiseAbs().rowwise().sum();
    std::vector<int> driven, driven_at;  // positions in A and among the kept states
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (drive(kept[i] - 1) == 0.0) continue;
        driven.push_back(kept[i]);
        driven_at.push_back(static_cast<int>(i));
    }
    const bool driven_run = !driven_at.empty() && driven_at.back() - driven_at.front() + 1 ==
                                                      static_cast<int>(driven_at.size());
    const MatrixXd a_de = gather(a, driven, elim);

    // x_e = -A_ee^-1 (A_ek x_k + B_e u ...): the recovery of the eliminated
    // states, and the condensed A = A_kk - A_ke A_ee^-1 A_ek.
    qs.qs_state_index = elim;
    qs.kept_state_index = kept;
    qs.qs_state_recovery = inv.apply(gather(a, elim, kept));
    const MatrixXd& recovery = qs.qs_state_recovery;
    // X_k - A_ke Y over the driven rows.
    const auto correct = [&](MatrixXd& x_k, const MatrixXd& y) {
        if (driven.empty()) return;
        if (driven_run) {
            numerics::subtract_structured_product(a_de, y, x_k.middleRows(driven_at.front(), a_de.rows()));
            return;
        }
        MatrixXd c(a_de.rows(), y.cols());
        numerics::structured_product(a_de, y, c);
        for (std::size_t i = 0; i < driven_at.size(); ++i) x_k.row(driven_at[i]) -= c.row(static_cast<Eigen::Index>(i));
    };

    struct io_parts {
        MatrixXd b_k, bv_k, bvl_k, c_e, c_k, y_b, y_bv, y_bvl;
    } io;
    const bool with_io = !no_io && om.B && om.Bv && om.Bv_loc_v && om.C && om.D && om.Dv && om.Dv_loc_v;
    if (with_io) {
        io.y_b = inv.apply(gather(*om.B, elim, all_columns(om.B->cols())));
        io.y_bv = inv.apply(gather(*om.Bv, elim, all_columns(om.Bv->cols())));
        io.y_bvl = inv.apply(gather(*om.Bv_loc_v, elim, all_columns(om.Bv_loc_v->cols())));
        io.b_k = gather(*om.B, kept, all_columns(om.B->cols()));
        io.bv_k = gather(*om.Bv, kept, all_columns(om.Bv->cols()));
        io.bvl_k = gather(*om.Bv_loc_v, kept, all_columns(om.Bv_loc_v->cols()));
        io.c_e = gather(*om.C, all_columns(om.C->rows()), elim);
        io.c_k = gather(*om.C, all_columns(om.C->rows()), kept);
    }

    MatrixXd a_kk = gather(a, kept, kept);
    correct(a_kk, recovery);
    if (!with_io) {
        // Without inputs and outputs (or with some missing) they are set up
        // anew at the condensed size; the reduced structural matrices keep
        // their values.
        const std::optional<MatrixXd> vm = om.VtMtotV, vc = om.VtCtotV, vk = om.VtKtotV;
        allocate_openloop_matrices(om, no_io, n_k, n_struct, dims);
        om.VtMtotV = vm;
        om.VtCtotV = vc;
        om.VtKtotV = vk;
        *om.A = std::move(a_kk);
        return;
    }
    *om.A = std::move(a_kk);
    correct(io.b_k, io.y_b);
    correct(io.bv_k, io.y_bv);
    correct(io.bvl_k, io.y_bvl);
    *om.B = std::move(io.b_k);
    *om.Bv = std::move(io.bv_k);
    *om.Bv_loc_v = std::move(io.bvl_k);
    *om.C = io.c_k - product('N', io.c_e, 'N', recovery);
    *om.D -= product('N', io.c_e, 'N', io.y_b);
    *om.Dv -= product('N', io.c_e, 'N', io.y_bv);
    *om.Dv_loc_v -= product('N', io.c_e, 'N', io.y_bvl);
}

}  // namespace computation

namespace computation {

namespace {

// Rows `index` (from 1) of m; an index outside m gives a zero row (the
// translation builds the controller maps within the model's outputs).
MatrixXd gather_rows(const MatrixXd& m, const std::vector<std::int32_t>& index) {
    MatrixXd out = MatrixXd::Zero(static_cast<Eigen::Index>(index.size()), m.cols());
    for (std::size_t i = 0; i < index.size(); ++i) {
        assert(index[i] >= 1 && index[i] <= m.rows());
        if (index[i] >= 1 && index[i] <= m.rows()) out.row(static_cast<Eigen::Index>(i)) = m.row(index[i] - 1);
    }
    return out;
}

// m S^T: columns `index` (from 1) of m.
MatrixXd gather_columns(const MatrixXd& m, const std::vector<std::int32_t>& index) {
    MatrixXd out = MatrixXd::Zero(m.rows(), static_cast<Eigen::Index>(index.size()));
    for (std::size_t k = 0; k < index.size(); ++k) {
        assert(index[k] >= 1 && index[k] <= m.cols());
        if (index[k] >= 1 && index[k] <= m.cols()) out.col(static_cast<Eigen::Index>(k)) = m.col(index[k] - 1);
    }
    return out;
}

// The open-loop or controller matrix m when it has the size, else `spare`
// set to zeros of that size.
const MatrixXd& or_zero(const std::optional<MatrixXd>& m, Eigen::Index rows, Eigen::Index cols, MatrixXd& spare) {
    if (m && m->rows() == rows && m->cols() == cols) return *m;
    spare.setZero(rows, cols);
    return spare;
}

// A closed-loop matrix at its size; storage of the same size is kept, every
// element is written by the caller.
MatrixXd& sized(std::optional<MatrixXd>& m, Eigen::Index rows, Eigen::Index cols) {
    if (!m) m.emplace();
    m->resize(rows, cols);
    return *m;
}

}  // namespace

void setup_closedloop_matrices(const linear_model& model, const openloop_matrices& om,
                               const controller_matrices& cm, closedloop_matrices& cl, run_flags& flags) {
    const linear_model_dimensions& d = model.dimensions;
    const Eigen::Index n = om.A ? om.A->rows() : 0;
    const Eigen::Index nc = std::max(d.ncs, 0), ncl = n + nc;
    const Eigen::Index nu = std::max(d.ndim_u, 0), ny = std::max(d.ndim_y, 0), nl = 3 * std::max(d.naerosections, 0);
    const Eigen::Index nci = static_cast<Eigen::Index>(model.controller_input_map.size());
    const Eigen::Index nco = static_cast<Eigen::Index>(model.controller_output_map.size());

    // The matrices of an earlier point are replaced; the storage of a matrix
    // of the same size is reused (allocating and faulting in pages of the
    // large ones costs more than forming them).
    MatrixXd& a_ase = sized(cl.A_ase, ncl, ncl);
    MatrixXd& b_ase = sized(cl.B_ase, ncl, nu);
    MatrixXd& bv_ase = sized(cl.Bv_ase, ncl, 3);
    MatrixXd& bvl_ase = sized(cl.Bv_loc_v_ase, ncl, nl);
    MatrixXd& c_ase = sized(cl.C_ase, nci + nco, ncl);
    MatrixXd& d_ase = sized(cl.D_ase, nci + nco, nu);
    MatrixXd& dv_ase = sized(cl.Dv_ase, nci + nco, 3);
    MatrixXd& dvl_ase = sized(cl.Dv_loc_v_ase, nci + nco, nl);
    MatrixXd& e_ase = sized(cl.E_ase, ny, ncl);
    MatrixXd& f_ase = sized(cl.F_ase, ny, nu);
    MatrixXd& fv_ase = sized(cl.Fv_ase, ny, 3);
    MatrixXd& fvl_ase = sized(cl.Fv_loc_v_ase, ny, nl);

    std::array<MatrixXd, 12> spare;
    const MatrixXd &a = or_zero(om.A, n, n, spare[0]), &b = or_zero(om.B, n, nu, spare[1]),
                   &bv = or_zero(om.Bv, n, 3, spare[2]), &bvl = or_zero(om.Bv_loc_v, n, nl, spare[3]),
                   &c = or_zero(om.C, ny, n, spare[4]), &dd = or_zero(om.D, ny, nu, spare[5]),
                   &dv = or_zero(om.Dv, ny, 3, spare[6]), &dvl = or_zero(om.Dv_loc_v, ny, nl, spare[7]);
    const MatrixXd &ac = or_zero(cm.Ac, nc, nc, spare[8]), &bc = or_zero(cm.Bc, nc, nci, spare[9]),
                   &cc = or_zero(cm.Cc, nco, nc, spare[10]), &dc = or_zero(cm.Dc, nco, nci, spare[11]);

    // The controller's inputs are rows of the model outputs; its outputs
    // enter through the columns of the input matrices (S^T).
    const MatrixXd c_in = gather_rows(c, model.controller_input_map);
    const MatrixXd d_in = gather_rows(dd, model.controller_input_map);
    const MatrixXd dv_in = gather_rows(dv, model.controller_input_map);
    const MatrixXd dvl_in = gather_rows(dvl, model.controller_input_map);
    const MatrixXd q1 = gather_columns(b, model.controller_output_map);
    const MatrixXd q2 = gather_columns(d_in, model.controller_output_map);
    const MatrixXd q3 = gather_columns(dd, model.controller_output_map);

    // y_c = W (C_in x + Q2 Cc x_c + D_in u + Dv_in v + Dvl_in v_loc).
    MatrixXd w = MatrixXd::Identity(nci, nci) - product('N', q2, 'N', dc);
    const int order = static_cast<int>(nci);
    int status = -1;
    if (w.allFinite()) {
        numerics::dlinrg(order, w.data(), std::max(order, 1), w.data(), std::max(order, 1));
        status = order == 0 ? 0 : numerics::get_numerics_error();
        if (status == 0 && !w.allFinite()) status = -1;
    }
    if (status != 0) {
        numerics::log_text(numerics::format_text(
            "(A," + numerics::integer_descriptor(3, status) + ")",
            {std::string(" ERROR in setup of closed loop matrices with DLINRG, INFO = "),
             static_cast<long long>(status)}));
        for (MatrixXd* m : {&a_ase, &b_ase, &bv_ase, &bvl_ase, &c_ase, &d_ase, &dv_ase, &dvl_ase, &e_ase, &f_ase,
                            &fv_ase, &fvl_ase})
            m->setZero();
        fail(flags);
        return;
    }
    const MatrixXd k = product('N', dc, 'N', w);     // u_c per bracket
    const MatrixXd p = product('N', q2, 'N', cc);    // loop term of x_c
    const MatrixXd q1k = product('N', q1, 'N', k), q3k = product('N', q3, 'N', k);
    const MatrixXd bcw = product('N', bc, 'N', w);

    // The blocks of one input family (columns of x, x_c, u, v or v_loc),
    // written into their places: the open-loop part plus the controller's
    // action through the loop, `in` being the bracket of y_c. The open-loop
    // and controller parts are null where they are zero.
    const auto fill = [&](Eigen::Index col, Eigen::Index cols, const MatrixXd* open_state, const MatrixXd* open_output,
                          const MatrixXd* controller, const MatrixXd* output_signal, const MatrixXd& in,
                          MatrixXd& state, MatrixXd& signals, MatrixXd& outputs) {
        auto xs = state.block(0, col, n, cols);
        auto cs = state.block(n, col, nc, cols);
        auto ys = signals.block(0, col, nci, cols);
        auto us = signals.block(nci, col, nco, cols);
        auto os = outputs.block(0, col, ny, cols);
        if (open_state) xs = *open_state; else xs.setZero();
        xs.noalias() += q1k * in;
        if (controller) cs = *controller; else cs.setZero();
        cs.noalias() += bcw * in;
        ys.noalias() = w * in;
        if (output_signal) us = *output_signal; else us.setZero();
        us.noalias() += k * in;
        if (open_output) os = *open_output; else os.setZero();
        os.noalias() += q3k * in;
    };

    const MatrixXd q1cc = product('N', q1, 'N', cc), q3cc = product('N', q3, 'N', cc);
    fill(0, n, &a, &c, nullptr, nullptr, c_in, a_ase, c_ase, e_ase);
    fill(n, nc, &q1cc, &q3cc, &ac, &cc, p, a_ase, c_ase, e_ase);
    fill(0, nu, &b, &dd, nullptr, nullptr, d_in, b_ase, d_ase, f_ase);
    fill(0, 3, &bv, &dv, nullptr, nullptr, dv_in, bv_ase, dv_ase, fv_ase);
    fill(0, nl, &bvl, &dvl, nullptr, nullptr, dvl_in, bvl_ase, dvl_ase, fvl_ase);
}

void deallocate_closedloop_matrices(closedloop_matrices& cl) {
    for (std::optional<MatrixXd>* m : {&cl.A_ase, &cl.B_ase, &cl.Bv_ase, &cl.Bv_loc_v_ase, &cl.C_ase, &cl.D_ase,
                                       &cl.Dv_ase, &cl.Dv_loc_v_ase, &cl.E_ase, &cl.F_ase, &cl.Fv_ase,
                                       &cl.Fv_loc_v_ase})
        m->reset();
}

}  // namespace computation
