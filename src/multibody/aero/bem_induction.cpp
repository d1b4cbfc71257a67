#include "multibody/aero/bem_induction.hpp"

#include <cmath>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/blade_loads.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

constexpr double pi = 3.141592653589793;
// Single-precision literals of the induction code, widened to double.
constexpr double tolerance = static_cast<double>(1e-6f);
constexpr double tip_x_max = static_cast<double>(0.9999999f);
constexpr double tip_phi_min = static_cast<double>(1e-4f);
constexpr double tip_factor_min = static_cast<double>(0.001f);
constexpr double skew_ct_max = static_cast<double>(0.9f);
constexpr double axis_guard = static_cast<double>(1e-6f);
constexpr double floor_speed = 0.01;
constexpr int pass_limit = 1000;
constexpr double relaxation_time = 0.1;  // [s]

// Prandtl's tip-loss factor of B blades at relative radius x and inflow angle phi.
double prandtl_factor(int blades, double x, double phi) {
    x = std::min(x, tip_x_max);
    const double s = std::max(std::abs(phi), tip_phi_min);
    const double z = std::max(-blades * (1.0 - x) / (2.0 * x * std::sin(s)), -100.0);
    return std::max(2.0 / pi * std::acos(std::exp(z)), tip_factor_min);
}

}  // namespace

Eigen::Matrix3d rotor_azimuth_frame(const aero_rotor_type& rotor, double psi) {
    return numerics::rotate_triad_about_axis(rotor.reference_frame, rotor.reference_frame.col(1), psi);
}

double limit_thrust_coefficient(double ct) { return std::abs(ct) > 4.0 ? std::copysign(4.0, ct) : ct; }

double steady_axial_induction(double ct, const std::array<double, 4>& k) {
    if (ct >= 2.5) return static_cast<double>(2.3606622f) + static_cast<double>(2.1962793f) * (ct - 2.5);
    return k[3] * ct * ct * ct + k[2] * ct * ct + k[1] * ct + k[0];
}

double skew_factor(double chi, double ct) {
    auto f = [](float c3, float c2, float c1, double x) {
        return static_cast<double>(c3) * x * x * x + static_cast<double>(c2) * x * x + static_cast<double>(c1) * x;
    };
    const double k1 = f(-0.6481f, 2.1667f, -2.0705f, chi);
    const double k2 = f(0.8646f, -2.6145f, 2.1735f, chi);
    const double k3 = f(-0.164f, 0.4438f, -0.5136f, chi);
    const double c = ct > skew_ct_max ? skew_ct_max : ct;
    return k1 * c * c * c + k2 * c * c + k3 * c + 1.0;
}

void compute_rotor_induction(aero_rotor_type& rotor, const aero_input_type& input, const Eigen::Vector3d& wind,
                             double deltat) {
    induction_grid_type* grid = rotor_induction_grid(rotor);
    if (!grid || grid->relative_radius.empty() || rotor.blades.empty()) return;
    const int blades = rotor.nblades;
    const double radius = rotor.rotor_radius;
    const double omega = std::max(std::abs(rotor.rotation_vector(1)), floor_speed);

    grid->wind_speed = std::max(numerics::euclidean_norm(wind), floor_speed);
    rotor.tip_speed_ratio = numerics::euclidean_norm(rotor.rotation_vector) * radius / grid->wind_speed;
    const double chi = std::abs(std::atan2(std::sqrt(wind(0) * wind(0) + wind(2) * wind(2)), wind(1)));

    const Eigen::Matrix3d first_row_frame = rotor_azimuth_frame(rotor, grid->azimuth[0]);
    for (int j = 1; j <= grid->nradial; ++j) {
        grid->point(1, j).frame = first_row_frame;
        grid->point(1, j).frame_t = first_row_frame.transpose();
    }
    for (int j = 1; j <= grid->nradial; ++j) {
        grid->rotational_speed[static_cast<std::size_t>(j - 1)] =
            omega * grid->relative_radius[static_cast<std::size_t>(j - 1)] * radius;
    }

    // The station's balance uses the azimuth frame of blade 1, whose sections
    // stand for the stations.
    aero_blade_type& blade1 = rotor.blades[0];
    Eigen::Matrix3d t, tt;
    compute_blade_azimuth_frame(rotor, 1, 1, t, tt);
    const int stations = std::min(grid->nradial, blade1.nsec);

    for (int j = 1; j <= stations; ++j) {
        induction_grid_point_type& p = grid->point(1, j);
        aero_section_type& s = blade1.sections[static_cast<std::size_t>(j - 1)];
        const double x = grid->relative_radius[static_cast<std::size_t>(j - 1)];
        const double r = x * radius;
        const double ut = grid->rotational_speed[static_cast<std::size_t>(j - 1)];
        // The annulus coefficients divide by V0^2: a rotor without axial wind
        // at the point is taken at the floor speed.
        const double v0 = std::abs(p.wind_speed) < floor_speed ? std::copysign(floor_speed, p.wind_speed)
                                                                : p.wind_speed;
        const double chord = static_cast<double>(s.profile ? s.profile->chord : 0.0f);
        const double annulus = chord * blades / (2.0 * pi * r * v0 * v0);

        // Relaxation of the passes: the axial value with 0.1 s over deltat,
        // the tangential one taken unchanged.
        // The induction acts on the section in its own azimuth frame t (the
        // point's frame only places the station's result in the grid): in the
        // point frame it would tilt the tangential induced velocity against
        // the section by blade 1's azimuth.
        lowpass_state_type axial, tangential;
        Eigen::Vector3d local = p.frame_t * p.induced_velocity;
        int n = 0;
        double d = 0.0, w_prev = 0.0;
        while ((std::abs(d) > tolerance || n == 0) && n <= pass_limit) {
            ++n;
            const Eigen::Vector3d flow = p.wind_velocity + t * local - s.structural_velocity();
            const Eigen::Vector3d u = s.velocity_transform() * flow;
            const double vrel2 = u(0) * u(0) + u(1) * u(1);
            const double alpha = std::atan2(u(1), -u(0));
            const profile_coefficients c =
                s.profile ? lookup_profile_coefficients(*s.profile, alpha) : profile_coefficients{};
            const Eigen::Vector3d f(c.cl * std::sin(alpha) - c.cd * std::cos(alpha),
                                    c.cl * std::cos(alpha) + c.cd * std::sin(alpha), 0.0);
            const Eigen::Vector3d m = tt * (s.force_transform() * f);
            double ct = vrel2 * m(1) * annulus;
            const double cq = vrel2 * m(0) * annulus;
            p.cq = cq;

            const Eigen::Vector3d q = tt * flow;
            const double phi = std::atan2(q(1), -q(0));
            // Tip-loss codes other than 1 apply no tip loss.
            const double tip = input.tiploss_method == 1 ? prandtl_factor(blades, x, phi) : 1.0;
            ct = limit_thrust_coefficient(ct / tip);
            p.ct = ct;

            const double a = steady_axial_induction(ct, p.act_coefficients) * skew_factor(chi, ct);
            p.a = a;
            const double a_tan = a <= 0.9 ? cq * v0 / (4.0 * r * (1.0 - a) * omega) : cq * v0 / (4.0 * r * 0.1 * omega);
            p.a_tan = a_tan;

            axial.time_constant = relaxation_time;
            const double w_a = lowpass_step(true, deltat, axial, -a * v0);
            const double w_t = lowpass_step(true, deltat, tangential, -a_tan * ut);
            local = Eigen::Vector3d(w_t, w_a, 0.0);
            p.induced_velocity_local = local;
            p.induced_velocity = p.frame * local;
            s.induced_velocity = t * local;

            d = w_a - w_prev;
            w_prev = w_a;
        }
    }

    // Every section takes its station's (tangential, axial) induction at its
    // own azimuth. Sections beyond the grid's stations keep their value.
    for (aero_blade_type& blade : rotor.blades) {
        const int count = std::min(blade.nsec, grid->nradial);
        for (int k = 1; k <= count; ++k) {
            aero_section_type& s = blade.sections[static_cast<std::size_t>(k - 1)];
            const Eigen::Vector3d p = rotor.rotor_frame * (s.global_position() - rotor.rotor_center);
            const double psi = std::sqrt(p(0) * p(0) + p(2) * p(2)) >= axis_guard ? std::atan2(p(0), p(2)) : 0.0;
            const Eigen::Vector3d& local = grid->point(1, k).induced_velocity_local;
            s.induced_velocity = rotor_azimuth_frame(rotor, psi) * Eigen::Vector3d(local(0), local(1), 0.0);
        }
    }
}

}  // namespace multibody
