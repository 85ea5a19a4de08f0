/*
 * Turns the workers' counts into progress reports, stops a cancelled run, spreads work over
 * threads and words the reports for display. A stage goes through begin_stage, then check_stage as
 * work proceeds, then end_stage, on one stage_control; begin_stage must come first, as it sets the
 * stage, total and weight the others rely on. Stages on several threads can share a run_reporter,
 * whose lock guards the run's sum and the callback.
 */
#include "run_control.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kavo::detail {

namespace {

// Often enough to look alive, rarely enough for a terminal and a window.
constexpr auto report_interval = std::chrono::milliseconds(200);

// Adds to the run's sum only what this stage gained since its last report: at weight 4, going from
// 0.25 to 0.5 adds 2 - 1 = 1. The callback runs under the lock, so it must not call functions that
// take it, such as set_memory_estimate.
void report(stage_control& control, double done)
{
    control.last_report = std::chrono::steady_clock::now();
    run_reporter* reporter = control.reporter;
    if (!reporter || !reporter->progress)
        return;
    done = std::clamp(done, 0.0, 1.0);
    std::lock_guard<std::mutex> hold(reporter->lock);
    const double weight_done = done * control.weight;
    reporter->done_weight += weight_done - std::exchange(control.weight_done, weight_done);
    const double total = reporter->weights.part * reporter->parts_run;
    // Rounding may leave the last stage a hair short of the whole.
    double run_done = total > 0 ? reporter->done_weight / total : 0.0;
    run_done = run_done > 1.0 - 1e-9 ? 1.0 : run_done;
    reporter->run_done = std::max(reporter->run_done, run_done);
    const mum_progress_report line{control.stage, control.file,        reporter->part,
                                   reporter->part_count, done, reporter->run_done, reporter->memory_estimate};
    reporter->progress(line, reporter->context);
}

}  // namespace

void check_cancel(cancel_flag cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
}

void begin_stage(stage_control* control, mum_stage stage, int file, int64_t total, double weight)
{
    check_cancel(control->cancel);
    control->stage = stage;
    control->file = file;
    control->total = total;
    control->weight = weight;
    // The previous stage's weight stays in the run's sum; left here, it would be subtracted at the
    // next report.
    control->weight_done = 0;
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

void begin_part(run_reporter* reporter, int part, int part_count, cancel_flag cancel)
{
    {
        std::lock_guard<std::mutex> hold(reporter->lock);
        reporter->part = part;
        reporter->part_count = part_count;
        // Part 3 with a part weight of 10 starts at no less than 20, even if earlier parts
        // reported less.
        reporter->done_weight = std::max(reporter->done_weight, (part - 1) * reporter->weights.part);
    }
    // The lock is released by now, as begin_stage reports and so takes the same mutex. Weight 0
    // announces the part without advancing the run.
    stage_control control{cancel, reporter};
    begin_stage(&control, mum_stage::part, -1, 0, 0.0);
}

void set_memory_estimate(run_reporter* reporter, uint64_t bytes)
{
    std::lock_guard<std::mutex> hold(reporter->lock);
    reporter->memory_estimate = bytes;
}

// The caller is worker 0 and there may be fewer helpers than asked, so work must share out tasks
// as it goes, not by thread number. No exception may leave work: the program would end.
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
    // hardware_concurrency may return 0, taken as 1 core. With 8 cores, 100 wanted gives 32 and 0
    // gives 1.
    const int cores = std::max(int(std::thread::hardware_concurrency()), 1);
    return std::clamp(wanted, 1, 4 * cores);
}

}  // namespace kavo::detail

namespace kavo {

const char* mum_stage_name(mum_stage stage)
{
    switch (stage) {
    case mum_stage::reading: return "reading";
    case mum_stage::building: return "building";
    case mum_stage::other_records: return "other records";
    case mum_stage::reverse_strand: return "reverse strand";
    case mum_stage::scanning: return "scanning";
    case mum_stage::writing: return "writing";
    case mum_stage::part: return "part";
    }
    return "";
}

namespace {

std::string shortened(std::string path, size_t room)
{
    const std::string gap = "...";
    if (room == 0 || path.size() <= room)
        return path;
    if (room <= gap.size() + 2)
        return path.substr(path.size() - room);
    // The file's name, at the end, tells more than the folders.
    const size_t tail = (room - gap.size()) * 2 / 3;
    // With room 15 the dots take 3, the tail 8 and the head 4.
    const size_t head = room - gap.size() - tail;
    return path.substr(0, head) + gap + path.substr(path.size() - tail);
}

std::string percent(double share)
{
    // Cuts rather than rounds: 0.999 reads 99%, so without the lift to 1.0 in report a finished
    // run could stop there.
    return std::to_string(int(share * 100)) + "%";
}

}  // namespace

std::string mum_progress_text(const mum_progress_report& report, int file_count, const char* const* paths,
                              size_t path_room)
{
    if (report.stage == mum_stage::part)
        return "part " + std::to_string(report.part) + " of " + std::to_string(report.part_count) + "  " +
               percent(report.run_done);
    const std::string path =
        report.file >= 0 && report.file < file_count ? shortened(paths[report.file], path_room) : std::string();
    std::string text;
    switch (report.stage) {
    case mum_stage::building: text = "building the tree of " + path; break;
    case mum_stage::reverse_strand: text = "reverse strand of " + path; break;
    case mum_stage::writing: text = "writing the result"; break;
    case mum_stage::reading:
    case mum_stage::scanning:
        text = mum_stage_name(report.stage);
        // The count leaves out the reference: with 5 files, file 2 reads "2 of 4", and file 0
        // shows its path alone.
        if (report.file > 0)
            text += " " + std::to_string(report.file) + " of " + std::to_string(file_count - 1) + " (" + path + ")";
        else
            text += " " + path;
        break;
    default: text = std::string(mum_stage_name(report.stage)) + " " + path; break;
    }
    if (report.stage != mum_stage::reading)
        text += "  " + percent(report.stage_done);
    return text + "  run " + percent(report.run_done);
}

}  // namespace kavo
