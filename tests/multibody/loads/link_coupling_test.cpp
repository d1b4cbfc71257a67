// Coupling matrices of a link by finite differences: a rigid pile in soil of
// linear lateral springs has the closed-form reference stiffness of a beam on
// an elastic foundation, for any orientation of the body frame.
#include "multibody/loads/link_coupling.hpp"

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "loads_test_support.hpp"
#include "multibody/loads/link_kinematics.hpp"
#include "multibody/loads/soil_springs.hpp"
#include "numerics/vector_algebra.hpp"

namespace {

using namespace multibody;
using loadtest::sections_at;
using loadtest::straight_body;

constexpr double link_coupling_pile_length = 10.0;

// A spring table of modulus k [N/m^2] at every depth of the tests: the
// lateral load k times the sideways deflection.
soil_spring_type uniform_lateral_spring(double k) {
    soil_spring_type s;
    s.component_name = "lateral";
    s.depth_count = s.deflection_count = 2;
    s.depths = {-1000.0, 1000.0};
    s.deflections = {0.0, 1.0};
    s.values.resize(2, 2);
    s.values << 0.0, k, 0.0, k;
    return s;
}

// A pile along the body z axis in soil springs of modulus k with damping
// factor c: one or two bodies of elements 2.5 m long, soil sections every
// 1.25 m with section axes equal to the body axes, the body origin at
// (3, -1, 2) and the body frame turned by `euler`.
struct link_coupling_pile {
    std::vector<structure_body_type> bodies;
    soil_element_type soil;
    link_frame_type frame;
    load_link_type link;
    int load_calls = 0;

    explicit link_coupling_pile(const Eigen::Vector4d& euler, int body_count = 1, double k = 0.0, double c = 0.0) {
        const double body_length = link_coupling_pile_length / body_count;
        for (int b = 0; b < body_count; ++b) {
            structure_body_type& body = bodies.emplace_back(
                body_count == 1 ? straight_body({2.5, 2.5, 2.5, 2.5}) : straight_body({2.5, 2.5}));
            body.euler_parameters = euler;
            update_body_frame(body);
            body.displacements.head<3>() =
                vector3(3.0, -1.0, 2.0) + body.body_rotation_matrix * vector3(0.0, 0.0, b * body_length);
        }
        for (const load_section_type& s : sections_at({0.0, 1.25, 2.5, 3.75, 5.0, 6.25, 7.5, 8.75, 10.0})) {
            soil_section_type& section = soil.sections.emplace_back();
            static_cast<load_section_type&>(section) = s;
            section.relative_distance = s.distance / link_coupling_pile_length;
        }
        soil.springs = {uniform_lateral_spring(k)};
        soil.spring_count = 1;
        soil.damping_factor = c;
        build_load_link(link, std::span<soil_section_type>(soil.sections), &frame, bodies, 5);
        update_link_kinematics(link);
        init_soil_section_states(soil);
    }

    void springs() {
        ++load_calls;
        compute_soil_element_loads(soil);
    }
    // Lateral inertia m per unit length.
    void inertia(double m) {
        for (soil_section_type& s : soil.sections) {
            const vector3 a = s.frame_t * s.acceleration;
            s.force = vector3(-m * a(0), -m * a(1), 0.0);
            s.moment.setZero();
        }
    }
};

// Reference block (translations global, rotations about body axes) of a
// rigid pile of length L on lateral springs k: per lateral plane
// [k L, k L^2/2; k L^2/2, k L^3/3], the x plane with the turn about y, the
// y plane with the turn about x (a positive turn about x moves the pile
// towards -y). T = diag(A, I) turns the translations into global axes.
matrix6 pile_reference_stiffness(double k, const matrix3& A) {
    const double L = link_coupling_pile_length;
    matrix6 B = matrix6::Zero();
    B(0, 0) = B(1, 1) = k * L;
    B(0, 4) = B(4, 0) = k * L * L / 2.0;
    B(1, 3) = B(3, 1) = -k * L * L / 2.0;
    B(3, 3) = B(4, 4) = k * L * L * L / 3.0;
    matrix6 T = matrix6::Identity();
    T.topLeftCorner<3, 3>() = A;
    return T * B * T.transpose();
}

Eigen::Vector4d turned() {
    const Eigen::Quaterniond q(Eigen::AngleAxisd(0.7, vector3(1.0, -2.0, 0.5).normalized()));
    return {q.w(), q.x(), q.y(), q.z()};
}

class PileOnSprings : public ::testing::TestWithParam<bool> {
protected:
    Eigen::Vector4d euler() const { return GetParam() ? turned() : Eigen::Vector4d(1.0, 0.0, 0.0, 0.0); }
};

TEST_P(PileOnSprings, ReferenceStiffnessIsThatOfARigidPileOnAnElasticBed) {
    const double k = 2.0e4;
    link_coupling_pile p(euler(), 1, k);
    link_stiffness_matrix(p.link, [&] { p.springs(); }, 1);

    const structure_body_type& body = p.bodies[0];
    const matrix6 expected = pile_reference_stiffness(k, body.body_rotation_matrix);
    const Eigen::MatrixXd& K = p.link.body_couplings[0].stiffness;
    // Forward differences of a linear load: exact up to the second-order
    // part of a finite turn, delta / 2 relative.
    EXPECT_LT((K.topLeftCorner<6, 6>() - expected).cwiseAbs().maxCoeff(), 1e-6 * expected.cwiseAbs().maxCoeff());
    ASSERT_TRUE(body.external_stiffness);
    EXPECT_LT((body.external_stiffness->topLeftCorner<6, 6>() - expected).cwiseAbs().maxCoeff(),
              1e-6 * expected.cwiseAbs().maxCoeff());
    // One reference evaluation and one per degree of freedom.
    EXPECT_EQ(p.load_calls, body.n_dofs + 1);
}

TEST_P(PileOnSprings, DampingAndMassFollowTheSameRigidPileShape) {
    const double k = 2.0e4, c = 0.05, m = 300.0;
    link_coupling_pile p(euler(), 1, k, c);
    link_stiffness_matrix(p.link, [&] { p.springs(); }, 1);
    link_damping_matrix(p.link, [&] { p.springs(); }, 1);
    link_mass_matrix(p.link, [&] { p.inertia(m); }, 1);

    const structure_body_type& body = p.bodies[0];
    const matrix6 K = pile_reference_stiffness(k, body.body_rotation_matrix);
    const double scale = K.cwiseAbs().maxCoeff();
    ASSERT_TRUE(body.external_damping && body.external_mass);
    EXPECT_LT((body.external_damping->topLeftCorner<6, 6>() - c * K).cwiseAbs().maxCoeff(), 1e-6 * c * scale);
    EXPECT_LT((body.external_mass->topLeftCorner<6, 6>() - (m / k) * K).cwiseAbs().maxCoeff(), 1e-6 * (m / k) * scale);
}

INSTANTIATE_TEST_SUITE_P(BodyFrame, PileOnSprings, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Turned" : "Identity"; });

// A lateral load that keeps its direction in section axes (a follower load)
// has a stiffness that is not symmetric.
TEST(LinkCoupling, SymmetrySettingChoosesWhatIsAddedAndARepeatTakesItBack) {
    for (const int symmetry : {1, 2}) {
        SCOPED_TRACE(symmetry);
        link_coupling_pile p(turned());
        structure_body_type& body = p.bodies[0];
        const Eigen::Index n = body.n_dofs;
        const Eigen::MatrixXd before = Eigen::MatrixXd::Random(n, n);
        body.external_stiffness = before;
        const auto follower = [&] {
            for (soil_section_type& s : p.soil.sections) {
                s.force = vector3(500.0, 0.0, 0.0);
                s.moment.setZero();
            }
        };
        link_stiffness_matrix(p.link, follower, symmetry);
        const Eigen::MatrixXd K = p.link.body_couplings[0].stiffness;
        ASSERT_GT((K - K.transpose()).cwiseAbs().maxCoeff(), 100.0);
        const Eigen::MatrixXd added = symmetry == 1 ? Eigen::MatrixXd(0.5 * (K + K.transpose())) : K;
        EXPECT_LT((*body.external_stiffness - before - added).cwiseAbs().maxCoeff(), 1e-9);

        // The second run removes the first one's contribution before adding
        // its own: the body holds one contribution, not two.
        link_stiffness_matrix(p.link, follower, symmetry);
        EXPECT_LT((*body.external_stiffness - before - added).cwiseAbs().maxCoeff(), 1e-9);
    }
}

TEST(LinkCoupling, EveryBodyOfTheLinkIsRestoredBitForBit) {
    link_coupling_pile p(turned(), 2, 1.0e4, 0.02);
    for (structure_body_type& body : p.bodies) {
        body.displacements.tail(body.n_elastic_dofs).setRandom();
        body.displacements.tail(body.n_elastic_dofs) *= 1e-3;
        body.velocities.setRandom();
        body.accelerations.setRandom();
        body.load_vector.setRandom();
    }
    p.link.body_couplings.clear();
    struct saved_body {
        Eigen::VectorXd q, qd, qdd, loads;
        Eigen::Vector4d euler;
        matrix3 A;
    };
    std::vector<saved_body> saved;
    for (const structure_body_type& body : p.bodies)
        saved.push_back({body.displacements, body.velocities, body.accelerations, body.load_vector,
                         body.euler_parameters, body.body_rotation_matrix});

    const auto springs = [&] { p.springs(); };
    link_stiffness_matrix(p.link, springs, 1);
    link_damping_matrix(p.link, springs, 1);
    link_mass_matrix(p.link, springs, 1);

    ASSERT_EQ(p.link.body_couplings.size(), 2u);
    for (std::size_t b = 0; b < p.bodies.size(); ++b) {
        SCOPED_TRACE(b);
        const structure_body_type& body = p.bodies[b];
        EXPECT_EQ(body.displacements, saved[b].q);
        EXPECT_EQ(body.velocities, saved[b].qd);
        EXPECT_EQ(body.accelerations, saved[b].qdd);
        EXPECT_EQ(body.load_vector, saved[b].loads);
        EXPECT_EQ(body.euler_parameters, saved[b].euler);
        EXPECT_EQ(body.body_rotation_matrix, saved[b].A);
        // The soil reacts to positions and velocities, not to accelerations.
        EXPECT_GT(p.link.body_couplings[b].stiffness.cwiseAbs().maxCoeff(), 0.0);
        EXPECT_GT(p.link.body_couplings[b].damping.cwiseAbs().maxCoeff(), 0.0);
        EXPECT_EQ(p.link.body_couplings[b].mass.cwiseAbs().maxCoeff(), 0.0);
    }
}

}  // namespace
