/*
 * Checks the modal amplitude tables, the gnuplot script and the binary companion by sending known
 * or random mode shapes through the writers and reading the output back. turbine() supplies the
 * model, random_shapes() the shapes, and set_of() joins shapes and operating points for the two
 * table writers; fields() and pairs() undo the 14-character columns. The last tests go through
 * savemodalamp_cmdline and a scratch directory. The script and the turbine table share one layout,
 * 30 columns per mode after a leading one, so a change to it touches the expectations of both.
 */
#include "application/shell/modal_amplitude_files.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <fstream>
#include <random>
#include <sstream>

#include "computation/model/kinematics_fixture.hpp"
#include "computation/model/motion_matrices.hpp"
#include "numerics/binary_records.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using namespace application;
using computation::linear_model;

// Tower (two bodies, the second on a yaw bearing), shaft, hub and blade, at
// points 0..2; frames turned at random so that the motion matrices are full.
linear_model turbine() {
    linear_model model = computation::testing::make_turbine_like_model(2);
    computation::testing::randomise_frames(model, 5);
    model.substructure(1).body[0].name = "tower";
    model.substructure(1).body[1].name = "towertop";
    model.substructure(2).body[0].name = "shaft";
    model.substructure(3).body[0].name = "hub";
    model.substructure(3).body[1].name = "blade1";
    // The order inside the loop matters: the derivatives belong to the positions and rotations
    // just set for the same steady state, and the flag on substructure 1 is raised before the
    // derivative call. The substructure derivatives come last, once states 0 to 2 are done.
    for (int op = 0; op <= 2; ++op) {
        computation::element_position_rotation(model, op);
        model.substructure(1).state[static_cast<std::size_t>(op)].update_upstream_derivatives = computation::k_true;
        computation::element_position_rotation_derivatives(model, op);
    }
    computation::substructure_position_rotation_derivatives(model);
    return model;
}

// One matrix per operating point, with a row per DOF and a column per mode. set_of() stores the
// addresses of these vectors, so a shapes object has to outlive the mode_shape_set made from it.
struct shapes {
    std::vector<Eigen::MatrixXd> re, im;
};

// Random shapes of `modes` modes at `points` points over the model's DOFs.
shapes random_shapes(const linear_model& model, int modes, int points, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    shapes s;
    for (int p = 0; p < points; ++p) {
        // push_back turns the lazy Eigen expression into a plain matrix, so the generator is
        // called once per coefficient. Keeping the expression itself would draw new values at each
        // access.
        s.re.push_back(Eigen::MatrixXd::NullaryExpr(model.dimensions.ndofs, modes, [&] { return value(rng); }));
        s.im.push_back(Eigen::MatrixXd::NullaryExpr(model.dimensions.ndofs, modes, [&] { return value(rng); }));
    }
    return s;
}

mode_shape_set set_of(const shapes& s, int modes, int points, bool versus_wind, bool blade_only) {
    mode_shape_set set;
    set.modes = modes;
    set.points = points;
    set.shapes_re = &s.re;
    set.shapes_im = &s.im;
    set.point_table = Eigen::MatrixXd::Zero(3, points);
    // Row 0 is the rotor speed and row 2 the wind speed. Two points give 0.5 and 1.0 over rotor
    // speed but 6.0 and 7.0 over wind speed, so the first column of a table shows which row was
    // taken.
    for (int p = 0; p < points; ++p) set.point_table.col(p) << 0.5 * (p + 1), -0.01, 6.0 + p;
    set.versus_wind = versus_wind;
    set.blade_only = blade_only;
    return set;
}

// The 14-character fields of a data line.
std::vector<double> fields(const std::string& line) {
    std::vector<double> values;
    // Only whole columns are parsed; a shorter rest is left to the check below. The parsed value
    // is dereferenced directly, so this helper is for data lines, not for headings.
    for (std::size_t i = 0; i + 14 <= line.size(); i += 14) values.push_back(*numerics::parse_real(line.substr(i, 14)));
    EXPECT_EQ(line.size() % 14, 0u);
    return values;
}

TEST(ModalAmplitudeFiles, BladeTableOfThreeModesIsScaledAtTheTip) {
    linear_model model = turbine();
    const shapes s = random_shapes(model, 3, 2, 11);
    const auto lines = writeout_blade_modeshapes(model, set_of(s, 3, 2, false, true));
    ASSERT_GE(lines.size(), 3u);
    // Speed and radius take two columns of 14 characters, hence titles of 28. A mode then takes
    // six columns, magnitude and phase of three motions, so its number is repeated six times and
    // three modes end at column 2 + 3 * 6 = 20.
    std::string modes = "# Mode number:              ";
    std::string columns = "# Column number:            ";
    for (int i = 1; i <= 3; ++i) {
        for (int k = 0; k < 6; ++k) modes += numerics::format_text("(I14)", {static_cast<long long>(i)});
    }
    for (int c = 3; c <= 20; ++c) columns += numerics::format_text("(I14)", {static_cast<long long>(c)});
    EXPECT_EQ(lines[0], modes);
    EXPECT_EQ(lines[1], columns);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), "20");
    EXPECT_EQ(lines[2].substr(0, 56), "# Rotor speed     radius [m]   u_x bld [m] phase_x [deg]");
    EXPECT_EQ(lines[2].size(), 20u * 14u);
    // Three elements of the blade per point, then an empty line.
    ASSERT_EQ(lines.size(), 3u + 2 * 4);
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[10], "");
    const double blade_length = 9.0;
    for (const std::size_t last : {5u, 9u}) {
        const std::vector<double> v = fields(lines[last]);
        ASSERT_EQ(v.size(), 20u);
        EXPECT_EQ(v[0], last == 5u ? 0.5 : 1.0);  // rotor speed [rad/s]
        EXPECT_EQ(v[1], blade_length);            // the tip element's curve position
        for (int m = 0; m < 3; ++m) {
            // Skips the two leading columns and the modes before m, so m = 1 starts at index 8.
            // Even offsets are magnitudes, odd ones phases.
            const double* mode = &v[static_cast<std::size_t>(2 + 6 * m)];
            const double largest = std::max({mode[0], mode[2], mode[4]});
            EXPECT_EQ(largest, 1.0);
            for (int c = 0; c < 3; ++c) {
                // The largest tip component is also the phase reference, so its own phase must be
                // 0. The break ends the check at the first such component, in case two of them
                // print as 1.
                if (mode[2 * c] == largest) {
                    EXPECT_EQ(mode[2 * c + 1], 0.0);
                    break;
                }
            }
        }
    }
}

// The turbine table's fifteen (magnitude, phase) pairs of mode m at a data line.
std::vector<std::pair<double, double>> pairs(const std::string& line, int m) {
    const std::vector<double> v = fields(line);
    std::vector<std::pair<double, double>> out;
    for (int q = 0; q < 15; ++q) {
        // Index 0 is the speed column and m counts from 0: m = 1, q = 0 gives k = 31, which is
        // column 32 in the numbering of the file.
        const std::size_t k = static_cast<std::size_t>(1 + 30 * m + 2 * q);
        out.emplace_back(v[k], v[k + 1]);
    }
    return out;
}

TEST(ModalAmplitudeFiles, TurbineTableTitlesAndScaling) {
    linear_model model = turbine();
    const shapes s = random_shapes(model, 2, 2, 12);
    const auto lines = writeout_3bladedturbine_modeshapes(model, set_of(s, 2, 2, true, false));
    // Five heading lines and one line per point, without the element rows and empty lines of the
    // blade table. Two modes give 1 + 2 * 30 = 61 columns.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "# Modal MAGNITUDE | PHASE of the following DOFs");
    EXPECT_EQ(lines[1], "# Last node of: tower, shaft, blade1");
    EXPECT_EQ(lines[2].substr(0, 42), "# Mode number:             1             1");
    EXPECT_EQ(lines[2].size(), 61u * 14u);
    EXPECT_EQ(lines[3].substr(0, 42), "# Column num.:             2             3");
    EXPECT_EQ(lines[3].substr(lines[3].size() - 14), "            61");
    EXPECT_EQ(lines[4].substr(0, 70), "# Wind speed       TWR x [m]   phase [deg]     TWR y [m]   phase [deg]");
    EXPECT_EQ(lines[4].size(), 61u * 14u);
    EXPECT_EQ(lines[4].substr(lines[4].size() - 28), " FW tors [rad]   phase [deg]");
    for (const std::size_t line : {5u, 6u}) {
        EXPECT_EQ(fields(lines[line])[0], line == 5u ? 6.0 : 7.0);
        for (int m = 0; m < 2; ++m) {
            // One scale serves all fifteen quantities of a mode at a point, so none may exceed 1
            // and the largest must be 1. The phase range leaves out -180 but includes 180, which
            // gives half a turn a single value.
            double largest = 0.0;
            for (const auto& [magnitude, phase] : pairs(lines[line], m)) {
                EXPECT_GE(magnitude, 0.0);
                EXPECT_LE(magnitude, 1.0);
                EXPECT_GT(phase, -180.0);
                EXPECT_LE(phase, 180.0);
                largest = std::max(largest, magnitude);
            }
            EXPECT_EQ(largest, 1.0);
        }
    }
}

TEST(ModalAmplitudeFiles, WhirlPartsOfTheBladeMotion) {
    linear_model model = turbine();
    const auto& rotor = model.substructure(3);
    // first_dof counts from 1, Eigen rows from 0. The rotor's n DOFs are those of one blade, and
    // the three blades follow one another in the shapes: blade 2 starts at row b1 + n, blade 3 at
    // b1 + 2 * n.
    const Eigen::Index b1 = rotor.first_dof - 1;
    const Eigen::Index n = rotor.ndofs;
    shapes s = random_shapes(model, 4, 1, 13);
    const std::complex<double> i(0.0, 1.0);
    // Mode 1: blades 2 and 3 at rest (symmetric only); mode 2: blade 3 = i blade 2
    // (no forward whirl); mode 3: blade 3 = -i blade 2 (no backward whirl);
    // mode 4: no motion at all.
    for (Eigen::Index d = 0; d < n; ++d) {
        // Both values come from the rows of blade 2, z2 from mode 2 and z3 from mode 3: the digit
        // is the mode, not the blade.
        const std::complex<double> z2(s.re[0](b1 + n + d, 1), s.im[0](b1 + n + d, 1));
        const std::complex<double> z3(s.re[0](b1 + n + d, 2), s.im[0](b1 + n + d, 2));
        s.re[0](b1 + n + d, 0) = s.im[0](b1 + n + d, 0) = 0.0;
        s.re[0](b1 + 2 * n + d, 0) = s.im[0](b1 + 2 * n + d, 0) = 0.0;
        // A quarter turn between the blades makes one whirl direction cancel. With blade 2 = 1 and
        // blade 3 = i, the sum 1 + i * i is 0 while 1 - i * i is 2; with blade 3 = -i the two
        // change places.
        const std::complex<double> fw_free = i * z2;
        s.re[0](b1 + 2 * n + d, 1) = fw_free.real();
        s.im[0](b1 + 2 * n + d, 1) = fw_free.imag();
        const std::complex<double> bw_free = -i * z3;
        s.re[0](b1 + n + d, 2) = z3.real();
        s.im[0](b1 + n + d, 2) = z3.imag();
        s.re[0](b1 + 2 * n + d, 2) = bw_free.real();
        s.im[0](b1 + 2 * n + d, 2) = bw_free.imag();
    }
    // A mode without motion has a largest magnitude of 0, and dividing by it would give nan. The
    // loop at the end of the test expects plain zeros for magnitudes and phases.
    s.re[0].col(3).setZero();
    s.im[0].col(3).setZero();
    const auto lines = writeout_3bladedturbine_modeshapes(model, set_of(s, 4, 1, false, false));
    ASSERT_EQ(lines.size(), 6u);
    // Quantities 7..15: Sym, BW, FW of edge, flap and torsion.
    for (int c = 0; c < 3; ++c) {
        // pairs() counts from 0, so quantity 7 is index 6, after the six of tower and shaft. For
        // flap, c = 1, the three indices are 9, 10 and 11.
        const std::size_t sym = static_cast<std::size_t>(6 + 3 * c);
        const auto m1 = pairs(lines[5], 0);
        EXPECT_GT(m1[sym].first, 0.0);
        // Zero can be asked exactly here because blades 2 and 3 are exactly at rest. In modes 2
        // and 3 nonzero terms cancel, so those are held to 1e-6 instead.
        EXPECT_EQ(m1[sym + 1].first, 0.0) << "backward whirl of a symmetric motion";
        EXPECT_EQ(m1[sym + 2].first, 0.0) << "forward whirl of a symmetric motion";
        const auto m2 = pairs(lines[5], 1);
        EXPECT_GT(m2[sym + 1].first, 0.0);
        EXPECT_LT(m2[sym + 2].first, 1e-6) << "blade 3 = i blade 2 whirls backward only";
        const auto m3 = pairs(lines[5], 2);
        EXPECT_LT(m3[sym + 1].first, 1e-6) << "blade 3 = -i blade 2 whirls forward only";
        EXPECT_GT(m3[sym + 2].first, 0.0);
    }
    for (const auto& [magnitude, phase] : pairs(lines[5], 3)) {
        EXPECT_EQ(magnitude, 0.0);
        EXPECT_EQ(phase, 0.0);
    }
}

// Spells out the 35 script lines of one mode: four opening lines, five panels of six lines and the
// closing unset. The first line pads k with two fixed blanks to three characters, so k must have a
// single digit here. The factor multiplies the first column, and d is the name of the data file.
std::string expected_script_mode(int k, const std::string& label, const std::string& factor, const std::string& d) {
    const std::string p = "' us ($1*" + factor;
    std::ostringstream s;
    s << "k=  " << k << "\nset out 'mode" << k << ".eps'\nset multiplot\nset size 0.5,0.33\n";
    const char* origins[5] = {"set orig 0,0.67", "set orig 0.5,0.67", "set orig 0,0.33", "set orig 0.5,0.33",
                              "set orig 0,0"};
    // gnuplot counts columns from 1, and the magnitudes are in the even ones: for k = 2 the first
    // is 30 + 2 = 32 and the last 30 * 2 = 60. The phases are not plotted. Rotations go from rad
    // to degrees and shaft deflections from m to mm. A trailing backslash continues the plot
    // command, so the third row of a panel has none.
    const char* tails[5][3] = {{"):(column(30*(k-1)+2)) t 'Lat. twr [m]' w lp pt 6 lw 3, \\",
                                "):(column(30*(k-1)+4)) t 'Long. twr [m]' w lp pt 6 lw 3, \\",
                                "):(column(30*(k-1)+6)*180/pi) t 'Yaw twr [deg]' w lp pt 6 lw 3"},
                               {"):(column(30*(k-1)+8)*1000) t 'Hor. sft [mm]' w lp pt 6 lw 3, \\",
                                "):(column(30*(k-1)+10)*1000) t 'Ver. sft [mm]' w lp pt 6 lw 3, \\",
                                "):(column(30*(k-1)+12)*180/pi) t 'Sft tors. [deg]' w lp pt 6 lw 3"},
                               {"):(column(30*(k-1)+14)) t 'Sym. edge [m]' w lp pt 6 lt 1 lw 3, \\",
                                "):(column(30*(k-1)+16)) t 'BW edge [m]' w lp pt 6 lt 2 lw 3, \\",
                                "):(column(30*(k-1)+18)) t 'FW edge [m]' w lp pt 6 lt 3 lw 3"},
                               {"):(column(30*(k-1)+20)) t 'Sym. flap [m]' w lp pt 6 lt 1 lw 3, \\",
                                "):(column(30*(k-1)+22)) t 'BW flap [m]' w lp pt 6 lt 2 lw 3, \\",
                                "):(column(30*(k-1)+24)) t 'FW flap [m]' w lp pt 6 lt 3 lw 3"},
                               {"):(column(30*(k-1)+26)*180/pi) t 'Sym. tors. [deg]' w lp pt 6 lt 1 lw 3, \\",
                                "):(column(30*(k-1)+28)*180/pi) t 'BW tors. [deg]' w lp pt 6 lt 2 lw 3, \\",
                                "):(column(30*k)*180/pi) t 'FW tors. [deg]' w lp pt 6 lt 3 lw 3"}};
    for (int panel = 0; panel < 5; ++panel) {
        s << origins[panel] << "\nset xlabel '" << label << "'\nset ylabel 'Amplitudes [-]'\n";
        s << "plot '" << d << p << tails[panel][0] << "\n";
        s << "     '" << d << p << tails[panel][1] << "\n";
        s << "     '" << d << p << tails[panel][2] << "\n";
    }
    s << "unset multiplot\n";
    return s.str();
}

// The mode number in three characters up to 999 ("k= 35", "k=100"); above,
// all its digits, so that the script still plots it.
TEST(ModalAmplitudeFiles, ScriptNamesEveryModeNumber) {
    const std::vector<std::string> lines = gnuplot_turbinemodes(1000, true, "case.amp");
    // Three opening lines, 35 per mode and one closing line. Mode k thus starts at index 3 + 35 *
    // (k - 1), which is 34968 for mode 1000.
    ASSERT_EQ(lines.size(), 3u + 35u * 1000u + 1u);
    EXPECT_EQ(lines[3 + 35 * 34], "k= 35");
    EXPECT_EQ(lines[3 + 35 * 99], "k=100");
    EXPECT_EQ(lines[3 + 35 * 998], "k=999");
    EXPECT_EQ(lines[3 + 35 * 999], "k=1000");
    EXPECT_EQ(lines[3 + 35 * 999 + 1], "set out 'mode1000.eps'");
}

TEST(ModalAmplitudeFiles, TurbineAnalysisWritesTableScriptAndCompanion) {
    k2test::scratch_dir dir;
    linear_model model = turbine();
    computation::modal_results modal;
    computation::init_compute_modal(modal, 2, 2, model.dimensions.ndofs);
    const shapes s = random_shapes(model, 2, 2, 14);
    modal.modal_shapes_re = s.re;
    modal.modal_shapes_im = s.im;
    modal.modal_points = set_of(s, 2, 2, false, false).point_table;
    modal.point_count = 2;
    modal.mode_count = 2;
    modal.versus_wind = false;
    program_state state;
    state.settings.structural_mode_count = 9;  // changed since the run: not used
    state.files.chosen = true;
    state.files.chosen_name = (dir.path() / "case.amp").string();
    savemodalamp_cmdline(state, model, modal, {});
    ASSERT_TRUE(state.files.success);
    EXPECT_EQ(k2test::read_file(dir.path() / "case.amp").substr(0, 48),
              "# Modal MAGNITUDE | PHASE of the following DOFs\n");

    const std::string script = k2test::read_file(dir.path() / "plot_turbinemodes.gnu");
    // The script names the data file without its folder, since both are written side by side. The
    // factor 30/pi turns rad/s into rpm. The length is 3 + 2 * 35 + 1 = 74 lines.
    const std::string expected = "reset\nset key above width -4\nset term post eps colo soli 10\n" +
                                 expected_script_mode(1, "Rotation speed [RPM]", "30/pi", "case.amp") +
                                 expected_script_mode(2, "Rotation speed [RPM]", "30/pi", "case.amp") + "set out\n";
    EXPECT_EQ(script, expected);
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 74);

    // The companion, record by record.
    const auto bin = dir.path() / "case.bin";
    std::ifstream in(bin, std::ios::binary);
    // The reader moves forward one record at a time, so the loops below have to follow the nesting
    // of the file: the geometry first, then for each point the substructures, modes, bodies and,
    // for the rotor, blades.
    numerics::record_reader reader(in, std::filesystem::file_size(bin));
    EXPECT_EQ(*reader.next(4)->take_int32(), 3);
    for (int sub = 1; sub <= 3; ++sub) {
        const auto& bodies = model.substructure(sub).body;
        EXPECT_EQ(*reader.next(4)->take_int32(), static_cast<int>(bodies.size()));
        for (const auto& body : bodies) {
            EXPECT_EQ(*reader.next(4)->take_int32(), body.nelem);
            for (const auto& element : body.element) EXPECT_EQ(*reader.next(8)->take_real(), element.curve_s);
        }
    }
    auto counts = reader.next(8);
    EXPECT_EQ(*counts->take_int32(), 2);
    EXPECT_EQ(*counts->take_int32(), 2);
    for (int p = 1; p <= 2; ++p) {
        EXPECT_EQ(*reader.next(8)->take_real(), 0.0);
        auto point = reader.next(24);
        EXPECT_EQ(*point->take_real(), 0.5 * p);
        for (int sub = 1; sub <= 3; ++sub) {
            for (int mode = 1; mode <= 2; ++mode) {
                for (std::size_t b = 0; b < model.substructure(sub).body.size(); ++b) {
                    const auto& body = model.substructure(sub).body[b];
                    // A rotor body comes three times, once per blade, while the model holds it
                    // once. A record has one complex number of 16 bytes for each of six motion
                    // components at nelem + 1 nodes, one node more than elements.
                    for (int block = 0; block < (sub == 3 ? 3 : 1); ++block) {
                        auto motion = reader.next(16 * 6 * (body.nelem + 1));
                        ASSERT_TRUE(motion);
                        if (sub == 1 && b == 0) {
                            // The tower's first body: its end node as the body's own
                            // motion matrix gives it (x, y translation, z rotation).
                            computation::create_linear_body_motion_matrix(model, 1, 0, 1);
                            // Entries of dof count from 1. Taking 6 * nelem consecutive rows from
                            // here relies on the DOFs of the body lying together.
                            const Eigen::Index first = body.element[0].dof[0] - 1;
                            Eigen::VectorXcd z(6 * body.nelem);
                            for (Eigen::Index d = 0; d < z.size(); ++d) {
                                z(d) = {s.re[p - 1](first + d, mode - 1), s.im[p - 1](first + d, mode - 1)};
                            }
                            // The matrix is that of steady state 0, which these results over rotor
                            // speed use. The product is compared as it is, so the companion holds
                            // the motion without the table's scaling to 1.
                            const Eigen::VectorXcd own = model.substructure(1)
                                                             .state[0]
                                                             .body[0]
                                                             .linear_motion_matrix.cast<std::complex<double>>() *
                                                         z;
                            std::vector<std::complex<double>> node(6 * static_cast<std::size_t>(body.nelem + 1));
                            // A braced list is evaluated from left to right, so the real part is
                            // taken first. As arguments in parentheses the two calls could run in
                            // either order.
                            for (auto& v : node) v = {*motion->take_real(), *motion->take_real()};
                            // A node has six entries, so the end node starts at 6 * nelem. Its
                            // offsets 0, 1 and 5 correspond to the last three entries of own.
                            const std::size_t tip = 6 * static_cast<std::size_t>(body.nelem);
                            EXPECT_LT(std::abs(node[tip] - own(own.size() - 3)), 1e-12);
                            EXPECT_LT(std::abs(node[tip + 1] - own(own.size() - 2)), 1e-12);
                            EXPECT_LT(std::abs(node[tip + 5] - own(own.size() - 1)), 1e-12);
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(reader.bytes_left(), 0u);
}

TEST(ModalAmplitudeFiles, CompanionNamesAndBladeAnalysisWritesOnlyTheTable) {
    EXPECT_EQ(modal_amplitude_companion_name("/r/case.amp"), "/r/case.bin");
    // The dot in the folder name does not count as the start of an ending. A file name without a
    // dot is replaced as a whole, so case becomes bin.
    EXPECT_EQ(modal_amplitude_companion_name("/r.v2/case"), "/r.v2/bin");
    k2test::scratch_dir dir;
    linear_model model = turbine();
    computation::stability_results stability;
    computation::operational_point_table points;
    points.count = 2;
    computation::init_compute_stability(stability, points, 1, {model.dimensions.ndofs, 0, 0, 0});
    const shapes s = random_shapes(model, 1, 2, 15);
    stability.stability_shapes_re = s.re;
    stability.stability_shapes_im = s.im;
    stability.mode_count = 1;
    stability.blade_only = true;
    program_state state;
    state.files.chosen = true;
    state.files.aeroelastic_results = true;
    state.files.chosen_name = (dir.path() / "blade").string();
    savemodalamp_cmdline(state, model, {}, stability);
    EXPECT_TRUE(state.files.success);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "blade"));
    // The table is called blade, without a dot, so its companion would have been named bin.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "bin"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "plot_turbinemodes.gnu"));
    // Aeroelastic results are drawn over the wind speed of each steady state.
    EXPECT_EQ(k2test::read_file(dir.path() / "blade").find("# Wind speed  "), 2u * (28 + 14 * 6) + 2);

    // Results with more points than the model has steady states are refused.
    points.count = 3;
    // The model has steady states 0 to 2, enough for two points. The flag success is still true
    // from the save above, so the expectation below shows that the refusal clears it.
    computation::init_compute_stability(stability, points, 1, {model.dimensions.ndofs, 0, 0, 0});
    state.files.chosen_name = (dir.path() / "more.amp").string();
    numerics::log_capture log;
    savemodalamp_cmdline(state, model, {}, stability);
    EXPECT_FALSE(state.files.success);
    // The refusal says what it found; nothing was written, so no write error.
    EXPECT_EQ(log.lines(), std::vector<std::string>{" *** ERROR *** The modal amplitudes do not fit the model, " +
                                                    state.files.chosen_name +
                                                    " is not written: the results have 3 points, the model steady "
                                                    "states of 2 points only"});
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "more.amp"));
}

}  // namespace
