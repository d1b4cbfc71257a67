/*
 * Assembles the linear model of one operational point by calling the structural, aerodynamic,
 * reduction, input/output and controller steps in a fixed order. The state counts are settled
 * first, because later steps read them from model.dimensions, and in closed loop the controller
 * numbering is settled with them. Results go into the model and into total_system, which carries
 * the controller regions and the flag for reported inputs from one call to the next. Input
 * matrices are brought to system DOFs before the open-loop system takes them, and the closed loop
 * is formed last from the finished open-loop and controller matrices.
 */
#include "computation/system/model_total_system.hpp"

#include <algorithm>
#include <string>

#include "computation/aerodynamics/model_aerodynamic_force.hpp"
#include "computation/structural/model_bearing_moment.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace computation {

namespace {

// Narrows the settings to what the structural steps read. The error, esys and newmark pointers are
// passed on, not owned, so they must outlive the assembly; blade_only comes from the run flags,
// not the settings.
structural_settings structural_part(const total_system_settings& settings, const run_flags& flags) {
    structural_settings s;
    s.blade_only = flags.blade_only;
    s.verbose = settings.verbose;
    s.error = settings.error;
    s.esys = settings.esys;
    s.newmark = settings.newmark;
    return s;
}

// Step 3 (closed loop): the controller regions at the first point, the
// point's region and the controller numbering.
void number_controller(linear_model& model, total_system& system, const total_system_settings& settings,
                       const run_flags& flags) {
    linear_model_dimensions& d = model.dimensions;
    multibody::korvalin2_input* input = settings.controller;
    const int point = flags.current_point.load();
    if (input) {
        // The region analysis runs at counter value 1 only and its result stays in system.regions,
        // so the first point has to be numbered before the others rely on it.
        if (point == 1 && settings.analysis)
            compute_controller_regions(model, input->region_bounds, system.regions, *settings.analysis);
        system.region = controller_region(point, input->region_bounds);
        number_controller_subsystems(*input, system.region, d, system.controller.unlinked_inputs_reported);
    }
    // Per-point controller data bring their own controller.
    if (settings.points && settings.points->from_controller_file) d.ncs = settings.points->controller_states;
    // Summed last, because per-point controller data may just have replaced ncs. With 112
    // open-loop states and 6 controller states, n_cl is 118.
    d.n_cl = d.n_states + d.ncs;
    d.n_ci_co = d.ncontroller_inputs + d.ncontroller_outputs;
}

void count_states(linear_model& model, total_system& system, int n_struct, int n_ds, int n_infl,
                  const total_system_settings& settings, const run_flags& flags) {
    linear_model_dimensions& d = model.dimensions;
    // Assigned rather than added, so repeated calls for a point give the same count. With n_struct
    // 30, n_ds 40 and n_infl 12 the total is 60 + 40 + 12 = 112 under inflow model 2, but 100
    // under model 1.
    d.n_states = 2 * n_struct;
    if (!settings.quasi_steady_airfoil) d.n_states += n_ds;
    if (settings.inflow_model == 2) d.n_states += n_infl;
    // The numbering below adds to these counters, so without the reset each point would continue
    // from the numbers of the one before.
    d.ncs = 0;
    d.nsi = 0;
    d.nso = 0;
    if (flags.closed_loop) number_controller(model, system, settings, flags);
}

}  // namespace

void number_controller_subsystems(multibody::korvalin2_input& input, int region, linear_model_dimensions& dims,
                                  bool& unlinked_reported) {
    auto& list = input.controller_subsystems;
    // A declared count beyond the list is cut to the list size, and a negative count leaves the
    // loop without a pass.
    const int count = std::min<int>(input.controller_subsystem_count, static_cast<int>(list.size()));
    const auto r = static_cast<std::size_t>(region);
    // Collected locally so that one call warns about every unlinked input; setting the caller's
    // flag at once would silence all but the first.
    bool reported = false;
    for (int i = 0; i < count; ++i) {
        multibody::controller_subsystem_type& s = list[static_cast<std::size_t>(i)];
        // Negative counts become 0 here, since they would turn into huge sizes in the casts below.
        // Inputs are also capped, as their names and sources sit in tables of limited width.
        const int n_states = std::max(s.n_states, 0);
        const int n_inputs = std::min(std::max(s.n_inputs, 0), multibody::max_subsystem_connections);
        const int n_outputs = std::max(s.n_outputs, 0);
        s.state_index.assign(static_cast<std::size_t>(n_states * multibody::controller_region_count), 0);
        s.input_index.assign(static_cast<std::size_t>(n_inputs * multibody::controller_region_count), 0);
        s.output_index.assign(static_cast<std::size_t>(n_outputs * multibody::controller_region_count), 0);
        for (auto& row : s.input_source) row.fill(0);

        // Tables are stored region by region with a zero-based region. With 3 states, region 2 and
        // ncs at 4, elements 6 to 8 receive 5, 6 and 7; ncs moves on only after the loop because
        // it is the base of these numbers.
        for (int k = 0; k < n_states; ++k) s.state_index[static_cast<std::size_t>(k + region * n_states)] = dims.ncs + k + 1;
        dims.ncs += n_states;
        for (int k = 0; k < n_inputs; ++k) {
            dims.nsi += 1;
            s.input_index[static_cast<std::size_t>(k + region * n_inputs)] = dims.nsi;
            const std::string wanted(numerics::trim_trailing_blanks(s.input_name[r][static_cast<std::size_t>(k)]));
            // A blank name is a controller input, never a link to a nameless sub-system.
            for (int j = 0; j < count && !wanted.empty(); ++j) {
                if (numerics::trim_trailing_blanks(list[static_cast<std::size_t>(j)].subsystem_name) == wanted) {
                    // Stored from 1, so that 0 can mean no link: a match with the third sub-system
                    // gives 3.
                    s.input_source[r][static_cast<std::size_t>(k)] = j + 1;
                    break;
                }
            }
            if (s.input_source[r][static_cast<std::size_t>(k)] == 0 && !wanted.empty() && !unlinked_reported) {
                numerics::log("*** WARNING *** Controller sub-system " +
                                  std::string(numerics::trim_trailing_blanks(s.subsystem_name)) + ": input",
                              k + 1, "names no sub-system: " + wanted);
                reported = true;
            }
        }
        for (int k = 0; k < n_outputs; ++k) {
            dims.nso += 1;
            s.output_index[static_cast<std::size_t>(k + region * n_outputs)] = dims.nso;
        }
    }
    if (reported) unlinked_reported = true;
}

void setup_total_system_dims(linear_model& model, total_system& system, int n_struct, int n_ds, int n_infl,
                             const total_system_settings& settings, run_flags& flags) {
    count_states(model, system, n_struct, n_ds, n_infl, settings, flags);
}

void transform_input_matrix(const linear_model& model, input_matrices& inputs) {
    const linear_model_dimensions& d = model.dimensions;
    if (d.nblades == d.nblades3 && d.ndofs_esys == 0) return;
    const Eigen::MatrixXd& t = model.dof_transformation;
    Eigen::MatrixXd& tb = inputs.TB;
    Eigen::MatrixXd& tb3 = inputs.TB3;
    const Eigen::Index nu = tb.cols();
    // The product needs T and TB3 to agree in rows, and the copy needs ndofs_n rows in both
    // matrices.
    if (t.rows() != tb3.rows() || tb3.cols() != nu || d.ndofs_n > tb.rows() || d.ndofs_n > tb3.rows()) return;
    tb3.topRows(d.ndofs_n) = tb.topRows(d.ndofs_n);
    // Rows of TB3 below ndofs_n are not overwritten above and enter the product with the values
    // they already hold.
    const Eigen::MatrixXd w = t.transpose() * tb3;
    // The result has as many rows as T has columns, which may differ from TB; TB keeps its size
    // and only the common rows are replaced.
    const Eigen::Index rows = std::min(w.rows(), tb.rows());
    tb.topRows(rows) = w.topRows(rows);
}

void setup_total_system_matrices_3b(linear_model& model, total_system& system, int op, int n_struct, int n_dof,
                                    int n_ds, int n_infl, bool structural_only, bool no_io,
                                    const total_system_settings& settings, run_flags& flags) {
    // Stands in when no controller block is given, so the steps below can take a reference. It is
    // static and constant, so worker threads can share it.
    static const multibody::korvalin2_input no_controller_block;
    const multibody::korvalin2_input& block = settings.controller ? *settings.controller : no_controller_block;
    const structural_settings structural = structural_part(settings, flags);
    // Blade and turbine have separate ready flags, so damping set up for one does not count for
    // the other.
    const bool ready = is_true(flags.blade_only ? model.blade_damping_ready : model.turbine_damping_ready);
    if (!ready) init_struct_damp_rayleigh(model, structural);
    // Counted again even after a separate dimension call, because some callers make none and the
    // controller region can change from point to point.
    count_states(model, system, n_struct, n_ds, n_infl, settings, flags);
    setup_structural_matrices_3b(model, op, structural);
    if (!structural_only) setup_aerodynamic_matrices_3b(model, op, flags.blade_only, settings.inflow_model);
    for (const body_type& body : model.substructure(1).body) {
        for (const bearing_type& bearing : body.bearing)
            if (bearing.kind == 2) setup_second_order_tower_actuator(model, op, bearing);
    }
    for (const body_type& body : model.substructure(3).body) {
        for (const bearing_type& bearing : body.bearing)
            if (bearing.kind == 2) setup_second_order_blade_actuator(model, op, bearing);
    }
    setup_phi_matrix(model, op, n_struct, n_dof, flags);

    openloop_inputs inputs;
    inputs.inflow_model = settings.inflow_model;
    if (!no_io) {
        setup_input_matrices(model, system.inputs, op, block.input_channels, flags);
        transform_input_matrix(model, system.inputs);
        // Taken after the transformation and only when inputs are formed; the pointer refers to
        // the matrix in system, not to a copy.
        inputs.tb = &system.inputs.TB;
        const auto& flaps = block.input_channels.flap_inputs;
        const int count = std::clamp(block.input_channels.flap_input_count, 0, static_cast<int>(flaps.size()));
        for (int i = 0; i < count; ++i) {
            const auto& f = flaps[static_cast<std::size_t>(i)];
            inputs.flap_channels.push_back({f.input_number, f.flap_column});
        }
    }
    setup_openloop_matrices(model, system.openloop, op, n_struct, n_ds, n_infl, structural_only, no_io, inputs,
                            flags);
    if (!no_io)
        setup_output_matrices(model, system.openloop, op, n_struct, block.output_sensors, settings.inflow_model,
                              flags);
    // Follows the output matrices because they belong to the same open-loop object; no_io tells it
    // whether inputs and outputs were formed.
    reduce_aero_states_openloop_matrices(system.openloop, system.quasi_steady, n_struct, n_ds, n_infl, no_io,
                                         settings.quasi_steady_airfoil, settings.inflow_model, model.dimensions,
                                         flags);
    if (!flags.closed_loop) return;
    controller_model controller;
    controller.input = &block;
    if (settings.analysis) {
        controller.constant_power = is_true(settings.analysis->constant_power);
        controller.rotorspeed_gs = is_true(settings.analysis->rotor_speed_gain_scheduling);
    }
    setup_controller_matrices(model, controller, settings.points, op, system.controller, flags);
    setup_closedloop_matrices(model, system.openloop, system.controller, system.closedloop, flags);
}

}  // namespace computation
