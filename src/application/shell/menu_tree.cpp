/*
 * Builds the main menu once as a tree of popups and command items, and answers lookups on it by
 * command id. The flat item list, the search by id and the path text all read the one static tree,
 * so they agree with each other and their pointers stay valid between calls. Separate fixed tables
 * give the toggle items and the keyboard accelerators, and a small rule gives each item's starting
 * state. Ids must stay unique in the tree, because the searches stop at the first match.
 */
#include "application/shell/menu_tree.hpp"

#include <algorithm>
#include <array>

#include "numerics/text.hpp"

namespace application {
namespace {

menu_node item(std::string text, int id) { return menu_node{std::move(text), id, {}}; }
// A popup carries id 0, which no command item uses, so it cannot be mistaken for a command.
menu_node popup(std::string text, std::vector<menu_node> items) { return menu_node{std::move(text), 0, std::move(items)}; }

// Labels may repeat, ids may not: "Set number of modes" is 30108 under "Modal results" and 30109
// under "Stability results".
std::vector<menu_node> build_menu() {
    return {
        popup("&File",
              {
                  item("Open Velk2 model file...", 30063),
                  popup("Open previous results (binary)",
                        {item("Structural modes...", 30025), item("Aeroelastic modes...", 30044)}),
                  item("Save interpolated element data...", 30064),
                  item("Save blade geometry...", 30066),
                  item("Save aerodynamic point data...", 30065),
                  item("Save interpolated airfoil data...", 30048),
                  item("Save &power...", 30039),
                  item("Save &steady state...", 30040),
                  item("Save optimal power data...", 30054),
                  item("Save structural matrices", 30095),
                  popup("Save open-loop system matrices",
                        {item("A,B,C,D,...", 30074), item("M,D,K,...", 30085), item("All", 30086)}),
                  popup("Save closed-loop system matrices",
                        {item("A,B,C,D,...", 30090), item(" with local wind", 30102),
                         item(" with controller matrix", 30098)}),
                  popup("Save &all results (binary)",
                        {item("Structural modes...", 30029), item("Aeroelastic modes...", 30041)}),
                  popup("Save frequencies and damping",
                        {item("Structural modes...", 30027), item("Aeroelastic modes...", 30042)}),
                  popup("Save modal amplitudes",
                        {item("Structural modes...", 30028), item("Aeroelastic modes...", 30043)}),
                  popup("Save all eigenvalues/poles",
                        {item("Structural eigenvalues...", 30107), item("Aeroelastic eigenvalues...", 30106)}),
                  item("E&xit", 30001),
              }),
        popup("Model", {item("Show turbine", 30062), item("Lock DOFs", 30075)}),
        popup("&Computation",
              {
                  popup("&Structural modal analysis",
                        {item("Isolated &blade", 30050), item("Entire &turbine", 30016)}),
                  item("Optimal operational data", 30053),
                  item("Steady state", 30033),
                  popup("&Aeroelastic modal analysis",
                        {item("Isolated &blade", 30046), item("Entire &turbine", 30045)}),
                  popup("Aeroservoelastic modal analysis", {item("Entire turbine", 30069)}),
                  popup("Transfer functions",
                        {popup("Open loop", {item("Single opt. point", 30070), item("All opt. points", 30097)}),
                         item("Closed loop", 30071)}),
                  item("Tune pitch controller by Tessaly", 30067),
              }),
        popup("&Plot",
              {
                  item("Operational data ", 30055),
                  item("Power curve", 30035),
                  popup("Steady state",
                        {item("Angle of attack", 30057), item("Relative speed", 30058),
                         item("Induction coef.", 30059), item("CL and CD", 30060)}),
                  popup("Modal results",
                        {item("Set number of modes", 30108), item("Campbell diagram", 30024),
                         item("Damping diagram", 30031)}),
                  popup("Stability results",
                        {item("Set number of modes", 30109), item("Freq. vs. wind speed", 30037),
                         item("Damp. vs. wind speed", 30038), item("Real part vs. wind speed", 30110)}),
              }),
        popup("&Tools", {popup("P-harmonics", {item("1P", 30018), item("3P", 30020), item("6P", 30023),
                                                item("9P", 30030)})}),
        popup("&Help", {item("&Key inputs during animations...", 30015)}),
    };
}

// Walks depth first, so the items come out in the order the menu shows them, without the popups.
void collect(std::span<const menu_node> nodes, std::vector<const menu_node*>& out) {
    for (const auto& node : nodes) {
        if (node.is_popup()) {
            collect(node.items, out);
        } else {
            // The address is that of the node inside the tree, so the loop must bind by reference;
            // a copy would leave a dangling pointer here.
            out.push_back(&node);
        }
    }
}

// The path to the item with the id below `path`, when one of `items` holds it.
bool find_path(std::span<const menu_node> items, int id, std::string& path) {
    for (const menu_node& node : items) {
        std::string text;
        for (const char c : node.text) {
            if (c != '&') text.push_back(c);
        }
        // Cutting to the trimmed length drops blanks at the end only: "Operational data " loses
        // its blank, while " with local wind" keeps its leading one.
        text.resize(numerics::trim_trailing_blanks(text).size());
        // At the top level `path` is empty and no separator is written. Id 30097 gives
        // "Computation > Transfer functions > Open loop > All opt. points".
        const std::string here = path.empty() ? text : path + " > " + text;
        if (node.id == id && !node.is_popup()) {
            path = here;
            return true;
        }
        // The recursion works on a copy, so a branch without the id leaves `path` untouched for
        // the next sibling.
        std::string below = here;
        if (node.is_popup() && find_path(node.items, id, below)) {
            path = below;
            return true;
        }
    }
    return false;
}

}  // namespace

std::span<const menu_node> main_menu() {
    // Built on the first call and kept until the program ends, which is what lets callers hold the
    // span and node pointers.
    static const std::vector<menu_node> menu = build_menu();
    return menu;
}

std::vector<const menu_node*> menu_items() {
    std::vector<const menu_node*> out;
    collect(main_menu(), out);
    return out;
}

// The list searched is a temporary, but the node returned belongs to the static tree and outlives
// it. An unknown id, or 0, gives null.
const menu_node* find_menu_item(int id) {
    for (const menu_node* node : menu_items()) {
        if (node->id == id) return node;
    }
    return nullptr;
}

std::span<const int> toggle_items() {
    // These are the items under "&Plot" except the two "Set number of modes" entries, plus the
    // four P-harmonics. The size must match the list: a larger one would pad with zeros and make
    // id 0 a toggle item.
    static constexpr std::array<int, 15> items{30057, 30058, 30059, 30060, 30035, 30038, 30110, 30037,
                                               30024, 30031, 30018, 30020, 30023, 30030, 30055};
    return items;
}

bool is_toggle_item(int id) {
    const std::span<const int> items = toggle_items();
    return std::find(items.begin(), items.end(), id) != items.end();
}

// Any other id comes back inactive, even one that is not in the menu.
menu_state resource_menu_state(int id) {
    return (id == cmd_exit || id == cmd_about) ? menu_state::enabled : menu_state::inactive;
}

std::span<const accelerator> accelerator_table() {
    // Static storage keeps the returned span valid. Two keys lead to `cmd_about`, so a change to
    // that command's key has to cover both rows.
    static constexpr std::array<accelerator, 3> table{{
        {accelerator_key::f1, false, cmd_help_f1},
        {accelerator_key::question_mark, true, cmd_about},
        {accelerator_key::slash, true, cmd_about},
    }};
    return table;
}

// An id that is not in the tree, or 0, gives an empty string.
std::string menu_path(int id) {
    std::string path;
    return find_path(main_menu(), id, path) ? path : std::string();
}

}  // namespace application
