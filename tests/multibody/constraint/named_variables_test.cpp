/*
 * Checks the registry that ties a name and a unit to a caller's double or to a strided view of a
 * caller's array. An entry holds the address of the caller's storage, not a copy, so the tests
 * compare pointers or write through an entry and read the caller's variable. The variable must
 * therefore live as long as its entry is used.
 */
#include "multibody/constraint/named_variables.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using namespace multibody;

TEST(NamedVariables, GrowthKeepsEntriesAndTheirAddresses) {
    named_variable_registry registry;
    std::array<double, 11> values{};
    for (int i = 0; i < 10; ++i) register_named_variable(registry, values[i], k2test::joined({"v", std::to_string(i)}), "NON-DIM");
    EXPECT_EQ(registry.named_variable_capacity, 10);
    // Taken while the registry is exactly full (10 of 10), so the next registration has to grow
    // it. Growth that moved the entries would leave this pointer dangling.
    named_variable_type* first = find_named_variable(registry, "v0");
    register_named_variable(registry, values[10], "v10", "rad");
    EXPECT_EQ(registry.named_variable_count, 11);
    EXPECT_EQ(registry.named_variable_capacity, 20);
    // An entry found before the growth is still the registry's entry.
    EXPECT_EQ(find_named_variable(registry, "v0"), first);
    for (int i = 0; i < 11; ++i) {
        named_variable_type* entry = find_named_variable(registry, k2test::joined({"v", std::to_string(i)}));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, &values[i]);
        EXPECT_EQ(entry->unit, i == 10 ? "rad" : "NON-DIM");
    }
}

TEST(NamedVariables, LookupByName) {
    numerics::log_capture capture;
    named_variable_registry registry;
    double yaw = 0.0;
    double other = 0.0;
    register_named_variable(registry, yaw, "yaw_bearing", "NON-DIM");
    register_named_variable(registry, other, "yaw_bearing", "NON-DIM");
    // The first of two equal names; trailing blanks do not count, case does.
    named_variable_type* entry = find_named_variable(registry, "yaw_bearing   ");
    ASSERT_NE(entry, nullptr);
    *entry->value = 0.3;
    EXPECT_EQ(yaw, 0.3);
    EXPECT_EQ(other, 0.0);
    EXPECT_EQ(find_named_variable(registry, "YAW_BEARING"), nullptr);
    EXPECT_EQ(find_named_variable(registry, "yaw"), nullptr);

    // Names are cut after 100 characters, units after 10.
    const std::string long_name(120, 'n');
    register_named_variable(registry, yaw, long_name, "radians per second");
    // The name looked up is not cut like the stored one: 120 characters do not match the 100 kept.
    EXPECT_EQ(find_named_variable(registry, long_name), nullptr);
    named_variable_type* cut = find_named_variable(registry, long_name.substr(0, 100));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->unit, "radians pe");
    // The capture spans the whole test, so duplicates, misses and cuts are all silent.
    EXPECT_TRUE(capture.lines().empty());
}

TEST(NamedVariables, ArrayViews) {
    named_variable_registry registry;
    // Every second element of a buffer, numbered from 1.
    std::array<double, 6> buffer = {1, 2, 3, 4, 5, 6};
    // Index i reaches buffer[(i - 1) * 2]: 1, 2 and 3 give buffer[0], buffer[2] and buffer[4].
    register_named_array(registry, real_array_view{buffer.data(), 3, 2, 1}, "Tower base reaction force", "N");
    named_variable_type* entry = find_named_variable(registry, "Tower base reaction force");
    ASSERT_NE(entry, nullptr);
    // An array entry has no scalar pointer, so code that reads value must allow for null.
    EXPECT_EQ(entry->value, nullptr);
    EXPECT_EQ(entry->values(1), 1.0);
    EXPECT_EQ(entry->values(3), 5.0);
    entry->values(2) = 9.0;
    EXPECT_EQ(buffer[2], 9.0);
}

}  // namespace
