#include "multibody/external/esys_initialise.hpp"

#include <algorithm>

#include "numerics/file_units.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

template <class Procedure>
void bind_procedure(void* handle, const std::string& name, const char* label, Procedure& procedure) {
    procedure = reinterpret_cast<Procedure>(numerics::get_dll_procedure(handle, name));
    if (!procedure) numerics::log("Procedure ", label, " could not be loaded (ESYS_INITIALISE)");
}

// Arrays of the record from NR, NQ, NDOF and the counts init reported, all
// zero. Dimensions made of NR or NQ are at least 1, so that the blocks,
// factors and pivots always have storage; NDOF-sized arrays, the output and
// visualisation values and the work columns have their exact size (0 when
// not positive).
void allocate_esys_arrays(esys_type& esys) {
    const Eigen::Index nr = std::max(esys.NR, 1);
    const Eigen::Index nq = std::max(esys.NQ, 1);
    const Eigen::Index n = std::max(esys.NDOF, 0);
    const Eigen::Index columns = std::max(esys.nrhs_capacity, 0);
    esys.A_rr = Eigen::MatrixXd::Zero(nr, nr);
    esys.LU_rr = Eigen::MatrixXd::Zero(nr, nr);
    esys.S_rr = Eigen::MatrixXd::Zero(nr, nr);
    esys.A_rq = Eigen::MatrixXd::Zero(nr, nq);
    esys.A_qr = Eigen::MatrixXd::Zero(nq, nr);
    esys.Z_qr = Eigen::MatrixXd::Zero(nq, nr);
    esys.A_qq = Eigen::MatrixXd::Zero(nq, nq);
    esys.LU_qq = Eigen::MatrixXd::Zero(nq, nq);
    esys.pivot_q.assign(static_cast<std::size_t>(nq), 0);
    esys.pivot_r.assign(static_cast<std::size_t>(nr), 0);
    esys.work_r = Eigen::MatrixXd::Zero(nr, columns);
    esys.work_q = Eigen::MatrixXd::Zero(nq, columns);
    esys.M = Eigen::MatrixXd::Zero(n, n);
    esys.C = Eigen::MatrixXd::Zero(n, n);
    esys.K = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::VectorXd* v : {&esys.q, &esys.qdot, &esys.qddot, &esys.q_pred, &esys.qdot_pred,
                               &esys.residual_vector, &esys.constraint_force, &esys.rhs, &esys.dq, &esys.solution}) {
        *v = Eigen::VectorXd::Zero(n);
    }
    esys.visual_values = Eigen::VectorXd::Zero(std::max(esys.nvisual_frame, 0));
    esys.outputs = Eigen::VectorXd::Zero(std::max(esys.noutputs, 0));
}

}  // namespace

void esys_initialise(esys_type& esys) {
    esys.handle = numerics::load_dll(esys.dll_file);
    if (!esys.handle) numerics::log("DLL could not be loaded (ESYS_INITIALISE)");

    // A library that did not load has no procedures: all eight look-ups fail.
    bind_procedure(esys.handle, esys.init_name, "INIT", esys.init_proc);
    bind_procedure(esys.handle, esys.initcond_name, "INITCOND", esys.initcond_proc);
    bind_procedure(esys.handle, esys.update_name, "UPDATE", esys.update_proc);
    bind_procedure(esys.handle, esys.residual_name, "RESIDUAL", esys.residual_proc);
    bind_procedure(esys.handle, esys.visual_name, "VISUAL", esys.visual_proc);
    bind_procedure(esys.handle, esys.output_name, "OUTPUT", esys.output_proc);
    bind_procedure(esys.handle, esys.input_name, "INPUT", esys.input_proc);
    bind_procedure(esys.handle, esys.exit_name, "EXIT", esys.exit_proc);

    if (esys.init_proc) {
        // The data lines lie one after the other; no address when `ndata` was
        // never given or allocated no line.
        const bool has_lines = esys.data_allocated && esys.ndata >= 1;
        char* data = has_lines ? esys.data.data() : nullptr;
        const std::int32_t length = has_lines ? esys.ndata * static_cast<std::int32_t>(esys_data_line_length) : 0;
        esys.init_proc(&esys.instance, &esys.NR, &esys.NQ, &esys.noutputs, &esys.nvisual_frame, &esys.nvisual_header,
                       data, length);
    }
    esys.NDOF = esys.NQ + esys.NR;
    allocate_esys_arrays(esys);
    if (esys.initcond_proc) esys.initcond_proc(&esys.instance, esys.q.data(), esys.qdot.data(), esys.qddot.data());
}

void esys_initialise_all(esys_list& list) {
    for (esys_type& esys : list.systems) esys_initialise(esys);
}

}  // namespace multibody
