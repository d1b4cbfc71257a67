#include "multibody/aero/blade_loads.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <numbers>

#include "multibody/aero/bem_induction.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/vector_algebra.hpp"

namespace {

using std::numbers::pi;

// A straight blade along global z from the offset x0, sections at the span
// radii `radii`; section axes turned by `frame` (section -> global), centre-line
// frame the identity, so the load f of section k is frame * f globally.
// `load(s)` gives the global force per span at radius s.
struct straight_blade {
    multibody::aero_rotor_type rotor;
    multibody::aero_input_type input;
    std::vector<multibody::main_body_type> bodies;
    std::vector<multibody::blade_c2_def_type> lines;
    Eigen::Vector3d x0{5.0, 6.0, 7.0};

    straight_blade(const std::vector<double>& radii, const std::function<Eigen::Vector3d(double)>& load,
                   const Eigen::Matrix3d& frame = Eigen::Matrix3d::Identity()) {
        rotor.nblades = 1;
        rotor.blades.resize(1);
        auto& blade = rotor.blades[0];
        blade.nsec = static_cast<int>(radii.size());
        blade.sections.resize(radii.size());
        for (std::size_t k = 0; k < radii.size(); ++k) {
            auto& s = blade.sections[k];
            s.distance = radii[k];
            s.global_position() = x0 + Eigen::Vector3d(0.0, 0.0, radii[k]);
            s.frame = frame;
            s.initial_frame_t.setIdentity();
            s.force = frame.transpose() * load(radii[k]);
        }
        // Main body "blade": centre line along its z axis over the blade's span.
        multibody::main_body_type body;
        body.name = "blade";
        body.c2_def = std::make_shared<multibody::c2_def_type>();
        body.c2_def->nsec = 3;
        for (int i = 0; i < 3; ++i) {
            multibody::c2_section_type c;
            c.position = Eigen::Vector3d(0.0, 0.0, radii.back() * i / 2.0);
            c.defined = true;
            body.c2_def->sec.push_back(c);
        }
        bodies.push_back(std::move(body));
        input.nblades = 1;
        input.blade_links.push_back({1, "blade"});
    }
    const multibody::aero_blade_type& blade() const { return rotor.blades[0]; }
    Eigen::Vector3d moment(double r0) {
        return multibody::integrate_blade_load(rotor, input, bodies, lines, 1, r0);
    }
};

void expect_vector_near(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double tol, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a(i), b(i), tol) << what << " component " << i;
}

TEST(BladeLoads, AzimuthFrameFollowsTheBladeReferenceVector) {
    multibody::aero_rotor_type rotor;
    rotor.nblades = 2;
    rotor.blades.resize(2);
    // Rotor axis along global x: rotor coordinates (y, x, z) of a global vector.
    rotor.reference_frame << 0, 1, 0, 1, 0, 0, 0, 0, -1;
    rotor.rotor_frame = rotor.reference_frame.transpose();
    const double psi = 0.7;
    // Blade 1 at azimuth psi: its radial direction cos(psi) e3 + sin(psi) e1.
    rotor.blades[0].reference_vector =
        std::cos(psi) * rotor.reference_frame.col(2) + std::sin(psi) * rotor.reference_frame.col(0);
    Eigen::Matrix3d q, qt;
    multibody::compute_blade_azimuth_frame(rotor, 1, 7, q, qt);
    expect_vector_near(q.col(2), rotor.blades[0].reference_vector, 1e-15, "radial");
    expect_vector_near(q.col(1), rotor.reference_frame.col(1), 1e-15, "axial");
    EXPECT_LT((q * qt - Eigen::Matrix3d::Identity()).norm(), 1e-15);
    EXPECT_EQ(qt, q.transpose());

    // Along the axis (off it by 1e-8 only) the guarded frame takes azimuth 0.
    rotor.blades[1].reference_vector = rotor.reference_frame * Eigen::Vector3d(1e-8, 1.0, -1e-8);
    multibody::compute_blade_azimuth_frame_guarded(rotor, 2, q, qt);
    EXPECT_LT((q - rotor.reference_frame).norm(), 1e-15);
    multibody::compute_blade_azimuth_frame(rotor, 2, 1, q, qt);
    EXPECT_LT((q - multibody::rotor_azimuth_frame(rotor, 0.75 * pi)).norm(), 1e-15);
}

TEST(BladeLoads, SectionIndex) {
    straight_blade b({0.0, 2.0, 4.0, 8.0}, [](double) { return Eigen::Vector3d::Zero(); });
    const struct {
        double r;
        int index;
    } cases[] = {{-1.0, 1}, {0.0, 1}, {0.9, 1}, {1.0, 2}, {3.0, 3}, {5.0, 3}, {6.0, 4}, {8.0, 4}, {10.0, 4}};
    for (const auto& c : cases) EXPECT_EQ(multibody::find_section_index(b.blade(), c.r), c.index) << c.r;
    straight_blade one({3.0}, [](double) { return Eigen::Vector3d::Zero(); });
    EXPECT_EQ(multibody::find_section_index(one.blade(), 1.0), 1);
    EXPECT_EQ(multibody::find_section_index(one.blade(), 5.0), 1);
}

TEST(BladeLoads, LinearProductAndMomentRules) {
    // Trapezoid with b = 1; the square of a ramp 0..1 over 3 integrates to 1.
    EXPECT_DOUBLE_EQ(multibody::integrate_linear_product(2.0, 4.0, 1.0, 1.0, 3.0), 9.0);
    EXPECT_DOUBLE_EQ(multibody::integrate_linear_product(0.0, 1.0, 0.0, 1.0, 3.0), 1.0);
    const Eigen::Vector3d r(1.0, 2.0, 3.0), f(-2.0, 0.5, 4.0);
    expect_vector_near(multibody::integrate_linear_moment(f, f, r, r, 2.5), 2.5 * r.cross(f), 1e-14, "constant");
    // Arm s e3 over [0, 1], force e1 (1 - s): integral of s (1 - s) e2 = e2 / 6.
    expect_vector_near(multibody::integrate_linear_moment(Eigen::Vector3d::UnitX(), Eigen::Vector3d::Zero(),
                                                          Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitZ(), 1.0),
                       Eigen::Vector3d(0.0, 1.0 / 6.0, 0.0), 1e-15, "ramp");
}

TEST(BladeLoads, ForceIntegralIsExactForLinearLoads) {
    const std::vector<double> radii{0.0, 2.0, 4.0, 8.0};
    const Eigen::Matrix3d turn = numerics::rotate_triad_about_axis(Eigen::Matrix3d::Identity(),
                                                                   Eigen::Vector3d(1.0, 1.0, 0.0).normalized(), 0.4);
    const Eigen::Vector3d f(3.0, -1.0, 2.0), g(0.5, 1.5, -1.0);
    straight_blade constant(radii, [&](double) { return f; }, turn);
    straight_blade linear(radii, [&](double s) { return g * s; }, turn);
    // Below the first section, inside a segment, on a section, at and beyond the tip.
    for (double r0 : {-1.0, 0.0, 1.0, 2.0, 5.0, 8.0, 9.0}) {
        const double l = std::max(8.0 - r0, 0.0);
        expect_vector_near(multibody::integrate_section_force(constant.blade(), r0), f * l, 1e-13,
                           "constant at " + std::to_string(r0));
        const Eigen::Vector3d exact = r0 < 8.0 ? Eigen::Vector3d(g * (64.0 - r0 * r0) / 2.0) : Eigen::Vector3d::Zero();
        expect_vector_near(multibody::integrate_section_force(linear.blade(), r0), exact, 1e-12,
                           "linear at " + std::to_string(r0));
    }
    // On a section radius: the plain trapezoid sum from that section.
    straight_blade square(radii, [&](double s) { return Eigen::Vector3d(s * s, 0.0, 0.0); });
    EXPECT_DOUBLE_EQ(multibody::integrate_section_force(square.blade(), 2.0)(0), (4.0 + 16.0) + (16.0 + 64.0) * 2.0);
}

TEST(BladeLoads, LoadAtARadius) {
    const Eigen::Vector3d g(0.5, 1.5, -1.0);
    straight_blade linear({0.0, 2.0, 4.0, 8.0}, [&](double s) { return g * s; });
    // Mean of the load at r0 and at the next section outward.
    expect_vector_near(multibody::average_section_load(linear.blade(), 1.0), g * 1.5, 1e-15, "inside");
    // On a section radius the section inboard of it is taken: the load there.
    expect_vector_near(multibody::average_section_load(linear.blade(), 4.0), g * 4.0, 1e-15, "on a section");
    EXPECT_EQ(multibody::average_section_load(linear.blade(), 8.0), Eigen::Vector3d::Zero());
    // One section: nothing outboard, no load (and no read past the blade).
    straight_blade one({3.0}, [&](double) { return g; });
    EXPECT_EQ(multibody::average_section_load(one.blade(), 1.0), Eigen::Vector3d::Zero());
    EXPECT_EQ(multibody::integrate_section_force(one.blade(), 1.0), Eigen::Vector3d::Zero());
    EXPECT_EQ(one.moment(1.0), Eigen::Vector3d::Zero());
}

TEST(BladeLoads, MomentAboutTheRadius) {
    const std::vector<double> radii{0.0, 2.0, 4.0, 8.0};
    const double fx = 3.0, mz = 0.25;
    // Uniform force along x and pitching moment about the blade axis: the
    // moment about the point at r0 is (0, fx (8 - r0)^2 / 2, mz (8 - r0)).
    straight_blade uniform(radii, [&](double) { return Eigen::Vector3d(fx, 0.0, 0.0); });
    for (auto& s : uniform.rotor.blades[0].sections) s.moment = Eigen::Vector3d(0.0, 0.0, mz);
    for (double r0 : {-1.0, 0.0, 3.0, 4.0, 7.5}) {
        const double l = 8.0 - r0;
        expect_vector_near(uniform.moment(r0), Eigen::Vector3d(0.0, fx * l * l / 2.0, mz * l), 1e-12,
                           "uniform at " + std::to_string(r0));
    }
    EXPECT_EQ(uniform.moment(8.0), Eigen::Vector3d::Zero());
    EXPECT_EQ(uniform.moment(9.0), Eigen::Vector3d::Zero());

    // A load rising linearly along the span: integral of (s - r0) g s ds.
    straight_blade linear(radii, [&](double s) { return Eigen::Vector3d(-s, 0.0, 0.0); });
    for (double r0 : {0.0, 3.0}) {
        const double exact = -((512.0 - r0 * r0 * r0) / 3.0 - r0 * (64.0 - r0 * r0) / 2.0);
        expect_vector_near(linear.moment(r0), Eigen::Vector3d(0.0, exact, 0.0), 1e-11,
                           "linear at " + std::to_string(r0));
    }

    // The same blade on the blade_c2_def centre line gives the same moment.
    uniform.lines.resize(1);
    uniform.lines[0].n_sections = 2;
    uniform.lines[0].sections.resize(2);
    uniform.lines[0].sections[0].defined = true;
    uniform.lines[0].sections[1].position = Eigen::Vector3d(0.0, 0.0, 8.0);
    uniform.lines[0].sections[1].defined = true;
    uniform.input.blade_links[0].link = "blade_c2_def";
    expect_vector_near(uniform.moment(3.0), Eigen::Vector3d(0.0, fx * 12.5, mz * 5.0), 1e-12, "blade_c2_def");
}

TEST(BladeLoads, UnknownBladeLinkIsRefused) {
    straight_blade b({0.0, 2.0}, [](double) { return Eigen::Vector3d::UnitX(); });
    b.input.blade_links[0].link = "tower";
    numerics::log_capture log;
    EXPECT_THROW(b.moment(1.0), numerics::model_error);
    EXPECT_TRUE(log.contains("*** ERROR *** Main body not found, name: tower"));
    b.input.blade_links[0].link = "blade_c2_def";
    log.clear();
    EXPECT_THROW(b.moment(1.0), numerics::model_error);
    EXPECT_TRUE(log.contains("*** ERROR *** No blade_c2_def centre line for blade 1 - error"));
}

}  // namespace
