// Cancelling a run and reporting how far it is: long stages look at the
// caller's flag and report their share done every so often.
#pragma once

#include "Kavo.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kavo::detail {

using cancel_flag = const std::atomic<bool>*;

// Steps of a long loop between two looks at the flag and the clock: well
// under a tenth of a second on the largest trees, and a clock read costs
// nothing beside them.
constexpr uint32_t cancel_check_interval = 1u << 16;

// Throws kavo_failure (cancelled) when cancel is set; nothing when it is null.
void check_cancel(cancel_flag cancel);

// The caller's progress callback for one run, shared by its threads: the lock
// keeps their calls from overlapping.
struct run_reporter {
    mum_progress progress = nullptr;  // none when null
    void* context = nullptr;
    std::mutex lock;
};

// One stage of a run as its long loop sees it: the flag to look at and the
// report to give. Each scanning thread holds its own.
struct stage_control {
    cancel_flag cancel = nullptr;
    run_reporter* reporter = nullptr;  // not owned; null for no reports
    const char* stage = "";
    int file = -1;
    int64_t total = 0;  // the steps of the whole stage, for its share done
    std::chrono::steady_clock::time_point last_report{};
};

// Starts stage: looks at the flag, then reports it with nothing done yet.
void begin_stage(stage_control* control, const char* stage, int file, int64_t total);

// Called from a long loop every cancel_check_interval steps: throws when the
// run is cancelled, and reports done / total when the last report is older
// than a fifth of a second. Costs a clock read. control may be null.
void check_stage(stage_control* control, int64_t done);

// Reports the stage complete (share 1).
void end_stage(stage_control* control);

// Runs work(t) for t = 0 .. threads-1 at once, t = 0 on the caller's thread,
// and returns when all are done. A thread the system refuses is left out, so
// work takes its tasks from a counter the threads share. work must not throw.
void run_on_threads(int threads, const std::function<void(int)>& work);

// wanted, at most four per core: more threads than that would only wait.
int useful_threads(int wanted);

}  // namespace kavo::detail
