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
// or no double holds ("1e400", "inf") refuses the model with a line naming
// the file, set, row, its line, the column and the value as the file writes
// it; a text that is no number (a word, a quoted number, "nan") is said to be
// none. The record keeps what it held. Positions, offsets and the pitch keep
// any sign. Case by case, one value of row 2 is replaced.
TEST(TimoshenkoFile, ValuesNoCrossSectionCanHaveRefuseTheModel) {
    const auto row_with = [](int column, const std::string& value) {
        std::istringstream words(row_text(0.5, 0, 0));
        std::string row, word;
        for (int c = 1; words >> word; ++c) row += (c > 1 ? " " : "") + (c == column ? value : word);
        return row;
    };
    // Every column by its name in the line and what it takes.
    const struct {
        const char* name;
        const char* expected;
    } columns[] = {
        {"1 (z): position", "a finite position"},
        {"2 (m): mass per length", "a finite mass per length of 0 or more"},
        {"3 (x_cg): centre of gravity", "a finite centre of gravity"},
        {"4 (y_cg): centre of gravity", "a finite centre of gravity"},
        {"5 (ri_x): radius of gyration", "a finite radius of gyration"},
        {"6 (ri_y): radius of gyration", "a finite radius of gyration"},
        {"7 (x_sh): shear centre", "a finite shear centre"},
        {"8 (y_sh): shear centre", "a finite shear centre"},
        {"9 (E): modulus of elasticity", "a positive finite modulus of elasticity"},
        {"10 (G): shear modulus", "a positive finite shear modulus"},
        {"11 (Ix): area moment of inertia", "a positive finite area moment of inertia"},
        {"12 (Iy): area moment of inertia", "a positive finite area moment of inertia"},
        {"13 (K): torsion constant", "a positive finite torsion constant"},
        {"14 (kx): shear factor", "a positive finite shear factor"},
        {"15 (ky): shear factor", "a positive finite shear factor"},
        {"16 (A): area", "a positive finite area"},
        {"17 (pitch): structural pitch", "a finite structural pitch"},
        {"18 (x_e): elastic centre", "a finite elastic centre"},
        {"19 (y_e): elastic centre", "a finite elastic centre"},
    };
    const std::string head = " *** ERROR *** Timoshenko data file st.dat, set #1 $2, row 2 (line 6), column ";
    struct table_case {
        int column;
        std::string value;
        std::string line;  // empty: the row is taken
    };
    std::vector<table_case> cases;
    for (int column = 1; column <= 19; ++column) {
        const auto& c = columns[column - 1];
        const std::string name = head + c.name + " ";
        // Beyond what a double holds, in either direction, or infinite.
        for (const char* value : {"1e400", "-2.5E+999", "inf", "-Infinity"})
            cases.push_back({column, value, name + value + " - " + c.expected + " is expected"});
        // Texts that are no number, whatever the column.
        for (const char* value : {"nan", "'8.08442746e+02'", "5o.0"})
            cases.push_back({column, value, name + value + " is not a number"});
        // A set's header word inside a row is no header: a header stands first
        // on its line, as the row's first value does.
        if (column > 1) {
            for (const char* value : {"#1", "$2", "#"}) cases.push_back({column, value, name + value + " is not a number"});
        }
    }
    // Numbers outside what a section takes, named as written.
    const std::string m = head + "2 (m): mass per length ";
    for (const char* value : {"-7.09731492e+02", "-4.88576000e+03", "-1e308", "-1.0d-50"})
        cases.push_back({2, value, m + value + " - a finite mass per length of 0 or more is expected"});
    const std::string E = head + "9 (E): modulus of elasticity ";
    for (const char* value : {"-2.10000000e+11", "0.000000e+00", "-0"})
        cases.push_back({9, value, E + value + " - a positive finite modulus of elasticity is expected"});
    cases.push_back({10, "0", head + "10 (G): shear modulus 0 - a positive finite shear modulus is expected"});
    cases.push_back({11, "-1.2e-3", head + "11 (Ix): area moment of inertia -1.2e-3 - a positive finite area moment "
                                           "of inertia is expected"});
    cases.push_back({13, "-4", head + "13 (K): torsion constant -4 - a positive finite torsion constant is expected"});
    cases.push_back({15, "-.5", head + "15 (ky): shear factor -.5 - a positive finite shear factor is expected"});
    cases.push_back({16, "0.", head + "16 (A): area 0. - a positive finite area is expected"});
    // Values a section may have.
    for (const table_case& taken : std::vector<table_case>{{2, "0", ""},
                                                            {2, "1.0e-50", ""},
                                                            {3, "-0.3", ""},
                                                            {5, "-0.1", ""},
                                                            {7, "-1.5", ""},
                                                            {9, "1e-300", ""},
                                                            {17, "-12", ""},
                                                            {18, "-0.2", ""},
                                                            {19, "-2e-2", ""}})
        cases.push_back(taken);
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

// Items of the list reader named as written, in the columns they stand in:
// a repeat count that is no count is named once, in its own column, and the
// values after it keep theirs (read one column later, the shear centre's 0
// would stand where the modulus of elasticity does); a repeated value is
// named once with its count, in the first column it fills and does not fit;
// a null value by its item and the 0 it leaves. Case by case, row 2 of a set of blade-like sections is
// written with one item in place of `span` values from column `column`.
TEST(TimoshenkoFile, RepeatCountsAndNullValuesAreNamedAsWrittenInTheirColumns) {
    const std::vector<std::string> section = {"0.5",    "7.09731492e+02", "0", "0", "1.2", "1.2", "8.9e-01",
                                              "0",      "1.0e+10",        "1.0e+09", "1.8", "1.8", "5.5",
                                              "1",      "1",              "9.7",    "0",   "0",   "0"};
    const auto row = [&](const std::string& z, std::size_t column = 0, std::size_t span = 0, const char* item = "") {
        std::vector<std::string> words = section;
        words[0] = z;
        if (span > 0) {
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(column - 1),
                        words.begin() + static_cast<std::ptrdiff_t>(column - 1 + span));
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(column - 1), item);
        }
        std::string text;
        for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
        return text;
    };
    const std::string head = " *** ERROR *** Timoshenko data file st.dat, set #1 $1, row 2 (line 5), column ";
    const std::string E = " - a positive finite modulus of elasticity is expected";
    const std::string G = " - a positive finite shear modulus is expected";
    const struct {
        std::size_t column;
        std::size_t span;
        const char* item;
        std::vector<std::string> lines;
    } cases[] = {
        {1, 1, "0*1", {head + "1 (z): position 0*1 is not a number"}},
        {5, 1, "0*1.2", {head + "5 (ri_x): radius of gyration 0*1.2 is not a number"}},
        {19, 1, "0*0", {head + "19 (y_e): elastic centre 0*0 is not a number"}},
        {9, 1, "-1*1e10", {head + "9 (E): modulus of elasticity -1*1e10 is not a number"}},
        // One item that fills two columns is one value: named once, in the
        // first column it does not fit.
        {9, 2, "2*1e400", {head + "9 (E): modulus of elasticity 2*1e400" + E}},
        {9, 2, "2*-1", {head + "9 (E): modulus of elasticity 2*-1" + E}},
        {9, 2, "2*", {head + "9 (E): modulus of elasticity 2* (a null value, read as 0)" + E}},
        {8, 2, "2*0", {head + "9 (E): modulus of elasticity 2*0" + E}},
        // Two items of one text are two values.
        {9, 2, "-1 -1", {head + "9 (E): modulus of elasticity -1" + E, head + "10 (G): shear modulus -1" + G}},
        {9, 1, "", {head + "9 (E): modulus of elasticity (a null value, read as 0)" + E}},
        // Repeated and null values a section may have.
        {3, 2, "2*0", {}},
        {17, 3, "3*", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        scratch_model model;
        model.dir.write("st.dat", "title\n#1\n$1 3\n" + row("0") + "\n" + row("0.5", c.column, c.span, c.item) + "\n" +
                                      row("1") + "\n");
        timoshenko_input_type input = input_for("st.dat", 1, 1);
        numerics::log_capture capture;
        std::vector<std::string> expected{" Succes opening st.dat"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        if (c.lines.empty()) {
            read_timoshenko_file(input);
            ASSERT_EQ(input.nrows, 3);
            EXPECT_EQ(input.rows[1].E, 1.0e10);
            EXPECT_EQ(input.rows[1].A, 9.7);
        } else {
            EXPECT_THROW(read_timoshenko_file(input), numerics::model_error);
        }
        EXPECT_EQ(capture.lines(), expected);
    }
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

// Reads the file and, when it is refused, logs the reason as the shell's
// catcher does: nothing when the reader logged the line of its cause. True
// when refused.
namespace {
bool refused_as_the_shell_refuses(timoshenko_input_type& input) {
    try {
        read_timoshenko_file(input);
    } catch (const numerics::model_error& e) {
        numerics::log_refusal(e);
        return true;
    }
    return false;
}
}  // namespace

// Files that end before the set, whose row count is no number or whose last
// row stands at 0 end the model with the reader's lines instead of leaving
// undefined rows, one line for each cause.
TEST(TimoshenkoFile, FilesWithoutTheSetOrItsLengthStopWithTheirLines) {
    struct case_t {
        const char* what;
        std::string text;
        int main_set, subset;
        std::vector<std::string> log;          // every line of the log after "Succes opening st.dat"
        std::vector<std::string> console;      // the standard output
    };
    const std::string two_rows = row_text(0, 0, 0) + "\n" + row_text(1, 0, 0) + "\n";
    const std::vector<std::string> read_error_log{" *** ERROR *** Error in reading of file: st.dat"};
    const std::vector<std::string> read_error_console{" Error in reading of file: st.dat - ERROR"};
    const std::vector<case_t> cases = {
        {"no main set", "#1\n$1 2\n" + two_rows, 2, 1,
         {" *** ERROR *** End-of-file before main set # 2 was found"}, {}},
        {"no subset", "#1\n$1 2\n" + two_rows, 1, 2, {" *** ERROR *** End-of-file before set # 1 $ 2 was found"}, {}},
        {"row count not a number", "#1\n$1 many\n" + two_rows, 1, 1,
         {" *** ERROR *** Timoshenko data file st.dat, set #1 $1 (line 2): row count many is not a whole number"}, {}},
        {"no row count", "#1\n$1\n" + two_rows, 1, 1,
         {" *** ERROR *** Timoshenko data file st.dat, set #1 $1 (line 2): the header gives no row count"}, {}},
        {"last z zero", "#1\n$1 2\n" + row_text(-1, 0, 0) + "\n" + row_text(0, 0, 0) + "\n", 1, 1, read_error_log,
         read_error_console},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_model model;
        model.dir.write("st.dat", c.text);
        timoshenko_input_type input = input_for("st.dat", c.main_set, c.subset);
        numerics::log_capture capture;
        EXPECT_TRUE(refused_as_the_shell_refuses(input));
        std::vector<std::string> log{" Succes opening st.dat"};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(capture.lines(), log);
        EXPECT_EQ(capture.console_lines(), c.console);
        EXPECT_EQ(input.nrows, 0);
        EXPECT_TRUE(input.rows.empty());
    }
}

// A set whose rows end before the count its header declares, at the next
// set's header or at the end of the file, is refused with one line naming
// the file, the set, the count, the rows it holds and the line where they
// end; the values past its end are not read as its rows.
TEST(TimoshenkoFile, SetsWhoseRowsEndBeforeTheirCountAreRefusedWithOneLine) {
    const std::string row1 = row_text(0, 0, 0) + "\n";
    const std::string row2 = row_text(1, 0, 0) + "\n";
    const std::string next_set = "#2 other\n$1 2 other\n" + row_text(0, 0, 5) + "\n" + row_text(2, 0, 5) + "\n";
    const std::string head = " *** ERROR *** Timoshenko data file st.dat, set #1 $1 declares 3 rows and holds ";
    const struct {
        const char* what;
        std::string rows;  // after the header "$1 3" on line 2
        std::string line;
    } cases[] = {
        {"the end of the file after two rows", row1 + row2, head + "2: its rows end at line 4, the end of the file"},
        {"blank lines before the end of the file", row1 + row2 + "\n  \n", head + "2: its rows end at line 4, the end "
                                                                                "of the file"},
        {"the next main set after two rows", row1 + row2 + next_set,
         head + "2: its rows end at line 4, before the header #2 on line 5"},
        {"the next subset after one row", row1 + "$2 1\n" + row2,
         head + "1: its rows end at line 3, before the header $2 on line 4"},
        {"no row before the next set", next_set, head + "0: its rows end at line 2, before the header #2 on line 3"},
        {"a row cut short by the end of the file", row1 + row2 + "2 3 4\n5\n",
         head + "2: its rows end at line 6, the end of the file"},
        {"a row cut short by the next set", row1 + row2 + "2 3 4\n" + next_set,
         head + "2: its rows end at line 5, before the header #2 on line 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_model model;
        model.dir.write("st.dat", "#1\n$1 3\n" + c.rows);
        timoshenko_input_type input = input_for("st.dat", 1, 1);
        numerics::log_capture capture;
        EXPECT_THROW(read_timoshenko_file(input), numerics::model_error);
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{" Succes opening st.dat", c.line}));
        EXPECT_TRUE(capture.console_lines().empty());
        EXPECT_EQ(input.nrows, 0);
    }
}

// A damaged row count of a four-row subset stops the model with one line
// that names the file, the set and the count as written, without storage for
// rows the file does not hold, and the rows loaded before stay as they were:
// a count that is no whole number of the int32 range, or below 1, is refused
// at the header; one above the rows the file holds ends where they end.
TEST(TimoshenkoFile, DamagedRowCountsStopAndKeepTheLoadedRows) {
    std::string four_rows;
    for (int i = 0; i < 4; ++i) four_rows += row_text(i, 0, 0) + "\n";
    const std::string header = " *** ERROR *** Timoshenko data file st.dat, set #1 $1 (line 2): row count ";
    const std::string short_set = " *** ERROR *** Timoshenko data file st.dat, set #1 $1 declares ";
    const struct {
        const char* count;
        std::vector<std::string> log;  // after "Succes opening st.dat"
    } cases[] = {
        {"-1", {header + "-1 is below 1"}},
        {"0", {header + "0 is below 1"}},
        {"0.0", {header + "0.0 is below 1"}},
        {"2147483648", {header + "2147483648 is above 2147483647"}},
        {"1e308", {header + "1e308 is above 2147483647"}},
        {"1e400", {header + "1e400 is above 2147483647"}},
        {"3.5", {header + "3.5 is not a whole number"}},
        {"nan", {header + "nan is not a whole number"}},
        {"four", {header + "four is not a whole number"}},
        {"2147483647", {short_set + "2147483647 rows and holds 4: its rows end at line 6, the end of the file"}},
        {"5", {short_set + "5 rows and holds 4: its rows end at line 6, the end of the file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        scratch_model model;
        model.dir.write("st.dat", std::string("#1\n$1 ") + c.count + "\n" + four_rows);
        timoshenko_input_type input = input_for("st.dat", 1, 1);
        input.rows.assign(3, timoshenko_row_type{});
        input.rows[2].z = 1.0;
        input.nrows = 3;
        input.length = 7.0;
        numerics::log_capture capture;
        EXPECT_TRUE(refused_as_the_shell_refuses(input));
        std::vector<std::string> log{" Succes opening st.dat"};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(capture.lines(), log);
        EXPECT_EQ(input.nrows, 3);
        ASSERT_EQ(input.rows.size(), 3u);
        EXPECT_EQ(input.rows[2].z, 1.0);
        EXPECT_EQ(input.length, 7.0);
    }
    // The same subset with its true count loads, the count written as an
    // integer or as a real.
    for (const char* count : {"4", "4.0", "0.4e1"}) {
        SCOPED_TRACE(count);
        scratch_model model;
        model.dir.write("st.dat", std::string("#1\n$1 ") + count + "\n" + four_rows);
        timoshenko_input_type input = input_for("st.dat", 1, 1);
        numerics::log_capture capture;
        read_timoshenko_file(input);
        EXPECT_EQ(input.nrows, 4);
        EXPECT_EQ(input.length, 3.0);
    }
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
    timoshenko_input_sub_block block(
        "  filename Data/Blade_St.dat ;\n\n  set 1.0 2 ;\nend timoschenko_input ;\nend main_body ;\n");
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

// A set number with a fraction names no header of the file: the model is
// refused at its line.
TEST(TimoshenkoInput, SetNumbersWithAFractionRefuseTheModel) {
    const std::string head = " *** ERROR *** Error reading parameters in command line: set";
    const std::pair<const char*, std::string> cases[] = {
        {"set 1.9 2", head + " - the main set 1.9 is not a whole number. Line number: 2 Masterfile name: m.kmf"},
        {"set 1 2.7", head + " 1 - the subset 2.7 is not a whole number. Line number: 2 Masterfile name: m.kmf"},
    };
    for (const auto& [command, line] : cases) {
        SCOPED_TRACE(command);
        timoshenko_input_sub_block block(std::string("filename Data/Blade_St.dat ;\n") + command + " ;\nend ;\n");
        timoshenko_input_type input;
        numerics::log_capture capture;
        EXPECT_THROW(read_timoshenko_input(block.current, input), numerics::model_error);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{line});
        EXPECT_EQ(input.nrows, 0);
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
