#pragma once
// Order check of the tables that readers take from files and that are later
// searched for the rows around a value. The searches walk up to the first
// entry not below the value: in a table that runs downwards they find the
// wrong rows and interpolate between them without a sign of trouble, so the
// readers refuse such a table instead. Equal neighbours (a step in the
// table) pass: the interpolation takes the value of the first of them.
#include <cstddef>
#include <span>

namespace numerics {

// 0-based index of the first entry below its predecessor (or NaN beside
// it); values.size() when the table never falls.
template <class T>
std::size_t first_falling(std::span<const T> values) {
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (!(values[i] >= values[i - 1])) return i;
    }
    return values.size();
}

}  // namespace numerics
