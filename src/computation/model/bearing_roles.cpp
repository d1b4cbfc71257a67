/*
 * Turns the multibody model's bearing constraints and external systems into bearing records, DOF
 * counts and selection matrices of the linear model. The functions share one translation_context,
 * so what one writes is what another reads. count_external_systems sets the system and interface
 * DOF counts from which fill_external_system_selections derives its matrix shapes, so it has to
 * run first. make_bearings fills the bearing list of one body per call, and identify_bearing_roles
 * later reads the first entry of those lists.
 */
#include "computation/model/bearing_roles.hpp"

#include <string_view>

#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace computation {

namespace {

// Fills one bearing from its constraint; `actuated` is true for bearing2.
void fill_bearing(bearing_type& bearing, const multibody::bearing_input_base& input, bool actuated,
                  const multibody::substructure_input_type& definition) {
    // Exactly 0.99 or -0.99 fails, and so does a NaN, since both comparisons are then false. A
    // vector with z = -1 gives axis_sign -1, so the sense of rotation lives in the sign while the
    // axis number stays 3.
    const double z = input.bearing_vector[2];
    if (z > 0.99) {
        bearing.axis_sign = 1.0;
    } else if (z < -0.99) {
        bearing.axis_sign = -1.0;
    } else {
        fail_translation("Error: Bearings must be in the z-direction and bearing '" +
                         std::string(numerics::trim_trailing_blanks(input.name)) + "' is not.");
    }
    bearing.axis = 3;
    bearing.name = input.name.substr(0, 64);
    // The last test keeps a blank actuator name from matching a bearing whose own name is blank.
    const bool is_actuator =
        numerics::trim_trailing_blanks(input.name) == numerics::trim_trailing_blanks(definition.actuator_body_name) &&
        !numerics::trim_trailing_blanks(definition.actuator_body_name).empty();
    // The actuator test comes first, so a bearing1 constraint that carries the actuator's name
    // also becomes kind 2. A frequency of 1.5 is stored as 2 pi times 1.5, about 9.42.
    if (is_actuator) {
        bearing.kind = 2;
        bearing.actuator_parameters = {2.0 * translation_pi * definition.actuator_frequency,
                                       definition.actuator_damping};
    } else if (actuated) {
        // A prescribed bearing without its own actuator: 100 Hz, damping ratio 0.7.
        bearing.kind = 2;
        bearing.actuator_parameters = {200.0 * translation_pi, 0.7};
    } else {
        bearing.kind = 1;
        bearing.actuator_parameters.clear();
    }
}

}  // namespace

void make_bearings(translation_context& context, int substructure, const std::string& previous_name,
                   body_type& body) {
    body.nbearings = 0;
    body.bearing.clear();
    const auto& input = context.model.topology->constraint_input;
    if (!input) return;
    // Substructure numbers start at 1, so substructure 1 reads entry 0.
    const auto& definition = context.model.korvalin2.substructure_inputs[static_cast<std::size_t>(substructure - 1)];
    const std::string_view previous = numerics::trim_trailing_blanks(previous_name);
    const std::string_view current = numerics::trim_trailing_blanks(body.name);
    auto belongs = [&](const multibody::bearing_input_base& b) {
        return numerics::trim_trailing_blanks(b.mbdy1) == previous &&
               numerics::trim_trailing_blanks(b.mbdy2) == current;
    };
    // The declared count is held between zero and the entries really present: a count of 5 with 3
    // entries gives 3, and a negative count gives 0.
    const auto n1 = std::min(static_cast<std::size_t>(std::max(input->n_bearing1, 0)), input->bearing1.size());
    const auto n2 = std::min(static_cast<std::size_t>(std::max(input->n_bearing2, 0)), input->bearing2.size());
    // The matches are counted before the list is sized. The filling loops below apply the same
    // test over the same ranges, so `next` ends at nbearings and stays inside the list.
    for (std::size_t k = 0; k < n1; ++k) body.nbearings += belongs(input->bearing1[k]) ? 1 : 0;
    for (std::size_t k = 0; k < n2; ++k) body.nbearings += belongs(input->bearing2[k]) ? 1 : 0;
    body.bearing.assign(static_cast<std::size_t>(body.nbearings), bearing_type{});
    std::size_t next = 0;
    // The bearing1 matches go in before the bearing2 matches. This order decides which bearing is
    // front(), the one identify_bearing_roles uses.
    for (std::size_t k = 0; k < n1; ++k) {
        if (belongs(input->bearing1[k])) fill_bearing(body.bearing[next++], input->bearing1[k], false, definition);
    }
    for (std::size_t k = 0; k < n2; ++k) {
        if (belongs(input->bearing2[k])) fill_bearing(body.bearing[next++], input->bearing2[k], true, definition);
    }
}

void count_external_systems(translation_context& context) {
    linear_model_dimensions& d = context.result.dimensions;
    const auto& systems = context.model.external_loads.external_systems;
    d.nesys = systems.nesys;
    d.ndofs_esys = 0;
    d.nesys_interface_dofs = 0;
    for (std::int32_t i = 0; i < systems.nesys && static_cast<std::size_t>(i) < systems.systems.size(); ++i) {
        const auto& system = systems.systems[static_cast<std::size_t>(i)];
        const std::string name(numerics::trim_trailing_blanks(system.name));
        numerics::log_text(numerics::format_text("(A,A,A,I3,A,I3,A,I3)",
                                                 {std::string(" External system: "), name, std::string(", NQ: "),
                                                  static_cast<long long>(system.NQ), std::string(", NR:"),
                                                  static_cast<long long>(system.NR), std::string(", NDOF:"),
                                                  static_cast<long long>(system.NDOF)}));
        // The check follows the log line, so the log already shows the NDOF of the system that
        // fails.
        if (system.NDOF < 6) {
            fail_translation("Error: External system " + name + " has fewer than 6 degrees of freedom.");
        }
        d.ndofs_esys += system.NDOF;
        d.nesys_interface_dofs += 6;
    }
    // Interface DOFs are shared with the structure and must not be counted twice. With ndofs3 = 30
    // and one system of 10 DOFs, ndofs is 30 + 10 - 6 = 34.
    d.ndofs = d.ndofs3 + d.ndofs_esys - d.nesys_interface_dofs;
    d.nphis = d.nphis3 + d.ndofs_esys - d.nesys_interface_dofs;

    const auto& input = context.model.topology ? context.model.topology->constraint_input : nullptr;
    // A model without topology or constraint input counts as having no fix0 constraint, so its
    // base is not fixed.
    if (!input || input->n_fix0 <= 0) {
        numerics::log("No fix0 constraint found");
        context.result.base_fixed = k_false;
    } else {
        context.result.base_fixed = k_true;
    }
}

void fill_external_system_selections(translation_context& context) {
    linear_model& lm = context.result;
    const linear_model_dimensions& d = lm.dimensions;
    // The selections exist whenever the full system does (external-system
    // DOFs or a rotor of other than three blades) and are filled whenever they
    // exist: zero selections would zero every matrix carried through them.
    const Eigen::Index structural = d.ndofs_n;
    const Eigen::Index full = structural + d.ndofs_esys;
    const Eigen::Index interface = d.nesys_interface_dofs;
    // The shapes are compared in full so that the writes below stay in bounds. With 30 structural
    // DOFs and one system of 10, the independent selection is 40 by 34 and the dependent one 40 by
    // 6.
    const bool exist = lm.independent_dof_selection.rows() == full &&
                       lm.independent_dof_selection.cols() == full - interface &&
                       lm.dependent_dof_selection.rows() == full && lm.dependent_dof_selection.cols() == interface;
    if (exist) {
        lm.independent_dof_selection.setZero();
        lm.dependent_dof_selection.setZero();
        lm.esys_constraint_matrix.setZero();
        for (Eigen::Index i = 0; i < structural; ++i) lm.independent_dof_selection(i, i) = 1.0;
        // The interface DOFs come first among a system's DOFs and have no
        // column of their own.
        for (Eigen::Index j = 0; j < d.ndofs_esys - interface; ++j) {
            // With the same 30 and 10 DOFs, rows 30 to 35 are skipped as interface DOFs and rows
            // 36 to 39 take columns 30 to 33.
            lm.independent_dof_selection(structural + interface + j, structural + j) = 1.0;
        }
        // Without systems to couple the transformation is the selection;
        // the structural assembly forms it anew when systems are coupled.
        if (d.nesys == 0 && lm.dof_transformation.rows() == full && lm.dof_transformation.cols() == full) {
            lm.dof_transformation = lm.independent_dof_selection;
        }
    }
    if (d.nesys == 0) return;
    for (const auto& coupling : context.model.constraints.dll_constraints) {
        numerics::log("External system constraint");
        if (!coupling.body_names.empty() && !coupling.body_nodes.empty()) {
            numerics::log(numerics::trim_trailing_blanks(coupling.body_names.front()), coupling.body_nodes.front());
        }
        if (!coupling.esys_names.empty() && !coupling.esys_nodes.empty()) {
            numerics::log(numerics::trim_trailing_blanks(coupling.esys_names.front()), coupling.esys_nodes.front());
        }
        if (exist) {
            // Each coupling writes the same ones, so several couplings give the same result as
            // one. Without a coupling the dependent selection stays zero.
            for (Eigen::Index j = 0; j < interface; ++j) lm.dependent_dof_selection(structural + j, j) = 1.0;
        }
    }
}

void identify_bearing_roles(translation_context& context) {
    linear_model& lm = context.result;
    // The members are references, so writing through a role sets the fields of the linear model
    // itself.
    struct role {
        logical& present;
        std::int32_t& dof;
        const char* label;
    };
    const role roles[3] = {{lm.yaw_bearing_present, lm.yaw_bearing_dof, "Yaw bearing:   "},
                           {lm.shaft_bearing_present, lm.shaft_bearing_dof, "Shaft bearing: "},
                           {lm.pitch_bearing_present, lm.pitch_bearing_dof, "Pitch bearing: "}};
    for (int s = 1; s <= 3; ++s) {
        const role& r = roles[s - 1];
        r.present = k_false;
        for (const body_type& body : lm.substructure(s).body) {
            if (body.nbearings < 1) continue;
            r.present = k_true;
            // A later body with bearings overwrites the DOF of an earlier one. fill_bearing does
            // not set dof_index, so it must have been assigned before this runs. Without a bearing
            // the role's DOF keeps its old value and only `present` is cleared.
            r.dof = body.bearing.front().dof_index;
            numerics::log(r.label, numerics::trim_trailing_blanks(body.bearing.front().name));
        }
    }
}

}  // namespace computation
