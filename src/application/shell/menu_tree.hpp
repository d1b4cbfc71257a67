#pragma once
// The main menu and the accelerator table "KORVALIN", kept as data so that the
// platform builds the real menu from it and tests can check it without a display.
#include <span>
#include <string>
#include <vector>

#include "application/shell/ui_ports.hpp"

namespace application {

// A menu entry: a command item (id != 0, no children) or a popup (id 0) that
// opens its children. Texts keep their '&' mnemonics and blanks as shown.
struct menu_node {
    std::string text;
    int id = 0;
    std::vector<menu_node> items;
    bool is_popup() const { return id == 0; }
};

// The command ids the shell itself refers to.
inline constexpr int cmd_exit = 30001;
inline constexpr int cmd_help_f1 = 30012;
inline constexpr int cmd_about = 30015;
inline constexpr int cmd_open_model = 30063;

// The menu bar, top level first.
std::span<const menu_node> main_menu();

// Every command item of the menu, depth first in menu order.
std::vector<const menu_node*> menu_items();

// The item with the id, nullptr when the menu has none.
const menu_node* find_menu_item(int id);

// "File > Save modal amplitudes > Structural modes..." for 30028: the texts
// of the menu path without their mnemonics and trailing blanks; empty for an
// id the menu does not hold.
std::string menu_path(int id);

// The items that carry a check mark: the diagram selections of the Plot menu
// and the P-harmonic lines. No other item is ever checked.
std::span<const int> toggle_items();
bool is_toggle_item(int id);

// State of an item as loaded from the resource: every item is inactive except
// "E&xit" and "&Key inputs during animations...".
menu_state resource_menu_state(int id);

// Keys of the accelerator table.
enum class accelerator_key { f1, question_mark, slash };

struct accelerator {
    accelerator_key key;
    bool alt = false;
    int command = 0;
};

std::span<const accelerator> accelerator_table();

}  // namespace application
