/*
 * Runs the whole translation from a multibody model to the linear model and checks the counts, the
 * log and the refusals. Each test builds or opens a turbine, in many cases altered as text before
 * reading or as records afterwards, and calls translate, which returns a model pointer and the log
 * lines. A null pointer marks a refusal, so the pointer is asserted before the model is read. The
 * expected counts are worked out by hand from elements, bearings and blades. The last tests
 * translate one turbine repeatedly to show that no run leaves anything behind that changes the
 * next.
 */
#include "computation/model/model_translator.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "computation/model/dimension_summary.hpp"
#include "translation_fixture.hpp"

namespace computation {
namespace {

using testing::fixture_turbine;
using testing::replace_once;
using testing::translate;

// Compares whole lines, blanks included, so the column padding of the log is part of what the
// callers check.
bool model_translator_contains_line(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

TEST(ModelTranslation, FixtureTurbineTranslates) {
    fixture_turbine turbine;
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const auto& log = result.log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "******************* Korvalin2 output *******************");
    EXPECT_TRUE(model_translator_contains_line(log, " Shaft bearing: shaft_rot"));
    EXPECT_TRUE(model_translator_contains_line(log, " Pitch bearing: pitch1"));
    for (const auto& line : log) EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    // By hand: tower 4 elements (24 DOFs, 12 reduced), shaft 1 element and
    // its free bearing (7, 4), hub 1 element (6, 3) and blade 3 elements
    // with its pitch bearing (19, 10).
    const linear_model_dimensions& d = result.model->dimensions;
    // One blade: 24 + 7 + 6 + 19 = 56. The further two blades below add 25 each, because every
    // blade brings its own hub element (6) and blade (19).
    EXPECT_EQ(d.ndofs_one, 56);
    EXPECT_EQ(d.ndofs3, 56 + 2 * 25);
    EXPECT_EQ(d.ndofs_n, d.ndofs3);
    EXPECT_EQ(d.ndofs, d.ndofs3);
    // Only the shaft bearing is free; the total of four on the next line adds one pitch bearing
    // per blade.
    EXPECT_EQ(d.nfree_bearings, 1);
    EXPECT_EQ(d.nbearings, 4);
    EXPECT_EQ(d.nbearings_n, 4);
    // Tower 12, shaft 4 and, for each of three blades, 3 for the hub and 10 for the blade: 12 + 4
    // + 39 = 55.
    EXPECT_EQ(d.nphis3, 12 + 4 + 3 * 13);
    EXPECT_EQ(d.nphis, d.nphis3);
    // The summary closes the log.
    const auto summary = dimension_summary_lines(d);
    // Without this check, a log shorter than the summary would make the iterator below point
    // before the start of the log.
    ASSERT_GE(log.size(), summary.size());
    EXPECT_TRUE(std::equal(summary.begin(), summary.end(), log.end() - static_cast<long>(summary.size())));
    EXPECT_TRUE(is_true(result.model->base_fixed));
    EXPECT_TRUE(is_true(result.model->shaft_bearing_present));
    EXPECT_TRUE(is_true(result.model->pitch_bearing_present));
    EXPECT_FALSE(is_true(result.model->yaw_bearing_present));
    // A bearing's DOF is numbered ahead of the elements of its body, so the shaft bearing takes
    // the first number after the tower's 24. In the same way the pitch bearing follows the tower,
    // shaft and hub: 24 + 7 + 6 + 1 = 38.
    EXPECT_EQ(result.model->shaft_bearing_dof, 25);
    EXPECT_EQ(result.model->pitch_bearing_dof, 24 + 7 + 6 + 1);
}

TEST(ModelTranslation, ExampleTurbineTranslates) {
    auto opened = testing::open_model(testing::example_dir, "turbine_5mw.kmf");
    const auto points = testing::point_table({{4.0, 0.0, 0.72}, {12.0, 0.0, 1.27}, {20.0, -0.3, 1.27}});
    const auto result = translate(*opened.model, opened.settings, points);
    ASSERT_NE(result.model, nullptr);
    const auto& log = result.log;
    EXPECT_EQ(log.front(), translation_banner);
    EXPECT_TRUE(model_translator_contains_line(log, " Shaft bearing: shaft_rot"));
    EXPECT_TRUE(model_translator_contains_line(log, " Pitch bearing: pitch1"));
    for (const auto& line : log) EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    // By hand: tower 10 elements and tower top 1 (66 DOFs, 33 reduced); shaft
    // 1 element and its bearing (7, 4); hub 1 element (6, 3), blade 18
    // elements and its pitch bearing (109, 55); three blades.
    const auto& d = result.model->dimensions;
    EXPECT_EQ(d.ndofs_one, 66 + 7 + 115);
    // The one-blade total is 188 and each further blade adds 6 + 109 = 115, so 188 + 2 * 115 =
    // 418.
    EXPECT_EQ(d.ndofs3, 418);
    EXPECT_EQ(d.ndofs_n, 418);
    EXPECT_EQ(d.ndofs, 418);
    EXPECT_EQ(d.nfree_bearings, 1);
    EXPECT_EQ(d.nbearings, 4);
    // Tower 33, shaft 4 and three times hub and blade, 3 + 55 = 58: 33 + 4 + 174 = 211.
    EXPECT_EQ(d.nphis, 211);
    EXPECT_TRUE(model_translator_contains_line(log, "ndofs_n:              418"));
    EXPECT_TRUE(model_translator_contains_line(log, "nphis:                211"));
    // The generator inertia and the hub mass at the shaft's two ends.
    const element_type& shaft = result.model->substructure(2).body[0].element[0];
    // Fatal on purpose, since the next lines index both masses.
    ASSERT_EQ(shaft.nconc, 2);
    EXPECT_EQ(shaft.conc_mass[0].zrel, 0.0);
    EXPECT_EQ(shaft.conc_mass[1].zrel, 1.0);
    // Hub arm 1.5 m and blade centre line 61.4999 m, coned 2.5 degrees: the
    // same radius at every point, whatever the pitch (1e-9 m: sums of
    // nineteen lengths).
    const double radius = 62.9999 * std::cos(2.5 * 3.141592653589793 / 180.0);
    // The table has three rows, but the states also hold point 0, so the index runs to 3
    // inclusive.
    for (int p = 0; p <= 3; ++p) {
        EXPECT_NEAR(result.model->substructure(3).state[static_cast<std::size_t>(p)].rotor_radius, radius, 1e-9) << p;
    }

    // The blade's aerodynamics: 40 calculation points, 38 sections.
    const linear_model& lm = *result.model;
    const auto& rotor = lm.substructure(3);
    const auto& aero = rotor.body_aero.back();
    const auto& blade = rotor.body.back();
    EXPECT_EQ(aero.nsections, 38);
    ASSERT_EQ(aero.section_s.size(), 40u);
    for (std::size_t i = 1; i < aero.section_s.size(); ++i) EXPECT_GT(aero.section_s[i], aero.section_s[i - 1]) << i;
    // Counts the sections as the elements list them. The loop below expects 1, 2, 3 and so on
    // without a gap or repeat, which shows that each section belongs to one element and that the
    // lists follow the blade outwards.
    std::int32_t listed = 0;
    for (const auto& s : aero.section) {
        // The section stores a one-based element number, hence the - 1.
        const double length = blade.element[static_cast<std::size_t>(s.element - 1)].length;
        // zrel is a fraction of the element, so dividing 1e-10 m by the length keeps every section
        // at least that distance inside both ends, whatever the element's size. A section
        // therefore never sits on a node that two elements share.
        EXPECT_GE(s.zrel, 1e-10 / length);
        EXPECT_LE(s.zrel, 1.0 - 1e-10 / length);
    }
    for (const auto& element : blade.element) {
        for (std::int32_t k : element.aero_section) EXPECT_EQ(k, ++listed);
    }
    EXPECT_EQ(listed, 38);
    EXPECT_EQ(d.naerosections, 38);
    // 38 sections on three blades make 114; times 4 states gives 456, and times 3 forces gives 342
    // on the next line.
    EXPECT_EQ(d.naerostates_ds, 456);
    EXPECT_EQ(d.naeroforces, 342);
    EXPECT_TRUE(model_translator_contains_line(log, "naerostates_ds:       456"));
    EXPECT_TRUE(model_translator_contains_line(log, "naeroforces:          342"));
    for (std::size_t p = 0; p < rotor.state.size(); ++p) {
        for (const auto& point : rotor.state[p].aero_points.back()) {
            // Right after translation the initial chord frame and the current one must agree
            // exactly, so no tolerance is allowed.
            EXPECT_EQ(point.initial_chord_position, point.chord_position);
            EXPECT_EQ(point.initial_chord_triad, point.chord_triad);
        }
    }
    // Drawing tables: 38 sections between root and tip; the shaft is the
    // tower top's distance from the hub (no nacelle body).
    EXPECT_EQ(rotor.node_table.back().nnodes, 40);
    EXPECT_EQ(rotor.node_table.back().node.back().width, 0.0001);
    // The expected distance is given to four decimals, and the tolerance is half a unit of the
    // last one.
    EXPECT_NEAR(lm.hub_distance, 5.0191, 5e-5);
    EXPECT_NEAR(lm.nacelle_extent, 0.0, 1e-9);
    // The example's controller: the four sub-systems of basic_tsy_controller,
    // active, on two model inputs (shaft bearing torque, collective pitch
    // demand) and two model outputs (rotor speed, collective pitch angle).
    const multibody::korvalin2_input& k2 = opened.model->korvalin2;
    // Fatal on purpose: the loop below reads four sub-systems by index.
    ASSERT_EQ(k2.controller_subsystem_count, 4);
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) names.push_back(k2.controller_subsystems[static_cast<std::size_t>(i)].subsystem_name);
    EXPECT_EQ(names, (std::vector<std::string>{"pi_pitch_col", "gen_speed_filt_int", "gen_speed_filt_lp2",
                                                "gen_speed_band_filt"}));
    EXPECT_TRUE(is_true(lm.collective_controller_active));
    EXPECT_EQ(d.ncontroller_inputs, 2);
    EXPECT_EQ(d.ncontroller_outputs, 2);
    EXPECT_EQ(d.ndim_y, 2);
    EXPECT_EQ(d.ndim_u, 2);
    // Both maps hold one-based numbers and here are the identity: channel 1 goes to 1 and channel
    // 2 to 2.
    EXPECT_EQ(lm.controller_input_map, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(lm.controller_output_map, (std::vector<std::int32_t>{1, 2}));
    // Rotor speed in rad/s from the shaft bearing; the pitch angle in rad,
    // collective.
    const auto& out = k2.output_sensors;
    ASSERT_EQ(out.bearing_output_count, 2);
    EXPECT_EQ(out.bearing_outputs[0].bearing_name, "shaft_rot");
    // Component 2 selects the bearing's speed, while the pitch sensor below uses component 1 for
    // its angle. Both factors are 1 because the values stay in radians.
    EXPECT_EQ(out.bearing_outputs[0].component, 2);
    EXPECT_EQ(out.bearing_outputs[0].scale_factor, 1.0);
    EXPECT_EQ(out.bearing_outputs[1].bearing_name, "pitch1");
    EXPECT_EQ(out.bearing_outputs[1].component, 1);
    EXPECT_EQ(out.bearing_outputs[1].multiblade_code, 0);
    // The gains as converted: K1 = 5.426325 deg (with the settings' pi, the
    // single-precision one), no quadratic term.
    const double k1 = 1.0 / (5.426325 * 3.14159265358979323846 / 180.0);
    // k1 is about 10.56. Single-precision pi differs from the double value by roughly 3e-8 of its
    // size, so a relative tolerance of 1e-7 accepts that difference and little more.
    EXPECT_NEAR(k2.controller_gains.pitch_k1, k1, 1e-7 * k1);
    EXPECT_EQ(k2.controller_gains.pitch_k2, 0.0);
}

// Every failure writes exactly one line after the banner and gives no model.
TEST(ModelTranslation, FailuresWriteOneLineAndGiveNoModel) {
    using mutation = std::function<void(multibody::multibody_model&)>;
    // The explicit reference return type matters: with a deduced type the lambda would return a
    // copy, and the changes made through it would never reach the model.
    auto main_body = [](multibody::multibody_model& m, const char* name) -> multibody::main_body_type& {
        return multibody::find_main_body(*m.topology, name);
    };
    // Builds the rotation matrix about y for an angle in degrees; multiplied on the right, it
    // turns a body about its own y axis.
    auto turned_about_y = [](double degrees) {
        const double a = degrees * 3.141592653589793 / 180.0;
        matrix3 r;
        r << std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a);
        return r;
    };
    struct failure {
        const char* what;
        mutation change;
        std::string line;
    };
    // Several entries sit right at a limit. The tower's four elements have nodes 1 to 5, so 0 and
    // 6 are the nearest numbers that do not exist. An x_cg of 1e-12 shows that the shaft's
    // symmetry is tested without a tolerance that would hide it, and the bearing vector of 0.98
    // points along z but is not of unit length.
    const std::vector<failure> cases = {
        {"two base orientations", [](auto& m) { m.topology->orientation_input->n_base_orientations = 2; },
         "Error: There is more than one base node defined."},
        {"no base orientation", [](auto& m) { m.topology->orientation_input->n_base_orientations = 0; },
         "Error: There is no base node defined."},
        {"no shaft definition", [](auto& m) { m.korvalin2.substructure_inputs[1].main_body_count = 0; },
         "Error: There is no definition of substructure no. 2"},
        {"shaft downwind",
         [](auto& m) {
             // Turning the shaft body half a turn about its x axis sends its
             // z axis downwind.
             auto& a = m.structure.bodies[1].body_rotation_matrix;
             // Multiplying by diag(1, -1, -1) on the right flips the body's y and z axes and keeps
             // x, which is a proper half turn and not a mirror image.
             a = a * vector3(1.0, -1.0, -1.0).asDiagonal();
         },
         "Error: The e3 vector (unit vector of z-coordinate) of shaft substructure system must go upwind."},
        {"rotor y upwind",
         [](auto& m) {
             auto& a = m.structure.bodies[2].body_rotation_matrix;
             // The same half turn on the rotor body is caught through its y axis, which is the
             // axis checked for the rotor.
             a = a * vector3(1.0, -1.0, -1.0).asDiagonal();
         },
         "Error: The e2 vector (unit vector of y-coordinate) of rotor substructure system must go downwind."},
        {"shaft frame turned 45 degrees",
         [=](auto& m) {
             auto& a = m.structure.bodies[1].body_rotation_matrix;
             // At 45 degrees the z axis still keeps cos 45, about 0.71, of its upwind part, so the
             // refusal comes from the alignment check and not from the direction check.
             a = a * turned_about_y(45.0);
         },
         "Error: The frame of substructure no. 2 is not aligned with the frame it starts from."},
        {"shaft element x_cg 1e-12", [](auto& m) { m.structure.bodies[1].elements[0].section.x_cg = 1e-12; },
         "Error: The elements on shaft must axis-seymmetric."},
        {"shaft mass off its node", [=](auto& m) { main_body(m, "shaft").concentrated_masses[1].offset[0] = 0.01; },
         "Error: The concentrated mass on shaft must placed in (0,0,0)."},
        {"shaft mass not axisymmetric",
         [=](auto& m) { main_body(m, "shaft").concentrated_masses[1].inertia[0] = 21.0; },
         "Error: The concentrated mass on shaft must axis-symmetric."},
        {"bearing vector (0, 0, 0.98)",
         [](auto& m) { m.topology->constraint_input->bearing1[0].bearing_vector = {0.0, 0.0, 0.98}; },
         "Error: Bearings must be in the z-direction and bearing 'shaft_rot' is not."},
        {"mass on node 0", [=](auto& m) { main_body(m, "tower").concentrated_masses[1].node = 0; },
         "Error: The requested node for concentrated mass does not exist."},
        {"mass beyond the last node", [=](auto& m) { main_body(m, "tower").concentrated_masses[1].node = 6; },
         "Error: The requested node for concentrated mass does not exist."},
        {"no aero rotor", [](auto& m) { m.aero.rotors.clear(); }, "Error: There is no aerodynamic rotor defined."},
        {"two aero rotors", [](auto& m) { m.aero.rotors.emplace_back(); },
         "Error: There is more than one aerodynamic rotor defined."},
        // A lookup of the multibody model that fails logs its own line, and
        // the refusal carries it; one that finds a body without the element
        // logs nothing, and the driver logs the reason.
        {"tower without bodies", [=](auto& m) { main_body(m, "tower").n_body_indices = 0; },
         " *** ERROR *** Error finding body based on main body name and element number, name: tower 1"},
        {"tower body without its last element", [](auto& m) { m.structure.bodies[0].elements.pop_back(); },
         " *** ERROR *** No element 4 in main body tower"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new turbine for each case keeps one change from reaching the next.
        fixture_turbine turbine;
        c.change(turbine.model());
        const auto result = translate(turbine.model(), turbine.settings());
        EXPECT_EQ(result.model, nullptr);
        // Two lines are the banner and the reason. The size is asserted first because the
        // following line indexes the log, and it also rules out a second message for the same
        // failure.
        ASSERT_EQ(result.log.size(), 2u);
        EXPECT_EQ(result.log[0], translation_banner);
        EXPECT_EQ(testing::error_lines(result.log), std::vector<std::string>{c.line});
        EXPECT_EQ(testing::last_line(result.log), c.line);
    }
}

TEST(ModelTranslation, RotorMassesAreKeptWithAWarning) {
    fixture_turbine turbine;
    auto& blade = multibody::find_main_body(*turbine.model().topology, "blade1");
    multibody::append_concentrated_mass(blade.concentrated_masses, blade.n_concentrated_masses);
    // The blade's three elements have nodes 1 to 4, so the mass sits on the last node and is
    // expected on the third element, index 2, of the rotor's second body.
    blade.concentrated_masses.back().node = 4;
    blade.concentrated_masses.back().mass = 10.0;
    const auto result = translate(turbine.model(), turbine.settings());
    // Unlike the shaft's mass errors, this one is only a warning, so a model must still come back.
    ASSERT_NE(result.model, nullptr);
    EXPECT_TRUE(model_translator_contains_line(result.log, "Warning: The concentrated masses on rotor are not implemented."));
    EXPECT_EQ(result.model->substructure(3).body[1].element[2].nconc, 1);
}

TEST(ModelTranslation, TwoBladedRotorCounts) {
    fixture_turbine turbine([](std::string text) {
        // The blade count, the link to blade3 and its aerodynamic set have to change together to
        // describe a rotor of two blades.
        text = replace_once(text, "nblades 3 ;", "nblades 2 ;");
        text = replace_once(text, "  link 3 mbdy_c2_def blade3 ;\n", "");
        return replace_once(text, "ae_sets 1 1 1 ;", "ae_sets 1 1 ;");
    });
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const auto& d = result.model->dimensions;
    EXPECT_EQ(d.nblades, 2);
    EXPECT_EQ(d.nblades3, 3);
    // The counts ending in 3 still describe three blades, 56 + 2 * 25 = 106, while those ending in
    // _n follow the real number: 56 + 25 = 81. The plain ndofs stays with the three-blade value.
    EXPECT_EQ(d.ndofs3, 106);
    EXPECT_EQ(d.ndofs_n, 81);
    EXPECT_EQ(d.ndofs, 106);
    EXPECT_EQ(d.nbearings, 4);
    // One shaft bearing and two pitch bearings; the count above keeps three pitch bearings.
    EXPECT_EQ(d.nbearings_n, 3);
    EXPECT_EQ(d.nphis3, 55);
    // 12 + 4 + 2 * 13 = 42, one blade's 13 fewer than the 55 above.
    EXPECT_EQ(d.nphis_n, 42);
    EXPECT_TRUE(model_translator_contains_line(result.log, "nblades:                2"));
    EXPECT_TRUE(model_translator_contains_line(result.log, "ndofs_n:               81"));
}

TEST(ModelTranslation, NoGroundFixation) {
    fixture_turbine turbine;
    // A model without a ground fixation is accepted: the log mentions it and base_fixed is left
    // false.
    turbine.model().topology->constraint_input->n_fix0 = 0;
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    EXPECT_TRUE(model_translator_contains_line(result.log, " No fix0 constraint found"));
    EXPECT_FALSE(is_true(result.model->base_fixed));
}

TEST(ModelTranslation, ExternalSystemOfEightDofs) {
    const std::string plugin = (k2test::plugin_dir() / "k2_esys_plugin.so").string();
    fixture_turbine turbine([&](std::string text) {
        // The new block is placed just before the end of the structure section. Its data line
        // gives 5 and 3, which return in the log as NR and NQ and add up to the 8 DOFs.
        return replace_once(text, "end new_kmf_structure ;",
                            "  begin ext_sys ;\n    name damper ;\n    module k2esys ;\n    dll '" + plugin +
                                "' ;\n    ndata 1 ;\n    data 5 3 ;\n  end ext_sys ;\nend new_kmf_structure ;");
    });
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    EXPECT_TRUE(model_translator_contains_line(result.log, " External system: damper, NQ:   3, NR:  5, NDOF:  8"));
    const auto& d = result.model->dimensions;
    EXPECT_EQ(d.nesys, 1);
    EXPECT_EQ(d.ndofs_esys, 8);
    EXPECT_EQ(d.nesys_interface_dofs, 6);
    // Six of the system's eight DOFs are interface DOFs, so the model grows by only 8 - 6 = 2, and
    // the reduced count below grows by the same 2.
    EXPECT_EQ(d.ndofs, d.ndofs3 + 2);
    EXPECT_EQ(d.nphis, d.nphis3 + 2);
    EXPECT_TRUE(model_translator_contains_line(result.log, "ndofs_esys:             8"));
}

TEST(ModelTranslation, ExternalSystemWithFewerThanSixDofsFails) {
    const std::string plugin = (k2test::plugin_dir() / "k2_esys_plugin.so").string();
    fixture_turbine turbine([&](std::string text) {
        return replace_once(text, "end new_kmf_structure ;",
                            "  begin ext_sys ;\n    name small ;\n    module k2esys ;\n    dll '" + plugin +
                                "' ;\n    ndata 1 ;\n    data 2 3 ;\n  end ext_sys ;\nend new_kmf_structure ;");
    });
    const auto result = translate(turbine.model(), turbine.settings());
    EXPECT_EQ(result.model, nullptr);
    // The banner, the system's own line and the error make at least three lines. The check also
    // protects the index size() - 2 on the next line.
    ASSERT_GE(result.log.size(), 3u);
    EXPECT_EQ(result.log[result.log.size() - 2], " External system: small, NQ:   3, NR:  2, NDOF:  5");
    // The data 2 and 3 add up to 5, one short of the six DOFs needed at the interface. The system
    // is still logged before it is refused.
    const std::string line = "Error: External system small has fewer than 6 degrees of freedom.";
    EXPECT_EQ(testing::error_lines(result.log), std::vector<std::string>{line});
    EXPECT_EQ(testing::last_line(result.log), line);
}

// Equality of everything the structural stages build.
void expect_equal_models(const linear_model& a, const linear_model& b) {
    // Values are compared exactly, since the same input through the same arithmetic must give the
    // same bits. The ASSERT lines guard the indexing that follows them; a fatal failure leaves
    // only this helper, and the calling test goes on.
    EXPECT_EQ(a.nop, b.nop);
    ASSERT_EQ(a.dof_map.size(), b.dof_map.size());
    for (std::size_t k = 0; k < a.dof_map.size(); ++k) {
        const auto& x = a.dof_map[k];
        const auto& y = b.dof_map[k];
        // The fields are joined into one condition, so the printed index k is what tells which DOF
        // record differs.
        EXPECT_TRUE(x.kind == y.kind && x.substructure == y.substructure && x.body == y.body &&
                    x.element == y.element && x.component == y.component &&
                    x.first_aero_section == y.first_aero_section)
            << k;
    }
    for (int s = 1; s <= 3; ++s) {
        const auto& p = a.substructure(s);
        const auto& q = b.substructure(s);
        EXPECT_EQ(p.relative_triad, q.relative_triad);
        ASSERT_EQ(p.body.size(), q.body.size());
        for (std::size_t i = 0; i < p.body.size(); ++i) {
            EXPECT_EQ(p.body[i].relative_triad, q.body[i].relative_triad);
            EXPECT_EQ(p.body[i].first_dof, q.body[i].first_dof);
            ASSERT_EQ(p.body[i].element.size(), q.body[i].element.size());
            for (std::size_t e = 0; e < p.body[i].element.size(); ++e) {
                EXPECT_EQ(p.body[i].element[e].relative_triad, q.body[i].element[e].relative_triad);
                EXPECT_EQ(p.body[i].element[e].nconc, q.body[i].element[e].nconc);
            }
        }
        ASSERT_EQ(p.state.size(), q.state.size());
        for (std::size_t t = 0; t < p.state.size(); ++t) {
            // The body and element lists of p set the loop bounds for the states too, which relies
            // on each state having the same layout as its substructure.
            for (std::size_t i = 0; i < p.body.size(); ++i) {
                for (std::size_t e = 0; e < p.body[i].element.size(); ++e) {
                    EXPECT_EQ(p.state[t].body[i].element[e].position, q.state[t].body[i].element[e].position);
                    EXPECT_EQ(p.state[t].body[i].element[e].triad, q.state[t].body[i].element[e].triad);
                }
            }
        }
    }
    // Comparing the summary lines covers every printed dimension at once, and a mismatch shows up
    // as readable text.
    EXPECT_EQ(dimension_summary_lines(a.dimensions), dimension_summary_lines(b.dimensions));
    // The blade's aerodynamics, drawing tables and controller wiring.
    const auto& p = a.substructure(3);
    const auto& q = b.substructure(3);
    ASSERT_EQ(p.body_aero.size(), q.body_aero.size());
    ASSERT_EQ(p.body_aero.back().section.size(), q.body_aero.back().section.size());
    for (std::size_t k = 0; k < p.body_aero.back().section.size(); ++k) {
        const auto& x = p.body_aero.back().section[k];
        const auto& y = q.body_aero.back().section[k];
        // As with the DOF map, one condition covers geometry, twist, splines and induction
        // polynomial, and k names the section that differs.
        EXPECT_TRUE(x.element == y.element && x.zrel == y.zrel && x.twist == y.twist &&
                    x.section_triad == y.section_triad && x.chord_point == y.chord_point &&
                    x.cl_spline == y.cl_spline && x.induction_poly == y.induction_poly)
            << k;
    }
    for (std::size_t t = 0; t < p.state.size(); ++t) {
        const auto& x = p.state[t].aero_points.back();
        const auto& y = q.state[t].aero_points.back();
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t k = 0; k < x.size(); ++k) EXPECT_EQ(x[k].chord_position, y[k].chord_position);
    }
    for (int s = 1; s <= 3; ++s) {
        const auto& x = a.substructure(s).node_table;
        const auto& y = b.substructure(s).node_table;
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(x[i].node.size(), y[i].node.size());
            // Of the drawing tables only the number of nodes and their widths are compared.
            for (std::size_t n = 0; n < x[i].node.size(); ++n) EXPECT_EQ(x[i].node[n].width, y[i].node[n].width);
        }
    }
    EXPECT_EQ(a.hub_distance, b.hub_distance);
    EXPECT_EQ(a.air_density, b.air_density);
    EXPECT_EQ(a.collective_controller_active, b.collective_controller_active);
    EXPECT_EQ(a.controller_input_map, b.controller_input_map);
}

TEST(ModelTranslation, TranslatingTwiceGivesEqualModelsAndLogs) {
    fixture_turbine turbine;
    // A controller that takes part, with its sensors, so that the gains,
    // the default network and the resolved records are formed twice too.
    auto& k2 = turbine.model().korvalin2;
    // -1 is the value of a true logical in these records.
    k2.controller_defined = -1;
    // Set by hand and checked again at the end, to show that translation keeps a gain given by the
    // user.
    k2.controller_gains.pitch_gs_k1 = 6.0;
    k2.controller_gains.constant_power_switch = 1;
    auto& out = k2.output_sensors;
    out.bearing_outputs.resize(2);
    for (int i = 0; i < 2; ++i) {
        auto& sensor = out.bearing_outputs[static_cast<std::size_t>(i)];
        sensor.bearing_name = i == 0 ? "shaft_rot" : "pitch1";
        sensor.multiblade_form = "no";
        // With this code the speed is given in revolutions per minute, which is where the factor
        // 30 / pi checked at the end comes from.
        sensor.units_code = 2;
        sensor.component = 2;
        sensor.sensor_number = i + 1;
    }
    // The count is held apart from the vector, so it has to be set as well; the same goes for the
    // inputs below.
    out.bearing_output_count = 2;
    auto& in = k2.input_channels;
    in.bearing_inputs.resize(2);
    for (int i = 0; i < 2; ++i) {
        // Both inputs name the same bearing and are told apart by their input numbers 1 and 2.
        in.bearing_inputs[static_cast<std::size_t>(i)].bearing_name = "pitch1";
        in.bearing_inputs[static_cast<std::size_t>(i)].multiblade_form = "collective";
        in.bearing_inputs[static_cast<std::size_t>(i)].input_number = i + 1;
    }
    in.bearing_input_count = 2;
    const auto points = testing::point_table({{5.0, 0.0, 1.0}, {10.0, -0.1, 1.2}});
    const auto first = translate(turbine.model(), turbine.settings(), points);
    // This is a copy, taken after the first run and before the second. The gains are converted in
    // place, so converting them a second time would show up as a difference from it.
    const auto gains = k2.controller_gains;
    const auto second = translate(turbine.model(), turbine.settings(), points);
    ASSERT_NE(first.model, nullptr);
    ASSERT_NE(second.model, nullptr);
    EXPECT_TRUE(is_true(first.model->collective_controller_active));
    EXPECT_EQ(first.log, second.log);
    expect_equal_models(*first.model, *second.model);
    // Still four: the second run must not append the default network to the one already there.
    EXPECT_EQ(k2.controller_subsystem_count, 4);
    EXPECT_EQ(k2.controller_gains.pitch_k1, gains.pitch_k1);
    EXPECT_EQ(k2.controller_gains.pitch_gs_k1, 6.0);
    // About 9.549, with pi in single precision. If the second run multiplied the factor into the
    // first, it would be about 91.2.
    EXPECT_EQ(out.bearing_outputs[0].scale_factor, 30.0 / 3.1415927410125732);
}

TEST(ModelTranslation, AFailedTranslationLeavesTheModelFileValuesAndTheNextTranslationStartsFresh) {
    fixture_turbine turbine;
    const auto good = translate(turbine.model(), turbine.settings());
    ASSERT_NE(good.model, nullptr);
    // Still along z but only half of unit length, which is enough for the bearing check to refuse
    // the model.
    turbine.model().topology->constraint_input->bearing1[0].bearing_vector = {0.0, 0.0, 0.5};
    EXPECT_EQ(translate(turbine.model(), turbine.settings()).model, nullptr);
    // Puts a unit vector back; the comparison below holds only if this equals the value the
    // fixture started with.
    turbine.model().topology->constraint_input->bearing1[0].bearing_vector = {0.0, 0.0, -1.0};
    // The same turbine object is used for all three runs, so anything the refused run had changed
    // in its records would appear in this log or model.
    const auto again = translate(turbine.model(), turbine.settings());
    ASSERT_NE(again.model, nullptr);
    EXPECT_EQ(good.log, again.log);
    expect_equal_models(*good.model, *again.model);
}

}  // namespace
}  // namespace computation
