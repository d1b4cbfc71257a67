/*
 * Checks the wrappers around a plug-in's output and exit procedures, with local functions bound in
 * their place, so no library is loaded. The functions note what they receive in variables at file
 * level. No test resets these, so the expected counts hold for one run of each test per process.
 */
#include "multibody/external/esys_output.hpp"

#include <gtest/gtest.h>

namespace {

int calls = 0;
double seen_time = 0.0;
std::int32_t* seen_instance = nullptr;
void record_output(std::int32_t* instance, double* time, double* outputs) {
    ++calls;
    seen_time = *time;
    seen_instance = instance;
    outputs[0] = 3.0;
    // Writing the third element needs the array to be sized before the call.
    outputs[2] = -1.0;
}

TEST(EsysOutput, CallsTheBoundProcedureWithInstanceTimeAndOutputArray) {
    multibody::esys_list list;
    multibody::esys_type& system = multibody::append_esys(list);
    system.output_proc = record_output;
    system.noutputs = 3;  // init left the array unsized
    multibody::call_esys_output(system, 4.25);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen_time, 4.25);
    EXPECT_EQ(seen_instance, &system.instance);
    ASSERT_EQ(system.outputs.size(), 3);
    EXPECT_EQ(system.outputs(0), 3.0);
    EXPECT_EQ(system.outputs(2), -1.0);

    // No outputs, or no procedure: nothing is called.
    system.noutputs = 0;
    multibody::call_esys_output(system, 1.0);
    system.noutputs = 3;
    system.output_proc = nullptr;
    multibody::call_esys_output(system, 1.0);
    // Still 1 from the first call, so neither of the last two reached the function.
    EXPECT_EQ(calls, 1);
}

int exits = 0;
std::int32_t* exit_instance = nullptr;
void record_exit(std::int32_t* instance) {
    ++exits;
    exit_instance = instance;
}

TEST(EsysOutput, ExitCallsTheBoundProcedureOnly) {
    multibody::esys_list list;
    multibody::esys_type& system = multibody::append_esys(list);
    // No procedure is bound yet, so this call must pass without effect and leave the count at 0.
    multibody::call_esys_exit(system);
    system.exit_proc = record_exit;
    multibody::call_esys_exit(system);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exit_instance, &system.instance);
}

}  // namespace
