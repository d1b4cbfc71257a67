// Opening a model: the master file is read and the start-up builds the
// structure, the rotors, the links and the information files.
#include "multibody/command/model_init.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "multibody/command/master_reader.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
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

}  // namespace
