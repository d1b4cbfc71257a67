#include "computation/aerodynamics/model_aerodynamic_force.hpp"

#include "numerics/misc_mat_fcn.hpp"

namespace computation {

namespace {

struct bracket {
    int below_or_above = 0;  // -1 below the first point, +1 at or above the last, 0 inside
    std::size_t k = 0;       // 0-based: the interval between sections k and k + 1
    double w = 0.0;
};

// s_1 itself counts as below the first point: every routine then returns
// the first point's own values.
bracket find_bracket(const body_aero_type& blade, double s) {
    const auto& sec = blade.section;
    const std::size_t n = sec.size();
    if (s <= sec.front().curve_s) return {-1, 0, 0.0};
    if (s >= sec.back().curve_s) return {1, n - 1, 0.0};
    std::size_t k = 0;
    while (!(sec[k].curve_s < s && s <= sec[k + 1].curve_s)) ++k;
    return {0, k, (s - sec[k].curve_s) / (sec[k + 1].curve_s - sec[k].curve_s)};
}

const body_aero_type& blade_of(const linear_model& model) { return model.substructure(3).body_aero.back(); }

const std::vector<aero_point_type>& points_of(const linear_model& model, int op) {
    return model.substructure(3).state.at(static_cast<std::size_t>(op)).aero_points.back();
}

}  // namespace

std::array<double, 4> steady_local_force_moment(const linear_model& model, int op, double s) {
    const bracket b = find_bracket(blade_of(model), s);
    const auto& points = points_of(model, op);
    auto values = [&](std::size_t k) {
        const aero_point_type& p = points[k];
        return Eigen::Vector4d(p.force(0), p.force(1), p.force(2), p.moment);
    };
    const Eigen::Vector4d v = b.below_or_above != 0 ? values(b.k) : values(b.k) + b.w * (values(b.k + 1) - values(b.k));
    return {v(0), v(1), v(2), v(3)};
}

matrix3 interpolated_subloc_chord_system(const linear_model& model, int op, double s) {
    const bracket b = find_bracket(blade_of(model), s);
    const auto& points = points_of(model, op);
    if (b.below_or_above != 0) return points[b.k].chord_triad;
    return numerics::interpolated_triad(points[b.k].chord_triad, points[b.k + 1].chord_triad, b.w);
}

vector3 local_ac_pos(const linear_model& model, int op, int e, double s) {
    const body_aero_type& blade = blade_of(model);
    const bracket b = find_bracket(blade, s);
    const auto& elements = model.substructure(3).state.at(static_cast<std::size_t>(op)).body.back().element;
    const auto triad = [&](int element) -> const matrix3& { return elements.at(static_cast<std::size_t>(element - 1)).triad; };
    // At the first point itself: the lower end of its interval, turned into e.
    const body_aero_section_type& first = blade.section.front();
    if (s == first.curve_s) return triad(e).transpose() * triad(first.element) * first.point;
    if (b.below_or_above != 0) return blade.section[b.k].point;
    const body_aero_section_type& lower = blade.section[b.k];
    const body_aero_section_type& upper = blade.section[b.k + 1];
    const matrix3& ea = triad(lower.element);
    const vector3 next = ea.transpose() * triad(upper.element) * upper.point;
    const vector3 p = lower.point + b.w * (next - lower.point);
    return triad(e).transpose() * ea * p;
}

}  // namespace computation
