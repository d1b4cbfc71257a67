#pragma once
// Bearings and external systems in the linear model.
//
// A bearing of the linear model is a bearing1 or bearing2 constraint of the
// multibody model that joins the end of the preceding body (in the order of
// the substructure definitions, running on across substructures) to the
// current body. It turns about the body's z axis and adds one DOF.
//
// External systems add their DOFs after the structural ones; six of each
// system are interface DOFs that its coupling ties to a structure node and
// that leave the count of independent DOFs.
#include <string>

#include "computation/model/translation_context.hpp"

namespace computation {

// The bearing rule for `body` of substructure `substructure` (1..3), whose
// preceding main body is `previous_name` (blank before the first body).
// Fails when a bearing's vector has no z component beyond 0.99 in size.
void make_bearings(translation_context& context, int substructure, const std::string& previous_name,
                   body_type& body);

// Stage 15, steps 2 and 3: logs every external system, counts their DOFs
// (ndofs_esys, nesys_interface_dofs, ndofs, nphis) and sets base_fixed from
// the fix0 list. Fails on a system with fewer than six DOFs, which could
// not carry its six interface DOFs.
void count_external_systems(translation_context& context);

// Stage 15, step 5: when the selection matrices exist ((ndofs_n +
// ndofs_esys) rows: external-system DOFs or a rotor of other than three
// blades), fills them: the structural DOFs map to themselves, the
// non-interface system DOFs follow the interface DOFs, the couplings select
// the interface DOFs; esys_constraint_matrix is cleared. Without external
// systems dof_transformation is the independent selection. When the model
// has external systems, each DLL coupling is logged.
void fill_external_system_selections(translation_context& context);

// Stage 15, step 6: the yaw, shaft and pitch bearings (first bearing of the
// last body with bearings in substructures 1, 2, 3), one log line each.
void identify_bearing_roles(translation_context& context);

}  // namespace computation
