#include "computation/system/model_input_output.hpp"

#include <algorithm>
#include <cassert>
#include <string>

#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/structural/model_bearing_moment.hpp"
#include "computation/structural/model_shape_functions.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation {

namespace {

using Eigen::MatrixXd;
using sensor_list = std::vector<multibody::controller_output_sensor_type>;
using input_list = std::vector<multibody::controller_input_sensor_type>;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

int used(int count, std::size_t size) { return std::clamp(count, 0, static_cast<int>(size)); }

// ---------------------------------------------------------------------------
// Inputs

// Checks what one input line addresses before anything is written: its
// input number (a column of TB) and the resolved index it reads or writes.
class input_checker {
public:
    input_checker(int ndim_u, run_flags& flags) : ndim_u_(ndim_u), flags_(flags) {}

    // True when input number n has a column and index lies in 1..extent;
    // otherwise the line is logged and the abort flag raised.
    bool usable(const char* family, int n, const char* what, int index, int extent) {
        if (n < 1 || n > ndim_u_) {
            numerics::log("*** ERROR *** ", family, " input number ", n, " is outside the model inputs 1 to ", ndim_u_);
            flags_.abort.store(true, std::memory_order_release);
            return false;
        }
        if (index < 1 || index > extent) {
            numerics::log("*** ERROR *** ", family, " input number ", n, " refers to ", what, " ", index,
                          " outside 1 to ", extent);
            flags_.abort.store(true, std::memory_order_release);
            return false;
        }
        return true;
    }

private:
    int ndim_u_;
    run_flags& flags_;
};

// Body loads: a unit generalised force on the resolved DOF.
void unit_load_columns(const input_list& list, int count, const char* family, MatrixXd& tb, input_checker& check) {
    for (int i = 0; i < used(count, list.size()); ++i) {
        const auto& in = list[at(i)];
        if (!check.usable(family, in.input_number, "DOF", in.dof_index, static_cast<int>(tb.rows()))) continue;
        tb(in.dof_index - 1, in.input_number - 1) = 1.0;
    }
}

// ---------------------------------------------------------------------------
// Outputs

// The element a sensor names, with its state at the point.
struct sensor_element {
    const substructure_type* sub = nullptr;
    const body_type* body = nullptr;
    const element_type* element = nullptr;
    const steady_state_type* state = nullptr;
    const body_state_type* body_state = nullptr;
    const element_state_type* element_state = nullptr;
};

sensor_element locate(const linear_model& model, const multibody::controller_output_sensor_type& sensor, int op) {
    sensor_element e;
    e.sub = &model.substructure(sensor.substructure_index);
    e.body = &e.sub->body[at(sensor.body_index - 1)];
    e.element = &e.body->element[at(sensor.element_number - 1)];
    e.state = &e.sub->state[at(op)];
    e.body_state = &e.state->body[at(sensor.body_index - 1)];
    e.element_state = &e.body_state->element[at(sensor.element_number - 1)];
    return e;
}

// The shape matrix of an element at relative position z; zero for a section
// whose shape functions have no value (the structural assembly refuses it).
element_shape_matrix element_shape(const element_type& el, double z) {
    element_shape_matrix n = element_shape_matrix::Zero();
    if (!beam_section_usable(el.length, el.area, el.g_modulus, el.k_x, el.k_y)) return n;
    const beam_shape_parameters p = make_beam_shape_parameters(el.length, el.x_sh, el.y_sh, el.e_modulus,
                                                               el.g_modulus, el.i_x, el.i_y, el.k_x, el.k_y, el.area);
    nsb_shape_fcn(p, z, n);
    return n;
}

// Layout of the states and of the rotor's instance blocks.
struct output_layout {
    int n_a = 0;          // aerodynamic states ahead of the reduced positions
    int n_struct = 0;     // reduced coordinates
    int m_r = 0;          // reduced coordinates of one rotor instance
    int d_r = 0;          // DOFs of one rotor instance
    double n_blades = 0;  // blades of the rotor
};

void put(MatrixXd& c, int row, int col, double value) {
    assert(row >= 1 && row <= c.rows() && col >= 1 && col <= c.cols());
    if (row >= 1 && row <= c.rows() && col >= 1 && col <= c.cols()) c(row - 1, col - 1) = value;
}

void bearing_rows(const linear_model& model, const sensor_list& list, int count, const output_layout& lay,
                  MatrixXd& c) {
    for (int i = 0; i < used(count, list.size()); ++i) {
        const auto& s = list[at(i)];
        const bearing_type& bearing =
            model.substructure(s.substructure_index).body[at(s.body_index - 1)].bearing[at(s.bearing_index - 1)];
        // Order 1 reads the position, order 2 the velocity of the coordinate.
        const int col = lay.n_a + (s.component - 1) * lay.n_struct + s.multiblade_code * lay.m_r + bearing.reduced_index;
        put(c, s.sensor_number, col, s.scale_factor);
    }
}

// Elastic force (stiffness rows 1..3 of the element's six DOFs, row_offset 0)
// or moment (rows 4..6, row_offset 3) per unit reduced coordinate, in kN or
// kNm. A rotor sensor is the multi-blade average over the blades.
void element_load_rows(const linear_model& model, int op, const sensor_list& list, int count, int row_offset,
                       const output_layout& lay, MatrixXd& c) {
    const structural_matrices_type& sm = model.structural_matrices[at(op)];
    for (int i = 0; i < used(count, list.size()); ++i) {
        const auto& s = list[at(i)];
        const sensor_element e = locate(model, s, op);
        const int code = s.multiblade_code;
        const double g = s.substructure_index < 3 ? 1.0 : code == 0 ? 1.0 / lay.n_blades : 1.0 / (0.5 * lay.n_blades);
        const int base = code * lay.d_r + e.element->dof[0] - 1;  // 0-based row of the first of the six DOFs
        const matrix3& t = e.element_state->triad;
        const matrix3& q = e.body_state->triad;
        const auto k = sm.tk_elas.block(base + row_offset, base, 3, 6);
        for (int j = 0; j < e.sub->nphis; ++j) {
            const int kappa = code * lay.m_r + e.sub->first_phi + j;
            const vector3 f = g * (k * sm.phi.block(base, kappa - 1, 6, 1));
            vector3 out;
            if (s.frame_word == "local")
                out = f;
            else if (s.frame_word == "body")
                out = q.transpose() * (t * f);
            else
                out = t * f;
            put(c, s.sensor_number, lay.n_a + kappa, 0.001 * out(s.component - 1));
        }
    }
}

// Position, velocity, acceleration or small rotation of a node of a tower or
// nacelle element. Returns false when a quantity outside 1..4 ends the pass.
bool state_row(const linear_model& model, int op, const multibody::controller_output_sensor_type& s,
               const output_layout& lay, openloop_matrices& om) {
    const structural_matrices_type& sm = model.structural_matrices[at(op)];
    const sensor_element e = locate(model, s, op);
    const int m = e.element->dof[5];  // the Jacobians cover DOFs 1..m
    MatrixXd jt = MatrixXd::Zero(3, m), jr = MatrixXd::Zero(3, m);
    if (s.substructure_index == 1) {
        const element_state_type& es = *e.element_state;
        const matrix3& t = es.triad;
        const element_deflection d = steady_state_nodal_dofs(es);
        const double z = s.relative_position;
        Eigen::Matrix<double, 6, 1> u;
        matrix3 ru;
        Eigen::Matrix<double, 6, 6> ne;
        steady_state_deflection(element_shape(*e.element, z), (e.element->length + d(5)) * z, d, u, ru, ne);
        const vector3 p = u.head<3>();  // the point from the element's first node, element axes
        matrix3 r = matrix3::Identity();
        if (s.frame_word == "local")
            r = t.transpose();
        else if (s.frame_word == "body")
            r = e.body_state->triad.transpose();
        // DOFs before the element move it rigidly: the point moves with the
        // element frame (dT p) and its first node (dx), and the frame turns
        // by psi in element axes (T + dT = T (I + [psi]x)), R T psi in the
        // output axes.
        const element_derivative_table& tab = es.derivatives;
        for (int j = std::max(1, tab.first_dof); j <= std::min(e.element->dof[0] - 1, tab.last_dof); ++j) {
            const derivative_record rec = element_first_derivative(*e.state, es, j);
            const matrix3 mj = triad_part(rec);
            jt.col(j - 1) = r * (mj * p + position_part(rec));
            jr.col(j - 1) = r * t * numerics::linear_euler_angles(mj, t);
        }
        // The element's own end-node DOFs deflect the point within the
        // element; they add no rotation of the element frame.
        for (int l = 0; l < 6; ++l) jt.col(e.element->dof[at(l)] - 1) = r * t * ne.block<3, 1>(0, l);
    } else {
        numerics::log("*** ERROR *** Only isubs = 1 output sensors supported");
    }
    const int row = s.sensor_number - 1;
    const auto phi = sm.phi.topRows(m);
    const int k = s.component - 1;
    switch (s.state_quantity) {
        case 1:
        case 2:
        case 4: {
            const MatrixXd& jac = s.state_quantity == 4 ? jr : jt;
            const int offset = lay.n_a + (s.state_quantity == 2 ? lay.n_struct : 0);
            for (int j = 0; j < e.sub->nphis; ++j) {
                const int kappa = s.multiblade_code * lay.m_r + e.sub->first_phi + j;
                om.C->coeffRef(row, offset + kappa - 1) += jac.row(k).dot(phi.col(kappa - 1));
            }
            return true;
        }
        case 3: {
            // The reduced accelerations are the last n_struct rows of the
            // first-order system.
            const Eigen::RowVectorXd pk = jt.row(k) * phi;
            const auto acc = [&](const MatrixXd& x) { return pk * x.bottomRows(lay.n_struct); };
            om.C->row(row) = acc(*om.A);
            om.D->row(row) = acc(*om.B);
            om.Dv->row(row) = acc(*om.Bv);
            om.Dv_loc_v->row(row) = acc(*om.Bv_loc_v);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

void setup_input_matrices(linear_model& model, input_matrices& inputs, int op,
                          const multibody::controller_input_channels& channels, run_flags& flags) {
    setup_bearing_moment_tmat(model, op);
    const linear_model_dimensions& d = model.dimensions;
    const int nu = std::max(d.ndim_u, 0);
    inputs.TB.setZero(std::max(d.ndofs, 0), nu);
    inputs.TB3.setZero(std::max(d.ndofs3 + d.ndofs_esys, 0), nu);
    input_checker check(nu, flags);

    const MatrixXd& tmat = model.bearing_moment_tmat;
    const int nb = model.substructure(3).nbearings;
    for (int i = 0; i < used(channels.bearing_input_count, channels.bearing_inputs.size()); ++i) {
        const auto& in = channels.bearing_inputs[at(i)];
        const int col = in.multiblade_code * nb + in.bearing_number;
        if (!check.usable("Bearing", in.input_number, "bearing column", col, static_cast<int>(tmat.cols()))) continue;
        const auto rows = std::min(tmat.rows(), inputs.TB.rows());
        inputs.TB.col(in.input_number - 1).head(rows) = tmat.col(col - 1).head(rows);
    }
    unit_load_columns(channels.force_inputs, channels.force_input_count, "Body force", inputs.TB, check);
    unit_load_columns(channels.moment_inputs, channels.moment_input_count, "Body moment", inputs.TB, check);
    for (int i = 0; i < used(channels.esys_force_input_count, channels.esys_force_inputs.size()); ++i) {
        const auto& in = channels.esys_force_inputs[at(i)];
        if (!check.usable("External system force", in.input_number, "external-system DOF", in.esys_dof,
                          d.ndofs_esys))
            continue;
        inputs.TB3(d.ndofs3 + in.esys_dof - 1, in.input_number - 1) = 1.0;
    }
    const MatrixXd& r7 = model.aero_matrices.R7;
    for (int i = 0; i < used(channels.flap_input_count, channels.flap_inputs.size()); ++i) {
        const auto& in = channels.flap_inputs[at(i)];
        if (!check.usable("Flap angle", in.input_number, "flap column", in.flap_column, static_cast<int>(r7.cols())))
            continue;
        const auto rows = std::min(r7.rows(), inputs.TB.rows());
        inputs.TB.col(in.input_number - 1).head(rows) = r7.col(in.flap_column - 1).head(rows);
    }
}

void setup_output_matrices(const linear_model& model, openloop_matrices& om, int op, int n_struct,
                           const multibody::controller_output_sensors& sensors, int inflow_model,
                           const run_flags& flags) {
    assert(om.A && om.B && om.Bv && om.Bv_loc_v && om.C && om.D && om.Dv && om.Dv_loc_v);
    const linear_model_dimensions& d = model.dimensions;
    if (flags.blade_only) {
        // The blade's A holds one blade's aerodynamic states, the sensors'
        // columns count the whole rotor's.
        om.C->setZero();
        om.D->setZero();
        om.Dv->setZero();
        if (d.ndim_y > 0) numerics::log("*** WARNING *** Output sensors are not formed for the isolated blade");
        return;
    }
    output_layout lay;
    lay.n_a = d.naerostates_ds;
    if (inflow_model != 0) {
        lay.n_a += d.ninflow;
        om.C->resize(std::max(d.ndim_y, 0), std::max(lay.n_a + 2 * n_struct, 0));
    }
    om.C->setZero();
    om.D->setZero();
    om.Dv->setZero();
    lay.n_struct = n_struct;
    lay.m_r = model.substructure(3).nphis;
    lay.d_r = model.substructure(3).ndofs;
    lay.n_blades = d.nblades_real;

    bearing_rows(model, sensors.bearing_outputs, sensors.bearing_output_count, lay, *om.C);
    element_load_rows(model, op, sensors.force_outputs, sensors.force_output_count, 0, lay, *om.C);
    element_load_rows(model, op, sensors.moment_outputs, sensors.moment_output_count, 3, lay, *om.C);
    for (int i = 0; i < used(sensors.state_output_count, sensors.state_outputs.size()); ++i) {
        if (!state_row(model, op, sensors.state_outputs[at(i)], lay, om)) break;
    }
}

}  // namespace computation
