/*
 * Drives the reader of one ext_sys sub-block over short command texts and checks the record it
 * fills, the log lines it writes and the place where it leaves the command file. The texts start
 * after the sub-block's begin line, which the caller has already read. The return value is false
 * at end of file, but true after a normal end and also after an unreadable count, so errors of
 * that kind show only in the log. The last test covers the list that owns the records, with its
 * append and its lookups.
 */
#include "multibody/external/esys_block.hpp"

#include <string>

#include <gtest/gtest.h>

#include "esys_test_support.hpp"
#include "numerics/log.hpp"

namespace {

using namespace multibody;

// Gives the text the fixed width in which a data line is held. The cut comes first, so that the
// unsigned difference in the fill count cannot wrap round for a long text.
std::string blank_padded(const std::string& text) {
    std::string padded = text.substr(0, esys_data_line_length);
    padded.append(esys_data_line_length - padded.size(), ' ');
    return padded;
}

TEST(EsysBlock, NameAndDllKeepTheDefaultProcedureNames) {
    esystest::command_text file("  name  'Damper1' ;\n  dll  damper.dll ;\nend ext_sys ;\nnext ;\n");
    numerics::log_capture capture;
    esys_type esys;
    EXPECT_TRUE(read_esys_block(file.current, esys));
    EXPECT_EQ(esys.name, "Damper1");  // quoted: the case is kept
    EXPECT_EQ(esys.dll_file, "damper.dll");
    EXPECT_EQ(esys.init_name, "init");
    EXPECT_EQ(esys.initcond_name, "initcond");
    EXPECT_EQ(esys.update_name, "update");
    EXPECT_EQ(esys.residual_name, "residual");
    EXPECT_EQ(esys.visual_name, "visual");
    EXPECT_EQ(esys.output_name, "output");
    EXPECT_EQ(esys.input_name, "input");
    EXPECT_EQ(esys.exit_name, "exit");
    EXPECT_FALSE(esys.data_allocated);
    EXPECT_EQ(esys.nrhs_capacity, 6);
    // -1 stands for a q-block not yet factored; esys_linear_matrices leaves 0 here once it has
    // factored one.
    EXPECT_EQ(esys.factor_pending, -1);
    EXPECT_EQ(esys.instance, 0);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" extsys commands read with succes"});
    // The reader takes the end line and nothing beyond it, so the caller goes on with the line
    // that follows.
    EXPECT_EQ(file.next_first_word(), "next");
}

// The module command writes all eight names at once, each as its argument, an underscore and the
// default name. The order of the lines therefore decides the result: a procedure command survives
// only if it comes after module.
TEST(EsysBlock, ModuleNamesEveryProcedureAndLaterCommandsOverride) {
    esystest::command_text file(
        "  init first ;\n  module my_sys ;\n  update own_update ;\nend ext_sys ;\n");
    numerics::log_capture quiet;
    esys_type esys;
    EXPECT_TRUE(read_esys_block(file.current, esys));
    EXPECT_EQ(esys.init_name, "my_sys_init");  // module after init replaces it
    EXPECT_EQ(esys.initcond_name, "my_sys_initcond");
    EXPECT_EQ(esys.update_name, "own_update");  // update after module replaces only update
    EXPECT_EQ(esys.residual_name, "my_sys_residual");
    EXPECT_EQ(esys.visual_name, "my_sys_visual");
    EXPECT_EQ(esys.output_name, "my_sys_output");
    EXPECT_EQ(esys.input_name, "my_sys_input");
    EXPECT_EQ(esys.exit_name, "my_sys_exit");
    EXPECT_TRUE(esys.dll_file.empty());  // module does not name the library
}

TEST(EsysBlock, DataLineCountsAndTexts) {
    struct data_case {
        std::string lines;
        int ndata;
        std::vector<std::string> data;  // expected lines, before padding
        int too_many;                   // rejected data lines
    };
    const data_case cases[] = {
        {"  ndata 2.5 ;\n", 3, {"", "", ""}, 0},
        {"  ndata -1 ;\n", -1, {}, 0},
        {"  data a ;\n  ndata 1 ;\n", 1, {""}, 1},  // a data line before ndata is one too many
        // The text after "data" and one separator, ";" and the rest included.
        {"  ndata 1 ;\n  data   a b c ; x\n", 1, {"  a b c ; x"}, 0},
        {"  ndata 1 ;\n  data 'Mixed Case' ;\n  data two ;\n", 1, {" Mixed Case  ;"}, 1},
        // A second ndata starts a new blank array; the counter runs on.
        {"  ndata 2 ;\n  data one ;\n  ndata 2 ;\n  data two ;\n", 2, {"", "two ;"}, 0},
    };
    for (const data_case& c : cases) {
        SCOPED_TRACE(c.lines);
        esystest::command_text file(c.lines + "end ext_sys ;\n");
        numerics::log_capture capture;
        esys_type esys;
        EXPECT_TRUE(read_esys_block(file.current, esys));
        EXPECT_EQ(esys.ndata, c.ndata);
        EXPECT_TRUE(esys.data_allocated);
        // The lines form one run of characters without separators, so the size is the number of
        // lines times the fixed width, and 0 for the negative count.
        ASSERT_EQ(esys.data.size(), c.data.size() * esys_data_line_length);
        for (std::size_t i = 0; i < c.data.size(); ++i) {
            // data_line counts from 1, the loop from 0.
            EXPECT_EQ(esys.data_line(static_cast<std::int32_t>(i + 1)), blank_padded(c.data[i]));
        }
        EXPECT_EQ(capture.count("*** ERROR ***  too many ESYS data lines in command line "), c.too_many);
        // Surplus data lines are logged and dropped, but reading still goes on to the normal end.
        EXPECT_TRUE(capture.contains(" extsys commands read with succes"));
    }
}

TEST(EsysBlock, FaultyLines) {
    {
        // An unknown command is reported and passed over.
        esystest::command_text file("  name a ;\n  colour red ;\nend ext_sys ;\n");
        numerics::log_capture capture;
        esys_type esys;
        EXPECT_TRUE(read_esys_block(file.current, esys));
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR ***  in command line 2 Masterfile name: m.kmf"
                                                             " - unknown command: colour",
                                                             " extsys commands read with succes"}));
    }
    {
        // An unreadable ndata ends the sub-block at once; the rest is the caller's.
        esystest::command_text file("  ndata many ;\n  name a ;\nend ext_sys ;\n");
        numerics::log_capture capture;
        esys_type esys;
        EXPECT_TRUE(read_esys_block(file.current, esys));
        EXPECT_TRUE(capture.contains(" *** ERROR ***  in command line 1 Masterfile name: m.kmf"));
        EXPECT_FALSE(capture.contains("succes"));
        EXPECT_FALSE(esys.data_allocated);
        // Only the ndata line has been taken, so the remaining commands of the sub-block, its end
        // line included, are still to be read.
        EXPECT_EQ(file.next_first_word(), "name");
    }
    {
        // A count whose data text could not be described to the plug-in.
        esystest::command_text file("  ndata 1e12 ;\nend ext_sys ;\n");
        numerics::log_capture capture;
        esys_type esys;
        // 1e12 does not fit a 32-bit count even before it is multiplied by the line width, so it
        // is refused before an array is made.
        EXPECT_TRUE(read_esys_block(file.current, esys));
        EXPECT_TRUE(capture.contains(" *** ERROR ***  in command line 1 Masterfile name: m.kmf"));
        EXPECT_TRUE(esys.data.empty());
    }
    {
        // End of file inside the sub-block ends it without the success line.
        esystest::command_text file("  name a ;\n");
        numerics::log_capture capture;
        esys_type esys;
        EXPECT_FALSE(read_esys_block(file.current, esys));
        EXPECT_FALSE(capture.contains("succes"));
        // Commands read before the end of file keep their effect, so a false return can come with
        // a partly filled record.
        EXPECT_EQ(esys.name, "a");
    }
}

TEST(EsysBlock, ListLookupsAndStableRecords) {
    esys_list list;
    // This reference is used again only before the later appends; the pointers below are what show
    // that the record stays in place.
    esys_type& first = append_esys(list);
    first.name = "damper";
    const std::int32_t* instance = &first.instance;
    const double* first_address = reinterpret_cast<const double*>(&first);
    for (int i = 0; i < 100; ++i) append_esys(list).name = "other";
    esys_type& twin = append_esys(list);
    twin.name = "damper";

    // Appending never moves a record: the instance word keeps its address.
    EXPECT_EQ(&list.systems.front().instance, instance);
    EXPECT_EQ(reinterpret_cast<const double*>(&list.systems.front()), first_address);
    EXPECT_EQ(list.nesys, 102);
    // Indices count from 1, so a new record's index equals the list's count just after it is
    // added: 1 + 100 + 1 = 102.
    EXPECT_EQ(twin.index, 102);

    // Of two records with the same name the earlier one is found, which leaves twin out of reach
    // by name.
    EXPECT_EQ(find_esys_by_name(list, "damper"), &list.systems.front());
    EXPECT_EQ(find_esys_by_name(list, "damper   "), &list.systems.front());
    EXPECT_EQ(find_esys_by_name(list, "Damper"), nullptr);
    EXPECT_EQ(find_esys_index(list, "damper  "), 1);
    EXPECT_EQ(find_esys_index(list, "other"), 2);
    // 0 can mean "not found" because no record has that index.
    EXPECT_EQ(find_esys_index(list, "none"), 0);
}

}  // namespace
