/*
 * Checks how bearings get their kind, axis sign and actuator values, how bearings found in the
 * bodies set the model-wide roles, and how the DOFs of external systems are split into independent
 * and dependent ones. The BearingRule tests edit the multibody input, run the full translation and
 * read the linear model it returns. The other tests skip that route: they size a linear model by
 * hand, wrap it in a context and call a single translation step. In those, dimensions and matrices
 * have to be set before the call, because the step fills matrices and does not create them.
 */
#include "computation/model/bearing_roles.hpp"

#include <gtest/gtest.h>

#include "linear_model_fixture.hpp"
#include "translation_fixture.hpp"

namespace computation {
namespace {

using testing::fixture_turbine;
using testing::make_linear_model;
using testing::translate;

// This is pi rounded to single precision and widened to double. The actuator values below are
// compared exactly, so a full double pi would make them fail.
const double pi = 3.1415927410125732;

TEST(BearingRule, KindsAxisSignsAndActuators) {
    // Substructure 0 stands for no named actuator; other numbers count from 1, which is why the
    // lookup below subtracts one.
    struct actuator {
        int substructure;
        const char* name;
    };
    // The fixture: shaft_rot (bearing1, vector (0, 0, -1)) and pitch1
    // (bearing2); then each named as its substructure's actuator.
    for (const auto& a : {actuator{0, ""}, actuator{2, "shaft_rot"}, actuator{3, "pitch1"}}) {
        SCOPED_TRACE(a.name);
        fixture_turbine turbine;
        if (a.substructure != 0) {
            auto& definition = turbine.model().korvalin2.substructure_inputs[static_cast<std::size_t>(a.substructure - 1)];
            definition.actuator_body_name = a.name;
            definition.actuator_frequency = 2.0;
            definition.actuator_damping = 0.5;
        }
        // The input must be edited before this call, since the bearing's kind and actuator values
        // are worked out during translation.
        const auto result = translate(turbine.model(), turbine.settings());
        ASSERT_NE(result.model, nullptr);
        const auto& shaft = result.model->substructure(2).body[0];
        const auto& blade = result.model->substructure(3).body[1];
        ASSERT_EQ(shaft.nbearings, 1);
        ASSERT_EQ(blade.nbearings, 1);
        EXPECT_EQ(result.model->substructure(3).body[0].nbearings, 0);  // hub: fix1 only
        const bearing_type& s = shaft.bearing[0];
        const bearing_type& p = blade.bearing[0];
        EXPECT_EQ(s.name, "shaft_rot");
        EXPECT_EQ(s.axis, 3);
        // The vector (0, 0, -1) is split into axis number 3 and a separate sign, so the direction
        // is not lost in the axis number.
        EXPECT_EQ(s.axis_sign, -1.0);
        EXPECT_EQ(p.name, "pitch1");
        EXPECT_EQ(p.kind, 2);
        if (a.substructure == 2) {
            EXPECT_EQ(s.kind, 2);
            // The frequency is stored as an angular one, 2 pi times 2.0 or about 12.57, while the
            // damping 0.5 passes through unchanged. Being driven also takes the shaft out of the
            // free-bearing count, which drops from 1 to 0.
            EXPECT_EQ(s.actuator_parameters, (std::vector<double>{2.0 * pi * 2.0, 0.5}));
            EXPECT_EQ(result.model->dimensions.nfree_bearings, 0);
        } else {
            EXPECT_EQ(s.kind, 1);
            EXPECT_TRUE(s.actuator_parameters.empty());
            EXPECT_EQ(result.model->dimensions.nfree_bearings, 1);
        }
        if (a.substructure == 3) {
            EXPECT_EQ(p.actuator_parameters, (std::vector<double>{2.0 * pi * 2.0, 0.5}));
        } else {
            // A pitch bearing is of kind 2 even when no actuator is named, so it needs fallback
            // values: 2 pi times 100, and damping 0.7.
            EXPECT_EQ(p.actuator_parameters, (std::vector<double>{200.0 * pi, 0.7}));
        }
    }
}

TEST(BearingRule, PositiveVectorAndBodiesThatDoNotFollowEachOther) {
    fixture_turbine turbine;
    turbine.model().topology->constraint_input->bearing1[0].bearing_vector = {0.0, 0.0, 1.0};
    // The rotor without its hub: pitch1 joins hub1 to blade1, but the
    // blade now follows the shaft.
    auto& rotor = turbine.model().korvalin2.substructure_inputs[2];
    // With blade1 as the only body, hub1 is no longer in the rotor. The bearing that joins the two
    // then has no pair of consecutive bodies to belong to, and it is dropped with no log line or
    // pitch role.
    rotor.main_body_names[0] = "blade1";
    rotor.main_body_count = 1;
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    EXPECT_EQ(result.model->substructure(2).body[0].bearing[0].axis_sign, 1.0);
    EXPECT_EQ(result.model->substructure(3).body[0].nbearings, 0);
    EXPECT_FALSE(is_true(result.model->pitch_bearing_present));
    for (const auto& line : result.log) EXPECT_EQ(line.find("Pitch bearing"), std::string::npos);
}

// A context around a hand-made linear model, for the stage-15 steps that
// need no model file.
struct bare_context {
    multibody::multibody_model model;
    operational_point_table points;
    multibody::analysis_settings settings;
    linear_model result;
    translation_services services;
    // Declared last because members are initialised in order and the context is built from the
    // five above. It refers to result rather than copying it, so a test may fill result after
    // construction and read the outcome there.
    translation_context context{model, points, settings, result, services};
};

TEST(BearingRoles, LastBodyWithBearingsWinsAndEveryOneIsLogged) {
    bare_context c;
    c.result = make_linear_model({{{1.0}}, {{1.0}, {1.0}}, {{1.0}}});
    for (int b = 0; b < 2; ++b) {
        auto& body = c.result.substructure(2).body[static_cast<std::size_t>(b)];
        body.bearing.resize(1);
        body.nbearings = 1;
        body.bearing[0].name = b == 0 ? "main" : "second";
        // The DOFs are 10 and 11, so the 11 expected below shows that the second body overwrote
        // the first.
        body.bearing[0].dof_index = 10 + b;
    }
    numerics::log_capture capture;
    identify_bearing_roles(c.context);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" Shaft bearing: main", " Shaft bearing: second"}));
    EXPECT_TRUE(is_true(c.result.shaft_bearing_present));
    EXPECT_EQ(c.result.shaft_bearing_dof, 11);
    EXPECT_FALSE(is_true(c.result.yaw_bearing_present));
    EXPECT_FALSE(is_true(c.result.pitch_bearing_present));
}

TEST(ExternalSystemSelections, BlocksAfterTheStructuralDofsOfTheRealBladeCount) {
    // Two blades (ndofs_n below ndofs3) and one system of 8 DOFs with one
    // coupling: the selections have ndofs_n + 8 rows.
    bare_context c;
    auto& d = c.result.dimensions;
    d.ndofs3 = 30;
    d.ndofs_n = 20;
    d.nesys = 1;
    d.ndofs_esys = 8;
    d.nesys_interface_dofs = 6;
    // The sizes follow from the dimensions: 20 + 8 = 28 rows, of which 6 are dependent and 22
    // independent. The filler 7.0 exposes any entry the step forgets to overwrite.
    c.result.independent_dof_selection = Eigen::MatrixXd::Constant(28, 22, 7.0);
    c.result.dependent_dof_selection = Eigen::MatrixXd::Constant(28, 6, 7.0);
    c.result.esys_constraint_matrix = Eigen::MatrixXd::Constant(6, 28, 7.0);
    multibody::append_dll_constraint(c.model.constraints.dll_constraints);
    auto& coupling = c.model.constraints.dll_constraints.back();
    coupling.body_names = {"shaft"};
    coupling.body_nodes = {2};
    coupling.esys_names = {"damper"};
    coupling.esys_nodes = {1};
    numerics::log_capture capture;
    fill_external_system_selections(c.context);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" External system constraint", " shaft 2", " damper 1"}));
    Eigen::MatrixXd independent = Eigen::MatrixXd::Zero(28, 22);
    independent.topLeftCorner(20, 20).setIdentity();
    // The coupling takes the system's first six DOFs, rows 20 to 25, as dependent. Its last two,
    // rows 26 and 27, stay independent and take the columns after the 20 structural ones.
    independent(26, 20) = 1.0;
    independent(27, 21) = 1.0;
    EXPECT_EQ(c.result.independent_dof_selection, independent);
    Eigen::MatrixXd dependent = Eigen::MatrixXd::Zero(28, 6);
    dependent.block(20, 0, 6, 6).setIdentity();
    EXPECT_EQ(c.result.dependent_dof_selection, dependent);
    EXPECT_EQ(c.result.esys_constraint_matrix.norm(), 0.0);
}

TEST(ExternalSystemSelections, TwoBladesWithoutSystemsSelectEveryDof) {
    // The full system exists for the blade count alone: every DOF is
    // independent and the transformation is the identity.
    bare_context c;
    auto& d = c.result.dimensions;
    d.ndofs3 = 30;
    d.ndofs_n = 20;
    c.result.independent_dof_selection = Eigen::MatrixXd::Zero(20, 20);
    c.result.dependent_dof_selection = Eigen::MatrixXd::Zero(20, 0);
    c.result.esys_constraint_matrix = Eigen::MatrixXd::Zero(0, 20);
    c.result.dof_transformation = Eigen::MatrixXd::Zero(20, 20);
    numerics::log_capture capture;
    fill_external_system_selections(c.context);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(c.result.independent_dof_selection, Eigen::MatrixXd::Identity(20, 20));
    EXPECT_EQ(c.result.dof_transformation, Eigen::MatrixXd::Identity(20, 20));
}

TEST(ExternalSystemSelections, MissingMatricesAreNotWritten) {
    bare_context c;
    c.result.dimensions.nesys = 1;
    c.result.dimensions.ndofs_n = 20;
    c.result.dimensions.ndofs_esys = 8;
    c.result.dimensions.nesys_interface_dofs = 6;
    // The dimensions ask for 28 rows, but the matrices were never sized. The step has to leave
    // them empty instead of writing blocks outside them.
    fill_external_system_selections(c.context);
    EXPECT_EQ(c.result.independent_dof_selection.size(), 0);
    EXPECT_EQ(c.result.dependent_dof_selection.size(), 0);
}

}  // namespace
}  // namespace computation
