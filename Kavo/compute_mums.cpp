// The run: read the reference, build its tree, derive the thresholds, stream
// each further sequence through the tree and fold it into the running spans,
// then write the result. A further text is released as soon as it is merged.
//
// With several further files, each scanning thread takes the next file in path
// order and keeps spans of its own. Merging takes the larger threshold and the
// smaller reach, which does not depend on the order of the merges, so the result
// is the same byte for byte as a run on one thread.
#include "Kavo.h"

#include "memory_blocks.h"
#include "mum_results.h"
#include "query_scan.h"
#include "sequence_reader.h"
#include "suffix_tree.h"
#include "unique_ends.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

struct free_delete {
    void operator()(void* p) const { free(p); }
};
template <class T>
using heap_array = std::unique_ptr<T[], free_delete>;

struct tree_delete {
    void operator()(SuffixNode* root) const { free_suffix_tree(root); }
};

template <class T>
heap_array<T> allocate(int32_t count)
{
    void* p = allocate_block(sizeof(T) * size_t(count));
    if (!p)
        throw kavo_failure("Not enough memory for the working arrays\n", -1);
    return heap_array<T>(static_cast<T*>(p));
}

using write_step = void (*)(const MatchSpan* running_spans, int32_t ref_len, int32_t min_lenght,
                            int file_count, int32_t* const* match_starts, void* target);

int scan_threads(const mum_run_options& options, int further_files)
{
    int wanted = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());
    return std::clamp(wanted, 1, std::max(further_files, 1));
}

uint64_t largest_file(int file_count, const char* const* paths)
{
    uint64_t largest = 0;
    for (int j = 1; j < file_count; ++j) {
        struct stat status;
        if (stat(paths[j], &status) == 0 && S_ISREG(status.st_mode))
            largest = std::max(largest, uint64_t(status.st_size));
    }
    return largest;
}

void run(int file_count, const char* const* paths, int32_t min_lenght, const mum_run_options& options,
         write_step write, void* target)
{
    std::mutex report_lock;
    auto report = [&](const char* stage, int file) {
        if (options.progress) {
            std::lock_guard<std::mutex> hold(report_lock);
            options.progress(stage, file, options.progress_context);
        }
    };
    const int threads = scan_threads(options, file_count - 1);

    // Declared so that they are released in reverse: texts and arrays first, the tree last.
    std::unique_ptr<SuffixNode, tree_delete> root;
    std::vector<heap_array<MatchSpan>> query_spans(threads);
    heap_array<MatchSpan> running_spans;
    heap_array<unsigned char> chain_start;
    heap_array<int32_t> thresholds;
    std::vector<heap_array<int32_t>> match_start_arrays(file_count);
    std::vector<int32_t*> match_starts(file_count, nullptr);
    heap_array<unsigned char> text;

    report("reading", 0);
    int ref_len = 0;
    text.reset(read_sequence(paths[0], &ref_len));

    // A reference too large for this machine fails now, not by the system
    // killing the process or swapping for an hour.
    check_memory(estimate_run_memory(ref_len, file_count, largest_file(file_count, paths), threads),
                 available_memory());

    report("building", 0);
    root.reset(build_suffix_tree(text.get(), ref_len));
    thresholds = allocate<int32_t>(ref_len);
    chain_start = allocate<unsigned char>(ref_len);
    running_spans = allocate<MatchSpan>(ref_len);
    for (auto& spans : query_spans)
        spans = allocate<MatchSpan>(ref_len);
    mark_unique_ends(root.get(), chain_start.get(), text.get(), thresholds.get());
    for (int32_t i = 0; i < ref_len; ++i) {
        running_spans[i] = MatchSpan{thresholds[i], ref_len};
        for (auto& spans : query_spans)
            spans[i] = MatchSpan{thresholds[i], thresholds[i]};
    }

    std::atomic<int> next_file{1};
    std::atomic<bool> stop{false};
    std::mutex merge_lock;
    std::vector<std::exception_ptr> failures(file_count);
    auto scan_files = [&](MatchSpan* spans) {
        for (int j; !stop && (j = next_file++) < file_count;) {
            try {
                match_start_arrays[j] = allocate<int32_t>(ref_len);
                match_starts[j] = match_start_arrays[j].get();
                report("reading", j);
                int query_len = 0;
                heap_array<unsigned char> query(read_sequence(paths[j], &query_len));
                report("scanning", j);
                scan_query(root.get(), ref_len, text.get(), query.get(), chain_start.get(), match_starts[j], spans);
                std::lock_guard<std::mutex> hold(merge_lock);
                merge_spans(running_spans.get(), spans, thresholds.get(), ref_len);
            } catch (...) {
                failures[j] = std::current_exception();
                stop = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(scan_files, query_spans[t].get());
    } catch (const std::system_error&) {
        // Fewer threads than asked: the ones running take the remaining files.
    }
    scan_files(query_spans[0].get());
    for (auto& helper : helpers)
        helper.join();
    // Files are taken in path order, so every file before a failing one was
    // scanned: the first failure is the one a single thread would have met.
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);

    report("writing", -1);
    write(running_spans.get(), ref_len, min_lenght, file_count, match_starts.data(), target);
}

}  // namespace

void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  const char* result_path, const mum_run_options& options)
{
    run(file_count, paths, min_lenght, options,
        [](const MatchSpan* spans, int32_t ref_len, int32_t min_len, int count,
           int32_t* const* starts, void* target) {
            write_mums(spans, ref_len, min_len, count, starts, static_cast<const char*>(target));
        },
        const_cast<char*>(result_path));
}

void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  FILE* result_stream, const mum_run_options& options)
{
    run(file_count, paths, min_lenght, options,
        [](const MatchSpan* spans, int32_t ref_len, int32_t min_len, int count,
           int32_t* const* starts, void* target) {
            if (!write_mum_lines(static_cast<FILE*>(target), spans, ref_len, min_len, count, starts))
                throw kavo_failure("I can't write the output file\n", -1);
        },
        result_stream);
}
