/*
 * Checks the naming and the writing of the eigenvalue files, one file per operational point. The
 * naming test calls eigenvalue_file_name directly. The other two fill an eigensolution store by
 * hand, put the chosen name into a program_state and call saveeigenvalues_cmdline, then read
 * state.files.success and the scratch folder or the log.
 */
#include "application/shell/eigenvalue_files.hpp"

#include <gtest/gtest.h>

#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using namespace application;

// The point number is padded to two columns, so 1 gives "_ops_ 1" while 100 widens the name. The
// extension is cut to three characters (".data" becomes ".dat"), and a dot in the folder, as in
// "/res.v2/eig", does not count as one.
TEST(EigenvalueFiles, NamesFromTheFileNamePartOnly) {
    const struct {
        const char* chosen;
        int point;
        const char* name;
    } cases[] = {
        {"run1.dat", 1, "run1_ops_ 1.dat"},
        {"run1.dat", 3, "run1_ops_ 3.dat"},
        {"a.b.data", 1, "a.b_ops_ 1.dat"},
        {"/res/eig.dat", 10, "/res/eig_ops_10.dat"},
        {"/res/eig.dat", 100, "/res/eig_ops_100.dat"},
        {"run1", 2, "run1_ops_ 2"},
        {"/res.v2/eig", 1, "/res.v2/eig_ops_ 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(eigenvalue_file_name(c.chosen, c.point), c.name) << c.chosen;
}

TEST(EigenvalueFiles, ClosedLoopRunWritesTheOpenLoopRowsOfEveryPoint) {
    computation::eigensolution_store store;
    computation::allocate_eigensolution_store(store, 6, 3);  // closed loop: 6 states, 4 of them open loop
    store.openloop_state_count = 4;
    for (int k = 0; k < 3; ++k) {
        // The real part tells the state and the imaginary part the point: the file of point 2 must
        // hold 4.0 with -0.5 to -2.0, and the closed-loop states at -2.5 and -3.0 must be absent.
        for (int i = 0; i < 6; ++i) store.eigenvalues(i, k) = {-0.5 * (i + 1), 2.0 * (k + 1)};
    }
    k2test::scratch_dir dir;
    program_state state;
    state.run.result_point_count = 1;  // the shell's count does not limit the files
    state.files.chosen = true;
    state.files.chosen_name = (dir.path() / "run1.dat").string();
    saveeigenvalues_cmdline(state, store);
    EXPECT_TRUE(state.files.success);
    EXPECT_EQ(k2test::read_file(dir.path() / "run1_ops_ 2.dat"),
              " -0.500000E+00  0.400000E+01\n -0.100000E+01  0.400000E+01\n"
              " -0.150000E+01  0.400000E+01\n -0.200000E+01  0.400000E+01\n");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "run1_ops_ 1.dat"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "run1_ops_ 3.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "run1_ops_ 4.dat"));
}

TEST(EigenvalueFiles, NoNameOrUnwritableFolderIsNoSuccess) {
    computation::eigensolution_store store;
    computation::allocate_eigensolution_store(store, 2, 1);
    store.openloop_state_count = 2;
    program_state state;
    state.files.chosen = false;
    // Set beforehand, so that the false below proves that the save itself clears the flag.
    state.files.success = true;
    saveeigenvalues_cmdline(state, store);
    EXPECT_FALSE(state.files.success);

    k2test::scratch_dir dir;
    numerics::log_capture log;
    state.files.chosen = true;
    // The folder "none" is not created, so the write fails; the log names the derived file of
    // point 1, not the chosen name.
    state.files.chosen_name = (dir.path() / "none" / "e.dat").string();
    saveeigenvalues_cmdline(state, store);
    EXPECT_FALSE(state.files.success);
    EXPECT_TRUE(log.contains("*** ERROR *** Error writing file: " + (dir.path() / "none" / "e_ops_ 1.dat").string()));
}

}  // namespace
