#pragma once
// Small structures for the load-link tests: a straight body along its z axis
// made of elements of given lengths, dimensioned so that its element end views
// point into its state and load vectors, and load sections on its centre line.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <Eigen/Core>

#include "multibody/body/structure_body.hpp"
#include "multibody/aero/load_section.hpp"

namespace loadtest {

using namespace multibody;

inline element_section_type beam_section() {
    element_section_type s;
    s.m = 100.0;
    s.E = 2.1e11;
    s.G = 8.1e10;
    s.A = 1.0e-2;
    s.Ix = 1.0e-4;
    s.Iy = 2.0e-4;
    s.K = 1.5e-4;
    s.kx = 0.6;
    s.ky = 0.7;
    s.ri_x = 0.1;
    s.ri_y = 0.1;
    return s;
}

// A body whose elements follow one another along its z axis, starting at its
// origin, with the given lengths.
inline structure_body_type straight_body(std::initializer_list<double> lengths) {
    structure_body_type body;
    body.name = "body";
    double z = 0.0;
    for (double length : lengths) {
        beam_element_type& element = body.elements.emplace_back();
        element.geometry.length = length;
        element.geometry.r1 = vector3(0.0, 0.0, z);
        element.geometry.r12 = vector3(0.0, 0.0, length);
        element.geometry.element_frame = matrix3::Identity();
        element.section = beam_section();
        z += length;
    }
    body.n_elements = static_cast<std::int32_t>(body.elements.size());
    std::int32_t counter = 0;
    dimension_body(body, counter);
    return body;
}

// Sections on the centre line (main-body z axis) at the given distances, with
// section axes equal to the main-body axes.
inline std::vector<load_section_type> sections_at(std::initializer_list<double> distances) {
    std::vector<load_section_type> sections;
    for (double d : distances) {
        load_section_type& s = sections.emplace_back();
        s.initial_position = vector3(0.0, 0.0, d);
        s.initial_frame = matrix3::Identity();
        s.initial_frame_t = matrix3::Identity();
        s.distance = d;
    }
    return sections;
}

}  // namespace loadtest
