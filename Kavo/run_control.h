// Cancelling a run and reporting how far it is: long stages look at the
// caller's flag and report their share done every so often.
#pragma once

#include "Kavo.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kavo::detail {

using cancel_flag = const std::atomic<bool>*;

// Steps of a long loop between two looks at the flag and the clock: well
// under a tenth of a second on the largest trees, and a clock read costs
// nothing beside them.
constexpr uint32_t cancel_check_interval = 1u << 16;

// Throws kavo_failure (cancelled) when cancel is set; nothing when it is null.
void check_cancel(cancel_flag cancel);

// The work each stage of a run is expected to take, in units of about one
// base scanned, from the inputs' sizes before anything is read: the weights
// of the run's share done. One part's stages add up to part.
struct stage_weights {
    std::vector<double> reading;   // per file, in path order
    std::vector<double> scanning;  // per further file (0 for the reference)
    double building = 0;
    double other_records = 0;
    double reverse_strand = 0;
    double writing = 0;
    double part = 0;  // every stage of one part (of the whole run when it has none)
};

// The caller's progress callback for one run, shared by its threads and its
// parts: the lock keeps their calls from overlapping.
struct run_reporter {
    mum_progress progress = nullptr;  // none when null
    void* context = nullptr;
    stage_weights weights;
    int part = 0;             // as in mum_progress_report
    int part_count = 0;
    int parts_run = 1;        // the parts this run goes through, each weighing weights.part
    double done_weight = 0;   // the weight of the work done so far
    double run_done = 0;      // the share last reported, never decreasing
    uint64_t memory_estimate = 0;  // of the part running, once its reference is read
    std::mutex lock;
};

// One stage of a run as its long loop sees it: the flag to look at and the
// report to give. Each scanning thread holds its own.
struct stage_control {
    cancel_flag cancel = nullptr;
    run_reporter* reporter = nullptr;  // not owned; null for no reports
    mum_stage stage = mum_stage::reading;
    int file = -1;
    int64_t total = 0;      // the steps of the whole stage, for its share done
    double weight = 0;      // the stage's weight in the run's share
    double weight_done = 0; // of it counted in the reporter's done_weight
    std::chrono::steady_clock::time_point last_report{};
};

// Starts stage: looks at the flag, then reports it with nothing done yet.
void begin_stage(stage_control* control, mum_stage stage, int file, int64_t total, double weight);

// Called from a long loop every cancel_check_interval steps: throws when the
// run is cancelled, and reports done / total when the last report is older
// than a fifth of a second. Costs a clock read. control may be null.
void check_stage(stage_control* control, int64_t done);

// Reports the stage complete (share 1).
void end_stage(stage_control* control);

// Begins part (from 1) of part_count: the run's share resumes where the
// parts before it end, and the part is reported as a stage of its own.
void begin_part(run_reporter* reporter, int part, int part_count, cancel_flag cancel);

// The run's estimate of its peak memory, for the reports from now on.
void set_memory_estimate(run_reporter* reporter, uint64_t bytes);

// Runs work(t) for t = 0 .. threads-1 at once, t = 0 on the caller's thread,
// and returns when all are done. A thread the system refuses is left out, so
// work takes its tasks from a counter the threads share. work must not throw.
void run_on_threads(int threads, const std::function<void(int)>& work);

// wanted, at most four per core: more threads than that would only wait.
int useful_threads(int wanted);

}  // namespace kavo::detail
