#include "multibody/output/aero/section_twist.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "multibody/body/c2_def.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace {

// A straight blade centre line along z, 30 m, whose twist falls linearly from
// 0 at the root to -0.3 rad at the tip (Akima reproduces a straight line).
multibody::topology_type blade_topology() {
    multibody::topology_type topology;
    multibody::main_body_type& blade = topology.main_bodies.emplace_back();
    blade.name = "blade1";
    auto c2 = std::make_shared<multibody::c2_def_type>();
    c2->nsec = 4;
    for (int i = 0; i < 4; ++i) {
        multibody::c2_section_type section;
        section.position = Eigen::Vector3d(0.0, 0.0, 10.0 * i);
        section.twist = -0.1 * i;
        section.defined = true;
        c2->sec.push_back(section);
    }
    blade.c2_def = c2;
    topology.n_main_bodies = 1;
    return topology;
}

multibody::aero_blade_type blade_sections(std::initializer_list<double> distances) {
    multibody::aero_blade_type blade;
    for (const double d : distances) {
        multibody::aero_section_type& section = blade.sections.emplace_back();
        section.distance = d;
    }
    blade.nsec = static_cast<std::int32_t>(blade.sections.size());
    return blade;
}

TEST(SectionTwist, TwistOfTheLinkedCentreLineAtTheRelativeRadius) {
    auto topology = blade_topology();
    multibody::aero_input_type input;
    input.blade_links = {{1, "blade1"}, {1, "blade_c2_def"}};
    // Sections at 0, 7.5, 15 and 24 m of a 24 m aerodynamic span: s = 0, 0.3125, 0.625, 1.
    const auto blade = blade_sections({0.0, 7.5, 15.0, 24.0});
    const double expected[] = {0.0, -0.09375, -0.1875, -0.3};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NEAR(multibody::section_centre_line_twist(topology, input, blade, 1, i), expected[i - 1], 1e-12) << i;
    }
    // Outside the records: 0, nothing read.
    EXPECT_EQ(multibody::section_centre_line_twist(topology, input, blade, 3, 1), 0.0);
    EXPECT_EQ(multibody::section_centre_line_twist(topology, input, blade, 1, 5), 0.0);
    // A blade given by blade_c2_def names no main body: the lookup stops the run.
    numerics::log_capture capture;
    EXPECT_THROW(multibody::section_centre_line_twist(topology, input, blade, 2, 1), numerics::model_error);
    EXPECT_TRUE(capture.contains("*** ERROR *** Main body not found, name: blade_c2_def"));
}

}  // namespace
