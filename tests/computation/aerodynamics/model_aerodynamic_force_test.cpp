#include "computation/aerodynamics/model_aerodynamic_force.hpp"

#include <gtest/gtest.h>

namespace computation {
namespace {

matrix3 turn(double angle, const vector3& axis) { return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix(); }

// Sections at s = 2, 5, 9 m on elements 1, 2, 3 of the blade, whose triads
// differ; at operational point 1 the points carry forces, moments and chord
// systems turned about one common axis.
linear_model spanwise_model(int nsections = 3) {
    linear_model lm;
    lm.nop = 1;
    substructure_type& rotor = lm.substructure(3);
    body_aero_type blade;
    blade.nsections = nsections;
    const double s[] = {2.0, 5.0, 9.0};
    for (int k = 0; k < nsections; ++k) {
        body_aero_section_type section;
        section.curve_s = s[k];
        section.element = k + 1;
        section.point = vector3(0.1 * (k + 1), -0.05 * k, 0.0);
        blade.section.push_back(section);
    }
    rotor.body_aero = {blade};
    rotor.state.resize(2);
    steady_state_type& state = rotor.state[1];
    state.body.resize(1);
    for (int e = 0; e < 3; ++e) {
        element_state_type es;
        es.triad = turn(0.2 * e, vector3(0.1, 0.0, 1.0));
        state.body[0].element.push_back(es);
    }
    state.aero_points.assign(1, std::vector<aero_point_type>(static_cast<std::size_t>(nsections)));
    for (int k = 0; k < nsections; ++k) {
        aero_point_type& p = state.aero_points[0][static_cast<std::size_t>(k)];
        p.force = vector3(10.0 * (k + 1), -3.0 * k * k, 1.0);
        p.moment = -2.0 + k;
        p.chord_triad = turn(0.1 + 0.4 * k, vector3(0.2, 0.3, 1.0));
    }
    return lm;
}

TEST(spanwise_interpolation, force_moment_and_chord_system_between_the_points) {
    const linear_model lm = spanwise_model();
    const auto& points = lm.substructure(3).state[1].aero_points[0];
    auto v = [&](int k) {
        const aero_point_type& p = points[static_cast<std::size_t>(k - 1)];
        return Eigen::Vector4d(p.force(0), p.force(1), p.force(2), p.moment);
    };
    struct force_case {
        double s;
        Eigen::Vector4d expected;
        matrix3 chord;
    };
    const vector3 axis(0.2, 0.3, 1.0);
    for (const force_case& c : {force_case{0.0, v(1), points[0].chord_triad},
                                {2.0, v(1), points[0].chord_triad},
                                {3.5, 0.5 * (v(1) + v(2)), turn(0.3, axis)},
                                {5.0, v(2), points[1].chord_triad},
                                {8.0, 0.25 * v(2) + 0.75 * v(3), turn(0.1 + 0.4 * 1.75, axis)},
                                {9.0, v(3), points[2].chord_triad},
                                {30.0, v(3), points[2].chord_triad}}) {
        const std::array<double, 4> f = steady_local_force_moment(lm, 1, c.s);
        EXPECT_LT((Eigen::Vector4d(f[0], f[1], f[2], f[3]) - c.expected).norm(), 1e-13) << c.s;
        EXPECT_LT((interpolated_subloc_chord_system(lm, 1, c.s) - c.chord).norm(), 1e-14) << c.s;
    }
}

TEST(spanwise_interpolation, aerodynamic_centre_in_the_frame_of_an_element) {
    const linear_model lm = spanwise_model();
    const auto& sections = lm.substructure(3).body_aero[0].section;
    const auto& elements = lm.substructure(3).state[1].body[0].element;
    auto e = [&](int k) { return elements[static_cast<std::size_t>(k - 1)].triad; };
    auto p = [&](int k) { return sections[static_cast<std::size_t>(k - 1)].point; };
    struct ac_case {
        double s;
        int element;
        vector3 expected;
    };
    const vector3 p2_in_1 = e(1).transpose() * e(2) * p(2);
    for (const ac_case& c : {ac_case{0.5, 3, p(1)},                                      // below: as stored
                             {2.0, 3, e(3).transpose() * e(1) * p(1)},                   // at the first point
                             {3.5, 1, 0.5 * (p(1) + p2_in_1)},                           // own element: p itself
                             {3.5, 2, e(2).transpose() * e(1) * (0.5 * (p(1) + p2_in_1))},
                             {5.0, 3, e(3).transpose() * e(2) * p(2)},                   // interior point
                             {9.0, 1, p(3)},                                             // last: as stored
                             {12.0, 2, p(3)}}) {
        EXPECT_LT((local_ac_pos(lm, 1, c.element, c.s) - c.expected).norm(), 1e-15) << c.s << " " << c.element;
    }
}

TEST(spanwise_interpolation, a_single_point_holds_everywhere) {
    const linear_model lm = spanwise_model(1);
    const aero_point_type& p = lm.substructure(3).state[1].aero_points[0][0];
    for (double s : {0.0, 1.999, 2.0, 2.001, 40.0}) {
        const std::array<double, 4> f = steady_local_force_moment(lm, 1, s);
        EXPECT_EQ(vector3(f[0], f[1], f[2]), p.force);
        EXPECT_EQ(f[3], p.moment);
        EXPECT_EQ(interpolated_subloc_chord_system(lm, 1, s), p.chord_triad);
    }
    EXPECT_EQ(local_ac_pos(lm, 1, 2, 5.0), lm.substructure(3).body_aero[0].section[0].point);
}

}  // namespace
}  // namespace computation
