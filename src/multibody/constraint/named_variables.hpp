#pragma once
// The named-variable registry: real values, or one-dimensional real arrays,
// published under a name and a unit so that another part of the model can
// read or write them without knowing their owner (the bearings publish their
// prescribed angle or speed; actions write them).
//
// The registry does not own the published storage; the owner keeps it in
// place while the model is open. Entries are held in a deque, so an entry
// returned by a lookup stays valid across later registrations. One registry
// per open model (constraint_model_data), so a lookup never finds an earlier
// model's entries.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace multibody {

// A view of a one-dimensional real array: element i (lower_bound .. lower_bound
// + extent - 1) is base[(i - lower_bound) * stride].
struct real_array_view {
    double* base = nullptr;
    std::int32_t extent = 0;
    std::ptrdiff_t stride = 1;
    std::int32_t lower_bound = 1;
    double& operator()(std::int32_t i) const { return base[(i - lower_bound) * stride]; }
};

inline constexpr std::size_t named_variable_name_length = 100;
inline constexpr std::size_t named_variable_unit_length = 10;

struct named_variable_type {
    double* value = nullptr;     // the published scalar (register_named_variable)
    real_array_view values;      // the published array (register_named_array)
    std::string name;            // lookup key, at most 100 characters
    std::string unit;            // at most 10 characters
};

struct named_variable_registry {
    std::int32_t named_variable_count = 0;
    // Grows in steps of 10 when a registration finds it full.
    std::int32_t named_variable_capacity = 0;
    std::deque<named_variable_type> entries;  // in registration order, never removed
};

// Raises the capacity by 10.
void grow_named_variables(named_variable_registry& registry);

// Publishes the caller's real `value` under `name` (cut after 100 characters)
// and `unit` (cut after 10).
void register_named_variable(named_variable_registry& registry, double& value, std::string_view name,
                             std::string_view unit);

// Publishes a view of the caller's array.
void register_named_array(named_variable_registry& registry, const real_array_view& array, std::string_view name,
                          std::string_view unit);

// The first entry whose name equals `name`, both without trailing blanks
// (case counts); nullptr when there is none. Writes nothing.
named_variable_type* find_named_variable(named_variable_registry& registry, std::string_view name);

}  // namespace multibody
