#pragma once
// Main bodies written in code for the build and placement tests: a straight
// centre line through given points and uniform section data along it.
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "multibody/body/main_body.hpp"
#include "multibody/body/timoshenko_input.hpp"
#include "multibody/body/c2_def.hpp"
#include "multibody/topology/topology.hpp"

namespace buildtest {

using namespace multibody;

// Section values of a slender steel-like tube: EI = 2e7 N m^2, m = 100 kg/m,
// shear stiff (k G A / (E I / L^2) ~ 1e8) and of small rotary inertia, so that
// it behaves as an Euler-Bernoulli beam.
inline timoshenko_row_type uniform_row(double z) {
    timoshenko_row_type row;
    row.z = z;
    row.m = 100.0;
    row.ri_x = row.ri_y = 0.01;
    row.E = 2.0e11;
    row.G = 8.0e10;
    row.Ix = row.Iy = 1.0e-4;
    row.K = 2.0e-4;
    row.kx = row.ky = 1.0e3;
    row.A = 1.0e-2;
    return row;
}

inline std::shared_ptr<timoshenko_input_type> uniform_sections() {
    auto input = std::make_shared<timoshenko_input_type>();
    input->filename = "in-code";
    input->rows = {uniform_row(0.0), uniform_row(1.0)};
    input->nrows = 2;
    input->length = 1.0;
    return input;
}

inline std::shared_ptr<c2_def_type> centre_line(const std::vector<Eigen::Vector3d>& points) {
    auto c2 = std::make_shared<c2_def_type>();
    c2->nsec = static_cast<std::int32_t>(points.size());
    for (const auto& p : points) {
        c2_section_type section;
        section.position = p;
        section.defined = true;
        c2->sec.push_back(section);
    }
    return c2;
}

// A main body along the body z axis from the origin, `length` long, with
// `nnodes` uniform nodes cut into `nbodies` bodies.
inline main_body_type uniform_main_body(const std::string& name, int nnodes, int nbodies, double length = 10.0,
                                        const std::string& distribution = "auto") {
    main_body_type body;
    body.name = name;
    body.nnodes = nnodes;
    body.nbodies = nbodies;
    body.node_distribution = "uniform";
    body.body_distribution = distribution;
    body.c2_def = centre_line({Eigen::Vector3d::Zero(), Eigen::Vector3d(0.0, 0.0, length)});
    body.timoshenko_input = uniform_sections();
    return body;
}

// A main body whose nodes are the given centre-line sections.
inline main_body_type c2_main_body(const std::string& name, const std::vector<Eigen::Vector3d>& points,
                                   int nbodies = 1) {
    main_body_type body;
    body.name = name;
    body.nbodies = nbodies;
    body.node_distribution = "c2_def";
    body.c2_def = centre_line(points);
    body.nnodes = static_cast<std::int32_t>(points.size());
    body.timoshenko_input = uniform_sections();
    return body;
}

inline topology_type topology_of(std::vector<main_body_type> main_bodies) {
    topology_type topology;
    topology.main_bodies = std::move(main_bodies);
    topology.n_main_bodies = static_cast<std::int32_t>(topology.main_bodies.size());
    return topology;
}

}  // namespace buildtest
