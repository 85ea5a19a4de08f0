// The uniqueness thresholds of a reference, a byte per position: the offset
// of the threshold from its position, which is the depth of the position's
// leaf's parent, under 20 at nearly every position of a genome; the few that
// do not fit a byte (long repeats, or raised by long hits) kept apart,
// sorted by position.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kavo::detail {

// The offset that says a position's threshold is kept apart.
constexpr uint8_t escaped_offset = 255;

// A threshold kept apart: 8 bytes.
struct threshold_escape {
    int32_t position;
    int32_t threshold;  // at least position + escaped_offset
};

// The thresholds of positions 0 .. ref_len, as a run reads them: thresholds[i]
// is i + offsets[i], or the escape of position i where offsets[i] is
// escaped_offset. They reach ref_len + 1 at most, and thresholds[ref_len] is
// ref_len. Owns nothing.
struct threshold_table {
    const uint8_t* offsets = nullptr;           // ref_len + 1
    const threshold_escape* escapes = nullptr;  // escape_count, by position, increasing
    int64_t escape_count = 0;
};

// Orders escapes by position.
inline bool by_position(const threshold_escape& x, const threshold_escape& y) { return x.position < y.position; }

// The first of the escapes [begin, end), sorted by position, at position i or after.
const threshold_escape* first_escape_from(const threshold_escape* begin, const threshold_escape* end, int32_t i);

// The escape of position i, which offsets[i] says is kept apart (binary search).
int32_t escaped_threshold(const threshold_table& table, int32_t i);

// The threshold of position i.
inline int32_t threshold_at(const threshold_table& table, int32_t i)
{
    const uint8_t offset = table.offsets[i];
    return offset != escaped_offset ? i + offset : escaped_threshold(table, i);
}

// Writes threshold t of position i: its offset, or, when it does not fit, an
// escape appended to escapes (so positions must come in increasing order for
// escapes to stay sorted).
inline void put_threshold(uint8_t* offsets, std::vector<threshold_escape>& escapes, int32_t i, int32_t t)
{
    if (int64_t(t) - i < escaped_offset) {
        offsets[i] = uint8_t(t - i);
        return;
    }
    offsets[i] = escaped_offset;
    escapes.push_back(threshold_escape{i, t});
}

// Thresholds being raised, on any number of threads at once. An offset is
// raised in place, compared and swapped; a threshold that no longer fits is
// added under the lock before its offset becomes escaped_offset, and one
// seen escaped is read and raised under the lock. escapes stays sorted:
// thresholds newly kept apart wait in added until end_raising.
struct threshold_raising {
    uint8_t* offsets;                                // ref_len + 1, not owned
    std::vector<threshold_escape>& escapes;          // not owned
    std::unordered_map<int32_t, int32_t> added;      // position to threshold
    std::mutex lock;
};

// Raises the threshold of position i to t when it is below; returns whether
// it was. Throws kavo_failure (not_enough_memory) when an escape cannot be added.
bool raise_threshold(threshold_raising& raising, int32_t i, int32_t t);

// The thresholds added while raising merged into escapes, which stay
// sorted; called once every raise is done. Throws kavo_failure
// (not_enough_memory), escapes then as they were.
void end_raising(threshold_raising& raising);

// The table over offsets and escapes.
inline threshold_table table_of(const uint8_t* offsets, const std::vector<threshold_escape>& escapes)
{
    return threshold_table{offsets, escapes.data(), int64_t(escapes.size())};
}

}  // namespace kavo::detail
