/*
 * Drives the program shell through fake ports for the desktop, message boxes, files and dialogs.
 * The first group runs win_main and acts from inside the fake message loop, which covers start-up
 * and its failures, command dispatch, the lock held by an open view, and painting. The second
 * group works on a fixture with a computed turbine model and makes a command, a paint, a mouse
 * click and a progress dialog throw. It then checks the log line, the single box, and what is left
 * of the diagram, the results and the files saved from them.
 */
#include "application/shell/program.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "application/shell/dialogs.hpp"
#include "application/shell/menu_commands.hpp"
#include "application/shell/menu_tree.hpp"
#include "fake_ui.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "recording_painter.hpp"
#include "shell_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace application;

// Expected unchanged in several places: as the window title while the loop runs, as
// run.version_text, and after " Using " in the first log line.
constexpr const char* program_banner = "Korvalin2 (Version 2.15 revision dev0.78ed812) [IA-32]";

// Lets each start-up step succeed unless its fail flag is set, and records what the step was
// given. The message loop waits for no events: it runs during_loop once and returns exit_code, so
// whatever a test wants to do with the running program goes into during_loop.
class fake_desktop : public desktop_port {
public:
    bool register_main_window_class() override { return !fail_register; }
    bool load_menu(std::span<const menu_node> menu) override {
        menu_size = menu.size();
        return !fail_menu;
    }
    bool load_accelerators(std::span<const accelerator> table) override {
        accelerator_count = table.size();
        return !fail_accelerators;
    }
    // A failed creation returns null before a title is recorded or on_create is called. Otherwise
    // on_create runs before the return, so the shell meets its window first through the event. The
    // returned pointer refers to the member window and stays valid as long as this object.
    window_port* create_main_window(const std::string& title, main_window_events& events) override {
        if (fail_create) return nullptr;
        initial_title = title;
        window.set_title(title);
        events.on_create(window);
        return &window;
    }
    std::string module_file_name() const override { return module; }
    void show_main_window() override { shown = true; }
    int run_message_loop() override {
        loop_ran = true;
        if (during_loop) during_loop();
        return exit_code;
    }

    bool fail_register = false, fail_menu = false, fail_accelerators = false, fail_create = false;
    std::size_t menu_size = 0, accelerator_count = 0;
    std::string initial_title;
    // The start-up test expects the part up to the last separator, "/opt/korvalin2/bin/", as the
    // program directory.
    std::string module = "/opt/korvalin2/bin/korvalin2";
    bool shown = false, loop_ran = false;
    int exit_code = 0;
    std::function<void()> during_loop;
    k2test::fake_window window;
};

// The order of the members matters: dialogs is built on desktop.window, and shell is built on
// state and the addresses of the four ports, so all of these have to be declared before it and are
// destroyed after it.
class program_test : public ::testing::Test {
protected:
    program_state state;
    fake_desktop desktop;
    k2test::fake_messages messages;
    k2test::fake_files files;
    k2test::fake_dialogs dialogs{desktop.window};
    program shell{state, {&desktop, &messages, &files, &dialogs}};
};

TEST_F(program_test, start_up_shows_the_banner_and_only_three_usable_items) {
    numerics::log_capture capture;
    std::map<int, menu_state> states_in_loop;
    desktop.during_loop = [&] {
        // Copied while the loop runs, so the checks after win_main judge the menu as a user of the
        // running program would see it.
        states_in_loop = desktop.window.states;
        EXPECT_EQ(desktop.window.title(), program_banner);
        EXPECT_EQ(shell.main_window(), &desktop.window);
    };
    desktop.exit_code = 0;
    EXPECT_EQ(shell.win_main(), 0);

    EXPECT_EQ(desktop.initial_title, "Korvalin");
    EXPECT_EQ(desktop.menu_size, main_menu().size());
    EXPECT_EQ(desktop.accelerator_count, 3u);
    EXPECT_TRUE(desktop.shown);
    EXPECT_EQ(state.run.program_directory, "/opt/korvalin2/bin/");
    EXPECT_EQ(state.run.version_text, program_banner);
    for (const menu_node* item : menu_items()) {
        const bool usable = item->id == 30063 || item->id == 30001 || item->id == 30015;
        EXPECT_EQ(states_in_loop[item->id], usable ? menu_state::enabled : menu_state::inactive) << item->id;
    }
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{std::string(" Using ") + program_banner, " Continue log"}));
    EXPECT_TRUE(messages.boxes.empty());
}

// No log_capture is alive in this test, so the log lines reach standard error, each ended by a
// newline.
TEST_F(program_test, exit_without_a_model_writes_continue_log_to_standard_error) {
    testing::internal::CaptureStderr();
    desktop.exit_code = 3;
    const int code = shell.win_main();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 3) << "the loop's exit code is returned";
    EXPECT_EQ(err, std::string(" Using ") + program_banner + "\n Continue log\n");
}

// Each row lets exactly one start-up step fail. The box after a failed class registration names
// "Korvalin", the other three name "Korvalin2", so the texts cannot be merged into one constant.
TEST_F(program_test, start_up_failures_show_their_box_and_end_with_zero) {
    const struct {
        const char* what;
        bool fail_register, fail_menu, fail_accelerators, fail_create;
        const char* text;
    } cases[] = {
        {"class registration", true, false, false, false, "Error initializing application Korvalin"},
        {"menu", false, true, false, false, "Error initializing application Korvalin2"},
        {"accelerators", false, false, true, false, "Error initializing application Korvalin2"},
        {"main window", false, false, false, true, "Error initializing application Korvalin2"},
    };
    for (const auto& c : cases) {
        // State, desktop and box list are new for each row, so a box or window left by an earlier
        // row cannot disturb the count of one box or the check for a null main window.
        program_state fresh;
        fake_desktop failing;
        failing.fail_register = c.fail_register;
        failing.fail_menu = c.fail_menu;
        failing.fail_accelerators = c.fail_accelerators;
        failing.fail_create = c.fail_create;
        // Differs from zero on purpose: the zero expected below then cannot be the loop's own exit
        // code.
        failing.exit_code = 5;
        k2test::fake_messages boxes;
        program entry(fresh, {&failing, &boxes, &files, &dialogs});
        numerics::log_capture capture;
        EXPECT_EQ(entry.win_main(), 0) << c.what;
        EXPECT_FALSE(failing.loop_ran) << c.what;
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes.boxes[0], (message_box_request{c.text, "Error", message_icon::none, message_buttons::ok,
                                                       false, false}))
            << c.what;
        EXPECT_FALSE(capture.contains("Continue log")) << c.what;
        EXPECT_EQ(fresh.run.main_window, nullptr) << c.what;
    }
}

// The cut falls just after the last separator. A program directly under the root therefore gives
// "/", and a bare name without a separator gives an empty string, not the name.
TEST(program_directory, up_to_and_including_the_last_separator) {
    EXPECT_EQ(program_directory("/opt/korvalin2/bin/korvalin2"), "/opt/korvalin2/bin/");
    EXPECT_EQ(program_directory("/korvalin2"), "/");
    EXPECT_EQ(program_directory("korvalin2"), "");
    EXPECT_EQ(program_directory(""), "");
}

TEST_F(program_test, commands_go_to_their_handlers_and_unknown_ids_do_nothing) {
    desktop.during_loop = [&] {
        std::vector<int> called;
        shell.set_command_handler(30062, [&] { called.push_back(30062); });
        shell.on_command(30062);
        shell.on_command(30012);  // F1: no handler
        shell.on_command(30024);  // a diagram command whose handler is not registered
        EXPECT_EQ(called, std::vector<int>{30062});
        // Checked before Exit is sent, which shows that neither the handled command nor the two
        // without a handler closed the window.
        EXPECT_FALSE(desktop.window.closed);
        shell.on_command(30001);
        EXPECT_TRUE(desktop.window.closed) << "Exit sends the close message";
    };
    numerics::log_capture capture;
    shell.win_main();
}

TEST_F(program_test, an_open_view_refuses_commands_that_replace_the_model_or_results_and_closes_first_at_exit) {
    desktop.during_loop = [&] {
        std::vector<int> called;
        // With a view open none of these ten may reach its handler, while the three in the next
        // list still must. A new command that replaces the model or its results belongs in this
        // list.
        const int replacing[] = {30063, 30016, 30045, 30033, 30025, 30108, 30075, 30062, 30079, 30080};
        const int harmless[] = {30024, 30039, 30015};
        // The id is captured by value because the loop variable is gone when the handler runs; the
        // list is captured by reference so that every handler appends to the same one.
        for (const int id : replacing) shell.set_command_handler(id, [&called, id] { called.push_back(id); });
        for (const int id : harmless) shell.set_command_handler(id, [&called, id] { called.push_back(id); });
        state.plot.view_open = true;
        for (const int id : replacing) shell.on_command(id);
        for (const int id : harmless) shell.on_command(id);
        EXPECT_EQ(called, (std::vector<int>{30024, 30039, 30015}));
        called.clear();
        state.plot.view_open = false;
        // The same ids now all have to arrive. This shows that the open view held them back
        // before, not a missing handler.
        for (const int id : replacing) shell.on_command(id);
        EXPECT_EQ(called.size(), std::size(replacing));

        // Closing the main window asks the view to close; without a hook nothing happens.
        shell.on_close();
        int closes = 0;
        // view_open was set back to false above, yet the hook is still expected to be called once:
        // on_close goes by whether a hook is set, not by that flag.
        state.view.close_view = [&closes] { ++closes; };
        shell.on_close();
        EXPECT_EQ(closes, 1);
    };
    numerics::log_capture capture;
    shell.win_main();
}

TEST_F(program_test, painting_waits_for_the_redraw_flag) {
    desktop.during_loop = [&] {
        // Accepts every drawing call and does nothing, because this test counts only how often
        // paint_diagrams is called.
        class null_painter : public painter {
        public:
            application::rect client_rect() const override { return {0, 0, 640, 480}; }
            void select_pen(const logical_pen&) override {}
            void select_font(const logical_font&) override {}
            void set_text_transparent(bool) override {}
            void polyline(std::span<const point>) override {}
            void text_out(int, int, std::string_view) override {}
        } canvas;
        int diagrams_drawn = 0;
        shell.paint_diagrams = [&](painter&) { ++diagrams_drawn; };
        k2test::fake_dialog_window progress;
        state.run.progress_window = &progress;
        state.run.last_finished_point = 3;
        // The progress bar moves only during a run, so the flag is up in both halves of the test
        // and redraw is the only difference between them.
        state.run.run = true;

        state.run.redraw = false;
        shell.on_paint(canvas);
        EXPECT_EQ(diagrams_drawn, 0);
        EXPECT_TRUE(progress.positions[1022].empty());

        state.run.redraw = true;
        shell.on_paint(canvas);
        EXPECT_EQ(diagrams_drawn, 1);
        // The bar is set to the last finished point, 3, and just once: the paint without the
        // redraw flag added no entry.
        EXPECT_EQ(progress.positions[1022], std::vector<int>{3});
        state.run.run = false;
        // The dialog is local to this lambda while state lives on through the rest of win_main, so
        // the pointer must not outlast it.
        state.run.progress_window = nullptr;
    };
    numerics::log_capture capture;
    shell.win_main();
}

// ---------------------------------------------------------------------------
// The guard around every entry of the window's thread.

class program_guard_test : public k2test::shell_fixture {
protected:
    // The fixture turbine open with a structural run of three modes at two
    // rotor speeds, the Campbell diagram shown.
    void open_with_results() {
        open_fixture_turbine("g");
        run_turbine_structural("600", "2", "3");
        ASSERT_EQ(state.model->modal.mode_count, 3);
        ASSERT_TRUE(state.plot.campbell);
        // The tests count boxes from zero, and saved_files fails on any box left over from opening
        // or computing.
        messages.boxes.clear();
    }

    // What the user can save of the model and its results: the element data
    // of the translated model, and the Campbell, amplitude and binary files
    // of the results.
    std::vector<std::string> saved_files(const std::string& tag) {
        std::vector<std::string> texts;
        for (const int id : {30064, 30027, 30028, 30029}) {
            // The tag keeps the files of two calls in one test apart: tag "before" and command
            // 30064 give before30064.dat, which a later call with "after" does not overwrite.
            const fs::path file = scratch.path() / "g" / (tag + std::to_string(id) + ".dat");
            // Set anew for each command, since this is the answer the fake Save dialog gives when
            // the command asks for a file name.
            files.result = {true, file.string(), 0};
            shell.on_command(id);
            texts.push_back(k2test::read_file(file));
        }
        EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
        return texts;
    }
};

// A menu command's handler that throws, an exception or out of memory: the
// log names the command and the reason, the box says it failed and points
// to the log, the program goes on, and the model and its results are those
// before (the files saved of them are the same bytes, the next command works).
TEST_F(program_guard_test, a_throwing_command_is_logged_and_boxed_and_changes_nothing) {
    open_with_results();
    const std::vector<std::string> before = saved_files("before");
    // The results are copied by value and the model is remembered by its address. The copy reveals
    // changed numbers, the address a model object that was replaced.
    const computation::modal_results results = state.model->modal;
    const open_model* model = state.model.get();

    // Serves two purposes: the start of the expected line when the shell has to log the reason
    // itself, and the text that must be absent when the thrower has already logged it.
    const std::string failed = "*** ERROR *** Command 30028 (File > Save modal amplitudes > Structural modes...) failed: ";
    const std::string failed_box =
        "The command \"File > Save modal amplitudes > Structural modes...\" failed. Please see log-file!";
    const struct {
        std::function<void()> handler;
        std::string log_line, box;
        std::string absent = {};  // a line the log must not hold
    } cases[] = {
        // A model error names its cause once: with the command when its
        // thrower logged no error line, else in the thrower's own line.
        {[] { numerics::stop_program("Turbulence file u.bin does not exist"); },
         failed + "Turbulence file u.bin does not exist", failed_box},
        {[] { numerics::stop_program_logged("Turbulence file u.bin does not exist"); },
         " *** ERROR *** Turbulence file u.bin does not exist", failed_box, failed},
        {[] { throw std::runtime_error("invalid format \"(A14,1020I14)\": number too large"); },
         "*** ERROR *** Command 30028 (File > Save modal amplitudes > Structural modes...) failed: invalid format "
         "\"(A14,1020I14)\": number too large",
         "The command \"File > Save modal amplitudes > Structural modes...\" failed. Please see log-file!"},
        {[] { throw std::bad_alloc(); },
         "*** ERROR *** Command 30028 (File > Save modal amplitudes > Structural modes...) failed: not enough memory",
         "Not enough memory: the command \"File > Save modal amplitudes > Structural modes...\" failed. Please see "
         "log-file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log_line);
        // Replaces the real save command for structural amplitudes, which saved_files also uses;
        // it stays replaced until install_menu_commands runs after the loop.
        shell.set_command_handler(30028, c.handler);
        numerics::log_capture capture;
        EXPECT_NO_THROW(shell.on_command(30028));
        EXPECT_TRUE(capture.contains(c.log_line)) << ::testing::PrintToString(capture.lines());
        // Filled only in the row whose thrower logs its own error line. There a second line naming
        // the command would report the same cause twice.
        if (!c.absent.empty()) {
            EXPECT_FALSE(capture.contains(c.absent)) << ::testing::PrintToString(capture.lines());
        }
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0],
                  (message_box_request{c.box, "Korvalin2", message_icon::stop, message_buttons::ok, true, true}));
        messages.boxes.clear();
        // The wait cursor has to be taken back even when the handler leaves by an exception; a
        // depth above zero would keep it on after the failure.
        EXPECT_EQ(window.wait_cursor_depth, 0);
    }
    EXPECT_EQ(state.model.get(), model);
    EXPECT_EQ(state.model->modal.modal_frequencies, results.modal_frequencies);
    EXPECT_EQ(state.model->modal.modal_shapes_re, results.modal_shapes_re);
    EXPECT_TRUE(state.plot.campbell) << "a failed command leaves the diagram shown";
    // Puts the real handler of 30028 back. Without this the second round of saving would run the
    // last throwing handler instead of writing the amplitudes.
    install_menu_commands(shell);
    EXPECT_EQ(saved_files("after"), before);
}

// A paint that throws while the Campbell diagram is drawn, then a mouse
// click that does: the log line, the box after the paint, the diagram
// switched off so the next repaint draws nothing and fails no more, the
// results as they were.
TEST_F(program_guard_test, a_throwing_paint_or_pick_switches_the_diagram_off_and_boxes_once) {
    open_with_results();
    const std::vector<std::string> before = saved_files("before");
    k2test::recording_painter canvas;
    // Runs the same steps for an ordinary exception and for lack of memory, which differ in the
    // log reason and in the text of the box.
    for (const bool out_of_memory : {false, true}) {
        SCOPED_TRACE(out_of_memory);
        // The failed paint of the first round switched the diagram off, so the second round has to
        // show it again before it can fail.
        if (!state.plot.campbell) shell.on_command(30024);
        ASSERT_TRUE(state.plot.campbell);
        int paints = 0;
        shell.paint_diagrams = [&](painter&) {
            // Counted before the early return, so a repaint that finds the diagram off counts as
            // well. That gives the 2 expected below: one paint that throws and one that draws
            // nothing.
            ++paints;
            if (!state.plot.campbell) return;
            if (out_of_memory) throw std::bad_alloc();
            throw std::out_of_range("vector::_M_range_check");
        };
        // Painting waits for this flag; without it the throwing function would not be reached.
        state.run.redraw = true;
        numerics::log_capture capture;
        EXPECT_NO_THROW(shell.on_paint(canvas));
        EXPECT_TRUE(capture.contains(out_of_memory ? "*** ERROR *** Drawing the diagrams failed: not enough memory"
                                                   : "*** ERROR *** Drawing the diagrams failed: vector::_M_range_check"))
            << ::testing::PrintToString(capture.lines());
        EXPECT_TRUE(messages.boxes.empty()) << "no box inside the paint";
        // The box is only queued during the paint and appears when the window's queue is run, so
        // the list is empty before this call and holds one box after it.
        window.pump();
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].text, out_of_memory
                                              ? "Not enough memory: drawing the diagrams failed. Please see log-file!"
                                              : "Drawing the diagrams failed. Please see log-file!");
        messages.boxes.clear();
        // The flag and the menu tick have to go off together, otherwise the menu would show a
        // diagram that is no longer drawn.
        EXPECT_FALSE(state.plot.campbell);
        EXPECT_FALSE(window.menu_item_checked(30024));
        shell.on_paint(canvas);
        window.pump();
        EXPECT_EQ(paints, 2);
        EXPECT_TRUE(messages.boxes.empty());
    }

    if (!state.plot.campbell) shell.on_command(30024);
    ASSERT_TRUE(state.plot.campbell);
    shell.left_button_down = [](point) { throw std::runtime_error("no such point"); };
    numerics::log_capture capture;
    // A failing click takes the same way as a failing paint: the error is logged, the diagram is
    // switched off, and the box comes with the next pump.
    EXPECT_NO_THROW(shell.on_left_button_down({10, 10}));
    window.pump();
    EXPECT_TRUE(capture.contains("*** ERROR *** The mouse action in the diagram failed: no such point"));
    EXPECT_EQ(box_texts(), std::vector<std::string>{"The mouse action in the diagram failed. Please see log-file!"});
    messages.boxes.clear();
    EXPECT_FALSE(state.plot.campbell);
    install_menu_commands(shell);
    EXPECT_EQ(saved_files("after"), before);
}

// A computation whose progress dialog throws after its worker started: the
// run is stopped, its result items greyed as after a cancel, the box shown.
TEST_F(program_guard_test, a_run_that_cannot_be_followed_is_stopped_and_its_results_not_offered) {
    open_with_results();
    // This one hook serves both dialogs of the command, told apart by the name of the latest
    // template. In the input dialog it enters 600, 2 and 3 and presses OK, which starts the
    // computation; in the progress dialog, "113", it throws.
    dialogs.on_idle = [this](k2test::fake_dialog_window& d, dialog_procedure& p) {
        const std::string name = dialogs.templates.back().name;
        if (name == "113") throw std::runtime_error("the progress dialog cannot be shown");
        d.set_item_text(dlg::highest_rotor_speed, "600");
        d.set_item_text(dlg::campbell_points, "2");
        d.set_item_text(dlg::campbell_modes, "3");
        p.on_command(d, id_ok, notify_clicked);
    };
    numerics::log_capture capture;
    EXPECT_NO_THROW(shell.on_command(30016));
    // The worker has to be joined by now: destroying a std::thread that is still joinable ends the
    // whole program.
    EXPECT_FALSE(state.run.worker.joinable());
    EXPECT_EQ(state.run.progress_window, nullptr);
    EXPECT_TRUE(capture.contains("*** ERROR *** Command 30016 (Computation > Structural modal analysis > Entire "
                                 "turbine) failed: the progress dialog cannot be shown"))
        << ::testing::PrintToString(capture.lines());
    EXPECT_EQ(box_texts(), std::vector<std::string>{"The command \"Computation > Structural modal analysis > "
                                                    "Entire turbine\" failed. Please see log-file!"});
    // The diagram and the three result files are no longer offered. Command 30064 is not in the
    // list because it saves the model's element data, not results of a run.
    for (const int id : {30024, 30027, 30028, 30029}) EXPECT_EQ(window.menu_item_state(id), menu_state::greyed) << id;
    EXPECT_FALSE(state.plot.campbell);
}

}  // namespace
