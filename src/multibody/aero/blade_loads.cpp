/*
 * Works out azimuth frames, nearest sections and outboard loads for one blade from the state
 * stored in its sections. The load routines share one path: they return zero when nothing lies
 * outboard of the radius, find the segment that holds it, turn the section loads into global axes
 * and interpolate them at the radius. The two integrals then walk from the tip segment inward and
 * cut the innermost one at the radius. Blade and section numbers count from 1 and are shifted to
 * vector indices on access.
 */
#include "multibody/aero/blade_loads.hpp"

#include <algorithm>
#include <cmath>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/aero_text.hpp"
#include "multibody/aero/bem_induction.hpp"
#include "multibody/body/c2_def.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// The float literal is widened, so the limit is the float nearest to 1e-6; a double literal would
// move it slightly.
constexpr double axis_guard = static_cast<double>(1e-6f);

// The axial component u(1) plays no part. A reference vector along component 0 gives pi/2, one
// along component 2 gives 0.
double blade_azimuth(const aero_rotor_type& rotor, int blade) {
    const Eigen::Vector3d u =
        rotor.rotor_frame * rotor.blades[static_cast<std::size_t>(blade - 1)].reference_vector;
    return std::atan2(u(0), u(2));
}

// The number k must lie in 1..n; the callers ensure this, as no check is made here.
const aero_section_type& section(const aero_blade_type& blade, int k) {
    return blade.sections[static_cast<std::size_t>(k - 1)];
}

int section_count(const aero_blade_type& blade) { return static_cast<int>(blade.sections.size()); }

// Loads are turned into global axes before they are interpolated or summed, because neighbouring
// sections may have different frames and their components could not be added directly.
Eigen::Vector3d global_force(const aero_section_type& s) { return s.frame * s.force; }
Eigen::Vector3d global_moment(const aero_section_type& s) { return s.frame * s.moment; }

// The section at or inboard of r0: the first section c with s_c >= r0 (with
// s_c > r0 when `strict`), minus one, limited to 1..n.
int inboard_section(const aero_blade_type& blade, double r0, bool strict) {
    // With distances 0, 10, 20 and r0 = 10, the plain search stops at c = 2 and gives 1, the
    // strict one stops at c = 3 and gives 2. At r0 = 0 the plain search gives 0, which the clamp
    // raises to 1. Callers have already excluded r0 at or beyond the last section, so the result
    // is at most n - 1 and section i + 1 exists.
    const int n = section_count(blade);
    int c = n + 1;
    for (int k = 1; k <= n; ++k) {
        const double s = section(blade, k).distance;
        if (strict ? s > r0 : s >= r0) {
            c = k;
            break;
        }
    }
    return std::clamp(c - 1, 1, n);
}

Eigen::Vector3d interpolate_vector3(double x, double x1, double x2, const Eigen::Vector3d& y1,
                                    const Eigen::Vector3d& y2) {
    Eigen::Vector3d y;
    interpolate_linear_array(x, x1, x2, std::span<const double>(y1.data(), 3), std::span<const double>(y2.data(), 3),
                             std::span<double>(y.data(), 3));
    return y;
}

// The blade's centre-line point at the curve parameter t, in the coordinates
// of the line (main-body coordinates).
Eigen::Vector3d centre_line_point(const aero_input_type& input, std::span<main_body_type> main_bodies,
                                  std::span<blade_c2_def_type> blade_centre_lines, int blade, double t) {
    using aero_detail::trimmed;
    // A blade number outside the list of links gives an empty name, which goes through the
    // main-body lookup below like any other.
    const std::string_view link =
        blade >= 1 && blade <= static_cast<int>(input.blade_links.size())
            ? trimmed(input.blade_links[static_cast<std::size_t>(blade - 1)].link)
            : std::string_view{};
    if (link == "blade_c2_def") {
        if (blade > static_cast<int>(blade_centre_lines.size())) {
            aero_detail::refuse_with_line("blade centre line missing",
                                          "*** ERROR *** No blade_c2_def centre line for blade ", blade, " - error");
        }
        // Only the point is used; the frame is there because the call fills both.
        Eigen::Vector3d p;
        Eigen::Matrix3d frame;
        blade_c2_frame(blade_centre_lines[static_cast<std::size_t>(blade - 1)], t, p, frame);
        return p;
    }
    main_body_type& body = find_main_body(main_bodies, link);
    if (!body.c2_def) {
        aero_detail::refuse_with_line("main body without centre line", "*** ERROR *** Main body ", link,
                                      " has no centre line (c2_def) - error");
    }
    return c2_curve_position(*body.c2_def, t);
}

}  // namespace

void compute_blade_azimuth_frame(const aero_rotor_type& rotor, int blade, int /*section*/, Eigen::Matrix3d& q,
                                 Eigen::Matrix3d& qt) {
    q = rotor_azimuth_frame(rotor, blade_azimuth(rotor, blade));
    qt = q.transpose();
}

void compute_blade_azimuth_frame_guarded(const aero_rotor_type& rotor, int blade, Eigen::Matrix3d& q,
                                         Eigen::Matrix3d& qt) {
    const Eigen::Vector3d u =
        rotor.rotor_frame * rotor.blades[static_cast<std::size_t>(blade - 1)].reference_vector;
    // Near the axis the in-plane components are little more than rounding noise, and the angle
    // would jump with it: u = (1e-9, 1, -1e-9) would give 135 degrees, whereas the guard gives 0.
    const double psi = std::sqrt(u(0) * u(0) + u(2) * u(2)) < axis_guard ? 0.0 : std::atan2(u(0), u(2));
    q = rotor_azimuth_frame(rotor, psi);
    qt = q.transpose();
}

int find_section_index(const aero_blade_type& blade, double r) {
    const int n = section_count(blade);
    // This return also covers a blade without sections, which yields 1, and it guarantees that the
    // search below ends, since r is then less than the last distance.
    if (n <= 1 || r >= section(blade, n).distance) return std::max(n, 1);
    int c = 1;
    while (section(blade, c).distance < r) ++c;
    if (c == 1) return 1;
    // The radius is turned into a fractional section number and rounded. With distances 0, 10, 20,
    // r = 14 gives 2.4 and section 2, while r = 15 gives 2.5 and section 3.
    const double p = interpolate_linear(r, section(blade, c - 1).distance, section(blade, c).distance, c - 1.0,
                                        static_cast<double>(c));
    return std::clamp(static_cast<int>(std::round(p)), 1, n);
}

// Exact for the quadratic product, unlike a trapezoid of the end products. For a from 1 to 3, b
// from 2 to 4 and l = 6 it gives 2 * 14 + 1 * 10 = 38, where the trapezoid would give 42.
double integrate_linear_product(double a1, double a2, double b1, double b2, double l) {
    return l / 3.0 * (a1 * b1 + a2 * b2) + l / 6.0 * (a1 * b2 + a2 * b1);
}

// Same weights as integrate_linear_product, with the cross product in place of the multiplication;
// the arm must stay the first operand, or the sign of the moment flips.
Eigen::Vector3d integrate_linear_moment(const Eigen::Vector3d& f1, const Eigen::Vector3d& f2,
                                        const Eigen::Vector3d& r1, const Eigen::Vector3d& r2, double l) {
    return l / 3.0 * (compute_cross_product(r1, f1) + compute_cross_product(r2, f2)) +
           l / 6.0 * (compute_cross_product(r2, f1) + compute_cross_product(r1, f2));
}

Eigen::Vector3d integrate_section_force(const aero_blade_type& blade, double r0) {
    const int n = section_count(blade);
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    if (n < 2 || r0 >= section(blade, n).distance) return sum;
    const int i = inboard_section(blade, r0, false);
    for (int k = n - 1; k >= i; --k) {
        const aero_section_type& a = section(blade, k);
        const aero_section_type& b = section(blade, k + 1);
        if (k == i) {
            // For a uniform load of 100 with distances 0, 10, 20 and r0 = 5, the outer segment
            // gives 1000 and this cut one 200 * 5 / 2 = 500, together 100 * 15.
            const Eigen::Vector3d f0 = interpolate_vector3(r0, a.distance, b.distance, global_force(a), global_force(b));
            sum += (f0 + global_force(b)) * (b.distance - r0) / 2.0;
        } else {
            sum += (global_force(a) + global_force(b)) * (b.distance - a.distance) / 2.0;
        }
    }
    return sum;
}

Eigen::Vector3d average_section_load(const aero_blade_type& blade, double r0) {
    const int n = section_count(blade);
    // A blade of one section has no section outboard of it: no load.
    if (n < 2 || r0 >= section(blade, n).distance) return Eigen::Vector3d::Zero();
    const int i = inboard_section(blade, r0, false);
    const aero_section_type& a = section(blade, i);
    const aero_section_type& b = section(blade, i + 1);
    const Eigen::Vector3d f0 = interpolate_vector3(r0, a.distance, b.distance, global_force(a), global_force(b));
    // This is the mean load over the stretch from r0 to section i + 1. With loads 100 at distance
    // 0 and 200 at 10, r0 = 5 gives f0 = 150 and a result of 175.
    return (f0 + global_force(b)) / 2.0;
}

Eigen::Vector3d integrate_blade_load(const aero_rotor_type& rotor, const aero_input_type& input,
                                     std::span<main_body_type> main_bodies,
                                     std::span<blade_c2_def_type> blade_centre_lines, int blade, double r0) {
    const aero_blade_type& b = rotor.blades[static_cast<std::size_t>(blade - 1)];
    const int n = section_count(b);
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    if (n < 2 || r0 >= section(b, n).distance) return sum;
    // The search is strict here, so that a radius exactly on a section takes that section's own
    // frames for the reference point, not those of its inboard neighbour.
    const int i = inboard_section(b, r0, true);

    // Reference point: the centre-line point at r0 carried into global axes by
    // section i, relative to the first section.
    const Eigen::Vector3d p =
        centre_line_point(input, main_bodies, blade_centre_lines, blade, r0 / section(b, n).distance);
    const aero_section_type& si = section(b, i);
    // The point passes through initial_frame_t and then the current frame, so it turns with
    // section i. No displacement is added, which is why the arms are taken relative to the first
    // section.
    const Eigen::Vector3d reference = si.frame * (si.initial_frame_t * p);
    const Eigen::Vector3d& x1 = section(b, 1).global_position();
    // The explicit return type forces evaluation; a plain auto result would be a lazy Eigen
    // expression that may refer to temporaries already gone.
    auto arm = [&](int k) -> Eigen::Vector3d { return section(b, k).global_position() - x1 - reference; };

    for (int k = n - 1; k >= i; --k) {
        const aero_section_type& lo = section(b, k);
        const aero_section_type& hi = section(b, k + 1);
        if (k == i) {
            const double l = hi.distance - r0;
            const Eigen::Vector3d f0 = interpolate_vector3(r0, lo.distance, hi.distance, global_force(lo),
                                                           global_force(hi));
            const Eigen::Vector3d m0 = interpolate_vector3(r0, lo.distance, hi.distance, global_moment(lo),
                                                           global_moment(hi));
            // The arm at r0 is zero because the reference point lies there. A uniform force F at
            // right angles to an arm growing to 6 over l = 6 gives 2 * 6F + 1 * 6F = 18F, which is
            // F l^2 / 2.
            sum += integrate_linear_moment(f0, global_force(hi), Eigen::Vector3d::Zero(), arm(k + 1), l) +
                   (m0 + global_moment(hi)) * l / 2.0;
        } else {
            const double l = hi.distance - lo.distance;
            sum += integrate_linear_moment(global_force(lo), global_force(hi), arm(k), arm(k + 1), l) +
                   (global_moment(lo) + global_moment(hi)) * l / 2.0;
        }
    }
    return sum;
}

}  // namespace multibody
