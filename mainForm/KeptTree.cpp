#include "KeptTree.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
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

// The run's reports passed on with the run's share kept from going back: a
// run that falls back to one without a kept tree counts from its start again.
struct steady_progress {
    const mum_run_options* options;
    double shown = 0.0;
};

void report_steadily(const mum_progress_report& report, void* context)
{
    auto& steady = *static_cast<steady_progress*>(context);
    mum_progress_report passed = report;
    steady.shown = passed.run_done = std::max(steady.shown, report.run_done);
    steady.options->progress(passed, steady.options->progress_context);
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
    steady_progress steady{&options};
    mum_run_options run_options = options;
    if (options.progress) {
        run_options.progress = report_steadily;
        run_options.progress_context = &steady;
    }
    // Described before the tree is built: a change while it is built shows at the next run.
    const std::optional<tree_source> source = source_of(paths[0], options);
    const int64_t described_at = now_ns();
    if (!source) {
        tree.drop();
        return find_mums(file_count, paths, min_length, run_options);
    }
    bool keep = true;
    if (tree.index && tree.source == *source) {
        tree.reused = true;
    } else {
        tree.drop();  // given back before the next is built, which the memory check then counts without it
        try {
            tree.index = build_mum_index(paths[0], run_options);
        } catch (const kavo_failure& failure) {
            if (!memory_short(failure))
                throw;
            // As before: in parts with records, refused with the run's own words without.
            return find_mums(file_count, paths, min_length, run_options);
        }
        // A cancel the build did not see in time still ends the build's run: a tree cancelled is not kept.
        if (options.cancel && options.cancel->load()) {
            tree.drop();
            throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
        }
        tree.source = *source;
        keep = settled(*source, described_at);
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
            return find_mums(file_count, paths, min_length, from_tree);
        } catch (const kavo_failure& failure) {
            if (failure.kind != kavo_failure_kind::not_enough_memory)
                throw;
        }
    } catch (const std::bad_alloc&) {
    }
    // The kept tree stays under the MUMs as they are handed out, where a run
    // without it has given its tree back: such a run may fit where this did not.
    tree.drop();
    tree.reused = false;
    return find_mums(file_count, paths, min_length, run_options);
}
