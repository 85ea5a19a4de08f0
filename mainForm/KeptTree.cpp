#include "KeptTree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string_view>

namespace {

int64_t nanoseconds(const timespec& time)
{
    return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

int64_t now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// The run's share as a run without a kept tree counts it, over the calls
// that make it up: each call's own share is laid into its stretch of the
// run, and never shown going back (a run that falls back to one without a
// kept tree counts from its start again).
struct run_share {
    const mum_run_options* options;
    double begin = 0.0;  // the stretch of the run the call going on covers
    double width = 1.0;
    double shown = 0.0;
};

void report_share(const mum_progress_report& report, void* context)
{
    auto& share = *static_cast<run_share*>(context);
    mum_progress_report passed = report;
    share.shown = passed.run_done = std::max(share.shown, share.begin + share.width * report.run_done);
    share.options->progress(passed, share.options->progress_context);
}

// An input without nucleotides told to the caller's empty_input, with the caller's context:
// the run's context is the run_share.
void tell_empty_input(int file, void* context)
{
    const auto& share = *static_cast<run_share*>(context);
    share.options->empty_input(file, share.options->progress_context);
}

// A warning of the run told to the caller's warning, with the caller's context.
void tell_warning(const mum_warning& warning, void* context)
{
    const auto& share = *static_cast<run_share*>(context);
    share.options->warning(warning, share.options->progress_context);
}

// Bases the engine expects of a file, from its size: a gzip file holds about four times its size.
double expected_bases(const char* path)
{
    struct stat status {};
    if (std::string_view(path) == "-" || stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    unsigned char head[2] = {};
    FILE* file = std::fopen(path, "rb");
    const bool gzip = file && std::fread(head, 1, 2, file) == 2 && head[0] == 0x1f && head[1] == 0x8b;
    if (file)
        std::fclose(file);
    return double(status.st_size) * (gzip ? 4 : 1);
}

// The share of a run that reading the reference and building its tree take,
// weighed as the engine weighs a run's stages: reading a tenth of the scan of
// as many bases, building five scans, the reference's own reverse strand one.
double building_share(int file_count, const char* const* paths, const mum_run_options& options)
{
    const double reference = expected_bases(paths[0]) > 0 ? expected_bases(paths[0]) : 1e6;
    const double strands = options.both_strands ? 2 : 1;
    const double building = reference * (0.1 + 5 + (options.both_strands ? 1 : 0));
    double rest = 0.1 * reference;  // the writing
    for (int j = 1; j < file_count; ++j) {
        const double bases = expected_bases(paths[j]);
        rest += (bases > 0 ? bases : reference) * (0.1 + strands);
    }
    return building / (building + rest);
}

bool memory_short(const kavo_failure& failure)
{
    return failure.kind == kavo_failure_kind::not_enough_memory || failure.kind == kavo_failure_kind::too_large;
}

}  // namespace

std::string canonical_path(const char* path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::optional<tree_source> source_of(const char* path, const mum_run_options& options)
{
    struct stat status {};
    if (std::string_view(path) == "-" || stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    tree_source source;
    source.canonical_path = canonical_path(path);
    if (source.canonical_path.empty())
        return std::nullopt;
    source.device = uint64_t(status.st_dev);
    source.inode = uint64_t(status.st_ino);
    source.size = int64_t(status.st_size);
    source.modified_ns = nanoseconds(status.st_mtim);
    source.changed_ns = nanoseconds(status.st_ctim);
    source.both_strands = options.both_strands;
    source.records = options.records;
    return source;
}

bool settled(const tree_source& source, int64_t now)
{
    constexpr int64_t clock_tick_ns = 2'000'000'000;
    return std::max(source.modified_ns, source.changed_ns) <= now - clock_tick_ns;
}

mum_table find_mums_keeping_tree(int file_count, const char* const* paths, int32_t min_length,
                                 const mum_run_options& options, KeptTree& tree)
{
    tree.reused = false;
    run_share share{&options};
    mum_run_options run_options = options;
    run_options.progress = options.progress ? report_share : nullptr;
    run_options.empty_input = options.empty_input ? tell_empty_input : nullptr;
    run_options.warning = options.warning ? tell_warning : nullptr;
    run_options.progress_context = &share;
    // Described before the tree is built: a change while it is built shows at the next run.
    const std::optional<tree_source> source = source_of(paths[0], options);
    const int64_t described_at = now_ns();
    if (!source) {
        tree.drop();
        return kavo::find_mums(file_count, paths, min_length, run_options);
    }
    bool keep = true;
    if (tree.index && tree.source == *source) {
        tree.reused = true;
    } else {
        tree.drop();  // given back before the next is built, which the memory check then counts without it
        const double building = building_share(file_count, paths, options);
        share.width = building;
        try {
            tree.index = kavo::build_mum_index(paths[0], run_options);
        } catch (const kavo_failure& failure) {
            if (!memory_short(failure))
                throw;
            // As before: in parts with records, refused with the run's own words without.
            share.width = 1.0;
            return kavo::find_mums(file_count, paths, min_length, run_options);
        }
        // A cancel the build did not see in time still ends the run: a tree cancelled is not kept.
        if (options.cancel && options.cancel->load()) {
            tree.drop();
            throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
        }
        tree.source = *source;
        keep = settled(*source, described_at);
        share.begin = building;
        share.width = 1.0 - building;
    }

    mum_run_options from_tree = run_options;
    from_tree.index = &*tree.index;
    try {
        // A tree whose file may change unseen serves this run only.
        struct unkept {
            KeptTree& tree;
            bool keep;
            ~unkept()
            {
                if (!keep)
                    tree.drop();
            }
        } serve{tree, keep};
        try {
            return kavo::find_mums(file_count - 1, paths + 1, min_length, from_tree);  // the index holds paths[0]
        } catch (const kavo_failure& failure) {
            if (failure.kind != kavo_failure_kind::not_enough_memory)
                throw;
        }
    } catch (const std::bad_alloc&) {
    }
    // The kept tree stays under the MUMs as they are handed out, where a run
    // without it has given its tree back, and the tree alone may fit where the
    // run does not (with records, a run without it goes in parts): run so.
    tree.drop();
    tree.reused = false;
    share.begin = 0.0;
    share.width = 1.0;
    return kavo::find_mums(file_count, paths, min_length, run_options);
}
