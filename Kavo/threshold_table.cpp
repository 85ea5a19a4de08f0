#include "threshold_table.h"

#include "Kavo.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace kavo::detail {

namespace {

[[noreturn]] void out_of_memory()
{
    throw kavo_failure(kavo_failure_kind::not_enough_memory, kavo_message::working_arrays);
}

// The escape of position i in escapes, or null.
threshold_escape* find_escape(std::vector<threshold_escape>& escapes, int32_t i)
{
    threshold_escape* const begin = escapes.data();
    threshold_escape* const end = begin + escapes.size();
    threshold_escape* const found = begin + (first_escape_from(begin, end, i) - begin);
    return found != end && found->position == i ? found : nullptr;
}

// Under the lock: raises the threshold of i, seen escaped, to t when it is below.
bool raise_escaped(threshold_raising& raising, int32_t i, int32_t t)
{
    int32_t* threshold = nullptr;
    if (threshold_escape* escape = find_escape(raising.escapes, i))
        threshold = &escape->threshold;
    else
        threshold = &raising.added.at(i);  // escaped_offset is set only once it is there
    if (t <= *threshold)
        return false;
    *threshold = t;
    return true;
}

}  // namespace

const threshold_escape* first_escape_from(const threshold_escape* begin, const threshold_escape* end, int32_t i)
{
    return std::lower_bound(begin, end, i,
                            [](const threshold_escape& e, int32_t position) { return e.position < position; });
}

int32_t escaped_threshold(const threshold_table& table, int32_t i)
{
    const threshold_escape* end = table.escapes + table.escape_count;
    const threshold_escape* found = first_escape_from(table.escapes, end, i);
    // A checked index and a built table always hold it; else the largest threshold, which no match passes.
    return found != end && found->position == i ? found->threshold : INT32_MAX;
}

bool raise_threshold(threshold_raising& raising, int32_t i, int32_t t)
{
    std::atomic_ref<uint8_t> offset(raising.offsets[i]);
    uint8_t seen = offset.load(std::memory_order_acquire);
    for (;;) {
        if (seen == escaped_offset) {
            std::lock_guard<std::mutex> hold(raising.lock);
            return raise_escaped(raising, i, t);
        }
        if (t <= i + seen)
            return false;
        if (int64_t(t) - i < escaped_offset) {
            if (offset.compare_exchange_weak(seen, uint8_t(t - i), std::memory_order_relaxed,
                                             std::memory_order_acquire))
                return true;
            continue;
        }
        // Kept apart from now on: added under the lock, then marked, so that
        // whoever sees the mark finds it. Another thread may raise the
        // offset meanwhile, never past t; one that marks it must hold the lock.
        std::lock_guard<std::mutex> hold(raising.lock);
        seen = offset.load(std::memory_order_acquire);
        if (seen == escaped_offset)
            return raise_escaped(raising, i, t);
        try {
            raising.added[i] = t;
        } catch (const std::bad_alloc&) {
            out_of_memory();
        }
        offset.store(escaped_offset, std::memory_order_release);
        return true;
    }
}

void end_raising(threshold_raising& raising)
{
    std::lock_guard<std::mutex> hold(raising.lock);
    if (raising.added.empty())
        return;
    std::vector<threshold_escape> merged;
    try {
        std::vector<threshold_escape> added;
        added.reserve(raising.added.size());
        for (const auto& [position, threshold] : raising.added)
            added.push_back(threshold_escape{position, threshold});
        std::sort(added.begin(), added.end(), by_position);
        merged.resize(raising.escapes.size() + added.size());
        std::merge(raising.escapes.begin(), raising.escapes.end(), added.begin(), added.end(), merged.begin(),
                   by_position);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    raising.escapes.swap(merged);
    raising.added.clear();
}

}  // namespace kavo::detail
