#include "computation/structural/model_structural_assembly.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "computation/model/dof_numbering.hpp"
#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/model/model_storage.hpp"
#include "computation/model/motion_matrices.hpp"
#include "computation/structural/model_structural_matrices.hpp"
#include "multibody/external/esys_linear_matrices.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/gauss_rules.hpp"
#include "numerics/log.hpp"

namespace computation {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

void raise(const structural_settings& settings) {
    if (settings.error != nullptr) settings.error->store(true, std::memory_order_release);
}

// The derivative tables of the linear model's kinematics for one element at
// one point, as the integration points read them. An element's first
// derivatives are the same at each of its integration points: each is
// formed once per element and kept until the next set_element.
class model_derivative_source final : public point_derivative_source {
public:
    model_derivative_source(const linear_model& model, int isub, const steady_state_type& state)
        : model_(model), isub_(isub), state_(state) {}
    void set_element(const element_state_type& es) {
        es_ = &es;
        formed_.assign(static_cast<std::size_t>(std::max(es.derivatives.last_dof - es.derivatives.first_dof + 1, 0)),
                       false);
        if (first_.size() < formed_.size()) first_.resize(formed_.size());
    }

    void carrier(int k, double* out) const override {
        const derivative_record d = substructure_first_derivative(model_, isub_, k);
        std::copy(d.begin(), d.end(), out);
    }
    void element_first(int k, double* out) const override {
        const int i = k - es_->derivatives.first_dof;
        if (i < 0 || i >= static_cast<int>(formed_.size())) {
            const derivative_record d = element_first_derivative(state_, *es_, k);
            std::copy(d.begin(), d.end(), out);
            return;
        }
        derivative_record& d = first_[static_cast<std::size_t>(i)];
        if (!formed_[static_cast<std::size_t>(i)]) {
            d = element_first_derivative(state_, *es_, k);
            formed_[static_cast<std::size_t>(i)] = true;
        }
        std::copy(d.begin(), d.end(), out);
    }
    void element_second(int j, int k, double* out) const override {
        const derivative_record d = element_second_derivative(state_, *es_, j, k);
        std::copy(d.begin(), d.end(), out);
    }

private:
    const linear_model& model_;
    int isub_;
    const steady_state_type& state_;
    const element_state_type* es_ = nullptr;
    mutable std::vector<derivative_record> first_;  // DOF first_dof + i of the element's table
    mutable std::vector<bool> formed_;
};

// The end-node cross-section of a substructure's last element at point 0, in
// its substructure's coordinates (identity when it has no element).
matrix3 end_section(const substructure_type& sub) {
    if (sub.body.empty() || sub.body.back().element.empty() || sub.state.empty()) return matrix3::Identity();
    const element_state_type& es = sub.state[0].body.back().element.back();
    return es.triad * es.node2_triad;
}

bool configuration_ready(const linear_model& model, bool blade_only) {
    return is_true(blade_only ? model.blade_damping_ready : model.turbine_damping_ready);
}

// Modal damping of every body with target decrements: tuned once per
// translation, then written into C of the point (factor 1/2 for the cyclic
// instances of the rotor).
void body_damping(linear_model& model, int first_sub, structural_matrices_type& sm) {
    for (int s = first_sub; s <= 3; ++s) {
        substructure_type& sub = model.substructure(s);
        for (body_type& body : sub.body) {
            const int f = body.first_dof + body.nbearings;
            const int n = body.last_dof - f + 1;
            if (body.nlog_decrements < 1 || n < 1) continue;
            if (is_true(body.damping_tuning_pending)) {
                body.damping_matrix.setZero(n, n);
                const bool tuned = modal_damping_tuning(sm.tm.block(f - 1, f - 1, n, n), sm.tk_elas.block(f - 1, f - 1, n, n),
                                                        body.nlog_decrements, body.log_decrements.data(),
                                                        body.damping_matrix);
                if (!tuned) {
                    body.damping_matrix.setZero(n, n);
                    body.damping_tuning_failed = k_true;
                }
                body.damping_tuning_pending = k_false;
            }
            if (body.damping_matrix.rows() != n || body.damping_matrix.cols() != n) continue;
            sm.c.block(f - 1, f - 1, n, n) = body.damping_matrix;
            for (int m = 1; m <= sub.nextra_blades; ++m) {
                sm.c.block(f - 1 + m * sub.ndofs, f - 1 + m * sub.ndofs, n, n) = 0.5 * body.damping_matrix;
            }
        }
    }
}

// The external systems' blocks of the full matrices and the coupling of the
// first system to the end node of the first element of the ground-fixed
// substructure's first body.
void external_systems(linear_model& model, int op, const structural_settings& settings) {
    const linear_model_dimensions& d = model.dimensions;
    if (d.nesys <= 0 || settings.esys == nullptr || settings.newmark == nullptr) return;
    multibody::place_esys_matrices(*settings.esys, *settings.newmark, d.ndofs_n, false,
                                   {model.TM_full, model.G_full, model.TK_full, model.TK_ELAS_full});
    if (model.substructure(1).body.empty()) return;
    create_linear_body_motion_matrix(model, 1, op, 1);
    const Eigen::MatrixXd& l = model.substructure(1).state[at(op)].body[0].node_motion_matrix;
    Eigen::MatrixXd& e = model.esys_constraint_matrix;
    const Eigen::Index cols = std::min(l.cols(), e.cols());
    if (e.rows() >= 6 && l.rows() >= 6) {
        e.topLeftCorner(6, cols) = -l.topLeftCorner(6, cols);
        // The plug-ins count rotations about x and z the other way round.
        e.row(3) *= -1.0;
        e.row(5) *= -1.0;
    }
    const Eigen::MatrixXd w = e * model.independent_dof_selection;
    model.dof_transformation = model.independent_dof_selection - model.dependent_dof_selection * w;
}

}  // namespace

void element_shape_function(const element_type& element, double zrel, Eigen::Matrix<double, 6, 9>& shape) {
    const beam_shape_parameters p =
        make_beam_shape_parameters(element.length, element.x_sh, element.y_sh, element.e_modulus, element.g_modulus,
                                   element.i_x, element.i_y, element.k_x, element.k_y, element.area);
    nsb_shape_fcn(p, zrel, shape);
}

std::array<matrix3, 3> substructure_orientations(const linear_model& model) {
    std::array<matrix3, 3> g;
    g[0] = model.substructure(1).relative_triad;
    g[1] = g[0] * end_section(model.substructure(1)) * model.substructure(2).relative_triad;
    g[2] = g[1] * end_section(model.substructure(2)) * model.substructure(3).relative_triad;
    return g;
}

namespace {

// The record a static step writes into when the caller gives one: TK and
// TK_ELAS of the model's size (the other matrices are not read).
structural_matrices_type& static_step_matrices(const linear_model& model, structural_matrices_type& target) {
    const Eigen::Index n = model.dimensions.ndofs;
    for (Eigen::MatrixXd* m : {&target.tk, &target.tk_elas}) {
        if (m->rows() != n || m->cols() != n) m->setZero(n, n);
    }
    return target;
}

}  // namespace

void setup_structural_matrices_3b(linear_model& model, int op, const structural_settings& settings) {
    const bool blade_only = settings.blade_only;
    // A static deflection step forms TK, TK_ELAS and the steady force only:
    // TM, G and C keep what they held, a pending damping tuning stays pending.
    const bool kinetic = !(settings.static_stiffness && blade_only);
    structural_matrices_type& sm = !kinetic && settings.static_target != nullptr
                                       ? static_step_matrices(model, *settings.static_target)
                                       : point_structural_matrices(model, op);
    // Only the entire turbine's matrices of a point are kept: those of the
    // isolated blade (its own frame and damping) are formed afresh, and they
    // replace kept ones, which therefore go.
    if ((sm.status & 1) != 0 && !settings.blade_only) return;
    sm.status = 0;
    sm.system_transformed = k_false;

    std::array<double, 3> x{}, w{};
    numerics::gauss_quadrature_rule(3, 1, 0.0, 0.0, 0, {}, x, w);
    model.steady_structural_force.setZero();
    substructure_type& rotor = model.substructure(3);
    const double omega = rotor.state[at(op)].rotor_speed;
    const bool damping_ready = configuration_ready(model, blade_only);
    if (kinetic) {
        sm.tm.setZero();
        sm.g.setZero();
        const Eigen::MatrixXd& reference = blade_only ? model.blade_damping_reference : model.turbine_damping_reference;
        if (damping_ready && reference.rows() == sm.c.rows() && reference.cols() == sm.c.cols()) {
            sm.c = reference;
        } else {
            sm.c.setZero();
        }
    }
    if (&sm != settings.static_target) {
        sm.tk.setZero();
        sm.tk_elas.setZero();
    } else {
        // The static step writes the blade instances' own blocks alone, and
        // nothing else writes the caller's record: the rest stays zero.
        clear_blade_instance_blocks(rotor, sm.tk);
        clear_blade_instance_blocks(rotor, sm.tk_elas);
    }

    const int first_sub = blade_only ? 3 : 1;
    const std::array<matrix3, 3> frames = substructure_orientations(model);
    point_kinematics pk;
    // The work arrays of the integration points keep their storage from point
    // to point: grown afresh, the largest of them (the rotor's carrier-own
    // pairs) would be reallocated element by element on every call.
    thread_local integration_scratch scratch;
    scratch.second_derivatives = settings.second_derivatives;
    structural_targets out{&sm.tm, &sm.g, &sm.tk, &sm.tk_elas, &model.steady_structural_force};
    for (int s = first_sub; s <= 3; ++s) {
        substructure_type& sub = model.substructure(s);
        const steady_state_type& state = sub.state[at(op)];
        pk.substructure_triad() = blade_only ? model.substructure(3).relative_triad : frames[at(s - 1)];
        model_derivative_source source(model, s, state);
        element_context ec;
        ec.isubs = s;
        ec.rotor_speed = omega;
        ec.n_blades = model.dimensions.nblades_real;
        ec.static_stiffness = !kinetic;
        // The rotor's pairs of inboard DOFs, its carrier pairs and the
        // carrier-own pairs of inboard DOFs are summed over the chain.
        scratch.sum_inboard_pairs = s == 3;
        if (scratch.sum_inboard_pairs) begin_rotor_chain(scratch);
        ec.layout = make_instance_layout(s, sub.ndofs, model.dimensions.nblades_real);
        ec.first_own_dof = sub.first_dof;
        ec.first_visited_dof = blade_only ? rotor.first_dof : 1;
        for (std::size_t b = 0; b < sub.body.size(); ++b) {
            const body_type& body = sub.body[b];
            for (std::size_t e = 0; e < body.element.size(); ++e) {
                const element_type& el = body.element[e];
                const element_state_type& es = state.body[b].element[e];
                if (!beam_section_usable(el.length, el.area, el.g_modulus, el.k_x, el.k_y)) {
                    numerics::log_text(" ERROR: Element " + std::to_string(e + 1) + " of body " + body.name +
                                       " has a zero length, area, shear modulus or shear factor.");
                    raise(settings);
                    continue;
                }
                source.set_element(es);
                for (int k = 0; k < 6; ++k) ec.dof[at(k)] = el.dof[at(k)];
                ec.shape = make_beam_shape_parameters(el.length, el.x_sh, el.y_sh, el.e_modulus, el.g_modulus, el.i_x,
                                                      el.i_y, el.k_x, el.k_y, el.area);
                ec.stiffness = make_section_stiffness(el.e_modulus, el.g_modulus, el.area, el.i_x, el.i_y,
                                                      el.k_torsion, el.k_x, el.k_y);
                ec.inertia = make_section_inertia(el.m, el.x_cg, el.y_cg, el.ri_x, el.ri_y, el.mass_pitch);
                tsb_fcn(ec.shape, ec.t_sb);
                ec.triad = es.triad;
                ec.position = es.position;
                ec.elongation = es.elongation;
                ec.q0 = steady_state_nodal_dofs(es);
                for (int g = 0; g < 3; ++g) {
                    integration_point ip;
                    ip.selector = 1;
                    ip.xi = 0.5 * (x[at(g)] + 1.0);
                    ip.weight = w[at(g)] * el.length / 2.0;
                    setup_structural_matrix(ip, ec, source, pk, scratch, out);
                }
                if (scratch.sum_inboard_pairs) {
                    close_rotor_element(scratch, ec.dof[0] - 1, es.derivatives.triad, es.derivatives.position);
                }
                if (kinetic && !damping_ready) setup_damping_block(ec.layout, ec.dof, el.damping, body.damping_code, sm.tm, sm.tk_elas, sm.c);
                for (const element_mass_type& mass : el.conc_mass) {
                    point_mass_values pm;
                    pm.offset = mass.position;
                    pm.mass = mass.mass;
                    pm.inertia = mass.inertia;
                    integration_point ip;
                    ip.selector = 2;
                    ip.weight = 1.0;
                    ip.xi = mass.zrel;
                    ip.mass = &pm;
                    setup_structural_matrix(ip, ec, source, pk, scratch, out);
                }
            }
        }
        if (scratch.sum_inboard_pairs) add_rotor_chain_pairs(ec, state.dof_generators, source, pk, scratch, out);
    }

    if (kinetic) {
        body_damping(model, first_sub, sm);
        sm.g += sm.c;
        // A blade damping acts on the blade's own rates: the cyclic instances
        // get the rotating-damping stiffness +-Omega C_cyc.
        add_rotating_damping(sm.tk, sm.c, rotor.first_dof, rotor.ndofs, omega);
    }

    if (!blade_only) {
        substructure_type& ground = model.substructure(1);
        for (std::size_t b = 0; b < ground.body.size(); ++b) {
            body_type& body = ground.body[b];
            if (!is_true(body.has_added_mass) || body.added_mass.rows() == 0) continue;
            create_linear_body_motion_matrix(model, 1, op, static_cast<int>(b) + 1);
            const Eigen::MatrixXd& l = ground.state[at(op)].body[b].node_motion_matrix;
            const int f = body.first_dof + body.nbearings;
            const Eigen::Index n = l.cols();
            sm.tm.block(f - 1, f - 1, n, n) += l.transpose() * body.added_mass * l;
        }

        const substructure_type& shaft = model.substructure(2);
        const int d = shaft.last_dof;
        if (d >= 1) {
            const double rotor_inertia = sm.tm(d - 1, d - 1);
            if (settings.verbose > 0) {
                numerics::log_text(numerics::format_text(
                    "(A,E10.5,A)", {std::string("Total rotor inertia "), rotor_inertia, std::string(" kg*m*m")}));
            }
            const int kb = is_true(model.shaft_bearing_present) && model.shaft_bearing_dof > 0
                               ? model.shaft_bearing_dof
                               : shaft.first_dof + 5;
            steady_state_type& rs = rotor.state[at(op)];
            if (kb >= 1 && kb <= sm.tm.rows()) rs.drivetrain_inertia = sm.tm(kb - 1, kb - 1);
            rs.rotor_inertia = rotor_inertia;
        }
        external_systems(model, op, settings);
    }
    if (op > 0 && !blade_only) sm.status = -1;
}

void init_struct_damp_rayleigh(linear_model& model, const structural_settings& settings) {
    if (settings.error != nullptr) settings.error->store(false, std::memory_order_release);
    numerics::log_text("********************* Computing structural damping (Rayleigh) *********************");
    steady_state_type& reference = model.substructure(3).state[0];
    reference.wind_speed = 0.0;
    reference.rotor_speed = 0.0;
    reference.pitch = 0.0;
    structural_matrices_type& sm = point_structural_matrices(model, 0);
    sm.c.setZero();
    // Point 0 is never cached: this rebuilds it with the element blocks.
    logical& flag = settings.blade_only ? model.blade_damping_ready : model.turbine_damping_ready;
    flag = k_false;
    setup_structural_matrices_3b(model, 0, settings);
    bool failed = settings.error != nullptr && settings.error->load(std::memory_order_acquire);
    for (int s = settings.blade_only ? 3 : 1; s <= 3; ++s) {
        for (const body_type& body : model.substructure(s).body) failed = failed || is_true(body.damping_tuning_failed);
    }
    if (failed) {
        numerics::log_text("Error in initiating the strucutral daming model.");
        raise(settings);
        model.blade_damping_ready = k_false;
        model.turbine_damping_ready = k_false;
        return;
    }
    flag = k_true;
    (settings.blade_only ? model.blade_damping_reference : model.turbine_damping_reference) = sm.c;
}

}  // namespace computation
