#include "computation/aerodynamics/model_aerodynamic_force.hpp"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <complex>
#include <numbers>
#include <string>

#include <atomic>
#include <functional>

#include "computation/aerodynamics/airfoil_lookups.hpp"
#include "computation/aerodynamics/compute_bem_eqs.hpp"
#include "computation/aerodynamics/steady_fixture.hpp"
#include "computation/model/element_systems_update.hpp"
#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/structural/model_bearing_moment.hpp"
#include "computation/structural/model_section_matrices.hpp"
#include "computation/structural/model_shape_functions.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "computation/structural/point_kinematics.hpp"
#include "numerics/gauss_rules.hpp"
#include "numerics/misc_mat_fcn.hpp"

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
        section.chord_point = vector3(0.1 * (k + 1), -0.05 * k, 0.0);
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
    auto p = [&](int k) { return sections[static_cast<std::size_t>(k - 1)].chord_point; };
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
    EXPECT_EQ(local_ac_pos(lm, 1, 2, 5.0), lm.substructure(3).body_aero[0].section[0].chord_point);
}

// ---------------------------------------------------------------------------
// Steady aerodynamic forces on the fixture turbine: a straight blade of 3 m
// on a hub, 8 aerodynamic points, 8 m/s at 16 rad/s.

multibody::analysis_settings no_induction() {
    multibody::analysis_settings s;
    s.induction = k_false;
    s.prandtl_tip_correction = k_false;
    return s;
}

// The section loads as the test interpolates them: linear between the
// points, held beyond the first and the last.
struct load_line {
    std::vector<double> s;
    std::vector<vector3> f;
    std::vector<double> m;
    std::vector<vector3> offset;  // aerodynamic centre from the element axis, element frame
    vector3 force(double x) const { return value(x, f); }
    vector3 centre(double x) const { return value(x, offset); }
    double moment(double x) const { return value(x, m); }
    template <class T>
    T value(double x, const std::vector<T>& v) const {
        if (x <= s.front()) return v.front();
        if (x >= s.back()) return v.back();
        std::size_t k = 0;
        while (s[k + 1] < x) ++k;
        const double w = (x - s[k]) / (s[k + 1] - s[k]);
        return T(v[k] + w * (v[k + 1] - v[k]));
    }
    // Breakpoints of the pieces over [0, length].
    std::vector<double> breaks(double length) const {
        std::vector<double> b{0.0};
        for (double x : s) b.push_back(x);
        b.push_back(length);
        return b;
    }
};

load_line loads_of(const linear_model& lm, int op) {
    load_line l;
    const auto& points = lm.substructure(3).state[static_cast<std::size_t>(op)].aero_points.back();
    for (std::size_t k = 0; k < points.size(); ++k) {
        l.s.push_back(lm.substructure(3).body_aero.back().section[k].curve_s);
        l.f.push_back(points[k].force);
        l.m.push_back(points[k].moment);
        l.offset.push_back(lm.substructure(3).body_aero.back().section[k].chord_point);
    }
    return l;
}

// Simpson's rule on each piece: exact for the quadratic integrands here.
template <class F>
double integral(const std::vector<double>& breaks, F&& g) {
    double sum = 0.0;
    for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
        const double a = breaks[k], b = breaks[k + 1];
        sum += (b - a) / 6.0 * (g(a) + 4.0 * g(0.5 * (a + b)) + g(b));
    }
    return sum;
}

TEST(setup_steadyforce_fext, rotor_loads_are_the_blades_integrals_of_the_section_loads) {
    testing::translated_turbine t = testing::translate_fixture({{8.0, 0.0, 16.0}});
    ASSERT_TRUE(t.model);
    linear_model& lm = *t.model;
    numerics::log_capture quiet;
    ASSERT_TRUE(compute_bem_solution(lm, 1, multibody::steady_state_limits{}, no_induction()));
    setup_steadyforce_fext(lm, 1);
    const steady_state_type& state = lm.substructure(3).state[1];
    const body_type& blade = lm.substructure(3).body.back();
    const double length = blade.element.back().curve_s;
    const load_line l = loads_of(lm, 1);

    // The undeflected blade is straight and untwisted: one element frame E
    // from its root r0, the aerodynamic centres at their offsets from the
    // axis, interpolated linearly between the points.
    const element_state_type& root = state.body.back().element.front();
    const vector3 r0 = root.position;
    const matrix3 frame = root.triad;
    const vector3 t_axis = frame.col(2);
    for (const element_state_type& es : state.body.back().element) ASSERT_NEAR((es.triad - frame).norm(), 0.0, 1e-12);
    const auto centre = [&](double x) { return vector3(r0 + x * t_axis + frame * l.centre(x)); };
    const double nb = 3.0;
    const auto b = l.breaks(length);
    const double thrust = nb * integral(b, [&](double x) { return l.force(x)(1); });
    const double torque = nb * integral(b, [&](double x) {
        const vector3 r = centre(x);
        return l.force(x).dot(vector3::UnitY().cross(r)) + l.moment(x) * t_axis(1);
    });
    EXPECT_GT(thrust, 0.0);
    EXPECT_GT(torque, 0.0);
    EXPECT_NEAR(state.thrust, thrust, 1e-10 * thrust);
    EXPECT_NEAR(state.aero_torque, torque, 1e-10 * torque);
    // Pitch moment: the moment about the blade's own axis (rotor z here).
    const double pitch = integral(b, [&](double x) {
        const vector3 r = centre(x);
        return l.force(x).dot(vector3::UnitZ().cross(r)) + l.moment(x) * t_axis(2);
    });
    EXPECT_NEAR(state.pitch_moment, pitch, 1e-9 * std::abs(pitch) + 1e-12);

    // Standing still in calm air: no load anywhere.
    steady_state_type& calm = lm.substructure(3).state[1];
    calm.wind_speed = 0.0;
    calm.rotor_speed = 0.0;
    ASSERT_TRUE(compute_bem_solution(lm, 1, multibody::steady_state_limits{}, no_induction()));
    setup_steadyforce_fext(lm, 1);
    EXPECT_EQ(lm.steady_aero_force.cwiseAbs().maxCoeff(), 0.0);
    EXPECT_EQ(calm.thrust, 0.0);
    EXPECT_EQ(calm.aero_torque, 0.0);
    EXPECT_EQ(calm.pitch_moment, 0.0);
    EXPECT_EQ(calm.flap_moment, 0.0);
    EXPECT_EQ(calm.edge_moment, 0.0);
}

// TK_SF against a central difference of steady_fext over the blade's own
// DOFs of the undeflected blade, the section forces frozen and their moments
// zero: -3 d(fext_j)/dq_i in the collective block, half of it in the cosine
// and sine blocks. Left out: pairs of two end-node DOFs of one element, whose
// terms from that element's own integration points the stiffness leaves out;
// and columns of the pitch bearing, which the deflection update does not
// move. The axial end-node translations are in: the update stretches the
// element and its points move along it as the shape function says.
TEST(setup_steadyforce_tk, is_minus_the_derivative_of_the_steady_forces_at_frozen_loads) {
    testing::translated_turbine t = testing::translate_fixture({{8.0, 0.0, 16.0}});
    ASSERT_TRUE(t.model);
    linear_model& lm = *t.model;
    numerics::log_capture quiet;
    ASSERT_TRUE(compute_bem_solution(lm, 1, multibody::steady_state_limits{}, no_induction()));
    for (aero_point_type& p : lm.substructure(3).state[1].aero_points.back()) p.moment = 0.0;
    substructure_type& rotor = lm.substructure(3);
    const int first = rotor.first_dof;
    const int n = rotor.ndofs;
    const steady_state_type saved = rotor.state[1];
    std::vector<vector3> offsets;
    for (const auto& section : rotor.body_aero.back().section) offsets.push_back(section.chord_point);
    Eigen::MatrixXd tk;
    const auto fext_at = [&](int i, double h) {
        rotor.state[1] = saved;
        Eigen::VectorXd dq = Eigen::VectorXd::Zero(n);
        dq(i - first) = h;
        update_element_systems_and_states(lm, 3, 1, dq);
        setup_steadyforce_fext(lm, 1);
        return Eigen::VectorXd(lm.steady_aero_force);
    };
    const body_type& blade = rotor.body.back();
    const auto end_node_element = [&](int d) {
        for (std::size_t b = 0; b < rotor.body.size(); ++b) {
            for (std::size_t e = 0; e < rotor.body[b].element.size(); ++e) {
                const auto& dof = rotor.body[b].element[e].dof;
                if (d >= dof[0] && d <= dof[5]) return static_cast<int>(100 * b + e);
            }
        }
        return -1;
    };
    const double h = 1e-6;
    // With the aerodynamic centres off the element axis, and on it. The
    // offset of a point between two sections is re-interpolated across the
    // elements' relative turn in every state (local_ac_pos), which the
    // stiffness, holding it in the element frame, does not follow: with
    // offsets the torsion columns are left out too.
    for (const bool on_axis : {false, true}) {
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            rotor.body_aero.back().section[k].chord_point = on_axis ? vector3::Zero() : offsets[k];
        }
        rotor.state[1] = saved;
        setup_steadyforce_tk(lm, 1, true);
        tk = lm.TK_SF;
        const double scale = tk.cwiseAbs().maxCoeff();
        ASSERT_GT(scale, 0.0);
        int compared = 0;
        for (int i = first; i < first + n; ++i) {
            const dof_map_entry& column = lm.dof_map[static_cast<std::size_t>(i - 1)];
            if (column.kind == dof_bearing) continue;
            if (!on_axis && column.kind == dof_rotation && column.component == 3) continue;
            const Eigen::VectorXd d = (fext_at(i, h) - fext_at(i, -h)) / (2 * h);
            for (int j = first; j <= blade.element.back().dof[5]; ++j) {
                if (end_node_element(j) == end_node_element(i)) continue;
                EXPECT_NEAR(tk(j - 1, i - 1), -3.0 * d(j - 1), 1e-5 * scale) << j << " " << i << " " << on_axis;
                EXPECT_NEAR(tk(j - 1 + n, i - 1 + n), 0.5 * tk(j - 1, i - 1), 1e-12 * scale);
                EXPECT_EQ(tk(j - 1 + 2 * n, i - 1 + 2 * n), tk(j - 1 + n, i - 1 + n));
                ++compared;
            }
        }
        EXPECT_GT(compared, 100);
    }
    // Only the three diagonal instance blocks of the blade are filled.
    Eigen::MatrixXd rest = tk;
    for (int b = 0; b < 3; ++b) rest.block(first - 1 + b * n, first - 1 + b * n, n, n).setZero();
    EXPECT_EQ(rest.cwiseAbs().maxCoeff(), 0.0);

    // The whole turbine: carrier rows take the blade's forces, own rows
    // against carrier columns stay zero, and a second call leaves no trace.
    rotor.state[1] = saved;
    setup_steadyforce_tk(lm, 1, false);
    const Eigen::MatrixXd turbine = lm.TK_SF;
    EXPECT_EQ(turbine.block(first - 1, 0, 3 * n, first - 1).cwiseAbs().maxCoeff(), 0.0);
    EXPECT_GT(turbine.block(0, first - 1, first - 1, 3 * n).cwiseAbs().maxCoeff(), 0.0);
    EXPECT_GT(turbine.block(0, 0, first - 1, first - 1).cwiseAbs().maxCoeff(), 0.0);
    EXPECT_EQ(turbine.block(first - 1, first - 1, 3 * n, 3 * n), tk.block(first - 1, first - 1, 3 * n, 3 * n));
    setup_steadyforce_tk(lm, 1, true);
    EXPECT_EQ(lm.TK_SF, tk);
}

// ---------------------------------------------------------------------------
// Linear aerodynamic matrices.

TEST(force_interpolate, is_linear_between_grid_points_and_flat_beyond) {
    const std::vector<double> y{0.0, 2.0, 5.0, 9.0};
    Eigen::Matrix<double, 3, Eigen::Dynamic> u(3, 4);
    u << 1, 2, 3, 4, -1, 0, 1, 5, 0.5, 0.25, 0.125, 0.1;
    struct row {
        double x;
        vector3 expected;
    };
    const std::vector<row> cases{
        {0.0, u.col(0)},  {2.0, u.col(1)}, {5.0, u.col(2)}, {9.0, u.col(3)},
        {3.5, 0.5 * (u.col(1) + u.col(2))}, {1.0, 0.5 * (u.col(0) + u.col(1))},
        {-1.0, u.col(0)}, {12.0, u.col(3)},
    };
    for (const row& c : cases) EXPECT_LT((force_interpolate(c.x, y, u) - c.expected).norm(), 1e-15) << c.x;
    // A unit table at its own grid point: exactly one.
    Eigen::Matrix<double, 3, Eigen::Dynamic> unit = Eigen::Matrix<double, 3, Eigen::Dynamic>::Zero(3, 4);
    unit(1, 2) = 1.0;
    EXPECT_EQ(force_interpolate(5.0, y, unit), vector3(0, 1, 0));
}

// A load of one value c at every point of the straight untwisted fixture
// blade, spread by the hats of T, is c on the blade between the first and
// the last point, falling linearly to zero at the root and at the tip:
// its resultant on the shaft's axial DOF is -Nb (a_k . e_y) c (tip + s_Ns -
// s_1) / 2 for a force along chord axis k. One point spreads its load over
// the whole blade (tip / 2).
TEST(setup_aero_force_tmat, hat_loads_add_up_to_the_spread_blade_load) {
    for (const std::string sections : {"8", "3"}) {
        testing::translated_turbine t = testing::translate_fixture({{8.0, 0.0, 16.0}}, {}, [&](std::string kmf) {
            const std::size_t at = kmf.find("aerosections 8");
            return kmf.replace(at, 14, "aerosections " + sections);
        });
        ASSERT_TRUE(t.model);
        linear_model& lm = *t.model;
        const body_aero_type& aero = lm.substructure(3).body_aero.back();
        const int ns = aero.nsections;
        if (sections == "3") { EXPECT_EQ(ns, 1); }
        setup_aero_force_tmat(lm, 1, false);
        const auto& points = lm.substructure(3).state[1].aero_points.back();
        const matrix3 chord = points.front().chord_triad;
        for (const aero_point_type& p : points) ASSERT_LT((p.chord_triad - chord).norm(), 1e-12);
        const body_type& shaft = lm.substructure(2).body.back();
        const int a = shaft.element.front().dof[2];
        const vector3 shift = substructure_orientations(lm)[2].transpose() *
                              position_part(substructure_first_derivative(lm, 3, a));
        const double tip = aero.section_s.back();
        const double area = 0.5 * (tip + aero.section.back().curve_s - aero.section.front().curve_s);
        for (int k = 0; k < 2; ++k) {
            double sum = 0.0;
            for (int p = 1; p <= ns; ++p) sum += lm.aero_matrices.T(a - 1, 3 * (p - 1) + k);
            const double expected = -3.0 * chord.col(k).dot(vector3(0, shift.y(), 0)) * area;
            EXPECT_NEAR(sum, expected, 1e-12 * tip) << sections << " " << k;
        }
        EXPECT_NE(lm.aero_matrices.T(a - 1, 1), 0.0);
    }
}

// The steady state of a fixture-turbine point, solved as the steady-state
// worker solves it.
struct solved_point {
    testing::translated_turbine turbine;
    multibody::steady_state_limits limits;
    multibody::analysis_settings settings;
    std::atomic<bool> error{false}, abort{false}, run{true};
    bool blade_only = false;
    explicit solved_point(testing::translated_turbine t) : turbine(std::move(t)) {}
    linear_model& model() { return *turbine.model; }
    bool solve(int op) {
        steady_state_run r;
        r.limits = &limits;
        r.settings = &settings;
        r.error = &error;
        r.abort = &abort;
        r.run = &run;
        r.blade_only = &blade_only;
        numerics::log_capture quiet;
        return compute_steadystate_solution(model(), op, r) == steady_state_outcome::converged;
    }
};

bool all_zero(const Eigen::MatrixXd& m) { return m.size() == 0 || m.cwiseAbs().maxCoeff() == 0.0; }

// The blade's integration points as T (3 per piece) and TK_SF (4 per piece)
// take them: the Gauss-Legendre rule on each piece of an element between its
// aerodynamic points, the steady deflection there, the in-plane offset of the
// aerodynamic centre and the section force.
struct integration_point {
    int element = 0;  // 1-based
    double xi = 0.0, weight = 0.0, s = 0.0;
    Eigen::Matrix<double, 6, 9> n;
    Eigen::Matrix<double, 6, 1> d;
    matrix3 r;
    vector3 a, p, f;
};

std::vector<integration_point> blade_points(const linear_model& lm, int op, int order) {
    std::array<double, 4> gx{}, gw{};
    numerics::gauss_quadrature_rule(order, 1, 0.0, 0.0, 0, {}, gx, gw);
    const substructure_type& rotor = lm.substructure(3);
    std::vector<integration_point> out;
    for (std::size_t e = 0; e < rotor.body.back().element.size(); ++e) {
        const element_type& el = rotor.body.back().element[e];
        const element_state_type& es = rotor.state[static_cast<std::size_t>(op)].body.back().element[e];
        const beam_shape_parameters shape = make_beam_shape_parameters(
            el.length, el.x_sh, el.y_sh, el.e_modulus, el.g_modulus, el.i_x, el.i_y, el.k_x, el.k_y, el.area);
        std::vector<double> breaks{0.0};
        for (const double z : el.aero_z) breaks.push_back(z / el.length);
        breaks.push_back(1.0);
        for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
            for (int g = 0; g < order; ++g) {
                integration_point ip;
                ip.element = static_cast<int>(e) + 1;
                const double h = breaks[k + 1] - breaks[k];
                ip.xi = breaks[k] + 0.5 * (gx[static_cast<std::size_t>(g)] + 1.0) * h;
                ip.weight = 0.5 * gw[static_cast<std::size_t>(g)] * h * el.length;
                ip.s = el.curve_s - el.length + ip.xi * el.length;
                nsb_shape_fcn(shape, ip.xi, ip.n);
                Eigen::Matrix<double, 6, 6> nq;
                steady_state_deflection(ip.n, (el.length + es.elongation) * ip.xi, steady_state_nodal_dofs(es), ip.d,
                                        ip.r, nq);
                ip.a = local_ac_pos(lm, op, ip.element, ip.s);
                ip.a(2) = 0.0;
                ip.p = ip.d.head<3>() + ip.r * ip.a;
                const std::array<double, 4> fm = steady_local_force_moment(lm, op, ip.s);
                ip.f = vector3(fm[0], fm[1], fm[2]);
                out.push_back(ip);
            }
        }
    }
    return out;
}

// The carrier rows of TK_SF and all of T are gathered from sums over the
// blade; here they are formed point by point with the section routines
// (sect_steadyforce_tk, sect_aero_force) and must agree to rounding.
TEST(setup_aerodynamic_matrices_3b, gathered_rows_equal_the_point_by_point_formation) {
    solved_point f(testing::translate_fixture({{8.0, 0.0, 16.0}}));
    ASSERT_TRUE(f.turbine.model);
    ASSERT_TRUE(f.solve(1));
    linear_model& lm = f.model();
    const substructure_type& rotor = lm.substructure(3);
    const steady_state_type& state = rotor.state[1];
    const body_state_type& bs = state.body.back();
    const std::vector<element_type>& elements = rotor.body.back().element;
    const int f0 = rotor.first_dof, n = rotor.ndofs;
    const int ns = lm.dimensions.naerosections, nf = 3 * ns;
    const double nb = lm.dimensions.nblades_real;
    const std::vector<double>& grid = rotor.body_aero.back().section_s;
    ASSERT_GT(f0, 1);
    setup_aerodynamic_matrices_3b(lm, 1, false, 0);

    const matrix3 frame = substructure_orientations(lm)[2];
    point_kinematics pk;
    pk.substructure_triad() = frame;
    // The motion of a point by an own DOF i of the first blade (rotor frame):
    // (d, rho), the move of the point and the turn of the section.
    const auto own_motion = [&](const integration_point& ip, int i) -> std::pair<vector3, vector3> {
        const element_state_type& es = bs.element[static_cast<std::size_t>(ip.element - 1)];
        const element_type& el = elements[static_cast<std::size_t>(ip.element - 1)];
        if (i < el.dof[0]) {
            const derivative_record d = element_first_derivative(state, es, i);
            const matrix3 w = triad_part(d) * es.triad.transpose();
            return {triad_part(d) * ip.p + position_part(d), 0.5 * vector3(w(2, 1) - w(1, 2), w(0, 2) - w(2, 0), w(1, 0) - w(0, 1))};
        }
        const auto col = ip.n.col(3 + i - el.dof[0]);
        const matrix3 dr = numerics::dt_dx_matrix(ip.d.tail<3>(), col.tail<3>());
        const matrix3 w = dr * ip.r.transpose();
        return {es.triad * (col.head<3>() + dr * ip.a),
                es.triad * (0.5 * vector3(w(2, 1) - w(1, 2), w(0, 2) - w(2, 0), w(1, 0) - w(0, 1)))};
    };
    const auto last_dof = [&](const integration_point& ip) { return elements[static_cast<std::size_t>(ip.element - 1)].dof[5]; };

    // TK_SF: carrier row j against own column i of every instance.
    Eigen::MatrixXd tk = Eigen::MatrixXd::Zero(f0 - 1, 3 * n);
    Eigen::Matrix3d o;
    for (const integration_point& ip : blade_points(lm, 1, 4)) {
        for (int j = 1; j < f0; ++j) {
            pk.carrier_orientation_j() = triad_part(substructure_first_derivative(lm, 3, j));
            for (int i = f0; i <= last_dof(ip); ++i) {
                pk.position_derivative_i() = own_motion(ip, i).first;
                sect_steadyforce_tk(pk, 1, 2, ip.f, nb, o);
                for (int b = 0; b < 3; ++b) tk(j - 1, i - f0 + b * n) += ip.weight * o(0, b);
            }
        }
    }
    const Eigen::MatrixXd gathered_tk = lm.TK_SF.block(0, f0 - 1, f0 - 1, 3 * n);
    EXPECT_GT(tk.cwiseAbs().maxCoeff(), 0.0);
    EXPECT_LT((gathered_tk - tk).cwiseAbs().maxCoeff(), 1e-12 * tk.cwiseAbs().maxCoeff());

    // T: the hat of point p at s is linear between its neighbours on the grid.
    const auto hat = [&](int p, double s) {
        const double lo = grid[static_cast<std::size_t>(p - 1)], mid = grid[static_cast<std::size_t>(p)],
                     hi = grid[static_cast<std::size_t>(p + 1)];
        if (s > lo && s <= mid) return (s - lo) / (mid - lo);
        if (s > mid && s < hi) return (hi - s) / (hi - mid);
        return 0.0;
    };
    const std::array<vector3, 3> unit{vector3::UnitX(), vector3::UnitY(), vector3::UnitZ()};
    std::array<matrix3, 3> oc;
    Eigen::MatrixXd t = Eigen::MatrixXd::Zero(lm.aero_matrices.T.rows(), lm.aero_matrices.T.cols());
    for (const integration_point& ip : blade_points(lm, 1, 3)) {
        const element_state_type& es = bs.element[static_cast<std::size_t>(ip.element - 1)];
        pk.position() = es.position + es.triad * ip.p;
        pk.section_triad() = es.triad * ip.r * es.triad.transpose() * interpolated_subloc_chord_system(lm, 1, ip.s);
        for (int j = 1; j < f0; ++j) {
            const derivative_record d = substructure_first_derivative(lm, 3, j);
            const matrix3 w = frame.transpose() * triad_part(d);
            pk.carrier_translation_j() = position_part(d);
            pk.carrier_orientation_j() = triad_part(d);
            pk.rotation_j() = 0.5 * vector3(w(2, 1) - w(1, 2), w(0, 2) - w(2, 0), w(1, 0) - w(0, 1));
            pk.position_derivative_j().setZero();
            for (int c = 0; c < 3; ++c) sect_aero_force(pk, 1, unit[c], unit[c], unit[c], nb, oc[c]);
            for (int p = 1; p <= ns; ++p) {
                const double phi = hat(p, ip.s);
                for (int c = 0; c < 3; ++c) {
                    for (int b = 0; b < 3; ++b) t(j - 1, 3 * (p - 1) + c + b * nf) += ip.weight * phi * oc[c](0, b);
                }
            }
        }
        pk.carrier_translation_j().setZero();
        pk.carrier_orientation_j().setZero();
        for (int i = f0; i <= last_dof(ip); ++i) {
            const auto [d, rho] = own_motion(ip, i);
            pk.position_derivative_j() = d;
            pk.rotation_j() = rho;
            for (int c = 0; c < 3; ++c) sect_aero_force(pk, 2, unit[c], unit[c], unit[c], nb, oc[c]);
            for (int p = 1; p <= ns; ++p) {
                const double phi = hat(p, ip.s);
                for (int c = 0; c < 3; ++c) {
                    for (int b = 0; b < 3; ++b) t(i - 1 + b * n, 3 * (p - 1) + c + b * nf) += ip.weight * phi * oc[c](b, b);
                }
            }
        }
    }
    const Eigen::MatrixXd& gathered_t = lm.aero_matrices.T;
    for (const auto& [rows, count] : {std::pair{0, f0 - 1}, std::pair{f0 - 1, 3 * n}}) {
        const double scale = t.middleRows(rows, count).cwiseAbs().maxCoeff();
        EXPECT_GT(scale, 0.0);
        EXPECT_LT((gathered_t - t).middleRows(rows, count).cwiseAbs().maxCoeff(), 1e-12 * scale) << rows;
    }
}

// The force transformation and the steady forces turn a section by the same
// rotation per DOF: on the deflected blade of a solved point, a unit
// pitching moment at one interior point and nothing elsewhere (a hat load
// between its neighbours, as T spreads it) gives steady forces with
// -3 fext = T's moment column of that point on every DOF of the blade,
// the pitch bearing included.
TEST(setup_aero_force_tmat, moment_columns_are_the_steady_forces_of_unit_moment_hats) {
    solved_point f(testing::translate_fixture({{8.0, 0.0, 16.0}}));
    ASSERT_TRUE(f.turbine.model);
    ASSERT_TRUE(f.solve(1));
    linear_model& lm = f.model();
    const substructure_type& rotor = lm.substructure(3);
    const int f0 = rotor.first_dof, last = rotor.body.back().element.back().dof[5];
    const int ns = lm.dimensions.naerosections;
    ASSERT_GE(ns, 3);
    // The blade is deflected: its end-node turns differ from a linear turn.
    ASSERT_GT(lm.steady_aero_force.cwiseAbs().maxCoeff(), 0.0);
    setup_aero_force_tmat(lm, 1, false);
    const Eigen::MatrixXd tt = lm.aero_matrices.T;
    std::vector<aero_point_type>& points = lm.substructure(3).state[1].aero_points.back();
    bool pitch_seen = false;
    for (int p = 2; p < ns; ++p) {
        for (int k = 0; k < ns; ++k) {
            points[static_cast<std::size_t>(k)].force.setZero();
            points[static_cast<std::size_t>(k)].moment = k + 1 == p ? 1.0 : 0.0;
        }
        setup_steadyforce_fext(lm, 1);
        const Eigen::VectorXd column = tt.col(3 * (p - 1) + 2);
        const double scale = column.segment(f0 - 1, last - f0 + 1).cwiseAbs().maxCoeff();
        ASSERT_GT(scale, 0.0);
        for (int j = f0; j <= last; ++j) {
            // Three and four Gauss points per piece on smooth integrands.
            EXPECT_NEAR(column(j - 1), -3.0 * lm.steady_aero_force(j - 1), 1e-8 * scale) << "point " << p << " DOF " << j;
            if (lm.dof_map[static_cast<std::size_t>(j - 1)].kind == dof_bearing && std::abs(column(j - 1)) > 0.5 * scale)
                pitch_seen = true;
        }
    }
    EXPECT_TRUE(pitch_seen) << "the pitch bearing takes the moment";
}

TEST(setup_aerodynamic_matrices_3b, fixture_turbine_patterns) {
    solved_point f(testing::translate_fixture({{8.0, 0.0, 16.0}}));
    ASSERT_TRUE(f.turbine.model);
    ASSERT_TRUE(f.solve(1));
    linear_model& lm = f.model();
    const substructure_type& rotor = lm.substructure(3);
    const int f0 = rotor.first_dof, n = rotor.ndofs;
    const int ns = lm.dimensions.naerosections;
    const int nf = 3 * ns, nds = 4 * ns;
    const double omega = rotor.state[1].rotor_speed;
    linear_aero_matrices& am = lm.aero_matrices;
    ASSERT_GT(omega, 0.0);

    // Frozen wake: R4 keeps what it held; two calls give identical matrices.
    am.R4.setConstant(3.0);
    for (Eigen::MatrixXd* m : {&am.Gin1, &am.Gin2, &am.Gin5, &am.Gin6, &am.Gin7, &am.F4}) m->setConstant(2.0);
    setup_aerodynamic_matrices_3b(lm, 1, false, 0);
    const linear_aero_matrices first = am;
    setup_aerodynamic_matrices_3b(lm, 1, false, 0);
    EXPECT_EQ(am.T, first.T);
    EXPECT_EQ(am.F1, first.F1);
    EXPECT_EQ(am.R1, first.R1);
    EXPECT_EQ(am.Gds1, first.Gds1);
    EXPECT_TRUE((am.R4.array() == 3.0).all());
    for (const Eigen::MatrixXd* m : {&am.Gin1, &am.Gin2, &am.Gin5, &am.Gin6, &am.Gin7, &am.F4}) EXPECT_TRUE(all_zero(*m));
    EXPECT_LT((am.R2 - am.T * am.F2).cwiseAbs().maxCoeff(), 1e-9 * am.R2.cwiseAbs().maxCoeff());

    // T: an own DOF's cosine and sine rows take half the collective column;
    // carrier rows have entries in every instance's columns.
    for (int i = f0; i < f0 + n; ++i) {
        for (int col = 0; col < nf; ++col) {
            EXPECT_NEAR(am.T(i - 1 + n, col + nf), 0.5 * am.T(i - 1, col), 1e-12 * (1.0 + std::abs(am.T(i - 1, col))));
            EXPECT_EQ(am.T(i - 1 + 2 * n, col + 2 * nf), am.T(i - 1 + n, col + nf));
            EXPECT_EQ(am.T(i - 1 + n, col), 0.0);
        }
    }
    for (int b = 0; b < 3; ++b) EXPECT_FALSE(all_zero(am.T.block(0, b * nf, f0 - 1, nf))) << b;

    // F: a carrier DOF's collective displacement entries are zero, its rate
    // columns have entries in every block; a blade DOF's cosine and sine
    // columns copy the collective one, and the rotating coordinates add
    // -+omega times its rate column.
    for (int j = 1; j < f0; ++j) EXPECT_TRUE(all_zero(am.F1.block(0, j - 1, nf, 1))) << j;
    for (int b = 0; b < 3; ++b) EXPECT_FALSE(all_zero(am.F2.block(b * nf, 0, nf, f0 - 1))) << b;
    for (int j = f0; j < f0 + n; ++j) {
        const Eigen::VectorXd f1 = am.F1.block(0, j - 1, nf, 1), f2 = am.F2.block(0, j - 1, nf, 1);
        EXPECT_EQ(Eigen::VectorXd(am.F1.block(nf, j - 1 + n, nf, 1)), f1);
        EXPECT_EQ(Eigen::VectorXd(am.F2.block(2 * nf, j - 1 + 2 * n, nf, 1)), f2);
        EXPECT_EQ(Eigen::VectorXd(am.F1.block(2 * nf, j - 1 + n, nf, 1)), Eigen::VectorXd(-omega * f2));
        EXPECT_EQ(Eigen::VectorXd(am.F1.block(nf, j - 1 + 2 * n, nf, 1)), Eigen::VectorXd(omega * f2));
        const Eigen::VectorXd g2 = am.Gds2.block(0, j - 1, nds, 1);
        EXPECT_EQ(Eigen::VectorXd(am.Gds1.block(2 * nds, j - 1 + n, nds, 1)), Eigen::VectorXd(-omega * g2));
        EXPECT_EQ(Eigen::VectorXd(am.Gds1.block(nds, j - 1 + 2 * n, nds, 1)), Eigen::VectorXd(omega * g2));
    }
    EXPECT_FALSE(all_zero(am.F2.block(0, f0 - 1, nf, n)));
    // Wind: the local-wind columns of a point carry one vector in all three
    // blocks; the uniform-wind columns 2 and 3 that vector times x.
    const auto& points = rotor.state[1].aero_points.back();
    for (int s = 1; s <= ns; ++s) {
        const vector3 local = am.F6.block<3, 1>(3 * (s - 1), s - 1);
        EXPECT_NE(local.norm(), 0.0);
        const vector3 xc = points[static_cast<std::size_t>(s - 1)].chord_position;
        const double x = std::hypot(xc.x(), xc.z()) / rotor.state[1].rotor_radius;
        for (int b = 1; b <= 3; ++b) {
            EXPECT_EQ(vector3(am.F6.block<3, 1>(nf * (b - 1) + 3 * (s - 1), (b - 1) * ns + s - 1)), local);
            EXPECT_LT((vector3(am.F5.block<3, 1>(nf * (b - 1) + 3 * (s - 1), b - 1)) - (b == 1 ? 1.0 : x) * local).norm(),
                      1e-14 * local.norm()) << x;
        }
    }

    // Rotor at rest: no rotating-coordinate terms, the copies stay.
    lm.substructure(3).state[1].rotor_speed = 0.0;
    setup_aero_fmat(lm, 1, false, 0);
    EXPECT_TRUE(all_zero(am.F1.block(2 * nf, f0 - 1 + n, nf, n)));
    EXPECT_TRUE(all_zero(am.F1.block(nf, f0 - 1 + 2 * n, nf, n)));
    EXPECT_FALSE(all_zero(am.F1.block(nf, f0 - 1 + n, nf, n)) && all_zero(am.F2.block(nf, f0 - 1 + n, nf, n)));
    lm.substructure(3).state[1].rotor_speed = omega;

    // An inflow model: R4 = T F4, F4 two equal columns per point.
    setup_aerodynamic_matrices_3b(lm, 1, false, 1);
    EXPECT_LT((am.R4 - am.T * am.F4).cwiseAbs().maxCoeff(), 1e-9 * (1.0 + am.R4.cwiseAbs().maxCoeff()));
    EXPECT_EQ(am.F4.col(0), am.F4.col(1));
    EXPECT_FALSE(all_zero(am.Gin1));
    // The inflow-state inputs of a blade DOF follow the force columns: the
    // cosine and sine blocks copy the rate column and the rotating
    // coordinates add -+omega times it.
    const int nin = static_cast<int>(am.Gin2.rows()) / 3;
    ASSERT_GT(nin, 0);
    for (int j = f0; j < f0 + n; ++j) {
        const Eigen::VectorXd g2 = am.Gin2.block(0, j - 1, nin, 1);
        EXPECT_EQ(Eigen::VectorXd(am.Gin2.block(nin, j - 1 + n, nin, 1)), g2);
        EXPECT_EQ(Eigen::VectorXd(am.Gin2.block(2 * nin, j - 1 + 2 * n, nin, 1)), g2);
        EXPECT_EQ(Eigen::VectorXd(am.Gin1.block(2 * nin, j - 1 + n, nin, 1)), Eigen::VectorXd(-omega * g2));
        EXPECT_EQ(Eigen::VectorXd(am.Gin1.block(nin, j - 1 + 2 * n, nin, 1)), Eigen::VectorXd(omega * g2));
    }
    EXPECT_FALSE(all_zero(am.Gin2.block(0, f0 - 1, nin, n)));

    // The isolated blade: structure couplings and states in block 1 only,
    // no carrier columns; the wind columns in all three blocks.
    setup_aerodynamic_matrices_3b(lm, 1, true, 0);
    EXPECT_TRUE(all_zero(am.T.topRows(f0 - 1)));
    EXPECT_TRUE(all_zero(am.T.rightCols(2 * nf)));
    EXPECT_TRUE(all_zero(am.T.bottomRows(am.T.rows() - (f0 - 1 + n))));
    for (const Eigen::MatrixXd* m : {&am.F1, &am.F2, &am.F3, &am.F7}) EXPECT_TRUE(all_zero(m->bottomRows(2 * nf)));
    EXPECT_TRUE(all_zero(am.F1.leftCols(f0 - 1)));
    EXPECT_TRUE(all_zero(am.Gds1.bottomRows(2 * nds)));
    EXPECT_TRUE(all_zero(am.Gds2.bottomRows(2 * nds)));
    EXPECT_FALSE(all_zero(am.F6.bottomRows(nf)));
    EXPECT_FALSE(all_zero(am.Gds5.bottomRows(nds)));
}

// The frozen-wake gradients of the fixture turbine, its sections' two
// reference points put together (A = B).
struct gradient_point : solved_point {
    int pitch = 0, generator = 0, axial = 0;
    gradient_point() : solved_point(testing::translate_fixture({{8.0, 0.0, 16.0}})) {
        if (!turbine.model) return;
        for (body_aero_section_type& sec : model().substructure(3).body_aero.back().section) sec.point = sec.chord_point;
        pitch = model().substructure(3).body.back().bearing.front().dof_index;
        generator = model().substructure(2).body.back().bearing.front().dof_index;
        axial = model().substructure(2).body.back().element.front().dof[2];
    }
};

// The carrier DOFs' columns of F1 and F2 are formed for all carriers of a
// point at once; here column by column from the point's chord system C at x
// (A = B): a carrier DOF turns the rotor frame by D and moves its origin by t
// (M = D^T R0), so the point of instance b moves by
// C^T (P_b x - Q_b R0^T (D P_a x + t)) with (P_b, Q_b) = (P_p M P_p, P_a),
// (P_a M P_p, P_p), (P_a M S, S^T), and the chord velocity of instances 2
// and 3 changes by v_flow C^T P_p M e2 and v_flow C^T S^T M e2.
TEST(setup_aero_fmat, carrier_columns_equal_the_column_by_column_formation) {
    gradient_point f;
    ASSERT_TRUE(f.turbine.model);
    ASSERT_TRUE(f.solve(1));
    linear_model& lm = f.model();
    setup_aero_fmat(lm, 1, false, 0);
    const linear_aero_matrices& am = lm.aero_matrices;
    const substructure_type& rotor = lm.substructure(3);
    const steady_state_type& state = rotor.state[1];
    const int f0 = rotor.first_dof, ns = lm.dimensions.naerosections, nf = 3 * ns;
    ASSERT_GT(f0, 1);
    const matrix3 r0 = substructure_orientations(lm)[2];
    const matrix3& pa = rotor_axis_projection();
    const matrix3& pp = rotor_plane_projection();
    const matrix3& sk = rotor_axis_skew();
    const vector3 e2 = vector3::UnitY();
    Eigen::MatrixXd f1 = Eigen::MatrixXd::Zero(3 * nf, f0 - 1), f2 = f1;
    for (int j = 1; j < f0; ++j) {
        const derivative_record rec = substructure_first_derivative(lm, 3, j);
        const matrix3 d = triad_part(rec);
        const vector3 t = position_part(rec);
        const matrix3 m = d.transpose() * r0;
        const std::array<std::pair<matrix3, matrix3>, 3> pq{
            {{pp * m * pp, pa}, {pa * m * pp, pp}, {pa * m * sk, sk.transpose()}}};
        const std::array<vector3, 3> u{vector3::Zero(), pp * m * e2, sk.transpose() * m * e2};
        for (int s = 1; s <= ns; ++s) {
            const aero_point_type& pt = state.aero_points.back()[static_cast<std::size_t>(s - 1)];
            const vector3& x = pt.chord_position;
            const matrix3& c = pt.chord_triad;
            const double v_flow = state.wind_speed - pt.axial_induced_velocity;
            for (int b = 0; b < 3; ++b) {
                const auto& [pb, qb] = pq[static_cast<std::size_t>(b)];
                const vector3 moved = c.transpose() * (pb * x - qb * r0.transpose() * (d * pa * x + t));
                const vector3 turned = v_flow * (c.transpose() * u[static_cast<std::size_t>(b)]);
                f2.block<3, 1>(nf * b + 3 * (s - 1), j - 1) = (pt.force_dv_frozen + pt.force_dv_alpha) * moved;
                f1.block<3, 1>(nf * b + 3 * (s - 1), j - 1) = (pt.force_dv_drag + pt.force_dv_alpha) * turned;
            }
        }
    }
    for (const auto& [formed, expected] : {std::pair{&am.F1, &f1}, std::pair{&am.F2, &f2}}) {
        const double scale = expected->cwiseAbs().maxCoeff();
        ASSERT_GT(scale, 0.0);
        for (int b = 0; b < 3; ++b) {
            EXPECT_LT((formed->block(nf * b, 0, nf, f0 - 1) - expected->middleRows(nf * b, nf)).cwiseAbs().maxCoeff(),
                      1e-12 * scale) << b;
        }
    }
}

// The gradients are the quasi-steady parts of the linear matrices: with K^-1
// the points' inverse dynamic-stall matrices, dQ/dtheta = (R1 + TK_SF -
// R3 K^-1 Gds1)(g, p), dQ/dV = -(R5 - R3 K^-1 Gds5)(g, 1), dQ/dOmega =
// -(R2 - R3 K^-1 Gds2)(g, g), and the same in the axial row.
TEST(compute_qs_gradients, are_the_quasi_steady_linear_matrices) {
    gradient_point f;
    ASSERT_TRUE(f.turbine.model);
    ASSERT_TRUE(f.solve(1));
    linear_model& lm = f.model();
    numerics::log_capture capture;
    compute_qs_gradients(lm, 1);
    EXPECT_TRUE(capture.lines().empty()) << ::testing::PrintToString(capture.lines());
    const steady_state_type& state = lm.substructure(3).state[1];
    const Eigen::MatrixXd t_gradients = lm.aero_matrices.T;
    setup_aerodynamic_matrices_3b(lm, 1, false, 0);
    EXPECT_EQ(lm.aero_matrices.T, t_gradients);
    const linear_aero_matrices& am = lm.aero_matrices;
    const int ns = lm.dimensions.naerosections;
    Eigen::MatrixXd k_inv = Eigen::MatrixXd::Zero(12 * ns, 12 * ns);
    for (int b = 0; b < 3; ++b) {
        for (int s = 0; s < ns; ++s) {
            k_inv.block(4 * ns * b + 4 * s, 4 * ns * b + 4 * s, 4, 4) =
                state.aero_points.back()[static_cast<std::size_t>(s)].ds_state_matrix_inverse;
        }
    }
    const Eigen::MatrixXd x1 = am.R1 + lm.TK_SF - am.R3 * k_inv * am.Gds1;
    const Eigen::MatrixXd x5 = -(am.R5 - am.R3 * k_inv * am.Gds5);
    const Eigen::MatrixXd x2 = -(am.R2 - am.R3 * k_inv * am.Gds2);
    struct row {
        const char* name;
        double value, expected;
    };
    const int g = f.generator - 1, a = f.axial - 1, p = f.pitch - 1;
    const std::vector<row> rows{
        {"dQ/dtheta", state.torque_gradients_fw(0), x1(g, p)}, {"dQ/dV", state.torque_gradients_fw(1), x5(g, 0)},
        {"dQ/dOmega", state.torque_gradients_fw(2), x2(g, g)}, {"dT/dtheta", state.thrust_gradients_fw(0), x1(a, p)},
        {"dT/dV", state.thrust_gradients_fw(1), x5(a, 0)},     {"dT/dOmega", state.thrust_gradients_fw(2), x2(a, g)},
    };
    for (const row& r : rows) {
        EXPECT_NE(r.value, 0.0) << r.name;
        EXPECT_NEAR(r.value, r.expected, 1e-10 * std::abs(r.expected)) << r.name;
    }
}

// The steady flow at aerodynamic point n (1-based) where the blade-element
// solution takes it, half a chord behind the aerodynamic centre, with the
// induction factors as the point holds them (rotor frame).
vector3 frozen_flow(const steady_state_type& state, const body_aero_type& blade, int n) {
    const aero_point_type& pt = state.aero_points.back()[static_cast<std::size_t>(n - 1)];
    const double chord = blade.section[static_cast<std::size_t>(n - 1)].chord;
    const vector3 e2 = vector3::UnitY();
    const vector3 r_e = pt.chord_position - 0.5 * chord * pt.chord_triad.col(0);
    const vector3 u = state.wind_speed * e2 - state.rotor_speed * e2.cross(r_e);
    return vector3((1.0 + pt.a_tan) * u(0), (1.0 - pt.a) * u(1), u(2));
}

// The loads of point n from the airfoil tables for the velocity vc in its
// chord frame: force along the chord, normal to it, pitching moment.
vector3 polar_section_load(const linear_model& lm, int n, const vector3& vc, double* alpha_out = nullptr) {
    const body_aero_type& blade = blade_aero(lm);
    const double chord = blade.section[static_cast<std::size_t>(n - 1)].chord;
    double alpha = std::atan2(vc(1), -vc(0));
    if (alpha_out != nullptr) *alpha_out = alpha;
    const double speed = std::hypot(vc(0), vc(1));
    const double cl = lookup_cl(blade, n, alpha), cd = lookup_cd(blade, n, alpha), cm = lookup_cm(blade, n, alpha);
    const double q = 0.5 * lm.air_density * chord;
    return vector3(q * speed * (cl * vc(1) + cd * vc(0)), q * speed * (-cl * vc(0) + cd * vc(1)),
                   q * speed * cm * chord * speed);
}

// dQ/dV, dT/dV, dQ/dOmega and dT/dOmega against central differences of the
// first blade's point forces from the airfoil tables, taken through T, with
// the induced velocities frozen at their steady values: the relative
// velocity of a point is the steady one plus dV e2 - dOmega e2 x X.
TEST(compute_qs_gradients, match_differences_of_the_polar_forces_at_frozen_induction) {
    gradient_point f;
    ASSERT_TRUE(f.turbine.model);
    ASSERT_TRUE(f.solve(1));
    linear_model& lm = f.model();
    numerics::log_capture quiet;
    compute_qs_gradients(lm, 1);
    const steady_state_type& state = lm.substructure(3).state[1];
    const body_aero_type& blade = blade_aero(lm);
    const Eigen::MatrixXd& tt = lm.aero_matrices.T;
    const double v0 = state.wind_speed, w0 = state.rotor_speed;
    const vector3 e2 = vector3::UnitY();
    // Q or T (row) at wind speed v and rotor speed w.
    const auto load = [&](int row, double v, double w) {
        double sum = 0.0;
        for (int n = 1; n <= blade.nsections; ++n) {
            const aero_point_type& pt = state.aero_points.back()[static_cast<std::size_t>(n - 1)];
            const matrix3& t = pt.chord_triad;
            const vector3& x = pt.chord_position;
            const vector3 vc = t.transpose() * (frozen_flow(state, blade, n) + (v - v0) * e2 - (w - w0) * e2.cross(x));
            double alpha = 0.0;
            const vector3 force = polar_section_load(lm, n, vc, &alpha);
            if (v == v0 && w == w0) {
                // The same steady point as the blade-element solution's.
                EXPECT_NEAR(alpha, pt.alpha, 1e-12);
                EXPECT_LT((t * vector3(force(0), force(1), 0.0) - pt.force).norm(), 1e-9 * pt.force.norm());
            }
            sum += tt.row(row - 1).segment<3>(3 * (n - 1)).dot(force);
        }
        return sum;
    };
    const double hv = 1e-3 * v0, hw = 1e-3 * w0;
    struct row {
        const char* name;
        double value, difference;
    };
    const std::vector<row> rows{
        {"dQ/dV", state.torque_gradients_fw(1), (load(f.generator, v0 + hv, w0) - load(f.generator, v0 - hv, w0)) / (2 * hv)},
        {"dT/dV", state.thrust_gradients_fw(1), (load(f.axial, v0 + hv, w0) - load(f.axial, v0 - hv, w0)) / (2 * hv)},
        {"dQ/dOmega", state.torque_gradients_fw(2), (load(f.generator, v0, w0 + hw) - load(f.generator, v0, w0 - hw)) / (2 * hw)},
        {"dT/dOmega", state.thrust_gradients_fw(2), (load(f.axial, v0, w0 + hw) - load(f.axial, v0, w0 - hw)) / (2 * hw)},
    };
    for (const row& r : rows) {
        EXPECT_GT(std::abs(r.difference), 0.0) << r.name;
        EXPECT_NEAR(r.value, r.difference, 1e-5 * std::abs(r.difference)) << r.name;
    }
}

// The bearing search and its messages.
TEST(compute_qs_gradients, bearing_search_messages) {
    struct search_case {
        const char* what;
        std::function<void(linear_model&)> edit;
        std::vector<std::string> lines;
        bool zero;
    };
    const std::vector<search_case> cases{
        {"one rotor body without bearing",
         [](linear_model& lm) {
             auto& rotor = lm.substructure(3);
             rotor.body.back().bearing.clear();
             rotor.body.erase(rotor.body.begin());
         },
         {"Error QS gradient computation: There is no pitch bearing and no hub element."}, true},
        {"a hub and a blade without bearing", [](linear_model& lm) { lm.substructure(3).body.back().bearing.clear(); },
         {"Warning QS gradient computation: There is no pitch bearing."}, false},
        {"a blade bearing without its DOF", [](linear_model& lm) { lm.substructure(3).body.back().bearing.front().dof_index = 0; },
         {"Warning QS gradient computation: The bearing of the blade is not a rotation about the e3 axis"}, false},
        {"a shaft without bearing", [](linear_model& lm) { lm.substructure(2).body.back().bearing.clear(); },
         {"Warning QS gradient computation: There is no generator bearing."}, false},
        {"a shaft bearing about another axis", [](linear_model& lm) { lm.substructure(2).body.back().bearing.front().axis = 1; },
         {"Warning QS gradient computation: The generator bearing is not a rotation about the e3 axis"}, false},
    };
    gradient_point f;
    ASSERT_TRUE(f.turbine.model);
    ASSERT_TRUE(f.solve(1));
    for (const search_case& c : cases) {
        linear_model lm = f.model();
        lm.substructure(3).state[1].torque_gradients_fw.setConstant(5.0);
        c.edit(lm);
        numerics::log_capture capture;
        compute_qs_gradients(lm, 1);
        EXPECT_EQ(capture.lines(), c.lines) << c.what;
        const steady_state_type& state = lm.substructure(3).state[1];
        if (c.zero) {
            EXPECT_EQ(state.torque_gradients_fw, vector3::Zero()) << c.what;
            EXPECT_EQ(state.thrust_gradients_fw, vector3::Zero()) << c.what;
        } else {
            EXPECT_TRUE(state.torque_gradients_fw.allFinite()) << c.what;
            EXPECT_NE(state.torque_gradients_fw(0), 0.0) << c.what;
        }
    }
}

// Three identical blades on a hub that stands still in space (the DOFs of
// tower and shaft held), in a uniform wind: in multi-blade coordinates the
// motion of one blade, seen from the ground, turns with the rotor, so each
// eigenvalue lambda of the collective system returns in the cyclic system
// as lambda + i Omega and lambda - i Omega. The system: M q'' + (G + R2) q'
// + (TK + TK_ELAS + R1 + TK_SF) q + R3 x = 0 and x' = -K x - Gds1 q -
// Gds2 q', with the dynamic-stall states of the cosine and sine blocks
// coupled by -+Omega; structural damping and the pitch actuators included,
// frozen wake (the inflow states describe the flow through the disc, not a
// blade).
TEST(setup_aerodynamic_matrices_3b, isotropic_rotor_cyclic_eigenvalues_are_the_collective_ones_shifted) {
    solved_point f(testing::translate_fixture({{8.0, 0.0, 16.0}}));
    ASSERT_TRUE(f.turbine.model);
    ASSERT_TRUE(f.solve(1));
    linear_model& lm = f.model();
    numerics::log_capture quiet;
    structural_settings settings;
    std::atomic<bool> error{false};
    settings.error = &error;
    init_struct_damp_rayleigh(lm, settings);
    lm.structural_matrices[1].status = 0;
    setup_structural_matrices_3b(lm, 1, settings);
    ASSERT_FALSE(error.load());
    setup_aerodynamic_matrices_3b(lm, 1, false, 0);
    const substructure_type& rotor = lm.substructure(3);
    for (const body_type& body : rotor.body) {
        for (const bearing_type& b : body.bearing) {
            if (b.kind == 2) setup_second_order_blade_actuator(lm, 1, b);
        }
    }
    const structural_matrices_type& sm = lm.structural_matrices[1];
    const linear_aero_matrices& am = lm.aero_matrices;
    ASSERT_GT(sm.c.cwiseAbs().maxCoeff(), 0.0);
    const int f0 = rotor.first_dof, n = rotor.ndofs;
    const int ns = lm.dimensions.naerosections, nds = 4 * ns;
    const double omega = rotor.state[1].rotor_speed;
    const auto& points = rotor.state[1].aero_points.back();

    // The first-order system of the instances `blocks` (0 collective, 1
    // cosine, 2 sine): states q, q', x.
    const auto system = [&](const std::vector<int>& blocks) {
        const int nb = static_cast<int>(blocks.size());
        std::vector<int> dofs, states;
        for (int b : blocks) {
            for (int k = 0; k < n; ++k) dofs.push_back(f0 - 1 + b * n + k);
            for (int k = 0; k < nds; ++k) states.push_back(b * nds + k);
        }
        const auto pick = [](const Eigen::MatrixXd& m, const std::vector<int>& r, const std::vector<int>& c) {
            Eigen::MatrixXd out(r.size(), c.size());
            for (std::size_t i = 0; i < r.size(); ++i)
                for (std::size_t j = 0; j < c.size(); ++j) out(i, j) = m(r[i], c[j]);
            return out;
        };
        const int nq = nb * n, nx = nb * nds;
        const Eigen::MatrixXd minv = pick(sm.tm, dofs, dofs).inverse();
        Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2 * nq + nx, 2 * nq + nx);
        a.block(0, nq, nq, nq).setIdentity();
        a.block(nq, 0, nq, nq) = -minv * pick(sm.tk + sm.tk_elas + am.R1 + lm.TK_SF, dofs, dofs);
        a.block(nq, nq, nq, nq) = -minv * pick(sm.g + am.R2, dofs, dofs);
        a.block(nq, 2 * nq, nq, nx) = -minv * pick(am.R3, dofs, states);
        a.block(2 * nq, 0, nx, nq) = -pick(am.Gds1, states, dofs);
        a.block(2 * nq, nq, nx, nq) = -pick(am.Gds2, states, dofs);
        for (int b = 0; b < nb; ++b) {
            for (int s = 0; s < ns; ++s) {
                a.block(2 * nq + b * nds + 4 * s, 2 * nq + b * nds + 4 * s, 4, 4) =
                    -points[static_cast<std::size_t>(s)].ds_state_matrix;
            }
        }
        if (nb == 2) {
            for (int k = 0; k < nds; ++k) {
                a(2 * nq + k, 2 * nq + nds + k) = -omega;
                a(2 * nq + nds + k, 2 * nq + k) = omega;
            }
        }
        // The instances asked for are not coupled to the others.
        std::vector<int> others;
        for (int b = 0; b < 3; ++b)
            if (std::find(blocks.begin(), blocks.end(), b) == blocks.end())
                for (int k = 0; k < n; ++k) others.push_back(f0 - 1 + b * n + k);
        for (const Eigen::MatrixXd* m : std::initializer_list<const Eigen::MatrixXd*>{&sm.tm, &sm.g, &sm.tk, &am.R1, &am.R2, &lm.TK_SF})
            EXPECT_EQ(pick(*m, dofs, others).cwiseAbs().maxCoeff(), 0.0);
        Eigen::EigenSolver<Eigen::MatrixXd> solver(a);
        const auto ev = solver.eigenvalues();
        return std::vector<std::complex<double>>(ev.data(), ev.data() + ev.size());
    };
    const auto collective = system({0});
    const auto cyclic = system({1, 2});
    ASSERT_EQ(cyclic.size(), 2 * collective.size());
    // The solver's eigenvalue errors scale with the size of the matrix, not
    // of the eigenvalue: the tolerance is relative to the largest modulus
    // (the rounding of the steady state and of the products moves the
    // slower modes by up to 1.4e-8 of their own modulus, the fastest by
    // 1.2e-8 of theirs).
    double largest = 0.0;
    for (const auto& lambda : collective) largest = std::max(largest, std::abs(lambda));
    const double tolerance = 2e-8 * largest;
    ASSERT_LT(tolerance, 1e-3 * omega);
    int matched = 0;
    for (const auto& mu : cyclic) {
        double best = 1e300;
        for (const auto& lambda : collective) {
            for (const double shift : {omega, -omega}) best = std::min(best, std::abs(mu - lambda - std::complex<double>(0, shift)));
        }
        EXPECT_LE(best, tolerance) << mu;
        matched += best <= tolerance;
    }
    EXPECT_EQ(matched, static_cast<int>(cyclic.size()));
}

// The example turbine at 12 m/s, pitch 3.83 degrees, 12.1 rpm; its steady
// state is solved with a force tolerance of 1e-4, ten times the default, to
// keep the tests short.
struct example_point : solved_point {
    example_point()
        : solved_point(testing::translate_example({{12.0, -3.83 * std::numbers::pi / 180.0, 12.1 * 3.1415927410125732 / 30.0}})) {
        limits.force_tolerance = 1e-4;
    }
};

// The example turbine at 12 m/s: T turns the steady point forces of the
// collective instance into the rotor's aerodynamic torque on the generator
// DOF and its thrust on the shaft's axial DOF (each with the sign of the
// DOF's axis against the rotor axis, T holding minus the generalised
// forces); the matrices do not depend on what an earlier call left; the
// isolated blade fills the structure couplings of its own block only.
TEST(setup_aerodynamic_matrices_3b, example_turbine_torque_thrust_and_patterns) {
    example_point f;
    ASSERT_TRUE(f.turbine.model);
    ASSERT_TRUE(f.solve(1));
    linear_model& lm = f.model();
    const steady_state_type& state = lm.substructure(3).state[1];
    ASSERT_GT(state.aero_torque, 1e6);
    setup_aerodynamic_matrices_3b(lm, 1, false, 0);
    const linear_aero_matrices first = lm.aero_matrices;
    const Eigen::MatrixXd tk = lm.TK_SF;
    setup_aerodynamic_matrices_3b(lm, 1, false, 0);
    const linear_aero_matrices& am = lm.aero_matrices;
    EXPECT_EQ(am.T, first.T);
    EXPECT_EQ(am.F1, first.F1);
    EXPECT_EQ(am.F2, first.F2);
    EXPECT_EQ(am.R1, first.R1);
    EXPECT_EQ(am.R2, first.R2);
    EXPECT_EQ(am.R3, first.R3);
    EXPECT_EQ(am.Gds1, first.Gds1);
    EXPECT_EQ(am.Gds2, first.Gds2);
    EXPECT_EQ(lm.TK_SF, tk);

    const int ns = lm.dimensions.naerosections;
    Eigen::VectorXd forces = Eigen::VectorXd::Zero(am.T.cols());
    for (int p = 0; p < ns; ++p) {
        const aero_point_type& pt = state.aero_points.back()[static_cast<std::size_t>(p)];
        forces.segment<3>(3 * p) = vector3((pt.chord_triad.transpose() * pt.force).x(),
                                           (pt.chord_triad.transpose() * pt.force).y(), pt.moment);
    }
    const Eigen::VectorXd q = am.T * forces;
    const body_type& shaft = lm.substructure(2).body.back();
    const int g = shaft.bearing.front().dof_index, a = shaft.element.front().dof[2];
    const matrix3 r0 = substructure_orientations(lm)[2];
    const derivative_record dg = substructure_first_derivative(lm, 3, g);
    const derivative_record da = substructure_first_derivative(lm, 3, a);
    const matrix3 spin = r0.transpose() * triad_part(dg);
    const double turn = 0.5 * (spin(0, 2) - spin(2, 0));      // rotation about the rotor axis per unit DOF
    const double shift = (r0.transpose() * position_part(da)).y();  // motion along the rotor axis per unit DOF
    ASSERT_NEAR(std::abs(turn), 1.0, 1e-9);
    ASSERT_NEAR(std::abs(shift), 1.0, 1e-9);
    EXPECT_NEAR(q(g - 1), -turn * state.aero_torque, 0.01 * state.aero_torque);
    EXPECT_NEAR(q(a - 1), -shift * state.thrust, 0.01 * state.thrust);

    setup_aerodynamic_matrices_3b(lm, 1, true, 0);
    const int nf = 3 * ns, nds = 4 * ns;
    const int f0 = lm.substructure(3).first_dof;
    for (const Eigen::MatrixXd* m : std::initializer_list<const Eigen::MatrixXd*>{&am.F1, &am.F2, &am.F3, &am.F7}) {
        EXPECT_TRUE(all_zero(m->bottomRows(2 * nf)));
    }
    EXPECT_TRUE(all_zero(am.F2.leftCols(f0 - 1)));
    EXPECT_TRUE(all_zero(am.Gds2.bottomRows(2 * nds)));
    EXPECT_TRUE(all_zero(am.T.topRows(f0 - 1)));
    EXPECT_FALSE(all_zero(am.F2.topRows(nf)));
    EXPECT_FALSE(all_zero(am.F5.bottomRows(nf)));
    EXPECT_FALSE(all_zero(am.Gds6.bottomRows(nds)));
}

// The aerodynamic stiffness of the linear model at a solved point of the
// example against central differences of the steady generalised forces.
// With the dynamic-stall states settled (x = -K_ds^-1 Gds1 q, K_ds each
// point's state matrix) the linear model's aerodynamic force on the DOFs is
// -(R1 + TK_SF - R3 K_ds^-1 Gds1) q; in the collective block that is
// 3 d(steady_fext)/dq (steady_fext holds one blade's forces), the section
// loads of the perturbed blade taken from the airfoil tables with the
// induction factors held and the flow at each point held at its steady
// value: F1 turns the section in the steady flow and has no term for the
// flow's change with the point's position. The steady-force stiffness
// leaves the sectional moment out (only the force's point of action moves),
// so the differences take the moment's change from the steady value only:
// the steady moment turning with the section is not part of the model.
// Rows: the own DOFs of the blade instance, except those of the column's
// own node, whose pairs of a translation and a rotation of one node depend
// on the parameterisation (the update turns an element's frame with its
// chord, the linear model's node axes stay with the element triad of the
// steady state). Columns, each with its tolerance:
// - the pitch bearing (the blade turned about its axis through the bearing)
//   and the torsion of every node of the rotor: 2e-3 of the largest entry,
//   not the step's error (it stays for h from 1e-6 to 1e-4). The largest
//   rests, in the outboard columns, come from the tip: the steady forces
//   hold the last point's loads out to it, where the force
//   transformation's load of that point falls to zero;
// - the axial translation of every node: 1e-4 of the column's largest
//   entry (the points move along the stretched element as the shape
//   function says);
// - the edgewise translation of every node (along the element's x axis,
//   the chord), over the rows of translations and torsions: 2e-3 of the
//   column's largest entry. Its rows of bending rotations are left out:
//   outboard of the blade's middle they differ by up to 8 % of the column.
// Not covered (see the issue note): the node rotations about the element's
// x and y axes and the flapwise translations (along y), which turn the
// section about an in-plane axis; F1 turns it in the steady flow at the
// aerodynamic centre, the blade-element solution takes the flow half a
// chord behind, and the two differ in their radial component.
TEST(setup_aerodynamic_matrices_3b, example_stiffness_is_the_derivative_of_the_steady_forces) {
    example_point f;
    ASSERT_TRUE(f.turbine.model);
    ASSERT_TRUE(f.solve(1));
    linear_model& lm = f.model();
    substructure_type& rotor = lm.substructure(3);
    const body_aero_type& blade = blade_aero(lm);
    const int ns = blade.nsections, nds = blade.nds_states;
    const int f0 = rotor.first_dof, n = rotor.ndofs;
    setup_aerodynamic_matrices_3b(lm, 1, true, 0);
    const linear_aero_matrices& am = lm.aero_matrices;
    const steady_state_type saved = rotor.state[1];
    Eigen::MatrixXd settled = am.Gds1;
    for (int p = 0; p < ns; ++p) {
        const aero_point_type& pt = saved.aero_points.back()[static_cast<std::size_t>(p)];
        settled.middleRows(nds * p, nds) = pt.ds_state_matrix_inverse * am.Gds1.middleRows(nds * p, nds);
    }
    const Eigen::MatrixXd frozen_states = (am.R1 + lm.TK_SF).block(f0 - 1, f0 - 1, n, n);
    const Eigen::MatrixXd stiffness = frozen_states - (am.R3 * settled).block(f0 - 1, f0 - 1, n, n);
    std::vector<vector3> flow;
    std::vector<double> steady_moment;
    for (int p = 1; p <= ns; ++p) {
        flow.push_back(frozen_flow(saved, blade, p));
        const matrix3& t = saved.aero_points.back()[static_cast<std::size_t>(p - 1)].chord_triad;
        steady_moment.push_back(polar_section_load(lm, p, t.transpose() * flow.back())(2));
    }

    // 3 steady_fext of the own DOFs with DOF j moved by h; the moments are
    // the whole ones, or their change from the steady value.
    const auto forces = [&](int j, double h, bool whole_moment) {
        rotor.state[1] = saved;
        steady_state_type& st = rotor.state[1];
        if (lm.dof_map[static_cast<std::size_t>(j - 1)].kind == dof_bearing) {
            body_state_type& bs = st.body.back();
            const dof_generator& g = st.dof_generators[j];
            EXPECT_LT((g.pivot - bs.position).norm(), 1e-12);
            const vector3 axis(g.w(2, 1), g.w(0, 2), g.w(1, 0));
            const matrix3 turn = Eigen::AngleAxisd(h * axis.norm(), axis.normalized()).toRotationMatrix();
            bs.relative_triad = bs.relative_triad * bs.triad.transpose() * turn * bs.triad;
            element_position_rotation(lm, 1);
            element_position_rotation_derivatives(lm, 1);
        } else {
            Eigen::VectorXd dq = Eigen::VectorXd::Zero(n);
            dq(j - f0) = h;
            update_element_systems_and_states(lm, 3, 1, dq);
        }
        update_chord_systems(lm, 1);
        for (int p = 1; p <= ns; ++p) {
            const auto k = static_cast<std::size_t>(p - 1);
            aero_point_type& pt = st.aero_points.back()[k];
            const vector3 load = polar_section_load(lm, p, pt.chord_triad.transpose() * flow[k]);
            pt.force = pt.chord_triad * vector3(load(0), load(1), 0.0);
            pt.moment = whole_moment ? load(2) : load(2) - steady_moment[k];
        }
        setup_steadyforce_fext(lm, 1);
        return Eigen::VectorXd(3.0 * lm.steady_aero_force.segment(f0 - 1, n));
    };
    // The unperturbed blade gives the solved point's forces again.
    EXPECT_LT((forces(f0, 0.0, true) - 3.0 * saved.point_force.segment(f0 - 1, n)).cwiseAbs().maxCoeff(),
              1e-4 * 3.0 * saved.point_force.cwiseAbs().maxCoeff());

    const auto node_of = [&](int d) {
        const dof_map_entry& e = lm.dof_map[static_cast<std::size_t>(d - 1)];
        return e.kind == dof_bearing ? -d : 1000 * e.body + e.element;
    };
    const double largest = stiffness.cwiseAbs().maxCoeff();
    constexpr double h = 1e-5;
    int turns = 0, stretches = 0, shifts = 0;
    double frozen_error = 0.0;
    for (int j = f0; j <= rotor.last_dof; ++j) {
        const dof_map_entry& dm = lm.dof_map[static_cast<std::size_t>(j - 1)];
        const bool turn = dm.kind == dof_bearing || (dm.kind == dof_rotation && dm.component == 3);
        const bool stretch = dm.kind == dof_translation && dm.component == 3;
        const bool shift = dm.kind == dof_translation && dm.component == 1;
        if (!(turn || stretch || shift)) continue;
        // The rows compared in this column.
        std::vector<int> rows;
        for (int i = f0; i <= rotor.last_dof; ++i) {
            const dof_map_entry& r = lm.dof_map[static_cast<std::size_t>(i - 1)];
            if (node_of(i) == node_of(j)) continue;
            if (shift && r.kind == dof_rotation && r.component != 3) continue;
            rows.push_back(i);
        }
        // A translation of the hub's node carries the whole blade along
        // unturned: its columns are zero (to the rounding of the
        // differences, 1e-10 of the largest entry).
        double column = 0.0;
        for (const int i : rows) column = std::max(column, std::abs(stiffness(i - f0, j - f0)));
        const double tol = turn ? 2e-3 * largest : std::max(stretch ? 1e-4 * column : 2e-3 * column, 1e-10 * largest);
        const Eigen::VectorXd difference = -(forces(j, h, false) - forces(j, -h, false)) / (2.0 * h);
        turns += turn;
        stretches += stretch;
        shifts += shift;
        for (const int i : rows) {
            EXPECT_NEAR(stiffness(i - f0, j - f0), difference(i - f0), tol) << "row " << i << " column " << j;
            if (turn) frozen_error = std::max(frozen_error, std::abs(frozen_states(i - f0, j - f0) - difference(i - f0)));
        }
    }
    int elements = 0;
    for (const body_type& body : rotor.body) elements += static_cast<int>(body.element.size());
    EXPECT_EQ(turns, 1 + elements);
    EXPECT_EQ(stretches, elements);
    EXPECT_EQ(shifts, elements);
    // The settled dynamic-stall states carry much of it: without them the
    // torsion columns miss by far more than their tolerance.
    EXPECT_GT(frozen_error, 20e-3 * largest);
    rotor.state[1] = saved;
}

}  // namespace
}  // namespace computation
