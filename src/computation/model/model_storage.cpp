/*
 * Sizes, zeroes, releases and measures the dynamic arrays of the linear model. allocate_matrices
 * walks the operational points, giving a point its storage before the derivative evaluation that
 * uses it, then handles the base frames and the arrays the points share. The square matrices of a
 * point are left to point_structural_matrices, which makes them on demand. deallocate_matrices
 * drops results and deallocate_model drops the substructures with the DOF map; neither does the
 * other's part. The counts in model.dimensions and the DOF ranges of the substructures must be
 * final before allocation.
 */
#include "computation/model/model_storage.hpp"

#include <algorithm>
#include <cstddef>
#include <new>

#include "computation/model/kinematic_derivatives.hpp"
#include "numerics/log.hpp"

namespace computation {

using Eigen::Index;

namespace {

std::size_t index(int i) { return static_cast<std::size_t>(i); }
// A negative count becomes zero, since Eigen accepts no negative size; a difference such as n - nc
// can therefore be passed as it is.
Index extent(std::int64_t n) { return static_cast<Index>(std::max<std::int64_t>(n, 0)); }

// setZero with extents resizes first and then clears, so a second call leaves no values of an
// earlier model behind.
void make(Eigen::MatrixXd& m, std::int64_t rows, std::int64_t cols) { m.setZero(extent(rows), extent(cols)); }
void make(Eigen::VectorXd& v, std::int64_t n) { v.setZero(extent(n)); }

// The state of point op and its body states must already exist; only the arrays inside them are
// sized here.
void make_point_arrays(linear_model& model, int op) {
    const linear_model_dimensions& dims = model.dimensions;
    for (int s = 1; s <= 3; ++s) {
        substructure_type& sub = model.substructure(s);
        steady_state_type& state = sub.state[index(op)];
        make(state.point_force, dims.ndofs);
        std::int64_t elements = 0;
        for (const body_type& body : sub.body) elements += body.nelem;
        // A body takes six rows for its first node and six for the end node of each element: two
        // bodies of 3 and 4 elements give 6 * (2 + 7) = 54 rows.
        make(state.motion_matrix, 6 * (static_cast<std::int64_t>(sub.nbodies) + elements), sub.ndofs);
        if (s > 1) {
            // DOF numbers start at 1, so first_dof - 1 counts the DOFs ahead of this substructure:
            // first_dof 13 gives 12 columns.
            make(state.base_position_derivatives, 3, sub.first_dof - 1);
            make(state.base_triad_derivatives, 9, sub.first_dof - 1);
        }
        // The derivative storage of the point: one generator per own DOF.
        state.dof_generators.first_dof = sub.first_dof;
        // first_dof 7 and last_dof 12 give six generators. The max keeps an empty range from
        // wrapping to a huge unsigned size, and assign also resets generators left by an earlier
        // call.
        state.dof_generators.dofs.assign(index(std::max(sub.last_dof - sub.first_dof + 1, 0)), dof_generator{});
        for (std::size_t b = 0; b < sub.body.size(); ++b) {
            const body_type& body = sub.body[b];
            body_state_type& bs = state.body[b];
            const std::int64_t n = body.nelem;
            make(bs.linear_motion_matrix, 3 * n, 6 * n);
            make(bs.node_motion_matrix, 6 * n, 6 * n);
            make(bs.reduction_basis, body.ndofs, body.nphis);
        }
    }
}

void make_full_system(linear_model& model) {
    const linear_model_dimensions& dims = model.dimensions;
    // The sums are formed in 64 bits so that large counts cannot overflow an int. With ndofs_n
    // 100, ndofs_esys 12 and one external system, n is 112 and nc is 6, which leaves 106
    // independent columns.
    const std::int64_t n = static_cast<std::int64_t>(dims.ndofs_n) + dims.ndofs_esys;
    const std::int64_t nc = 6 * static_cast<std::int64_t>(dims.nesys);
    make(model.TM_full, n, n);
    make(model.G_full, n, n);
    make(model.TK_full, n, n);
    make(model.TK_ELAS_full, n, n);
    make(model.esys_constraint_matrix, nc, n);
    make(model.dependent_dof_selection, n, nc);
    make(model.independent_dof_selection, n, n - nc);
    make(model.dof_transformation, n, n - nc);
}

void make_model_arrays(linear_model& model) {
    const linear_model_dimensions& dims = model.dimensions;
    const std::int64_t nd = dims.ndofs;
    const std::int64_t nds = dims.naerostates_ds;
    const std::int64_t nin = dims.ninflow;
    const std::int64_t nf = dims.naeroforces;
    const std::int64_t nflaps = dims.nflap_inputs;
    const std::int64_t wind = 3 * static_cast<std::int64_t>(dims.naerosections);
    linear_aero_matrices& a = model.aero_matrices;
    make(model.steady_structural_force, nd);
    make(model.steady_aero_force, nd);
    make(model.TK_SF, nd, nd);
    // The shapes follow the names: R has nd rows, Gds nds, Gin nin and F nf, while the digit sets
    // the columns: 1 and 2 nd, 3 nds, 4 nin, 5 three, 6 wind, 7 nflaps. T stands outside this with
    // nd by nf.
    make(a.R2, nd, nd);
    make(a.R1, nd, nd);
    make(a.R5, nd, 3);
    make(a.R6, nd, wind);
    make(a.R7, nd, nflaps);
    make(a.R3, nd, nds);
    make(a.Gds2, nds, nd);
    make(a.Gds1, nds, nd);
    make(a.R4, nd, nin);
    make(a.Gin2, nin, nd);
    make(a.Gin1, nin, nd);
    make(a.Gds5, nds, 3);
    make(a.Gds6, nds, wind);
    make(a.Gin5, nin, 3);
    make(a.Gin7, nin, nflaps);
    make(a.Gin6, nin, wind);
    make(a.T, nd, nf);
    make(a.F1, nf, nd);
    make(a.F2, nf, nd);
    make(a.F3, nf, nds);
    make(a.F4, nf, nin);
    make(a.F5, nf, 3);
    make(a.F6, nf, wind);
    make(a.F7, nf, nflaps);
    make(model.bearing_moment_tmat, nd, dims.nbearings);
}

// Vectors need the overload below, because a column vector has one fixed column and cannot be
// resized to zero columns.
template <class M>
void release(M& m) {
    m.resize(0, 0);
}
void release(Eigen::VectorXd& v) { v.resize(0); }

template <class T>
void release_vector(std::vector<T>& v) {
    // clear() would keep the capacity; swapping with an empty temporary hands the memory to that
    // temporary, which frees it at the end of the statement.
    std::vector<T>().swap(v);
}

template <class M>
std::size_t bytes(const M& m) {
    return static_cast<std::size_t>(m.size()) * sizeof(double);
}

}  // namespace

bool allocate_matrices(linear_model& model) {
    try {
        // The bound is inclusive because point 0 exists besides points 1..nop; with nop = 0 one
        // pass still runs.
        for (int op = 0; op <= model.nop; ++op) {
            make_point_arrays(model, op);
            element_position_rotation_derivatives(model, op);
        }
        substructure_position_rotation_derivatives(model);
        const linear_model_dimensions& dims = model.dimensions;
        // When this is skipped, the full-system arrays are not touched and keep the size they had.
        if (dims.nblades != dims.nblades3 || dims.ndofs_esys != 0) make_full_system(model);
        make_model_arrays(model);
    } catch (const std::bad_alloc&) {
        // The allocation size comes from the model's counts: report it as a
        // failed translation instead of ending the program.
        numerics::log_text("Error: Not enough memory for the linear model.");
        // Arrays made before the failure stay allocated, so the model is only partly sized here.
        return false;
    }
    return true;
}

structural_matrices_type& point_structural_matrices(linear_model& model, int op) {
    // at() throws std::out_of_range for a point without an entry; a negative op converts to a huge
    // index and ends the same way.
    structural_matrices_type& sm = model.structural_matrices.at(index(op));
    const Index n = extent(model.dimensions.ndofs);
    for (Eigen::MatrixXd* m : {&sm.tm, &sm.g, &sm.c, &sm.tk, &sm.tk_elas}) {
        if (m->rows() != n || m->cols() != n) make(*m, n, n);
    }
    return sm;
}

void deallocate_matrices(linear_model& model) {
    // The entries themselves stay in the vector, so point_structural_matrices can size them again
    // later.
    for (structural_matrices_type& sm : model.structural_matrices) {
        release(sm.tm);
        release(sm.g);
        release(sm.c);
        release(sm.tk);
        release(sm.tk_elas);
        release(sm.phi);
    }
    release(model.TM_full);
    release(model.G_full);
    release(model.TK_full);
    release(model.TK_ELAS_full);
    release(model.esys_constraint_matrix);
    release(model.dependent_dof_selection);
    release(model.independent_dof_selection);
    release(model.dof_transformation);
    release(model.steady_structural_force);
    release(model.steady_aero_force);
    release(model.TK_SF);
    model.aero_matrices = linear_aero_matrices{};
    release(model.bearing_moment_tmat);
    // The flags are cleared together with the reference arrays they go with, so neither outlives
    // the other.
    model.blade_damping_ready = k_false;
    model.turbine_damping_ready = k_false;
    release(model.blade_damping_reference);
    release(model.turbine_damping_reference);
}

void deallocate_model(linear_model& model) {
    for (substructure_type& sub : model.substructures) {
        // States first: their arrays, body and element states, aerodynamic points.
        release_vector(sub.state);
        release_vector(sub.body);
        release_vector(sub.node_table);
        release_vector(sub.body_aero);
        release_vector(sub.first_derivatives);
        release_vector(sub.second_derivatives);
        // Resets what the vectors do not cover, such as body counts and the DOF range, so that no
        // count refers to a body that is gone.
        sub = substructure_type{};
    }
    release_vector(model.dof_map);
}

// Counts sizes, not vector capacities or the matrix objects themselves: a full matrix of 112 DOFs
// adds 112 * 112 * 8 = 100352 bytes.
std::size_t linear_model_bytes(const linear_model& model) {
    std::size_t total = 0;
    for (const substructure_type& sub : model.substructures) {
        total += (sub.first_derivatives.size() + sub.second_derivatives.size()) * sizeof(derivative_record);
        for (const body_type& body : sub.body) total += bytes(body.damping_matrix) + bytes(body.added_mass);
        for (const steady_state_type& state : sub.state) {
            total += bytes(state.point_force) + bytes(state.motion_matrix) + bytes(state.base_position_derivatives) +
                     bytes(state.base_triad_derivatives);
            total += state.dof_generators.dofs.size() * sizeof(dof_generator);
            for (const body_state_type& bs : state.body) {
                total += bytes(bs.linear_motion_matrix) + bytes(bs.node_motion_matrix) + bytes(bs.reduction_basis);
                total += bs.element.size() * sizeof(element_state_type);
            }
        }
    }
    for (const structural_matrices_type& sm : model.structural_matrices) {
        total += bytes(sm.tm) + bytes(sm.g) + bytes(sm.c) + bytes(sm.tk) + bytes(sm.tk_elas) + bytes(sm.phi);
    }
    total += bytes(model.TM_full) + bytes(model.G_full) + bytes(model.TK_full) + bytes(model.TK_ELAS_full);
    total += bytes(model.esys_constraint_matrix) + bytes(model.dependent_dof_selection) +
             bytes(model.independent_dof_selection) + bytes(model.dof_transformation);
    total += bytes(model.steady_structural_force) + bytes(model.steady_aero_force) + bytes(model.TK_SF) +
             bytes(model.bearing_moment_tmat);
    const linear_aero_matrices& a = model.aero_matrices;
    // The list is kept by hand: a matrix added to make_model_arrays must be added here too, or the
    // total falls short.
    for (const Eigen::MatrixXd* m : {&a.T, &a.F1, &a.F2, &a.F3, &a.F4, &a.F5, &a.F6, &a.F7, &a.R1, &a.R2, &a.R3,
                                     &a.R4, &a.R5, &a.R6, &a.R7, &a.Gds1, &a.Gds2, &a.Gds5, &a.Gds6, &a.Gin1,
                                     &a.Gin2, &a.Gin5, &a.Gin6, &a.Gin7}) {
        total += bytes(*m);
    }
    return total;
}

}  // namespace computation
