// Structure information files of a opened model: exact layouts with a fixed
// clock, the body eigenanalysis against the clamped-free beam, open failures
// and fields too narrow for their numbers.
#include "multibody/topology/structure_info_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// 16 December 2026, 07:05:09.
std::tm fixed_instant() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 16;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

// Copies the fixture model `kmf` with its section file into a scratch folder
// and opens it there with the fixed clock.
struct opened_fixture {
    k2test::scratch_dir dir;
    multibody::multibody_model model;
    std::vector<std::string> log;
    explicit opened_fixture(const std::string& kmf) {
        const fs::path src = k2test::fixtures_dir() / "model_init";
        fs::copy_file(src / kmf, dir.path() / kmf);
        fs::copy_file(src / "cantilever_st.dat", dir.path() / "cantilever_st.dat");
        k2test::cwd_guard cwd(dir.path());
        numerics::log_capture capture;
        multibody::analysis_settings settings;
        multibody::open_main_command_file(model, settings, kmf, "korvalin2 version 1.0");
        multibody::init_model(model, fixed_instant);
        log = capture.lines();
    }
    std::string file(const std::string& name) const { return k2test::read_file(dir.path() / name); }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(StructureInfoFiles, StubFilesMatchTheirHandWrittenLayouts) {
    const opened_fixture f("stub.kmf");
    const fs::path expected = k2test::fixtures_dir() / "model_init" / "expected";
    for (const char* name : {"beam.txt", "body.txt", "struct_inertia.txt", "constraint.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(f.file(name), k2test::read_file(expected / name));
    }
}

}  // namespace

namespace {

// Hand derivation of the stub files (two elements of 1 m along body z, 2 kg/m,
// radii of gyration 0.5 m, placed at (1, 2, -3) with the global axes):
// mass m = 4 kg; inertia about node 1: Ixx = Iyy = m L^2 / 3 + m ri^2 = 6.33333,
// Izz = m (ri_x^2 + ri_y^2) = 2; centre of gravity 1 m along z from node 1,
// (1, 2, -2) globally. About the global origin the translation-rotation block
// is -m S(c) and the rotation block J_c + m (|c|^2 I - c c^T); about the
// centre of gravity only m I and J_c = diag(2.33333, 2.33333, 2) remain. The
// products of inertia and the centre of gravity's y entry are negated zeros:
// negative zero keeps its sign in formatted output. fix0 gives one constraint
// of type 3 at node 1, the body's position.

struct mode_line {
    int number = 0;
    double fd = 0.0, fn = 0.0, log_decrement = 0.0;
};

// The mode lines of the results section (before the eigenvector section).
std::vector<mode_line> result_modes(const std::string& text) {
    std::vector<mode_line> modes;
    for (const std::string& line : lines_of(text)) {
        if (line.find("Eigenvectors") != std::string::npos) break;
        if (line.rfind("Mode nr:", 0) != 0) continue;
        mode_line m;
        m.number = std::stoi(line.substr(8, 3));
        m.fd = std::stod(line.substr(14, 12));
        m.fn = std::stod(line.substr(29, 12));
        m.log_decrement = std::stod(line.substr(44, 12));
        modes.push_back(m);
    }
    return modes;
}

TEST(BodyEigenanalysis, UniformCantileverBendingAndProportionalDamping) {
    const opened_fixture f("cantilever.kmf");
    const std::string text = f.file("info/eigen.txt");
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[2], "Body eigenanalysis output");
    EXPECT_EQ(lines[6], "Time : 07:05:09");
    EXPECT_EQ(lines[7], "Date : 16:12.2026");
    EXPECT_EQ(lines[9], "Results:         fd [Hz]       fn [Hz]       log.decr [%]");

    // 20 elements: 120 modes, numbered 1..120.
    const std::vector<mode_line> modes = result_modes(text);
    ASSERT_EQ(modes.size(), 120u);
    for (std::size_t i = 0; i < modes.size(); ++i) EXPECT_EQ(modes[i].number, static_cast<int>(i + 1));

    // Euler-Bernoulli clamped-free beam: f1 = 1.8751^2 / (2 pi) sqrt(EI / (m L^4));
    // shear and rotary inertia of this slender section shift it far less
    // than the 0.5 % allowed for 20 elements. Equal bending stiffness in both
    // planes: modes 1 and 2 are the two first bending modes.
    const double EI = 2.0e11 * 1.0e-6, m = 10.0, L = 10.0;
    const double f1 = 1.8751 * 1.8751 / (2.0 * std::numbers::pi) * std::sqrt(EI / (m * std::pow(L, 4)));
    EXPECT_NEAR(modes[0].fn, f1, 0.005 * f1);
    EXPECT_NEAR(modes[1].fn, f1, 0.005 * f1);

    // C = beta K (beta = 0.05 s): zeta = beta omega_n / 2 in every mode. Below
    // critical damping fd = fn sqrt(1 - zeta^2) and the logarithmic decrement
    // is 200 pi zeta [%]. Tolerances: the six digits written.
    const double beta = 0.05;
    int checked = 0;
    for (const mode_line& mode : modes) {
        const double zeta = beta * 2.0 * std::numbers::pi * mode.fn / 2.0;
        if (zeta > 0.9 || mode.fd < 1e-6 * mode.fn) continue;  // overdamped: a real pair
        SCOPED_TRACE(mode.number);
        EXPECT_NEAR(mode.fd, mode.fn * std::sqrt(1.0 - zeta * zeta), 2e-5 * mode.fn);
        EXPECT_NEAR(mode.log_decrement, 200.0 * std::numbers::pi * zeta, 2e-5 * 200.0 * std::numbers::pi * zeta + 1e-10);
        ++checked;
    }
    EXPECT_GE(checked, 4);

    // Eigenvector section: per mode its line, the title and one node line per
    // node from node 2 to node 21; the log names the body once per section.
    std::size_t node_lines = 0;
    bool in_vectors = false;
    for (const std::string& line : lines) {
        if (line == "Body eigenanalysis output - Eigenvectors") in_vectors = true;
        if (in_vectors && line.size() == 180) ++node_lines;
    }
    EXPECT_EQ(node_lines, 120u * 20u);
    int named = 0;
    for (const std::string& line : f.log) named += line == " Eigenanalysis performed on body : beam" ? 1 : 0;
    EXPECT_EQ(named, 2);
}

TEST(StructureInfoFiles, NumbersTooWideForTheirFieldsGiveAsterisks) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    multibody::structure_type structure;
    for (int i = 1; i <= 100; ++i) {
        multibody::append_body(structure);
        structure.bodies.back().name = k2test::joined({"b", std::to_string(i)});
    }
    for (int i = 1; i <= 1000; ++i) multibody::append_constraint(structure);
    const multibody::info_file_context context{"v", fixed_instant};
    numerics::log_capture capture;
    multibody::write_beam_output(structure, "beam.txt", context);
    multibody::write_constraint_output(structure, "constraint.txt", context);
    multibody::write_body_output(structure, "body.txt", context);
    EXPECT_TRUE(capture.lines().empty());

    const std::string beam = k2test::read_file(dir.path() / "beam.txt");
    EXPECT_NE(beam.find("Beam data for body number :99 with the name :b99\n"), std::string::npos);
    EXPECT_NE(beam.find("Beam data for body number :** with the name :b100\n"), std::string::npos);
    const std::string body = k2test::read_file(dir.path() / "body.txt");
    EXPECT_NE(body.find("Body data for body number :** with the name :b100\n"), std::string::npos);
    const std::string constraint = k2test::read_file(dir.path() / "constraint.txt");
    EXPECT_NE(constraint.find("Constraint nr :999 with the type : 0\n"), std::string::npos);
    EXPECT_NE(constraint.find("Constraint nr :*** with the type : 0\n"), std::string::npos);
}

TEST(StructureInfoFiles, FilesThatCannotBeOpenedAreSkippedWithTheirLine) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    fs::create_directory(dir.path() / "taken");
    multibody::structure_type structure;
    multibody::append_body(structure);
    structure.bodies.back().name = "tower";
    multibody::topology_type topology;
    topology.beam_output_requested = true;
    topology.beam_output_file = "taken";  // a folder: the open fails
    topology.struct_inertia_output_requested = true;
    topology.struct_inertia_output_file = "missing/inertia.txt";  // its folder is not created
    topology.body_output_requested = true;
    topology.body_output_file = "new/body.txt";  // its folder is created
    topology.constraint_output_requested = true;
    topology.constraint_output_file = "constraint.txt";
    topology.structure_eigenanalysis_requested = true;
    topology.structure_eigenanalysis_file = "structure_eigen.txt";
    numerics::log_capture capture;
    multibody::write_structure_info_files(structure, &topology, {"v", fixed_instant});
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR *** Error opening out file taken",
                                                         " *** ERROR *** Error opening out file missing/inertia.txt"}));
    EXPECT_TRUE(fs::exists(dir.path() / "new" / "body.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    EXPECT_TRUE(fs::exists(dir.path() / "constraint.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "structure_eigen.txt"));
    // A structure without constraints: the seven header lines only.
    EXPECT_EQ(lines_of(k2test::read_file(dir.path() / "constraint.txt")).size(), 7u);
}

}  // namespace

namespace {

TEST(BodyEigenanalysis, ConjugatePairsAreMatchedByValueNotByPosition) {
    using c = std::complex<double>;
    // Two damped modes whose partners are not next to each other, and one
    // overdamped mode (two real eigenvalues), in a scrambled order.
    const std::vector<c> lambda{c(0.3, -20.0), c(5.0, 0.0), c(0.1, 2.0), c(0.3, 20.0), c(9.0, 0.0), c(0.1, -2.0)};
    const std::vector<multibody::body_mode> modes = multibody::select_body_modes(lambda);
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0].lambda, c(0.1, 2.0));
    EXPECT_EQ(modes[0].column, 2);
    EXPECT_EQ(modes[1].lambda, c(5.0, 0.0));  // the real pair: the first of it by real part
    EXPECT_EQ(modes[1].column, 1);
    EXPECT_EQ(modes[2].lambda, c(0.3, 20.0));
    EXPECT_EQ(modes[2].column, 3);
}

}  // namespace
