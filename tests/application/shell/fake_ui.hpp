#pragma once
// Recording fakes of the window-system interfaces, for headless shell tests.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "application/shell/menu_tree.hpp"
#include "application/shell/run_control.hpp"
#include "application/shell/ui_ports.hpp"

namespace k2test {

using namespace application;

// Main window: menu states and title as set; posted calls wait in a queue
// until the test (or a fake dialog's modal loop) pumps them.
class fake_window : public window_port {
public:
    fake_window() {
        for (const menu_node* item : menu_items()) states[item->id] = resource_menu_state(item->id);
    }
    void set_title(const std::string& text) override { title_text = text; }
    std::string title() const override { return title_text; }
    void enable_menu_item(int id, menu_state state) override { states[id] = state; }
    void check_menu_item(int id, bool checked) override { checks[id] = checked; }
    menu_state menu_item_state(int id) const override {
        const auto found = states.find(id);
        return found == states.end() ? menu_state::inactive : found->second;
    }
    bool menu_item_checked(int id) const override {
        const auto found = checks.find(id);
        return found != checks.end() && found->second;
    }
    void invalidate() override { ++invalidations; }
    void post(std::function<void()> call) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(call));
        }
        posted_.notify_all();
    }
    void close() override { closed = true; }
    application::rect window_rect() const override { return frame; }
    void begin_wait_cursor() override { ++wait_cursor_depth; }
    void end_wait_cursor() override { --wait_cursor_depth; }

    // Runs the queued calls; returns how many ran.
    int pump() {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex_);
            calls.swap(queue_);
        }
        for (auto& call : calls) call();
        return static_cast<int>(calls.size());
    }
    // Waits until a call is queued (or the time is up).
    void wait_for_post(int milliseconds = 2000) {
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !queue_.empty(); });
    }

    std::string title_text;
    std::map<int, menu_state> states;
    std::map<int, bool> checks;
    std::atomic<int> invalidations{0};
    bool closed = false;
    int wait_cursor_depth = 0;
    application::rect frame{100, 100, 900, 700};

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

class fake_messages : public message_port {
public:
    int message_box(const message_box_request& request) override {
        boxes.push_back(request);
        return answer;
    }
    std::vector<message_box_request> boxes;
    int answer = id_ok;
};

class fake_files : public file_dialog_port {
public:
    file_dialog_result open_file(const file_dialog_request& request) override {
        requests.push_back(request);
        saves.push_back(false);
        return result;
    }
    file_dialog_result save_file(const file_dialog_request& request) override {
        requests.push_back(request);
        saves.push_back(true);
        return result;
    }
    file_dialog_result result;
    std::vector<file_dialog_request> requests;
    std::vector<bool> saves;
};

// An open dialog: remembers what its procedure set.
class fake_dialog_window : public dialog_window {
public:
    void set_item_text(int id, const std::string& text) override { texts[id] = text; }
    std::string item_text(int id) const override {
        const auto found = texts.find(id);
        return found == texts.end() ? std::string() : found->second;
    }
    void check_item(int id, bool checked) override { checked_items[id] = checked; }
    bool item_checked(int id) const override {
        const auto found = checked_items.find(id);
        return found != checked_items.end() && found->second;
    }
    void enable_item(int id, bool enabled) override { enabled_items[id] = enabled; }
    void list_add(int id, const std::string& row) override { lists[id].push_back(row); }
    int list_selection(int) const override { return selection; }
    void set_item_font(int id, const logical_font& font) override { fonts[id] = font; }
    void set_progress_range(int id, int low, int high) override { ranges[id] = {low, high}; }
    void set_progress_position(int id, int position) override { positions[id].push_back(position); }
    void set_title(const std::string& text) override { titles.push_back(text); }
    application::rect window_rect() const override { return frame; }
    extent screen_size() const override { return screen; }
    void move(int x, int y) override {
        frame = {x, y, x + frame.width(), y + frame.height()};
        moved = true;
    }
    void end(int value) override {
        if (!ended) result = value;
        ended = true;
    }

    std::map<int, std::string> texts;
    std::map<int, bool> checked_items;
    std::map<int, bool> enabled_items;
    std::map<int, std::vector<std::string>> lists;
    std::map<int, logical_font> fonts;
    std::map<int, std::pair<int, int>> ranges;
    std::map<int, std::vector<int>> positions;
    std::vector<std::string> titles;
    int selection = -1;
    application::rect frame{0, 0, 300, 80};
    extent screen{1280, 1024};
    bool moved = false;
    bool ended = false;
    int result = 0;
};

// Modal dialogs: initialises the procedure, then runs the window's queued calls
// (the GUI thread's event loop) until the dialog ends. `on_idle` is called after
// each round of queued calls, so a test can press buttons at a chosen moment.
class fake_dialogs : public dialog_port {
public:
    explicit fake_dialogs(fake_window& window) : window_(window) {}

    int run_modal(const dialog_template& layout, dialog_procedure& procedure) override {
        templates.push_back(layout);
        dialog = fake_dialog_window{};
        procedure.on_init(dialog);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Only the progress dialog has a worker behind it that may queue
        // calls; any other dialog gets its first round at once.
        bool wait = layout.name == std::to_string(application::progress_dialog_resource);
        while (!dialog.ended && std::chrono::steady_clock::now() < deadline) {
            if (wait) window_.wait_for_post(50);
            wait = true;
            window_.pump();
            if (on_idle && !dialog.ended) on_idle(dialog, procedure);
        }
        return dialog.ended ? dialog.result : -1;
    }

    std::function<void(fake_dialog_window&, dialog_procedure&)> on_idle;
    std::vector<dialog_template> templates;
    fake_dialog_window dialog;

private:
    fake_window& window_;
};

}  // namespace k2test
