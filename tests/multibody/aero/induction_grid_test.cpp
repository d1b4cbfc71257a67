#include "multibody/aero/induction_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "induction_test_rotor.hpp"
#include "multibody/aero/bem_wake.hpp"
#include "multibody/aero/near_wake.hpp"
#include "multibody/aero/rotor_induction.hpp"
#include "multibody/aero/vawt_inflow.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

using induction_test::pi;

std::shared_ptr<multibody::act_table_type> act_file(const std::string& name) {
    auto table = std::make_shared<multibody::act_table_type>();
    table->filename = (k2test::fixtures_dir() / "induction" / name).string();
    numerics::log_capture quiet;
    multibody::read_act_file(*table);
    return table;
}

std::vector<double> even_radii(int n, double tip) {
    std::vector<double> r;
    for (int k = 1; k <= n; ++k) r.push_back(tip * k / n);
    return r;
}

TEST(InductionGrid, LowpassStep) {
    // A time constant of 0 passes the input through, whatever the step.
    multibody::lowpass_state_type pass;
    EXPECT_EQ(multibody::lowpass_step(true, 0.02, pass, 3.0), 3.0);
    EXPECT_EQ(multibody::lowpass_step(true, 0.02, pass, -1.5), -1.5);
    EXPECT_EQ(multibody::lowpass_step(true, 0.0, pass, 7.0), 7.0);
    // The first step starts at the input; then y = y_prev c + x (1 - c).
    multibody::lowpass_state_type f;
    f.time_constant = 0.1;
    EXPECT_EQ(multibody::lowpass_step(true, 0.02, f, 2.0), 2.0);
    const double c = std::exp(-0.2);
    EXPECT_DOUBLE_EQ(multibody::lowpass_step(true, 0.02, f, 0.0), 2.0 * c);
    // Within a step every evaluation starts from the committed value.
    EXPECT_DOUBLE_EQ(multibody::lowpass_step(false, 0.02, f, 1.0), 2.0 * c + (1.0 - c));
    // A zero step holds the value.
    EXPECT_DOUBLE_EQ(multibody::lowpass_step(true, 0.0, f, 100.0), 2.0 * c + (1.0 - c));
}

TEST(InductionGrid, LayoutDefaultsAndStates) {
    auto rotor = induction_test::make_rotor(3, even_radii(20, 40.0), 40.0, 1.0);
    // Blade 2 carries fewer sections: the stations follow blade 1.
    rotor.blades[1].nsec = 18;
    rotor.blades[1].sections.resize(18);
    multibody::aero_input_type input;
    input.nazi = 32;  // plays no part
    input.fw = std::make_shared<multibody::inflow_filter_type>();
    input.fw->weight = 0.3;
    input.fw->coefficients = {1, 2, 3, 4};
    numerics::log_capture log;
    multibody::init_bem_induction(rotor, input);
    EXPECT_EQ(log.lines(), std::vector<std::string>{" Initialization of rotor induction"});

    // The model file's far wake stays; the near wake gets its default.
    EXPECT_EQ(input.fw->weight, 0.3);
    EXPECT_EQ(input.fw->coefficients, (std::array<double, 4>{1, 2, 3, 4}));
    ASSERT_TRUE(input.nw);
    EXPECT_EQ(input.nw->weight, 0.6);
    EXPECT_EQ(input.nw->coefficients, (std::array<double, 4>{0.0, -0.4783, 0.1025, 0.6125}));
    EXPECT_EQ(input.fw->time_constants.size(), 20u);
    EXPECT_EQ(input.nw->time_constants.size(), 20u);

    ASSERT_TRUE(rotor.induction && rotor.induction->grid);
    const auto& grid = *rotor.induction->grid;
    EXPECT_EQ(grid.nradial, 20);
    EXPECT_EQ(grid.nazimuth, 16);
    EXPECT_EQ(grid.points.size(), 320u);
    EXPECT_TRUE(grid.relative_radius.empty());
    EXPECT_EQ(grid.ramp_times, (std::array<double, 4>{1.0, 2.0, 9.0, 10.0}));
    // Azimuths from wrap_angle((i - 1) pi / 8): (9) is pi, (10) is -7 pi / 8.
    EXPECT_DOUBLE_EQ(grid.azimuth[8], pi);
    EXPECT_DOUBLE_EQ(grid.azimuth[9], -7.0 * pi / 8.0);
    // 15 pi / 8 - 2 pi: the wrap costs a few units in the last place.
    EXPECT_NEAR(grid.azimuth[15], -pi / 8.0, 1e-14);
    for (int i = 1; i <= 16; ++i) EXPECT_NEAR(grid.azimuth_positive[i - 1], (i - 1) * pi / 8.0, 1e-14) << i;
    for (const auto& p : grid.points) {
        EXPECT_TRUE(p.far_axial.first && p.far_tangential.first && p.far_radial.first);
        EXPECT_TRUE(p.near_axial.first && p.near_tangential.first && p.near_radial.first);
        EXPECT_FALSE(p.act_table);
        EXPECT_EQ(p.a, 0.0);
        EXPECT_EQ(p.act_coefficients, (std::array<double, 4>{}));
    }
    // Per-section states follow each blade's own count; the bound circulation
    // has the stations 0..n per blade.
    ASSERT_EQ(rotor.induction->section_states.size(), 3u);
    EXPECT_EQ(rotor.induction->section_states[0].size(), 20u);
    EXPECT_EQ(rotor.induction->section_states[1].size(), 18u);
    EXPECT_TRUE(rotor.induction->section_states[1][17]->transform.isZero(0.0));
    ASSERT_EQ(grid.bound_circulation.size(), 3u);
    EXPECT_EQ(grid.bound_circulation[0], std::vector<double>(21, 0.0));
}

TEST(InductionGrid, DefaultFiltersWithoutSubBlockAndTablesPerPoint) {
    auto rotor = induction_test::make_rotor(3, even_radii(4, 40.0), 40.0, 1.0);
    multibody::aero_input_type input;
    numerics::log_capture log;
    multibody::init_bem_induction(rotor, input);
    ASSERT_TRUE(input.fw && input.nw);
    EXPECT_EQ(input.fw->weight, 0.4);
    EXPECT_EQ(input.fw->coefficients, (std::array<double, 4>{0.0, -0.4751, 0.4101, 1.921}));
    EXPECT_EQ(input.nw->weight, 0.6);

    // "akima": every point has its own table with four splines over five knots.
    auto akima_rotor = induction_test::make_rotor(3, even_radii(4, 40.0), 40.0, 1.0);
    multibody::aero_input_type akima_input;
    akima_input.act = act_file("akima5.act");
    multibody::init_bem_induction(akima_rotor, akima_input);
    const auto& akima_grid = *akima_rotor.induction->grid;
    const auto* first_table = akima_grid.point(1, 1).act_table.get();
    for (const auto& p : akima_grid.points) {
        ASSERT_TRUE(p.act_table);
        EXPECT_EQ(p.act_table->rows, akima_input.act->rows);  // rows shared, not copied
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(p.act_table->knots[j].size(), 5u);
            EXPECT_EQ(p.act_table->splines[j].size(), 20u);
        }
    }
    EXPECT_NE(akima_grid.point(2, 1).act_table.get(), first_table);

    // "linear": the same rows, no splines.
    auto linear_rotor = induction_test::make_rotor(3, even_radii(4, 40.0), 40.0, 1.0);
    multibody::aero_input_type linear_input;
    linear_input.act = act_file("linear3.act");
    multibody::init_bem_induction(linear_rotor, linear_input);
    for (const auto& p : linear_rotor.induction->grid->points) {
        ASSERT_TRUE(p.act_table);
        EXPECT_EQ(p.act_table->rows, linear_input.act->rows);
        EXPECT_EQ(p.act_table->interpolation, "linear");
        EXPECT_TRUE(p.act_table->knots[0].empty());
    }

    // A blade 1 without sections has no stations: refused.
    multibody::aero_rotor_type bare;
    bare.blades.resize(1);
    multibody::aero_input_type bare_input;
    EXPECT_THROW(multibody::init_bem_induction(bare, bare_input), numerics::model_error);
}

// The coefficients of a station, the same at all 16 azimuths.
std::array<double, 4> station(const multibody::aero_rotor_type& rotor, int j) {
    const auto& grid = *rotor.induction->grid;
    for (int i = 2; i <= 16; ++i) EXPECT_EQ(grid.point(i, j).act_coefficients, grid.point(1, j).act_coefficients);
    return grid.point(1, j).act_coefficients;
}

TEST(InductionGrid, InterpolationOntoPlacedStations) {
    // Stations at r/R 0.25, 0.5, 0.75 and 1.2 of a 60 m rotor; blade 1's
    // sections also sit off the rotor plane along the axis, which plays no part.
    const std::vector<double> radii{15.0, 30.0, 45.0, 72.0};
    auto rotor = induction_test::make_rotor(3, radii, 60.0, 1.0);
    for (auto& s : rotor.blades[0].sections) s.global_position()(1) = 7.0;
    multibody::aero_input_type input;
    input.act = act_file("linear3.act");  // rows at 0, 0.5, 1
    numerics::log_capture log;
    multibody::init_bem_induction(rotor, input);
    multibody::setup_induction_interpolation(rotor);
    const auto& grid = *rotor.induction->grid;
    ASSERT_EQ(grid.relative_radius.size(), 4u);
    EXPECT_DOUBLE_EQ(grid.relative_radius[1], 0.5);
    const auto row = [&](int m) { return (*input.act->rows)[static_cast<std::size_t>(m - 1)]; };
    const struct {
        int station;
        double r;  // where the line through rows m - 1, m is evaluated
        int m;
    } cases[] = {{1, 0.25, 2}, {2, 0.5, 2}, {3, 0.75, 3}, {4, 1.2, 3}};
    for (const auto& c : cases) {
        const auto k = station(rotor, c.station);
        for (int j = 0; j < 4; ++j) {
            const double t = (c.r - row(c.m - 1)[0]) / (row(c.m)[0] - row(c.m - 1)[0]);
            EXPECT_NEAR(k[j], row(c.m - 1)[j + 1] + t * (row(c.m)[j + 1] - row(c.m - 1)[j + 1]), 1e-15)
                << c.station << " " << j;
        }
    }
    // Station 2 sits on row 2 and takes it exactly.
    EXPECT_EQ(station(rotor, 2), (std::array<double, 4>{row(2)[1], row(2)[2], row(2)[3], row(2)[4]}));

    // A later call changes nothing, even when the blades have moved.
    for (auto& s : rotor.blades[0].sections) s.global_position() *= 0.5;
    const auto before = station(rotor, 3);
    multibody::setup_induction_interpolation(rotor);
    EXPECT_DOUBLE_EQ(grid.relative_radius[1], 0.5);
    EXPECT_EQ(station(rotor, 3), before);
}

TEST(InductionGrid, BuiltInAndAkimaCoefficients) {
    auto rotor = induction_test::make_rotor(2, {0.0, 10.0, 25.0, 40.0}, 40.0, 1.0);
    multibody::aero_input_type input;
    numerics::log_capture log;
    multibody::init_bem_induction(rotor, input);
    multibody::setup_induction_interpolation(rotor);
    for (int j = 1; j <= 4; ++j) {
        EXPECT_EQ(station(rotor, j), (std::array<double, 4>{0.0, 0.24604, 0.058593, 0.088251}));
    }
    // A section on the axis gets the smallest relative radius.
    EXPECT_EQ(rotor.induction->grid->relative_radius[0], static_cast<double>(0.0001f));

    // Akima passes through its rows: stations on the knots take the rows.
    auto akima = induction_test::make_rotor(3, {10.0, 20.0, 30.0, 40.0}, 40.0, 1.0);
    multibody::aero_input_type akima_input;
    akima_input.act = act_file("akima5.act");
    multibody::init_bem_induction(akima, akima_input);
    multibody::setup_induction_interpolation(akima);
    for (int j = 1; j <= 4; ++j) {
        const auto& row = (*akima_input.act->rows)[static_cast<std::size_t>(j)];
        const auto k = station(akima, j);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(k[c], row[c + 1], 1e-14) << j << " " << c;
    }
}

// The linear-model translation sets the grid up right after the model is
// read, before any section has a global position: the stations then take
// their radii from the initial geometry, so a radially varying table is not
// collapsed onto its root row.
TEST(InductionGrid, UnplacedRotorTakesRadiiFromItsGeometry) {
    auto rotor = induction_test::make_rotor(3, {10.0, 20.0, 30.0, 40.0}, 40.0, 1.0);
    rotor.rotor_frame.setZero();
    for (auto& blade : rotor.blades) {
        for (auto& s : blade.sections) s.global_position().setZero();
    }
    multibody::aero_input_type input;
    input.act = act_file("linear3.act");
    numerics::log_capture log;
    multibody::init_bem_induction(rotor, input);
    multibody::setup_induction_interpolation(rotor);
    const auto& grid = *rotor.induction->grid;
    EXPECT_EQ(grid.relative_radius, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    const auto& rows = *input.act->rows;
    // r/R 0.25: the mean of rows 1 and 2; r/R 1: row 3.
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(station(rotor, 1)[j], 0.5 * (rows[0][j + 1] + rows[1][j + 1]), 1e-15);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(station(rotor, 4)[j], rows[2][j + 1]);
    EXPECT_NE(station(rotor, 4), station(rotor, 1));
}

// The induction dispatch builds each model's records.
TEST(InductionGrid, DispatchBuildsTheModels) {
    numerics::log_capture log;
    auto bem = induction_test::make_rotor(3, {10.0, 20.0, 30.0}, 30.0, 1.0);
    multibody::aero_input_type bem_input;
    bem_input.induction_method = 1;
    multibody::init_rotor_induction(bem, bem_input);
    ASSERT_TRUE(bem.induction && bem.induction->grid);
    EXPECT_EQ(bem.induction->grid->points.size(), 48u);
    EXPECT_FALSE(bem.induction->near_wake || bem.induction->vawt_inflow);
    multibody::setup_rotor_induction(bem, bem_input);
    EXPECT_EQ(bem.induction->grid->relative_radius.size(), 3u);

    // Near wake: grid and near-wake record; the near-wake inflow filter is
    // detached after the grid gave it its default, the far-wake one stays.
    auto nw = induction_test::make_rotor(3, {10.0, 20.0, 30.0}, 30.0, 1.0);
    multibody::aero_input_type nw_input;
    nw_input.induction_method = 2;
    nw_input.tiploss_method = 1;
    multibody::init_rotor_induction(nw, nw_input);
    ASSERT_TRUE(nw.induction && nw.induction->grid && nw.induction->near_wake);
    EXPECT_EQ(nw_input.tiploss_method, 0);
    EXPECT_FALSE(nw_input.nw);
    ASSERT_TRUE(nw_input.fw);
    EXPECT_EQ(nw_input.fw->weight, 0.4);

    auto vawt = induction_test::make_rotor(2, {10.0, 20.0}, 20.0, 1.0);
    multibody::aero_input_type vawt_input;
    vawt_input.induction_method = 3;
    multibody::init_rotor_induction(vawt, vawt_input);
    ASSERT_TRUE(vawt.induction && vawt.induction->vawt_inflow);
    EXPECT_FALSE(vawt.induction->grid);
    EXPECT_EQ(log.count("Initialization of rotor induction"), 3);
}

}  // namespace
