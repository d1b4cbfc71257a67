#include "multibody/topology/orientation_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "../body/build_test_support.hpp"
#include "multibody/topology/main_body_build.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace {

using namespace buildtest;

const double c45 = std::cos(std::numbers::pi / 4);
const std::string unused_line = " *** ERROR *** There are unused relative orientations in the input file - error";

struct placed_model {
    topology_type topology;
    structure_type structure;
    explicit placed_model(std::vector<main_body_type> main_bodies) : topology(topology_of(std::move(main_bodies))) {
        build_main_bodies(structure, topology);
        if (!topology.orientation_input) topology.orientation_input = std::make_unique<orientation_input_type>();
    }
    base_orientation_type& add_base(const std::string& name, const Eigen::Vector4d& e = {1, 0, 0, 0}) {
        auto& input = *topology.orientation_input;
        append_base_orientation(input.base_orientations);
        ++input.n_base_orientations;
        auto& base = input.base_orientations.back();
        base.body_name = name;
        base.euler_parameters = {e(0), e(1), e(2), e(3)};
        return base;
    }
    // Inserted before the generated chain records, as records read from the model file are.
    relative_orientation_type& add_relative(const std::string& b1, int n1, const std::string& b2, int n2,
                                            std::size_t position) {
        auto& input = *topology.orientation_input;
        relative_orientation_type record;
        record.body1_name = b1;
        record.node1 = n1;
        record.body2_name = b2;
        record.node2 = n2;
        input.relative_orientations.insert(input.relative_orientations.begin() + static_cast<long>(position), record);
        ++input.n_relative_orientations;
        return input.relative_orientations[position];
    }
    void place() { place_base_bodies(structure, topology); }
    const structure_body_type& body(int i) const { return structure.bodies[i - 1]; }
};

Eigen::Vector3d position(const structure_body_type& body) { return body.displacements.head<3>(); }

TEST(OrientationPlacement, ChainOfOneMainBody) {
    placed_model m({uniform_main_body("tower", 11, 3, 30.0)});  // 3, 3, 4 elements of 3 m
    m.add_base("tower");
    numerics::log_capture capture;
    m.place();
    EXPECT_LT((position(m.body(1)) - Eigen::Vector3d(0, 0, 0)).norm(), 1e-12);
    EXPECT_LT((position(m.body(2)) - Eigen::Vector3d(0, 0, 9)).norm(), 1e-9);
    EXPECT_LT((position(m.body(3)) - Eigen::Vector3d(0, 0, 18)).norm(), 1e-9);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(m.body(i).euler_parameters, Eigen::Vector4d(1, 0, 0, 0));
        EXPECT_EQ(m.body(i).initial_euler_parameters, Eigen::Vector4d(1, 0, 0, 0));
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST(OrientationPlacement, BaseTurnedAboutXCarriesAlongTheChain) {
    placed_model m({uniform_main_body("tower", 11, 3, 30.0)});
    m.add_base("tower", {c45, c45, 0, 0}).initial_position = {1, 2, 3};
    m.place();
    const Eigen::Matrix3d A = numerics::rot1_matrix(std::numbers::pi / 2);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_LT((m.body(i).euler_parameters - Eigen::Vector4d(c45, c45, 0, 0)).norm(), 1e-15);
        EXPECT_LT((m.body(i).body_rotation_matrix - A).norm(), 1e-12);
    }
    // Body 2 starts at A p(last node of body 1) = A (0, 0, 9) = (0, -9, 0) from the base.
    EXPECT_LT((position(m.body(2)) - Eigen::Vector3d(1, -7, 3)).norm(), 1e-9);
    EXPECT_LT((position(m.body(3)) - Eigen::Vector3d(1, -16, 3)).norm(), 1e-9);
}

TEST(OrientationPlacement, RelativePositionInBodyOneAxes) {
    placed_model m({uniform_main_body("a", 3, 1), uniform_main_body("b", 3, 1)});
    m.add_base("a", {c45, c45, 0, 0});
    m.add_relative("a", 1, "b", 1, 0).relative_position = {0, 0, 1};
    m.place();
    // r(b) = r(a) + A(a) (0, 0, 1), A(a) = Rx(90 deg): (0, -1, 0).
    EXPECT_LT((position(m.body(2)) - Eigen::Vector3d(0, -1, 0)).norm(), 1e-12);
    EXPECT_EQ(m.body(2).euler_parameters, m.body(1).euler_parameters);
}

TEST(OrientationPlacement, ReverseOrderIsAllApplied) {
    placed_model m({uniform_main_body("a", 3, 1), uniform_main_body("b", 3, 1), uniform_main_body("c", 3, 1)});
    m.add_base("a");
    m.add_relative("a", 3, "b", 1, 0);
    m.add_relative("b", 3, "c", 1, 0);  // now first: the last link of the chain stands first
    numerics::log_capture capture;
    m.place();
    EXPECT_TRUE(m.topology.orientation_input->relative_orientations[0].applied);
    EXPECT_TRUE(m.topology.orientation_input->relative_orientations[1].applied);
    EXPECT_LT((position(m.body(3)) - Eigen::Vector3d(0, 0, 20)).norm(), 1e-9);
    EXPECT_EQ(capture.count("unused relative orientations"), 0);
}

// One line says that orientations are unused, then one line for each names
// its bodies and nodes and why: a body 1 that no orientation from the base
// reaches, or a node that no body holds (the lookup itself logs nothing for
// it, so that a constraint at the same node logs the lookup's line once).
TEST(OrientationPlacement, UnusedRelativeOrientationsReportedOnceEach) {
    placed_model m({uniform_main_body("a", 3, 1), uniform_main_body("b", 3, 1), uniform_main_body("c", 3, 1),
                    uniform_main_body("d", 3, 1)});
    m.add_base("a");
    m.add_relative("b", 1, "c", 1, 0);  // b stands on no chain from the base
    m.add_relative("c", 1, "b", 1, 1);
    m.add_relative("a", 9, "d", 1, 2);  // a has nodes 1 to 3
    m.add_relative("a", 3, "d", 4, 3);
    numerics::log_capture capture;
    m.place();
    const std::string line = " *** ERROR *** The relative orientation of body2 ";
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  unused_line,
                  line + "c node 1 on body1 b node 1 was not applied: no orientation from the base reaches that node of b",
                  line + "b node 1 on body1 c node 1 was not applied: no orientation from the base reaches that node of c",
                  line + "d node 1 on body1 a node 9 was not applied: no body of main body a holds node 9",
                  line + "d node 4 on body1 a node 3 was not applied: no body of main body d holds node 4"}));
}

TEST(OrientationPlacement, MissingBaseBodyEndsPlacementWithoutReport) {
    placed_model m({uniform_main_body("a", 3, 0), uniform_main_body("b", 3, 1)});  // a has no body
    m.add_base("a");
    m.add_base("b").initial_position = {5, 5, 5};
    m.add_relative("b", 1, "b", 1, 0);
    numerics::log_capture capture;
    m.place();
    // The lookup itself logs nothing: a constraint at that node logs its line once.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR *** Base node not defined - error!",
                                                         " *** ERROR *** The base orientation of main body a was not "
                                                         "applied: no body of main body a holds node 1"}));
    EXPECT_EQ(position(m.body(1)).norm(), 0.0);  // the later base orientation was not applied
}

TEST(OrientationPlacement, EulerParametersArePlacedAsUnitRotations) {
    // An axis given with length 2 or parameters stored unnormalised would make
    // the rotation matrix scale the body.
    placed_model m({uniform_main_body("a", 3, 1), uniform_main_body("b", 3, 1)});
    m.add_base("a", {c45, 0, 0, 2 * c45});  // axis (0, 0, 2), 90 degrees
    m.add_relative("a", 3, "b", 1, 0).euler_parameters = {2, 0, 0, 0};
    m.place();
    // The direction of the parameters is kept: a rotation about z by
    // 2 acos(1 / sqrt 5).
    const Eigen::Matrix3d expected = numerics::rot3_matrix(2.0 * std::acos(1.0 / std::sqrt(5.0)));
    for (int i = 1; i <= 2; ++i) {
        const Eigen::Matrix3d& A = m.body(i).body_rotation_matrix;
        EXPECT_NEAR(m.body(i).euler_parameters.norm(), 1.0, 1e-15);
        EXPECT_LT((A.transpose() * A - Eigen::Matrix3d::Identity()).norm(), 1e-12);
        EXPECT_LT((A - expected).norm(), 1e-12);
    }
    // Body b starts at a's last node, 10 m along the (unturned) z axis.
    EXPECT_LT((position(m.body(2)) - Eigen::Vector3d(0, 0, 10)).norm(), 1e-9);
}

Eigen::Vector4d rates_of(const Eigen::Vector4d& e, const Eigen::Vector3d& w) {
    // e' = 1/2 e (x) (0, w) for a rotation velocity w in body axes.
    const Eigen::Vector3d v = e.tail<3>();
    Eigen::Vector4d r;
    r(0) = -0.5 * v.dot(w);
    r.tail<3>() = 0.5 * (e(0) * w + v.cross(w));
    return r;
}

TEST(OrientationPlacement, RotationVelocitiesInBodyAxes) {
    placed_model m({uniform_main_body("a", 3, 1), uniform_main_body("b", 3, 1)});
    // Base turned 90 degrees about x, spinning about the global z axis: in its
    // own axes that is its y axis.
    m.add_base("a", {c45, c45, 0, 0}).initial_rotation_velocity = {0, 0, 1};
    m.add_relative("a", 3, "b", 1, 0).initial_rotation_velocity = {0.5, 0, 0};
    m.place();
    const Eigen::Vector3d w1 = m.body(1).velocities.segment<3>(3);
    EXPECT_LT((w1 - Eigen::Vector3d(0, 1, 0)).norm(), 1e-12);
    EXPECT_LT((m.body(1).euler_parameter_rates - rates_of(m.body(1).euler_parameters, w1)).norm(), 1e-12);
    EXPECT_EQ(m.body(1).velocities.head<3>().norm(), 0.0);
    // Body b: the same spin plus its own 0.5 about its x axis; its origin at
    // (0, -10, 0) moves with (0, 0, 1) x (0, -10, 0) = (10, 0, 0).
    const Eigen::Vector3d w2 = m.body(2).velocities.segment<3>(3);
    EXPECT_LT((w2 - Eigen::Vector3d(0.5, 1, 0)).norm(), 1e-12);
    EXPECT_LT((m.body(2).velocities.head<3>() - Eigen::Vector3d(10, 0, 0)).norm(), 1e-9);
    EXPECT_LT((m.body(2).euler_parameter_rates - rates_of(m.body(2).euler_parameters, w2)).norm(), 1e-12);
}

TEST(OrientationPlacement, NoOrientationInputPlacesNothing) {
    topology_type topology = topology_of({uniform_main_body("a", 3, 1)});
    structure_type structure;
    build_main_bodies(structure, topology);
    numerics::log_capture capture;
    place_base_bodies(structure, topology);
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
