#include "run_control.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace kavo::detail {

namespace {

// Often enough to look alive, rarely enough for a terminal and a window.
constexpr auto report_interval = std::chrono::milliseconds(200);

void report(stage_control& control, double done)
{
    control.last_report = std::chrono::steady_clock::now();
    if (!control.reporter || !control.reporter->progress)
        return;
    std::lock_guard<std::mutex> hold(control.reporter->lock);
    control.reporter->progress(control.stage, control.file, std::clamp(done, 0.0, 1.0), control.reporter->context);
}

}  // namespace

void check_cancel(cancel_flag cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
}

void begin_stage(stage_control* control, const char* stage, int file, int64_t total)
{
    check_cancel(control->cancel);
    control->stage = stage;
    control->file = file;
    control->total = total;
    report(*control, 0.0);
}

void check_stage(stage_control* control, int64_t done)
{
    if (!control)
        return;
    check_cancel(control->cancel);
    if (std::chrono::steady_clock::now() - control->last_report >= report_interval && control->total > 0)
        report(*control, double(done) / double(control->total));
}

void end_stage(stage_control* control)
{
    report(*control, 1.0);
}

void run_on_threads(int threads, const std::function<void(int)>& work)
{
    std::vector<std::thread> helpers;
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(work, t);
    } catch (const std::system_error&) {
        // Fewer threads than asked: the ones running take the remaining tasks.
    }
    work(0);
    for (auto& helper : helpers)
        helper.join();
}

int useful_threads(int wanted)
{
    const int cores = std::max(int(std::thread::hardware_concurrency()), 1);
    return std::clamp(wanted, 1, 4 * cores);
}

}  // namespace kavo::detail
