/*
 * Follows a constraint whose equations come from a plug-in library, from its input text to its
 * update. read_dll_constraint fills an input record, create_dll_constraints resolves names and
 * nodes, allocates the constraint and calls the plug-in's init procedure for the constraint, its
 * bodies and its systems, and update_dll_constraint later passes time and fresh coordinates. The
 * plug-in keeps the addresses it got at init and writes its results through them, so much of the
 * checking compares addresses and not just values. A call record inside the plug-in, reset at the
 * start of a test, shows what was called and in which order.
 */
#include "multibody/constraint/dll_constraint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/plugins/k2_constraint_plugin.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/topology/command_text.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/model_error.hpp"
#include "structure_fixture.hpp"
#include "support/test_support.hpp"

namespace {

using namespace multibody;
using Eigen::Vector3d;

std::string plugin_path() { return (k2test::plugin_dir() / "k2_constraint_plugin.so").string(); }

// The plug-in's record of its calls (the same loaded copy that the
// constraint code binds).
struct plugin_calls {
    const k2_constraint_calls* calls = nullptr;
    // Create this before the model calls the plug-in, since the constructor wipes the record. The
    // pointer refers to the plug-in's own memory, so later calls show up in it without fetching it
    // again.
    plugin_calls() {
        void* handle = numerics::load_dll(plugin_path());
        EXPECT_NE(handle, nullptr);
        // The cast is unchecked by the compiler: the signature written here has to match the
        // exported function.
        auto reset = reinterpret_cast<void (*)()>(numerics::get_dll_procedure(handle, "k2_constraint_plugin_reset"));
        auto get = reinterpret_cast<const k2_constraint_calls* (*)()>(
            numerics::get_dll_procedure(handle, "k2_constraint_plugin_calls"));
        // The record lives in the loaded library and outlasts a single test, so counts from an
        // earlier test would otherwise add to n_init and n_update.
        reset();
        calls = get();
    }
};

// Reads one sub-block and returns the filled record. The expected true means that the text did not
// run out, not that the input was complete, so incomplete blocks can be read with it too.
dll_constraint_input_type read_sub_block(const std::string& text) {
    k2test::command_text file(text);
    dll_constraint_input_type input;
    EXPECT_TRUE(read_dll_constraint(file.current, input));
    return input;
}

TEST(DllConstraintReader, EndLinesAndFields) {
    struct end_case {
        const char* text;
        const char* end_line;
    };
    // The second case promises two bodies and names one, and the third lacks neq; both end with
    // the error line. The fourth has no body at all, and one system that matches nesys is enough.
    const std::vector<end_case> cases = {
        {"dll 'a.dll' ;\nneq 1 ;\nnbodies 1 ;\nmbdy_node tower last ;\nend ;\n",
         " dll constraint input commands read with succes"},
        {"dll a.dll ;\nneq 1 ;\nnbodies 2 ;\nmbdy_node tower last ;\nend ;\n",
         " *** ERROR *** Not all needed dll constraint commands present - error"},
        {"dll a.dll ;\nnbodies 1 ;\nmbdy_node tower last ;\nend ;\n",
         " *** ERROR *** Not all needed dll constraint commands present - error"},
        {"neq 2 ;\nnesys 1 ;\nesys_node pump 4 ;\nend ;\n", " dll constraint input commands read with succes"},
    };
    for (const auto& c : cases) {
        numerics::log_capture capture;
        read_sub_block(c.text);
        // The whole list is compared, so an extra log line fails the case as well.
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.end_line}) << c.text;
    }

    numerics::log_capture capture;
    const auto input = read_sub_block(
        "dll Plug.DLL ;\ninit MyInit ;\nupdate 'Step' ;\nneq 3 ;\nnbodies 2 ;\nnesys 1 ;\n"
        "mbdy_node tower 4 ;\nmbdy_node shaft last ;\nesys_node pump 2 ;\nid tower base ; rest\nend ;\n");
    // Words without quotes are put in lower case, while quoted ones keep their case, as 'Step'
    // does below.
    EXPECT_EQ(input.dll_file, "plug.dll");
    EXPECT_EQ(input.init_name, "myinit");
    EXPECT_EQ(input.update_name, "Step");
    EXPECT_EQ(input.neq, 3);
    EXPECT_EQ(input.body_names, (std::vector<std::string>{"tower", "shaft"}));
    // The word "last" is stored as -1 because the reader is given no bodies to count nodes in;
    // create_dll_constraints replaces it.
    EXPECT_EQ(input.body_nodes, (std::vector<std::int32_t>{4, -1}));
    EXPECT_EQ(input.esys_names, std::vector<std::string>{"pump"});
    EXPECT_EQ(input.esys_nodes, std::vector<std::int32_t>{2});
    // The rest of the line after "id" and one blank, the ";" included.
    EXPECT_EQ(std::string(input.id.data(), 17), "tower base ; rest");
    // Behind the text the id is filled up with blanks to its fixed length, which matters because
    // the plug-in receives the characters together with a length.
    EXPECT_EQ(input.id[17], ' ');
    EXPECT_EQ(input.id.back(), ' ');
}

TEST(DllConstraintReader, RefusedCommands) {
    {
        // No room: before "nbodies", beyond "nbodies"; a written node below 1.
        numerics::log_capture capture;
        const auto input = read_sub_block(
            "mbdy_node tower 1 ;\nneq 1 ;\nnbodies 1 ;\nmbdy_node tower 0 ;\nmbdy_node tower 2 ;\n"
            "mbdy_node shaft 1 ;\nesys_node pump 1 ;\nend ;\n");
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                       " *** ERROR ***  in command line 1 Masterfile name: m.kmf",
                                       " *** ERROR ***  in command line 4 Masterfile name: m.kmf",
                                       " *** ERROR ***  in command line 6 Masterfile name: m.kmf",
                                       " *** ERROR ***  in command line 7 Masterfile name: m.kmf",
                                       " dll constraint input commands read with succes"}));
        EXPECT_EQ(input.body_names, std::vector<std::string>{"tower"});
        EXPECT_EQ(input.body_nodes, std::vector<std::int32_t>{2});
    }
    {
        // A missing count ends the reading; the next line is the caller's.
        numerics::log_capture capture;
        k2test::command_text file("neq ;\nneq 1 ;\nend ;\n");
        dll_constraint_input_type input;
        // True although the command failed: the result tells that the file has not ended, so the
        // caller can go on reading at the next line.
        EXPECT_TRUE(read_dll_constraint(file.current, input));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{" *** ERROR ***  in command line 1 Masterfile name: m.kmf"});
        EXPECT_EQ(file.next_first_word(), "neq");
    }
    // A count or node that is no whole number refuses the model at its line.
    const struct {
        const char* line;
        // The expected words are those read before the bad one, then a dash and the complaint. The
        // upper limit 2147483647 is the largest 32-bit signed integer.
        const char* words;
    } faults[] = {
        {"neq two ;", "neq - the equation count two is not a whole number"},
        {"nbodies 2.5 ;", "nbodies - the body count 2.5 is not a whole number"},
        {"nesys nan ;", "nesys - the system count nan is not a whole number"},
        {"nbodies 1 ;\nmbdy_node tower 1.5 ;", "mbdy_node tower - the node 1.5 is not a whole number"},
        {"nesys 1 ;\nesys_node pump 2147483648 ;", "esys_node pump - the node 2147483648 is above 2147483647"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.line);
        const std::string text = std::string(f.line) + "\nneq 1 ;\nend ;\n";
        const int line = std::string(f.line).find('\n') == std::string::npos ? 1 : 2;
        dll_constraint_input_type input;
        EXPECT_EQ(k2test::refusal_lines(text, "m.kmf",
                                        [&](multibody::command_file_type*& current) {
                                            read_dll_constraint(current, input);
                                        }),
                  std::vector<std::string>{" *** ERROR *** Error reading parameters in command line: " +
                                           std::string(f.words) + ". Line number: " + std::to_string(line) +
                                           " Masterfile name: m.kmf"});
    }
    {
        // Whole numbers may be written as reals. That 1e0 counted as one body shows in the next
        // lines, where the node found its place.
        const auto input = read_sub_block("neq 2.0 ;\nnbodies 1e0 ;\nmbdy_node tower 3.0 ;\nend ;\n");
        EXPECT_EQ(input.neq, 2);
        EXPECT_EQ(input.body_nodes, std::vector<std::int32_t>{3});
    }
    numerics::log_capture capture;
    // Without an "end" line the text runs out, and this is the case in which the reader returns
    // false.
    k2test::command_text file("neq 1 ;\n");
    dll_constraint_input_type input;
    EXPECT_FALSE(read_dll_constraint(file.current, input));
    EXPECT_EQ(capture.count("End of file reached inside a block"), 1);
}

// A tower of one body (2 elements of 1 m along z) and a shaft turned by 90
// degrees about x, starting at (0, 0, 2).
struct dll_constraint_model : k2test::structure_fixture {
    dll_constraint_list list;
    // The address of this word goes to the plug-in with the init calls, so it has to live as long
    // as the model.
    std::int32_t status = 0;
    esys_list systems;
    dll_constraint_model() {
        add_main_body("tower", {2}, Vector3d::Zero());
        // The angle is 0.5 radians, about 28.6 degrees. The matrix then has entries of both cosine
        // and sine size with opposite signs off the diagonal, so a transposed hand-over would
        // show.
        add_main_body("shaft", {2}, Vector3d(0, 0, 2), numerics::rot1_matrix(0.5));
        // Something already in the list: the DLL constraint comes after it.
        append_constraint(structure);
        // An external system of two states.
        esys_type& pump = append_esys(systems);
        pump.name = "pump";
        pump.NDOF = 2;
        pump.q = Eigen::Vector2d(0.5, 0.7);
    }
    // Appends an empty record, fills it in place and returns the one in the list, not a copy.
    // Tests can therefore compare its member addresses with those the plug-in received.
    dll_constraint_input_type& add(const std::string& text) {
        k2test::command_text file(text);
        append_dll_constraint(list);
        read_dll_constraint(file.current, list.back());
        return list.back();
    }
};

TEST(DllConstraintCreation, InitCallsInOrderWithTheirArguments) {
    plugin_calls plugin;
    dll_constraint_model m;
    numerics::log_capture capture;
    dll_constraint_input_type& input = m.add("dll '" + plugin_path() + "' ;\nneq 2 ;\nnbodies 2 ;\n"
                                              "mbdy_node tower last ;\nmbdy_node shaft 2 ;\nid joint ;\nend ;\n");
    create_dll_constraints(m.structure, m.main_bodies, m.systems, m.list, 1, m.status);
    EXPECT_TRUE(capture.contains("Succes opening external DLL " + plugin_path()));
    EXPECT_FALSE(capture.contains("*** ERROR ***"));

    ASSERT_EQ(m.structure.n_constraints, 2);
    const constraint_type& c = m.constraint(2);
    EXPECT_EQ(c.type, dll_constraint);
    // The two numbers link both ways and count from 1: index is the place in the DLL constraint
    // list, and constraint_index is the place among the structure's constraints, where another one
    // comes first.
    EXPECT_EQ(c.index, 1);
    EXPECT_EQ(input.constraint_index, 2);
    EXPECT_EQ(input.body_nodes[0], 3);  // "last" resolved
    EXPECT_EQ(c.node, (std::vector<std::int32_t>{3, 2}));
    // The tower has 2 elements and so 3 nodes with 6 coordinates each, which makes 18 rows; the
    // columns are the 2 equations.
    EXPECT_EQ(c.jac[0].rows(), 18);
    EXPECT_EQ(c.jac[0].cols(), 2);

    const k2_constraint_calls& calls = *plugin.calls;
    // One call for the constraint and one for each of the two bodies. The assertion must stop the
    // test on a different count, since the loop reads three entries.
    ASSERT_EQ(calls.n_init, 3);
    for (int i = 0; i < 3; ++i) {
        const k2_constraint_init_call& call = calls.init[i];
        SCOPED_TRACE(i);
        EXPECT_STREQ(call.procedure, "init");
        // All three calls carry the address of the same instance word, which ties them to one
        // constraint; update hands over the same address again.
        EXPECT_EQ(call.first, &input.dll_instance);
        // Item 0 is the constraint itself and 1 and 2 are the bodies in input order. Systems get
        // negative items, as the next test shows.
        EXPECT_EQ(call.item, i);
        EXPECT_STREQ(call.id, "joint ;        ");
        EXPECT_EQ(call.id_length, 256);
    }
    // The constraint: neq, nbodies, nesys as reals, g, the status word.
    EXPECT_EQ(calls.init[0].size, 2.0);
    EXPECT_EQ(calls.init[0].values4[0], 2.0);
    EXPECT_EQ(calls.init[0].values5[0], 0.0);
    // The plug-in must get the storage of g itself and not a copy, because its results are later
    // read from there.
    EXPECT_EQ(calls.init[0].arguments[2], c.g.data());
    EXPECT_EQ(calls.init[0].arguments[3], &m.status);
    // Body 2: its ndof, node coordinates, orientation matrix (column by column), node, block.
    const k2_constraint_init_call& body2 = calls.init[2];
    EXPECT_EQ(body2.size, 18.0);
    EXPECT_EQ(body2.arguments[0], input.node_coordinates[1].data());
    EXPECT_EQ(body2.values4[2], 2.0);  // q(3): the frame origin's height
    const Eigen::Matrix3d& A = m.body(1).body_rotation_matrix;
    EXPECT_EQ(body2.arguments[1], A.data());
    // Eigen stores matrices by column by default, so walking through data() gives the first
    // column, then the second and the third.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(body2.values5[i], A.data()[i]);
    EXPECT_EQ(body2.value6, 2.0);
    EXPECT_EQ(body2.arguments[3], c.jac[1].data());
    // Node coordinates: the frame's six, then the start positions of nodes 2 and 3.
    Eigen::VectorXd expected = Eigen::VectorXd::Zero(18);
    // Entry 2 is the height of the frame origin. Entries 8 and 14 are the z values of nodes 2 and
    // 3, one and two metres along the shaft in its own frame; the turn appears in the matrix and
    // not here.
    expected(2) = 2.0;
    expected(8) = 1.0;
    expected(14) = 2.0;
    EXPECT_EQ(input.node_coordinates[1], expected);

    // Update: fresh coordinates, the time, and the plug-in fills g and its
    // block through the addresses it kept - also after the list grew.
    append_constraint(m.structure);
    // Entry 6 is the x displacement of the tower's second node. The plug-in must see start
    // position plus displacement: 0 + 0.25 in x and 1.0 + 0 in z, which is entry 8.
    m.body(0).displacements(6) = 0.25;
    update_dll_constraint(m.list, m.structure, 1.5, 1);
    ASSERT_EQ(calls.n_update, 1);
    EXPECT_EQ(calls.update[0].instance, &input.dll_instance);
    EXPECT_EQ(calls.update[0].time, 1.5);
    EXPECT_EQ(calls.update[0].coordinates[6], 0.25);
    EXPECT_EQ(calls.update[0].coordinates[8], 1.0);
    // The constraint is fetched again because c was taken before the list grew. What has to
    // survive the growth is the storage of g and of the block, since the plug-in still holds those
    // addresses.
    EXPECT_EQ(m.constraint(2).g[0], 1.5);
    EXPECT_EQ(m.constraint(2).jac[0](0, 0), 3.0);
}

TEST(DllConstraintCreation, MissingPluginProceduresAndSystems) {
    {
        plugin_calls plugin;
        dll_constraint_model m;
        m.add("dll missing_plugin.dll ;\nneq 1 ;\nnbodies 1 ;\nmbdy_node tower 1 ;\nend ;\n");
        numerics::log_capture capture;
        create_dll_constraints(m.structure, m.main_bodies, m.systems, m.list, 1, m.status);
        // The sub-block names no procedures, so the default names init and update appear in the
        // lines. A missing library is reported but does not stop the model, unlike a missing body.
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{" *** ERROR *** DLL missing_plugin.dll could not be loaded - error!",
                                            " *** ERROR *** The DLL subroutineinit could not be loaded - error!",
                                            " *** ERROR *** The DLL subroutineupdate could not be loaded - error!"}));
        // The constraint exists, but nothing is called.
        EXPECT_EQ(m.structure.n_constraints, 2);
        update_dll_constraint(m.list, m.structure, 1.0, 1);
        EXPECT_EQ(plugin.calls->n_init, 0);
        EXPECT_EQ(plugin.calls->n_update, 0);
    }
    // Here the library loads and myinit is found, but step is not, so the init calls take place
    // and the update stays without effect.
    plugin_calls plugin;
    dll_constraint_model m;
    numerics::log_capture capture;
    m.add("dll '" + plugin_path() + "' ;\ninit myinit ;\nupdate step ;\nneq 1 ;\nnbodies 1 ;\nnesys 2 ;\n"
          "mbdy_node tower 1 ;\nesys_node ghost 1 ;\nesys_node pump 3 ;\nend ;\n");
    create_dll_constraints(m.structure, m.main_bodies, m.systems, m.list, 1, m.status);
    EXPECT_EQ(capture.count("*** ERROR *** The DLL subroutinestep could not be loaded - error!"), 1);
    EXPECT_EQ(capture.count("*** ERROR *** External system ghost of dll constraint not found"), 1);
    const constraint_type& c = m.constraint(2);
    // Body nodes come first and system nodes after them: node 1 of the tower, then 1 for ghost and
    // 3 for pump.
    EXPECT_EQ(c.node, (std::vector<std::int32_t>{1, 1, 3}));
    esys_type& pump = m.systems.systems[0];
    // The system that was not found keeps its place as a null pointer. Positions thus still match
    // the input lines, which is why pump is item -2 and not -1.
    EXPECT_EQ(c.esys, (std::vector<esys_type*>{nullptr, &pump}));
    // Blocks are ordered like the nodes, so entry 1 belongs to ghost and stays empty, while entry
    // 2 gets one row for each of pump's two states.
    EXPECT_EQ(c.jac[1].rows(), 0);
    EXPECT_EQ(c.jac[2].rows(), 2);
    // The constraint, the body, then only the system that exists, as item -2.
    ASSERT_EQ(plugin.calls->n_init, 3);
    EXPECT_STREQ(plugin.calls->init[0].procedure, "myinit");
    EXPECT_EQ(plugin.calls->init[1].item, 1);
    const k2_constraint_init_call& system = plugin.calls->init[2];
    // For a system the first argument is the system's own instance word and not that of the
    // constraint.
    EXPECT_EQ(system.first, &pump.instance);
    EXPECT_EQ(system.item, -2);
    EXPECT_EQ(system.size, 2.0);
    EXPECT_EQ(system.arguments[0], pump.q.data());
    EXPECT_EQ(system.values4[0], 0.5);
    EXPECT_EQ(system.values5[0], 3.0);
    EXPECT_EQ(system.arguments[2], c.jac[2].data());
    EXPECT_EQ(system.arguments[3], &m.status);
    EXPECT_EQ(system.id_length, 256);
    // Without a bound update procedure this call returns without reaching the plug-in, even though
    // its init has run.
    update_dll_constraint(m.list, m.structure, 1.0, 1);
    EXPECT_EQ(plugin.calls->n_update, 0);
}

TEST(DllConstraintCreation, BodiesThatCannotBeFoundStopTheModel) {
    // The last: a damaged count stops the model before anything is sized by it.
    for (const char* nodes : {"nbodies 1 ;\nmbdy_node tower 4 ;\n", "nbodies 2 ;\nmbdy_node tower 1 ;\n",
                              "nbodies 2000000000 ;\nmbdy_node tower 1 ;\n"}) {
        dll_constraint_model m;
        numerics::log_capture capture;
        m.add(std::string("dll x.dll ;\nneq 1 ;\n") + nodes + "end ;\n");
        EXPECT_THROW(create_dll_constraints(m.structure, m.main_bodies, m.systems, m.list, 1, m.status), numerics::model_error)
            << nodes;
    }
}

}  // namespace
