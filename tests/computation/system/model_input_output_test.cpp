#include "computation/system/model_input_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "computation/aerodynamics/steady_fixture.hpp"
#include "computation/model/element_systems_update.hpp"
#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/kinematics_fixture.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/model/sensor_resolution.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "support/random_matrix.hpp"

namespace computation {
namespace {

using Eigen::MatrixXd;
using multibody::controller_input_sensor_type;
using multibody::controller_output_sensor_type;

constexpr int op = 1;

using k2test::random_matrix;

// Bends substructures 1..last at point op by random nodal rotations of up to
// 0.05 rad (the element elongations stay zero), sets up the derivative tables
// and the reduced coordinates, and gives the structure a unit mass matrix, no
// elastic stiffness, a zero reduction basis and no bearing moments.
void bend_and_prepare(linear_model& m, int last, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-0.05, 0.05);
    for (int s = 1; s <= last; ++s) {
        const substructure_type& sub = m.substructure(s);
        Eigen::VectorXd dq = Eigen::VectorXd::Zero(sub.ndofs);
        for (int k = sub.first_dof; k <= sub.last_dof; ++k)
            if (m.dof_map[static_cast<std::size_t>(k - 1)].kind == dof_rotation) dq(k - sub.first_dof) = angle(rng);
        update_element_systems_and_states(m, s, op, dq);
    }
    m.substructure(1).state[op].update_upstream_derivatives = k_true;
    element_position_rotation_derivatives(m, op);
    run_flags flags;
    setup_phi_indices(m, flags);
    const linear_model_dimensions& d = m.dimensions;
    structural_matrices_type& sm = m.structural_matrices[op];
    sm.tm = MatrixXd::Identity(d.ndofs, d.ndofs);
    sm.tk_elas = MatrixXd::Zero(d.ndofs, d.ndofs);
    sm.phi = MatrixXd::Zero(d.ndofs, d.nphis);
    m.bearing_moment_tmat = MatrixXd::Zero(d.ndofs, d.nbearings);
}

// A two-element tower body, a second tower body on a yaw bearing (DOF 13), a
// shaft on its bearing and a two-element blade on a pitch bearing; bearings
// numbered 1 (yaw), 2 (shaft), 3 (pitch; 4 and 5 in the cosine and sine
// instances). Random body and element frames, and at point 1 a deflection of
// the nodal rotations only: the element elongations stay zero, so the node
// positions of the kinematics are those the shape functions describe.
linear_model make_io_model(unsigned seed = 17) {
    linear_model m = testing::make_numbered_model({{{0, {2.0, 3.0}}, {1, {1.5}}}, {{1, {1.0}}}, {{1, {2.0, 2.0}}}}, op);
    for (auto& sub : m.substructures) {
        for (auto& body : sub.body) {
            for (auto& el : body.element) {
                el.e_modulus = 2.1e11;
                el.g_modulus = 8.1e10;
                el.area = 0.05;
                el.i_x = el.i_y = 2.0e-3;
                el.k_torsion = 4.0e-3;
                el.k_x = el.k_y = 0.5;
            }
        }
    }
    testing::randomise_frames(m, seed);
    element_position_rotation(m, op);
    bend_and_prepare(m, 3, seed);
    return m;
}

// ---------------------------------------------------------------------------
// Inputs

controller_input_sensor_type input(int number) {
    controller_input_sensor_type in;
    in.input_number = number;
    return in;
}

TEST(InputMatrices, ColumnsFollowTheInputNumbersAcrossFamilies) {
    linear_model m = make_io_model();
    run_flags flags;
    const int pitch_dof = m.substructure(3).body[0].bearing[0].dof_index;
    const int d_r = m.substructure(3).ndofs;
    m.aero_matrices.R7 = MatrixXd::Zero(m.dimensions.ndofs, 2);
    m.aero_matrices.R7.col(1).setLinSpaced(1.0, 2.0);
    m.dimensions.ndim_u = 5;

    // File order: force, bearing (collective), flap, bearing cosine, bearing sine.
    multibody::controller_input_channels ch;
    ch.force_inputs = {input(1)};
    ch.force_inputs[0].dof_index = 8;
    ch.force_input_count = 1;
    ch.bearing_inputs = {input(2), input(4), input(5)};
    for (int i = 0; i < 3; ++i) {
        ch.bearing_inputs[static_cast<std::size_t>(i)].bearing_number = 3;
        ch.bearing_inputs[static_cast<std::size_t>(i)].multiblade_code = i;
    }
    ch.bearing_input_count = 3;
    ch.flap_inputs = {input(3)};
    ch.flap_inputs[0].flap_column = 2;
    ch.flap_input_count = 1;

    input_matrices io;
    setup_input_matrices(m, io, op, ch, flags);
    ASSERT_EQ(io.TB.rows(), m.dimensions.ndofs);
    ASSERT_EQ(io.TB.cols(), 5);
    EXPECT_FALSE(flags.abort.load());

    // A body force is a single unit generalised force.
    MatrixXd expected = MatrixXd::Zero(m.dimensions.ndofs, 5);
    expected(7, 0) = 1.0;
    // A unit moment about a blade's pitch bearing: Nb in the collective
    // equation, Nb / 2 in the cosine and sine equations of the blade instances.
    expected(pitch_dof - 1, 1) = 3.0;
    expected(pitch_dof - 1 + d_r, 3) = 1.5;
    expected(pitch_dof - 1 + 2 * d_r, 4) = 1.5;
    expected.col(2) = m.aero_matrices.R7.col(1);
    EXPECT_EQ(io.TB, expected);
    EXPECT_TRUE(io.TB3.isZero());

    // A later call starts afresh: no inputs left, no columns.
    m.dimensions.ndim_u = 0;
    setup_input_matrices(m, io, op, multibody::controller_input_channels{}, flags);
    EXPECT_EQ(io.TB.rows(), m.dimensions.ndofs);
    EXPECT_EQ(io.TB.cols(), 0);
    EXPECT_EQ(io.TB3.cols(), 0);
}

TEST(InputMatrices, ExternalSystemForcesGoToTheSystemRowsOfTB3) {
    linear_model m = make_io_model();
    run_flags flags;
    m.dimensions.ndofs_esys = 12;
    m.dimensions.ndim_u = 2;
    multibody::controller_input_channels ch;
    ch.esys_force_inputs = {input(2)};
    ch.esys_force_inputs[0].esys_dof = 7;
    ch.esys_force_input_count = 1;
    ch.moment_inputs = {input(1)};
    ch.moment_inputs[0].dof_index = 19;
    ch.moment_input_count = 1;
    input_matrices io;
    setup_input_matrices(m, io, op, ch, flags);
    ASSERT_EQ(io.TB3.rows(), m.dimensions.ndofs3 + 12);
    MatrixXd tb3 = MatrixXd::Zero(io.TB3.rows(), 2);
    tb3(m.dimensions.ndofs3 + 6, 1) = 1.0;
    EXPECT_EQ(io.TB3, tb3);
    EXPECT_TRUE(io.TB.col(1).isZero());
    EXPECT_EQ(io.TB(18, 0), 1.0);
    EXPECT_EQ(io.TB.col(0).sum(), 1.0);
}

TEST(InputMatrices, AnInputWithoutAColumnIsLoggedAndWritesNothing) {
    linear_model m = make_io_model();
    run_flags flags;
    m.aero_matrices.R7 = MatrixXd::Ones(m.dimensions.ndofs, 1);
    m.dimensions.ndim_u = 2;
    multibody::controller_input_channels ch;
    ch.force_inputs = {input(1)};
    ch.force_inputs[0].dof_index = 3;
    ch.force_input_count = 1;
    // Numbered after a dropped flap line, and a flap whose column is missing.
    ch.moment_inputs = {input(3)};
    ch.moment_inputs[0].dof_index = 4;
    ch.moment_input_count = 1;
    ch.flap_inputs = {input(2)};
    ch.flap_inputs[0].flap_column = 2;
    ch.flap_input_count = 1;
    input_matrices io;
    numerics::log_capture capture;
    setup_input_matrices(m, io, op, ch, flags);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  " *** ERROR *** Body moment input number 3 is outside the model inputs 1 to 2",
                  " *** ERROR *** Flap angle input number 2 refers to flap column 2 outside 1 to 1"}));
    EXPECT_TRUE(flags.abort.load());
    MatrixXd expected = MatrixXd::Zero(m.dimensions.ndofs, 2);
    expected(2, 0) = 1.0;
    EXPECT_EQ(io.TB, expected);
}

// ---------------------------------------------------------------------------
// Outputs

// The open-loop matrices of the fixture for the given aerodynamic states and
// outputs, every entry of the output matrices set to a marker that the set-up
// must clear.
openloop_matrices openloop_for(linear_model& m, int n_ds, int n_infl, int n_y) {
    linear_model_dimensions& d = m.dimensions;
    d.naerostates_ds = n_ds;
    d.ninflow = n_infl;
    d.ndim_y = n_y;
    d.ndim_u = 2;
    d.naerosections = 2;
    openloop_matrices om;
    allocate_openloop_matrices(om, false, n_ds + n_infl + 2 * d.nphis, d.nphis, d);
    om.C->setConstant(7.0);
    om.D->setConstant(7.0);
    om.Dv->setConstant(7.0);
    return om;
}

controller_output_sensor_type bearing_output(int row, int s, int body, int bearing, int order, int code,
                                             int quantity) {
    controller_output_sensor_type o;
    o.sensor_number = row;
    o.substructure_index = s;
    o.body_index = body;
    o.bearing_index = bearing;
    o.component = order;
    o.multiblade_code = code;
    o.units_code = quantity;
    o.scale_factor = bearing_output_scale(quantity, order);
    return o;
}

TEST(OutputMatrices, BearingRowsScaleOneCoordinateOrItsRate) {
    // The translation's units use the single-precision pi.
    constexpr double pi = std::numbers::pi_v<float>;
    constexpr double deg = 180.0 / pi, rpm = 30.0 / pi;
    struct bearing_case {
        int quantity, order;
        double scale;
    };
    // The units of the quantity codes: angle, then speed.
    const std::vector<bearing_case> units = {{1, 1, 1.0}, {1, 2, 1.0}, {2, 1, deg}, {2, 2, rpm}, {3, 1, deg},
                                             {3, 2, 1.0}, {4, 1, deg}, {4, 2, 1.0}, {5, 1, deg}, {5, 2, deg}};
    for (int inflow_model : {0, 2}) {
        linear_model m = make_io_model();
        run_flags flags;
        const int n_ds = 8, n_infl = 4;
        const int n_a = n_ds + (inflow_model != 0 ? n_infl : 0);
        openloop_matrices om = openloop_for(m, n_ds, inflow_model != 0 ? n_infl : 0, 13);
        multibody::controller_output_sensors sensors;
        int row = 0;
        for (const auto& u : units) sensors.bearing_outputs.push_back(bearing_output(++row, 1, 2, 1, u.order, 0, u.quantity));
        // The pitch bearing in the cosine and sine instances, and the yaw
        // bearing shifted by the sine code although it is not on the rotor.
        sensors.bearing_outputs.push_back(bearing_output(++row, 3, 1, 1, 1, 1, 2));
        sensors.bearing_outputs.push_back(bearing_output(++row, 3, 1, 1, 2, 2, 2));
        sensors.bearing_outputs.push_back(bearing_output(++row, 1, 2, 1, 1, 2, 1));
        sensors.bearing_output_count = row;
        setup_output_matrices(m, om, op, m.dimensions.nphis, sensors, inflow_model, flags);

        const int nphis = m.dimensions.nphis, m_r = m.substructure(3).nphis;
        const int yaw = m.substructure(1).body[1].bearing[0].reduced_index;
        const int pitch = m.substructure(3).body[0].bearing[0].reduced_index;
        ASSERT_EQ(om.C->cols(), n_a + 2 * nphis);
        MatrixXd expected = MatrixXd::Zero(13, n_a + 2 * nphis);
        for (std::size_t i = 0; i < units.size(); ++i)
            expected(static_cast<Eigen::Index>(i), n_a + (units[i].order - 1) * nphis + yaw - 1) = units[i].scale;
        expected(10, n_a + m_r + pitch - 1) = deg;
        expected(11, n_a + nphis + 2 * m_r + pitch - 1) = rpm;
        expected(12, n_a + 2 * m_r + yaw - 1) = 1.0;
        EXPECT_TRUE(om.C->isApprox(expected, 1e-15)) << "inflow model " << inflow_model;
        EXPECT_TRUE(om.D->isZero());
        EXPECT_TRUE(om.Dv->isZero());
    }
}

controller_output_sensor_type element_output(int row, int s, int body, int element, int component, int code,
                                             const std::string& frame) {
    controller_output_sensor_type o;
    o.sensor_number = row;
    o.substructure_index = s;
    o.body_index = body;
    o.element_number = element;
    o.component = component;
    o.multiblade_code = code;
    o.frame_word = frame;
    return o;
}

TEST(OutputMatrices, AStiffnessOf1000PerUnitCoordinateGivesOneKilonewton) {
    linear_model m = make_io_model();
    run_flags flags;
    const element_type& el = m.substructure(1).body[0].element[1];
    const int e1 = el.dof[0], kappa = m.substructure(1).first_phi + 4;
    m.structural_matrices[op].tk_elas(e1 - 1, e1 - 1) = 1000.0;
    m.structural_matrices[op].phi(e1 - 1, kappa - 1) = 1.0;
    openloop_matrices om = openloop_for(m, 0, 0, 1);
    multibody::controller_output_sensors sensors;
    sensors.force_outputs = {element_output(1, 1, 1, 2, 1, 0, "local")};
    sensors.force_output_count = 1;
    setup_output_matrices(m, om, op, m.dimensions.nphis, sensors, 0, flags);
    MatrixXd expected = MatrixXd::Zero(1, 2 * m.dimensions.nphis);
    expected(0, kappa - 1) = 1.0;
    EXPECT_TRUE(om.C->isApprox(expected, 1e-15));
}

// Force and moment rows over the three frames, on the tower and on the
// rotor's instances: the element's stiffness block times the matching rows of
// PHI, in kN (kNm), turned into the sensor's axes, and averaged over the
// blades on the rotor.
TEST(OutputMatrices, ElementLoadsInTheirFramesAndMultiBladeFactors) {
    linear_model m = make_io_model(23);
    run_flags flags;
    std::mt19937 rng(5);
    structural_matrices_type& sm = m.structural_matrices[op];
    sm.tk_elas = random_matrix(rng, m.dimensions.ndofs, m.dimensions.ndofs);
    sm.phi = random_matrix(rng, m.dimensions.ndofs, m.dimensions.nphis);
    const int d_r = m.substructure(3).ndofs, m_r = m.substructure(3).nphis;

    struct load_case {
        int s, body, element, code;
        std::string frame;
        double factor;
    };
    const std::vector<load_case> cases = {
        {1, 1, 2, 0, "local", 1.0},        {1, 1, 2, 0, "body", 1.0},         {1, 1, 2, 0, "substructure", 1.0},
        {1, 2, 1, 1, "body", 1.0},         {3, 1, 2, 0, "local", 1.0 / 3.0}, {3, 1, 2, 1, "body", 2.0 / 3.0},
        {3, 1, 1, 2, "substructure", 2.0 / 3.0}};
    multibody::controller_output_sensors sensors;
    int row = 0;
    for (const auto& c : cases) {
        for (int k = 1; k <= 3; ++k) {
            sensors.force_outputs.push_back(element_output(++row, c.s, c.body, c.element, k, c.code, c.frame));
            sensors.moment_outputs.push_back(element_output(++row, c.s, c.body, c.element, k, c.code, c.frame));
        }
    }
    sensors.force_output_count = sensors.moment_output_count = row / 2;
    openloop_matrices om = openloop_for(m, 4, 0, row);
    setup_output_matrices(m, om, op, m.dimensions.nphis, sensors, 0, flags);

    const int n_a = 4;
    MatrixXd expected = MatrixXd::Zero(row, n_a + 2 * m.dimensions.nphis);
    row = 0;
    for (const auto& c : cases) {
        const substructure_type& sub = m.substructure(c.s);
        const int e = c.code * d_r + sub.body[c.body - 1].element[c.element - 1].dof[0] - 1;
        const matrix3& t = sub.state[op].body[c.body - 1].element[c.element - 1].triad;
        const matrix3& q = sub.state[op].body[c.body - 1].triad;
        const matrix3 axes = c.frame == "local" ? matrix3::Identity() : c.frame == "body" ? matrix3(q.transpose() * t) : t;
        for (int k = 1; k <= 3; ++k) {
            for (int j = 0; j < sub.nphis; ++j) {
                const int kappa = c.code * m_r + sub.first_phi + j;
                const Eigen::VectorXd load = sm.tk_elas.block(e, e, 6, 6) * sm.phi.block(e, kappa - 1, 6, 1);
                expected(row, n_a + kappa - 1) = 0.001 * c.factor * (axes * load.head<3>())(k - 1);
                expected(row + 1, n_a + kappa - 1) = 0.001 * c.factor * (axes * load.tail<3>())(k - 1);
            }
            row += 2;
        }
    }
    EXPECT_LT((*om.C - expected).cwiseAbs().maxCoeff(), 1e-14);
    EXPECT_TRUE(om.D->isZero());
}

controller_output_sensor_type state_output(int row, int s, int body, int element, double z, int component,
                                           int quantity, const std::string& frame, int code = 0) {
    controller_output_sensor_type o = element_output(row, s, body, element, component, code, frame);
    o.relative_position = z;
    o.state_quantity = quantity;
    return o;
}

// The node of a sensor from the kinematics: the element's first node, or its
// end node at the element's chord.
vector3 node_position(const linear_model& m, const controller_output_sensor_type& s) {
    const element_state_type& es =
        m.substructure(s.substructure_index).state[op].body[s.body_index - 1].element[s.element_number - 1];
    const double chord = m.substructure(s.substructure_index).body[s.body_index - 1].element[s.element_number - 1].length +
                         es.elongation;
    return es.position + s.relative_position * (es.triad * vector3(0.0, 0.0, chord));
}

// The fixture moved by h along reduced coordinate kappa of the tower: the yaw
// bearing turns its body, the node DOFs go through the deflection update.
linear_model moved(const linear_model& m, int kappa, double h) {
    linear_model copy = m;
    const substructure_type& sub = m.substructure(1);
    const Eigen::VectorXd dq = h * m.structural_matrices[op].phi.col(kappa - 1).segment(sub.first_dof - 1, sub.ndofs);
    Eigen::VectorXd nodes = dq;
    for (std::size_t b = 0; b < sub.body.size(); ++b) {
        for (const bearing_type& bearing : sub.body[b].bearing) {
            const Eigen::Index i = bearing.dof_index - sub.first_dof;
            body_state_type& bs = copy.substructure(1).state[op].body[b];
            bs.relative_triad = bs.relative_triad * numerics::rot3_matrix(dq(i));
            nodes(i) = 0.0;
        }
    }
    element_position_rotation(copy, op);
    update_element_systems_and_states(copy, 1, op, nodes);
    return copy;
}

// Position rows against central differences of the node positions under a
// step of each tower coordinate; velocity rows the same numbers in the
// velocity columns.
TEST(StateOutputRows, PositionAndVelocityRowsAreDerivativesOfTheNodeMotion) {
    linear_model m = make_io_model(29);
    run_flags flags;
    std::mt19937 rng(31);
    const substructure_type& tower = m.substructure(1);
    m.structural_matrices[op].phi.middleCols(tower.first_phi - 1, tower.nphis).topRows(tower.ndofs) =
        random_matrix(rng, tower.ndofs, tower.nphis);

    multibody::controller_output_sensors sensors;
    int row = 0;
    struct node {
        int body, element;
        double z;
    };
    for (const node& n : {node{1, 1, 0.0}, node{1, 1, 1.0}, node{1, 2, 0.0}, node{1, 2, 1.0}, node{2, 1, 0.0},
                          node{2, 1, 1.0}}) {
        for (const char* frame : {"local", "body", "substructure", "global"}) {
            for (int k = 1; k <= 3; ++k) {
                sensors.state_outputs.push_back(state_output(++row, 1, n.body, n.element, n.z, k, 1, frame));
                sensors.state_outputs.push_back(state_output(++row, 1, n.body, n.element, n.z, k, 2, frame));
            }
        }
    }
    sensors.state_output_count = row;
    const int n_ds = 4, n_infl = 2, n_a = n_ds + n_infl, nphis = m.dimensions.nphis;
    openloop_matrices om = openloop_for(m, n_ds, n_infl, row);
    numerics::log_capture capture;
    setup_output_matrices(m, om, op, nphis, sensors, 1, flags);
    EXPECT_TRUE(capture.lines().empty());

    // Steps of 1e-5 on chains of a few metres: truncation and rounding both
    // far below 1e-6 of the derivative.
    constexpr double h = 1e-5;
    MatrixXd fd = MatrixXd::Zero(row, n_a + 2 * nphis);
    for (int j = 0; j < tower.nphis; ++j) {
        const int kappa = tower.first_phi + j;
        const linear_model plus = moved(m, kappa, h), minus = moved(m, kappa, -h);
        for (int r = 0; r < row; r += 2) {
            const controller_output_sensor_type& s = sensors.state_outputs[static_cast<std::size_t>(r)];
            const body_state_type& bs = tower.state[op].body[s.body_index - 1];
            const matrix3 axes = s.frame_word == "local" ? matrix3(bs.element[s.element_number - 1].triad.transpose())
                                 : s.frame_word == "body" ? matrix3(bs.triad.transpose())
                                                          : matrix3::Identity();
            const vector3 d = axes * (node_position(plus, s) - node_position(minus, s)) / (2.0 * h);
            fd(r, n_a + kappa - 1) = d(s.component - 1);
            fd(r + 1, n_a + nphis + kappa - 1) = d(s.component - 1);
        }
    }
    ASSERT_EQ(om.C->cols(), fd.cols());
    EXPECT_GT(fd.cwiseAbs().maxCoeff(), 0.1);
    for (int r = 0; r < row; ++r) {
        const double scale = std::max(1.0, fd.row(r).cwiseAbs().maxCoeff());
        EXPECT_LT((om.C->row(r) - fd.row(r)).cwiseAbs().maxCoeff(), 1e-6 * scale)
            << "row " << r + 1 << " " << sensors.state_outputs[static_cast<std::size_t>(r)].frame_word;
    }
    EXPECT_TRUE(om.D->isZero());
}

// Rotation state outputs of the end of tower element (body, element) in the
// four frames, in rows 1..12 from `first_row` (0-based) of C, against central
// differences of that element's frame under a step of each reduced coordinate
// of the tower in `coordinates`: the turn of the frame (dT T^T = [w]x in
// substructure axes) in the sensor's axes.
void add_rotation_outputs(multibody::controller_output_sensors& sensors, int& row, int body, int element) {
    for (const char* frame : {"local", "body", "substructure", "global"})
        for (int k = 1; k <= 3; ++k)
            sensors.state_outputs.push_back(state_output(++row, 1, body, element, 1.0, k, 4, frame));
}

void expect_rotation_rows_turn_the_frame(const linear_model& m, const MatrixXd& c, int first_row, int body, int element,
                                         const std::vector<int>& coordinates) {
    constexpr double h = 1e-5;
    const body_state_type& bs = m.substructure(1).state[op].body[static_cast<std::size_t>(body - 1)];
    const matrix3& t = bs.element[static_cast<std::size_t>(element - 1)].triad;
    const auto triad_of = [&](const linear_model& x) -> const matrix3& {
        return x.substructure(1).state[op].body[static_cast<std::size_t>(body - 1)].element[static_cast<std::size_t>(element - 1)].triad;
    };
    for (const int kappa : coordinates) {
        const linear_model plus = moved(m, kappa, h), minus = moved(m, kappa, -h);
        const matrix3 w = (triad_of(plus) - triad_of(minus)) / (2.0 * h) * t.transpose();
        const vector3 turn(w(2, 1), w(0, 2), w(1, 0));
        const std::array<matrix3, 4> axes{matrix3(t.transpose()), matrix3(bs.triad.transpose()), matrix3::Identity(),
                                          matrix3::Identity()};
        for (int f = 0; f < 4; ++f) {
            const vector3 expected = axes[static_cast<std::size_t>(f)] * turn;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(c(first_row + 3 * f + k, kappa - 1), expected(k), 1e-7)
                    << "frame " << f << " component " << k + 1 << " coordinate " << kappa;
        }
    }
}

// Rotation rows take only the DOFs before the element.
TEST(StateOutputRows, RotationRowsAreTheTurnOfTheElementFrame) {
    linear_model m = make_io_model(43);
    run_flags flags;
    std::mt19937 rng(37);
    const substructure_type& tower = m.substructure(1);
    MatrixXd& phi = m.structural_matrices[op].phi;
    // Coordinates over the DOFs before the second body's element (the first
    // body's nodes and the yaw bearing) and over that element's own DOFs.
    const int e1 = tower.body[1].element[0].dof[0];
    phi.middleCols(tower.first_phi - 1, tower.nphis).topRows(e1 - 1) = random_matrix(rng, e1 - 1, tower.nphis);
    const int own = tower.first_phi + tower.nphis - 1;
    phi.col(own).setZero();
    phi.col(own).segment(e1 - 1, 6).setOnes();

    multibody::controller_output_sensors sensors;
    int row = 0;
    add_rotation_outputs(sensors, row, 2, 1);
    // The first element has no DOF before it.
    for (int k = 1; k <= 3; ++k) sensors.state_outputs.push_back(state_output(++row, 1, 1, 1, 0.0, k, 4, "global"));
    sensors.state_output_count = row;
    openloop_matrices om = openloop_for(m, 0, 0, row);
    setup_output_matrices(m, om, op, m.dimensions.nphis, sensors, 0, flags);
    EXPECT_TRUE(om.C->bottomRows(3).isZero());
    EXPECT_TRUE(om.C->col(own).isZero());
    std::vector<int> coordinates;
    for (int j = 0; j + 1 < tower.nphis; ++j) coordinates.push_back(tower.first_phi + j);
    expect_rotation_rows_turn_the_frame(m, *om.C, 0, 2, 1, coordinates);
}

// The same on the example turbine's tower and tower top, the tower bent by
// nodal rotations of up to 0.05 rad: the rows of the tower's top element and
// of the tower-top body's element against the turns of their frames.
TEST(StateOutputRows, ExampleTowerRotationRowsAreTheTurnOfTheElementFrames) {
    testing::translated_turbine turbine = testing::translate_example({{12.0, 0.0, 1.2}});
    ASSERT_TRUE(turbine.model);
    linear_model& m = *turbine.model;
    bend_and_prepare(m, 1, 53);
    run_flags flags;
    const substructure_type& tower = m.substructure(1);
    ASSERT_EQ(tower.body.size(), 2u);
    const linear_model_dimensions& d = m.dimensions;
    structural_matrices_type& sm = m.structural_matrices[op];
    std::mt19937 rng(59);
    // Random coordinates over the tower's DOFs before its top element (the
    // element's own end node turns its frame in the deflection update, as its
    // chord follows the node, but not in the linear model's rows).
    const int top = static_cast<int>(tower.body[0].element.size());
    const int before = tower.body[0].element[static_cast<std::size_t>(top - 1)].dof[0] - tower.first_dof;
    ASSERT_GT(tower.nphis, 0);
    sm.phi.block(tower.first_dof - 1, tower.first_phi - 1, before, tower.nphis) = random_matrix(rng, before, tower.nphis);

    multibody::controller_output_sensors sensors;
    int row = 0;
    add_rotation_outputs(sensors, row, 1, top);
    add_rotation_outputs(sensors, row, 2, 1);
    sensors.state_output_count = row;
    openloop_matrices om = openloop_for(m, 0, 0, row);
    setup_output_matrices(m, om, op, d.nphis, sensors, 0, flags);
    // Three coordinates, each a random combination of all those DOFs (every
    // difference copies the whole model).
    const std::vector<int> coordinates{tower.first_phi, tower.first_phi + 1, tower.first_phi + 2};
    ASSERT_GE(tower.nphis, 3);
    expect_rotation_rows_turn_the_frame(m, *om.C, 0, 1, top, coordinates);
    expect_rotation_rows_turn_the_frame(m, *om.C, 12, 2, 1, coordinates);
    EXPECT_GT(om.C->cwiseAbs().maxCoeff(), 0.1);
}

// The tower's first element has no DOF before it: in its own axes, the end
// node's displacement along axis k is DOF e_k, so its acceleration row is
// PHI(e_k, :) times the reduced-acceleration rows of A, B, Bv, Bv_loc_v.
TEST(StateOutputRows, AnAccelerationRowReadsTheAccelerationRowsOfTheSystem) {
    linear_model m = make_io_model();
    run_flags flags;
    std::mt19937 rng(41);
    const int nphis = m.dimensions.nphis;
    m.structural_matrices[op].phi = random_matrix(rng, m.dimensions.ndofs, nphis);
    multibody::controller_output_sensors sensors;
    sensors.state_outputs = {state_output(1, 1, 1, 1, 1.0, 2, 3, "local"),
                             state_output(2, 3, 1, 1, 1.0, 2, 3, "local"),
                             state_output(3, 3, 1, 2, 0.0, 1, 1, "global")};
    sensors.state_output_count = 3;
    openloop_matrices om = openloop_for(m, 4, 2, 3);
    *om.A = random_matrix(rng, om.A->rows(), om.A->cols());
    *om.B = random_matrix(rng, om.B->rows(), om.B->cols());
    *om.Bv = random_matrix(rng, om.Bv->rows(), 3);
    *om.Bv_loc_v = random_matrix(rng, om.Bv_loc_v->rows(), om.Bv_loc_v->cols());
    om.Dv_loc_v->setConstant(7.0);
    numerics::log_capture capture;
    setup_output_matrices(m, om, op, nphis, sensors, 2, flags);

    const int e2 = m.substructure(1).body[0].element[0].dof[1];
    const Eigen::RowVectorXd p = m.structural_matrices[op].phi.row(e2 - 1);
    const auto acc = [&](const MatrixXd& x) { return Eigen::RowVectorXd(p * x.bottomRows(nphis)); };
    EXPECT_TRUE(om.C->row(0).isApprox(acc(*om.A), 1e-12));
    EXPECT_TRUE(om.D->row(0).isApprox(acc(*om.B), 1e-12));
    EXPECT_TRUE(om.Dv->row(0).isApprox(acc(*om.Bv), 1e-12));
    EXPECT_TRUE(om.Dv_loc_v->row(0).isApprox(acc(*om.Bv_loc_v), 1e-12));
    // Blade sensors are not supported: one line each, zero rows.
    EXPECT_EQ(capture.lines(), std::vector<std::string>(2, " *** ERROR *** Only isubs = 1 output sensors supported"));
    EXPECT_TRUE(om.C->bottomRows(2).isZero());
    EXPECT_TRUE(om.D->bottomRows(2).isZero());
    EXPECT_TRUE(om.Dv->bottomRows(2).isZero());
    EXPECT_TRUE(om.Dv_loc_v->row(1).isZero());
    // Only acceleration rows write the local-wind feed-through.
    EXPECT_EQ((*om.Dv_loc_v)(2, 0), 7.0);
    EXPECT_FALSE(flags.abort.load());
}

TEST(OutputMatrices, TheIsolatedBladeFormsNoRows) {
    linear_model m = make_io_model();
    run_flags flags;
    m.structural_matrices[op].phi.setOnes();
    openloop_matrices om = openloop_for(m, 8, 0, 2);
    multibody::controller_output_sensors sensors;
    sensors.bearing_outputs = {bearing_output(1, 3, 1, 1, 1, 0, 1), bearing_output(2, 3, 1, 1, 2, 0, 1)};
    sensors.bearing_output_count = 2;
    flags.blade_only = true;
    numerics::log_capture capture;
    setup_output_matrices(m, om, op, m.substructure(3).nphis, sensors, 2, flags);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** WARNING *** Output sensors are not formed for the isolated blade"});
    EXPECT_TRUE(om.C->isZero());
    EXPECT_TRUE(om.D->isZero());
    EXPECT_TRUE(om.Dv->isZero());
    EXPECT_FALSE(flags.abort.load());
}

}  // namespace
}  // namespace computation
