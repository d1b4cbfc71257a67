#pragma once
// The damped spring-chain plug-in (fixtures/plugins/k2_spring_chain_plugin)
// as the tests load it, and chain systems read from their ext_sys sub-block.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/plugins/k2_spring_chain_plugin.hpp"
#include "multibody/external/esys_block.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "support/command_text.hpp"
#include "support/test_support.hpp"

namespace k2test {

inline std::filesystem::path spring_chain_path() { return plugin_dir() / "k2_spring_chain_plugin.so"; }

// The plug-in's call record (the loaded copy the systems bind), cleared.
inline const k2_chain_calls* spring_chain_plugin() {
    void* handle = numerics::load_dll(spring_chain_path().string());
    EXPECT_NE(handle, nullptr);
    auto get = reinterpret_cast<const k2_chain_calls* (*)()>(numerics::get_dll_procedure(handle, "k2_spring_chain_calls"));
    auto reset = reinterpret_cast<void (*)()>(numerics::get_dll_procedure(handle, "k2_spring_chain_reset"));
    EXPECT_TRUE(get && reset);
    if (reset) reset();
    return get ? get() : nullptr;
}

// The sub-block text of a chain system named `name` of NR + NQ masses with
// `noutputs` outputs (after its "begin ext_sys ;" line).
inline std::string spring_chain_block(int nr, int nq, int noutputs = 3, const std::string& name = "chain") {
    return "  name " + name + " ;\n  module chain ;\n  dll '" + spring_chain_path().string() +
           "' ;\n  ndata 1 ;\n  data " + std::to_string(nr) + " " + std::to_string(nq) + " " +
           std::to_string(noutputs) + " ;\nend ext_sys ;\n";
}

// Appends a chain system to the list (read and initialised as the structure
// reader does) and returns it.
inline multibody::esys_type& add_spring_chain(multibody::esys_list& list, int nr, int nq, int noutputs = 3,
                                              const std::string& name = "chain") {
    numerics::log_capture quiet;
    command_text file(spring_chain_block(nr, nq, noutputs, name));
    EXPECT_TRUE(multibody::read_ext_sys_sub_block(file.current, list));
    return list.systems.back();
}

}  // namespace k2test
