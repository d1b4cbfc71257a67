// The force blocks of a model: reading, locating the nodes, loading the
// plug-in forces and their linearisation into the bodies' external
// matrices, their failures, and the `force` and `esys` sensors.
#include "multibody/external/forces.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/plugins/k2_force_plugin.hpp"
#include "multibody/external/esys_output.hpp"
#include "multibody/output/force_esys_sensors.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/file_units.hpp"
#include "support/model_text.hpp"
#include "support/spring_chain.hpp"
#include "support/test_support.hpp"

namespace {

using namespace multibody;

// Used both to load the library here and as the path written into the model text, so a test reads
// the call record of the same library the model binds.
std::string force_plugin_path() { return (k2test::plugin_dir() / "k2_force_plugin.so").string(); }

// The plug-in's call record, cleared.
const k2_force_calls* force_plugin() {
    // The handle is not unloaded in this function: the record returned below lives in the library
    // and must stay mapped while the caller reads it.
    void* handle = numerics::load_dll(force_plugin_path());
    EXPECT_NE(handle, nullptr);
    // The record keeps counting for as long as the library stays loaded, so a test that compares
    // counts has to call this before the open it counts.
    reinterpret_cast<void (*)()>(numerics::get_dll_procedure(handle, "k2_force_plugin_reset"))();
    return reinterpret_cast<const k2_force_calls* (*)()>(numerics::get_dll_procedure(handle, "k2_force_plugin_calls"))();
}

// Main body "tower" of four elements along its z axis, 2 m long, in two
// bodies, turned in space; `extra` goes into the structure block.
std::string structure_text(const std::string& extra = "") {
    // The replaced text must be in the beam text: a find that fails returns npos, and
    // std::string::replace then throws out_of_range.
    std::string beam = k2test::beam_text("tower", 4, 2.0, 1);
    beam.replace(beam.find("nbodies 1"), 9, "nbodies 2");
    // The non-zero base angles give the bodies a rotation matrix other than the identity, so a
    // mix-up of global and body axes shows in the tests. ForceFailures counts the lines of this
    // text (9 + 24), so a line added or removed here changes the line number expected there.
    return k2test::newmark_text(0.27, 0.51, 0.01) + "begin new_kmf_structure ;\n" + beam +
           "  begin orientation ;\n    begin base ;\n      body tower ;\n      inipos 1.0 2.0 3.0 ;\n"
           "      body_eulerang 30.0 20.0 10.0 ;\n    end base ;\n  end orientation ;\n" +
           extra + "end new_kmf_structure ;\n";
}

// The node is passed as text so that a test can write one the reader must refuse, such as "2.5".
// It stands in the fifth line of the block, which the expected line number in ForceFailures relies
// on.
std::string base_force(const std::string& name, const std::string& node) {
    return "begin force ;\n  begin base ;\n    name " + name + " ;\n    mbdy tower ;\n    node " + node +
           " ;\n    force 1.0 2.0 3.0 ;\n  end base ;\nend force ;\n";
}

// A plug-in force at `node` with the given update and output procedures.
std::string dll_force(const std::string& name, const std::string& node, const std::string& update,
                      const std::string& more = "") {
    // `more` goes inside the dll sub-block after the update line, so it must consist of whole
    // lines, each ended by a newline.
    return "begin force ;\n  begin dll ;\n    name " + name + " ;\n    dll '" + force_plugin_path() +
           "' ;\n    mbdy tower ;\n    node " + node + " ;\n    update " + update + " ;\n" + more +
           "  end dll ;\nend force ;\n";
}

// The closing exit is added here, so `text` must come without one. The second argument supplies
// the section file the beam text needs.
k2test::opened_model open(const std::string& text) {
    return k2test::open_model_text(text + "exit ;\n", {k2test::beam_sections()});
}

// Ten base forces, one plug-in force and one block of an unknown kind are read in a single model,
// to check the numbering, the node lookup across the two bodies, and which bodies receive external
// matrices.
TEST(ForceBlocks, TwelveBlocksKeepTheirOrderAndParts) {
    force_plugin();
    std::string text = structure_text();
    // The nodes cover both ends of the main body, the node the two bodies share and the inner node
    // of each body. The checks below use entry 0 (node 1), entry 1 (node 3) and entry 3 (node 5).
    const std::vector<std::string> nodes = {"1", "3", "3", "5", "2", "4", "1", "2", "3", "4"};
    for (std::size_t i = 0; i < nodes.size(); ++i) text += base_force(k2test::joined({"b", std::to_string(i + 1)}), nodes[i]);
    text += dll_force("d11", "2", "update_zero");
    // A sub-block of unknown kind does not stop the open. The force keeps its place and number 12
    // in the list, with neither a base nor a dll part.
    text += "begin force ;\n  begin other ;\n    name x ;\n  end other ;\nend force ;\n";
    const auto opened = open(text);
    ASSERT_FALSE(opened.failed);
    const force_list& list = opened.model->forces;
    ASSERT_EQ(list.count(), 12);
    // Numbers start at 1 and follow the order of the blocks, whatever kind each block is.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(list.forces[i].number, i + 1);
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(list.forces[i].base, nullptr);
        EXPECT_EQ(list.forces[i].base->name, "b" + std::to_string(i + 1));
        EXPECT_EQ(list.forces[i].base->number, i + 1);
        EXPECT_EQ(list.forces[i].dll, nullptr);
    }
    ASSERT_NE(list.forces[10].dll, nullptr);
    EXPECT_EQ(list.forces[10].dll->base.name, "d11");
    // The plug-in force is number 11 in the list, but the number in its own base part stays 0.
    // This is also why the failure frame of a plug-in force shows ID 0.
    EXPECT_EQ(list.forces[10].dll->base.number, 0);
    EXPECT_EQ(list.forces[11].base, nullptr);
    EXPECT_EQ(list.forces[11].dll, nullptr);

    const auto& bodies = opened.model->structure.bodies;
    ASSERT_EQ(bodies.size(), 2u);
    const int first_body_nodes = bodies[0].n_elements + 1;
    // Four elements in two bodies make two elements and three nodes per body. Main body node 3 is
    // therefore both the last node of body 1 and the first of body 2.
    ASSERT_EQ(first_body_nodes, 3);  // nodes 1..3 in body 1, 3..5 in body 2
    const force_base_type& node1 = *list.forces[0].base;
    EXPECT_EQ(node1.body, &bodies[0]);
    EXPECT_EQ(node1.node_in_body, 1);
    // The first node has no element ending at it, so it is located at the start of element 1, at
    // distance 0. The other nodes checked here lie at the end of the element before them, at its
    // length of 2.0 / 4 = 0.5 m.
    EXPECT_EQ(node1.element_index, 1);
    EXPECT_EQ(node1.distance, 0.0);
    // Node 3, the node the two bodies share: body 1's last element end.
    const force_base_type& shared = *list.forces[1].base;
    EXPECT_EQ(shared.node, 3);
    EXPECT_EQ(shared.body, &bodies[0]);
    EXPECT_EQ(shared.node_in_body, 3);
    EXPECT_EQ(shared.element_index, 2);
    EXPECT_DOUBLE_EQ(shared.distance, 0.5);
    // The last node of the main body: body 2, its last element end.
    const force_base_type& last = *list.forces[3].base;
    EXPECT_EQ(last.body, &bodies[1]);
    // Node 5 of the main body is node 5 - 2 = 3 of body 2, because body 2 starts at the shared
    // node 3.
    EXPECT_EQ(last.node_in_body, 3);
    EXPECT_EQ(last.element_index, 2);
    EXPECT_DOUBLE_EQ(last.distance, 0.5);
    // A base force adds nothing to the body's matrices; the zero plug-in force
    // gives zero matrices.
    ASSERT_TRUE(bodies[0].external_stiffness.has_value());
    EXPECT_TRUE(bodies[0].external_stiffness->isZero(0.0));
    EXPECT_TRUE(bodies[0].external_damping->isZero(0.0));
    // Body 2 carries base forces at nodes 4 and 5 and still has no matrix, while d11 at node 2
    // gave body 1 its matrices. A body without plug-in forces is told apart from one whose
    // matrices are zero.
    EXPECT_FALSE(bodies[1].external_stiffness.has_value());
}

// The external stiffness and damping a model's plug-in forces put into body 1.
struct linearised {
    // The model is kept as a member because the tests also read the body the matrices came from.
    k2test::opened_model opened;
    Eigen::MatrixXd K, C;
    explicit linearised(const std::string& forces) : opened(open(structure_text() + forces)) {
        EXPECT_FALSE(opened.failed);
        const structure_body_type& body = opened.model->structure.bodies[0];
        // The matrices are copied. Without a value in the body they stay 0 x 0, which a check of
        // the row count catches.
        if (body.external_stiffness) K = *body.external_stiffness;
        if (body.external_damping) C = *body.external_damping;
    }
};

// With equal stiffness k in the three directions, the matrix is k times the identity in any axes,
// provided rows and columns use the same ones. Rows in body axes and columns in global axes would
// give k times the transposed rotation matrix instead, so the body must be turned for this test to
// mean anything.
TEST(ForceLinearisation, SpringAtTheReferenceNodeGivesItsStiffness) {
    const auto* calls = force_plugin();
    linearised spring(dll_force("s", "1", "update_spring"));
    const structure_body_type& body = spring.opened.model->structure.bodies[0];
    ASSERT_FALSE(body.body_rotation_matrix.isIdentity(1e-3));
    const double k = k2_force_spring_k, kr = k2_force_spring_kr;
    ASSERT_EQ(spring.K.rows(), body.n_dofs);
    EXPECT_TRUE(spring.K.block(0, 0, 3, 3).isApprox(k * Eigen::Matrix3d::Identity(), 1e-5));
    EXPECT_TRUE(spring.K.block(3, 3, 3, 3).isApprox(kr * Eigen::Matrix3d::Identity(), 1e-5));
    // A force that acts at the reference node has no lever arm, so moving the body produces no
    // moment about that node.
    EXPECT_LE(spring.K.block(3, 0, 3, 3).cwiseAbs().maxCoeff(), 1e-5 * k);
    // The spring does not depend on the velocities.
    EXPECT_TRUE(spring.C.isZero(0.0));
    // 2n + 2 updates, all at time 0.
    EXPECT_EQ(calls->n_update, 2 * body.n_dofs + 2);
    EXPECT_EQ(calls->last_time, 0.0);
}

// A force fixed in global axes still has a stiffness: when the body turns, the components of the
// force in body axes change, and with them its moment about the reference node.
TEST(ForceLinearisation, ConstantGlobalForceTurnsWithTheBody) {
    force_plugin();
    linearised constant(dll_force("c", "2", "update_constant"));
    const structure_body_type& body = constant.opened.model->structure.bodies[0];
    const Eigen::Vector3d F(k2_force_constant[0], k2_force_constant[1], k2_force_constant[2]);
    const Eigen::Vector3d f = body.body_rotation_matrix.transpose() * F;
    // Node 2 in body axes: the end of element 1, undeformed.
    const auto& g = body.elements[0].geometry;
    // The start of element 1 plus the vector along it. The length check that follows makes sure
    // the moment rows are tested with a real lever arm, not with zeros.
    const Eigen::Vector3d p = g.r1 + g.r12;
    ASSERT_GT(p.norm(), 0.1);
    // Node n has six rows starting at 6n - 6, so node 2 starts at row 6, and its force rows are 6
    // to 8.
    const int node_rows = 6 * 2 - 6;
    for (int j = 0; j < 3; ++j) {
        // Stiffness is minus the change of force per change of position. A small turn a about body
        // axis j changes f to f - a (e_j x f), so the column is +e_j x f. With f = (0, 0, 1) and j
        // = 0 it is (0, -1, 0).
        const Eigen::Vector3d turned = Eigen::Vector3d::Unit(j).cross(f);
        // The tolerance is absolute because the expected column can be close to zero, when f lies
        // nearly along axis j. The factor 1 + |p| allows for the moment, which grows with the
        // lever arm.
        const double scale = F.norm() * (1.0 + p.norm());
        EXPECT_LE((constant.K.block(node_rows, 3 + j, 3, 1) - turned).norm(), 1e-5 * scale) << j;
        // The lever arm p turns with the body and is constant in body axes, so only the force part
        // of p x f changes.
        EXPECT_LE((constant.K.block(3, 3 + j, 3, 1) - p.cross(turned)).norm(), 1e-5 * scale) << j;
        // Moving the body does not change what a global force does to it.
        EXPECT_LE(constant.K.col(j).norm(), 1e-5 * scale);
    }
    EXPECT_TRUE(constant.C.isZero(0.0));
}

// Both forces act on body 1, at different nodes, so the second must be added to the matrices of
// the first and not replace them. The two sides carry the same linearisation error, which allows a
// tighter tolerance than a comparison with exact values.
TEST(ForceLinearisation, TwoForcesOnOneBodyAdd) {
    force_plugin();
    linearised spring(dll_force("s", "1", "update_spring"));
    linearised constant(dll_force("c", "2", "update_constant"));
    linearised both(dll_force("s", "1", "update_spring") + dll_force("c", "2", "update_constant"));
    EXPECT_TRUE(both.K.isApprox(spring.K + constant.K, 1e-9));
}

// The linearisation calls the plug-in with changed states of the real body, so it has to put
// everything back. The comparisons are exact: adding a step and subtracting it again could miss
// the old value by a rounding error.
TEST(ForceLinearisation, LeavesEveryFieldOfTheBodyAsItWas) {
    force_plugin();
    linearised spring(dll_force("s", "2", "update_spring"));
    structure_body_type& body = spring.opened.model->structure.bodies[0];
    // A state that is not the placement, and marked work and load vectors.
    body.displacements.setLinSpaced(1e-4, 2e-3);
    body.velocities.setLinSpaced(-0.5, 0.5);
    body.load_vector.setLinSpaced(3.0, 7.0);
    body.step_work_vector.setConstant(42.0);
    // Copies taken after the marking and before the two calls; references would compare the body
    // with itself.
    const Eigen::VectorXd q = body.displacements, v = body.velocities, L = body.load_vector,
                          work = body.step_work_vector;
    const Eigen::Vector4d P = body.euler_parameters;
    const Eigen::Matrix3d A = body.body_rotation_matrix;
    force_dll_type& dll = *spring.opened.model->forces.forces[0].dll;
    Eigen::MatrixXd K, C;
    linearise_force_dll_stiffness(dll, K);
    linearise_force_dll_damping(dll, C);
    EXPECT_EQ(body.displacements, q);
    EXPECT_EQ(body.velocities, v);
    EXPECT_EQ(body.load_vector, L);
    EXPECT_EQ(body.step_work_vector, work);
    EXPECT_EQ(body.euler_parameters, P);
    EXPECT_EQ(body.body_rotation_matrix, A);
}

// The frame of a plug-in force's failure, which holds no error line, and
// the refusal's error line after it.
std::vector<std::string> dll_frame(const std::string& message, const std::string& node, const std::string& update,
                                   const std::string& dll = force_plugin_path()) {
    // The values go through log_record, the log's own formatter, so the column layout is not
    // repeated here. `node` must be a whole number, since std::stoi throws on text without digits.
    return {" ********************",
            " ERROR: " + message,
            numerics::log_record("ID :", 0),
            numerics::log_record("Main Body Name : ", "tower"),
            numerics::log_record("Node : ", std::stoi(node)),
            numerics::log_record("DLL name : ", dll),
            numerics::log_record("Procedure name : ", update),
            " ********************",
            " *** ERROR *** " + message + ", force DLL " + dll};
}

// The lines of the log from the first frame line on.
std::vector<std::string> from_frame(const std::vector<std::string>& log) {
    // Lines logged before the frame are dropped, but everything after it is kept, so a comparison
    // also shows that nothing follows the refusal. Without a frame the result is empty and the
    // comparison fails.
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i] == " ********************") return {log.begin() + static_cast<std::ptrdiff_t>(i), log.end()};
    return {};
}

TEST(ForceFailures, StopTheOpenWithTheirFrame) {
    struct failure {
        std::string more;        // lines of the dll sub-block
        std::string update;
        std::string message;
    };
    // Each case breaks one procedure and leaves the rest usable. The frame names the update
    // procedure whichever one failed: for missing_init it still shows update_zero.
    const std::vector<failure> cases = {
        {"    init missing_init text ;\n", "update_zero", "Init procedure could not be loaded (FORCE_DLL_INITIALISE)"},
        {"", "missing_update", "Update procedure could not be loaded (FORCE_DLL_INITIALISE)"},
        {"    output_label missing_label ;\n", "update_zero",
         "Output label procedure could not be loaded (FORCE_DLL_INITIALISE)"},
        {"    output output_huge ;\n", "update_zero", "Output count out of range (FORCE_DLL_INITIALISE)"},
    };
    for (const failure& c : cases) {
        SCOPED_TRACE(c.message);
        force_plugin();
        const auto opened = open(structure_text() + dll_force("f", "2", c.update, c.more));
        EXPECT_TRUE(opened.failed);
        EXPECT_EQ(from_frame(opened.log), dll_frame(c.message, "2", c.update));
    }
    // A library that cannot be loaded.
    std::string text = dll_force("f", "2", "update_zero");
    // Only the path between the quotes is exchanged, so the line stays well formed and the failure
    // comes from loading the library, not from reading the text.
    text.replace(text.find(force_plugin_path()), force_plugin_path().size(), "no_such_force.so");
    auto opened = open(structure_text() + text);
    EXPECT_TRUE(opened.failed);
    EXPECT_EQ(from_frame(opened.log),
              dll_frame("DLL could not be loaded (FORCE_DLL_INITIALISE)", "2", "update_zero", "no_such_force.so"));

    // Node 0 lies on no body: the lookup's message, then the base frame.
    opened = open(structure_text() + base_force("b", "0"));
    EXPECT_TRUE(opened.failed);
    const std::vector<std::string> base_frame = {" ********************",
                                                 " ERROR: Body not found (FORCE_BASE_INITIALISE)",
                                                 numerics::log_record("ID :", 1),
                                                 numerics::log_record("Main Body Name : ", "tower"),
                                                 numerics::log_record("Node : ", 0),
                                                 " ********************",
                                                 " *** ERROR *** Body not found (FORCE_BASE_INITIALISE), force on "
                                                 "main body tower node 0"};
    EXPECT_EQ(from_frame(opened.log), base_frame);

    // A node written with a fraction names no node: the model is refused at
    // its line, before any force is located.
    opened = open(structure_text() + base_force("b", "2.5"));
    EXPECT_TRUE(opened.failed);
    // The line names the node as written and the line it stands in (38: nine
    // lines of the simulation block, 24 of the structure, five of the force).
    const std::string refused = " *** ERROR *** Error reading parameters in command line: node - the node 2.5 is not "
                                "a whole number. Line number: 38 Masterfile name: m.kmf";
    ASSERT_FALSE(opened.log.empty());
    EXPECT_EQ(opened.log.back(), refused);
    // The refusal must appear exactly once, not again when the failure reaches the open.
    EXPECT_EQ(std::count(opened.log.begin(), opened.log.end(), refused), 1);

    // A negative output count means no outputs.
    const auto* calls = force_plugin();
    // In contrast to output_huge above, which stops the open, a negative count is stored as 0 and
    // the model opens.
    opened = open(structure_text() + dll_force("f", "2", "update_zero", "    output output_negative ;\n"));
    EXPECT_FALSE(opened.failed);
    EXPECT_EQ(opened.model->forces.forces[0].dll->base.output_count, 0);
    EXPECT_EQ(calls->n_fill_calls, 0);
}

std::string output_block(const std::string& lines) {
    return "begin output ;\n  filename out ;\n" + lines + "end output ;\n";
}

// With "only 2" the three outputs still get a sensor record each, and the unwanted ones are marked
// -1. Output 2 thus keeps its place as the second record.
TEST(ForceSensors, ReadBeforeTheOpenAndEvaluatedAfterIt) {
    const auto* calls = force_plugin();
    // The output block has to come after the force block, because the sensor line looks the force
    // up while it is being read.
    const auto opened = open(structure_text() +
                             dll_force("f", "2", "update_zero",
                                       "    init init abc ;\n    output output ;\n    output_label output_label ;\n") +
                             output_block("  force f only 2 ;\n"));
    ASSERT_FALSE(opened.failed);
    // The sensor loaded the plug-in: init once, the count asked twice with no
    // value array, and the three labels with their hidden length.
    EXPECT_EQ(calls->n_init, 1);
    EXPECT_EQ(calls->init_length, 256);
    // The text is padded with blanks: 3 letters and 29 blanks fill the 32 characters compared
    // here, while the length passed along is 256.
    EXPECT_EQ(std::string(calls->init_text), "abc" + std::string(29, ' '));
    EXPECT_EQ(calls->n_count_calls, 2);
    EXPECT_TRUE(calls->count_call_values_null);
    EXPECT_EQ(calls->n_label, 3);
    EXPECT_EQ(calls->label_length, 256);
    const output_block_type& set = opened.model->outputs.output_sets.front();
    ASSERT_EQ(set.sensors.size(), 3u);
    EXPECT_EQ(set.sensors[0].switched_off, -1);
    EXPECT_EQ(set.sensors[1].switched_off, 0);
    EXPECT_EQ(set.sensors[2].switched_off, -1);
    for (const auto& s : set.sensors) EXPECT_EQ(s.words[0] + " " + s.words[1], "force f");
}

// The output number is right-aligned in four columns after the force name: three blanks and "1"
// for the first, two blanks and "12" for the last.
TEST(ForceSensors, TwelveOutputsNamedInFourColumns) {
    force_plugin();
    auto opened = open(structure_text() +
                       dll_force("f", "2", "update_zero", "    output output_twelve ;\n    output_label output_label ;\n") +
                       output_block("  force f ;\n"));
    ASSERT_FALSE(opened.failed);
    multibody_model& model = *opened.model;
    output_block_type& set = model.outputs.output_sets.front();
    ASSERT_EQ(set.nsensors(), 12);
    wind_clock clock{0.01, 0.01, 1.0};
    output_context context(clock, model.outputs);
    // The sensor finds its force through this pointer, so it must be set before the evaluation.
    context.forces = &model.forces;
    std::vector<std::pair<int, output_value_type>> sent;
    // The observer receives each value as it is sent, which lets the test check the results
    // without an output file. The value comes by reference and is copied into the list.
    context.observer = [&](int index, const output_value_type& value, std::string_view, const output_block_type&) {
        sent.emplace_back(index, value);
    };
    numerics::log_capture quiet;
    evaluate_force_output_sensor(context, "1", set, true);
    ASSERT_EQ(sent.size(), 12u);
    EXPECT_EQ(sent[0].first, 1);
    EXPECT_EQ(sent[0].second.name, "FORCE f   1");
    EXPECT_EQ(sent[0].second.description, "FORCE f   1 label 1");
    EXPECT_EQ(sent[0].second.unit, "?");
    // The two values checked follow 10 k + 0.5 for output k: 10.5 for k = 1 and 120.5 for k = 12.
    // A shift in the numbering would show.
    EXPECT_EQ(sent[0].second.value, 10.5);
    EXPECT_EQ(sent[11].first, 12);
    EXPECT_EQ(sent[11].second.name, "FORCE f  12");
    EXPECT_EQ(sent[11].second.value, 120.5);
}

TEST(ForceSensors, RefusedLinesStopTheOpen) {
    force_plugin();
    const std::string line_error = " *** ERROR ***  in command line ";
    // Before any force block: the two lines and the command-line error, and
    // the refusal carries them.
    auto opened = open(structure_text() + output_block("  force f ;\n") + dll_force("f", "2", "update_zero"));
    EXPECT_TRUE(opened.failed);
    EXPECT_GT(opened.logged_error_lines, 0);
    ASSERT_GE(opened.log.size(), 3u);
    const std::size_t n = opened.log.size();
    EXPECT_EQ(opened.log[n - 3], " *** ERROR *** Force module sensor used before defined");
    EXPECT_EQ(opened.log[n - 2],
              " Make sure Force module is written earlier in input file than where its sensor is used");
    // rfind from position 0 tests whether the line starts with the text. The rest of the line,
    // with its line number, is left open.
    EXPECT_EQ(opened.log[n - 1].rfind(line_error, 0), 0u);
    // A base force has no outputs; an unknown name; a plug-in without output
    // procedure: the command-line error, then the reason.
    const struct {
        std::string forces;
        std::string reason;
    } cases[] = {
        {base_force("f", "2"), " *** ERROR *** Force module f has no outputs"},
        {dll_force("g", "2", "update_zero"), " *** ERROR *** No force module named f"},
        {dll_force("f", "2", "update_zero", "    output no_output ;\n"),
         " *** ERROR *** Force module f has no outputs"},
    };
    // Here the reason is the last line and the command-line error stands before it, the reverse of
    // the order for a sensor used before its force.
    for (const auto& c : cases) {
        opened = open(structure_text() + c.forces + output_block("  force f ;\n"));
        EXPECT_TRUE(opened.failed);
        ASSERT_GE(opened.log.size(), 2u);
        EXPECT_EQ(opened.log[opened.log.size() - 2].rfind(line_error, 0), 0u) << opened.log[opened.log.size() - 2];
        EXPECT_EQ(opened.log.back(), c.reason);
    }
}

// A named system gives one record per output, here three. A name without a system adds no record
// and leaves a line in the log, but the open goes on.
TEST(EsysSensors, OneRecordPerOutputOfANamedSystem) {
    k2test::spring_chain_plugin();
    const std::string system = "  begin ext_sys ;\n" + k2test::spring_chain_block(1, 1, 3, "chain");
    auto opened = open(structure_text(system) + output_block("  esys chain ;\n  esys nobody ;\n"));
    ASSERT_FALSE(opened.failed);
    multibody_model& model = *opened.model;
    output_block_type& set = model.outputs.output_sets.front();
    ASSERT_EQ(set.nsensors(), 3);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(set.sensor(k).word(1), "esys");
        EXPECT_EQ(set.sensor(k).param(1), 1.0);
        // The second parameter is the output number, counted from 1; the first is 1 in all three
        // records, which belong to the same system.
        EXPECT_EQ(set.sensor(k).param(2), k);
    }
    bool neglected = false;
    for (const std::string& line : opened.log)
        neglected = neglected || line == " *** ERROR *** ESYS does not exist :: Output sensor neglected";
    EXPECT_TRUE(neglected);

    // Evaluated after the system's output call; an output number the system
    // does not have gives 0.
    esys_type& chain = model.external_loads.external_systems.systems.front();
    // The sensor reads what the system's last output call left behind, so this call has to come
    // before the evaluation.
    call_esys_output(chain, 0.5);
    // The system has three outputs, so 7 is out of range. The record is still sent, with 7 in its
    // description and the value 0.
    set.sensor(3).param(2) = 7.0;
    wind_clock clock{0.01, 0.01, 1.0};
    output_context context(clock, model.outputs);
    context.external_systems = &model.external_loads.external_systems;
    std::vector<output_value_type> sent;
    context.observer = [&](int, const output_value_type& value, std::string_view, const output_block_type&) {
        sent.push_back(value);
    };
    numerics::log_capture quiet;
    evaluate_esys_output_sensor(context, "1", set, true);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].description, "ESYS chain SENSOR 1");
    EXPECT_EQ(sent[0].unit, "N/A");
    EXPECT_EQ(sent[0].value, 100.0);
    EXPECT_EQ(sent[1].value, 200.0);
    EXPECT_EQ(sent[2].description, "ESYS chain SENSOR 7");
    EXPECT_EQ(sent[2].value, 0.0);
}

// The systems are read with the structure block, so a sensor line before it finds none. Unlike a
// force sensor used too early, this does not stop the open; the block just ends up without
// sensors.
TEST(EsysSensors, ALineBeforeTheStructureFindsNoSystem) {
    k2test::spring_chain_plugin();
    const std::string system = "  begin ext_sys ;\n" + k2test::spring_chain_block(1, 1, 3, "chain");
    const auto opened = k2test::open_model_text(output_block("  esys chain ;\n") + structure_text(system) + "exit ;\n",
                                                {k2test::beam_sections()});
    ASSERT_FALSE(opened.failed);
    EXPECT_EQ(opened.model->outputs.output_sets.front().nsensors(), 0);
    // The esys line is the third line of the file, after "begin output" and the filename.
    const std::vector<std::string> expected = {" *** ERROR ***  in command line 3 Masterfile name: m.kmf",
                                               " *** ERROR *** ESYS does not exist :: Output sensor neglected"};
    ASSERT_GE(opened.log.size(), 3u);
    // The first log line is skipped; the range takes entries 1 and 2, since its end is exclusive.
    EXPECT_EQ(std::vector<std::string>(opened.log.begin() + 1, opened.log.begin() + 3), expected);
}

}  // namespace
