/*
 * Fills the turbine view's drawing data from the model's reference state. compute_drawing_scales
 * finds where the tower ends and derives two lengths; build_node_tables then turns these and the
 * aerodynamic sections into one node list per body. Tower and shaft widths are multiples of
 * hub_distance, so the scales must be in the model before the tables are built, while rotor widths
 * come from chords. The local helpers place end points and nodes on elements, and
 * build_view_tables runs the whole sequence.
 */
#include "computation/model/node_tables.hpp"

#include <algorithm>
#include <cmath>

#include "computation/model/dof_numbering.hpp"

namespace computation {

namespace {

// Width factors of the drawn tower (times two hub distances): the first
// tower body narrows from its base ratio to the top ratio.
constexpr double tower_top_ratio = 0.3;
constexpr double shaft_width_factor = 0.16;
constexpr double blade_tip_width = 0.0001;
constexpr double tower_turn_limit_deg = 20.0;

vector3 element_end(const element_state_type& es, const element_type& element) {
    return es.position + element.length * es.triad.col(2);
}

// The end point of the last element of body b (1-based) of a substructure
// at point 0; the body's start when it has no element.
vector3 body_end(const substructure_type& sub, std::size_t b) {
    const body_state_type& state = sub.state[0].body[b - 1];
    const body_type& body = sub.body[b - 1];
    if (body.element.empty()) return state.position;
    return element_end(state.element.back(), body.element.back());
}

// A node on element e (1-based) at relative position r (0 or 1).
node_type node_on(const translation_context& context, const body_type& body, std::int32_t e, double r) {
    node_type node;
    node.element = e;
    const element_type& element = body.element[static_cast<std::size_t>(e - 1)];
    node.z = r * element.length;
    // The shape function service is optional: when it is not set, node.shape keeps its default and
    // only element and z are filled.
    if (context.services.shape_function) context.services.shape_function(element, r, node.shape);
    return node;
}

// Node 1 at the first node of element 1, then the end node of every element.
body_nodes_type nodes_along(const translation_context& context, const body_type& body) {
    body_nodes_type table;
    if (body.nelem < 1) return table;
    table.nnodes = body.nelem + 1;
    // From here on the end of element e sits at index e, which lets the tower loop pair node i
    // with element[i - 1]. Three elements give four nodes.
    table.node.push_back(node_on(context, body, 1, 0.0));
    for (std::int32_t e = 1; e <= body.nelem; ++e) table.node.push_back(node_on(context, body, e, 1.0));
    return table;
}

}  // namespace

void compute_drawing_scales(linear_model& model) {
    const substructure_type& ground = model.substructure(1);
    const substructure_type& shaft = model.substructure(2);
    model.tower_top_body = 0;
    if (!ground.body.empty() && !ground.body.front().element.empty()) {
        const vector3 a = ground.state[0].body.front().element.front().triad.col(2);
        const double limit = tower_turn_limit_deg * translation_deg_to_rad;
        for (std::size_t b = 2; b <= ground.body.size(); ++b) {
            const body_state_type& state = ground.state[0].body[b - 1];
            if (state.element.empty()) continue;
            // Rounding can push the dot product of two unit vectors just past 1, where acos yields
            // NaN; the clamp keeps the angle defined.
            const double angle = std::acos(std::clamp(a.dot(state.element.front().triad.col(2)), -1.0, 1.0));
            // There is no break, so a later turned body overrides an earlier one: if bodies 3 and
            // 4 both exceed the limit, the result is 3, the body before the last turned one.
            if (angle > limit) model.tower_top_body = static_cast<std::int32_t>(b - 1);
        }
    }
    // The end points below need a body in both substructures; without one, both lengths are zero
    // and so are the widths scaled by them.
    if (ground.body.empty() || shaft.body.empty()) {
        model.hub_distance = 0.0;
        model.nacelle_extent = 0.0;
        return;
    }
    const std::size_t top = model.tower_top_body > 0 ? static_cast<std::size_t>(model.tower_top_body) : ground.body.size();
    const vector3 pt = body_end(ground, top);
    const vector3 pn = body_end(ground, ground.body.size());
    const vector3 q = body_end(shaft, shaft.body.size());
    // q is expressed in the shaft's own frame, so it is turned by the shaft triad and added to the
    // end of the ground substructure, where the shaft starts.
    const vector3 ps = pn + shaft.triad * q;
    model.hub_distance = (pt - ps).norm();
    // Without a turned body pt and pn are the same point, and the extent is zero.
    model.nacelle_extent = model.hub_distance - (pn - ps).norm();
}

void build_node_tables(translation_context& context) {
    linear_model& lm = context.result;
    const double h = lm.hub_distance;

    substructure_type& ground = lm.substructure(1);
    ground.node_table.assign(ground.body.size(), body_nodes_type{});
    for (std::size_t b = 0; b < ground.body.size(); ++b) {
        const body_type& body = ground.body[b];
        body_nodes_type table = nodes_along(context, body);
        const double w0 = b == 0 ? lm.tower_base_ratio : tower_top_ratio;
        const double total = body.element.empty() ? 0.0 : body.element.back().curve_s;
        for (std::size_t i = 0; i < table.node.size(); ++i) {
            double ratio;
            if (i == 0) {
                ratio = w0;
            } else if (i + 1 == table.node.size()) {
                ratio = tower_top_ratio;
            } else {
                // Only inner nodes get here, so a body with one element never divides by total.
                // With w0 = 0.4 and a node at curve_s 30 of 60, the ratio is 0.4 - 0.1 * 0.5 =
                // 0.35 and the width 0.7 h.
                ratio = w0 + (tower_top_ratio - w0) * body.element[i - 1].curve_s / total;
            }
            table.node[i].width = 2.0 * h * ratio;
        }
        ground.node_table[b] = std::move(table);
    }

    substructure_type& shaft = lm.substructure(2);
    shaft.node_table.assign(shaft.body.size(), body_nodes_type{});
    for (std::size_t b = 0; b < shaft.body.size(); ++b) {
        body_nodes_type table = nodes_along(context, shaft.body[b]);
        for (node_type& node : table.node) node.width = shaft_width_factor * h;
        shaft.node_table[b] = std::move(table);
    }

    substructure_type& rotor = lm.substructure(3);
    rotor.node_table.assign(rotor.body.size(), body_nodes_type{});
    if (rotor.body.empty()) return;
    const body_aero_type& aero = rotor.body_aero.back();
    const double c1 = aero.section.empty() ? 0.0 : aero.section.front().chord;
    for (std::size_t b = 0; b + 1 < rotor.body.size(); ++b) {
        body_nodes_type table = nodes_along(context, rotor.body[b]);
        for (node_type& node : table.node) node.width = c1;
        rotor.node_table[b] = std::move(table);
    }
    const body_type& blade = rotor.body.back();
    body_nodes_type& table = rotor.node_table.back();
    const std::size_t ns = aero.section.size();
    // Two extra slots frame the sections, index 0 for the root and ns + 1 for the tip, so section
    // k goes to index k + 1. The root is filled after the sections because it copies from the
    // first one's node.
    table.nnodes = static_cast<std::int32_t>(ns + 2);
    table.node.assign(ns + 2, node_type{});
    for (std::size_t k = 0; k < ns; ++k) {
        const body_aero_section_type& section = aero.section[k];
        node_type& node = table.node[k + 1];
        node.element = section.element;
        const element_type& element = blade.element[static_cast<std::size_t>(section.element - 1)];
        node.z = section.zrel * element.length;
        if (context.services.shape_function) context.services.shape_function(element, section.zrel, node.shape);
        node.thickness = section.thickness;
        node.width = section.chord;
        node.offset = section.chord_point;
        node.section_triad = section.section_triad;
    }
    if (blade.nelem < 1) return;
    node_type root = node_on(context, blade, 1, 0.0);
    root.width = c1;
    // With no sections, index 1 is the tip's slot, so there is no offset or triad to copy.
    if (ns >= 1) {
        root.offset = table.node[1].offset;
        root.section_triad = table.node[1].section_triad;
    }
    table.node.front() = root;
    node_type tip = node_on(context, blade, blade.nelem, 1.0);
    tip.width = blade_tip_width;
    table.node.back() = tip;
}

void build_view_tables(translation_context& context) {
    linear_model& lm = context.result;
    set_first_aero_sections(lm, lm.dimensions.naerosections);
    compute_drawing_scales(lm);
    build_node_tables(context);
}

}  // namespace computation
