// Opening a model: the master file is read and the start-up builds the
// structure, the rotors, the links and the information files.
#include "multibody/model/model_init.hpp"
#include "multibody/constraint/named_variables.hpp"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "multibody/model/master_reader.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/model_text.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::multibody_model;

const std::filesystem::path example_dir = k2test::fixtures_dir() / ".." / ".." / "examples" / "turbine_5mw";

struct open_result {
    std::vector<std::string> log;
    bool failed = false;  // a numerics::model_error ended the open
};

// Opens `master` in `dir` the way the shell does: the working directory is
// the model's folder, the model record is new.
open_result open_model(multibody_model& model, const std::filesystem::path& dir, const std::string& master) {
    k2test::cwd_guard cwd(dir);
    numerics::log_capture capture;
    multibody::analysis_settings settings;
    open_result result;
    try {
        multibody::open_main_command_file(model, settings, master, "korvalin2 test");
        multibody::init_model(model);
    } catch (const numerics::model_error&) {
        result.failed = true;
    }
    result.log = capture.lines();
    return result;
}

bool has_error(const std::vector<std::string>& log) {
    return std::any_of(log.begin(), log.end(),
                       [](const std::string& l) { return l.find("*** ERROR ***") != std::string::npos; });
}

// The lines of `log` that start with one of `leads`, in log order.
std::vector<std::string> lines_starting_with(const std::vector<std::string>& log, const std::vector<std::string>& leads) {
    std::vector<std::string> found;
    for (const std::string& line : log) {
        for (const std::string& lead : leads) {
            if (line.rfind(lead, 0) == 0) {
                found.push_back(line);
                break;
            }
        }
    }
    return found;
}

TEST(ExampleModel, OpensWithTheStartUpLinesInOrder) {
    multibody_model model;
    const open_result result = open_model(model, example_dir, "turbine_5mw.kmf");
    EXPECT_FALSE(result.failed);
    EXPECT_FALSE(has_error(result.log));
    const std::vector<std::string> sequence = lines_starting_with(
        result.log, {" Opening main command file: ", " Topologi commands read", " Aerodynamic commands read",
                     " Korvalin2 commands read", " Initialization of structure", " Initializing of aero rotor...",
                     " Initialization of wind", " Creating link between structure and"});
    EXPECT_EQ(sequence, (std::vector<std::string>{
                            " Opening main command file: turbine_5mw.kmf",
                            " Topologi commands read with succes",
                            " Aerodynamic commands read with succes",
                            " Korvalin2 commands read with succes",
                            " Initialization of structure",
                            " Initializing of aero rotor...rotor",
                            " Initialization of wind",
                            " Creating link between structure and aerodynamics",
                        }));
}

TEST(ExampleModel, StructureRotorAndLinks) {
    multibody_model model;
    ASSERT_FALSE(open_model(model, example_dir, "turbine_5mw.kmf").failed);
    const auto& s = model.structure;
    ASSERT_EQ(s.n_bodies, 9);
    const std::vector<std::string> names{"tower", "towertop", "shaft", "hub1", "hub2", "hub3",
                                         "blade1", "blade2", "blade3"};
    const std::vector<int> elements{10, 1, 1, 1, 1, 1, 18, 18, 18};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.bodies[i].name, names[i]);
        EXPECT_EQ(s.bodies[i].n_elements, elements[i]);
    }

    // Tower mass. The section file's mass per length m(z) is linear between
    // its eleven stations 8.76 m apart, one per element; an element's averaged
    // mass per length keeps its mass moment about the main body's origin:
    // m_e = int m(z) z dz / (z_mid L), so its mass is int m z dz / z_mid
    // (Simpson's rule is exact for the quadratic integrand; the model's 100
    // mid-point samples per element are within 1e-6 of it).
    const std::vector<double> density{5590.87, 5232.43, 4885.76, 4550.87, 4227.75, 3916.41,
                                      3616.83, 3329.03, 3053.01, 2788.75, 2536.27};
    double tower_mass = 0.0;
    for (std::size_t i = 0; i + 1 < density.size(); ++i) {
        const double z1 = 8.76 * i, z2 = 8.76 * (i + 1), zm = 0.5 * (z1 + z2);
        const double moment = (z2 - z1) / 6.0 *
                              (density[i] * z1 + 4.0 * 0.5 * (density[i] + density[i + 1]) * zm + density[i + 1] * z2);
        tower_mass += moment / zm;
    }
    EXPECT_NEAR(s.bodies[0].mass_rr(0, 0), tower_mass, 1e-6 * tower_mass);

    // Rotor centre at the reference hub height of 90 m (global z points
    // down), 5 m upwind of the tower: the shaft end.
    const auto& shaft = s.bodies[2];
    const Eigen::Vector3d hub = shaft.displacements.head<3>() +
                                shaft.body_rotation_matrix * shaft.elements[0].geometry.r12;
    EXPECT_NEAR(hub.z(), -90.0, 0.01);
    EXPECT_NEAR(hub.y(), -5.0, 0.01);

    // Every body has six rigid-body motions; the constraints take all of
    // them but the shaft's rotation in its bearing: 9 * 6 - 1 equations.
    EXPECT_EQ(s.n_constraint_equations, 53);
    EXPECT_EQ(s.constraints.front().type, multibody::fixed_body_frame);  // the tower base
    EXPECT_EQ(std::count_if(s.constraints.begin(), s.constraints.end(),
                            [](const auto& c) { return c.type == multibody::bearing_at_angle; }),
              3);  // the pitch bearings

    ASSERT_EQ(model.aero.rotors.size(), 1u);
    const auto& rotor = model.aero.rotors[0];
    ASSERT_EQ(rotor.blades.size(), 3u);
    for (const auto& blade : rotor.blades) EXPECT_EQ(blade.sections.size(), 40u);
    EXPECT_NEAR(rotor.rotor_radius, 61.5, 1e-3);  // blade length, centre-line coordinates

    ASSERT_EQ(model.external_loads.rotor_links.size(), 1u);
    const auto& link = model.external_loads.rotor_links[0];
    EXPECT_EQ(link.blade_links.size(), 3u);
    EXPECT_EQ(link.hub.hub_body, &s.bodies[2]);
    EXPECT_EQ(link.hub.hub_axis, -3);
    EXPECT_EQ(link.hub.rotor, &rotor);
}

TEST(ExampleModel, OpeningTwiceGivesTheSameStructure) {
    multibody_model first, second;
    ASSERT_FALSE(open_model(first, example_dir, "turbine_5mw.kmf").failed);
    ASSERT_FALSE(open_model(second, example_dir, "turbine_5mw.kmf").failed);
    ASSERT_EQ(first.structure.n_bodies, second.structure.n_bodies);
    ASSERT_EQ(first.structure.n_constraints, second.structure.n_constraints);
    for (int i = 0; i < first.structure.n_bodies; ++i) {
        const auto& a = first.structure.bodies[i];
        const auto& b = second.structure.bodies[i];
        EXPECT_EQ(a.name, b.name);
        // Element numbers start again from 1 in every model.
        EXPECT_EQ(a.elements.front().element_id, b.elements.front().element_id);
        EXPECT_EQ(a.displacements, b.displacements);
        EXPECT_EQ(a.mass_ee, b.mass_ee);
        EXPECT_EQ(a.stiffness_ee, b.stiffness_ee);
    }
    EXPECT_EQ(first.aero.rotors[0].blades[0].sections.size(), second.aero.rotors[0].blades[0].sections.size());
}

// Damaged copies of the example, each refused by the open with the line
// that says what was wrong; the open never freezes on them.
TEST(ExampleModel, DamagedCopiesAreRefusedWithTheirLines) {
    struct damage_case {
        const char* name;
        const char* file;         // the file damaged
        std::string from, to;     // every `from` in it becomes `to`
        std::vector<std::pair<std::string, std::string>> more;  // files written beside
        std::string line;         // the start of the log line that says why
    };
    const std::string kmf = k2test::read_file(example_dir / "turbine_5mw.kmf");
    const auto begin = kmf.find("begin korvalin2 ;");
    const auto end = kmf.find("end korvalin2 ;", begin);
    ASSERT_NE(end, std::string::npos);
    const std::string korvalin2_block = kmf.substr(begin, end - begin) + "end korvalin2 ;\n";
    const std::string include = "continue_in_file more.kmf ;\nexit ;\n";
    const std::string blade3 = "    name        blade3 ;\n    copy_main_body blade1 ;\n  end main_body ;\n";
    const std::vector<damage_case> cases = {
        {"main body named twice", "turbine_5mw.kmf", "    main_body blade1 ;\n",
         "    main_body blade1 ;\n    main_body blade1 ;\n", {},
         " *** ERROR *** Main body blade1 is named twice in the substructures"},
        {"second korvalin2 block through an include", "turbine_5mw.kmf", "exit ;\n", include,
         {{"more.kmf", korvalin2_block}},
         " *** ERROR *** Second korvalin2 block in command line 1 Masterfile name: more.kmf"},
        {"blade stations that fall", "data/blade_st.dat", "\n2.199855e+00 ", "\n1.000000e+00 ", {},
         " *** ERROR *** Z not continously increasing in datafile ./data/blade_st.dat Line nr: 20"},
        {"blade mass 1e308", "data/blade_st.dat", " 7.097315e+02 ", " 1.0e308 ", {},
         " *** ERROR *** The mass matrix of body blade1 holds a non-finite entry"},
        {"blade mass below 0", "data/blade_st.dat", " 7.097315e+02 ", " -7.097315e+02 ", {},
         " *** ERROR *** Timoshenko data file ./data/blade_st.dat, set #1 $1, row 1 (line 17), column 2 (m): mass "
         "per length -7.097315e+02 - a finite mass per length of 0 or more is expected"},
        {"pc table thickness below 0", "data/blade.pc", "\n1 127 1.800000e+01 ", "\n1 127 -1.800000e+01 ", {},
         " *** ERROR *** PC file ./data/blade.pc, set 1, table 1 (line 3), column 3: relative thickness "
         "-1.800000e+01 - a positive finite relative thickness is expected"},
        {"blade log decrements below 0", "turbine_5mw.kmf", "log_decrements 3.0 3.0 3.0 ;",
         "log_decrements -3.0 -3.0 -3.0 ;", {},
         " *** ERROR *** Substructure rotating_threebladed_substructure, log decrement 1: -3 - a finite log "
         "decrement of 0 or more is expected. Command line "},
        {"main body given twice", "turbine_5mw.kmf", blade3,
         blade3 + "  begin main_body ;\n" + blade3, {},
         " *** ERROR *** Main body blade3 is given twice in the structure, by the main_body sub-blocks in command "
         "line 147 Masterfile name: turbine_5mw.kmf and in command line 151 Masterfile name: turbine_5mw.kmf"},
        {"include longer than the line bound", "turbine_5mw.kmf", "exit ;\n", include,
         {{"more.kmf", std::string(multibody::max_line_characters + 1, ' ') + ";\n"}},
         " *** ERROR *** Line longer than 1048576 characters in command line 1 Masterfile name: more.kmf"},
        {"keyword with a typo", "turbine_5mw.kmf", "  ae_filename ", "  ae_filenme ", {},
         " *** ERROR *** Error in command line 275 Masterfile name: turbine_5mw.kmf - unknown command: ae_filenme"},
        {"include that is a FIFO", "turbine_5mw.kmf", "exit ;\n", "continue_in_file pipe.kmf ;\nexit ;\n", {},
         " *** ERROR *** Not a regular file (a folder, a device or a FIFO): pipe.kmf"},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        k2test::scratch_dir dir;
        std::filesystem::copy(example_dir, dir.path(), std::filesystem::copy_options::recursive);
        std::string text = k2test::read_file(dir.path() / c.file);
        ASSERT_NE(text.find(c.from), std::string::npos);
        for (auto at = text.find(c.from); at != std::string::npos; at = text.find(c.from, at + c.to.size())) {
            text.replace(at, c.from.size(), c.to);
        }
        dir.write(c.file, text);
        for (const auto& [name, content] : c.more) dir.write(name, content);
        ASSERT_EQ(::mkfifo((dir.path() / "pipe.kmf").c_str(), 0600), 0);
        multibody_model model;
        const auto start = std::chrono::steady_clock::now();
        const open_result result = open_model(model, dir.path(), "turbine_5mw.kmf");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(result.failed);
        EXPECT_TRUE(std::any_of(result.log.begin(), result.log.end(),
                                [&](const std::string& l) { return l.rfind(c.line, 0) == 0; }));
        EXPECT_LT(seconds, 5.0);  // the whole open of the example, in a sanitizer build
    }
}

TEST(ExampleModel, PitchBearingAnglesArePublishedOncePerModel) {
    multibody_model model;
    ASSERT_FALSE(open_model(model, example_dir, "turbine_5mw.kmf").failed);
    auto& registry = model.constraints.named_variables;
    EXPECT_EQ(registry.named_variable_count, 3);
    for (const char* name : {"pitch1", "pitch2", "pitch3"}) {
        SCOPED_TRACE(name);
        const auto* variable = multibody::find_named_variable(registry, name);
        ASSERT_NE(variable, nullptr);
        ASSERT_NE(variable->value, nullptr);
        // The published value is the bearing's own angle parameter, 0 at the start.
        EXPECT_EQ(*variable->value, 0.0);
    }
}

}  // namespace

namespace {

// The small model of the fixtures in a scratch folder, its model file changed
// by `edit`.
struct small_model_dir {
    k2test::scratch_dir dir;
    std::string text;
    small_model_dir() {
        const std::filesystem::path src = k2test::fixtures_dir() / "model_init";
        for (const char* name : {"cantilever_st.dat", "small.ae", "small.pc"})
            std::filesystem::copy_file(src / name, dir.path() / name);
        text = k2test::read_file(src / "small.kmf");
    }
    void replace(const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    open_result open(multibody_model& model, const std::string& name = "small.kmf") {
        dir.write(name, text);
        return open_model(model, dir.path(), name);
    }
};

bool model_init_contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(SmallModel, OpensCleanly) {
    small_model_dir m;
    multibody_model model;
    const open_result result = m.open(model);
    EXPECT_FALSE(result.failed);
    EXPECT_FALSE(has_error(result.log));
    EXPECT_EQ(model.structure.n_bodies, 2);
    ASSERT_EQ(model.aero.rotors.size(), 1u);
    EXPECT_EQ(model.aero.rotors[0].blades[0].sections.size(), 6u);
}

struct broken_case {
    const char* what;
    std::string from, to;
    std::string error;  // a log line holds it
    bool stops;         // the open ends with numerics::model_error
};

TEST(SmallModel, BrokenModelsFailCleanlyWithTheirErrorLines) {
    const std::vector<broken_case> cases{
        {"unknown main body in a constraint", "    begin fix0 ;\n      body tower ;",
         "    begin fix0 ;\n      body nosuch ;", "*** ERROR ***", true},
        {"missing Timoshenko file", "filename cantilever_st.dat ;\n      set 1 2 ;\n    end timoschenko_input ;\n"
                                    "    begin c2_def ;\n      nsec 3 ;",
         "filename missing_st.dat ;\n      set 1 2 ;\n    end timoschenko_input ;\n    begin c2_def ;\n      nsec 3 ;",
         "", true},
        {"missing ae file", "ae_filename small.ae ;", "ae_filename missing.ae ;",
         "*** ERROR *** Error opening AE data file", true},
        {"file truncated inside a block", "  begin orientation ;", "  begin orientation ;\n    begin base ;\n",
         "*** ERROR *** End of file reached inside a block", true},
        {"file including itself", "begin wind ;", "continue_in_file small.kmf ;\nbegin wind ;",
         "*** ERROR *** File includes itself and is not read: small.kmf", true},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_model_dir m;
        if (std::string(c.what) == "file truncated inside a block") {
            m.text = m.text.substr(0, m.text.find(c.from)) + c.to;
        } else {
            m.replace(c.from, c.to);
        }
        multibody_model model;
        const open_result result = m.open(model);
        EXPECT_EQ(result.failed, c.stops);
        if (!c.error.empty()) {
            EXPECT_TRUE(model_init_contains(result.log, c.error));
        }
        if (!c.stops) {
            EXPECT_TRUE(has_error(result.log));
        }
    }
}

// Seeded random edits of the small model (lines dropped, repeated or cut,
// words swapped or replaced by numbers or block words) go through the reader
// and the start-up: every one ends, normally or with numerics::model_error.
TEST(SmallModel, RandomlyDamagedModelsNeverCrashOrHang) {
    small_model_dir base;
    std::vector<std::string> lines;
    {
        std::istringstream in(base.text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    const std::vector<std::string> words{"begin", "end", ";", "-1", "1e308", "0", "last", "exit", "x",
                                         "continue_in_file", "99999999999", "main_body", "nan"};
    std::mt19937 random(20261216);
    int opened = 0, stopped = 0;
    for (int run = 0; run < 2000; ++run) {
        std::vector<std::string> damaged = lines;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits && !damaged.empty(); ++e) {
            const std::size_t at = random() % damaged.size();
            switch (random() % 5) {
                case 0: damaged.erase(damaged.begin() + static_cast<long>(at)); break;
                case 1: damaged.insert(damaged.begin() + static_cast<long>(at), damaged[at]); break;
                case 2: damaged[at] = damaged[at].substr(0, random() % (damaged[at].size() + 1)); break;
                case 3: damaged.resize(at + 1); break;
                default: {
                    std::istringstream in(damaged[at]);
                    std::vector<std::string> w;
                    for (std::string s; in >> s;) w.push_back(s);
                    if (w.empty()) break;
                    w[random() % w.size()] = words[random() % words.size()];
                    std::string joined;
                    for (const std::string& s : w) joined += s + " ";
                    damaged[at] = joined;
                }
            }
        }
        small_model_dir m;
        m.text.clear();
        for (const std::string& line : damaged) m.text += line + "\n";
        multibody_model model;
        const open_result result = m.open(model);
        (result.failed ? stopped : opened) += 1;
    }
    // Both outcomes occur: the edits reach the start-up as well as the reader.
    EXPECT_GT(opened, 0);
    EXPECT_GT(stopped, 0);
}

// Seeded random damage of the numbers inside the data files (section file,
// ae and pc file): counts and values replaced by what a text editor or a cut
// copy leaves, lines dropped, repeated or cut. Every open ends, normally or
// with numerics::model_error, and nothing is allocated for a count that its
// file cannot hold (the sanitizer build would stop on it).
TEST(SmallModel, RandomlyDamagedDataFilesNeverCrashOrHang) {
    const std::filesystem::path src = k2test::fixtures_dir() / "model_init";
    const std::vector<std::string> names{"cantilever_st.dat", "small.ae", "small.pc"};
    const std::vector<std::string> numbers{"-1",         "0",    "1e308", "2147483647", "2147483648",
                                           "99999999999", "nan", "-0.5",  "3",          "x"};
    std::mt19937 random(20261217);
    int opened = 0, stopped = 0;
    for (int run = 0; run < 600; ++run) {
        small_model_dir m;
        const std::string& name = names[random() % names.size()];
        std::vector<std::string> lines;
        {
            std::istringstream in(k2test::read_file(src / name));
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits && !lines.empty(); ++e) {
            const std::size_t at = random() % lines.size();
            switch (random() % 4) {
                case 0: lines.erase(lines.begin() + static_cast<long>(at)); break;
                case 1: lines.insert(lines.begin() + static_cast<long>(at), lines[at]); break;
                case 2: lines[at] = lines[at].substr(0, random() % (lines[at].size() + 1)); break;
                default: {
                    // The first words of a line are where the counts stand.
                    std::istringstream in(lines[at]);
                    std::vector<std::string> w;
                    for (std::string word; in >> word;) w.push_back(word);
                    if (w.empty()) break;
                    w[random() % std::min<std::size_t>(w.size(), 3)] = numbers[random() % numbers.size()];
                    std::string joined;
                    for (const std::string& word : w) joined += word + " ";
                    lines[at] = joined;
                }
            }
        }
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        m.dir.write(name, text);
        multibody_model model;
        const open_result result = m.open(model);
        (result.failed ? stopped : opened) += 1;
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(stopped, 0);
}

// The text and the exception with which a failed allocation ends an open.
TEST(SmallModel, NoMemoryEndsTheOpenWithItsLine) {
    numerics::log_capture capture;
    EXPECT_THROW(multibody::stop_without_memory(), numerics::model_error);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" *** ERROR *** Not enough memory to open the model"});
}

}  // namespace

namespace {

TEST(StartUp, ModelWithoutLoadBlocksWritesNoRotorOrLinkLines) {
    k2test::scratch_dir dir;
    const std::filesystem::path src = k2test::fixtures_dir() / "model_init";
    for (const char* name : {"stub.kmf", "cantilever_st.dat"}) std::filesystem::copy_file(src / name, dir.path() / name);
    multibody_model model;
    const open_result result = open_model(model, dir.path(), "stub.kmf");
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(model_init_contains(result.log, " Initialization of structure"));
    EXPECT_FALSE(model_init_contains(result.log, "Initializing of aero rotor..."));
    EXPECT_FALSE(model_init_contains(result.log, "Creating link between structure and"));
    EXPECT_TRUE(model.external_loads.rotor_links.empty());
    // The information files come last, after the body matrices.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "eigen.txt"));
    EXPECT_EQ(result.log.back(), " Eigenanalysis performed on body : stub");
}

}  // namespace

namespace {

TEST(StartUp, RotorLinksFollowTheHubVectorOfEachAeroBlock) {
    small_model_dir m;
    // A second aero block on the same blade, with the old hub layout.
    const auto begin = m.text.find("begin aero ;");
    const auto end = m.text.find("end aero ;") + std::string("end aero ;\n").size();
    std::string second = m.text.substr(begin, end - begin);
    second.replace(second.find("name small"), 10, "name other");
    second.replace(second.find("hub_vec tower -3"), 16, "hub_vec old_input 5 7");
    m.text.insert(end, second);
    multibody_model model;
    const open_result result = m.open(model);
    EXPECT_FALSE(result.failed);
    EXPECT_FALSE(has_error(result.log));
    EXPECT_EQ(lines_starting_with(result.log, {" Initializing of aero rotor..."}),
              (std::vector<std::string>{" Initializing of aero rotor...small", " Initializing of aero rotor...other"}));
    ASSERT_EQ(model.external_loads.rotor_links.size(), 2u);
    const auto& first_hub = model.external_loads.rotor_links[0].hub;
    EXPECT_EQ(first_hub.hub_body, &model.structure.bodies[0]);  // the tower's first body
    EXPECT_EQ(first_hub.hub_axis, -3);
    EXPECT_EQ(first_hub.rotor, &model.aero.rotors[0]);
    // "old_input": the structure's second body, axis 2; the second number kept.
    const auto& old_hub = model.external_loads.rotor_links[1].hub;
    EXPECT_EQ(old_hub.hub_body, &model.structure.bodies[1]);
    EXPECT_EQ(old_hub.hub_axis, 2);
    EXPECT_EQ(old_hub.hub_node, 7);
    EXPECT_EQ(old_hub.rotor, &model.aero.rotors[1]);
}

}  // namespace

namespace {

using multibody::structure_body_type;

// The pile of the fixtures in soil springs and drag, opened from a text in a
// scratch folder with its data files beside it.
const std::filesystem::path soil_fixtures = k2test::fixtures_dir() / "soil";

std::string pile_text() {
    std::ifstream in(soil_fixtures / "pile.kmf");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text with the top-level block `name` replaced by `replacement`.
std::string with_block(std::string text, const std::string& name, const std::string& replacement) {
    const auto begin = text.find("begin " + name + " ;");
    const std::string end_line = "end " + name + " ;\n";
    const auto end = text.find(end_line, begin) + end_line.size();
    return text.replace(begin, end - begin, replacement);
}

k2test::opened_model open_pile(const std::string& text) {
    return k2test::open_model_text(text, {soil_fixtures / "pile_st.dat", soil_fixtures / "soil.dat"});
}

TEST(StartUp, SoilAndAerodragAreReadPlacedLinkedAndLinearised) {
    const k2test::opened_model opened = open_pile(pile_text());
    ASSERT_FALSE(opened.failed);
    EXPECT_FALSE(has_error(opened.log));
    EXPECT_EQ(lines_starting_with(opened.log, {" Succes opening soil", " Soil", " *** WARNING *** soil", " aerodrag",
                                               " Aerodrag", " *** WARNING *** aerodrag", " Initialization of",
                                               " Creating link"}),
              (std::vector<std::string>{" Succes opening soil.dat", " Succes opening soil.dat",
                                        " Soil element commands read with succes", " Soil commands read with succes",
                                        " *** WARNING *** soil not supported in Korvalin2",
                                        " aerodrag element commands read with succes",
                                        " Aerodrag commands read with succes",
                                        " *** WARNING *** aerodrag-begin-end-bloc not supported in Korvalin2",
                                        " Initialization of structure", " Initialization of wind",
                                        " Creating link between structure and soil",
                                        " Creating link between structure and aerodrag",
                                        " Initialization of Aerodrag"}));

    const multibody_model& model = *opened.model;
    ASSERT_EQ(model.external_loads.soil_links.size(), 1u);
    ASSERT_EQ(model.external_loads.aerodrag_links.size(), 1u);
    EXPECT_EQ(model.external_loads.soil_elements->elements.front().sections.size(), 21u);
    EXPECT_EQ(model.external_loads.soil_links.front().load_point_count, 21);
    const auto& drag_sections = model.external_loads.aerodrag_elements->elements.front().sections;
    ASSERT_EQ(drag_sections.size(), 5u);
    // Sections follow the pile: the last one at its foot, 20 m down, with
    // the last row's diameter.
    EXPECT_NEAR(drag_sections.back().position(2), 20.0, 1e-9);
    EXPECT_NEAR(drag_sections.back().diameter, 2.0, 1e-12);

    // Every body of the pile carries the soil's stiffness and damping; the
    // damping is the damping factor times the stiffness, since each spring's
    // damping uses its own slope at rest.
    ASSERT_EQ(model.structure.bodies.size(), 2u);
    for (const structure_body_type& body : model.structure.bodies) {
        SCOPED_TRACE(body.name);
        ASSERT_TRUE(body.external_stiffness && body.external_damping);
        EXPECT_FALSE(body.external_mass);
        const Eigen::MatrixXd& K = *body.external_stiffness;
        const Eigen::MatrixXd& C = *body.external_damping;
        const double scale = K.cwiseAbs().maxCoeff();
        EXPECT_GT(scale, 1e6);
        EXPECT_EQ(K, K.transpose());  // symmetry setting 1
        EXPECT_LT((C - 0.01 * K).cwiseAbs().maxCoeff(), 1e-5 * 0.01 * scale);
        // The soil holds the pile sideways and along its axis.
        EXPECT_GT(K(0, 0), 0.0);
        EXPECT_GT(K(1, 1), 0.0);
        EXPECT_GT(K(2, 2), 0.0);
    }
}

TEST(StartUp, SoilAndAerodragLeaveTheBodyStatesAsTheyWere) {
    const k2test::opened_model loaded = open_pile(pile_text());
    const k2test::opened_model bare =
        open_pile(with_block(with_block(pile_text(), "soil", ""), "aerodrag", ""));
    ASSERT_FALSE(loaded.failed || bare.failed);
    ASSERT_EQ(loaded.model->structure.bodies.size(), bare.model->structure.bodies.size());
    for (std::size_t b = 0; b < bare.model->structure.bodies.size(); ++b) {
        SCOPED_TRACE(b);
        const structure_body_type& with = loaded.model->structure.bodies[b];
        const structure_body_type& without = bare.model->structure.bodies[b];
        EXPECT_EQ(with.displacements, without.displacements);
        EXPECT_EQ(with.velocities, without.velocities);
        EXPECT_EQ(with.accelerations, without.accelerations);
        EXPECT_EQ(with.euler_parameters, without.euler_parameters);
        EXPECT_EQ(with.body_rotation_matrix, without.body_rotation_matrix);
        EXPECT_EQ(with.load_vector, without.load_vector);
        EXPECT_FALSE(without.external_stiffness);
    }
}

TEST(StartUp, EmptySoilAndAerodragBlocksMakeNoLink) {
    const k2test::opened_model opened = open_pile(with_block(
        with_block(pile_text(), "soil", "begin soil ;\nend soil ;\n"), "aerodrag", "begin aerodrag ;\nend aerodrag ;\n"));
    ASSERT_FALSE(opened.failed);
    EXPECT_EQ(lines_starting_with(opened.log, {" Creating link", " Initialization of Aerodrag"}),
              (std::vector<std::string>{" Creating link between structure and soil",
                                        " Creating link between structure and aerodrag",
                                        " Initialization of Aerodrag"}));
    EXPECT_TRUE(opened.model->external_loads.soil_links.empty());
    EXPECT_TRUE(opened.model->external_loads.aerodrag_links.empty());
    for (const structure_body_type& body : opened.model->structure.bodies) EXPECT_FALSE(body.external_stiffness);
}

TEST(StartUp, ASoilSetMissingFromItsFileEndsTheOpen) {
    std::string text = pile_text();
    text.replace(text.find("set 2 ;"), 7, "set 3 ;");
    const k2test::opened_model opened = open_pile(text);
    EXPECT_TRUE(opened.failed);
    // The reader's plain line, then the refusal's error line that names the file.
    ASSERT_GE(opened.log.size(), 2u);
    EXPECT_EQ(opened.log[opened.log.size() - 2], " End of file before soil set 3 was found - ERROR");
    EXPECT_EQ(opened.log.back(), " *** ERROR *** End of file before soil set 3 in soil.dat");
}

}  // namespace

namespace {

using multibody::structure_body_type;

// The fixture pile (its head at global z 0, its foot 20 m down) standing in
// water whose surface lies 5 m below its head, with a hydro element of
// diameter 2 m and added-mass coefficient 1 along the whole pile, and a
// second one that keeps its states out of the added mass.
std::string hydro_pile_text(const std::string& second_update_states) {
    const std::string element =
        "  begin hydro_element ;\n"
        "    mbdy_name pile ;\n"
        "    hydrosections uniform 9 ;\n"
        "    nsec 2 ;\n"
        "    sec 0.0 1.0 1.0 3.14159265358979 3.14159265358979 2.0 ;\n"
        "    sec 20.0 1.0 1.0 3.14159265358979 3.14159265358979 2.0 ;\n";
    const std::string hydro = "begin hydro ;\n  begin water_properties ;\n    rho 1025 ;\n    mwl 5.0 ;\n"
                              "    mudlevel 30.0 ;\n  end water_properties ;\n" +
                              element + "  end hydro_element ;\n" + element + "    update_states " +
                              second_update_states + " ;\n  end hydro_element ;\nend hydro ;\n";
    return with_block(with_block(pile_text(), "soil", hydro), "aerodrag", "");
}

TEST(StartUp, HydroElementsArePlacedLinkedAndGiveTheirBodiesAddedMass) {
    const k2test::opened_model opened = open_pile(hydro_pile_text("0"));
    ASSERT_FALSE(opened.failed);
    EXPECT_FALSE(has_error(opened.log));
    EXPECT_EQ(lines_starting_with(opened.log, {" Hydro", " Reading data of hydro", " *** WARNING *** hydro",
                                               " Initialization of", " Creating link"}),
              (std::vector<std::string>{" Hydroload water properties commands read with succes",
                                        " Reading data of hydro element connected to mbdy : pile",
                                        " Hydroload element commands read with succes",
                                        " Reading data of hydro element connected to mbdy : pile",
                                        " Hydroload element commands read with succes",
                                        " Hydrodynamic commands read with succes",
                                        " *** WARNING *** hydro-begin-end-bloc not supported in Korvalin2",
                                        " Initialization of structure", " Initialization of wind",
                                        " Creating link between structure and hydrodynamics",
                                        " Initialization of hydro loads"}));
    const multibody_model& model = *opened.model;
    EXPECT_EQ(model.newmark.symmetry, 2);
    EXPECT_EQ(model.newmark.band_storage, 0);
    ASSERT_TRUE(model.external_loads.hydro);
    ASSERT_EQ(model.external_loads.hydro_links.size(), 2u);
    const auto& sections = model.external_loads.hydro->elements.front().sections;
    ASSERT_EQ(sections.size(), 9u);
    EXPECT_NEAR(sections.back().position(2), 20.0, 1e-9);  // the link kinematics placed them

    // The wet 15 m of the pile carry rho Ca (pi D^2 / 4) per metre sideways,
    // once: the second element keeps out. The first body (head to 10 m) is
    // wet from 5 m on, the second wholly.
    const double m = 1025.0 * 3.14159265358979;
    ASSERT_EQ(model.structure.bodies.size(), 2u);
    const double wet[2] = {5.0, 10.0};
    for (std::size_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const structure_body_type& body = model.structure.bodies[b];
        ASSERT_TRUE(body.added_mass && body.added_mass_body_axes);
        const Eigen::MatrixXd& A = *body.added_mass_body_axes;
        EXPECT_NEAR(A(0, 0), m * wet[b], 1e-6 * m);
        EXPECT_NEAR(A(1, 1), m * wet[b], 1e-6 * m);
        EXPECT_NEAR(A(2, 2), 0.0, 1e-9);
        // The assembly handed it to the working matrix.
        EXPECT_LT((*body.added_mass - A).cwiseAbs().maxCoeff(), 1e-9 * m);
    }

    const k2test::opened_model both = open_pile(hydro_pile_text("1"));
    ASSERT_FALSE(both.failed);
    for (std::size_t b = 0; b < 2; ++b) {
        EXPECT_NEAR((*both.model->structure.bodies[b].added_mass_body_axes)(0, 0), 2.0 * m * wet[b], 1e-6 * m);
    }
}

TEST(StartUp, TheStructureInertiaFileShowsTheLateralAddedMass) {
    // rho Ca (pi D^2 / 4) times the wet length of each body: 5 m of the
    // upper body, 10 m of the lower one.
    const k2test::scratch_dir out;
    const std::string name = (out.path() / "inertia.txt").string();
    std::string text = hydro_pile_text("0");
    const std::string structure = "begin new_kmf_structure ;\n";
    text.insert(text.find(structure) + structure.size(), "  struct_inertia_output_file_name " + name + " ;\n");
    const k2test::opened_model opened = open_pile(text);
    ASSERT_FALSE(opened.failed);
    std::ifstream in(name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const auto title = std::find(lines.begin(), lines.end(), "Hydro added mass (lateral) - if defined");
    ASSERT_NE(title, lines.end());
    ASSERT_EQ(lines.end() - title, 3);  // one line per body
    const double m = 1025.0 * 3.14159265358979;
    const double wet[2] = {5.0, 10.0};
    for (std::size_t b = 0; b < 2; ++b) {
        const std::string& line = *(title + 1 + static_cast<std::ptrdiff_t>(b));
        std::string body_name = opened.model->structure.bodies[b].name.substr(0, 15);
        body_name.resize(15, ' ');
        ASSERT_EQ(line.size(), 15u + 1 + 12) << line;
        EXPECT_EQ(line.substr(0, 16), body_name + " ");
        // E12.4 keeps four digits.
        EXPECT_NEAR(std::stod(line.substr(16)), m * wet[b], 5e-4 * m * wet[b]) << line;
    }
}

}  // namespace

namespace {

// The lowest natural frequency [rad/s] of the elastic block of a body.
double lowest_elastic_frequency(const Eigen::MatrixXd& stiffness, const Eigen::MatrixXd& mass) {
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(stiffness, mass);
    return std::sqrt(solver.eigenvalues().minCoeff());
}

TEST(StartUp, ASubmergedCantileverSwingsSlowerByItsAddedMass) {
    // The fixture pile in one body, clamped at its head, wholly under water:
    // 1200 kg/m of steel and 1025 pi (2 m)^2 / 4 kg/m of water sideways.
    std::string text = pile_text();
    text.replace(text.find("nbodies     2"), 13, "nbodies     1");
    const std::string hydro =
        "begin hydro ;\n  begin water_properties ;\n    rho 1025 ;\n    mwl -1.0 ;\n    mudlevel 40.0 ;\n"
        "  end water_properties ;\n  begin hydro_element ;\n    mbdy_name pile ;\n    hydrosections uniform 21 ;\n"
        "    nsec 1 ;\n    sec 0.0 1.0 1.0 3.14159265358979 3.14159265358979 2.0 ;\n  end hydro_element ;\n"
        "end hydro ;\n";
    const k2test::opened_model dry = open_pile(with_block(with_block(text, "soil", ""), "aerodrag", ""));
    const k2test::opened_model wet = open_pile(with_block(with_block(text, "soil", hydro), "aerodrag", ""));
    ASSERT_FALSE(dry.failed || wet.failed);
    const structure_body_type& d = dry.model->structure.bodies.front();
    const structure_body_type& w = wet.model->structure.bodies.front();
    ASSERT_TRUE(w.added_mass);
    const Eigen::Index e = w.n_elastic_dofs;
    const Eigen::MatrixXd added = w.added_mass->bottomRightCorner(e, e);
    const double f_dry = lowest_elastic_frequency(d.stiffness_ee, d.mass_ee);
    const double f_wet = lowest_elastic_frequency(w.stiffness_ee, w.mass_ee + added);
    const double m = 1200.0, m_a = 1025.0 * 3.14159265358979;
    EXPECT_NEAR(f_wet / f_dry, std::sqrt(m / (m + m_a)), 0.01 * std::sqrt(m / (m + m_a)));
    // And the dry pile is the cantilever it should be: 3.516 sqrt(EI / (m L^4)).
    EXPECT_NEAR(f_dry, 3.516 * std::sqrt(2.1e11 * 0.077 / (m * std::pow(20.0, 4))), 0.02 * f_dry);
}

}  // namespace
