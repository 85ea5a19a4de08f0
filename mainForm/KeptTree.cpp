#include "KeptTree.h"

#include "compute_mums.h"
#include "reference_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

int64_t (*kept_tree_clock)() = nullptr;

namespace {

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

// The share of a run that reading the reference and building its tree take, as the engine weighs it.
double building_share(int file_count, const char* const* paths, const mum_run_options& options)
{
    const kavo::detail::stage_weights weights = kavo::detail::weigh_stages(file_count, paths, options, 1);
    return (weights.reading[0] + weights.building + weights.reverse_strand) / weights.part;
}

// A file a tree can be kept of: a pipe, a device or standard input is read once and cannot be compared later.
bool regular_file(const char* path)
{
    struct stat status {};
    return std::string_view(path) != "-" && stat(path, &status) == 0 && S_ISREG(status.st_mode);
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
    if (!regular_file(paths[0])) {
        tree.drop();
        return find_mums(file_count, paths, min_length, run_options);
    }
    // Read before the build stamps the reference: the tree's stamp is no older.
    const int64_t now = kept_tree_clock ? kept_tree_clock() : kavo::detail::real_time_ns();
    bool keep = true;
    if (tree.index && kavo::detail::index_current(*tree.index, paths[0], options, tree.stamped_after_ns)) {
        tree.reused = true;
    } else {
        tree.drop();  // given back before the next is built, which the memory check then counts without it
        const double building = building_share(file_count, paths, options);
        share.width = building;
        try {
            tree.index = build_mum_index(paths[0], run_options);
        } catch (const kavo_failure& failure) {
            if (!memory_short(failure))
                throw;
            // As before: in parts with records, refused with the run's own words without.
            share.width = 1.0;
            return find_mums(file_count, paths, min_length, run_options);
        }
        // A cancel the build did not see in time still ends the run: a tree cancelled is not kept.
        if (options.cancel && options.cancel->load()) {
            tree.drop();
            throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
        }
        tree.source = {tree.index->data->stamp.canonical_path, options.both_strands, options.records};
        tree.stamped_after_ns = now;
        // A file changed within a tick of its stamp, or while it was read, may change unseen: this run only.
        keep = kavo::detail::index_current(*tree.index, paths[0], options, now);
        share.begin = building;
        share.width = 1.0 - building;
    }

    mum_run_options from_tree = run_options;
    from_tree.index = &*tree.index;
    try {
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
    // without it has given its tree back, and the tree alone may fit where the
    // run does not (with records, a run without it goes in parts): run so.
    tree.drop();
    tree.reused = false;
    share.begin = 0.0;
    share.width = 1.0;
    return find_mums(file_count, paths, min_length, run_options);
}
