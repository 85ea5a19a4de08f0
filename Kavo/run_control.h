// Cancelling a run: long stages look at the caller's flag every so often.
#pragma once

#include <atomic>
#include <cstdint>

using cancel_flag = const std::atomic<bool>*;

// Steps of a long loop between two looks at the flag: a few milliseconds.
constexpr uint32_t cancel_check_interval = 1u << 20;

// Throws kavo_failure (cancelled) when cancel is set; nothing when it is null.
void check_cancel(cancel_flag cancel);
