/*
 * Takes external systems through reading and initialisation against a test plug-in that records
 * the calls it receives. Reading a sub-block also loads its library, looks up the eight
 * procedures, calls init for the dimensions that size the arrays, and then calls initcond for the
 * states. The call record belongs to the loaded library and outlasts a single test, so each test
 * first builds a plugin object, which clears it. The cases range from a library that is present,
 * through one with half of the procedures, to one that cannot be found.
 */
#include "multibody/external/esys_initialise.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "esys_test_support.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/topology/topology.hpp"
#include "numerics/log.hpp"

namespace {

using namespace multibody;

// The order matters: one test compares the complete log with this list, and another takes
// positions 4 to 7 as the procedures that its library lacks.
const std::vector<std::string> all_procedure_messages = {
    " Procedure INIT could not be loaded (ESYS_INITIALISE)",
    " Procedure INITCOND could not be loaded (ESYS_INITIALISE)",
    " Procedure UPDATE could not be loaded (ESYS_INITIALISE)",
    " Procedure RESIDUAL could not be loaded (ESYS_INITIALISE)",
    " Procedure VISUAL could not be loaded (ESYS_INITIALISE)",
    " Procedure OUTPUT could not be loaded (ESYS_INITIALISE)",
    " Procedure INPUT could not be loaded (ESYS_INITIALISE)",
    " Procedure EXIT could not be loaded (ESYS_INITIALISE)",
};

TEST(EsysInitialise, StructureBlockSystemsSeeInitAndInitcondTwiceAtOneAddress) {
    esystest::plugin plugin;
    // The first system takes its procedure names from module and its dimensions from the data
    // line. The second has neither, so it runs on the default names and the plug-in's own
    // dimensions.
    const std::string blocks = "begin ext_sys ;\n  name first ;\n  module k2esys ;\n" + esystest::dll_line() +
                               "  ndata 3 ;\n  data 1 2 ;\nend ext_sys ;\n"
                               "begin ext_sys ;\n  name second ;\n" + esystest::dll_line() + "end ext_sys ;\n";
    // The structure block (its begin line already read) with only the two
    // sub-blocks: the reader reads and initialises each system at once.
    esystest::command_text file(blocks + "end new_kmf_structure ;\n");
    multibody_model model;
    numerics::log_capture capture;
    EXPECT_EQ(read_topology(file.current, model), 0);

    esys_list& list = model.external_loads.external_systems;
    ASSERT_EQ(list.nesys, 2);
    esys_type& first = list.systems[0];
    esys_type& second = list.systems[1];
    EXPECT_EQ(capture.count(" extsys commands read with succes"), 2);
    // The default names of the second system lack "exit" in the plug-in (the C
    // library's exit does not count).
    EXPECT_EQ(capture.count(" Procedure EXIT could not be loaded (ESYS_INITIALISE)"), 1);
    // With the count above, this shows that EXIT is the only failure: the other seven default
    // names were found.
    EXPECT_EQ(capture.count("could not be loaded"), 1);

    // The start-up initialises every system once more, in list order.
    esys_initialise_all(list);
    const k2_esys_calls& calls = *plugin.calls;
    // Two systems, each initialised once on reading and once at start-up, give four calls.
    ASSERT_EQ(calls.n_init, 4);
    ASSERT_EQ(calls.n_initcond, 4);
    // Reading handles the systems one by one and the start-up repeats that order. The plug-in is
    // handed the address of the instance word, so both rounds must pass the same address for the
    // same system.
    const void* expected[] = {&first.instance, &second.instance, &first.instance, &second.instance};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(calls.init_instance[k], expected[k]) << "init call " << k + 1;
        EXPECT_EQ(calls.initcond_instance[k], expected[k]) << "initcond call " << k + 1;
    }
    EXPECT_STREQ(calls.init_procedure[0], "k2esys_init");
    EXPECT_STREQ(calls.init_procedure[1], "init");
    // Initialisation stops after initcond; update is left to the code that forms the matrices.
    EXPECT_EQ(calls.n_update, 0);
    EXPECT_EQ(calls.n_other, 0);

    // Three data lines of 256 characters; none for the second system.
    EXPECT_FALSE(calls.init_data_null[0]);
    EXPECT_EQ(calls.init_data_length[0], 768);
    // The record shows the first 32 characters of the line: 5 of text, with the ";" as part of the
    // data, and 27 blanks.
    EXPECT_EQ(std::string(calls.init_first_line[0]), "1 2 ;" + std::string(27, ' '));
    EXPECT_TRUE(calls.init_data_null[1]);
    EXPECT_EQ(calls.init_data_length[1], 0);

    // Dimensions from init ("1 2" for the first, the plug-in's 2 and 1 else)
    // and the arrays sized from them; states from initcond.
    EXPECT_EQ(first.NR, 1);
    EXPECT_EQ(first.NQ, 2);
    // NDOF is NR + NQ, here 1 + 2. M spans all of them, while A_rr and A_qq are sized by NR and NQ
    // alone.
    EXPECT_EQ(first.NDOF, 3);
    EXPECT_EQ(second.NDOF, 3);
    EXPECT_EQ(first.noutputs, 2);
    EXPECT_EQ(first.nvisual_frame, 1);
    EXPECT_EQ(first.M.rows(), 3);
    EXPECT_EQ(first.A_rr.rows(), 1);
    EXPECT_EQ(first.A_qq.rows(), 2);
    EXPECT_EQ(first.work_q.rows(), 2);
    // Six columns, the same number as the nrhs_capacity a new record starts with.
    EXPECT_EQ(first.work_q.cols(), 6);
    EXPECT_EQ(first.outputs.size(), 2);
    EXPECT_TRUE(first.q.isApprox(Eigen::Vector3d(0.1, 0.2, 0.3)));
    EXPECT_EQ(first.instance, 0);  // never written by the library
    EXPECT_NE(first.exit_proc, nullptr);
    // A procedure that was not found stays null, and call_esys_exit then does nothing.
    EXPECT_EQ(second.exit_proc, nullptr);
}

TEST(EsysInitialise, MissingLibraryLogsEveryProcedureAndLeavesNoStates) {
    esystest::plugin plugin;
    esystest::command_text file("  name lost ;\n  dll no_such_library.dll ;\nend ext_sys ;\n");
    esys_list list;
    numerics::log_capture capture;
    // A library that cannot be loaded does not make the read fail; it shows in the log and in the
    // null handle.
    ASSERT_TRUE(read_ext_sys_sub_block(file.current, list));
    std::vector<std::string> expected = {" extsys commands read with succes",
                                         " DLL could not be loaded (ESYS_INITIALISE)"};
    // The lookups are still reported one by one after the library itself has failed, hence ten
    // lines in all.
    expected.insert(expected.end(), all_procedure_messages.begin(), all_procedure_messages.end());
    EXPECT_EQ(capture.lines(), expected);
    const esys_type& esys = list.systems.front();
    EXPECT_EQ(esys.handle, nullptr);
    EXPECT_EQ(esys.NDOF, 0);
    EXPECT_EQ(esys.q.size(), 0);
    EXPECT_EQ(esys.M.size(), 0);
    EXPECT_EQ(esys.A_rr.rows(), 1);  // blocks keep room for one row
    EXPECT_EQ(plugin.calls->n_init, 0);
}

TEST(EsysInitialise, LibraryWithOnlyTheFirstFourProcedures) {
    esystest::plugin plugin;
    esystest::command_text file("  module partial ;\n" + esystest::dll_line() + "end ext_sys ;\n");
    esys_list list;
    numerics::log_capture capture;
    ASSERT_TRUE(read_ext_sys_sub_block(file.current, list));
    EXPECT_EQ(capture.count("could not be loaded"), 4);
    for (int k = 4; k < 8; ++k) EXPECT_TRUE(capture.contains(all_procedure_messages[k]));
    EXPECT_EQ(plugin.calls->n_init, 1);
    EXPECT_EQ(plugin.calls->n_initcond, 1);
    // The missing procedures do not stop init, and without a data line the plug-in's 2 and 1 add
    // up to 3.
    EXPECT_EQ(list.systems.front().NDOF, 3);
}

TEST(EsysInitialise, NoStatesStillCallsInitcond) {
    esystest::plugin plugin;
    esystest::command_text file("  module k2esys ;\n" + esystest::dll_line() +
                                "  ndata 1 ;\n  data 0 0 ;\nend ext_sys ;\n");
    numerics::log_capture quiet;
    esys_list list;
    ASSERT_TRUE(read_ext_sys_sub_block(file.current, list));
    EXPECT_EQ(list.systems.front().NDOF, 0);
    // An empty block keeps one row, so its row count must not be read as NQ.
    EXPECT_EQ(list.systems.front().A_qq.rows(), 1);
    // A plug-in must expect initcond even when it has no states to fill.
    EXPECT_EQ(plugin.calls->n_initcond, 1);
}

}  // namespace
