#pragma once
// A small hand-built linear model for the turbine-view tests: a tower of one
// body with two elements, a shaft of one body with one element and a bearing
// about its axis, a rotor of one blade body with two elements and one
// aerodynamic section, three blades. Elements run along their third axis.
// Every frame is the identity unless a test turns it, except the rotor's:
// rot1(-pi/2) puts the blades across the shaft, the rotor's second axis along
// minus the shaft axis.
//
// DOFs (1-based): tower element 1 end node 1..6, element 2 end node 7..12;
// shaft bearing 13, shaft element end node 14..19; rotor instance 1: blade
// element 1 end node 20..25, element 2 end node 26..31; instance m lies
// 12 (m - 1) further on, so the frame vector has 19 + 3 * 12 = 55 entries.
//
// Node tables: node 1 at the start of element 1, then one node at the end of
// every element. A node's shape matrix picks the element's first-node
// rotations at its start and the end-node values at its end, which is what
// the beam's shape functions give at the element's two nodes.
#include <Eigen/Dense>

#include <cmath>
#include <numbers>

#include "application/view/turbine_surfaces.hpp"
#include "computation/model/linear_model.hpp"

namespace k2test {

inline constexpr int tower_elements = 2;
inline constexpr double tower_length[2] = {10.0, 8.0};
inline constexpr double shaft_length = 2.0;
inline constexpr double blade_length[2] = {5.0, 4.0};
inline constexpr int shaft_bearing_dof = 13;
inline constexpr int rotor_first_dof = 20;
inline constexpr int rotor_stride = 12;
inline constexpr int frame_dofs = 19 + 3 * rotor_stride;

inline Eigen::Matrix3d rotor_frame() {
    Eigen::Matrix3d f;
    f << 1, 0, 0, 0, 0, 1, 0, -1, 0;   // rot1(-pi/2), exact
    return f;
}

inline computation::node_type fixture_node(int element, double z, bool at_end) {
    computation::node_type node;
    node.element = element;
    node.z = z;
    node.shape.setZero();
    if (at_end) {
        node.shape.block<6, 6>(0, 3).setIdentity();
    } else {
        node.shape.block<3, 3>(3, 0).setIdentity();
    }
    node.thickness = 1.0;
    node.width = 1.0;
    return node;
}

// One body of nelem elements with the given lengths whose end-node DOFs start at first_dof.
inline void add_body(computation::linear_model& model, int s, const double* lengths, int nelem, int first_dof) {
    computation::substructure_type& sub = model.substructure(s);
    computation::body_type body;
    body.nelem = nelem;
    computation::body_nodes_type nodes;
    nodes.node.push_back(fixture_node(1, 0.0, false));
    for (int e = 1; e <= nelem; ++e) {
        computation::element_type element;
        element.length = lengths[e - 1];
        for (int k = 0; k < 6; ++k) element.dof[k] = first_dof + 6 * (e - 1) + k;
        body.element.push_back(element);
        nodes.node.push_back(fixture_node(e, lengths[e - 1], true));
    }
    nodes.nnodes = static_cast<int>(nodes.node.size());
    sub.body.push_back(body);
    sub.node_table.push_back(nodes);
    sub.body_aero.emplace_back();
    sub.nbodies = static_cast<int>(sub.body.size());
    for (computation::steady_state_type& state : sub.state) {
        computation::body_state_type body_state;
        body_state.element.resize(static_cast<std::size_t>(nelem));
        state.body.push_back(body_state);
    }
}

// The fixture with nop operational points (states 0..nop, all undeflected).
inline computation::linear_model small_turbine(int nop = 1) {
    computation::linear_model model;
    model.nop = nop;
    for (int s = 1; s <= 3; ++s) model.substructure(s).state.resize(static_cast<std::size_t>(nop + 1));
    add_body(model, 1, tower_length, 2, 1);
    add_body(model, 2, &shaft_length, 1, 14);
    computation::body_type& shaft = model.substructure(2).body[0];
    computation::bearing_type bearing;
    bearing.axis = 3;
    bearing.dof_index = shaft_bearing_dof;
    shaft.bearing.push_back(bearing);
    shaft.nbearings = 1;
    add_body(model, 3, blade_length, 2, rotor_first_dof);
    computation::substructure_type& rotor = model.substructure(3);
    rotor.ndofs = rotor_stride;
    rotor.relative_triad = rotor_frame();
    // One aerodynamic section at the end of blade element 1 (node 2).
    computation::body_aero_type& aero = rotor.body_aero.back();
    aero.nsections = 1;
    aero.section.resize(1);
    aero.section[0].element = 1;
    for (computation::steady_state_type& state : rotor.state) state.aero_points.assign(1, std::vector<computation::aero_point_type>(1));
    model.dimensions.nblades = 3;
    model.dimensions.nblades_real = 3.0;
    model.dimensions.ndofs = frame_dofs;
    model.dimensions.ndofs_n = frame_dofs;
    model.dimensions.naerosections = 1;
    model.dimensions.naeroforces = 9;
    model.dimensions.naeroforces_n = 9;
    return model;
}

// A square ring of half-width r about the node's section centre: its four
// points average to the centre, and point 1 lies along the section's x axis.
inline void square_rings(application::turbine_geometry& geometry, float r) {
    const int npts = geometry.ring_points;
    for (auto& bodies : geometry.substructure) {
        for (auto& body : bodies) {
            for (int i = 1; i <= body.nodes; ++i) {
                float* ring = body.station_ring(i, npts);
                for (int k = 0; k < npts; ++k) {
                    const double a = 2.0 * std::numbers::pi * k / npts;
                    ring[3 * k] = r * static_cast<float>(std::cos(a));
                    ring[3 * k + 1] = r * static_cast<float>(std::sin(a));
                    ring[3 * k + 2] = 0.0f;
                }
            }
        }
    }
}

}  // namespace k2test
