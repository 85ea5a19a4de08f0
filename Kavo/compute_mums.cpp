// The run: read the reference, build its tree, derive the thresholds (raised
// for the reference's reverse strand with both strands), stream each further
// sequence through the tree and fold it into the running spans, then write the
// result. A further text is released as soon as it is merged, and of its
// starts only the diagonal runs where a MUM can still begin are kept. With one
// further file, its spans are the result and no running spans are made.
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
#include "strands.h"
#include "suffix_tree.h"
#include "unique_ends.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

template <class T>
heap_block<T> allocate(int32_t count)
{
    void* p = allocate_block(sizeof(T) * size_t(count));
    if (!p)
        throw kavo_failure(kavo_failure_kind::not_enough_memory, "Not enough memory for the working arrays\n");
    return heap_block<T>(static_cast<T*>(p));
}

int scan_threads(const mum_run_options& options, int further_files)
{
    int wanted = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());
    return std::clamp(wanted, 1, std::max(further_files, 1));
}

// A match from i ends at the end of the reference's stretch at the latest: the
// end of the reference (a hit may have matched the two terminators), or with
// records the next separator.
void end_at_stretches(MatchSpan* spans, const unsigned char* text, int32_t ref_len)
{
    for (int32_t i = ref_len, stretch_end = ref_len; i-- > 0;) {
        if (text[i] == reference_separator)
            stretch_end = i;
        spans[i].reach = std::min(spans[i].reach, stretch_end);
    }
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

// The whole run; sequences receives what was read of each file before sink
// gets the first MUM.
void run(int file_count, const char* const* paths, int32_t min_lenght, const mum_run_options& options,
         mum_sink sink, void* context, std::vector<mum_sequence>& sequences)
{
    std::mutex report_lock;
    auto report = [&](const char* stage, int file) {
        if (options.progress) {
            std::lock_guard<std::mutex> hold(report_lock);
            options.progress(stage, file, options.progress_context);
        }
    };
    const int threads = scan_threads(options, file_count - 1);
    std::vector<int32_t> lengths(static_cast<size_t>(file_count));  // of the encoded sequences
    std::vector<record_layout> records(options.records ? static_cast<size_t>(file_count) : 0);
    // Reads file j as the mode asks; separator is the code between two stretches of records.
    auto read_file = [&](int j, unsigned char separator, int* length) {
        return options.records ? read_records(paths[j], length, separator, &records[size_t(j)])
                               : read_sequence(paths[j], length);
    };

    // Declared so that they are released in reverse: texts and arrays first, the tree last.
    suffix_tree_owner root;
    std::vector<heap_block<MatchSpan>> query_spans(threads);
    std::vector<heap_block<int32_t>> match_starts(threads);  // each thread's, for the file it scans
    heap_block<MatchSpan> running_spans;
    heap_block<unsigned char> chain_start;
    heap_block<int32_t> thresholds;
    std::vector<std::vector<diagonal_run>> start_runs(static_cast<size_t>(file_count));
    heap_block<unsigned char> text;

    report("reading", 0);
    int ref_len = 0;
    text.reset(read_file(0, reference_separator, &ref_len));
    lengths[0] = ref_len;

    // A reference too large for this machine fails now, not by the system
    // killing the process or swapping for an hour.
    check_memory(estimate_run_memory(ref_len, file_count, largest_file(file_count, paths), threads,
                                     options.both_strands),
                 available_memory());

    check_cancel(options.cancel);
    report("building", 0);
    // Large blocks cost memory only once touched, so all are taken now. The
    // build writes the cell of each suffix's leaf into the buffer that then
    // holds the thresholds. A pairwise job needs them only to seed its one span
    // array, so they take the buffer its starts use later; with several files
    // they are kept for the merges.
    const bool pairwise = file_count == 2;
    for (int t = 0; t < threads; ++t) {
        query_spans[t] = allocate<MatchSpan>(ref_len);
        match_starts[t] = allocate<int32_t>(ref_len + 1);
    }
    if (!pairwise)
        thresholds = allocate<int32_t>(ref_len + 1);
    int32_t* ends = pairwise ? match_starts[0].get() : thresholds.get();
    chain_start = allocate<unsigned char>(ref_len);
    auto* leaf_cells = reinterpret_cast<node_ref*>(ends);
    root.reset(build_suffix_tree(text.get(), ref_len, options.cancel, leaf_cells));
    mark_unique_ends(root.get(), ref_len, leaf_cells, ends, chain_start.get());
    if (options.both_strands) {
        // Uniqueness in the reference counts its reverse strand too: the
        // thresholds are raised where a stretch also occurs there. A raised
        // threshold at i covers i + 1 too (what occurs reversed from i, occurs
        // from i + 1), so the scans may stop along a leaf chain as before.
        check_cancel(options.cancel);
        report("reverse strand", 0);
        MatchSpan* spans = query_spans[0].get();
        for (int32_t i = 0; i < ref_len; ++i)
            spans[i] = MatchSpan{ends[i], ends[i]};
        reverse_strand_thresholds(root.get(), ref_len, text.get(), chain_start.get(), match_starts[0].get(), spans,
                                  options.cancel);
        for (int32_t i = 0; i < ref_len; ++i)
            ends[i] = spans[i].reach;
    }
    for (auto& spans : query_spans)
        for (int32_t i = 0; i < ref_len; ++i)
            spans[i] = MatchSpan{ends[i], ends[i]};
    // With one further file its spans, ended at the stretches, are the
    // result: merging them into the running spans would change nothing else.
    if (!pairwise) {
        // The reference's own occurrence from i reaches to the end of its stretch.
        running_spans = allocate<MatchSpan>(ref_len);
        for (int32_t i = 0; i < ref_len; ++i)
            running_spans[i] = MatchSpan{thresholds[i], ref_len};
        end_at_stretches(running_spans.get(), text.get(), ref_len);
    }
    MatchSpan* result_spans = pairwise ? query_spans[0].get() : running_spans.get();

    std::atomic<int> next_file{1};
    std::atomic<bool> stop{false};
    std::mutex merge_lock;
    std::vector<std::exception_ptr> failures(file_count);
    auto scan_files = [&](MatchSpan* spans, int32_t* match_start) {
        for (int j; !stop && (j = next_file++) < file_count;) {
            try {
                report("reading", j);
                int query_len = 0;
                heap_block<unsigned char> query(read_file(j, query_separator, &query_len));
                lengths[size_t(j)] = query_len;
                if (options.both_strands) {
                    // The sequence and its reverse complement are counted in 32-bit positions too.
                    if (query_len > (INT32_MAX - 2 - sequence_padding) / 2)
                        throw kavo_failure(kavo_failure_kind::too_large,
                                           "The input file is too large for both strands: the limit is just under "
                                           "1 GiB of nucleotides\n",
                                           paths[j]);
                    int32_t both_len = 0;
                    query.reset(with_reverse_complement(query.get(), query_len, &both_len));
                    if (!query)
                        throw kavo_failure(kavo_failure_kind::not_enough_memory,
                                           "Not enough memory for the working arrays\n");
                }
                check_cancel(options.cancel);
                report("scanning", j);
                scan_query(root.get(), ref_len, text.get(), query.get(), chain_start.get(), match_start, spans,
                           options.cancel);
                std::lock_guard<std::mutex> hold(merge_lock);
                if (pairwise)
                    end_at_stretches(spans, text.get(), ref_len);
                else
                    merge_spans(running_spans.get(), spans, thresholds.get(), ref_len);
                start_runs[size_t(j)] = diagonal_runs(match_start, result_spans, ref_len, min_lenght);
            } catch (...) {
                failures[j] = std::current_exception();
                stop = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(scan_files, query_spans[t].get(), match_starts[t].get());
    } catch (const std::system_error&) {
        // Fewer threads than asked: the ones running take the remaining files.
    }
    scan_files(query_spans[0].get(), match_starts[0].get());
    for (auto& helper : helpers)
        helper.join();
    // Files are taken in path order, so every file before a failing one was
    // scanned: the first failure is the one a single thread would have met.
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);

    check_cancel(options.cancel);
    for (int j = 0; j < file_count; ++j) {
        mum_sequence sequence{paths[j], lengths[size_t(j)], {}};
        if (options.records) {
            sequence.records = std::move(records[size_t(j)].records);
            sequence.length = 0;
            for (const auto& record : sequence.records)
                sequence.length += record.length;
        }
        sequences.push_back(std::move(sequence));
    }
    report("writing", -1);
    start_layout layout;
    if (options.both_strands)
        layout.strand_lengths = lengths.data();
    if (options.records)
        layout.records = records.data();
    write_mums(result_spans, ref_len, min_lenght, file_count, start_runs.data(), layout, sink, context);
}

}  // namespace

void find_mums(int file_count, const char* const* paths, int32_t min_length, mum_sink sink, void* context,
               const mum_run_options& options)
{
    std::vector<mum_sequence> sequences;
    run(file_count, paths, min_length, options, sink, context, sequences);
}

mum_table find_mums(int file_count, const char* const* paths, int32_t min_length, const mum_run_options& options)
{
    mum_table table;
    table.file_count = file_count;
    run(file_count, paths, min_length, options,
        [](const mum_row& mum, void* context) {
            auto& rows = *static_cast<mum_table*>(context);
            rows.starts.insert(rows.starts.end(), mum.starts, mum.starts + rows.file_count);
            rows.lengths.push_back(mum.length);
            if (mum.records)
                rows.records.insert(rows.records.end(), mum.records, mum.records + rows.file_count);
        },
        &table, table.sequences);
    return table;
}

namespace {

// Result lines going to a result file (opened at the first line) or to a stream.
struct result_lines {
    result_file file;
    FILE* stream;  // null when writing to the file
    int file_count;
    std::vector<mum_sequence> sequences;
};

void write_line(const mum_row& mum, void* context)
{
    auto& lines = *static_cast<result_lines*>(context);
    if (!lines.stream && !lines.file.out)
        open_result_file(lines.file);
    if (!write_mum_line(lines.stream ? lines.stream : lines.file.out, mum, lines.file_count, lines.sequences))
        throw kavo_failure(kavo_failure_kind::cannot_write_result, "I can't write the output file\n",
                           lines.stream ? std::nullopt : std::optional<std::string>(lines.file.path));
}

}  // namespace

void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  const char* result_path, const mum_run_options& options)
{
    result_lines lines{{result_path}, nullptr, file_count, {}};
    try {
        run(file_count, paths, min_lenght, options, write_line, &lines, lines.sequences);
        if (!lines.file.out)  // no MUM: the file is still made, empty
            open_result_file(lines.file);
    } catch (...) {
        if (lines.file.out)
            discard_result_file(lines.file);
        throw;
    }
    close_result_file(lines.file);
}

void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  FILE* result_stream, const mum_run_options& options)
{
    result_lines lines{{nullptr}, result_stream, file_count, {}};
    run(file_count, paths, min_lenght, options, write_line, &lines, lines.sequences);
    if (fflush(result_stream) != 0 || ferror(result_stream))
        throw kavo_failure(kavo_failure_kind::cannot_write_result, "I can't write the output file\n");
}

std::string mum_line(const mum_table& table, size_t m)
{
    return format_mum_line(table.row(m), table.file_count, table.sequences);
}

void write_mum_table(const mum_table& table, FILE* result_stream)
{
    for (size_t m = 0; m < table.size(); ++m)
        if (!write_mum_line(result_stream, table.row(m), table.file_count, table.sequences))
            throw kavo_failure(kavo_failure_kind::cannot_write_result, "I can't write the output file\n");
    if (fflush(result_stream) != 0 || ferror(result_stream))
        throw kavo_failure(kavo_failure_kind::cannot_write_result, "I can't write the output file\n");
}

void write_mum_table(const mum_table& table, const char* result_path)
{
    result_file file{result_path};
    open_result_file(file);
    for (size_t m = 0; m < table.size(); ++m)
        if (!write_mum_line(file.out, table.row(m), table.file_count, table.sequences)) {
            discard_result_file(file);
            throw kavo_failure(kavo_failure_kind::cannot_write_result, "I can't write the output file\n", result_path);
        }
    close_result_file(file);
}
