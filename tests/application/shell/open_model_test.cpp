/*
 * Runs the shell's open-model command on model files in a scratch folder and checks what each open
 * leaves behind. Most tests follow one path: copy or write a model, damage its text if the case
 * needs it, open it, then compare the message boxes, the model held in the state, the menu and
 * title of the window, and the log beside the model file. These places are shared from one open to
 * the next within a test, so a test that opens several models clears the boxes in between. The
 * first two tests need no shell and call the translation services and the log naming directly.
 */
#include "application/shell/open_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "application/shell/menu_tree.hpp"
#include "application/shell/program.hpp"
#include "numerics/log.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace application;
namespace fs = std::filesystem;

using k2test::banner;
using k2test::read_lines;
using k2test::replace_once;
using k2test::write_fixture_turbine;
const fs::path fixture_dir = k2test::linear_model_fixtures;
const fs::path example_dir = k2test::example_dir;

// Adds to the shell fixture the check that a refused open must pass: the window looks as if no
// model had been opened.
class open_model_test : public k2test::shell_fixture {
protected:
    // Only Open, Exit and Help are usable, nothing is checked.
    void expect_start_state() const {
        // Comparing two booleans tests both directions: a usable item that is greyed fails, and so
        // does an enabled item outside the three. The title must equal the bare banner, so the
        // text about an opened command file must be gone too.
        for (const menu_node* item : menu_items()) {
            const bool usable = item->id == cmd_open_model || item->id == cmd_exit || item->id == cmd_about;
            EXPECT_EQ(window.menu_item_state(item->id) == menu_state::enabled, usable) << item->id;
            EXPECT_FALSE(window.menu_item_checked(item->id)) << item->id;
        }
        EXPECT_EQ(window.title(), banner);
    }
};

TEST(open_model_names, translation_gets_shape_functions_and_the_flap_gradients_of_the_flap_model) {
    const computation::translation_services services = model_translation_services();
    ASSERT_TRUE(services.shape_function);
    ASSERT_TRUE(services.flap_gradients);
    multibody::dynstall_vantrel_type flaps;
    multibody::korvalin2_input input;
    computation::flap_gradient_table table;
    // Set to 7 beforehand so that the 0 checked below can only come from the call. The flap model
    // is default-constructed and holds no sections.
    table.nflaps = 7;
    numerics::log_capture capture;
    services.flap_gradients(flaps, input, table);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Vantrel model is active. Number of flap sections:  0"}));
    EXPECT_EQ(table.nflaps, 0);
}

TEST(open_model_names, log_file_replaces_only_the_file_names_extension) {
    // A dot counts as the start of an extension only in the last path component. In
    // /models/v1.2/turbine the dot belongs to the folder, so .log is appended, and turbine.x.kmf
    // loses .kmf alone and keeps .x. A name without an extension gains one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/models/turbine.kmf", "/models/turbine.log"},
        {"/models/v1.2/turbine", "/models/v1.2/turbine.log"},
        {"/models/v1.2/turbine.x.kmf", "/models/v1.2/turbine.x.log"},
        {"turbine", "turbine.log"},
    };
    for (const auto& [model, log] : cases) EXPECT_EQ(log_file_name(model), log) << model;
}

TEST_F(open_model_test, example_turbine_opens_with_its_log_title_and_menu) {
    // The whole folder is copied because the model names its data files relative to itself, such
    // as ./data/blade_st.dat, and because the log is written next to the model and must not land
    // in the example folder.
    fs::copy(example_dir, scratch.path() / "example", fs::copy_options::recursive);
    const fs::path model = scratch.path() / "example" / "turbine_5mw.kmf";
    open(model);

    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    ASSERT_NE(state.model, nullptr);
    ASSERT_NE(state.model->linear, nullptr);
    EXPECT_EQ(state.operational_points.count, 22);
    EXPECT_EQ(window.title(), std::string(banner) + " has opened command file: " + model.string());
    EXPECT_EQ(window.wait_cursor_depth, 0);

    // Of these, 30033 and 30055 depend on the operational data: a model opened without that data
    // leaves them greyed while 30016 stays enabled.
    for (const int id : {30016, 30050, 30025, 30044, 30062, 30075, 30053, 30066, 30064, 30065, 30048, 30033, 30055,
                         cmd_open_model, cmd_exit, cmd_about}) {
        EXPECT_EQ(window.menu_item_state(id), menu_state::enabled) << id;
    }
    // Opening a model is not enough to enable these, even with its operational data read.
    for (const int id : {30018, 30020, 30023, 30030, 30054, 30045, 30046, 30108, 30109, 30039, 30040, 30107, 30024,
                         30031, 30029, 30027, 30028}) {
        EXPECT_EQ(window.menu_item_state(id), menu_state::greyed) << id;
    }

    // The log must stay in use after the open. This line is read back while the log is still
    // current, so it must have reached the file already, and the logger puts one blank in front of
    // the text.
    numerics::log("probe");
    const auto lines = read_lines(scratch.path() / "example" / "turbine_5mw.log");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), std::string(" Using ") + banner);
    EXPECT_EQ(lines.back(), " probe");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        std::string("******************* Korvalin2 output *******************")),
              lines.end());
}

// A hub's "end relative" written "begin relative": the reading logs its error
// lines and goes on, the model opens and stays open, and a box says how many
// error lines the reading logged (the log holds them, the open block named).
TEST_F(open_model_test, model_read_with_errors_opens_with_a_box_that_counts_them) {
    fs::copy(example_dir, scratch.path() / "example", fs::copy_options::recursive);
    const fs::path model = scratch.path() / "example" / "turbine_5mw.kmf";
    // The text must match the model file byte for byte, blanks included. These lines tie the edit
    // to the sub-block of the third hub, since "end relative ;" alone does not tell which
    // sub-block it closes.
    const std::string hub3 = "      body2 hub3 1 ;\n      body2_eulerang 0.0 0.0 -120.0 ;\n"
                             "      body2_eulerang -90.0 0.0 0.0 ;\n      body2_eulerang 2.500000e+00 0.0 0.0 ;\n";
    {
        const std::string text = k2test::read_file(model);
        ASSERT_NE(text.find(hub3 + "    end relative ;\n"), std::string::npos);
        // The text was read before this line because opening the stream empties the file. The
        // stream is a temporary, so the file is flushed and closed at the end of the statement,
        // before the model is opened.
        std::ofstream(model) << replace_once(text, hub3 + "    end relative ;\n", hub3 + "    begin relative ;\n");
    }
    open(model);
    ASSERT_NE(state.model, nullptr);
    EXPECT_NE(state.model->linear, nullptr);
    EXPECT_EQ(window.menu_item_state(30033), menu_state::enabled);

    const auto log = read_lines(scratch.path() / "example" / "turbine_5mw.log");
    // Both spellings of the prefix count, with and without the leading blank. A line that has the
    // marker further along does not.
    const auto errors = std::count_if(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with(" *** ERROR ***") || line.starts_with("*** ERROR ***");
    });
    EXPECT_GE(errors, 4);
    // The number is taken from the log and not fixed here, so the box and the log have to agree:
    // five error lines need a box that says 5. Comparing whole vectors also demands that this is
    // the only box.
    EXPECT_EQ(box_texts(), std::vector<std::string>{"The Velk2 model was opened, but " + std::to_string(errors) +
                                                    " error lines were logged while it was read. Please see log-file!"});
    EXPECT_EQ(messages.boxes.back().caption, "Korvalin2");
    EXPECT_EQ(messages.boxes.back().icon, message_icon::exclamation);
    const auto names = [&](const std::string& text) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    };
    // 185 is the line of the model file where the sub-block begins, so adding or removing lines
    // above it in the example turbine changes this expected text.
    EXPECT_TRUE(names("The relative orientation (body1 shaft, body2 hub3) sub-block begun in line 185"));
    EXPECT_TRUE(names("There are unused relative orientations in the input file - error"));
    EXPECT_TRUE(names("The relative orientation of body2 blade3 node 1 on body1 hub3"));
}

TEST_F(open_model_test, second_open_ends_the_first_log_and_frees_the_first_model) {
    const fs::path first = write_fixture_turbine(scratch, "one");
    // The folder name contains a dot, which must survive when the log name is derived: the log is
    // two.v2/turbine.log.
    const fs::path second = write_fixture_turbine(scratch, "two.v2");
    open(first);
    ASSERT_NE(state.model, nullptr);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_EQ(state.operational_points.count, 2);
    // Any value other than the default of 10 would do. It makes the reset by the second open
    // visible.
    state.settings.structural_mode_count = 3;

    open(second);
    ASSERT_NE(state.model, nullptr);
    EXPECT_EQ(state.settings.structural_mode_count, 10) << "the settings go back to their defaults";
    const auto first_log = read_lines(scratch.path() / "one" / "turbine.log");
    ASSERT_FALSE(first_log.empty());
    EXPECT_EQ(first_log.front(), std::string(" Using ") + banner);
    // The closing line shows that the first log was ended properly and that nothing of the second
    // open was written into it afterwards.
    EXPECT_EQ(first_log.back(), " End of log");
    const auto second_log = read_lines(scratch.path() / "two.v2" / "turbine.log");
    ASSERT_FALSE(second_log.empty());
    EXPECT_EQ(second_log.front(), std::string(" Using ") + banner);
    EXPECT_EQ(numerics::log_file_path(), scratch.path() / "two.v2" / "turbine.log");
}

TEST_F(open_model_test, model_without_operational_data_opens_with_its_box_and_no_steady_state) {
    // Removes the one line that names the operational data file and leaves the rest of the model
    // intact.
    const fs::path model = write_fixture_turbine(scratch, "m", [](std::string text) {
        return replace_once(std::move(text), "  operational_data_filename ./ops.dat ;\n", "");
    });
    open(model);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in opening the operational data file. Please see log file."});
    const auto log = read_lines(scratch.path() / "m" / "turbine.log");
    // Whole lines are compared, prefix included, and the count must be exactly one, so a message
    // logged again by a caller fails here.
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         " *** ERROR *** No operational data file is named in the korvalin2 block or its controller "
                         "sub-block"),
              1)
        << ::testing::PrintToString(log);
    // Missing operational data is not a refusal: the model and its linear part are kept, and the
    // menu shows the difference.
    ASSERT_NE(state.model, nullptr);
    EXPECT_NE(state.model->linear, nullptr);
    EXPECT_EQ(window.menu_item_state(30033), menu_state::greyed);
    EXPECT_EQ(window.menu_item_state(30055), menu_state::greyed);
    EXPECT_EQ(window.menu_item_state(30016), menu_state::enabled);
}

TEST_F(open_model_test, broken_models_leave_the_program_as_at_start_and_a_good_model_opens_next) {
    // A case damages either the model text, through edit, or the section file, through sections,
    // and leaves the other member empty.
    struct broken {
        std::string name;
        std::function<std::string(std::string)> edit;
        std::string sections;
        std::string reason;   // a line of the model's log, after its banner
    };
    const std::string sections = k2test::read_file(fixture_dir / "sections_st.dat");
    // The truncated file stops just before its first "$1", so no set follows the head. The row
    // count 2000000000 still fits a 32-bit integer, so it reads as a number but promises far more
    // rows than the file has. In 5o.0 the second character is a letter.
    const std::vector<broken> cases = {
        {"unknown main body", [](std::string t) { return replace_once(std::move(t), "main_body blade1 ;", "main_body wing ;"); }, {}, {}},
        {"truncated section file", {}, sections.substr(0, sections.find("$1")), "End-of-file before"},
        {"damaged row count", {}, replace_once(sections, "$1 2", "$1 2000000000"), {}},
        {"damaged section row", {}, replace_once(sections, "10.0 50.0 0 0", "10.0 5o.0 0 0"),
         ", set #1 $1, row 2 (line 6), column 2 (m): mass per length 5o.0 is not a number"},
        // The controller, inputs and outputs of a cut-off korvalin2 block are lost.
        {"model file ending inside a block", [](std::string t) { return t.substr(0, t.find("end korvalin2 ;")); }, {},
         "*** ERROR *** End of file reached inside a block"},
    };
    for (const broken& c : cases) {
        SCOPED_TRACE(c.name);
        messages.boxes.clear();
        // The cases share one folder and one shell, so each open also starts from what the refusal
        // before it left behind.
        open(write_fixture_turbine(scratch, "broken", c.edit, c.sections));
        EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in reading the Velk2 model. Please see log-file!"});
        EXPECT_EQ(messages.boxes.back().caption, "Korvalin2");
        EXPECT_EQ(state.model, nullptr);
        expect_start_state();
        // An empty reason leaves the log unchecked. Otherwise the text may stand anywhere within a
        // line, which keeps prefixes and paths out of the table.
        if (!c.reason.empty()) {
            const auto log = read_lines(scratch.path() / "broken" / "turbine.log");
            EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                    [&](const std::string& line) { return line.find(c.reason) != std::string::npos; }))
                << ::testing::PrintToString(log);
        }
    }

    // A model file that is not there: its name in the log of its folder.
    messages.boxes.clear();
    // Only the folder is created, so the log can be written there although the model file cannot
    // be opened.
    fs::create_directories(scratch.path() / "absent");
    const fs::path absent = scratch.path() / "absent" / "turbine.kmf";
    open(absent);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in reading the Velk2 model. Please see log-file!"});
    const auto log = read_lines(scratch.path() / "absent" / "turbine.log");
    EXPECT_NE(std::find(log.begin(), log.end(), " *** ERROR *** Error opening file: " + absent.string()), log.end())
        << ::testing::PrintToString(log);
    expect_start_state();
    // After this run of refusals a sound model must open without a box, which shows that no error
    // state is carried over.
    messages.boxes.clear();
    open(write_fixture_turbine(scratch, "good"));
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    ASSERT_NE(state.model, nullptr);
    EXPECT_NE(state.model->linear, nullptr);
    EXPECT_EQ(window.menu_item_state(30016), menu_state::enabled);
}

TEST_F(open_model_test, cancelled_chooser_changes_nothing) {
    open(write_fixture_turbine(scratch, "m"));
    ASSERT_NE(state.model, nullptr);
    // The address identifies the object: if the model were read again and replaced, the pointers
    // would be expected to differ even with equal contents.
    const computation::linear_model* linear = state.model->linear.get();
    // A copy, not a reference, so the later comparison covers the state of all items as they were
    // before the command.
    const auto states = window.states;
    const std::string title = window.title();
    const fs::path log = numerics::log_file_path();

    files.result = {false, {}, 0};
    shell.on_command(cmd_open_model);
    EXPECT_EQ(state.model->linear.get(), linear);
    EXPECT_EQ(window.states, states);
    EXPECT_EQ(window.title(), title);
    EXPECT_EQ(numerics::log_file_path(), log);
}

// A refused open of the example logs each of its lines once, with one
// prefix, and nothing after them: the blade section file with its first
// three rows gone and a mass per length of 1 kg/m in the row that now comes
// first, 2.2 m out (every row is one a beam can have, but the element's mass
// extrapolated to the root is negative, so the blade's mass matrix is not
// definite), and the same file with a mass per length that is not a number.
TEST_F(open_model_test, refused_open_logs_each_line_once_with_one_prefix) {
    const std::string original = k2test::read_file(example_dir / "data" / "blade_st.dat");
    const std::string header = "$1 49 blade\n";
    const std::string fourth_row = "2.199855e+00 7.741413e+02 ";
    const std::string third_row = "1.199865e+00 8.084427e+02 ";
    // The first case cuts the text at these positions. A failed find returns npos, and npos plus
    // the 26 characters of fourth_row wraps round to 25, which would splice in the wrong text
    // unnoticed.
    ASSERT_NE(original.find(header), std::string::npos);
    ASSERT_NE(original.find(fourth_row), std::string::npos);
    // Taking three rows from 49 leaves 46, so the header is rewritten to match and the row count
    // is not what fails. The row at 2.199855 keeps its other columns and only its mass per length
    // changes. The second case keeps all 49 rows and replaces one value.
    const struct {
        const char* name;
        std::string sections;
        std::vector<std::string> errors;
    } cases[] = {
        {"mass matrix not definite",
         original.substr(0, original.find(header)) + "$1 46 blade\n2.199855e+00 1.000000e+00 " +
             original.substr(original.find(fourth_row) + fourth_row.size()),
         {" *** ERROR *** MATRIX IS NOT DEFINITE: MASS MATRIX IN BODY: blade1"}},
        {"mass per length not a number", replace_once(original, third_row, "1.199865e+00 nan "),
         {" *** ERROR *** Timoshenko data file ./data/blade_st.dat, set #1 $1, row 3 (line 19), column 2 (m): mass "
          "per length nan is not a number"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = scratch.path() / "example";
        // Starting from an empty folder keeps the log and the damaged section file of the previous
        // case out of this one.
        fs::remove_all(folder);
        fs::copy(example_dir, folder, fs::copy_options::recursive);
        std::ofstream(folder / "data" / "blade_st.dat") << c.sections;
        messages.boxes.clear();
        open(folder / "turbine_5mw.kmf");
        EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in reading the Velk2 model. Please see log-file!"});
        EXPECT_EQ(state.model, nullptr);
        // Marks the end of what the open wrote, so lines logged after the error would show up
        // between the two.
        numerics::log("probe");
        const auto log = read_lines(folder / "turbine_5mw.log");
        std::vector<std::string> errors;
        std::copy_if(log.begin(), log.end(), std::back_inserter(errors),
                     [](const std::string& line) { return line.find("*** ERROR ***") != std::string::npos; });
        // The lines are compared whole and in order, so a repeated line, a doubled prefix or an
        // additional error fails.
        EXPECT_EQ(errors, c.errors);
        // The refusal's lines end the log of the open.
        ASSERT_GE(log.size(), c.errors.size() + 1);
        // The slice is the n lines just before the probe. With one error and a log of 10 lines it
        // is index 8 alone, as index 9 holds the probe.
        EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(c.errors.size()) - 1, log.end() - 1),
                  c.errors);
    }
}

}  // namespace
