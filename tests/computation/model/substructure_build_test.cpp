#include "computation/model/substructure_build.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "numerics/misc_mat_fcn.hpp"
#include "translation_fixture.hpp"

namespace computation {
namespace {

using testing::fixture_turbine;
using testing::point_table;
using testing::replace_once;
using testing::translate;

// Rounding of products of a few rotations: 1e-12.
constexpr double rotation_tolerance = 1e-12;

void expect_substructure_rotation(const matrix3& r, const std::string& what) {
    EXPECT_NEAR((r.transpose() * r - matrix3::Identity()).norm(), 0.0, rotation_tolerance) << what;
    EXPECT_NEAR(r.determinant(), 1.0, rotation_tolerance) << what;
}

TEST(SubstructureBuild, EveryRelativeTriadIsARotation) {
    fixture_turbine turbine;
    const auto points = point_table({{5.0, 0.0, 1.0}, {10.0, -0.2, 1.2}});
    const auto result = translate(turbine.model(), turbine.settings(), points);
    ASSERT_NE(result.model, nullptr);
    const linear_model& lm = *result.model;
    for (int s = 1; s <= 3; ++s) {
        const auto& sub = lm.substructure(s);
        expect_substructure_rotation(sub.relative_triad, "substructure " + std::to_string(s));
        // Rounded frames: signed permutations.
        EXPECT_EQ(sub.relative_triad.cwiseAbs().sum(), 3.0);
        for (std::size_t b = 0; b < sub.body.size(); ++b) {
            expect_substructure_rotation(sub.body[b].relative_triad, sub.body[b].name);
            for (const auto& element : sub.body[b].element) expect_substructure_rotation(element.relative_triad, sub.body[b].name);
            for (int p = 0; p <= 2; ++p) {
                const auto& body_state = sub.state[static_cast<std::size_t>(p)].body[b];
                expect_substructure_rotation(body_state.relative_triad, sub.body[b].name + " point " + std::to_string(p));
                for (const auto& es : body_state.element) expect_substructure_rotation(es.triad, sub.body[b].name);
            }
        }
    }
    // The shaft runs upwind, towards -y of the linear model.
    EXPECT_TRUE(is_true(lm.shaft_axis_negative_y));
}

TEST(SubstructureBuild, BodiesAndElementsCopyTheMultibodyModel) {
    fixture_turbine turbine;
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const linear_model& lm = *result.model;
    ASSERT_EQ(lm.substructure(1).nbodies, 1);
    ASSERT_EQ(lm.substructure(3).nbodies, 2);
    EXPECT_EQ(lm.substructure(3).body[0].name, "hub1");
    const body_type& tower = lm.substructure(1).body[0];
    EXPECT_EQ(tower.nelem, 4);
    const auto& mb_tower = turbine.model().structure.bodies[0];
    ASSERT_EQ(mb_tower.name, "tower");
    for (int k = 0; k < 4; ++k) {
        const element_type& e = tower.element[static_cast<std::size_t>(k)];
        EXPECT_NEAR(e.length, 1.0, 1e-12);
        EXPECT_NEAR(e.curve_s, k + 1.0, 1e-12);
        EXPECT_EQ(e.m, mb_tower.elements[static_cast<std::size_t>(k)].section.m);
        EXPECT_EQ(e.e_modulus, 2.0e11);
        EXPECT_EQ(e.mass_pitch, 0.0);
        EXPECT_EQ(e.damping, mb_tower.elements[static_cast<std::size_t>(k)].element_damping_coefficients);
    }
    EXPECT_EQ(tower.damping_code, "pos");
    EXPECT_EQ(tower.gravity, mb_tower.body_gravity);
    EXPECT_FALSE(is_true(tower.has_added_mass));
    // The tower stands along +z of the linear model's global frame (z up),
    // which the substructure frame turns into its own coordinates.
    const auto& tower_state = lm.substructure(1).state[0].body[0];
    EXPECT_NEAR((lm.substructure(1).triad * tower_state.element[3].position - vector3(0, 0, 3.0)).norm(), 0.0, 1e-12);
    // Log decrements of the definitions.
    EXPECT_EQ(tower.log_decrements, (std::vector<double>{5.0, 6.0}));
    EXPECT_TRUE(is_true(tower.has_log_decrements));
    EXPECT_TRUE(is_true(tower.damping_tuning_pending));
    EXPECT_EQ(tower.damping_matrix.rows(), 24);
    const body_type& shaft = lm.substructure(2).body[0];
    EXPECT_EQ(shaft.nlog_decrements, 0);
    EXPECT_FALSE(is_true(shaft.has_log_decrements));
    EXPECT_FALSE(is_true(shaft.damping_tuning_pending));
    EXPECT_EQ(lm.substructure(3).body[1].log_decrements, (std::vector<double>{3.0}));
    EXPECT_EQ(lm.substructure(3).body[1].damping_matrix.rows(), 18);
}

TEST(SubstructureBuild, MassesOnNodesThreeFiveThreeFillTheirSlots) {
    fixture_turbine turbine;
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const body_type& tower = result.model->substructure(1).body[0];
    EXPECT_EQ(tower.element[0].nconc, 0);
    ASSERT_EQ(tower.element[1].nconc, 2);
    EXPECT_EQ(tower.element[2].nconc, 0);
    ASSERT_EQ(tower.element[3].nconc, 1);
    EXPECT_EQ(tower.element[1].conc_mass[0].mass, 100.0);
    EXPECT_EQ(tower.element[1].conc_mass[1].mass, 200.0);
    EXPECT_EQ(tower.element[3].conc_mass[0].mass, 400.0);
    for (const auto* m : {&tower.element[1].conc_mass[0], &tower.element[3].conc_mass[0]}) EXPECT_EQ(m->zrel, 1.0);
    // The offset and inertia turned into the element frame: the element frame
    // in body coordinates is the multibody element's own frame.
    const matrix3 q = turbine.model().structure.bodies[0].elements[1].geometry.element_frame;
    const element_mass_type& first = tower.element[1].conc_mass[0];
    EXPECT_NEAR((first.position - q.transpose() * vector3(0.1, 0.2, 0.3)).norm(), 0.0, 1e-12);
    matrix3 j = vector3(1.0, 2.0, 3.0).asDiagonal();
    const matrix3 turned = q.transpose() * j * q;
    EXPECT_NEAR(first.inertia[0], turned(0, 0), 1e-12);
    EXPECT_NEAR(first.inertia[1], turned(1, 1), 1e-12);
    EXPECT_NEAR(first.inertia[2], turned(2, 2), 1e-12);
    EXPECT_NEAR(first.inertia[3], turned(0, 1), 1e-12);
    // Shaft masses on nodes 1 and 2: both on its element, at its two ends.
    const element_type& shaft = result.model->substructure(2).body[0].element[0];
    ASSERT_EQ(shaft.nconc, 2);
    EXPECT_EQ(shaft.conc_mass[0].zrel, 0.0);
    EXPECT_EQ(shaft.conc_mass[1].zrel, 1.0);
    EXPECT_EQ(shaft.conc_mass[0].inertia[2], 500.0);
}

// A tower mass given with products of inertia, the mass of four points
// about its centre: the file's products are the sums m x y, m x z, m y z
// (the multibody library puts them negated into its inertia tensor). Both
// the multibody body and the linear model's element hold the tensor of the
// points: the kinetic energy of the mass turning at w, 1/2 w.J w, is that of
// the four points, sum 1/2 m |w x r|^2, about any axis.
TEST(SubstructureBuild, ProductsOfInertiaGiveTheKineticEnergyOfTheMass) {
    const std::array<vector3, 4> points{vector3(0.3, 0.2, 0.1), vector3(-0.3, -0.2, -0.1), vector3(0.1, -0.4, 0.2),
                                        vector3(-0.1, 0.4, -0.2)};
    const double m = 25.0;
    double ixx = 0, iyy = 0, izz = 0, pxy = 0, pxz = 0, pyz = 0;
    for (const vector3& r : points) {
        ixx += m * (r.y() * r.y() + r.z() * r.z());
        iyy += m * (r.x() * r.x() + r.z() * r.z());
        izz += m * (r.x() * r.x() + r.y() * r.y());
        pxy += m * r.x() * r.y();
        pxz += m * r.x() * r.z();
        pyz += m * r.y() * r.z();
    }
    ASSERT_NE(pxy, 0.0);
    ASSERT_NE(pxz, 0.0);
    ASSERT_NE(pyz, 0.0);
    std::ostringstream line;
    line.precision(17);
    line << "concentrated_mass 3 0.1 0.2 0.3 " << 4 * m << " " << ixx << " " << iyy << " " << izz << " " << pxy << " "
         << pxz << " " << pyz << " ;";
    fixture_turbine turbine(
        [&](std::string text) { return replace_once(text, "concentrated_mass 3 0.1 0.2 0.3 100.0 1.0 2.0 3.0 ;", line.str()); });
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const element_mass_type& placed = result.model->substructure(1).body[0].element[1].conc_mass[0];
    ASSERT_EQ(placed.mass, 4 * m);
    // The linear model holds the tensor in the element frame.
    const matrix3 q = turbine.model().structure.bodies[0].elements[1].geometry.element_frame;
    matrix3 element_tensor;
    element_tensor << placed.inertia[0], placed.inertia[3], placed.inertia[4], placed.inertia[3], placed.inertia[1],
        placed.inertia[5], placed.inertia[4], placed.inertia[5], placed.inertia[2];
    const matrix3 linear = q * element_tensor * q.transpose();
    const auto& masses = turbine.model().structure.bodies[0].concentrated_masses;
    const auto found = std::find_if(masses.begin(), masses.end(), [&](const auto& c) { return c.mass == 4 * m; });
    ASSERT_NE(found, masses.end());
    const matrix3 multibody_tensor = found->inertia;
    for (const vector3& w : {vector3(1, 0, 0), vector3(0, 1, 0), vector3(0, 0, 1), vector3(1, 1, 0), vector3(1, 0, -1),
                             vector3(0, 1, 1), vector3(0.3, -0.7, 0.5)}) {
        double energy = 0.0;
        for (const vector3& r : points) energy += 0.5 * m * w.cross(r).squaredNorm();
        EXPECT_NEAR(0.5 * w.dot(linear * w), energy, 1e-12 * energy) << w.transpose();
        EXPECT_NEAR(0.5 * w.dot(multibody_tensor * w), energy, 1e-12 * energy) << w.transpose();
    }
}

TEST(SubstructureBuild, ShaftMassSlightlyOffAxisymmetryPasses) {
    fixture_turbine turbine;
    auto& shaft = multibody::find_main_body(*turbine.model().topology, "shaft");
    shaft.concentrated_masses[1].products[0] = 1e-7;
    EXPECT_NE(translate(turbine.model(), turbine.settings()).model, nullptr);
}

// The example's generator on its shaft, tilted 5 degrees, the nacelle yawed
// 8 degrees: turned into the element frame, an inertia about the shaft axis
// alone leaves round-off of its size times eps in the entries that must
// vanish. Any inertia about the
// axis opens; one that differs about the two cross axes by 0.1 % of its
// size, or has such a product of inertia, is refused.
TEST(SubstructureBuild, ShaftMassSymmetryIsCheckedRelativeToTheSizeOfItsInertia) {
    struct row {
        const char* inertia;  // Ixx Iyy Izz, then the products if any
        bool opens;
    };
    const row rows[] = {
        {"0.0 0.0 5.025497e+06", true},
        {"0.0 0.0 1.0e+12", true},
        {"0.0 0.0 5.0e+12", true},
        {"2.0e+11 2.0e+11 1.0e+12", true},
        {"1.0e+09 0.0 1.0e+12", false},
        // (A product of inertia needs cross moments at least as large to be an inertia at all.)
        {"2.0e+09 2.0e+09 1.0e+12 1.0e+09 0.0 0.0", false},
        {"0.0 1.0e-5 10.0", false},  // small inertias keep the absolute 1e-6
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.inertia);
        k2test::scratch_dir dir;
        testing::copy_example(dir.path());
        std::string text = k2test::read_file(testing::example_dir / "turbine_5mw.kmf");
        text = replace_once(text, "concentrated_mass 1 0.0 0.0 0.0 0.0 0.0 0.0 5.025497e+06 ;",
                            std::string("concentrated_mass 1 0.0 0.0 0.0 0.0 ") + r.inertia + " ;");
        text = replace_once(text, "body2 towertop 1 ;\n      body2_eulerang 0.0 0.0 0.0 ;",
                            "body2 towertop 1 ;\n      body2_eulerang 0.0 0.0 8.0 ;");
        dir.write("turbine_5mw.kmf", text);
        testing::opened_model opened = testing::open_model(dir.path(), "turbine_5mw.kmf");
        k2test::cwd_guard cwd(dir.path());
        const auto result = translate(*opened.model, opened.settings);
        const bool refused = std::find(result.log.begin(), result.log.end(),
                                       "Error: The concentrated mass on shaft must axis-symmetric.") != result.log.end();
        EXPECT_EQ(result.model != nullptr, r.opens);
        EXPECT_EQ(refused, !r.opens);
    }
}

TEST(SubstructureBuild, OperationalPointsTurnTheBladeByTheirPitch) {
    fixture_turbine turbine;
    const auto points = point_table({{5.0, 0.0, 1.0}, {10.0, -0.2, 1.2}});
    const auto result = translate(turbine.model(), turbine.settings(), points);
    ASSERT_NE(result.model, nullptr);
    const linear_model& lm = *result.model;
    EXPECT_EQ(lm.nop, 2);
    EXPECT_EQ(lm.structural_matrices.size(), 3u);
    const auto& rotor = lm.substructure(3);
    ASSERT_EQ(rotor.state.size(), 3u);
    const matrix3 blade = rotor.body[1].relative_triad;
    EXPECT_EQ(rotor.state[1].body[1].relative_triad, blade * numerics::rot3_matrix(0.0));
    EXPECT_NEAR((rotor.state[2].body[1].relative_triad - blade * numerics::rot3_matrix(-0.2)).norm(), 0.0, 1e-15);
    // A straight blade turned about its own axis keeps its tip.
    EXPECT_NEAR((rotor.state[2].tip_position - rotor.state[0].tip_position).norm(), 0.0, 1e-12);
    EXPECT_NEAR(rotor.state[0].rotor_radius, 3.5, 1e-12);
    // Geometry is copied; the rotor fields are the points' own.
    EXPECT_EQ(rotor.state[1].rotor_speed, 1.0);
    EXPECT_EQ(rotor.state[2].pitch, -0.2);
    EXPECT_EQ(lm.substructure(1).state[2].body[0].element[3].position, lm.substructure(1).state[0].body[0].element[3].position);
}

TEST(SubstructureBuild, NoOperationalPointsGiveTheReferenceStateOnly) {
    fixture_turbine turbine;
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    EXPECT_EQ(result.model->nop, 0);
    for (int s = 1; s <= 3; ++s) EXPECT_EQ(result.model->substructure(s).state.size(), 1u);
    EXPECT_EQ(result.model->structural_matrices.size(), 1u);
}

TEST(SubstructureBuild, AddedMassOfASplitMainBodyGoesOntoEachBodysElements) {
    // The tower cut into two bodies of two elements each; each body's added
    // mass (reference rows first) has its own elastic block.
    fixture_turbine turbine(
        [](std::string text) { return replace_once(text, "nbodies     1 ;\n    node_distribution uniform 5", "nbodies     2 ;\n    node_distribution uniform 5"); });
    auto& bodies = turbine.model().structure.bodies;
    ASSERT_EQ(bodies[0].name.substr(0, 5), "tower");
    ASSERT_EQ(bodies[0].elements.size(), 2u);
    ASSERT_EQ(bodies[1].elements.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        const Eigen::Index n = bodies[static_cast<std::size_t>(b)].n_dofs;
        Eigen::MatrixXd added = Eigen::MatrixXd::Zero(n, n);
        for (Eigen::Index i = 0; i < n; ++i) added(i, i) = (b + 1) * 100.0 + static_cast<double>(i);
        bodies[static_cast<std::size_t>(b)].added_mass = added;
    }
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const body_type& tower = result.model->substructure(1).body[0];
    EXPECT_EQ(tower.nelem, 4);
    ASSERT_TRUE(is_true(tower.has_added_mass));
    ASSERT_EQ(tower.added_mass.rows(), 24);
    for (Eigen::Index i = 0; i < 12; ++i) {
        EXPECT_EQ(tower.added_mass(i, i), 100.0 + 6 + static_cast<double>(i));
        EXPECT_EQ(tower.added_mass(12 + i, 12 + i), 200.0 + 6 + static_cast<double>(i));
    }
    EXPECT_EQ(tower.added_mass.block(0, 12, 12, 12).norm(), 0.0);
}

// A main body that no substructure names is left out of the linear model: a
// warning names it and what joins it to the substructures. The example's
// other blades and their hubs are the blade the linear model repeats and are
// not warned; neither is anything of the intact example.
TEST(SubstructureBuild, MainBodiesLeftOutAreWarned) {
    const std::string head = " *** WARNING *** Main body ";
    const std::string tail = ": the linear model leaves it out";
    const std::string in_none = " is in no substructure of the korvalin2 block, ";
    // An extra main body after the blades, placed on the tower top; `joint`
    // goes into the constraint sub-block.
    const auto extra_body = [](const std::string& joint) {
        return std::vector<std::pair<std::string, std::string>>{
            {"  begin orientation ;\n",
             "  begin main_body ;\n    name        extra ;\n    copy_main_body towertop ;\n  end main_body ;\n"
             "  begin orientation ;\n    begin relative ;\n      body1 tower last ;\n      body2 extra 1 ;\n"
             "      body2_eulerang 0.0 0.0 0.0 ;\n    end relative ;\n"},
            {"  end constraint ;\n", joint + "  end constraint ;\n"}};
    };
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> edits;
        std::vector<std::string> lines;
    } cases[] = {
        {"intact", {}, {}},
        {"tower", {{"    main_body tower ;\n", ""}},
         {head + "tower" + in_none + "though a constraint joins it to main body towertop (ground_fixed_substructure)" +
          tail}},
        {"towertop", {{"    main_body towertop ;\n", ""}},
         {head + "towertop" + in_none +
          "though constraints join it to main bodies tower (ground_fixed_substructure), shaft "
          "(rotating_axissym_substructure)" +
          tail}},
        {"hub1", {{"    main_body hub1 ;\n", ""}},
         {head + "hub1" + in_none +
          "though constraints join it to main bodies shaft (rotating_axissym_substructure), blade1 "
          "(rotating_threebladed_substructure)" +
          tail}},
        {"an extra body joined to none", extra_body(""),
         {head + "extra" + in_none + "and no constraint joins it to a main body of a substructure" + tail}},
        {"an extra body on the tower top",
         extra_body("    begin fix1 ;\n      body1 tower last ;\n      body2 extra 1 ;\n    end fix1 ;\n"),
         {head + "extra" + in_none + "though a constraint joins it to main body tower (ground_fixed_substructure)" +
          tail}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        k2test::scratch_dir dir;
        testing::copy_example(dir.path());
        std::string text = k2test::read_file(dir.path() / "turbine_5mw.kmf");
        for (const auto& [from, to] : c.edits) text = replace_once(text, from, to);
        dir.write("turbine_5mw.kmf", text);
        auto opened = testing::open_model(dir.path(), "turbine_5mw.kmf");
        const auto result = translate(*opened.model, opened.settings);
        std::vector<std::string> warnings;
        for (const std::string& line : result.log) {
            if (line.find("no substructure") != std::string::npos) warnings.push_back(line);
        }
        EXPECT_EQ(warnings, c.lines);
    }
}

}  // namespace
}  // namespace computation
