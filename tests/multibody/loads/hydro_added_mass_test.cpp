// The added mass of hydro elements: a vertical pile in water against the
// rigid-body integrals and the consistent mass of cubic beam elements.
#include "multibody/loads/hydro_added_mass.hpp"

#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include "loads_test_support.hpp"
#include "multibody/loads/load_link.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/beam_mass.hpp"

namespace {

using namespace multibody;
using loadtest::straight_body;

using std::numbers::pi;
constexpr double rho = 1025.0;
constexpr double diameter = 2.0;
constexpr double element_length = 5.0;
constexpr double pile_length = 10.0;

// A pile of two 5 m elements along the body z axis (global z downwards, body
// origin at global z = 0), with very stiff shear so that its shape functions
// are the cubic ones, and hydro sections at 0, 2.5, 4, 7.5 and 10 m (the
// middle node lies between two of them).
struct pile {
    std::vector<structure_body_type> bodies;
    hydro_element_type element;
    water_properties_type water;
    load_link_type link;

    explicit pile(double ca = 1.0, double inner_area = 0.0, double mwl = -1.0) {
        structure_body_type& body = bodies.emplace_back(straight_body({element_length, element_length}));
        for (beam_element_type& e : body.elements) e.section.G = 8.1e16;  // shear parameter about 1e-8
        water.rho = rho;
        water.mwl = mwl;
        for (double d : {0.0, 2.5, 4.0, 7.5, 10.0}) {
            hydro_section_type& s = element.sections.emplace_back();
            s.initial_position = vector3(0.0, 0.0, d);
            s.initial_frame = s.initial_frame_t = matrix3::Identity();
            s.distance = d;
            s.relative_distance = d / pile_length;
            s.added_mass_coefficient = Eigen::Vector2d(ca, ca);
            s.added_mass_area = pi * diameter * diameter / 4.0;
            s.inner_area = inner_area;
            s.diameter = diameter;
        }
        element.section_count = 5;
    }
    void build() { build_load_link(link, std::span<hydro_section_type>(element.sections), &element.frame, bodies, 3); }
    const Eigen::MatrixXd& added_mass() {
        build();
        hydroload_addedmass(link, element, water);
        EXPECT_TRUE(bodies[0].added_mass_body_axes.has_value());
        return *bodies[0].added_mass_body_axes;
    }
};

TEST(HydroAddedMass, TensorCarriesNothingAlongTheSectionAxis) {
    EXPECT_EQ(section_added_mass_tensor(Eigen::Vector2d(3.0, 5.0), matrix3::Identity()),
              Eigen::Vector3d(3.0, 5.0, 0.0).asDiagonal().toDenseMatrix());
    // A frame turned about z by 30 degrees: m1 along its x axis.
    const double c = std::cos(pi / 6.0), s = std::sin(pi / 6.0);
    matrix3 F;
    F << c, -s, 0, s, c, 0, 0, 0, 1;
    const matrix3 M = section_added_mass_tensor(Eigen::Vector2d(3.0, 5.0), F);
    EXPECT_NEAR((M * F.col(0) - 3.0 * F.col(0)).norm(), 0.0, 1e-14);
    EXPECT_NEAR((M * F.col(1) - 5.0 * F.col(1)).norm(), 0.0, 1e-14);
    EXPECT_NEAR((M * F.col(2)).norm(), 0.0, 1e-14);
}

TEST(HydroAddedMass, SubmergedPileHasTheRigidAndTheConsistentBeamMass) {
    pile p;
    const Eigen::MatrixXd& A = p.added_mass();
    const double m = rho * pi * diameter * diameter / 4.0;  // per length, Ca = 1
    const double L = pile_length;
    ASSERT_EQ(A.rows(), 18);
    // Reference block: m L sideways, nothing along the axis; the turns about
    // x and y carry m L^3 / 3 and couple with the translations by m L^2 / 2.
    EXPECT_NEAR(A(0, 0), m * L, 1e-9 * m * L);
    EXPECT_NEAR(A(1, 1), m * L, 1e-9 * m * L);
    EXPECT_NEAR(A(2, 2), 0.0, 1e-9);
    EXPECT_NEAR(A(3, 3), m * L * L * L / 3.0, 1e-9 * m * L * L * L);
    EXPECT_NEAR(A(4, 4), m * L * L * L / 3.0, 1e-9 * m * L * L * L);
    EXPECT_NEAR(A(0, 4), m * L * L / 2.0, 1e-9 * m * L * L);
    EXPECT_NEAR(A(1, 3), -m * L * L / 2.0, 1e-9 * m * L * L);
    EXPECT_NEAR(A(5, 5), 0.0, 1e-9);
    // The elastic block (nodes 2 and 3) of a member along the body z axis.
    const Eigen::MatrixXd expected = k2test::lateral_beam_mass(m, element_length, 2, 1.0);
    const Eigen::MatrixXd elastic = A.bottomRightCorner(12, 12);
    EXPECT_LT((elastic - expected).cwiseAbs().maxCoeff(), 1e-6 * expected.cwiseAbs().maxCoeff())
        << elastic << "\n\n" << expected;
    EXPECT_LT((A - A.transpose()).cwiseAbs().maxCoeff(), 1e-9 * A.cwiseAbs().maxCoeff());
    const Eigen::VectorXd eigenvalues = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(A).eigenvalues();
    EXPECT_GT(eigenvalues.minCoeff(), -1e-9 * eigenvalues.maxCoeff());
}

TEST(HydroAddedMass, OnlyTheWetPartCounts) {
    const double m = rho * pi * diameter * diameter / 4.0;
    struct wet_case {
        double mwl;
        double wet_length;
    };
    // Global z points down: the surface at z = 2.5 leaves 7.5 m of the pile
    // under water, cutting its first element halfway.
    for (const wet_case& c : {wet_case{2.5, 7.5}, wet_case{5.0, 5.0}, wet_case{0.0, 10.0}}) {
        SCOPED_TRACE(c.mwl);
        pile p(1.0, 0.0, c.mwl);
        const Eigen::MatrixXd& A = p.added_mass();
        EXPECT_NEAR(A(0, 0), m * c.wet_length, 1e-9 * m * pile_length);
        // First moment about the body origin: m (L^2 - z_w^2) / 2.
        EXPECT_NEAR(A(0, 4), m * (pile_length * pile_length - c.mwl * c.mwl) / 2.0, 1e-9 * m * 100.0);
    }
    pile dry(1.0, 0.0, 10.0);  // at the surface counts as dry
    dry.build();
    hydroload_addedmass(dry.link, dry.element, dry.water);
    EXPECT_FALSE(dry.bodies[0].added_mass.has_value());
    EXPECT_FALSE(dry.bodies[0].added_mass_body_axes.has_value());
}

TEST(HydroAddedMass, FloodedAreaMovesWithTheMemberWithoutTheCoefficient) {
    struct flooded_case {
        double ca;
        double inner_area;
    };
    const double outer = pi * diameter * diameter / 4.0;
    for (const flooded_case& c : {flooded_case{1.0, 0.0}, flooded_case{2.0, 0.0}, flooded_case{2.0, 1.5},
                                  flooded_case{1.0, 1.5}, flooded_case{0.0, 1.5}}) {
        SCOPED_TRACE(std::to_string(c.ca) + " " + std::to_string(c.inner_area));
        pile p(c.ca, c.inner_area);
        const Eigen::MatrixXd& A = p.added_mass();
        EXPECT_NEAR(A(0, 0), rho * (c.ca * outer + c.inner_area) * pile_length, 1e-6);
    }
}

TEST(HydroAddedMass, TwoElementsAddUp) {
    pile p;
    const Eigen::MatrixXd once = p.added_mass();
    hydroload_addedmass(p.link, p.element, p.water);
    EXPECT_LT((*p.bodies[0].added_mass_body_axes - 2.0 * once).cwiseAbs().maxCoeff(), 1e-9 * once.norm());
    // The working matrix is the assembly's to fill.
    EXPECT_EQ(*p.bodies[0].added_mass, Eigen::MatrixXd::Zero(18, 18));
}

TEST(HydroAddedMass, PointAddedMassActsAlongTheSectionAxis) {
    // A horizontal member 3 m deep: the elements and the sections run along
    // the body x axis. A point coefficient C at its first section adds
    // 0.5 rho C (pi/6) D^3 along that axis only.
    pile p(1.0, 0.0, -1.0);
    matrix3 F;
    F.col(0) = vector3(0.0, 1.0, 0.0);
    F.col(1) = vector3(0.0, 0.0, 1.0);
    F.col(2) = vector3(1.0, 0.0, 0.0);
    structure_body_type& body = p.bodies[0];
    body.displacements.head<3>() = vector3(0.0, 0.0, 3.0);
    for (std::size_t k = 0; k < body.elements.size(); ++k) {
        element_geometry_type& g = body.elements[k].geometry;
        g.r1 = vector3(element_length * static_cast<double>(k), 0.0, 0.0);
        g.r12 = vector3(element_length, 0.0, 0.0);
        g.element_frame = F;
    }
    for (hydro_section_type& s : p.element.sections) {
        s.initial_position = vector3(s.distance, 0.0, 0.0);
        s.initial_frame = F;
        s.initial_frame_t = F.transpose();
    }
    const double C = 0.8;
    p.element.sections.front().point_added_mass_coefficient = C;
    const Eigen::MatrixXd& A = p.added_mass();
    const double e = 0.5 * rho * C * pi / 6.0 * diameter * diameter * diameter;
    const double m = rho * pi * diameter * diameter / 4.0;
    EXPECT_NEAR(A(0, 0), e, 1e-6);
    EXPECT_NEAR(A(1, 1), m * pile_length, 1e-6);
    EXPECT_NEAR(A(2, 2), m * pile_length, 1e-6);
}

TEST(HydroAddedMass, ALinkWithOneSectionAddsNothing) {
    pile p;
    p.element.sections.resize(1);
    p.element.sections[0].point_added_mass_coefficient = 1.0;
    p.element.sections[0].distance = 1.0;  // a lone section sits at relative position 1
    p.build();
    hydroload_addedmass(p.link, p.element, p.water);
    EXPECT_FALSE(p.bodies[0].added_mass.has_value());
}

TEST(HydroAddedMass, ANodeOnAnotherBodyStopsTheModel) {
    pile p;
    p.build();
    for (link_entry_type& entry : p.link.entries) {
        if (entry.kind == entry_structure && entry.structure_point->ending_element == &p.bodies[0].elements[0]) {
            entry.structure_point->ending_element = &p.bodies[0].elements[1];
        }
    }
    numerics::log_capture capture;
    EXPECT_THROW(hydroload_addedmass(p.link, p.element, p.water), numerics::model_error);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" ERROR in hydroload_addedmass: element mismatch"});
}

}  // namespace
