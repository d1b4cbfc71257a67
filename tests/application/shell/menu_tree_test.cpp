/*
 * Tests the contents of the application's menu: its popups, items, ids, texts, initial states and
 * keyboard shortcuts. The two path helpers walk the nested tree from main_menu() and turn an
 * item's position into a string, which the table-driven test compares with the expected place.
 * Other tests go through the flat list from menu_items(), so both views of the menu are exercised.
 * The tests share no mutable state and can run in any order.
 */
#include "application/shell/menu_tree.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace application;

// The path of popup texts leading to the item with the id, joined by " > ".
bool path_to(std::span<const menu_node> nodes, int id, std::string& path) {
    for (const menu_node& node : nodes) {
        // Only leaves are matched by id; a popup's own id is never compared, so a popup cannot be
        // found by number.
        if (!node.is_popup()) {
            if (node.id == id) return true;
            continue;
        }
        // Remembering the length lets a failed branch be undone, separator included. For 30050,
        // "&File" is appended, searched and cut back to empty before "&Computation" is tried.
        const auto length = path.size();
        path += (path.empty() ? "" : " > ") + node.text;
        if (path_to(node.items, id, path)) return true;
        path.resize(length);
    }
    return false;
}

std::string path_of(int id) {
    std::string path;
    // An item directly at the top level would give an empty path, so a missing id needs its own
    // distinct text.
    return path_to(main_menu(), id, path) ? path : "(missing)";
}

TEST(menu_tree, top_level_order) {
    std::vector<std::string> titles;
    for (const menu_node& node : main_menu()) titles.push_back(node.text);
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "Model", "&Computation", "&Plot", "&Tools", "&Help"}));
}

TEST(menu_tree, fifty_seven_items_with_distinct_ids) {
    const auto items = menu_items();
    EXPECT_EQ(items.size(), 57u);
    std::set<int> ids;
    for (const menu_node* item : items) {
        // insert() reports false in second when the id is already in the set, which exposes a
        // duplicate.
        EXPECT_TRUE(ids.insert(item->id).second) << item->id;
        EXPECT_GE(item->id, 30001);
        EXPECT_LE(item->id, 30110);
    }
    // Commands without a menu item: F1 and the two video commands.
    for (int id : {30012, 30079, 30080}) EXPECT_FALSE(ids.contains(id)) << id;
}

TEST(menu_tree, texts_and_places_as_in_the_resource) {
    // Texts are compared exactly, so ampersands and the leading or trailing spaces in some entries
    // matter.
    const struct {
        int id;
        const char* text;
        const char* path;
    } cases[] = {
        {30063, "Open Velk2 model file...", "&File"},
        {30044, "Aeroelastic modes...", "&File > Open previous results (binary)"},
        {30039, "Save &power...", "&File"},
        {30085, "M,D,K,...", "&File > Save open-loop system matrices"},
        {30102, " with local wind", "&File > Save closed-loop system matrices"},
        {30098, " with controller matrix", "&File > Save closed-loop system matrices"},
        {30041, "Aeroelastic modes...", "&File > Save &all results (binary)"},
        {30028, "Structural modes...", "&File > Save modal amplitudes"},
        {30106, "Aeroelastic eigenvalues...", "&File > Save all eigenvalues/poles"},
        {30001, "E&xit", "&File"},
        {30075, "Lock DOFs", "Model"},
        {30050, "Isolated &blade", "&Computation > &Structural modal analysis"},
        {30045, "Entire &turbine", "&Computation > &Aeroelastic modal analysis"},
        {30069, "Entire turbine", "&Computation > Aeroservoelastic modal analysis"},
        {30097, "All opt. points", "&Computation > Transfer functions > Open loop"},
        {30071, "Closed loop", "&Computation > Transfer functions"},
        {30067, "Tune pitch controller by Tessaly", "&Computation"},
        {30055, "Operational data ", "&Plot"},
        {30059, "Induction coef.", "&Plot > Steady state"},
        {30108, "Set number of modes", "&Plot > Modal results"},
        {30110, "Real part vs. wind speed", "&Plot > Stability results"},
        {30030, "9P", "&Tools > P-harmonics"},
        {30015, "&Key inputs during animations...", "&Help"},
    };
    for (const auto& c : cases) {
        const menu_node* item = find_menu_item(c.id);
        // ASSERT leaves the test here on a null result, before item->text is dereferenced.
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(item->text, c.text) << c.id;
        EXPECT_EQ(path_of(c.id), c.path) << c.id;
    }
    // The File menu ends with Exit.
    EXPECT_EQ(main_menu()[0].items.back().id, 30001);
}

TEST(menu_tree, only_exit_and_the_key_list_are_usable_in_the_resource) {
    for (const menu_node* item : menu_items()) {
        const bool usable = item->id == 30001 || item->id == 30015;
        EXPECT_EQ(resource_menu_state(item->id), usable ? menu_state::enabled : menu_state::inactive) << item->id;
    }
}

TEST(menu_tree, accelerators) {
    const auto table = accelerator_table();
    // A wrong size must stop the test, since the lines below index up to table[2].
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].key, accelerator_key::f1);
    EXPECT_FALSE(table[0].alt);
    EXPECT_EQ(table[0].command, 30012);
    EXPECT_EQ(table[1].key, accelerator_key::question_mark);
    EXPECT_TRUE(table[1].alt);
    EXPECT_EQ(table[1].command, 30015);
    // Alt with slash and Alt with question mark both lead to 30015, the key list item under
    // "&Help".
    EXPECT_EQ(table[2].key, accelerator_key::slash);
    EXPECT_TRUE(table[2].alt);
    EXPECT_EQ(table[2].command, 30015);
}

}  // namespace
