/*
 * Publishes caller-owned reals under a name and a unit by keeping their address or a view of them.
 * Both register functions go through add_entry, which stores the trimmed texts and returns the new
 * entry for them to point at the storage; lookups then scan the entries in registration order. A
 * name registered twice gives two entries, and the later one is not reached by name.
 */
#include "multibody/constraint/named_variables.hpp"

#include "numerics/text.hpp"

namespace multibody {

using numerics::trim_trailing_blanks;

void grow_named_variables(named_variable_registry& registry) { registry.named_variable_capacity += 10; }

namespace {

named_variable_type& add_entry(named_variable_registry& registry, std::string_view name, std::string_view unit) {
    ++registry.named_variable_count;
    // The capacity is a counter beside the deque, which allocates by itself: the first entry
    // raises it from 0 to 10, the eleventh to 20.
    if (registry.named_variable_count > registry.named_variable_capacity) grow_named_variables(registry);
    named_variable_type& entry = registry.entries.emplace_back();
    // Stored like a blank-padded fixed-length field: cut, trailing blanks
    // carry no meaning.
    entry.name = std::string(trim_trailing_blanks(name.substr(0, named_variable_name_length)));
    entry.unit = std::string(trim_trailing_blanks(unit.substr(0, named_variable_unit_length)));
    return entry;
}

}  // namespace

void register_named_variable(named_variable_registry& registry, double& value, std::string_view name,
                             std::string_view unit) {
    add_entry(registry, name, unit).value = &value;
}

void register_named_array(named_variable_registry& registry, const real_array_view& array, std::string_view name,
                          std::string_view unit) {
    add_entry(registry, name, unit).values = array;
}

named_variable_type* find_named_variable(named_variable_registry& registry, std::string_view name) {
    // The wanted name is trimmed but not cut, so one still longer than 100 characters matches no
    // entry.
    const std::string_view wanted = trim_trailing_blanks(name);
    for (std::int32_t i = 0; i < registry.named_variable_count; ++i) {
        if (registry.entries[i].name == wanted) return &registry.entries[i];
    }
    return nullptr;
}

}  // namespace multibody
