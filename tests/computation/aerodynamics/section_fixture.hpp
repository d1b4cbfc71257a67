#pragma once
// Hand-filled blade sections with analytic polars tabulated on the
// translation's grid (360 points, 1 degree apart from -pi), and a linear
// model holding them with one steady state.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <span>
#include <vector>

#include "computation/model/linear_model.hpp"
#include "numerics/akima_spline.hpp"

namespace computation::testing {

using std::numbers::pi;
inline constexpr double deg = pi / 180.0;
// The translation's pi: the single-precision constant widened to double.
inline constexpr double pi_float = 3.1415927410125732;

using polar = std::function<double(double)>;

struct polars {
    polar cl, cd, cm;
};

// Thin aerofoil: cl = 2 pi alpha for |alpha| <= 20 deg, blended smoothly
// (zero slope of the blend at both ends) into the flat plate's sin(2 alpha)
// by 40 deg; cd = 0.01 + 1.8 sin^2(alpha).
inline polars thin_aerofoil() {
    polars p;
    p.cl = [](double a) {
        const double t = std::clamp((std::abs(a) - 20.0 * deg) / (20.0 * deg), 0.0, 1.0);
        const double w = 1.0 - t * t * (3.0 - 2.0 * t);
        return w * 2.0 * pi * a + (1.0 - w) * std::sin(2.0 * a);
    };
    p.cd = [](double a) { return 0.01 + 1.8 * std::sin(a) * std::sin(a); };
    p.cm = [](double a) { return -0.08 * std::sin(a) - 0.02 * std::sin(2.0 * a); };
    return p;
}

// No lift at all.
inline polars cylinder() {
    return {[](double) { return 0.0; }, [](double) { return 1.2; }, [](double) { return 0.0; }};
}

// Lift of one sign between -15 and 15 degrees.
inline polars positive_lift() {
    return {[](double a) { return 0.8 + 0.5 * std::sin(a); }, [](double) { return 0.02; }, [](double) { return 0.0; }};
}

inline Eigen::MatrixXd spline_table(const std::vector<double>& x, const polar& f) {
    const int n = static_cast<int>(x.size());
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = f(x[i]);
    std::vector<double> breaks(x.size());
    Eigen::MatrixXd coef(4, n);
    numerics::setup_spline(n, x, y, breaks, std::span<double>(coef.data(), static_cast<std::size_t>(coef.size())));
    return coef;
}

inline body_aero_section_type section_of(const polars& p, double chord = 1.5) {
    body_aero_section_type s;
    s.chord = chord;
    s.nalpha = 360;
    s.alpha_min = -pi_float;
    s.alpha_max = pi_float;
    s.alpha.resize(360);
    for (int i = 0; i < 360; ++i) s.alpha[static_cast<std::size_t>(i)] = -pi_float + i * deg;
    s.cl_spline = spline_table(s.alpha, p.cl);
    s.cd_spline = spline_table(s.alpha, p.cd);
    s.cm_spline = spline_table(s.alpha, p.cm);
    return s;
}

inline body_aero_type blade_of(const std::vector<polars>& sections) {
    body_aero_type blade;
    blade.nsections = static_cast<std::int32_t>(sections.size());
    blade.nds_states = 4;
    blade.ninflow_states = 2;
    for (const polars& p : sections) blade.section.push_back(section_of(p));
    return blade;
}

// A linear model whose rotor's last body holds `blade`, with the section
// model's constants, and steady states 0 and 1 whose aerodynamic points
// have their matrices sized as the translation sizes them.
inline linear_model model_with(const body_aero_type& blade) {
    linear_model lm;
    lm.nop = 1;
    lm.air_density = 1.225;
    lm.ds_a1 = 0.165;
    lm.ds_a2 = 0.335;
    lm.ds_b1 = 0.0455;
    lm.ds_b2 = 0.3;
    lm.ds_taupre = 1.5;
    lm.ds_taubly = 6.0;
    lm.dimensions.nblades = 3;
    lm.dimensions.nblades_real = 3.0;
    substructure_type& rotor = lm.substructure(3);
    rotor.body_aero = {blade};
    rotor.state.resize(2);
    for (steady_state_type& state : rotor.state) {
        state.aero_points.assign(1, std::vector<aero_point_type>(blade.section.size()));
        for (aero_point_type& p : state.aero_points.back()) {
            p.ds_output_matrix = Eigen::MatrixXd::Zero(3, 4);
            p.inflow_ds_matrix = Eigen::MatrixXd::Zero(2, 4);
            p.ds_inflow_matrix = Eigen::MatrixXd::Zero(4, 2);
            p.ds_state_matrix = Eigen::MatrixXd::Zero(4, 4);
            p.ds_state_matrix_inverse = Eigen::MatrixXd::Zero(4, 4);
            p.inflow_state_matrix = Eigen::MatrixXd::Zero(2, 2);
            p.inflow_matrix_inverse = Eigen::MatrixXd::Zero(2, 2);
            p.ds_input_matrix_1 = Eigen::MatrixXd::Zero(4, 3);
            p.ds_input_matrix_2 = Eigen::MatrixXd::Zero(4, 3);
            p.ds_dalpha_rate = Eigen::VectorXd::Zero(4);
        }
    }
    return lm;
}

// Sets the steady flow of point ip at operational point 1.
inline aero_point_type& set_flow(linear_model& lm, int ip, double alpha, double speed) {
    aero_point_type& p = lm.substructure(3).state[1].aero_points.back()[static_cast<std::size_t>(ip - 1)];
    p.alpha = alpha;
    p.relative_speed = speed;
    p.v_x = -speed * std::cos(alpha);
    p.v_y = speed * std::sin(alpha);
    return p;
}

}  // namespace computation::testing
