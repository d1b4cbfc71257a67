/*
 * Builds small rotors in memory, runs the start-up of rotor aerodynamics and the later update on
 * them, and checks section geometry, radii, log lines and raised errors. A shared fixture writes
 * the blade data to a scratch folder and makes it the working directory, because the inputs name
 * those files without a path. Rotor and input records sit in one set of lists, whose largest rotor
 * diameter is handed to each initialisation, raised by a larger rotor and kept by a smaller one.
 * The update test skips start-up and sets the tip positions by hand.
 */
#include "multibody/aero/rotor_aerodynamics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include <numbers>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

using std::numbers::pi;

// One ae set: constant chord 2 m and 24 % thickness from 2 to 40 m.
const char* ae_text = "1\n1 4\n2 2 24 1\n10 2 24 1\n20 2 24 1\n40 2 24 1\n";

// A main body whose centre line runs straight along its z axis from 0 to `length`.
multibody::main_body_type straight_body(const std::string& name, double length) {
    multibody::main_body_type body;
    body.name = name;
    body.c2_def = std::make_shared<multibody::c2_def_type>();
    // Must equal the number of sections pushed below; a length of 40 puts them at z = 0, 10, 20,
    // 30 and 40.
    body.c2_def->nsec = 5;
    for (int i = 0; i < 5; ++i) {
        multibody::c2_section_type section;
        section.position = Eigen::Vector3d(0.0, 0.0, length * i / 4.0);
        section.defined = true;
        body.c2_def->sec.push_back(section);
    }
    return body;
}

// Rotor files in a scratch folder (the working directory while alive), main
// bodies "blade" of 40 m and "long" of 250 m.
struct rotor_fixture {
    // Declared before the guard: members are built in this order and destroyed in reverse, so the
    // folder exists when it is entered and is left before it goes away.
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    std::vector<multibody::main_body_type> bodies;
    multibody::aero_init_context context;
    multibody::aero_lists lists;

    rotor_fixture() {
        dir.write("blade.ae", ae_text);
        std::filesystem::copy_file(k2test::fixtures_dir() / "aero" / "blade.pc", dir.path() / "blade.pc");
        bodies.push_back(straight_body("blade", 40.0));
        bodies.push_back(straight_body("long", 250.0));
        // Assigned after both bodies are added, so that links to "blade" and to "long" can be
        // resolved.
        context.main_bodies = bodies;
        context.version_text = "test";
    }

    // An aero block's input and rotor: 3 blades on `body`, `sections` default sections.
    std::pair<multibody::aero_rotor_type*, multibody::aero_input_type*> add_rotor(const std::string& body,
                                                                                   int sections = 5) {
        // The returned pointers stay in use while further rotors are added, as in the dynamic
        // stall test, so appending must not move earlier records.
        auto& input = multibody::append_aero_input(lists);
        auto& rotor = multibody::append_aero_rotor(lists);
        // The size is taken after the append, so the first rotor is "rotor1", the name the
        // expected error lines contain.
        rotor.name = input.name = "rotor" + std::to_string(lists.rotors.size());
        rotor.nblades = input.nblades = 3;
        input.ae_filename = "blade.ae";
        input.pc_filename = "blade.pc";
        input.aero_distribution = multibody::aero_distribution_type{"default", sections};
        // Each of the three blades uses ae set 1, the one set in the file, and the same main body.
        input.blade_links.assign(3, multibody::blade_link_type{1, body});
        return {&rotor, &input};
    }

    // Passes the diameter held in the lists, so rotors initialised one after another share a
    // single maximum.
    void init(multibody::aero_rotor_type& rotor, multibody::aero_input_type& input) {
        multibody::init_rotor_aerodynamics(rotor, input, context, lists.max_rotor_diameter);
    }
};

TEST(RotorAerodynamics, DefaultSectionsOnAStraightBlade) {
    rotor_fixture f;
    auto [rotor, input] = f.add_rotor("blade");
    {
        numerics::log_capture log;
        f.init(*rotor, *input);
        EXPECT_EQ(log.lines().front(), " Initialization of rotor aerodynamics");
    }
    ASSERT_EQ(rotor->blades.size(), 3u);
    // Cosine spacing: s = 0.5 (1 - cos(pi k / 4)).
    const std::vector<double> s{0.0, 0.5 * (1 - std::cos(pi / 4)), 0.5, 0.5 * (1 + std::cos(pi / 4)), 1.0};
    // Checks the expected values themselves by hand: 0.5 (1 - 0.707107) = 0.146447, and its mirror
    // 1 - 0.146447 = 0.853553.
    EXPECT_NEAR(s[1], 0.146447, 1e-6);
    EXPECT_NEAR(s[3], 0.853553, 1e-6);
    for (const auto& blade : rotor->blades) {
        EXPECT_EQ(blade.ae_set, 1);
        ASSERT_EQ(blade.nsec, 5);
        ASSERT_EQ(blade.sections.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            const auto& section = blade.sections[i];
            // Span lengths 0, 5.858, 20, 34.142, 40 m along the 40 m line.
            EXPECT_NEAR(section.distance, 40.0 * s[i], 1e-9) << i;
            EXPECT_NEAR(section.relative_distance, s[i], 1e-12) << i;
            // The aerodynamic centre lies a quarter of the 2 m chord ahead
            // along the chord direction, the body x axis.
            EXPECT_NEAR(section.initial_position(0), -0.5, 1e-12) << i;
            EXPECT_NEAR(section.initial_position(1), 0.0, 1e-12) << i;
            EXPECT_NEAR(section.initial_position(2), 40.0 * s[i], 1e-9) << i;
            EXPECT_TRUE(section.initial_frame.isApprox(Eigen::Matrix3d::Identity(), 1e-12)) << i;
            // Compared exactly, since a transpose only moves elements and adds no rounding.
            EXPECT_EQ(section.initial_frame_t, section.initial_frame.transpose());
            ASSERT_TRUE(section.profile);
            EXPECT_EQ(section.profile->chord, 2.0f);
            EXPECT_EQ(section.induced_velocity, Eigen::Vector3d::Zero());
        }
        EXPECT_EQ(blade.sections[0].distance, 0.0);
    }
    // The radius leaves out the 0.5 m chordwise offset of the tip: with it the result would be
    // sqrt(40^2 + 0.5^2) = 40.003 m, far outside the tolerance.
    EXPECT_NEAR(rotor->rotor_radius, 40.0, 1e-9);
    EXPECT_FALSE(rotor->induction);  // induction_method 0
}

TEST(RotorAerodynamics, AeFileSpacingAndMaxRotorDiameter) {
    rotor_fixture f;
    // The starting value decides which rotors raise it: 400 m lies between the 80 m diameter of
    // the short blade and the 500 m of the long one.
    EXPECT_EQ(f.lists.max_rotor_diameter, 400.0);
    auto [first, first_input] = f.add_rotor("long");
    // With "ae_file" the number selects a blade, not a section count, so 2 here still yields four
    // sections.
    first_input->aero_distribution = multibody::aero_distribution_type{"ae_file", 2};
    {
        numerics::log_capture quiet;
        f.init(*first, *first_input);
    }
    // One section per row of the ae set of blade 2, first placed at the
    // relative radii 0.05, 0.25, 0.5 and 1 of the 250 m line.
    const auto& sections = first->blades[0].sections;
    ASSERT_EQ(sections.size(), 4u);
    const std::vector<double> s{0.05, 0.25, 0.5, 1.0};
    for (int i = 0; i < 4; ++i) {
        // Distances count from the first section, not from the root: 0, 50, 112.5 and 237.5 m.
        EXPECT_NEAR(sections[i].distance, 250.0 * (s[i] - s[0]), 1e-4) << i;
    }
    // The radius still spans the full line of 250 m, although the last section distance is only
    // 237.5 m.
    EXPECT_NEAR(first->rotor_radius, 250.0, 1e-9);
    EXPECT_NEAR(f.lists.max_rotor_diameter, 500.0, 1e-9);

    auto [second, second_input] = f.add_rotor("blade");
    {
        numerics::log_capture quiet;
        f.init(*second, *second_input);
    }
    EXPECT_NEAR(f.lists.max_rotor_diameter, 500.0, 1e-9);
}

TEST(RotorAerodynamics, RefusedRotors) {
    struct row {
        const char* what;
        // Lambdas without captures convert to this plain function pointer. The rotor is passed too
        // because the blade count is held in both records.
        void (*change)(multibody::aero_input_type&, multibody::aero_rotor_type&);
        std::string line;
    };
    // The unchanged fixture rotor initialises without error, so the single change in a row is what
    // causes the refusal.
    const std::vector<row> rows = {
        {"one section", [](auto& in, auto&) { in.aero_distribution->number = 1; },
         " *** ERROR *** Aero rotor rotor1 has fewer than two aerodynamic sections per blade - error"},
        {"no distribution", [](auto& in, auto&) { in.aero_distribution.reset(); },
         " *** ERROR *** No aero distribution given for aero rotor rotor1"},
        {"unknown distribution kind", [](auto& in, auto&) { in.aero_distribution->distribution = "cosine"; },
         " *** ERROR *** Unknown aero distribution type cosine - error"},
        {"ae_file distribution naming no blade", [](auto& in, auto&) {
             // One past the last valid number, as the rotor has three blades.
             in.aero_distribution = multibody::aero_distribution_type{"ae_file", 4}; },
         " *** ERROR *** Aero distribution blade number 4 not in 1 to nblades - error"},
        {"missing ae file", [](auto& in, auto&) { in.ae_filename = "none.ae"; },
         " *** ERROR *** Error opening AE data file none.ae"},
        {"missing pc file", [](auto& in, auto&) { in.pc_filename = "none.pc"; },
         " *** ERROR *** Error opening PC data file none.pc"},
        {"ae set not in the file", [](auto& in, auto&) { in.blade_links[1].ae_set = 2; },
         " *** ERROR *** Requested blade _ae set number not found in _ae file"},
        {"missing main body", [](auto& in, auto&) { in.blade_links[2].link = "tower"; },
         " *** ERROR *** Main body not found, name: tower"},
        {"no blade centre line", [](auto& in, auto&) { in.blade_links[0].link = "blade_c2_def"; },
         " *** ERROR *** No blade_c2_def centre line for blade 1 - error"},
        {"no blades", [](auto& in, auto& rotor) { rotor.nblades = in.nblades = 0; },
         " *** ERROR *** Aero rotor rotor1 has no blades - error"},
    };
    for (const row& r : rows) {
        // A fresh fixture per row keeps one change from reaching the next and keeps the rotor name
        // at "rotor1".
        rotor_fixture f;
        auto [rotor, input] = f.add_rotor("blade");
        r.change(*input, *rotor);
        numerics::log_capture log;
        EXPECT_THROW(f.init(*rotor, *input), numerics::model_error) << r.what;
        // The exception type is the same for all rows, so the logged line is what tells which
        // check refused the rotor.
        EXPECT_TRUE(log.contains(r.line)) << r.what;
    }
}

TEST(RotorAerodynamics, DynamicStallRecordsAndStartUpLines) {
    rotor_fixture f;
    auto [rotor, input] = f.add_rotor("blade");
    input->dynstall_method = 2;
    auto [vantrel, vantrel_input] = f.add_rotor("blade");
    vantrel_input->dynstall_method = 3;
    numerics::log_capture log;
    // Initialises the two rotors listed so far; the third is added afterwards and goes through the
    // fixture's own call.
    multibody::init_aero_rotors(f.lists, f.context);
    // The test sets only the method number, so the record and its constants come from the
    // initialisation.
    ASSERT_TRUE(input->dynstall_rjt);
    EXPECT_EQ(input->dynstall_rjt->a1, 0.165);
    EXPECT_EQ(input->dynstall_rjt->taubly, 6.0);
    EXPECT_FALSE(input->dynstall_bv);
    ASSERT_TRUE(vantrel_input->dynstall_vantrel);
    EXPECT_EQ(log.count("Initializing of aero rotor...rotor1"), 1);
    EXPECT_EQ(log.count("Initializing of aero rotor...rotor2"), 1);
    EXPECT_EQ(log.count("   ... initialization of Vantrel model."), 1);
    // Every section of every blade gets the state of its rotor's model.
    auto [first_order, first_order_input] = f.add_rotor("blade");
    first_order_input->dynstall_method = 1;
    f.init(*first_order, *first_order_input);
    // Method 2 gives the rjt state, method 1 the bv state and method 3 the flap state.
    for (int b = 0; b < 3; ++b) {
        for (const auto& section : rotor->blades[b].sections) EXPECT_TRUE(section.dynstall_rjt_state);
        for (const auto& section : first_order->blades[b].sections) EXPECT_TRUE(section.dynstall_bv_state);
        for (const auto& section : vantrel->blades[b].sections) EXPECT_TRUE(section.flap_state);
    }
    EXPECT_EQ(log.count("not available"), 0);
}

TEST(RotorAerodynamics, UpdateTakesTheRadiusFromTheTips) {
    multibody::aero_rotor_type rotor;
    multibody::aero_input_type input;
    rotor.nblades = 3;
    rotor.blades.resize(3);
    for (int b = 0; b < 3; ++b) {
        // Section 1 is the last and so the tip; section 0 keeps its initial values.
        rotor.blades[b].sections.resize(2);
        const double psi = 2 * pi * b / 3;
        // The tips lie 120 degrees apart on a circle of 300 m. The common 5 m shifts the plane
        // along y and must not enter the radius.
        rotor.blades[b].sections[1].global_position() =
            Eigen::Vector3d(300 * std::sin(psi), 5.0, 300 * std::cos(psi));
    }
    double max_diameter = 400.0;
    multibody::update_rotor_aerodynamics(rotor, input, Eigen::Vector3d(10, 0, 0), max_diameter, 0.02);
    EXPECT_NEAR(rotor.rotor_radius, 300.0, 1e-9);
    EXPECT_NEAR(max_diameter, 600.0, 1e-9);
    EXPECT_EQ(rotor.blades[0].sections[0].free_wind, Eigen::Vector3d::Zero());  // aerocalc_method 0

    // One blade: distance of the tip from the axis through the centre.
    multibody::aero_rotor_type one;
    one.nblades = 1;
    one.blades.resize(1);
    one.blades[0].sections.resize(2);
    one.blades[0].sections[1].global_position() = Eigen::Vector3d(3.0, 7.0, 4.0);
    // One tip cannot define a circle, so the axis and centre must be given. The offset (3, 0, 4)
    // tells the axes apart: the distance is 4 from x, 5 from y and 3 from z.
    one.reference_frame = Eigen::Matrix3d::Identity();
    one.rotor_center = Eigen::Vector3d(0.0, 7.0, 0.0);
    // Unlike method 0 above, this lets the wind passed to the update reach the sections.
    input.aerocalc_method = 1;
    const double before = max_diameter;
    numerics::log_capture log;
    multibody::update_rotor_aerodynamics(one, input, Eigen::Vector3d(10, 0, 0), max_diameter, 0.02);
    EXPECT_NEAR(one.rotor_radius, 4.0, 1e-12);  // |(3, 0, 4) x (1, 0, 0)|
    EXPECT_EQ(max_diameter, before);  // 8 m does not raise it
    EXPECT_EQ(one.blades[0].sections[1].free_wind, Eigen::Vector3d(10, 0, 0));
}

}  // namespace
