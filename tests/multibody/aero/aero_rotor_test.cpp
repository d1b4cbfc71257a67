/*
 * Checks the paired input and rotor lists of the aero model: appending returns a reference to a
 * new default element, and lookup by name returns a pointer into the list, or null with one logged
 * error line.
 */
#include "multibody/aero/aero_rotor.hpp"

#include <gtest/gtest.h>

#include "numerics/log.hpp"

namespace {

TEST(AeroLists, AppendKeepsEarlierElementsAndStartsFromDefaults) {
    multibody::aero_lists lists;
    auto& first = multibody::append_aero_input(lists);
    first.name = "a";
    first.blade_links.resize(3);
    auto& rotor = multibody::append_aero_rotor(lists);
    EXPECT_EQ(rotor.name, "");
    EXPECT_EQ(rotor.nblades, 0);
    EXPECT_EQ(rotor.rotor_frame, Eigen::Matrix3d::Zero());
    rotor.name = "a";
    // Forty further appends would make a contiguous array reallocate and leave `first` dangling,
    // so the address check below needs this many.
    for (int k = 0; k < 40; ++k) {
        multibody::append_aero_input(lists);
        multibody::append_aero_rotor(lists);
    }
    // References from an append stay valid; contents are kept.
    EXPECT_EQ(&lists.inputs[0], &first);
    EXPECT_EQ(first.blade_links.size(), 3u);
    // Appended after `first` was filled in, so defaults here show that nothing carries over from
    // earlier elements.
    const auto& fresh = lists.inputs.back();
    EXPECT_EQ(fresh.nazi, 16);
    EXPECT_EQ(fresh.perform_gamma_filter, 1);
    EXPECT_EQ(fresh.induction_method + fresh.aerocalc_method + fresh.dynstall_method + fresh.tiploss_method, 0);
    EXPECT_FALSE(fresh.aero_distribution || fresh.output_profile_coef_filename || fresh.dynstall_bv ||
                 fresh.dynstall_rjt || fresh.dynstall_vantrel || fresh.fw || fresh.nw || fresh.act);
    EXPECT_EQ(lists.max_rotor_diameter, 400.0);
}

TEST(AeroLists, LookupsByName) {
    multibody::aero_lists lists;
    numerics::log_capture log;
    EXPECT_EQ(multibody::find_aero_rotor(lists, "main"), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{" *** ERROR *** Aero rotor main not found"});

    // The second "main" lands at index 2, so a search returning the last match would fail the
    // checks for index 0.
    for (const char* name : {"main", "upstream", "main"}) {
        multibody::append_aero_input(lists).name = name;
        multibody::append_aero_rotor(lists).name = name;
    }
    // Drops the line from the failed lookup above, so the later empty-log check covers just the
    // successful ones.
    log.clear();
    // Trailing blanks do not count; two rotors of one name give the first.
    EXPECT_EQ(multibody::find_aero_rotor(lists, "main   "), &lists.rotors[0]);
    EXPECT_EQ(multibody::find_aero_input(lists, "main"), &lists.inputs[0]);
    EXPECT_EQ(multibody::find_aero_input(lists, "upstream"), &lists.inputs[1]);
    EXPECT_TRUE(log.lines().empty());
    // Case matters in names, and a missing input is reported with the same "Aero rotor" wording as
    // a missing rotor.
    EXPECT_EQ(multibody::find_aero_input(lists, "Main"), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{" *** ERROR *** Aero rotor Main not found"});
}

}  // namespace
