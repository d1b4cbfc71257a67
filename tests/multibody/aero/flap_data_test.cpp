#include "multibody/aero/flap_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dynstall_test_support.hpp"
#include "multibody/aero/dynstall_vantrel.hpp"

namespace {

using namespace dynstall_test;
using lines = std::vector<std::string>;

std::string reading_line(const std::string& name) {
    return "      Reading dynamic stall flap data from file: " + name;
}

// Header lines 1, 2, 4, 6 and 8 hold numbers and text that are never parsed.
std::string header(const std::string& alpha0, const std::string& daoa, const std::string& dbeta,
                   const std::string& rows) {
    return "flap data 1 2 3\n4 5 six\n" + alpha0 + "  rest of line 3\n99 x\n" + daoa + " x\n8\n" + dbeta +
           "\n12 13\n" + rows + "\n";
}

// The full grid with each coefficient a multiple of the row number r:
// steady Cl r, attached 2r, separated -r, Cd r/1000, Cm 3r, f_st r + 0.5.
// Row 1 runs over two lines and row 2 carries a ninth value (skipped).
std::string full_table() {
    std::string text = header("0.0", "6.1", "0.05", std::to_string(multibody::flap_table_rows));
    text.reserve(3'000'000);
    for (int r = 1; r <= multibody::flap_table_rows; ++r) {
        const int i = (r - 1) / 100, j = (r - 1) % 100 + 1;
        const std::string keys = std::to_string(-180 + i) + " " + std::to_string(j - 50);
        const std::string values = std::to_string(r) + " " + std::to_string(2 * r) + " " + std::to_string(-r) + " " +
                                   std::to_string(r / 1000.0) + " " + std::to_string(3 * r) + " " +
                                   std::to_string(r + 0.5);
        if (r == 1) {
            text += keys + "\n" + values + "\n";
        } else if (r == 2) {
            text += keys + " " + values + " 777\n";
        } else {
            text += keys + " " + values + "\n";
        }
    }
    return text;
}

TEST(FlapDataFile, FullTableAndBilinearLookup) {
    k2test::scratch_dir dir;
    dir.write("flap.dat", full_table());
    k2test::cwd_guard cwd(dir.path());
    multibody::flap_section_type flap;
    numerics::log_capture log;
    ASSERT_TRUE(multibody::read_flap_data_file("flap.dat", flap));
    EXPECT_EQ(log.lines(), lines{reading_line("flap.dat")});
    ASSERT_EQ(flap.n_rows, 36100);
    EXPECT_EQ(flap.alpha0, 0.0);
    EXPECT_EQ(flap.dcl_daoa, 6.1);
    EXPECT_EQ(flap.dcl_dbeta, 0.05);
    EXPECT_EQ(flap.row_key_1[0], -180.0);
    EXPECT_EQ(flap.row_key_2[0], -49.0);
    EXPECT_EQ(flap.cl_steady[1], 2.0);
    EXPECT_EQ(flap.f_static[36099], 36100.5);
    EXPECT_DOUBLE_EQ(flap.cd0, 18.05);  // Cd of row 18,050

    // alpha = beta = 0 is row 18,050 exactly; beta = 50 is the last flap node
    // of its angle block with weight 1.
    auto at = [&](double alpha, double beta) { return multibody::interpolate_flap_gradients(flap, alpha, beta); };
    const auto zero = at(0.0, 0.0);
    EXPECT_EQ(zero.cl_steady, 18050.0);
    EXPECT_EQ(zero.cl_attached, 36100.0);
    EXPECT_EQ(zero.cl_separated, -18050.0);
    EXPECT_EQ(zero.cd, 18.05);
    EXPECT_EQ(zero.cm, 54150.0);
    EXPECT_EQ(zero.f_static, 18050.5);
    EXPECT_EQ(at(0.0, 50.0).cl_steady, 18100.0);

    // Inside the grid the row number is 100 (d + 180) + (beta + 50), linear in
    // both angles, so the bilinear lookup reproduces it (d in degrees; the
    // tolerance covers the degree conversion).
    struct point {
        double d, beta;
    };
    for (const point p : {point{0.5, 0.5}, point{-180.0, 0.0}, point{179.5, 0.0}, point{10.0, -49.0},
                          point{-33.25, 12.75}, point{90.0, 49.9}}) {
        const double expected = 100.0 * (p.d + 180.0) + (p.beta + 50.0);
        const auto c = at(p.d * pi / 180.0, p.beta);
        EXPECT_NEAR(c.cl_steady, expected, 1e-8) << p.d << " " << p.beta;
        EXPECT_NEAR(c.cm, 3.0 * expected, 3e-8) << p.d << " " << p.beta;
    }
    // An angle of attack outside [-pi, pi) is wrapped first.
    EXPECT_NEAR(at(2.0 * pi + 0.5 * degree, 0.5).cl_steady, 18100.5, 1e-6);
}

TEST(FlapDataFile, NearZeroSlopesAndAnEmptyTable) {
    k2test::scratch_dir dir;
    dir.write("flat.dat", header("0.1", "0.0", "-1e-16", "0"));
    k2test::cwd_guard cwd(dir.path());
    multibody::flap_section_type flap;
    numerics::log_capture log;
    EXPECT_TRUE(multibody::read_flap_data_file("flat.dat", flap));
    EXPECT_EQ(log.lines(),
              (lines{reading_line("flat.dat"),
                     " *** WARNING *** An airfoil section with flap has dCldAoa close to zero; quasi-steady dynamics "
                     "will be used for this section.",
                     " *** WARNING *** An airfoil section with flap has dCldBeta close to zero; quasi-steady "
                     "dynamics will be used for this section."}));
    EXPECT_EQ(flap.dcl_daoa, 1e-15);
    EXPECT_EQ(flap.dcl_dbeta, 1e-15);
    EXPECT_EQ(flap.alpha0, 0.1);
    EXPECT_EQ(flap.n_rows, 0);
    EXPECT_TRUE(flap.cl_steady.empty());
    EXPECT_EQ(flap.cd0, 0.0);
    EXPECT_EQ(multibody::interpolate_flap_gradients(flap, 0.0, 0.0).cl_steady, 0.0);
}

// Missing and short files are logged errors; the rows read are kept and
// lookups stay inside them. A long file name is used whole.
TEST(FlapDataFile, MissingShortAndLongNamedFiles) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    multibody::flap_section_type flap;
    {
        numerics::log_capture log;
        EXPECT_FALSE(multibody::read_flap_data_file("none.dat", flap));
        EXPECT_EQ(log.lines(),
                  (lines{reading_line("none.dat"), " *** ERROR *** Flap data file none.dat could not be opened"}));
        EXPECT_EQ(flap.n_rows, 0);
    }
    {
        dir.write("short.dat", header("0", "6", "0.1", "  5") +
                                   "0 0 1.0 1.0 1.0 1.0 1.0 1.0\n0 0 2.0 2.0 2.0 2.0 2.0 2.0\n"
                                   "0 0 3.0 3.0 3.0 3.0 3.0 3.0\n");
        numerics::log_capture log;
        EXPECT_FALSE(multibody::read_flap_data_file("short.dat", flap));
        EXPECT_TRUE(log.contains("*** ERROR *** Flap data file short.dat: row 4 of 5 is missing or cannot be read"));
        EXPECT_EQ(flap.n_rows, 3);
        EXPECT_EQ(multibody::interpolate_flap_gradients(flap, 0.0, 0.0).cl_steady, 3.0);
        EXPECT_EQ(multibody::interpolate_flap_gradients(flap, -pi, -49.0).cl_steady, 1.0);
    }
    {
        dir.write("bad.dat", "only\ntwo lines\n");
        numerics::log_capture log;
        EXPECT_FALSE(multibody::read_flap_data_file("bad.dat", flap));
        EXPECT_TRUE(log.contains("*** ERROR *** Flap data file bad.dat has no readable header (lines 1 to 9)"));
    }
    {
        const std::string name = std::string(110, 'f') + "/flap.dat";
        dir.write(name, header("0", "6", "0.1", "1") + "0 0 7 7 7 7 7 7\n");
        numerics::log_capture log;
        EXPECT_TRUE(multibody::read_flap_data_file(name, flap));
        EXPECT_EQ(log.lines(), lines{reading_line(name)});
        EXPECT_EQ(flap.cl_steady, std::vector<double>{7.0});
    }
}

// A row count on line 9 that the file cannot hold reads no rows; counts
// below one give an empty table, as the reader always did, and a count one
// beyond the rows present reads the rows that are there.
TEST(FlapDataFile, DamagedRowCounts) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    const std::string rows = "0 0 1.0 1.0 1.0 1.0 1.0 1.0\n0 0 2.0 2.0 2.0 2.0 2.0 2.0\n";
    for (const char* count : {"2147483647", "2147483648", "99999999999"}) {
        SCOPED_TRACE(count);
        dir.write("flap.dat", header("0", "6", "0.1", count) + rows);
        multibody::flap_section_type flap;
        numerics::log_capture log;
        EXPECT_FALSE(multibody::read_flap_data_file("flap.dat", flap));
        EXPECT_EQ(log.lines(), (lines{reading_line("flap.dat"), std::string(" *** ERROR *** flap.dat: count ") +
                                                                   count + " does not fit the file"}));
        EXPECT_EQ(flap.n_rows, 0);
        EXPECT_TRUE(flap.cl_steady.empty());
    }
    for (const char* count : {"1e308", "nan"}) {
        SCOPED_TRACE(count);
        dir.write("flap.dat", header("0", "6", "0.1", count) + rows);
        multibody::flap_section_type flap;
        numerics::log_capture log;
        EXPECT_FALSE(multibody::read_flap_data_file("flap.dat", flap));
        EXPECT_TRUE(log.contains("*** ERROR *** Flap data file flap.dat has no readable header (lines 1 to 9)"));
        EXPECT_EQ(flap.n_rows, 0);
    }
    {
        dir.write("flap.dat", header("0", "6", "0.1", "-1") + rows);
        multibody::flap_section_type flap;
        numerics::log_capture log;
        EXPECT_TRUE(multibody::read_flap_data_file("flap.dat", flap));
        EXPECT_EQ(flap.n_rows, 0);
    }
    {
        dir.write("flap.dat", header("0", "6", "0.1", "3") + rows);
        multibody::flap_section_type flap;
        numerics::log_capture log;
        EXPECT_FALSE(multibody::read_flap_data_file("flap.dat", flap));
        EXPECT_TRUE(log.contains("*** ERROR *** Flap data file flap.dat: row 3 of 3 is missing or cannot be read"));
        EXPECT_EQ(flap.n_rows, 2);
    }
}

// Two blades of four sections; flap 1 holds sections 2 and 3 of both blades,
// flap 2 section 4 of blade 1 only.
TEST(FlapControl, SetAndGetPerBladeAndFlap) {
    multibody::aero_rotor_type rotor;
    rotor.nblades = 2;
    rotor.blades.resize(2);
    for (auto& blade : rotor.blades) {
        blade.sections.resize(4);
        for (auto& section : blade.sections) section.flap_state = std::make_shared<multibody::flap_section_state_type>();
    }
    multibody::dynstall_vantrel_type par;
    par.n_flaps = 2;
    auto add = [&](int flap, int blade, int section) {
        auto& f = par.flaps[flap - 1];
        f.entry_blade[f.n_aero_sections] = blade;
        f.entry_section[f.n_aero_sections] = section;
        ++f.n_aero_sections;
    };
    add(1, 1, 2), add(1, 1, 3), add(1, 2, 2), add(1, 2, 3), add(2, 1, 4);

    multibody::set_flap_control(rotor, 2, 1, par, 5.0);
    auto angle = [&](int b, int s) { return rotor.blades[b - 1].sections[s - 1].flap_state->flap_angle; };
    EXPECT_EQ(angle(2, 2), 5.0);
    EXPECT_EQ(angle(2, 3), 5.0);
    EXPECT_EQ(angle(1, 2), 0.0);
    EXPECT_EQ(angle(2, 4), 0.0);
    EXPECT_EQ(multibody::get_flap_angle(rotor, 2, 1, par), 5.0);
    EXPECT_EQ(multibody::get_flap_angle(rotor, 1, 1, par), 0.0);
    multibody::set_flap_control(rotor, 1, 2, par, -3.0);
    EXPECT_EQ(angle(1, 4), -3.0);
    EXPECT_EQ(multibody::get_flap_angle(rotor, 1, 2, par), -3.0);
    EXPECT_EQ(multibody::get_flap_angle(rotor, 2, 2, par), 0.0);  // no section of blade 2 on flap 2

    // Numbers outside the model change nothing.
    multibody::set_flap_control(rotor, 3, 1, par, 9.0);
    multibody::set_flap_control(rotor, 1, 3, par, 9.0);
    multibody::set_flap_control(rotor, 1, 0, par, 9.0);
    EXPECT_EQ(multibody::get_flap_angle(rotor, 1, 3, par), 0.0);
    for (int b = 1; b <= 2; ++b) {
        for (int s = 1; s <= 4; ++s) EXPECT_NE(angle(b, s), 9.0);
    }
}

}  // namespace
