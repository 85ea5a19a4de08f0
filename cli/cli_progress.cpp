/*
 * Turns the engine's and the picture module's callbacks into text on standard error. The callbacks
 * get the same cli_progress as their context, and it remembers what was last shown, so that
 * repeats are dropped and a live line is erased before other text is printed. The flags
 * stage_lines and live_line choose between lasting lines and the rewritten one; warnings consult
 * neither. The engine's reports come first, then the drawing's, whose share of the run starts
 * where the engine's ended.
 */
#include "cli_progress.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

double elapsed(const cli_progress& progress)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.started).count();
}

// The time as 0:07 or 1:02:07.
std::string clock_text(double seconds)
{
    const long total = long(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// The pointers borrow from `paths`, so they hold only while its strings stay unchanged.
std::vector<const char*> c_paths(const std::vector<std::string>& paths)
{
    std::vector<const char*> pointers;
    for (const auto& path : paths)
        pointers.push_back(path.c_str());
    return pointers;
}

// `text(room)`: the report with its path shortened to `room` characters (0: whole).
void show_live_line(cli_progress& progress, const std::function<std::string(size_t room)>& text,
                    size_t path_length)
{
    const std::string prefix = "kavo-cli: ";
    const std::string clock = "  " + clock_text(elapsed(progress));
    std::string line = text(0);
    // A line longer than the terminal wraps and can no longer be rewritten in
    // place: the path gives way, so that the shares and the time still show.
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
        // The last column stays free, so the cursor does not wrap to the next row.
        const size_t room = size_t(size.ws_col) - 1;
        if (prefix.size() + line.size() + clock.size() > room) {
            const size_t others = prefix.size() + line.size() - path_length + clock.size();
            line = text(others < room ? room - others : 1);
        }
        line = (prefix + line + clock).substr(0, room);
    } else {
        line = prefix + line + clock;
    }
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    progress.line_shown = true;
}

std::string percent_text(double share)
{
    // Rounds down, so 99.9 reads 99%. The small addition keeps a product such as 0.29 * 100, just
    // under 29 in binary, from reading 28%.
    return std::to_string(int(share * 100 + 1e-9)) + "%";
}

}  // namespace


void clear_live_line(cli_progress& progress)
{
    if (progress.line_shown)
        std::fputs("\r\033[K", stderr);
    progress.line_shown = false;
}

void report_line(cli_progress& progress, const std::string& text)
{
    if (!progress.stage_lines)
        return;
    clear_live_line(progress);
    std::fprintf(stderr, "[kavo-cli %7.2fs] %s\n", elapsed(progress), text.c_str());
}

void report_progress(const mum_progress_report& report, void* context)
{
    auto& progress = *static_cast<cli_progress*>(context);
    if (report.memory_estimate != 0 && report.memory_estimate != progress.memory_stated) {
        progress.memory_stated = report.memory_estimate;
        // Rounds up to whole MiB: one byte over 3 MiB is stated as 4.
        const uint64_t mib = uint64_t{1} << 20;
        report_line(progress, "memory: about " + std::to_string((report.memory_estimate + mib - 1) / mib) +
                                  " MiB estimated");
    }
    // A stage is announced by its report at exactly 0, a part by any report of that stage.
    if (report.stage_done == 0.0 && report.stage != mum_stage::part) {
        const std::string stage = kavo::mum_stage_name(report.stage);
        report_line(progress, report.file >= 0 ? stage + " " + (*progress.paths)[size_t(report.file)] : stage);
    } else if (report.stage == mum_stage::part) {
        report_line(progress, "part " + std::to_string(report.part) + " of " + std::to_string(report.part_count));
    }
    if (!progress.live_line)
        return;
    // With stages after the engine's, the run's share goes on past the engine's end.
    mum_progress_report shown = report;
    // With after_run 0.1, the engine's half shows as 45% and its end as 90%.
    shown.run_done = report.run_done * (1 - progress.after_run);
    const std::vector<const char*> paths = c_paths(*progress.paths);
    show_live_line(
        progress,
        [&](size_t room) { return kavo::mum_progress_text(shown, int(paths.size()), paths.data(), room); },
        report.file >= 0 ? (*progress.paths)[size_t(report.file)].size() : 0);
}

void report_drawing(double share, void* context)
{
    auto& progress = *static_cast<cli_progress*>(context);
    // drawn starts at -1, so a first share of 0 both announces the stage and passes the test
    // below.
    if (progress.drawn < 0)
        report_line(progress, "drawing the map");
    if (share <= progress.drawn)
        return;
    progress.drawn = share;
    if (!progress.live_line)
        return;
    // With after_run 0.1 and share 0.4 this is 0.9 + 0.04, shown as 94%.
    const double run = 1 - progress.after_run + progress.after_run * share;
    const std::string text = "drawing the map  " + percent_text(share) + "  run " + percent_text(run);
    show_live_line(progress, [&](size_t) { return text; }, 0);
}

void warn_empty_input(int file, void* context)
{
    auto& progress = *static_cast<cli_progress*>(context);
    clear_live_line(progress);
    std::fprintf(stderr, "kavo-cli: warning: %s holds no nucleotide (A, C, G, T or U), so no MUM involves it\n",
                 quoted_path((*progress.paths)[size_t(file)]).c_str());
}

void print_warning(const mum_warning& warning, void* context)
{
    clear_live_line(*static_cast<cli_progress*>(context));
    std::fprintf(stderr, "kavo-cli: warning: %s\n", warning.text.c_str());
}

void finish_progress(cli_progress& progress)
{
    // Needed here as well, because report_line returns before clearing when there is no -v.
    clear_live_line(progress);
    report_line(progress, "done");
}
