#pragma once
// The window-system services the shell uses, as plain interfaces.
//
// The shell talks to the desktop only through these classes: the Qt layer in
// application/platform implements them for the real program, and the shell's
// tests implement them with recording fakes, so menu states, commands, dialogs
// and the worker protocol run without a display.
//
// Ids are the program's resource ids: menu command ids (30001..30110), dialog
// control ids, and the dialog results OK = 1, Cancel = 2, Yes = 6, No = 7.
// Every call is made from the GUI thread, except where a comment says "any
// thread".
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace application {

struct menu_node;
struct accelerator;

// Pixel rectangle: left/top inclusive, right/bottom exclusive.
struct rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const rect&, const rect&) = default;
};

struct point {
    int x = 0;
    int y = 0;
    friend bool operator==(const point&, const point&) = default;
};

struct extent {
    int width = 0;
    int height = 0;
    friend bool operator==(const extent&, const extent&) = default;
};

// Dialog results (also the ids of the OK and Cancel buttons).
inline constexpr int id_ok = 1;
inline constexpr int id_cancel = 2;
inline constexpr int id_yes = 6;
inline constexpr int id_no = 7;

// Notification codes that accompany a control's command.
inline constexpr int notify_clicked = 0;     // button, check box or radio button clicked
inline constexpr int notify_selchange = 1;   // list box selection changed
inline constexpr int notify_dblclk = 2;      // list box row double-clicked

// State of a menu item. An inactive item is shown like an enabled one but
// cannot be chosen; the Qt layer shows it disabled, as it cannot draw the
// difference. A greyed item is shown disabled.
enum class menu_state { enabled, greyed, inactive };

// ---------------------------------------------------------------------------
// Drawing in the main window's client area (GDI-like: pens and fonts are
// selected, then used by the next lines and texts).

struct rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const rgb&, const rgb&) = default;
};

enum class pen_style { solid, dash };

struct logical_pen {
    rgb colour;
    int width = 1;
    pen_style style = pen_style::solid;
    friend bool operator==(const logical_pen&, const logical_pen&) = default;
};

// A font in the window system's terms: cell height in pixels, weight 400 is
// normal, escapement in tenths of a degree counter-clockwise (900 reads upwards).
struct logical_font {
    std::string face;         // empty: the family's default face
    int height = 0;           // 0: default height
    int weight = 400;
    int escapement = 0;
    bool swiss = false;       // variable-pitch sans-serif family
    friend bool operator==(const logical_font&, const logical_font&) = default;
};

class painter {
public:
    virtual ~painter() = default;
    virtual rect client_rect() const = 0;
    virtual void select_pen(const logical_pen& pen) = 0;
    virtual void select_font(const logical_font& font) = 0;
    // Transparent: text is drawn without filling its background.
    virtual void set_text_transparent(bool transparent) = 0;
    virtual void polyline(std::span<const point> points) = 0;
    // Text whose (unrotated) top-left corner is at (x, y).
    virtual void text_out(int x, int y, std::string_view text) = 0;
};

// ---------------------------------------------------------------------------
// The main window.

class window_port;

// What the main window reports to the shell (the window procedure).
class main_window_events {
public:
    virtual ~main_window_events() = default;
    // The window exists (its menu is attached) but is not shown yet.
    virtual void on_create(window_port& window) = 0;
    // A menu item or an accelerator; id is the command id.
    virtual void on_command(int id) = 0;
    virtual void on_paint(painter& p) = 0;
    virtual void on_left_button_down(point at) = 0;
    virtual void on_mouse_move(point at) = 0;
    virtual void on_left_button_up(point at) = 0;
    // The main window is about to close (the message loop ends next).
    virtual void on_close() {}
};

class window_port {
public:
    virtual ~window_port() = default;
    virtual void set_title(const std::string& title) = 0;
    virtual std::string title() const = 0;
    virtual void enable_menu_item(int id, menu_state state) = 0;
    virtual void check_menu_item(int id, bool checked) = 0;
    virtual menu_state menu_item_state(int id) const = 0;
    virtual bool menu_item_checked(int id) const = 0;
    // Any thread: the whole client area is erased and repainted later, in the GUI thread.
    virtual void invalidate() = 0;
    // Any thread: runs the call later in the GUI thread, in posting order.
    virtual void post(std::function<void()> call) = 0;
    // Sends the close message: the window is destroyed and the message loop ends with 0.
    virtual void close() = 0;
    virtual rect window_rect() const = 0;
    // Hourglass cursor on and back; the calls nest.
    virtual void begin_wait_cursor() = 0;
    virtual void end_wait_cursor() = 0;
};

// ---------------------------------------------------------------------------
// Message boxes.

enum class message_icon { none, stop, question, exclamation, information };
enum class message_buttons { ok, yes_no_cancel };

struct message_box_request {
    std::string text;
    std::string caption;
    message_icon icon = message_icon::none;
    message_buttons buttons = message_buttons::ok;
    bool system_modal = false;
    bool owned_by_main_window = true;
    friend bool operator==(const message_box_request&, const message_box_request&) = default;
};

class message_port {
public:
    virtual ~message_port() = default;
    // Returns id_ok, id_cancel, id_yes or id_no.
    virtual int message_box(const message_box_request& request) = 0;
};

// The box every failed command shows: caption "Korvalin2", stop icon, system-modal, OK.
void error_box(message_port& messages, const std::string& text);

// ---------------------------------------------------------------------------
// The Open and Save dialogs.

struct file_filter {
    std::string description;   // "Velk model (*.kmf)"
    std::string pattern;       // "*.kmf"
    friend bool operator==(const file_filter&, const file_filter&) = default;
};

struct file_dialog_request {
    std::string title;
    std::vector<file_filter> filters;
    int selected_filter = 1;   // 1-based
};

struct file_dialog_result {
    bool chosen = false;
    std::string path;          // full path of the chosen file
    int error_code = 0;        // extended error code; 0 after success and after Cancel
};

class file_dialog_port {
public:
    virtual ~file_dialog_port() = default;
    // The folder of the name must exist; the file itself need not.
    virtual file_dialog_result open_file(const file_dialog_request& request) = 0;
    // Asks before an existing file is overwritten; adds no extension.
    virtual file_dialog_result save_file(const file_dialog_request& request) = 0;
};

// ---------------------------------------------------------------------------
// Modal dialogs built from templates; their controls are addressed by id.

enum class control_kind {
    static_text,
    group_box,
    edit,
    check_box,
    radio_button,
    push_button,
    default_push_button,
    list_box,
    progress_bar,
    etched_line,
    icon,
};

// Position and size in dialog units: a quarter of the average character width
// horizontally, an eighth of the character height vertically.
struct control_template {
    control_kind kind = control_kind::static_text;
    int id = -1;                 // -1: a control that is never addressed
    std::string text;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool group = false;          // a radio button that starts a new group
};

struct dialog_template {
    std::string name;            // resource name or number, for reference
    std::string caption;         // empty: no caption bar text
    int width = 0;               // dialog units
    int height = 0;
    std::vector<control_template> controls;
};

// An open dialog, as its procedure sees it.
class dialog_window {
public:
    virtual ~dialog_window() = default;
    virtual void set_item_text(int id, const std::string& text) = 0;
    virtual std::string item_text(int id) const = 0;
    virtual void check_item(int id, bool checked) = 0;
    virtual bool item_checked(int id) const = 0;
    virtual void enable_item(int id, bool enabled) = 0;
    virtual void list_add(int id, const std::string& row) = 0;
    // 0-based row, -1 when none is selected.
    virtual int list_selection(int id) const = 0;
    virtual void set_item_font(int id, const logical_font& font) = 0;
    virtual void set_progress_range(int id, int low, int high) = 0;
    virtual void set_progress_position(int id, int position) = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual rect window_rect() const = 0;
    virtual extent screen_size() const = 0;
    virtual void move(int x, int y) = 0;
    // Closes the dialog; run_modal returns the result.
    virtual void end(int result) = 0;
};

class dialog_procedure {
public:
    virtual ~dialog_procedure() = default;
    // Before the dialog is shown. Returns true when handled.
    virtual bool on_init(dialog_window& dialog) = 0;
    // A control's command; Escape and the close box come as id_cancel.
    virtual bool on_command(dialog_window& dialog, int id, int notification) = 0;
};

class dialog_port {
public:
    virtual ~dialog_port() = default;
    // Shows the dialog modally over the main window and returns the result given to end().
    virtual int run_modal(const dialog_template& dialog, dialog_procedure& procedure) = 0;
};

// ---------------------------------------------------------------------------
// Start-up services of the program entry.

class desktop_port {
public:
    virtual ~desktop_port() = default;
    virtual bool register_main_window_class() = 0;
    virtual bool load_menu(std::span<const menu_node> menu) = 0;
    virtual bool load_accelerators(std::span<const accelerator> table) = 0;
    // Creates the main window with the loaded menu and accelerators; calls
    // events.on_create() before it returns. nullptr when it failed.
    virtual window_port* create_main_window(const std::string& title, main_window_events& events) = 0;
    // Full path of the program's executable.
    virtual std::string module_file_name() const = 0;
    virtual void show_main_window() = 0;
    // Runs until the main window is destroyed; returns the exit code.
    virtual int run_message_loop() = 0;
};

// The services handed to the shell.
struct ui_ports {
    desktop_port* desktop = nullptr;
    message_port* messages = nullptr;
    file_dialog_port* files = nullptr;
    dialog_port* dialogs = nullptr;
};

}  // namespace application
