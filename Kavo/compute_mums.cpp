// The run: read the reference, build its tree, derive the thresholds, stream
// each further sequence through the tree and fold it into the running spans,
// then write the result. Only one further text is in memory at a time.
#include "Kavo.h"

#include "memory_blocks.h"
#include "mum_results.h"
#include "query_scan.h"
#include "sequence_reader.h"
#include "suffix_tree.h"
#include "unique_ends.h"

#include <cstdlib>
#include <sys/stat.h>
#include <memory>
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

void run(int file_count, const char* const* paths, int32_t min_lenght, mum_progress progress,
         void* progress_context, write_step write, void* target)
{
    auto report = [&](const char* stage, int file) {
        if (progress)
            progress(stage, file, progress_context);
    };
    // Declared so that they are released in reverse: texts and arrays first, the tree last.
    std::unique_ptr<SuffixNode, tree_delete> root;
    heap_array<MatchSpan> query_spans, running_spans;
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
    uint64_t largest_further = 0;
    for (int j = 1; j < file_count; ++j) {
        struct stat status;
        if (stat(paths[j], &status) == 0 && S_ISREG(status.st_mode) && uint64_t(status.st_size) > largest_further)
            largest_further = uint64_t(status.st_size);
    }
    check_memory(estimate_run_memory(ref_len, file_count, largest_further), available_memory());

    report("building", 0);
    root.reset(build_suffix_tree(text.get(), ref_len));
    thresholds = allocate<int32_t>(ref_len);
    chain_start = allocate<unsigned char>(ref_len);
    running_spans = allocate<MatchSpan>(ref_len);
    query_spans = allocate<MatchSpan>(ref_len);
    mark_unique_ends(root.get(), chain_start.get(), text.get(), thresholds.get());
    for (int32_t i = 0; i < ref_len; ++i) {
        running_spans[i] = MatchSpan{thresholds[i], ref_len};
        query_spans[i] = MatchSpan{thresholds[i], thresholds[i]};
    }

    for (int j = 1; j < file_count; ++j) {
        match_start_arrays[j] = allocate<int32_t>(ref_len);
        match_starts[j] = match_start_arrays[j].get();
        report("reading", j);
        int query_len = 0;
        heap_array<unsigned char> query(read_sequence(paths[j], &query_len));
        report("scanning", j);
        scan_query(root.get(), ref_len, text.get(), query.get(), chain_start.get(), match_starts[j],
                   query_spans.get());
        merge_spans(running_spans.get(), query_spans.get(), thresholds.get(), ref_len);
    }

    report("writing", -1);
    write(running_spans.get(), ref_len, min_lenght, file_count, match_starts.data(), target);
}

}  // namespace

void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  const char* result_path, mum_progress progress, void* progress_context)
{
    run(file_count, paths, min_lenght, progress, progress_context,
        [](const MatchSpan* spans, int32_t ref_len, int32_t min_len, int count,
           int32_t* const* starts, void* target) {
            write_mums(spans, ref_len, min_len, count, starts, static_cast<const char*>(target));
        },
        const_cast<char*>(result_path));
}

void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  FILE* result_stream, mum_progress progress, void* progress_context)
{
    run(file_count, paths, min_lenght, progress, progress_context,
        [](const MatchSpan* spans, int32_t ref_len, int32_t min_len, int count,
           int32_t* const* starts, void* target) {
            if (!write_mum_lines(static_cast<FILE*>(target), spans, ref_len, min_len, count, starts))
                throw kavo_failure("I can't write the output file\n", -1);
        },
        result_stream);
}
