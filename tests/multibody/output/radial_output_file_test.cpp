/*
 * Fills radial tables by hand, writes them with write_output_at_time_file and compares the text
 * read back from a scratch folder. The fixture points the working directory at that folder, so the
 * relative table names land there. Between them the tests cover the width of labels and numbers,
 * the splitting of wide rows, and the log message when the file cannot be opened.
 */
#include "multibody/output/radial_output_file.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "output_run.hpp"
#include "support/test_support.hpp"

namespace {

std::vector<std::string> radial_output_file_lines_of(const std::filesystem::path& path) {
    std::istringstream in(k2test::read_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct radial_fixture : ::testing::Test {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    k2test::output_run run;
};

TEST_F(radial_fixture, HeaderTitlesAndCellsOfThirteenCharacters) {
    multibody::radial_output_table table;
    table.filename = "radial/at15";
    table.size(2, 3);
    // The third label is 13 characters long; with "# " in front, only its first 11 fit the cell,
    // so the 5 is lost.
    table.labels = {"Radius_s", "Secfrc_Gz", "vawt_in_x:  5"};
    for (int i = 1; i <= 3; ++i) table.value(0, i) = 10.0 * i;
    table.value(1, 1) = -12.3456;
    // A three-digit exponent drops the E to stay in the cell: 1.00000-120.
    table.value(2, 3) = 1.0e-120;
    run.clock.time = 15.01;
    multibody::write_output_at_time_file(table, run.context);
    EXPECT_EQ(radial_output_file_lines_of(dir.path() / "radial/at15.dat"),
              (std::vector<std::string>{
                  " # Version ID : korvalin2 test 1.0",
                  " # Radial output at time: 15.01",
                  "# Radius_s   # Secfrc_Gz  # vawt_in_x: ",
                  "  1.00000E+01 -1.23456E+01  0.00000E+00",
                  "  2.00000E+01  0.00000E+00  0.00000E+00",
                  "  3.00000E+01  0.00000E+00  1.00000-120",
              }));
}

// 250 columns (counting column 0): every line of the table is split into
// 200 cells and 50 cells.
TEST_F(radial_fixture, TwoHundredCellsPerLine) {
    multibody::radial_output_table table;
    table.filename = "wide";
    table.size(249, 2);
    for (int j = 0; j <= 249; ++j) {
        table.labels[static_cast<std::size_t>(j)] = k2test::joined({"c", std::to_string(j)});
        // The value names its own cell: column 200 of row 2 holds 200 + 0.5 * 2 = 201, the first
        // cell of lines[7].
        for (int i = 1; i <= 2; ++i) table.value(j, i) = j + 0.5 * i;
    }
    multibody::write_output_at_time_file(table, run.context);
    const auto lines = radial_output_file_lines_of(dir.path() / "wide.dat");
    ASSERT_EQ(lines.size(), 2u + 2u + 2u * 2u);
    for (std::size_t l = 2; l < lines.size(); l += 2) {
        EXPECT_EQ(lines[l].size(), 200u * 13u) << l;
        EXPECT_EQ(lines[l + 1].size(), 50u * 13u) << l;
    }
    EXPECT_EQ(lines[3].substr(0, 13), "# c200       ");
    EXPECT_EQ(lines[7].substr(0, 13), "  2.01000E+02");
}

TEST_F(radial_fixture, AFileThatCannotBeOpenedIsLogged) {
    // A plain file stands where the folder is needed, so opening the table file fails.
    dir.write("blocked", "x");
    multibody::radial_output_table table;
    table.filename = "blocked/at";
    table.size(0, 1);
    numerics::log_capture capture;
    multibody::write_output_at_time_file(table, run.context);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{" *** ERROR *** Error opening out aeroload output_at_time file"}));
}

}  // namespace
