#include "multibody/aero/ae_pc_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <numbers>

#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using lines = std::vector<std::string>;
using std::numbers::pi;

std::string ae_pc_fixture(const char* name) { return (k2test::fixtures_dir() / "aero" / name).string(); }

TEST(AeFile, SetsWithRelativeRadii) {
    multibody::ae_data_type ae;
    numerics::log_capture log;
    ASSERT_TRUE(multibody::read_ae_file(ae, ae_pc_fixture("blade.ae"), 11));
    EXPECT_EQ(log.lines(), lines{" Succes opening " + ae_pc_fixture("blade.ae")});
    // The sets are numbered 5 and 7 in the file: they become sets 1 and 2.
    ASSERT_EQ(ae.nsets, 2);
    const auto& s1 = ae.sets[0];
    ASSERT_EQ(s1.nrows, 3);
    EXPECT_EQ(s1.blade_length, 40.0);
    // 2.8 / 40 and 10 / 40, divided in double and stored in single precision.
    EXPECT_EQ(s1.radius, (std::vector<float>{0.07f, 0.25f, 1.0f}));
    EXPECT_EQ(s1.chord, (std::vector<float>{3.0f, 2.5f, 1.0f}));
    EXPECT_EQ(s1.thickness, (std::vector<float>{100.0f, 40.0f, 24.0f}));
    EXPECT_EQ(s1.pc_set, (std::vector<int>{1, 1, 1}));
    // Extra values and text after a row's values are ignored; the next read
    // starts on the next line.
    const auto& s2 = ae.sets[1];
    ASSERT_EQ(s2.nrows, 2);
    EXPECT_EQ(s2.radius, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(s2.pc_set, (std::vector<int>{1, 2}));
}

TEST(PcFile, TablesWithAnglesInRadians) {
    multibody::pc_data_type pc;
    numerics::log_capture log;
    ASSERT_TRUE(multibody::read_pc_file(pc, ae_pc_fixture("blade.pc"), 12, pi));
    ASSERT_EQ(pc.nsets, 2);
    ASSERT_EQ(pc.sets[0].ntables, 3);
    const auto& t = pc.sets[0].tables[1];
    EXPECT_EQ(t.nrows, 5);
    EXPECT_EQ(t.thickness, 40.0f);
    EXPECT_EQ(t.alpha.back(), static_cast<float>(pi));  // 180 degrees
    EXPECT_EQ(t.alpha[1], static_cast<float>(-10.0 * (pi / 180.0)));
    EXPECT_EQ(t.cl[3], 0.9f);
    EXPECT_EQ(t.cd[2], 0.02f);
    EXPECT_EQ(t.cm[3], -0.08f);
    EXPECT_EQ(pc.sets[1].tables[1].thickness, 100.0f);
}

TEST(AePcFiles, MissingAndUnreadableFiles) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    numerics::log_capture log;
    multibody::ae_data_type ae;
    multibody::pc_data_type pc;
    EXPECT_FALSE(multibody::read_ae_file(ae, "none.ae  ", 11));
    EXPECT_FALSE(multibody::read_pc_file(pc, "none.pc", 12, pi));
    EXPECT_EQ(log.lines(), (lines{" *** ERROR *** Error opening AE data file none.ae",
                                  " *** ERROR *** Error opening PC data file none.pc"}));
    EXPECT_EQ(ae.nsets, 0);

    // Files that end before what they count, or count nothing: the count's
    // line, then the reader's.
    struct row {
        const char* what;
        const char* text;
        std::string line;
        int complete_sets;
    };
    const std::vector<row> ae_rows = {
        {"a row short of values", "2\n1 2\n1 1 1 1\n5 1 1 1\n2 1\n1 1 1\n\n\n",
         " *** ERROR *** AE file bad.ae, set 2 declares 1 row and holds 0: its rows end at line 5, the end of the file",
         1},
        {"a set without rows", "1\n1 0 rows in this set\n",
         " *** ERROR *** AE file bad.ae, set 1 (line 2), column 2: row count 0 is below 1", 0},
        {"an empty file", "\n \n", " *** ERROR *** AE file bad.ae ends before its set count", 0},
    };
    for (const row& r : ae_rows) {
        dir.write("bad.ae", r.text);
        log.clear();
        EXPECT_FALSE(multibody::read_ae_file(ae, "bad.ae", 13)) << r.what;
        EXPECT_EQ(log.lines(), (lines{" Succes opening bad.ae", r.line, " *** ERROR *** Error during read of AE file"}))
            << r.what;
        EXPECT_EQ(ae.nsets, r.complete_sets) << r.what;
        EXPECT_EQ(ae.sets.size(), static_cast<std::size_t>(r.complete_sets)) << r.what;
    }
    // A last radius of 0 leaves no relative radii.
    dir.write("bad.ae", "1\n1 1\n0 1 1 1\n");
    log.clear();
    EXPECT_FALSE(multibody::read_ae_file(ae, "bad.ae", 13));
    EXPECT_EQ(log.lines(), (lines{" Succes opening bad.ae", " *** ERROR *** Error during read of AE file"}));
    EXPECT_EQ(ae.nsets, 0);

    dir.write("bad.pc", "1\n1\n1 3 24\n-180 0 0 0\n180 0 0 0 end\n");
    log.clear();
    EXPECT_FALSE(multibody::read_pc_file(pc, "bad.pc", 14, pi));
    EXPECT_EQ(log.lines(), (lines{" Succes opening bad.pc",
                                  " *** ERROR *** PC file bad.pc, set 1, table 1 declares 3 rows and holds 2: its rows "
                                  "end at line 5, the end of the file",
                                  " *** ERROR *** Error during read of PC file"}));
    EXPECT_EQ(pc.nsets, 0);
}

// Every count field of an ae and a pc file, damaged: the read fails with one
// line that names the file, the set (table) and the count as the file writes
// it, before anything is allocated for the count, then the reader's line;
// only the sets read completely before stay. A count that the file ends
// before is named with what the file holds.
TEST(AePcFiles, DamagedCountsAreNamedAsWrittenAndKeepTheCompleteSets) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    // How a damaged count is refused: its text, then the reason (`least` the
    // smallest count of the field).
    const auto damage = [](long long least) {
        return std::vector<std::pair<std::string, std::string>>{
            {"-1", "is below " + std::to_string(least)},
            {"2147483647", "is more than the rest of the file can hold"},
            {"2147483648", "is above 2147483647"},
            {"1e308", "is not written as a whole number"},
            {"2.0", "is not written as a whole number"},
            {"1.5", "is not a whole number"},
            {"nan", "is not a whole number"},
            {"two", "is not a whole number"},
        };
    };
    struct count_case {
        std::string text;
        std::string line;  // between "Succes opening" and the reader's line
        int complete_sets;
    };
    const auto check = [&](const std::vector<count_case>& cases, const char* name, bool ae_file) {
        for (const count_case& c : cases) {
            SCOPED_TRACE(c.text);
            dir.write(name, c.text);
            numerics::log_capture log;
            int complete_sets = -1;
            if (ae_file) {
                multibody::ae_data_type ae;
                EXPECT_FALSE(multibody::read_ae_file(ae, name, 13));
                EXPECT_EQ(ae.sets.size(), static_cast<std::size_t>(ae.nsets));
                complete_sets = ae.nsets;
            } else {
                multibody::pc_data_type pc;
                EXPECT_FALSE(multibody::read_pc_file(pc, name, 14, pi));
                EXPECT_EQ(pc.sets.size(), static_cast<std::size_t>(pc.nsets));
                complete_sets = pc.nsets;
            }
            EXPECT_EQ(log.lines(), (lines{std::string(" Succes opening ") + name, c.line,
                                          ae_file ? " *** ERROR *** Error during read of AE file"
                                                  : " *** ERROR *** Error during read of PC file"}));
            EXPECT_EQ(complete_sets, c.complete_sets);
        }
    };

    // Two sets of two rows: the set count on line 1, the row count of set 2 on line 5.
    auto ae_text = [](const std::string& nsets, const std::string& nrows) {
        return nsets + "\n1 2\n0 1 1 1 root\n5 1 1 1 tip\n1 " + nrows + "\n0 1 1 1 root\n3 1 1 1 tip\n";
    };
    const std::string ae = " *** ERROR *** AE file bad.ae";
    std::vector<count_case> ae_cases;
    for (const auto& [text, why] : damage(0)) {
        ae_cases.push_back({ae_text(text, "2"), ae + " (line 1), column 1: set count " + text + " " + why, 0});
    }
    for (const auto& [text, why] : damage(1)) {
        ae_cases.push_back({ae_text("2", text), ae + ", set 2 (line 5), column 2: row count " + text + " " + why, 1});
    }
    const std::string end_of_file = ", the end of the file";
    ae_cases.push_back({ae_text("2", "0"), ae + ", set 2 (line 5), column 2: row count 0 is below 1", 1});
    ae_cases.push_back(
        {ae_text("3", "2"), ae + " declares 3 sets and holds 2: its sets end at line 7" + end_of_file, 2});
    ae_cases.push_back(
        {ae_text("2", "3"), ae + ", set 2 declares 3 rows and holds 2: its rows end at line 7" + end_of_file, 1});
    ae_cases.push_back(
        {"1\n1 1\n\n\n\n\n\n\n\n", ae + ", set 1 declares 1 row and holds 0: its rows end at line 2" + end_of_file, 0});
    ae_cases.push_back(
        {"1\n5.5 1\n0 1 1 1\n", ae + ", set 1 (line 2), column 1: set number 5.5 is not a whole number", 0});
    check(ae_cases, "bad.ae", true);
    dir.write("good.ae", ae_text("2", "2"));
    multibody::ae_data_type read;
    numerics::log_capture quiet;
    EXPECT_TRUE(multibody::read_ae_file(read, "good.ae", 13));
    EXPECT_EQ(read.nsets, 2);

    // One set of two tables of two rows: the set count on line 1, the table
    // count on line 2, the row count of table 2 on line 6.
    auto pc_text = [](const std::string& nsets, const std::string& ntables, const std::string& nrows) {
        return nsets + "\n" + ntables + "\n1 2 24 thin\n-180 0 0 0\n180 0 0 0\n2 " + nrows +
               " 30 thick\n-180 0 0 0\n180 0 0 0 last row\n";
    };
    const std::string pc = " *** ERROR *** PC file bad.pc";
    std::vector<count_case> pc_cases;
    for (const auto& [text, why] : damage(0)) {
        pc_cases.push_back({pc_text(text, "2", "2"), pc + " (line 1), column 1: set count " + text + " " + why, 0});
        pc_cases.push_back(
            {pc_text("1", text, "2"), pc + ", set 1 (line 2), column 1: table count " + text + " " + why, 0});
    }
    for (const auto& [text, why] : damage(1)) {
        pc_cases.push_back(
            {pc_text("1", "2", text), pc + ", set 1, table 2 (line 6), column 2: row count " + text + " " + why, 0});
    }
    // A table of no rows is named at its own header, not at the row after
    // it read as the next table's header.
    std::string empty_first = pc_text("1", "2", "2");
    empty_first.replace(empty_first.find("1 2 24"), 6, "1 0 24");
    pc_cases.push_back({empty_first, pc + ", set 1, table 1 (line 3), column 2: row count 0 is below 1", 0});
    pc_cases.push_back(
        {pc_text("2", "2", "2"), pc + " declares 2 sets and holds 1: its sets end at line 8" + end_of_file, 1});
    pc_cases.push_back({pc_text("1", "3", "2"),
                        pc + ", set 1 declares 3 tables and holds 2: its tables end at line 8" + end_of_file, 0});
    pc_cases.push_back({pc_text("1", "2", "3"),
                        pc + ", set 1, table 2 declares 3 rows and holds 2: its rows end at line 8" + end_of_file, 0});
    pc_cases.push_back({"", pc + " ends before its set count", 0});
    check(pc_cases, "bad.pc", false);
    dir.write("good.pc", pc_text("1", "2", "2"));
    multibody::pc_data_type pc_read;
    EXPECT_TRUE(multibody::read_pc_file(pc_read, "good.pc", 14, pi));
    EXPECT_EQ(pc_read.sets.at(0).tables.at(1).nrows, 2);
}

// The angles of a pc table and the thicknesses of a pc set's tables are
// searched for the rows around a value: a table that runs downwards is refused
// with a line naming the file, set, table (and row) and the reader's line; the
// sets before it stay. Equal neighbours (a step) pass. A thickness of 0 or
// below, rising or not, is refused too. The radii of an ae set must rise
// strictly: see RowsThatDescribeNoBladeSectionAreRefused.
TEST(AePcFiles, TablesThatRunDownwardsAreRefused) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    const auto read = [](const std::string& file, int& sets) {
        if (file == "order.ae") {
            multibody::ae_data_type ae;
            const bool ok = multibody::read_ae_file(ae, file, 13);
            sets = ae.nsets;
            return ok;
        }
        multibody::pc_data_type pc;
        const bool ok = multibody::read_pc_file(pc, file, 14, pi);
        sets = pc.nsets;
        return ok;
    };
    const struct {
        const char* file;
        const char* text;
        int complete_sets;
        std::string line;  // empty: the file reads
    } cases[] = {
        {"order.ae", "2\n1 2\n0 1 1 1\n5 1 1 1\n2 3\n0 1 1 1\n3 1 1 1\n2 1 1 1\n", 1,
         " *** ERROR *** AE file order.ae, set 2, row 3 (line 8), column 1: radius 2 - a finite radius larger than the "
         "row before is expected"},
        {"order.pc", "1\n2\n1 2 30\n-180 0 0 0\n180 0 0 0\n2 2 24\n-180 0 0 0\n180 0 0 0\n", 0,
         " *** ERROR *** PC file order.pc, set 1, table 2 (line 6), column 3: relative thickness 24 - a relative "
         "thickness not below the table before is expected"},
        {"order.pc", "1\n2\n1 2 -1.80e+01\n-180 0 0 0\n180 0 0 0\n2 2 24\n-180 0 0 0\n180 0 0 0\n", 0,
         " *** ERROR *** PC file order.pc, set 1, table 1 (line 3), column 3: relative thickness -1.80e+01 - a "
         "positive finite relative thickness is expected"},
        {"order.pc",
         "2\n1\n1 2 24\n-180 0 0 0\n180 0 0 0\n3\n1 2 -18\n-180 0 0 0\n180 0 0 0\n2 2 0\n-180 0 0 0\n"
         "180 0 0 0\n3 2 24\n-180 0 0 0\n180 0 0 0\n",
         1,
         " *** ERROR *** PC file order.pc, set 2, table 1 (line 7), column 3: relative thickness -18 - a positive "
         "finite relative thickness is expected"},
        {"order.pc", "1\n2\n1 2 0\n-180 0 0 0\n180 0 0 0\n2 2 24\n-180 0 0 0\n180 0 0 0\n", 0,
         " *** ERROR *** PC file order.pc, set 1, table 1 (line 3), column 3: relative thickness 0 - a positive "
         "finite relative thickness is expected"},
        // Too small for single precision: named as the file has it.
        {"order.pc", "1\n2\n1 2 1e-300\n-180 0 0 0\n180 0 0 0\n2 2 24\n-180 0 0 0\n180 0 0 0\n", 0,
         " *** ERROR *** PC file order.pc, set 1, table 1 (line 3), column 3: relative thickness 1e-300 - a positive "
         "finite relative thickness is expected"},
        {"order.pc", "1\n2\n1 2 24\n-180 0 0 0\n180 0 0 0\n2 2 24\n-180 0 0 0\n180 0 0 0\n", 1, ""},
        {"order.pc",
         "2\n1\n1 2 24\n-180 0 0 0\n180 0 0 0\n2\n1 2 24\n-180 0 0 0\n180 0 0 0\n"
         "2 3 30\n-180 0 0 0\n10 0 0 0\n5.0E+00 0 0 0\n",
         1,
         " *** ERROR *** PC file order.pc, set 2, table 2, row 3 (line 13), column 1: angle of attack 5.0E+00 - a "
         "finite angle of attack not below the row before is expected"},
        {"order.pc", "1\n1\n1 3 24\n180 1 0 0\n0 0 0 0\n-180 1 0 0\n", 0,
         " *** ERROR *** PC file order.pc, set 1, table 1, row 2 (line 5), column 1: angle of attack 0 - a finite "
         "angle of attack not below the row before is expected"},
        // Named as written: a repeated value with its count, a null value
        // with the value it leaves.
        {"order.pc", "1\n1\n1 3 24\n180 1 0 0\n2*-1.5E+02 0 0\n-180 1 0 0\n", 0,
         " *** ERROR *** PC file order.pc, set 1, table 1, row 2 (line 5), column 1: angle of attack 2*-1.5E+02 - a "
         "finite angle of attack not below the row before is expected"},
        {"order.pc", "1\n1\n1 3 24\n180 1 0 0\n,1 0 0\n-180 1 0 0\n", 0,
         " *** ERROR *** PC file order.pc, set 1, table 1, row 2 (line 5), column 1: angle of attack (a null value, "
         "read as 0) - a finite angle of attack not below the row before is expected"},
        {"order.pc", "1\n2\n1 2 24\n-180 0 0 0\n180 0 0 0\n2 2 2*\n-180 0 0 0\n180 0 0 0\n", 0,
         " *** ERROR *** PC file order.pc, set 1, table 2 (line 6), column 3: relative thickness 2* (a null value, "
         "read as 0) - a positive finite relative thickness is expected"},
        {"order.pc", "1\n1\n1 3 24\n-180 1 0 0\n0 0 0 0\n0 1 0 0\n", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dir.write(c.file, c.text);
        numerics::log_capture log;
        int sets = -1;
        EXPECT_EQ(read(c.file, sets), c.line.empty());
        const std::string opened = std::string(" Succes opening ") + c.file;
        const std::string failed = std::string_view(c.file) == "order.ae"
                                       ? " *** ERROR *** Error during read of AE file"
                                       : " *** ERROR *** Error during read of PC file";
        const lines expected = c.line.empty() ? lines{opened} : lines{opened, c.line, failed};
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(sets, c.complete_sets);
    }
}

// A row of an ae set that describes no blade section is refused with a line
// naming the file, set and row and what is expected, then the reader's line;
// the sets before it stay. Case by case, one value of the second set's row 2
// is damaged.
TEST(AePcFiles, RowsThatDescribeNoBladeSectionAreRefused) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    const auto file = [](const std::string& row2) {
        return "2\n1 2\n0 3 40 1\n5 2 24 1\n2 3\n0 3 40 1\n" + row2 + "\n61.5 1.4 18 1\n";
    };
    const std::string head = " *** ERROR *** AE file blade.ae, set 2, row 2 (line 7), column ";
    const std::string chord = " - a positive finite chord is expected";
    const std::string thickness = " - a positive finite relative thickness is expected";
    const std::string radius = " - a finite radius larger than the row before is expected";
    const struct {
        const char* row2;
        std::string line;  // empty: the file reads
    } cases[] = {
        {"30 -2.5 25 1", head + "2: chord -2.5" + chord},
        {"30 -2.50000e+00 25 1", head + "2: chord -2.50000e+00" + chord},
        {"30 0 25 1", head + "2: chord 0" + chord},
        {"30 1e-300 25 1", head + "2: chord 1e-300" + chord},
        {"30 1.0e-50 25 1", head + "2: chord 1.0e-50" + chord},
        {"30 2.5 -1E-50 1", head + "3: relative thickness -1E-50" + thickness},
        {"30 2.5 0 1", head + "3: relative thickness 0" + thickness},
        {"30 2.5 -18 1", head + "3: relative thickness -18" + thickness},
        {"0 2.5 25 1", head + "1: radius 0" + radius},
        {"-1.0d0 2.5 25 1", head + "1: radius -1.0d0" + radius},
        {"30 2.5 25 1", ""},
        {"1e-3 1e-3 1e-3 1", ""},
        // Named as written, repeat count included; a null value with the value it leaves.
        {"30 2*-2.5 1", head + "2: chord 2*-2.5" + chord},
        {"30 2* 1", head + "2: chord 2* (a null value, read as 0)" + chord},
        {"30,, 25, 1", head + "2: chord (a null value, read as 0)" + chord},
        {"30 2.5 25 2*1", ""},  // the READ takes one copy: the next row keeps its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row2);
        dir.write("blade.ae", file(c.row2));
        numerics::log_capture log;
        multibody::ae_data_type ae;
        EXPECT_EQ(multibody::read_ae_file(ae, "blade.ae", 13), c.line.empty());
        const lines expected = c.line.empty() ? lines{" Succes opening blade.ae"}
                                              : lines{" Succes opening blade.ae", c.line,
                                                      " *** ERROR *** Error during read of AE file"};
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(ae.nsets, c.line.empty() ? 2 : 1);
    }
}

// A value that does not read ends the READ of its row: it is named with the
// file, set, (table,) row, the line its row starts on and its column, as the
// file writes it. A number the column cannot hold (beyond single precision or
// an integer, an infinity) gets what the column expects; a word, "nan" or a
// quoted number is no number. The reader's own line follows.
TEST(AePcFiles, ValuesThatDoNotReadAreNamedAsWritten) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    // ae: row 2 of set 2 (line 7); pc: the header of table 2 (line 6) or its row 2 (line 8).
    const auto ae_file = [](const std::string& row2) {
        return "2\n1 2\n0 3 40 1\n5 2 24 1\n2 3\n0 3 40 1\n" + row2 + "\n61.5 1.4 18 1\n";
    };
    const auto pc_file = [](const std::string& header2, const std::string& row2) {
        return "1\n2\n1 3 24\n-180 0 0 0\n0 0.1 0 0\n180 0 0 0\n" + header2 + "\n-180 0 0 0\n" + row2 +
               "\n180 0 0 0\n";
    };
    const std::string ae = " *** ERROR *** AE file blade.ae, set 2, row 2 (line 7), column ";
    const std::string pc_row = " *** ERROR *** PC file blade.pc, set 1, table 2, row 2 (line 9), column ";
    const std::string pc_header = " *** ERROR *** PC file blade.pc, set 1, table 2 (line 7), column 3: ";
    const struct {
        const char* file;
        std::string text;
        std::string line;
        int complete_sets;
    } cases[] = {
        {"blade.ae", ae_file("30 nan 25 1"), ae + "2: chord nan is not a number", 1},
        {"blade.ae", ae_file("30 NaN 25 1"), ae + "2: chord NaN is not a number", 1},
        {"blade.ae", ae_file("30 1e400 25 1"), ae + "2: chord 1e400 - a positive finite chord is expected", 1},
        // Beyond single precision, though double precision holds it.
        {"blade.ae", ae_file("30 1e40 25 1"), ae + "2: chord 1e40 - a positive finite chord is expected", 1},
        {"blade.ae", ae_file("-inf 2.5 25 1"),
         ae + "1: radius -inf - a finite radius larger than the row before is expected", 1},
        {"blade.ae", ae_file("thirty 2.5 25 1"), ae + "1: radius thirty is not a number", 1},
        {"blade.ae", ae_file("30 2.5 '25' 1"), ae + "3: relative thickness '25' is not a number", 1},
        {"blade.ae", ae_file("30 2.5 \"25\" 1"), ae + "3: relative thickness \"25\" is not a number", 1},
        {"blade.ae", ae_file("30 2.5 25 1.5"), ae + "4: pc set 1.5 - a whole pc set number is expected", 1},
        {"blade.ae", ae_file("30 2.5 25 2147483648"),
         ae + "4: pc set 2147483648 - a whole pc set number is expected", 1},
        {"blade.ae", ae_file("30 2.5 25 one"), ae + "4: pc set one is not a number", 1},
        // The first value that does not read is the one named.
        {"blade.ae", ae_file("30 1e40 nan 1"), ae + "2: chord 1e40 - a positive finite chord is expected", 1},
        // A repeated value is named with its count; a count that is no count
        // is named in its own column, wherever it stands.
        {"blade.ae", ae_file("30 2*1e40 1"), ae + "2: chord 2*1e40 - a positive finite chord is expected", 1},
        {"blade.ae", ae_file("30 2*1e400 1"), ae + "2: chord 2*1e400 - a positive finite chord is expected", 1},
        {"blade.ae", ae_file("30 2*wide 1"), ae + "2: chord 2*wide is not a number", 1},
        {"blade.ae", ae_file("0*1 2.5 25 1"), ae + "1: radius 0*1 is not a number", 1},
        {"blade.ae", ae_file("30 2.5 0*25 1"), ae + "3: relative thickness 0*25 is not a number", 1},
        {"blade.ae", ae_file("30 2.5 25 0*1"), ae + "4: pc set 0*1 is not a number", 1},
        {"blade.pc", pc_file("2 3 30", "0 0*1 0 0"), pc_row + "2: lift coefficient 0*1 is not a number", 0},
        {"blade.pc", pc_file("2 3 30", "0 2*1e400 0"),
         pc_row + "2: lift coefficient 2*1e400 - a finite lift coefficient is expected", 0},
        {"blade.ae", ae_file("30 'wide' 25 1"), ae + "2: chord 'wide' is not a number", 1},
        {"blade.pc", pc_file("2 3 30", "0 1e400 0 0"),
         pc_row + "2: lift coefficient 1e400 - a finite lift coefficient is expected", 0},
        {"blade.pc", pc_file("2 3 30", "0 -1E+40 0 0"),
         pc_row + "2: lift coefficient -1E+40 - a finite lift coefficient is expected", 0},
        {"blade.pc", pc_file("2 3 30", "0 0.1 high 0"), pc_row + "3: drag coefficient high is not a number", 0},
        {"blade.pc", pc_file("2 3 30", "0 0.1 0 1e40"),
         pc_row + "4: moment coefficient 1e40 - a finite moment coefficient is expected", 0},
        {"blade.pc", pc_file("2 3 30", "nan 0.1 0 0"), pc_row + "1: angle of attack nan is not a number", 0},
        // A row that goes on over the next line is named at the line it starts on.
        {"blade.pc", pc_file("2 3 30", "0 0.1\n1e400 0"),
         pc_row + "3: drag coefficient 1e400 - a finite drag coefficient is expected", 0},
        {"blade.pc", pc_file("2 3 thick", "0 0.1 0 0"), pc_header + "relative thickness thick is not a number", 0},
        {"blade.pc", pc_file("2 3 1E40", "0 0.1 0 0"),
         pc_header + "relative thickness 1E40 - a positive finite relative thickness is expected", 0},
        // A table number is no value of the profiles: the reader's line alone.
        // A count is named as a count (DamagedCountsAreNamedAsWritten...).
        {"blade.pc", pc_file("two 3 30", "0 0.1 0 0"), "", 0},
        {"blade.pc", pc_file("2 three 30", "0 0.1 0 0"),
         " *** ERROR *** PC file blade.pc, set 1, table 2 (line 7), column 2: row count three is not a whole "
         "number",
         0},
        {"blade.pc", pc_file("2 3 30", "0 0.1 0 0"), "", 1},
        {"blade.ae", ae_file("30 2.5 25 1"), "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        dir.write(c.file, c.text);
        numerics::log_capture log;
        int sets = -1;
        bool read = false;
        const bool ae_case = std::string_view(c.file) == "blade.ae";
        if (ae_case) {
            multibody::ae_data_type data;
            read = multibody::read_ae_file(data, c.file, 13);
            sets = data.nsets;
        } else {
            multibody::pc_data_type data;
            read = multibody::read_pc_file(data, c.file, 14, pi);
            sets = data.nsets;
        }
        const std::string opened = std::string(" Succes opening ") + c.file;
        const std::string failed = ae_case ? " *** ERROR *** Error during read of AE file"
                                           : " *** ERROR *** Error during read of PC file";
        const bool reads = c.complete_sets == (ae_case ? 2 : 1);
        EXPECT_EQ(read, reads);
        const lines expected = reads ? lines{opened} : c.line.empty() ? lines{opened, failed} : lines{opened, c.line, failed};
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(sets, c.complete_sets);
    }
}

}  // namespace
