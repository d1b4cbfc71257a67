// Soil spring tables and the loads and linear stiffness they give.
#include "multibody/loads/soil_springs.hpp"

#include <cmath>
#include <random>
#include <span>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "loads_test_support.hpp"
#include "multibody/body/body_matrices.hpp"
#include "multibody/body/main_body.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"
#include "numerics/vector_algebra.hpp"

namespace {

using namespace multibody;

// Depths 0, 10, 20; deflections 0.1, 0.2, 0.4 (none at zero, so the first
// column is continued down to zero as well).
soil_spring_type hand_table(const std::string& component = "lateral") {
    soil_spring_type s;
    s.component_name = component;
    s.depth_count = 3;
    s.deflection_count = 3;
    s.depths = {0.0, 10.0, 20.0};
    s.deflections = {0.1, 0.2, 0.4};
    s.values.resize(3, 3);
    s.values << 10.0, 18.0, 30.0,   //
        20.0, 34.0, 50.0,           //
        40.0, 60.0, 80.0;
    return s;
}

// A table linear in the deflection whose modulus a + b z varies with depth,
// over depths -100 .. 100.
soil_spring_type linear_table(const std::string& component, double a, double b) {
    soil_spring_type s;
    s.component_name = component;
    s.depth_count = 2;
    s.deflection_count = 2;
    s.depths = {-100.0, 100.0};
    s.deflections = {0.0, 1.0};
    s.values.resize(2, 2);
    s.values << 0.0, a - 100.0 * b, 0.0, a + 100.0 * b;
    return s;
}

TEST(SoilTable, ValuesInsideTheTableAreBilinear) {
    const soil_spring_type s = hand_table();
    struct point {
        double z, d, value;
    };
    // Hand values: weights of the four corners of the cell.
    const std::vector<point> points = {
        {0.0, 0.1, 10.0},                                   // a corner
        {5.0, 0.15, 0.25 * (10.0 + 18.0 + 20.0 + 34.0)},   // centre of the first cell
        {15.0, 0.3, 0.25 * (34.0 + 50.0 + 60.0 + 80.0)},   // centre of the last cell
        {12.0, 0.25, 0.8 * 0.75 * 34.0 + 0.8 * 0.25 * 50.0 + 0.2 * 0.75 * 60.0 + 0.2 * 0.25 * 80.0},
        {20.0, 0.2, 60.0},                                  // the last depth is inside
        {10.0, 0.2, 34.0},                                  // a grid depth uses the cell below it
    };
    for (const point& p : points) {
        SCOPED_TRACE(testing::Message() << "z " << p.z << " d " << p.d);
        EXPECT_NEAR(soil_table_value(p.z, p.d, s, "linear"), p.value, 1e-12);
        EXPECT_NEAR(soil_table_value(p.z, -p.d, s, "linear"), -p.value, 1e-12);  // odd in the deflection
    }
}

TEST(SoilTable, ContinuesLinearlyInDeflectionButNotInDepth) {
    const soil_spring_type s = hand_table();
    // Beyond the last deflection along the last two columns; below the first
    // along the first two.
    EXPECT_NEAR(soil_table_value(0.0, 0.6, s, "linear"), 18.0 + (30.0 - 18.0) * (0.6 - 0.2) / 0.2, 1e-12);
    EXPECT_NEAR(soil_table_value(0.0, 0.0, s, "linear"), 10.0 - (18.0 - 10.0), 1e-12);
    // The slope is that of the cell: (18 - 10) / 0.1 at the first depth.
    EXPECT_NEAR(soil_table_slope(0.0, 0.12, s, "linear"), 80.0, 1e-6);
    // Outside the depths nothing, however close.
    EXPECT_EQ(soil_table_value(-1e-9, 0.2, s, "linear"), 0.0);
    EXPECT_EQ(soil_table_value(20.0 + 1e-9, 0.2, s, "linear"), 0.0);

    numerics::log_capture capture;
    EXPECT_EQ(soil_table_value(5.0, 0.2, s, "spline"), 0.0);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                   " *** ERROR *** Interpolation method not known in soil element table "
                                   "interpolation routine"});
}

// One section at reference depth 12 whose section axes are turned against
// the global ones.
struct one_section {
    soil_element_type element;
    matrix3 F0 = Eigen::AngleAxisd(0.6, vector3(0.3, -1.0, 0.4).normalized()).toRotationMatrix();
    soil_section_type& section;

    explicit one_section(const std::vector<soil_spring_type>& springs)
        : element(), section(element.sections.emplace_back()) {
        element.springs = springs;
        element.spring_count = static_cast<std::int32_t>(springs.size());
        section.reference_position = vector3(1.0, 2.0, 12.0);
        section.reference_frame = F0;
        section.position = section.reference_position;
        section.frame = F0;
        section.frame_t = F0.transpose();
        section.reference_slopes.assign(springs.size(), 0.0);
    }
    // Twisted by phi about the section z axis and displaced by d in the
    // current section axes.
    void move(const vector3& d, double phi = 0.0) {
        section.frame = F0 * Eigen::AngleAxisd(phi, vector3::UnitZ()).toRotationMatrix();
        section.frame_t = section.frame.transpose();
        section.position = section.reference_position + section.frame * d;
    }
};

TEST(SoilLoads, EachComponentActsAgainstItsOwnDeflection) {
    const soil_spring_type lateral = hand_table("lateral");
    const soil_spring_type axial = hand_table("axial");
    const soil_spring_type twist = hand_table("rotation_z");
    one_section w({lateral, axial, twist});
    w.move(vector3(0.3, 0.4, -0.25), 0.3);
    compute_soil_element_loads(w.element);

    const double P = soil_table_value(12.0, 0.5, lateral, "linear");
    ASSERT_GT(P, 0.0);
    // Lateral: the table at the sideways distance 0.5, against (0.3, 0.4).
    EXPECT_NEAR(w.section.force(0), -P * 0.6, 1e-9);
    EXPECT_NEAR(w.section.force(1), -P * 0.8, 1e-9);
    // Axial: a negative deflection gives the negated table value, so the
    // force pushes back up along +z.
    EXPECT_NEAR(w.section.force(2), soil_table_value(12.0, 0.25, axial, "linear"), 1e-9);
    // Twist 0.3 about the section z axis.
    EXPECT_NEAR(w.section.moment(2), -soil_table_value(12.0, 0.3, twist, "linear"), 1e-9);
    EXPECT_EQ(w.section.moment.head<2>(), Eigen::Vector2d::Zero());
}

TEST(SoilLoads, ASmallTwistEntersTheRotationSpring) {
    one_section w({linear_table("rotation_z", 5.0e3, 0.0)});
    w.move(vector3::Zero(), 0.01);
    compute_soil_element_loads(w.element);
    EXPECT_NEAR(w.section.moment(2), -5.0e3 * 0.01, 1e-9);
}

TEST(SoilLoads, DampingIsTheReferenceSlopeTimesTheFactorTimesTheVelocity) {
    one_section w({linear_table("lateral", 0.0, 0.0), linear_table("axial", 0.0, 0.0),
                   linear_table("rotation_z", 0.0, 0.0)});
    w.element.damping_factor = 0.02;
    w.section.reference_slopes = {300.0, 500.0, 700.0};
    w.section.velocity = w.F0 * vector3(1.0, -2.0, 3.0);
    w.section.angular_velocity = w.F0 * vector3(0.5, 0.5, -4.0);
    compute_soil_element_loads(w.element);
    EXPECT_TRUE(w.section.force.isApprox(vector3(-0.02 * 300.0 * 1.0, 0.02 * 300.0 * 2.0, -0.02 * 500.0 * 3.0), 1e-12));
    EXPECT_NEAR(w.section.moment(2), 0.02 * 700.0 * 4.0, 1e-12);

    w.element.damping_factor = 0.0;
    compute_soil_element_loads(w.element);
    EXPECT_EQ(w.section.force, vector3::Zero());
}

TEST(SoilLoads, AtRestTheLateralTableActsAlongMinusX) {
    // Whatever the section axes: the reference state is looked up at zero.
    soil_spring_type offset = linear_table("lateral", 0.0, 0.0);
    offset.values(0, 0) = offset.values(1, 0) = 40.0;  // 40 at zero deflection
    offset.values(0, 1) = offset.values(1, 1) = 40.0;
    one_section w({offset, offset});
    compute_soil_element_loads(w.element);
    EXPECT_EQ(w.section.force, vector3(-80.0, 0.0, 0.0));  // two springs add
}

TEST(SoilLoads, AnUnknownComponentIsReportedAtEveryEvaluationAndAddsNothing) {
    one_section w({hand_table("Lateral")});
    w.move(vector3(0.3, 0.0, 0.0));
    numerics::log_capture capture;
    compute_soil_element_loads(w.element);
    compute_soil_element_loads(w.element);
    EXPECT_EQ(capture.count("*** ERROR *** Not known soil spring component - Lateral - ERROR"), 2);
    EXPECT_EQ(w.section.force, vector3::Zero());
}

TEST(SoilLoads, ASpringWhoseFileWasMissingAddsNothingAndSaysNothing) {
    one_section w({soil_spring_type{}, linear_table("axial", 100.0, 0.0)});
    w.move(vector3(0.3, 0.0, 0.5));
    numerics::log_capture capture;
    compute_soil_element_loads(w.element);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(w.section.force.head<2>(), Eigen::Vector2d::Zero());
    EXPECT_NEAR(w.section.force(2), -50.0, 1e-9);
}

// Two bodies of a main body "pile" of 5 elements, turned and displaced, on
// lateral and axial springs whose moduli vary with depth, and a rotation
// spring that the lumped stiffness leaves out.
struct pile_structure {
    structure_type structure;
    std::vector<main_body_type> main_bodies;
    soil_element_type element;

    pile_structure() {
        structure.bodies.push_back(loadtest::straight_body({2.0, 3.0}));
        structure.bodies.push_back(loadtest::straight_body({1.0, 2.0, 2.0}));
        const Eigen::Quaterniond q(Eigen::AngleAxisd(2.2, vector3(0.2, 1.0, -0.5).normalized()));
        for (std::size_t b = 0; b < 2; ++b) {
            structure_body_type& body = structure.bodies[b];
            body.euler_parameters = Eigen::Vector4d(q.w(), q.x(), q.y(), q.z());
            update_body_frame(body);
        }
        structure.bodies[0].displacements.head<3>() = vector3(1.0, -2.0, 3.0);
        structure.bodies[1].displacements.head<3>() =
            vector3(1.0, -2.0, 3.0) + structure.bodies[0].body_rotation_matrix * vector3(0.0, 0.0, 5.0);
        main_body_type& pile = main_bodies.emplace_back();
        pile.name = "pile";
        pile.body_indices = {0, 1};
        pile.n_body_indices = 2;
        element.main_body_name = "pile";
        element.springs = {linear_table("lateral", 4.0e3, 150.0), linear_table("axial", 1.0e3, 40.0),
                           linear_table("rotation_z", 9.0e5, 0.0)};
    }
};

TEST(SoilStiffness, LumpedSpringsActOnTheNodesBodyAxisDisplacements) {
    pile_structure p;
    add_soil_element_stiffness(p.element, p.main_bodies, p.structure);
    EXPECT_FALSE(p.element.linear_stiffness_pending);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const structure_body_type& body : p.structure.bodies) {
        ASSERT_TRUE(body.external_stiffness);
        const Eigen::MatrixXd& S = *body.external_stiffness;
        EXPECT_LT((S - S.transpose()).cwiseAbs().maxCoeff(), 1e-9 * S.cwiseAbs().maxCoeff());
        const Eigen::VectorXd eigenvalues = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(S).eigenvalues();
        EXPECT_GT(eigenvalues.minCoeff(), -1e-9 * eigenvalues.maxCoeff());

        const matrix3& A = body.body_rotation_matrix;
        for (int trial = 0; trial < 5; ++trial) {
            Eigen::VectorXd x(body.n_dofs);
            for (Eigen::Index i = 0; i < x.size(); ++i) x(i) = uniform(random);
            // Every element lumps half of k l on each of its nodes, k the
            // modulus at the element's mid-depth (the modulus is linear in depth).
            double energy = 0.0;
            for (std::int32_t e = 1; e <= body.n_elements; ++e) {
                const element_geometry_type& g = body.elements[e - 1].geometry;
                const double depth = (body.displacements.head<3>() + A * (g.r1 + 0.5 * g.r12))(2);
                const double lateral = 0.5 * (4.0e3 + 150.0 * depth) * g.length;
                const double axial = 0.5 * (1.0e3 + 40.0 * depth) * g.length;
                for (std::int32_t node : {e, e + 1}) {
                    const vector3 r = body_node_position(body, node);
                    vector3 u = A.transpose() * x.head<3>() + x.segment<3>(3).cross(r);
                    if (node > 1) u += x.segment<3>(6 * (node - 1));
                    energy += lateral * (u(0) * u(0) + u(1) * u(1)) + axial * u(2) * u(2);
                }
            }
            EXPECT_NEAR(x.dot(S * x), energy, 1e-9 * std::abs(energy));
        }
    }

    // Added once: a second call changes nothing.
    const Eigen::MatrixXd first = *p.structure.bodies[1].external_stiffness;
    add_soil_element_stiffness(p.element, p.main_bodies, p.structure);
    EXPECT_EQ(*p.structure.bodies[1].external_stiffness, first);
}

}  // namespace
