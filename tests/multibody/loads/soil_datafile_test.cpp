// The soil data file: finding a set by its marker, the table as stored, and
// the files and sets that end the model.
#include "multibody/loads/soil_datafile.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

using namespace multibody;

// Tests write their soil file through `dir` and hand the reader a bare file name. `cwd` is
// initialised from `dir.path()`, so `dir` has to stay declared first; on destruction the guard
// then goes before the directory.
struct data_folder {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
};

// An element whose last spring is about to be read from `file`, set `set`.
soil_element_type element_for(const std::string& file, std::int32_t set) {
    soil_element_type element;
    element.data_file_name = file;
    element.set_number = set;
    // read_soil_datafile fills the element's last spring, so one has to be appended before the
    // call. The tests look at the outcome through `springs.back()`.
    append_soil_spring(element);
    return element;
}

// Markers that are not "#1" as a whole word come first; the set 1 wanted has
// its rows out of depth order and one row continued on the next line; a
// second set 1 follows.
constexpr const char* marked_file =
    "soil springs of the test pile\n"
    "#10 another set\n"
    "axial\n"
    "#01\n"
    "# 1\n"
    "#1 the set wanted\n"
    "Lateral  (p-y curves)\n"
    "3 2\n"
    "0.0 0.1\n"
    "5.0 1.0 2.5\n"
    "1.0 3.0\n"
    "    4.0\n"
    "3.0, 5.0, 6.0 trailing words are ignored\n"
    "#1 a second set of the same number\n"
    "axial\n"
    "2 2\n"
    "0 1\n"
    "0 7 7\n"
    "1 7 7\n";

// The later set 1 is axial with depths 0 and 1, so taking the last match instead of the first
// would show in the component name, the counts and the depths.
TEST(SoilDatafile, TheFirstWholeWordMarkerGivesTheTableSortedByDepthInThousands) {
    data_folder folder;
    folder.dir.write("Soil.dat", marked_file);
    soil_element_type element = element_for("soil.dat", 1);  // found regardless of case
    numerics::log_capture capture;
    read_soil_datafile(element);

    EXPECT_EQ(capture.lines(), std::vector<std::string>{" Succes opening soil.dat"});
    const soil_spring_type& spring = element.springs.back();
    EXPECT_EQ(spring.component_name, "Lateral");
    EXPECT_EQ(spring.depth_count, 3);
    EXPECT_EQ(spring.deflection_count, 2);
    EXPECT_EQ(spring.deflections, (std::vector<double>{0.0, 0.1}));
    // The file lists the depths as 5, 1, 3.
    EXPECT_EQ(spring.depths, (std::vector<double>{1.0, 3.0, 5.0}));
    Eigen::MatrixXd expected(3, 2);
    // Each row moves with its depth and is scaled by 1000, while the deflections are not scaled.
    // Depth 1 comes first with 3.0 and the 4.0 continued on the next line, giving 3000 and 4000;
    // depth 5, first in the file, ends up last with 1000 and 2500.
    expected << 3000.0, 4000.0, 5000.0, 6000.0, 1000.0, 2500.0;
    EXPECT_EQ(spring.values, expected);
}

// Unlike a missing set, a missing file is only logged: the call returns normally and the appended
// spring stays in the list with no depths.
TEST(SoilDatafile, AMissingFileLeavesTheSpringEmptyAndTheModelGoesOn) {
    data_folder folder;
    soil_element_type element = element_for("absent.dat", 1);
    numerics::log_capture capture;
    EXPECT_NO_THROW(read_soil_datafile(element));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" *** ERROR ***  opening soil data file absent.dat - ERROR"});
    EXPECT_EQ(element.springs.back().depth_count, 0);
    EXPECT_TRUE(element.springs.back().component_name.empty());
}

TEST(SoilDatafile, ASetThatIsNotInTheFileEndsTheModelAfterItsLine) {
    // 100000 needs six characters: its marker is "#*****", never found.
    for (const std::int32_t set : {2, 100000}) {
        SCOPED_TRACE(set);
        data_folder folder;
        // The appended set is a complete 2 by 2 table, so for 100000 the refusal can only come
        // from the marker search and not from the table.
        folder.dir.write("soil.dat", marked_file + std::string("#100000\naxial\n2 2\n0 1\n0 1 1\n1 1 1\n"));
        soil_element_type element = element_for("soil.dat", set);
        numerics::log_capture capture;
        EXPECT_THROW(read_soil_datafile(element), numerics::model_error);
        const std::string line = " End of file before soil set " + std::to_string(set) + " was found - ERROR";
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{" Succes opening soil.dat", line}));
        // The console gets only the end-of-file line, while the log also holds the line about
        // opening the file.
        EXPECT_EQ(capture.console_lines(), std::vector<std::string>{line});
    }
}

TEST(SoilDatafile, SetsTheLookupCannotUseEndTheModel) {
    struct unusable {
        const char* what;
        const char* table;
        std::vector<std::string> lines;  // before the refusal
    };
    // Each table starts with the number of depths, then the number of deflections. Only the two
    // counts below 2 have a line of their own; the other cases go straight to the common refusal.
    // The last one claims 2147483647 rows and must still end in a model_error, so a std::bad_alloc
    // from sizing the table would fail the test.
    const std::vector<unusable> cases = {
        {"one depth", "1 2\n0 1\n0 1 1\n", {" *** ERROR *** In soil data file number of rows too low: nz= 1"}},
        {"one deflection", "2 1\n0\n0 1\n1 1\n",
         {" *** ERROR *** In soil data file number of deflections too low: ndefl= 1"}},
        {"a value that is not a number", "2 2\n0 1\n0 1 x\n1 1 1\n", {}},
        {"the table ends early", "2 2\n0 1\n0 1 1\n", {}},
        {"deflections not increasing", "2 2\n1 1\n0 1 1\n1 1 1\n", {}},
        {"two rows of one depth", "2 2\n0 1\n4 1 1\n4 2 2\n", {}},
        {"counts the file cannot hold", "2147483647 2\n0 1\n0 1 1\n", {}},
    };
    for (const unusable& c : cases) {
        SCOPED_TRACE(c.what);
        data_folder folder;
        folder.dir.write("soil.dat", std::string("#4\nlateral\n") + c.table);
        soil_element_type element = element_for("soil.dat", 4);
        numerics::log_capture capture;
        EXPECT_THROW(read_soil_datafile(element), numerics::model_error);
        // The order of the lines is part of the check: the file opens, the specific reason follows
        // if there is one, and the refusal naming set and file comes last.
        std::vector<std::string> expected{" Succes opening soil.dat"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back(" *** ERROR *** Soil set 4 in file soil.dat cannot be used - ERROR");
        EXPECT_EQ(capture.lines(), expected);
        EXPECT_EQ(element.springs.back().depth_count, 0);  // nothing half-read is kept
    }
}

}  // namespace
