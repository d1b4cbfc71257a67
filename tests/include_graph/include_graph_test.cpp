/*
 * Checks the folder graph twice: on the project's own source tree, which must give no complaints,
 * and on small trees written to a scratch folder, where the exact report is known. Each small tree
 * fixes the top folder and varies the CMake and source texts of the two below it, so that a case
 * brings out one kind of finding.
 */
#include "include_graph/include_graph.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The project's own tree: every include of another folder is declared, every
// declared library is used, and the folders have an order.
TEST(include_graph, source_tree_is_levelled_and_declares_exactly_what_it_includes) {
    const auto report = k2test::check_include_graph(k2test::source_dir());
    EXPECT_TRUE(report.undeclared.empty()) << joined(report.undeclared);
    EXPECT_TRUE(report.unused.empty()) << joined(report.unused);
    EXPECT_TRUE(report.circles.empty()) << joined(report.circles);
    // A tree in which no library folder is found would pass the three checks above; this one fails
    // then.
    EXPECT_FALSE(report.order.empty());
}

// A small tree with three folders: low <- mid <- top, written per case.
struct tree_case {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    const char* low_cmake;
    const char* low_source;
    const char* mid_cmake;
    const char* mid_source;
    std::vector<std::string> undeclared;
    std::vector<std::string> unused;
    std::vector<std::string> circles;
    std::vector<std::string> order;
};

// Test names show the case's name, not the bytes of the record.
void PrintTo(const tree_case& c, std::ostream* os) { *os << c.name; }

class include_graph_cases : public ::testing::TestWithParam<tree_case> {};

TEST_P(include_graph_cases, reports_file_line_and_closing_edge) {
    const tree_case& c = GetParam();
    k2test::scratch_dir root;
    // The checker walks the directories and does not follow add_subdirectory. This file defines no
    // target, so src/ itself is no library folder.
    root.write("src/CMakeLists.txt", "add_subdirectory(layer/low)\n");
    root.write("src/layer/low/CMakeLists.txt", c.low_cmake);
    root.write("src/layer/low/low.hpp", "#pragma once\n");
    root.write("src/layer/low/low.cpp", c.low_source);
    root.write("src/layer/mid/CMakeLists.txt", c.mid_cmake);
    root.write("src/layer/mid/mid.hpp", "#pragma once\n#include <vector>\n");
    root.write("src/layer/mid/mid.cpp", c.mid_source);
    // Eigen3::Eigen is no target of the tree and must not be reported as unused; the trailing
    // comment must not disturb the call.
    root.write("src/layer/top/CMakeLists.txt", "k2_library(layer_top DEPS layer_mid Eigen3::Eigen)  # the top\n");
    // The second include is found beside the file, in the same folder, and so makes no edge.
    root.write("src/layer/top/top.cpp", "#include \"layer/mid/mid.hpp\"\n#include \"top_local.hpp\"\n");
    root.write("src/layer/top/top_local.hpp", "#pragma once\n");
    const auto report = k2test::check_include_graph(root.path());
    // Whole texts are compared, so a change to the wording of a report must be made in the cases
    // too.
    EXPECT_EQ(report.undeclared, c.undeclared);
    EXPECT_EQ(report.unused, c.unused);
    EXPECT_EQ(report.circles, c.circles);
    EXPECT_EQ(report.order, c.order);
}

INSTANTIATE_TEST_SUITE_P(
    trees, include_graph_cases,
    ::testing::Values(
        tree_case{"levelled", "k2_library(layer_low)\n", "#include \"low.hpp\"\n",
                  "k2_library(layer_mid DEPS layer_low)\n", "#include \"layer/low/low.hpp\"\n#include <map>\n",
                  {}, {}, {}, {"layer/low", "layer/mid", "layer/top"}},
        tree_case{"undeclared_include", "k2_library(layer_low)\n", "\n",
                  "k2_library(layer_mid)\n", "// uses low\n\n#include \"layer/low/low.hpp\"\n",
                  {"src/layer/mid/mid.cpp:3: #include \"layer/low/low.hpp\": folder layer/mid includes layer/low, "
                   "but layer_mid does not name layer_low"},
                  {}, {}, {"layer/low", "layer/mid", "layer/top"}},
        tree_case{"unused_library", "k2_library(layer_low)\n", "\n",
                  "k2_library(layer_mid DEPS\n  layer_low)\n", "\n",
                  {},
                  {"src/layer/mid/CMakeLists.txt: layer_mid names layer_low, but no file of src/layer/mid includes "
                   "anything of src/layer/low"},
                  {}, {"layer/low", "layer/mid", "layer/top"}},
        tree_case{"circle", "k2_library(layer_low DEPS layer_top)\n", "#include \"layer/top/top_local.hpp\"\n",
                  "k2_library(layer_mid DEPS layer_low)\n", "#include \"layer/low/low.hpp\"\n",
                  {}, {},
                  {"circle layer/low -> layer/top -> layer/mid -> layer/low; the edge layer/mid -> layer/low closes "
                   "it: src/layer/mid/mid.cpp:1: #include \"layer/low/low.hpp\""},
                  {}}),
    [](const ::testing::TestParamInfo<tree_case>& info) { return std::string(info.param.name); });

}  // namespace
