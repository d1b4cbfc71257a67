#include "application/shell/operational_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "application/shell/run_control.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using namespace application;
using computation::operational_point_table;

using std::numbers::pi;

class operational_data : public ::testing::Test {
protected:
    // Reads a plain file written into the scratch folder, by its relative name.
    void read_plain(const std::string& file, const std::string& text, const std::string& name = {}) {
        scratch.write(file, text);
        read_operational_data_file(name.empty() ? file : name, table, run, settings);
    }
    void read_controller(const std::string& file, const std::string& text) {
        scratch.write(file, text);
        read_operational_controller_data_file(file, table, run, settings);
    }

    k2test::scratch_dir scratch;
    k2test::cwd_guard cwd{scratch.path()};
    numerics::log_capture capture;
    multibody::analysis_settings settings;
    run_control run;
    operational_point_table table;
};

TEST_F(operational_data, converts_pitch_and_rotor_speed_and_ignores_extra_columns_and_titles) {
    // Written like an optimal-operation file: titles after the count, power and thrust after the three values.
    read_plain("ops.opt", "2 Wind Pitch Rpm Power Thrust\n10.0, -2.5, 12.1, 950.0, 400.0\r\n12 0 13.5\n");
    EXPECT_FALSE(run.error.load());
    EXPECT_TRUE(capture.lines().empty());
    ASSERT_EQ(table.count, 2);
    ASSERT_EQ(table.points.rows(), 3);
    ASSERT_EQ(table.points.cols(), 2);
    EXPECT_DOUBLE_EQ(table.wind_speed(1), 10.0);
    EXPECT_DOUBLE_EQ(table.pitch(1), 2.5 * pi / 180.0);  // stored with reversed sign
    EXPECT_DOUBLE_EQ(table.rotor_speed(1), 12.1 * pi / 30.0);
    EXPECT_DOUBLE_EQ(table.wind_speed(2), 12.0);
    EXPECT_DOUBLE_EQ(table.rotor_speed(2), 13.5 * pi / 30.0);
}

TEST_F(operational_data, constant_wind_speed_rule) {
    // sqrt(sum of squared deviations) / count < 0.1 with more than one point.
    const struct {
        const char* what;
        std::vector<double> winds;
        bool constant;
    } cases[] = {
        {"ten points at 8 m/s", std::vector<double>(10, 8.0), true},
        {"8.0 and 8.3: sqrt(0.045)/2 = 0.106", {8.0, 8.3}, false},
        {"8.0 and 8.2: sqrt(0.02)/2 = 0.071", {8.0, 8.2}, true},
        {"one point", {8.0}, false},
        {"a power curve", {4.0, 10.0, 25.0}, false},
    };
    for (const auto& c : cases) {
        std::string text = std::to_string(c.winds.size()) + "\n";
        for (double wind : c.winds) text += std::to_string(wind) + " 0.0 12.0\n";
        read_plain("ops.dat", text);
        EXPECT_EQ(table.constant_wind_speed, c.constant) << c.what;
        EXPECT_EQ(constant_wind_speed(table), c.constant) << c.what;
    }
    EXPECT_FALSE(run.error.load());
}

// A table without points leaves nothing to compute about: the file is
// refused (the caller then shows its box) and the previous table stays.
TEST_F(operational_data, a_count_of_zero_or_below_is_refused_and_keeps_the_table) {
    table.count = 77;  // a previous model's table
    read_plain("ops.dat", "0\n");
    EXPECT_TRUE(run.error.load());
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR *** Operational data file ops.dat holds no operational points"});
    EXPECT_EQ(table.count, 77);

    capture.clear();
    run.error = false;
    read_controller("ctrl.dat", "0 1 1 1\n");
    EXPECT_TRUE(run.error.load());
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR *** Operational data file ctrl.dat holds no operational points"});
    EXPECT_EQ(table.count, 77);

    capture.clear();
    run.error = false;
    read_plain("ops.dat", "-3\n");
    EXPECT_TRUE(run.error.load());
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR *** Operational data file ops.dat: the point count -3 is below 1"});
    EXPECT_EQ(table.count, 77) << "the previous table stays";
}

// Operating values no steady state can be solved about: wind not from ahead,
// a pitch beyond one turn about zero, a rotor turning backwards, a value
// beyond double precision or no number at all. The file is refused with a
// line naming it, the point and the value as the file writes it, in both
// variants, and the previous table stays; the limits themselves are
// operating states.
TEST_F(operational_data, unusable_operating_values_refuse_the_file_with_the_point) {
    const struct {
        const char* point;  // wind [m/s], pitch [deg], rotor speed [rpm] of point 2
        const char* line;   // the log line after "Operational data file <name>, point 2: the "; nullptr: read
    } cases[] = {
        {"0 0 12", "wind speed 0 m/s is not above 0 m/s"},
        {"-8.00 0 12", "wind speed -8.00 m/s is not above 0 m/s"},
        {"8 1e308 12", "pitch angle 1e308 deg is outside -180 to 180 deg"},
        {"8 -180.5 12", "pitch angle -180.5 deg is outside -180 to 180 deg"},
        {"8 2.0000E+02 12", "pitch angle 2.0000E+02 deg is outside -180 to 180 deg"},
        {"8 0 -0.5", "rotor speed -0.5 rpm is below 0 rpm"},
        {"8 0 -1d308", "rotor speed -1d308 rpm is below 0 rpm"},
        {"1e400 0 12", "wind speed 1e400 m/s is not finite"},
        {"8 -1E+400 12", "pitch angle -1E+400 deg is not finite"},
        {"8 0 inf", "rotor speed inf rpm is not finite"},
        {"nan 0 12", "wind speed nan is not a number"},
        {"8 low 12", "pitch angle low is not a number"},
        {"8 '0.0' 12", "pitch angle '0.0' is not a number"},
        // As written, repeat count included.
        {"8 2*1e400", "pitch angle 2*1e400 deg is not finite"},
        {"8 0*1 12", "pitch angle 0*1 is not a number"},
        {"8 0 0*1", "rotor speed 0*1 is not a number"},
        // The first value that cannot be used is named.
        {"-8 nan 12", "wind speed -8 m/s is not above 0 m/s"},
        {"0.01 180 0", nullptr},
        {"1e308 -180 1e308", nullptr},
        {"8 90 12", nullptr},
    };
    for (const auto& c : cases) {
        for (const bool controller : {false, true}) {
            SCOPED_TRACE(std::string(c.point) + (controller ? " (controller file)" : ""));
            const std::string file = controller ? "ctrl.dat" : "ops.dat";
            table = {};
            table.count = 77;  // a previous model's table
            capture.clear();
            run.error = false;
            if (controller) {
                // No controller states, one input and one output: D alone.
                read_controller(file, "2 0 1 1\n8 0 12 0.5\n" + std::string(c.point) + " 0.5\n");
            } else {
                read_plain(file, "2\n8 0 12\n" + std::string(c.point) + "\n");
            }
            if (c.line == nullptr) {
                EXPECT_FALSE(run.error.load());
                EXPECT_TRUE(capture.lines().empty()) << ::testing::PrintToString(capture.lines());
                EXPECT_EQ(table.count, 2);
                continue;
            }
            EXPECT_TRUE(run.error.load());
            EXPECT_EQ(capture.lines(), std::vector<std::string>{" *** ERROR *** Operational data file " + file +
                                                                ", point 2: the " + c.line});
            EXPECT_EQ(table.count, 77);
        }
    }
}

// A model file written with CR LF line ends and no blank before a name's ";"
// leaves the CR in the name: it is cut like a blank, so the file is found
// and a missing one is named without it.
TEST_F(operational_data, a_name_with_blanks_a_carriage_return_and_windows_separators_is_found) {
    for (const std::string name : {"   data\\Ops.dat   ", "data\\Ops.dat\r", "\tdata/Ops.dat \r"}) {
        table = {};
        read_plain("data/Ops.dat", "1\n8 1 12\n", name);
        EXPECT_FALSE(run.error.load()) << name;
        EXPECT_EQ(table.count, 1) << name;
    }
    EXPECT_TRUE(capture.lines().empty());
    read_operational_data_file("data/none.dat\r", table, run, settings);
    EXPECT_TRUE(run.error.load());
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR *** The operational data file data/none.dat does not exist."});
}

TEST_F(operational_data, failures_are_logged_and_set_the_error_flag) {
    const struct {
        const char* what;
        const char* text;  // nullptr: no file
        std::vector<std::string> lines;
    } cases[] = {
        {"missing file", nullptr, {" *** ERROR *** The operational data file ops.dat does not exist."}},
        {"empty file", "", {" *** ERROR *** Error reading ops.dat"}},
        {"count unreadable", "ten\n8 0 12\n",
         {" *** ERROR *** Operational data file ops.dat: the point count ten is not a whole number"}},
        {"fewer point lines than the count",
         "3\n8.0 0.0 12.0\n9.0 0.0 12.0\n",
         {" *** ERROR *** Error reading ops.dat", " End of file reached before reading all operational data points",
          " Verify the number of points specified at the beginning of the file"}},
        {"a point line with two values",
         "2\n8 0 12\n9 0\n",
         {" *** ERROR *** Operational data file ops.dat, point 2: its line does not hold three values"}},
        {"a point line with text",
         "1\n8 low 12\n",
         {" *** ERROR *** Operational data file ops.dat, point 1: the pitch angle low is not a number"}},
        {"a repeated text",
         "1\n8 2*low\n",
         {" *** ERROR *** Operational data file ops.dat, point 1: the pitch angle 2*low is not a number"}},
        {"a repeat count that is no count, first on its line",
         "1\n0*8 0 12\n",
         {" *** ERROR *** Operational data file ops.dat, point 1: the wind speed 0*8 is not a number"}},
        // A null value leaves 0.
        {"null values",
         "1\n2* 12\n",
         {" *** ERROR *** Operational data file ops.dat, point 1: the wind speed 2* (a null value, read as 0) m/s is "
          "not above 0 m/s"}},
        {"a null value between commas",
         "1\n,0,12\n",
         {" *** ERROR *** Operational data file ops.dat, point 1: the wind speed (a null value, read as 0) m/s is not "
          "above 0 m/s"}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(scratch.path() / "ops.dat");
        if (c.text != nullptr) scratch.write("ops.dat", c.text);
        table = {};
        table.count = 77;  // a previous model's table
        capture.clear();
        run.error = false;
        read_operational_data_file("ops.dat", table, run, settings);
        EXPECT_TRUE(run.error.load()) << c.what;
        EXPECT_EQ(capture.lines(), c.lines) << c.what;
        // The previous table stays whole.
        EXPECT_FALSE(table.allocated()) << c.what;
        EXPECT_EQ(table.count, 77) << c.what;
    }
}

// A damaged count in either variant is refused before the table is
// replaced: one that is no count is named as the file writes it, one that
// the rest of the file cannot hold means that the file ends before all its
// points. The table of the previous model stays, and nothing is allocated
// for the count.
TEST_F(operational_data, damaged_counts_keep_the_table) {
    const std::vector<std::string> read_error{" *** ERROR *** Error reading ops.dat"};
    const std::vector<std::string> end_of_file{
        " *** ERROR *** Error reading ops.dat", " End of file reached before reading all operational data points",
        " Verify the number of points specified at the beginning of the file"};
    // The line of a count that is no count, after its quantity and text.
    const std::pair<std::string, std::string> damage[] = {
        {"2147483648", "is above 2147483647"},
        {"1e308", "is not written as a whole number"},
        {"8.0", "is not written as a whole number"},
        {"1.5", "is not a whole number"},
        {"nan", "is not a whole number"},
        {"two", "is not a whole number"},
        {"-1", "is below "},  // the least count of the field follows
    };
    const auto refused = [](const std::string& quantity, const std::string& text, std::string why, int least) {
        if (why == "is below ") why += std::to_string(least);
        return std::vector<std::string>{" *** ERROR *** Operational data file ops.dat: the " + quantity + " " + text +
                                        " " + why};
    };
    struct damaged_file {
        std::string text;
        bool controller;
        std::vector<std::string> lines;
    };
    std::vector<damaged_file> files;
    for (const auto& [d, why] : damage) {
        files.push_back({d + "\n8 0 12\n9 0 12\n", false, refused("point count", d, why, 1)});
        // Controller header: points, states s, inputs u, outputs y.
        files.push_back({d + " 1 1 1\n8 0 12 1 2 3 4\n", true, refused("point count", d, why, 1)});
        files.push_back({"1 " + d + " 1 1\n8 0 12 1 2 3 4\n", true, refused("controller state count", d, why, 0)});
        files.push_back({"1 1 " + d + " 1\n8 0 12 1 2 3 4\n", true, refused("controller input count", d, why, 0)});
        files.push_back({"1 1 1 " + d + "\n8 0 12 1 2 3 4\n", true, refused("controller output count", d, why, 0)});
    }
    // The first count that is no count is named.
    files.push_back({"1 -1 two 1\n8 0 12\n", true, refused("controller state count", "-1", "is below ", 0)});
    files.push_back({"2147483647\n8 0 12\n9 0 12\n", false, end_of_file});
    files.push_back({"2147483647 1 1 1\n8 0 12 1 2 3 4\n", true, end_of_file});
    // Header values whose row length 3 + s(s + u + y) + u y overflows 64 bits
    // or the int32 range.
    for (const std::string d : {"2147483647", "46341"}) {
        files.push_back({"1 " + d + " " + d + " " + d + "\n8 0 12\n", true, read_error});
    }
    for (const auto& f : files) {
        SCOPED_TRACE(f.text);
        table = {};
        table.count = 77;  // a previous model's table
        table.points = Eigen::MatrixXd::Constant(3, 77, 1.0);
        capture.clear();
        run.error = false;
        if (f.controller) {
            read_controller("ops.dat", f.text);
        } else {
            read_plain("ops.dat", f.text);
        }
        EXPECT_TRUE(run.error.load());
        EXPECT_EQ(capture.lines(), f.lines);
        EXPECT_EQ(table.count, 77);
        EXPECT_EQ(table.points.cols(), 77);
    }
    // The controller record of one point is 3 + 1(1 + 1 + 1) + 1 = 7 values:
    // a true header reads.
    capture.clear();
    run.error = false;
    read_controller("ops.dat", "1 1 1 1\n8 0 12 1 2 3 4\n");
    EXPECT_FALSE(run.error.load());
    EXPECT_EQ(table.count, 1);
    EXPECT_EQ(table.points.rows(), 7);
}

TEST_F(operational_data, a_failed_read_leaves_the_previous_table_whole) {
    // The previous table, read from a controller file.
    read_controller("ctrl.dat", "1 1 1 1\n8 0 12 1 2 3 4\n");
    ASSERT_FALSE(run.error.load());
    const Eigen::MatrixXd previous = table.points;
    const std::vector<std::string> broken = {
        "3\n8.0 1.0 12.0\n9.0 2.0 13.0\n",   // ends before its third point
        "2\n8.0 1.0 12.0\n9.0 x 13.0\n",     // an unreadable value
        "-2\n8.0 1.0 12.0\n",                 // a negative count
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        run.error = false;
        read_plain("ops.dat", text);
        EXPECT_TRUE(run.error.load());
        EXPECT_EQ(table.count, 1);
        EXPECT_EQ(table.points, previous);
        EXPECT_TRUE(table.from_controller_file);
    }
    EXPECT_TRUE(capture.contains("Error reading ops.dat"));

    // A good plain file replaces it whole: no controller counts remain.
    run.error = false;
    read_plain("ops.dat", "2\n8.0 1.0 12.0\n9.0 2.0 13.0\n");
    EXPECT_FALSE(run.error.load());
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.points.rows(), 3);
    EXPECT_EQ(table.controller_states, 0);
    EXPECT_EQ(table.controller_inputs, 0);
    EXPECT_EQ(table.controller_outputs, 0);
    EXPECT_FALSE(table.from_controller_file);
    EXPECT_DOUBLE_EQ(table.pitch(2), -2.0 * pi / 180.0);
}

TEST_F(operational_data, the_error_flag_is_never_cleared_by_a_reader) {
    run.error = true;
    read_plain("ops.dat", "1\n8 0 12\n");
    EXPECT_TRUE(run.error.load());
}

TEST_F(operational_data, controller_variant_reads_records_over_several_lines) {
    // Two points, s = 1 state, u = 2 inputs, y = 1 output: 3 + 1(1 + 2 + 1) + 2 = 9 values per point.
    read_controller("ctrl.dat",
                    "2 1\n2 1 ignored\n"
                    "10 -1 12\n  0.5  1 2\n 3\n 4 5 rest-of-line\n"
                    "11, 0, 13, 0.25, 6, 7, 8, 9, 10\n");
    EXPECT_FALSE(run.error.load());
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.controller_states, 1);
    EXPECT_EQ(table.controller_inputs, 2);
    EXPECT_EQ(table.controller_outputs, 1);
    ASSERT_EQ(table.points.rows(), 9);
    EXPECT_DOUBLE_EQ(table.pitch(1), 1.0 * pi / 180.0);
    EXPECT_DOUBLE_EQ(table.rotor_speed(1), 12.0 * pi / 30.0);
    const double first[] = {0.5, 1, 2, 3, 4, 5};  // A, B (1 x 2), C, D (1 x 2)
    for (int r = 0; r < 6; ++r) EXPECT_DOUBLE_EQ(table.points(3 + r, 0), first[r]) << r;
    EXPECT_DOUBLE_EQ(table.points(8, 1), 10.0);
    EXPECT_FALSE(table.constant_wind_speed);
}

TEST_F(operational_data, controller_variant_that_ends_inside_a_record_is_an_error) {
    read_controller("ctrl.dat", "2 0 1 1\n10 0 12 7\n11 0\n");
    EXPECT_TRUE(run.error.load());
    EXPECT_TRUE(capture.contains("*** ERROR *** Error reading ctrl.dat"));
    EXPECT_TRUE(capture.contains("End of file reached before reading all operational data points"));
    EXPECT_EQ(table.count, 0) << "nothing of the broken file is kept";
    EXPECT_FALSE(table.allocated());

    run.error = false;
    capture.clear();
    read_controller("head.dat", "2 0\n");
    EXPECT_TRUE(run.error.load());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" *** ERROR *** Error reading head.dat"});

    // A repeat count that is no count is a value that is no number, in its
    // own place of the record: the values after it keep theirs, and the file
    // ends inside a record only where it does.
    const std::vector<std::string> end_of_file{
        " *** ERROR *** Error reading ctrl.dat", " End of file reached before reading all operational data points",
        " Verify the number of points specified at the beginning of the file"};
    const std::string file = " *** ERROR *** Operational data file ctrl.dat, point ";
    const std::vector<std::string> bad_d{file + "1, value 4: the controller matrix entry 0*5 is not a number"};
    const std::vector<std::string> bad_pitch{file + "1: the pitch angle 0* is not a number"};
    const std::vector<std::string> bad_last{file + "2, value 4: the controller matrix entry 0* is not a number"};
    const std::vector<std::string> null_wind{
        file + "1: the wind speed 2* (a null value, read as 0) m/s is not above 0 m/s"};
    const std::pair<const char*, const std::vector<std::string>&> bad_counts[] = {
        {"2 0 1 1\n8 0 12 0*5\n9 0 12 1\n", bad_d},
        {"2 0 1 1\n8 0*\n12 1\n9 0 12 1\n", bad_pitch},
        {"2 0 1 1\n8 0 12 1\n9 0*\n5\n", end_of_file},
        {"2 0 1 1\n8 0 12 1\n9 0*\n", end_of_file},
        {"2 0 1 1\n8 0 12 1\n9 0 12 0*", bad_last},
        {"2 0 1 1\n2* 12 0.5\n9 0 12 1\n", null_wind},
    };
    for (const auto& [text, lines] : bad_counts) {
        SCOPED_TRACE(text);
        table = {};
        run.error = false;
        capture.clear();
        read_controller("ctrl.dat", text);
        EXPECT_TRUE(run.error.load());
        EXPECT_EQ(capture.lines(), lines);
        EXPECT_FALSE(table.allocated());
    }
}

// The controller's matrices enter every closed-loop system: a value of them
// that is no number, or a number beyond double precision, refuses the file
// with the point, the value's place in its record and its text.
TEST_F(operational_data, controller_matrix_values_that_do_not_read_are_named_as_written) {
    const struct {
        const char* d;  // D of point 2: no states, one input, one output
        std::string line;
    } cases[] = {
        {"abc", "value 4: the controller matrix entry abc is not a number"},
        {"'0.5'", "value 4: the controller matrix entry '0.5' is not a number"},
        {"-1.0e400", "value 4: the controller matrix entry -1.0e400 is not a finite number"},
        {"2*1e400", "value 4: the controller matrix entry 2*1e400 is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        table = {};
        capture.clear();
        run.error = false;
        read_controller("ctrl.dat", "2 0 1 1\n8 0 12 0.5\n9 0 12\n" + std::string(c.d) + "\n");
        EXPECT_TRUE(run.error.load());
        EXPECT_EQ(capture.lines(),
                  std::vector<std::string>{" *** ERROR *** Operational data file ctrl.dat, point 2, " + c.line});
        EXPECT_FALSE(table.allocated());
    }
}

}  // namespace
