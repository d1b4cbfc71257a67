/*
 * Builds a one-body tower model from command text and checks how the wind services place a tower
 * for its shadow. init_tower finds the main body by name and stores the start point and frame of
 * its centre line and the index of its first body. refresh_tower_placement then turns these
 * body-fixed values into global ones with the body's pose, so it needs a tower that init_tower has
 * filled. A name that matches no main body ends in a model_error instead.
 */
#include "multibody/model/wind_start.hpp"

#include <gtest/gtest.h>

#include <string>

#include "multibody/body/c2_def.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/model_text.hpp"

namespace {

// A beam whose centre line starts off its main-body origin and leans, placed
// turned in space.
k2test::opened_model open_leaning_beam() {
    std::string beam = k2test::beam_text("tower", 4, 20.0, 1);
    // Both strings must match the generated beam text character for character. On a miss find
    // returns npos, and replace then throws std::out_of_range.
    const std::string first = "sec 1 0.0 0.0 0.0 0.0 ;";
    const std::string second = "sec 2 0.0 0.0 20.000000 0.0 ;";
    beam.replace(beam.find(first), first.size(), "sec 1 0.5 -0.3 0.2 0.0 ;");
    // The line now runs from (0.5, -0.3, 0.2) to (2.5, -0.3, 20.0). The difference, (2.0, 0,
    // 19.8), is the direction the test expects at the start.
    beam.replace(beam.find(second), second.size(), "sec 2 2.5 -0.3 20.0 0.0 ;");
    const std::string text = k2test::newmark_text(0.27, 0.51, 0.01) + "begin new_kmf_structure ;\n" + beam +
                             "  begin orientation ;\n    begin base ;\n      body tower ;\n      inipos 1.0 2.0 3.0 ;\n"
                             "      body_eulerang 30.0 20.0 10.0 ;\n    end base ;\n  end orientation ;\n"
                             "end new_kmf_structure ;\nexit ;\n";
    k2test::opened_model opened = k2test::open_model_text(text, {k2test::beam_sections()});
    EXPECT_FALSE(opened.failed);
    return opened;
}

TEST(WindStart, TowerStandsAtTheCentreLineStartOfItsFirstBody) {
    auto opened = open_leaning_beam();
    multibody::multibody_model& model = *opened.model;
    multibody::tower_shadow_tower_type tower;
    tower.input = std::make_shared<multibody::tower_shadow_input_type>();
    tower.input->tower_main_body = "tower";
    const auto services = multibody::model_wind_services(model);
    numerics::log_capture capture;
    services.init_tower(tower, 4);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" Initialization of tower shadow jet 2 model"});

    auto& main_body = model.topology->main_bodies.front();
    Eigen::Vector3d p0;
    Eigen::Matrix3d frame;
    // Evaluated at the start of the curve, in body coordinates; the refreshed global placement is
    // compared with these two values.
    multibody::evaluate_c2_curve(*main_body.c2_def, 0.0, p0, frame);
    EXPECT_TRUE(tower.base_point.isApprox(Eigen::Vector3d(0.5, -0.3, 0.2), 1e-12));
    // The frame's third column is the centre line's direction at its start.
    EXPECT_TRUE(tower.c2_frame.col(2).isApprox(Eigen::Vector3d(2.0, 0.0, 19.8).normalized(), 1e-9));
    EXPECT_EQ(tower.body, main_body.body_indices.front());

    // The first refresh places it with the body's pose: base = origin + R0 p0.
    multibody::refresh_tower_placement(tower, 0.0, services.body_pose);
    const auto& body = model.structure.bodies[static_cast<std::size_t>(tower.body)];
    const Eigen::Vector3d origin = body.displacements.head<3>();
    EXPECT_TRUE(tower.tower_base.isApprox(origin + body.body_rotation_matrix * p0, 1e-12));
    EXPECT_TRUE(tower.tower_frame.isApprox(body.body_rotation_matrix * frame, 1e-12));
}

TEST(WindStart, UnknownTowerBodyStopsTheModel) {
    auto opened = open_leaning_beam();
    multibody::tower_shadow_tower_type tower;
    tower.input = std::make_shared<multibody::tower_shadow_input_type>();
    tower.input->tower_main_body = "mast";
    // The error is logged as well as thrown, so the capture has to exist before the call.
    numerics::log_capture capture;
    EXPECT_THROW(multibody::model_wind_services(*opened.model).init_tower(tower, 3), numerics::model_error);
    EXPECT_TRUE(capture.contains("*** ERROR *** Main body not found, name: mast"));
}

}  // namespace
