// Uniqueness thresholds as plain values, for the tests that compare them with
// their definition: read off the engine's table, and made into one.
#pragma once

#include "threshold_table.h"

#include <cstdint>
#include <vector>

namespace kavo_test {

// The thresholds of positions 0 .. count - 1 of table.
inline std::vector<int32_t> values_of(const kavo::detail::threshold_table& table, int32_t count)
{
    std::vector<int32_t> values;
    for (int32_t i = 0; i < count; ++i)
        values.push_back(kavo::detail::threshold_at(table, i));
    return values;
}

// A table owning its offsets and escapes, as mark_unique_ends writes them or
// made from plain values, which raising may change.
struct OwnedThresholds {
    std::vector<uint8_t> offsets;
    std::vector<kavo::detail::threshold_escape> escapes;

    OwnedThresholds() = default;
    explicit OwnedThresholds(const std::vector<int32_t>& values) : offsets(values.size())
    {
        for (int32_t i = 0; i < int32_t(values.size()); ++i)
            kavo::detail::put_threshold(offsets.data(), escapes, i, values[size_t(i)]);
    }
    kavo::detail::threshold_table table() const { return kavo::detail::table_of(offsets.data(), escapes); }
    std::vector<int32_t> values() const { return values_of(table(), int32_t(offsets.size())); }
};

}  // namespace kavo_test
