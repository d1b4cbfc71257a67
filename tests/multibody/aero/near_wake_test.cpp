/*
 * Feeds short command texts to the near-wake reader and runs the near-wake update on a small rotor
 * built by hand. The reader tests compare the switch it stores and the lines it logs, for accepted
 * and refused input. For the update, a fixture creates the induction record, then the near-wake
 * data, and fills in the circulation and flow values that the update works from. The update
 * changes its rotor in place: it smooths the bound circulation and adds to the sections' induced
 * velocity, so runs that are compared each need their own rotor.
 */
#include "multibody/aero/near_wake.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "induction_test_rotor.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/command_text.hpp"
#include "support/test_support.hpp"

namespace {

using induction_test::pi;
using lines = std::vector<std::string>;

// Returns the lines logged while the sub-block is read. The word that opens the following command
// goes into next, or an empty string if nothing follows, which shows where the reader stopped.
// Values in input carry over from call to call.
lines read_text(const std::string& text, multibody::aero_input_type& input, std::string& next) {
    k2test::scratch_dir dir;
    dir.write("a.kmf", text);
    // The file is opened by its bare name, and the expected messages quote that name, so the
    // scratch directory must be the working directory. Declared after dir, the guard is destroyed
    // before it.
    k2test::cwd_guard cwd(dir.path());
    auto master = std::make_unique<multibody::command_file_type>();
    master->name = "a.kmf";
    EXPECT_TRUE(master->open());
    multibody::command_file_type* current = master.get();
    lines log;
    {
        numerics::log_capture capture;
        multibody::read_near_wake(current, input);
        log = capture.lines();
    }
    // A second capture keeps lines logged while looking for the next command out of the returned
    // log.
    numerics::log_capture rest;
    multibody::block_reader_state state;
    next.clear();
    if (state.next(current)) next = state.word(1);
    return log;
}

TEST(NearWake, SubBlock) {
    const std::string success = " Nearwake commands read with succes";
    std::string next;
    multibody::aero_input_type input;
    EXPECT_EQ(read_text("end ;\nnext ;\n", input, next), lines{success});
    EXPECT_EQ(input.perform_gamma_filter, 1);
    EXPECT_EQ(next, "next");

    EXPECT_EQ(read_text("perform_gamma_filter 0.7 ;\ngamma ;\nend ;\n", input, next),
              (lines{" *** ERROR *** Error in command line 2 Masterfile name: a.kmf - unknown command: gamma",
                     success}));
    // 0.7 tells truncation from rounding: rounding would give 1, the value already stored.
    EXPECT_EQ(input.perform_gamma_filter, 0);  // fraction dropped

    EXPECT_EQ(read_text("perform_gamma_filter 2.0 ;\nend ;\n", input, next), lines{success});
    EXPECT_EQ(input.perform_gamma_filter, 2);

    // A switch that is no whole number of the int32 range refuses the model at its line.
    for (const std::string word : {"yes", "2147483648"}) {
        // 2147483648 is 2^31, one more than the largest int32.
        SCOPED_TRACE(word);
        const auto log = k2test::refusal_lines("perform_gamma_filter " + word + " ;\nend ;\n", "a.kmf",
                                               [](multibody::command_file_type*& current) {
                                                   multibody::aero_input_type bad;
                                                   multibody::read_near_wake(current, bad);
                                               });
        // The log must hold the refusal alone, so no success line follows, unlike after an unknown
        // command. The parentheses around the conditional are needed because + binds tighter than
        // ?:.
        EXPECT_EQ(log, lines{" *** ERROR *** Error reading parameters in command line: perform_gamma_filter - the "
                             "switch " + word + (word == "yes" ? " is not a whole number" : " is above 2147483647") +
                             ". Line number: 1 Masterfile name: a.kmf"});
    }
}

// Three stations at r/R 0.1, 0.5, 1.0 of a 40 m rotor, three blades.
struct near_wake_rotor {
    multibody::aero_rotor_type rotor = induction_test::make_rotor(3, {4.0, 20.0, 40.0}, 40.0, 1.0);
    multibody::aero_input_type input;
    // circulation has four values for the three stations, and each blade gets the same ones.
    // init_near_wake comes after init_bem_induction, which sets up the induction record that it
    // extends.
    explicit near_wake_rotor(const std::vector<double>& circulation) {
        numerics::log_capture quiet;
        multibody::init_bem_induction(rotor, input);
        multibody::setup_induction_interpolation(rotor);
        multibody::init_near_wake(rotor);
        auto& grid = *rotor.induction->grid;
        grid.wind_speed = 10.0;
        // Omega r at Omega = 1 rad/s, so the speeds have the same numbers as the radii.
        grid.rotational_speed = {4.0, 20.0, 40.0};
        for (auto& g : grid.bound_circulation) g = circulation;
        for (auto& blade_states : rotor.induction->section_states) {
            for (auto& state : blade_states) state->transform.setIdentity();
        }
        for (auto& blade : rotor.blades) {
            for (auto& s : blade.sections) {
                s.relative_speed = 30.0;
                // A base that is not zero shows whether the update adds to the velocity or
                // overwrites it.
                s.induced_velocity = Eigen::Vector3d(0.5, -1.0, 0.0);
            }
        }
    }
};

TEST(NearWake, RecordAndGeometry) {
    near_wake_rotor r({0.0, 5.0, 8.0, 0.0});
    auto& nw = *r.rotor.induction->near_wake;
    EXPECT_EQ(nw.nstations, 3);
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            EXPECT_EQ(nw.decay(i, j, 1), 1.0);
            EXPECT_EQ(nw.decay(i, j, 2), 4.0);
            // This is the float nearest to 0.2265, widened to double; the literal 0.2265 would
            // fail the exact comparison.
            EXPECT_EQ(nw.weight(i, j, 1), 0.22649999459584555);
            EXPECT_EQ(nw.weight(i, j, 2), -0.059833332896232605);
        }
    }
    EXPECT_TRUE(nw.station_radius.empty() && nw.phi_factor.empty());

    multibody::update_near_wake(r.rotor, r.input, true, 0.02, 6.0);
    EXPECT_EQ(nw.station_radius, (std::vector<double>{4.0, 20.0, 40.0}));
    // Half the distance between the neighbours: (40 - 4) / 2 = 18 in the middle, (40 - 20) / 2 =
    // 10 at the tip, and 20 / 2 = 10 at the root, as if a neighbour lay on the axis.
    EXPECT_EQ(nw.station_width, (std::vector<double>{10.0, 18.0, 10.0}));
    // Outboard vortex (d = 16 >= 0) and a far inboard one (d = -36, |d| / r_j > 0.5).
    EXPECT_DOUBLE_EQ(nw.phi(1, 2), 1.0 / (pi / 4 * std::abs((16.0 / 40.0 + 1.0) * std::log(1.0 - 16.0 / 20.0))));
    // Here d = r_j - r_i, so 4 - 40 = -36 and the result is about 0.737. The factor 0.75 is what 1
    // + d / (2 r_j) gives at the limit |d| / r_j = 0.5.
    EXPECT_DOUBLE_EQ(nw.phi(3, 1), 1.0 / (pi / 4 * std::abs(0.75 * std::log(1.0 + 36.0 / 4.0))));

    // The circulation was smoothed in place: G1 = 0.25 G2 + 0.5 G1 + 0.25 G0,
    // then G2 with the smoothed G1.
    const auto& g = r.rotor.induction->grid->bound_circulation[0];
    EXPECT_DOUBLE_EQ(g[1], 4.5);
    // This gives 5.125. Smoothing from a copy would use the old 5.0 and give 5.25, so the check
    // fixes the order of the sweep.
    EXPECT_DOUBLE_EQ(g[2], 0.25 * 0.0 + 0.5 * 8.0 + 0.25 * 4.5);
    EXPECT_EQ(g[0], 0.0);
    // The end values stay out of the smoothing; the same formula would make this one about 1.28.
    EXPECT_EQ(g[3], 0.0);

    // Too few stations: refused.
    auto small = induction_test::make_rotor(3, {20.0}, 40.0, 1.0);
    multibody::aero_input_type input;
    numerics::log_capture log;
    multibody::init_bem_induction(small, input);
    EXPECT_THROW(multibody::init_near_wake(small), numerics::model_error);
}

TEST(NearWake, RampFilterSwitchAndZeroCirculation) {
    // Zero bound circulation adds nothing.
    near_wake_rotor zero({0.0, 0.0, 0.0, 0.0});
    multibody::update_near_wake(zero.rotor, zero.input, true, 0.02, 6.0);
    for (const auto& blade : zero.rotor.blades) {
        for (const auto& s : blade.sections) EXPECT_EQ(s.induced_velocity, Eigen::Vector3d(0.5, -1.0, 0.0));
    }

    // At 2.5 s the near-wake induction is half its unramped value.
    near_wake_rotor early({0.0, 5.0, 8.0, 0.0});
    // A second rotor is needed because an update changes both circulation and induced velocity, so
    // a second call on the first rotor would start from other values.
    near_wake_rotor late({0.0, 5.0, 8.0, 0.0});
    multibody::update_near_wake(early.rotor, early.input, true, 0.02, 2.5);
    multibody::update_near_wake(late.rotor, late.input, true, 0.02, 6.0);
    const Eigen::Vector3d base(0.5, -1.0, 0.0);
    for (int b = 0; b < 3; ++b) {
        for (int j = 0; j < 3; ++j) {
            const Eigen::Vector3d e = early.rotor.blades[b].sections[j].induced_velocity - base;
            const Eigen::Vector3d l = late.rotor.blades[b].sections[j].induced_velocity - base;
            // Without this, two updates that add nothing would pass the half-value checks.
            EXPECT_GT(l.norm(), 0.0);
            // The sums are taken on top of a base velocity of size 1: one
            // rounding of it is about 1e-16.
            EXPECT_NEAR(e(0), 0.5 * l(0), 1e-15);
            EXPECT_NEAR(e(1), 0.5 * l(1), 1e-15);
            EXPECT_EQ(e(2), 0.0);
        }
    }

    // perform_gamma_filter 0 leaves the circulation as it is.
    near_wake_rotor raw({0.0, 5.0, 8.0, 0.0});
    raw.input.perform_gamma_filter = 0;
    multibody::update_near_wake(raw.rotor, raw.input, true, 0.02, 6.0);
    EXPECT_EQ(raw.rotor.induction->grid->bound_circulation[1], (std::vector<double>{0.0, 5.0, 8.0, 0.0}));
}

}  // namespace
