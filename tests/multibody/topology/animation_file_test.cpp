// The animation file written when a model opens: header and first frame of a
// ten-element cantilever, byte by byte, and an animation file that cannot be
// created.
#include "multibody/topology/animation_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

template <class T>
T field(const std::string& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

TEST(AnimationFile, CantileverHeaderAndFirstFrame) {
    k2test::scratch_dir dir;
    const fs::path src = k2test::fixtures_dir() / "model_init";
    fs::copy_file(src / "animation.kmf", dir.path() / "animation.kmf");
    fs::copy_file(src / "cantilever_st.dat", dir.path() / "cantilever_st.dat");
    k2test::cwd_guard cwd(dir.path());
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    numerics::log_capture capture;
    multibody::open_main_command_file(model, settings, "animation.kmf", "test");
    multibody::init_model(model);

    // The file's folder is created; the file is complete once the model is open.
    const std::string bytes = k2test::read_file(dir.path() / "anim" / "beam.anm");
    // Header: 8 + 4 + 4 + 4, the body block 28 + 192 n (n = 10), "ESYS" with
    // its zero byte and the system count 0; frame: 56 + 96 n.
    const std::size_t header = 8 + 4 + 4 + 4 + 28 + 1920 + 5 + 4;
    ASSERT_EQ(header, 1977u);
    ASSERT_EQ(bytes.size(), header + 56 + 960);
    EXPECT_EQ(field<double>(bytes, 0), 0.05);
    EXPECT_EQ(field<std::int32_t>(bytes, 8), 10);
    EXPECT_EQ(field<std::int32_t>(bytes, 12), 4);
    EXPECT_EQ(field<std::int32_t>(bytes, 16), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(field<double>(bytes, 20 + 8 * i), 0.0);  // r0: the base at the origin
    EXPECT_EQ(field<std::int32_t>(bytes, 44), 10);
    // Element e (1 m long, along body z) sampled at thirds of its chord; the
    // body axes are the global ones and its origin the global origin, so the
    // global position equals the local one.
    for (int e = 0; e < 10; ++e) {
        for (int k = 0; k < 4; ++k) {
            const std::size_t at = 48 + static_cast<std::size_t>(e * 4 + k) * 48;
            SCOPED_TRACE(e * 4 + k);
            EXPECT_NEAR(field<double>(bytes, at + 16), e + k / 3.0, 1e-12);
            EXPECT_NEAR(field<double>(bytes, at + 40), e + k / 3.0, 1e-12);
            EXPECT_EQ(field<double>(bytes, at), 0.0);
        }
    }
    EXPECT_EQ(bytes.substr(1968, 5), std::string("ESYS\0", 5));
    EXPECT_EQ(field<std::int32_t>(bytes, 1973), 0);
    // Frame: unit Euler parameters, r0, then zero displacements of the
    // undeformed initial state.
    EXPECT_EQ(field<double>(bytes, header), 1.0);
    for (std::size_t at = header + 8; at < bytes.size(); at += 8) EXPECT_EQ(field<double>(bytes, at), 0.0);
}

TEST(AnimationFile, FileThatCannotBeOpenedWritesOnlyItsLine) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    fs::create_directory(dir.path() / "taken");
    multibody::structure_type structure;
    numerics::log_capture capture;
    EXPECT_FALSE(multibody::open_animation_file(structure, nullptr, 0.02, "taken"));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" *** ERROR *** opening animation file taken"});
}

// The visual procedure of the test systems: mode 2 gives the header value
// 7.5, mode 1 the frame values 1.25 and -2.5.
extern "C" void test_visual(std::int32_t*, std::int32_t* mode, double* values) {
    if (*mode == 2) {
        values[0] = 7.5;
    } else {
        values[0] = 1.25;
        values[1] = -2.5;
    }
}

TEST(AnimationFile, OnlySystemsWithAVisualProcedureAndFrameValuesAreAnimated) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    multibody::esys_list systems;
    auto add = [&](const char* dll, bool visual, std::int32_t nf) {
        multibody::esys_type& s = systems.systems.emplace_back();
        s.dll_file = dll;
        s.visual_name = "visual   ";
        s.visual_proc = visual ? test_visual : nullptr;
        s.nvisual_frame = nf;
        s.nvisual_header = 1;
    };
    add("no_visual.so", false, 2);
    add("shown.so", true, 2);
    add("no_frame.so", true, 0);
    systems.nesys = 3;
    multibody::structure_type structure;  // no bodies
    ASSERT_TRUE(multibody::open_animation_file(structure, &systems, 0.01, "s.anm"));
    const std::string bytes = k2test::read_file(dir.path() / "s.anm");
    std::string expected_tail = std::string("ESYS\0", 5);
    auto put = [&](const auto& v) { expected_tail.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(std::int32_t{1});
    expected_tail.append("shown.so\0\n", 10).append("visual\0\n", 8);
    put(std::int32_t{1});
    put(7.5);
    put(std::int32_t{2});
    put(1.25);  // the first frame: no bodies, the system's values
    put(-2.5);
    ASSERT_EQ(bytes.size(), 20 + expected_tail.size());
    EXPECT_EQ(bytes.substr(20), expected_tail);
}

}  // namespace
