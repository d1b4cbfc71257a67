// The timoschenko_input sub-block and the Timoshenko section data file reader:
// set selection, exact header matching, rows over several lines, units, the
// ordering message, and the ends of short or unreadable files.
#include "multibody/body/timoshenko_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <numbers>

#include "multibody/command/command_reader.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

using namespace multibody;

namespace {

using std::numbers::pi;

// A row whose columns 2..16, 18, 19 hold base + column number, so that a column
// read into the wrong field shows.
std::string row_text(double z, double pitch_degrees, double base) {
    std::ostringstream out;
    out << z;
    for (int column = 2; column <= 19; ++column) out << ' ' << (column == 17 ? pitch_degrees : base + column);
    return out.str();
}

timoshenko_input_type input_for(const std::string& file, int main_set, int subset) {
    timoshenko_input_type input;
    input.filename = file;
    input.main_set = main_set;
    input.subset = subset;
    return input;
}

struct scratch_model {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
};

TEST(TimoshenkoFile, LoadsTheSelectedSubsetOnly) {
    scratch_model model;
    model.dir.write("Data/Blade_St.dat",
                    "Blade structural data, two sets\n"
                    "r m x_cg y_cg ri_x ri_y x_sh y_sh E G I_x I_y K k_x k_y A pitch x_e y_e\n"
                    "#1 first set\n"
                    "$1 2 stiff\n" +
                        row_text(0, 0, 100) + "\n" + row_text(10, 0, 100) +
                        "\n"
                        "#2 second set\n"
                        "$1 2\n" +
                        row_text(0, 0, 200) + "\n" + row_text(10, 0, 200) +
                        "\n"
                        "$2 3 the one\n" +
                        row_text(0, 90, 300) + "\n" +
                        // a row continued over two lines (10 numbers, then 9)
                        "5 302 303 304 305 306 307 308 309 310\n311 312 313 314 315 316 0 318 319\n" +
                        row_text(20, -45, 300) + " a comment after the 19th number\n" + row_text(99, 0, 999) + "\n");
    timoshenko_input_type input = input_for("Data/Blade_St.dat", 2, 2);
    numerics::log_capture capture;
    read_timoshenko_file(input);

    EXPECT_EQ(capture.lines(), std::vector<std::string>{" Succes opening Data/Blade_St.dat"});
    ASSERT_EQ(input.nrows, 3);
    ASSERT_EQ(input.rows.size(), 3u);
    EXPECT_DOUBLE_EQ(input.length, 20.0);
    EXPECT_DOUBLE_EQ(input.rows[0].z, 0.0);
    EXPECT_DOUBLE_EQ(input.rows[1].z, 0.25);
    EXPECT_DOUBLE_EQ(input.rows[2].z, 1.0);
    EXPECT_DOUBLE_EQ(input.rows[0].pitch, pi / 2);
    EXPECT_DOUBLE_EQ(input.rows[2].pitch, -pi / 4);
    for (const timoshenko_row_type& r : input.rows) {
        const double f[] = {r.m, r.x_cg, r.y_cg, r.ri_x, r.ri_y, r.x_sh, r.y_sh, r.E, r.G,
                            r.Ix, r.Iy, r.K, r.kx, r.ky, r.A};
        for (int column = 2; column <= 16; ++column) EXPECT_EQ(f[column - 2], 300 + column) << column;
        EXPECT_EQ(r.x_e, 318);
        EXPECT_EQ(r.y_e, 319);
    }
}

TEST(TimoshenkoFile, HeadersMatchTheExactNumber) {
    scratch_model model;
    // "#01" and "#10" are not main set 1, "$01" not subset 1.
    model.dir.write("st.dat", "#01\n$1 2\n" + row_text(0, 0, 1) + "\n" + row_text(1, 0, 1) + "\n" +
                                  "#10\n$1 2\n" + row_text(0, 0, 2) + "\n" + row_text(1, 0, 2) + "\n" +
                                  "#1\n$01 2\n" + row_text(0, 0, 3) + "\n" + row_text(1, 0, 3) + "\n" +
                                  "$1 2\n" + row_text(0, 0, 4) + "\n" + row_text(3, 0, 4) + "\n");
    timoshenko_input_type input = input_for("st.dat", 1, 1);
    numerics::log_capture capture;
    read_timoshenko_file(input);
    ASSERT_EQ(input.nrows, 2);
    EXPECT_EQ(input.rows[0].m, 6);
    EXPECT_EQ(input.length, 3);
}

// Sections are interpolated between the stations around an element's ends:
// stations that repeat or fall refuse the model, after a line for each such
// row, and the record keeps what it held.
TEST(TimoshenkoFile, RefusesAFirstColumnThatDoesNotIncrease) {
    scratch_model model;
    model.dir.write("st.dat", "#1\n$1 5\n" + row_text(0, 0, 0) + "\n" + row_text(1, 0, 0) + "\n" +
                                  row_text(1, 0, 0) + "\n" + row_text(0.5, 0, 0) + "\n" + row_text(2, 0, 0) + "\n");
    timoshenko_input_type input = input_for("st.dat", 1, 1);
    numerics::log_capture capture;
    EXPECT_THROW(read_timoshenko_file(input), numerics::model_error);
    // Lines 5 and 6 of the file: the third and fourth rows after the two header lines.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   " Succes opening st.dat",
                                   " *** ERROR *** Z not continously increasing in datafile st.dat Line nr: 5",
                                   " *** ERROR *** Z not continously increasing in datafile st.dat Line nr: 6"}));
    EXPECT_EQ(input.nrows, 0);
    EXPECT_TRUE(input.rows.empty());
}

// A value no beam cross-section can have (a mass per length below 0; a
// modulus, area moment, torsion constant, shear factor or area of 0 or below)
// refuses the model with a line naming the file, set, row, its line and the
// column; the record keeps what it held. Positions, offsets and the pitch
// keep any sign. A value that is not a number ("nan", "inf", a number
// beyond double, a word) is named as written, in any column. Case by case,
// one value of row 2 is replaced.
TEST(TimoshenkoFile, ValuesNoCrossSectionCanHaveRefuseTheModel) {
    const auto row_with = [](int column, const std::string& value) {
        std::istringstream words(row_text(0.5, 0, 0));
        std::string row, word;
        for (int c = 1; words >> word; ++c) row += (c > 1 ? " " : "") + (c == column ? value : word);
        return row;
    };
    const std::string head = " *** ERROR *** Timoshenko data file st.dat, set #1 $2, row 2 (line 6), column ";
    const struct {
        int column;
        const char* value;
        std::string line;  // empty: the row is taken
    } cases[] = {
        {2, "-709.7", head + "2 (m): mass per length -709.7 - a finite mass per length of 0 or more is expected"},
        {9, "0", head + "9 (E): modulus of elasticity 0 - a positive finite modulus of elasticity is expected"},
        {10, "0", head + "10 (G): shear modulus 0 - a positive finite shear modulus is expected"},
        {11, "-1.2e-3", head + "11 (Ix): area moment of inertia -0.0012 - a positive finite area moment of inertia "
                                "is expected"},
        {12, "0", head + "12 (Iy): area moment of inertia 0 - a positive finite area moment of inertia is expected"},
        {13, "-4", head + "13 (K): torsion constant -4 - a positive finite torsion constant is expected"},
        {14, "0", head + "14 (kx): shear factor 0 - a positive finite shear factor is expected"},
        {15, "-0.5", head + "15 (ky): shear factor -0.5 - a positive finite shear factor is expected"},
        {16, "0", head + "16 (A): area 0 - a positive finite area is expected"},
        // A value that is not a number, named as written, whatever its column.
        {2, "nan", head + "2 (m): mass per length nan - a finite mass per length of 0 or more is expected"},
        {1, "NaN", head + "1 (z): position NaN - a finite position is expected"},
        {3, "inf", head + "3 (x_cg): centre of gravity inf - a finite centre of gravity is expected"},
        {17, "1e400", head + "17 (pitch): structural pitch 1e400 - a finite structural pitch is expected"},
        {12, "5o.0",
         head + "12 (Iy): area moment of inertia 5o.0 - a positive finite area moment of inertia is expected"},
        {2, "0", ""},
        {3, "-0.3", ""},
        {5, "-0.1", ""},
        {7, "-1.5", ""},
        {17, "-12", ""},
        {18, "-0.2", ""},
        {19, "-2e-2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " " + c.value);
        scratch_model model;
        // Row 1 continues over two lines, so that row 2 starts on line 6.
        const std::string row1 = row_text(0, 0, 0);
        const auto split = row1.find(' ', row1.size() / 2);
        model.dir.write("st.dat", "title\n#1\n$2 3\n" + row1.substr(0, split) + "\n" + row1.substr(split + 1) + "\n" +
                                      row_with(c.column, c.value) + "\n" + row_text(1, 0, 0) + "\n");
        timoshenko_input_type input = input_for("st.dat", 1, 2);
        numerics::log_capture capture;
        if (c.line.empty()) {
            read_timoshenko_file(input);
            EXPECT_EQ(capture.lines(), std::vector<std::string>{" Succes opening st.dat"});
            EXPECT_EQ(input.nrows, 3);
            continue;
        }
        EXPECT_THROW(read_timoshenko_file(input), numerics::model_error);
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{" Succes opening st.dat", c.line}));
        EXPECT_EQ(input.nrows, 0);
        EXPECT_TRUE(input.rows.empty());
    }

    // Every damaged value of every row is named before the model is refused.
    scratch_model model;
    model.dir.write("st.dat", "#1\n$1 2\n" + row_with(2, "-1") + "\n" +
                                  row_with(10, "0").replace(0, 3, "1.0") + "\n");
    timoshenko_input_type input = input_for("st.dat", 1, 1);
    numerics::log_capture capture;
    EXPECT_THROW(read_timoshenko_file(input), numerics::model_error);
    EXPECT_EQ(capture.count("*** ERROR *** Timoshenko data file st.dat"), 2);
    EXPECT_TRUE(capture.contains("row 1 (line 3), column 2 (m)"));
    EXPECT_TRUE(capture.contains("row 2 (line 4), column 10 (G)"));
}

// A data file whose line has no end within the bound (a binary file) ends
// the read with the file's name and the line's number.
TEST(TimoshenkoFile, LineLongerThanTheBoundRefusesTheModel) {
    scratch_model model;
    model.dir.write("st.dat", "title\n" + std::string(multibody::max_line_characters + 1, 'x'));
    timoshenko_input_type input = input_for("st.dat", 1, 1);
    numerics::log_capture capture;
    EXPECT_THROW(read_timoshenko_file(input), numerics::model_error);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   " Succes opening st.dat",
                                   " *** ERROR *** Line longer than 1048576 characters in datafile st.dat "
                                   "Line nr: 2"}));
}

TEST(TimoshenkoFile, MainSetHeaderBeforeTheSubsetIsReportedAndSearchGoesOn) {
    scratch_model model;
    model.dir.write("st.dat", "#1\n$1 2\n" + row_text(0, 0, 0) + "\n" + row_text(1, 0, 0) + "\n" +
                                  "#2\n$3 2\n" + row_text(0, 0, 7) + "\n" + row_text(1, 0, 7) + "\n");
    timoshenko_input_type input = input_for("st.dat", 1, 3);
    numerics::log_capture capture;
    read_timoshenko_file(input);
    EXPECT_EQ(capture.count("*** ERROR *** New main set (#) found before subset is found (#"), 1);
    ASSERT_EQ(input.nrows, 2);
    EXPECT_EQ(input.rows[0].m, 9);
}

TEST(TimoshenkoFile, MissingFileLeavesTheRecordUnchanged) {
    scratch_model model;
    timoshenko_input_type input = input_for("nowhere.dat", 1, 1);
    input.rows.resize(2);
    input.nrows = 2;
    numerics::log_capture capture;
    read_timoshenko_file(input);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR ***  opening timoschenko data file nowhere.dat - ERROR"});
    EXPECT_EQ(input.nrows, 2);
    EXPECT_EQ(input.rows.size(), 2u);
}

// Files that end before the set or inside the rows, or hold a value that is not a
// number, end the model with a message instead of leaving undefined rows.
TEST(TimoshenkoFile, ShortOrMalformedFilesStopWithAMessage) {
    struct case_t {
        const char* what;
        std::string text;
        int main_set, subset;
        const char* log_line;      // expected in the log, or empty
        const char* console_line;  // expected on the standard output, or empty
    };
    const std::string two_rows = row_text(0, 0, 0) + "\n" + row_text(1, 0, 0) + "\n";
    const std::vector<case_t> cases = {
        {"no main set", "#1\n$1 2\n" + two_rows, 2, 1, " *** ERROR *** End-of-file before main set # 2 was found", ""},
        {"no subset", "#1\n$1 2\n" + two_rows, 1, 2, " *** ERROR *** End-of-file before set # 1 $ 2 was found", ""},
        {"too few rows", "#1\n$1 3\n" + two_rows, 1, 1, "", " Error in reading of file: st.dat - ERROR"},
        {"row cut short", "#1\n$1 2\n" + row_text(0, 0, 0) + "\n1 2 3\n", 1, 1, "",
         " Error in reading of file: st.dat - ERROR"},
        {"a word in a row cut short", "#1\n$1 2\n" + row_text(0, 0, 0) + "\n1 2 x3 4\n", 1, 1, "",
         " Error in reading of file: st.dat - ERROR"},
        {"row count not a number", "#1\n$1 many\n" + two_rows, 1, 1, "", " Error in reading of file: st.dat - ERROR"},
        {"last z zero", "#1\n$1 2\n" + row_text(-1, 0, 0) + "\n" + row_text(0, 0, 0) + "\n", 1, 1, "",
         " Error in reading of file: st.dat - ERROR"},
    };
    for (const case_t& c : cases) {
        scratch_model model;
        model.dir.write("st.dat", c.text);
        timoshenko_input_type input = input_for("st.dat", c.main_set, c.subset);
        numerics::log_capture capture;
        EXPECT_THROW(read_timoshenko_file(input), numerics::model_error) << c.what;
        if (*c.log_line) {
            EXPECT_TRUE(capture.contains(c.log_line)) << c.what;
        }
        if (*c.console_line) {
            EXPECT_EQ(capture.console_lines(), std::vector<std::string>{c.console_line}) << c.what;
        }
        EXPECT_EQ(input.nrows, 0) << c.what;
        EXPECT_TRUE(input.rows.empty()) << c.what;
    }
}

// A damaged row count of a four-row subset is refused before rows are
// allocated for it: the model stops with the reader's message and the rows
// loaded before stay as they were.
TEST(TimoshenkoFile, DamagedRowCountsStopAndKeepTheLoadedRows) {
    std::string four_rows;
    for (int i = 0; i < 4; ++i) four_rows += row_text(i, 0, 0) + "\n";
    for (const char* count : {"-1", "0", "2147483647", "2147483648", "1e308", "nan", "5"}) {
        SCOPED_TRACE(count);
        scratch_model model;
        model.dir.write("st.dat", std::string("#1\n$1 ") + count + "\n" + four_rows);
        timoshenko_input_type input = input_for("st.dat", 1, 1);
        input.rows.assign(3, timoshenko_row_type{});
        input.rows[2].z = 1.0;
        input.nrows = 3;
        input.length = 7.0;
        numerics::log_capture capture;
        EXPECT_THROW(read_timoshenko_file(input), numerics::model_error);
        EXPECT_EQ(capture.console_lines(), std::vector<std::string>{" Error in reading of file: st.dat - ERROR"});
        EXPECT_EQ(input.nrows, 3);
        ASSERT_EQ(input.rows.size(), 3u);
        EXPECT_EQ(input.rows[2].z, 1.0);
        EXPECT_EQ(input.length, 7.0);
    }
    // The same subset with its true count loads.
    scratch_model model;
    model.dir.write("st.dat", "#1\n$1 4\n" + four_rows);
    timoshenko_input_type input = input_for("st.dat", 1, 1);
    numerics::log_capture capture;
    read_timoshenko_file(input);
    EXPECT_EQ(input.nrows, 4);
    EXPECT_EQ(input.length, 3.0);
}

// The sub-block as the main-body reader hands it over (its "begin" line read).
struct timoshenko_input_sub_block {
    scratch_model model;
    std::unique_ptr<command_file_type> record = std::make_unique<command_file_type>();
    command_file_type* current = record.get();
    explicit timoshenko_input_sub_block(const std::string& text) {
        model.dir.write("Data/Blade_St.dat", "#1\n$2 2\n" + row_text(0, 0, 0) + "\n" + row_text(4, 0, 0) + "\n");
        model.dir.write("m.kmf", text);
        record->name = "m.kmf";
        EXPECT_TRUE(record->open());
    }
};

TEST(TimoshenkoInput, ReadsFileNameAndSetAndLoadsTheFile) {
    timoshenko_input_sub_block block("  filename Data/Blade_St.dat ;\n\n  set 1.9 2.7 ;\nend timoschenko_input ;\nend main_body ;\n");
    timoshenko_input_type input;
    numerics::log_capture capture;
    read_timoshenko_input(block.current, input);
    EXPECT_EQ(input.main_set, 1);
    EXPECT_EQ(input.subset, 2);
    EXPECT_EQ(input.nrows, 2);
    EXPECT_EQ(input.length, 4.0);
    EXPECT_TRUE(capture.contains("timoschenko input commands read with succes"));
    EXPECT_EQ(block.current->line_number, 4);  // stops after its own "end"
}

TEST(TimoshenkoInput, CommandErrors) {
    struct case_t {
        const char* what;
        const char* text;
        std::vector<std::string> log;  // the last lines of the log (the parameter reader may add its own before)
        int last_line;                 // line number where the reader stopped
    };
    const std::vector<case_t> cases = {
        {"set before filename", "set 1 1 ;\nend ;\n",
         {" *** ERROR *** Error in timoschenko_input, filename not specified before set",
          " *** ERROR ***  in command line 1 Masterfile name: m.kmf"},
         1},
        {"set without numbers", "filename data/blade_st.dat ;\nset 1 ;\nend ;\n",
         {" *** ERROR ***  in command line 2 Masterfile name: m.kmf"},
         2},
        {"end without set", "filename data/blade_st.dat ;\nend ;\n",
         {" *** ERROR *** Not all needed timoschenko commands present - error"},
         2},
        {"unknown command", "filenam x ;\nend ;\n",
         {" *** ERROR ***  in command line 1 Masterfile name: m.kmf - unknown command: filenam",
          " *** ERROR *** Not all needed timoschenko commands present - error"},
         2},
    };
    for (const case_t& c : cases) {
        timoshenko_input_sub_block block(c.text);
        timoshenko_input_type input;
        numerics::log_capture capture;
        read_timoshenko_input(block.current, input);
        const std::vector<std::string> lines = capture.lines();
        ASSERT_GE(lines.size(), c.log.size()) << c.what;
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.log.size()), lines.end()), c.log)
            << c.what;
        EXPECT_EQ(block.current->line_number, c.last_line) << c.what;
        EXPECT_EQ(input.nrows, 0) << c.what;
    }
}

TEST(TimoshenkoInput, EndOfModelFileEndsTheSubBlock) {
    timoshenko_input_sub_block block("filename data/blade_st.dat ;\nset 1 2 ;\n");
    timoshenko_input_type input;
    numerics::log_capture capture;
    read_timoshenko_input(block.current, input);  // returns instead of reading "exit ;" for ever
    EXPECT_FALSE(capture.contains("read with succes"));
    EXPECT_EQ(input.nrows, 2);
}

}  // namespace
