// The driver of a run, in stages over one record of the run: check every file,
// read the reference, prepare the spans (the tree, the thresholds, raised for
// the reference's reverse strand with both strands, the seeds), scan the
// further files, describe the sequences, hand out the MUMs. A further text is
// released as soon as it is merged, and of its starts only the diagonal runs
// where a MUM can still begin are kept. With one further file, its spans are
// the result and no running spans are made.
//
// With several further files, each scanning thread takes the next file in path
// order and keeps spans of its own. Merging takes the larger threshold and the
// smaller reach, which does not depend on the order of the merges, so the result
// is the same byte for byte as a run on one thread.
//
// With min_sequences below the file count, each further file keeps, before its
// merge, the runs of its own unique matches (partial_mums.h); the merged spans
// give the thresholds, and one sweep over the runs writes the MUMs.
#include "compute_mums.h"

#include "memory_blocks.h"
#include "memory_budget.h"
#include "mum_results.h"
#include "partial_mums.h"
#include "query_scan.h"
#include "reference_parts.h"
#include "run_control.h"
#include "sequence_reader.h"
#include "strands.h"
#include "suffix_tree.h"
#include "unique_ends.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

int wanted_threads(const mum_run_options& options)
{
    return std::max(options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency()), 1);
}

// Threads that scan further files at once, one file each.
int scan_threads(const mum_run_options& options, int further_files)
{
    return std::clamp(wanted_threads(options), 1, std::max(further_files, 1));
}

// True when MUMs held by fewer than all the sequences are asked for.
bool partial_run(const mum_run_options& options, int file_count)
{
    return options.min_sequences > 0 && options.min_sequences < file_count;
}

uint64_t largest_file(int file_count, const char* const* paths)
{
    uint64_t largest = 0;
    for (int j = 1; j < file_count; ++j) {
        struct stat status;
        const int found = is_standard_input(paths[j]) ? fstat(STDIN_FILENO, &status) : stat(paths[j], &status);
        if (found == 0 && S_ISREG(status.st_mode))
            largest = std::max(largest, uint64_t(status.st_size));
    }
    return largest;
}

// Everything one run holds, from its request to its per-position arrays.
struct mum_run {
    mum_run(int files, const char* const* inputs, int32_t min, const mum_run_options& run_options)
        : file_count(files), paths(inputs), min_lenght(min), options(run_options),
          threads(scan_threads(run_options, files - 1)),
          piece_threads(std::max(wanted_threads(run_options) / threads, 1)), partial(partial_run(run_options, files)),
          pairwise(files == 2 && !partial), largest_further(largest_file(files, inputs)),
          control{run_options.cancel, &reporter}, lengths(size_t(files)),
          records(run_options.records ? size_t(files) : 0), start_runs(size_t(files)),
          partial_runs(partial ? size_t(files) : 0)
    {
        reporter.progress = run_options.progress;
        reporter.context = run_options.progress_context;
    }

    int file_count;
    const char* const* paths;
    int32_t min_lenght;
    const mum_run_options& options;
    int threads;        // threads scanning further files at once
    int piece_threads;  // threads sharing the scan of one file: all of them for a pair
    bool partial;   // MUMs held by min_sequences of the files, not all
    bool pairwise;  // one further file, all asked: its spans are the result
    uint64_t largest_further;  // bytes of the largest further file, for the memory estimate
    run_reporter reporter;
    stage_control control;  // the stages run on the caller's thread

    std::vector<int32_t> lengths;         // of the encoded sequences, in path order
    std::vector<record_layout> records;   // with records, in path order
    // Released in reverse: texts and arrays first, the tree last.
    suffix_tree_owner tree;
    heap_block<node_ref> exit_nodes;
    std::vector<heap_block<MatchSpan>> query_spans;  // each thread's
    std::vector<heap_block<int32_t>> match_starts;   // each thread's, for the file it scans
    heap_block<MatchSpan> running_spans;             // with several further files
    heap_block<unsigned char> chain_start;
    heap_block<int32_t> thresholds;                  // with several further files
    std::vector<std::vector<diagonal_run>> start_runs;  // each further file's starts
    std::vector<std::vector<reach_run>> partial_runs;   // partial: each further file's unique matches
    heap_block<unsigned char> text;                  // the reference, or the part of it run
    int32_t ref_len = 0;
    heap_block<unsigned char> others;  // a part's other records, until they raised its thresholds
    int32_t others_length = 0;
    MatchSpan* result_spans = nullptr;  // running_spans, or the one file's spans

    scan_reference reference() const
    {
        return scan_reference{tree.get(), ref_len, text.get(), chain_start.get(), exit_nodes.get()};
    }
};

template <class T>
heap_block<T> allocate(int32_t count)
{
    void* p = allocate_block(sizeof(T) * size_t(count));
    if (!p)
        throw kavo_failure(kavo_failure_kind::not_enough_memory, kavo_message::working_arrays);
    return heap_block<T>(static_cast<T*>(p));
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

// File j read as the run asks; separator is the code between two stretches of records.
unsigned char* read_input(mum_run& run, int j, unsigned char separator, int* length)
{
    return run.options.records ? read_records(run.paths[j], length, separator, &run.records[size_t(j)])
                               : read_sequence(run.paths[j], length);
}

// A bad file fails now, before hours of work, not when its turn comes.
void check_files(const mum_run& run, const char* result_path)
{
    check_inputs(run.file_count, run.paths);
    if (result_path)
        check_result_path(result_path);
}

// The memory a run may take: the caller's budget, or what the machine has.
uint64_t memory_budget(const mum_run_options& options)
{
    return options.max_memory > 0 ? options.max_memory : available_memory();
}

// The peak of a run over a reference (or a part) of ref_len, holding
// others_length bases of other records while its tree is built.
uint64_t run_memory(const mum_run& run, int32_t ref_len, int32_t others_length)
{
    return estimate_run_memory(ref_len, run.file_count, run.largest_further, run.threads,
                               run.options.both_strands) +
           uint64_t(others_length) * (run.options.both_strands ? 2 : 1);
}

[[noreturn]] void refuse_record(const mum_record& record, uint64_t needed, uint64_t budget, const char* path)
{
    const uint64_t mib = 1 << 20;
    throw kavo_failure(kavo_failure_kind::not_enough_memory,
                       "Not enough memory: the record " + record.name + " alone needs about " +
                           std::to_string((needed + mib - 1) / mib) + " MiB, and " + std::to_string(budget / mib) +
                           " MiB are available. Free memory, or give a larger --max-memory.\n",
                       path);
}

// Refuses a part too large for the budget: by the name of its record when it
// holds one, else asking for more parts.
[[noreturn]] void refuse_part(const mum_run& run, const record_layout& layout, uint64_t needed, uint64_t budget)
{
    const std::vector<int> part_of = deal_records(layout.records, run.options.part_count);
    const auto first = std::find(part_of.begin(), part_of.end(), run.options.part);
    if (first != part_of.end() && std::count(part_of.begin(), part_of.end(), run.options.part) == 1)
        refuse_record(layout.records[size_t(first - part_of.begin())], needed, budget, run.paths[0]);
    const uint64_t mib = 1 << 20;
    throw kavo_failure(kavo_failure_kind::not_enough_memory,
                       "Not enough memory: part " + std::to_string(run.options.part) + " of " +
                           std::to_string(run.options.part_count) + " needs about " +
                           std::to_string((needed + mib - 1) / mib) + " MiB, and " + std::to_string(budget / mib) +
                           " MiB are available. Split the reference into more parts, or free memory.\n",
                       run.paths[0]);
}

void read_reference(mum_run& run)
{
    begin_stage(&run.control, "reading", 0, 0);
    run.text.reset(read_input(run, 0, reference_separator, &run.ref_len));
    run.lengths[0] = run.ref_len;
    if (run.options.part_count > 0) {
        // The part's records alone are built; the others only raise its thresholds.
        record_layout& layout = run.records[0];
        reference_part split =
            split_reference(run.text.get(), run.ref_len, layout, run.options.part, run.options.part_count);
        run.text = std::move(split.text);
        run.ref_len = split.length;
        run.others = std::move(split.others);
        run.others_length = split.others_length;
        const uint64_t needed = run_memory(run, run.ref_len, run.others_length);
        const uint64_t budget = memory_budget(run.options);
        if (budget > 0 && needed > budget)
            refuse_part(run, layout, needed, budget);
    }
    // A reference too large for this machine fails now, not by the system
    // killing the process or swapping for an hour.
    check_memory(run_memory(run, run.ref_len, run.others_length), memory_budget(run.options), run.ref_len);
}

// Raises the thresholds in ends where a stretch from i also occurs in query
// (laid out as read_sequence lays out a sequence): a MUM from i must reach past it.
void raise_thresholds(mum_run& run, int32_t* ends, const unsigned char* query, int32_t query_len, const char* stage)
{
    begin_stage(&run.control, stage, 0, query_len);
    MatchSpan* spans = run.query_spans[0].get();
    for (int32_t i = 0; i < run.ref_len; ++i)
        spans[i] = MatchSpan{ends[i], ends[i]};
    scan_query(run.reference(), query, query_len, run.match_starts[0].get(), spans, &run.control,
               scan_plan{wanted_threads(run.options)});
    for (int32_t i = 0; i < run.ref_len; ++i)
        ends[i] = spans[i].reach;
    end_stage(&run.control);
}

// The tree, the thresholds and chains, and every span seeded from them.
void prepare_spans(mum_run& run)
{
    const int32_t ref_len = run.ref_len;
    begin_stage(&run.control, "building", 0, int64_t(ref_len) + 1);
    // Large blocks cost memory only once touched, so all are taken now.
    for (int t = 0; t < run.threads; ++t) {
        run.query_spans.push_back(allocate<MatchSpan>(ref_len));
        run.match_starts.push_back(allocate<int32_t>(ref_len + 1));
    }
    if (!run.pairwise)
        run.thresholds = allocate<int32_t>(ref_len + 1);
    // A pair needs the thresholds only to seed its spans, so it lends them the
    // buffer of its starts.
    int32_t* ends = run.pairwise ? run.match_starts[0].get() : run.thresholds.get();
    run.chain_start = allocate<unsigned char>(ref_len);
    run.exit_nodes = allocate<node_ref>(ref_len + 1);
    run.tree.reset(build_suffix_tree(run.text.get(), ref_len, &run.control));
    end_stage(&run.control);
    mark_unique_ends(*run.tree, run.text.get(), ref_len, ends, run.chain_start.get(), run.exit_nodes.get(),
                     wanted_threads(run.options));
    if (run.others) {
        // Uniqueness counts the whole reference: the other records, on both
        // strands when asked, are streamed through the part's tree as the
        // reverse strand is below.
        int32_t others_len = run.others_length;
        if (run.options.both_strands) {
            run.others.reset(with_reverse_complement(run.others.get(), run.others_length, &others_len));
            if (!run.others)
                throw kavo_failure(kavo_failure_kind::not_enough_memory, kavo_message::working_arrays);
        }
        raise_thresholds(run, ends, run.others.get(), others_len, "other records");
        run.others.reset();
    }
    if (run.options.both_strands) {
        // Uniqueness in the reference counts its reverse strand too: the
        // thresholds are raised where a stretch also occurs there. A raised
        // threshold at i covers i + 1 too (what occurs reversed from i, occurs
        // from i + 1), so the scans may stop along a leaf chain as before.
        begin_stage(&run.control, "reverse strand", 0, ref_len);
        MatchSpan* spans = run.query_spans[0].get();
        for (int32_t i = 0; i < ref_len; ++i)
            spans[i] = MatchSpan{ends[i], ends[i]};
        reverse_strand_thresholds(run.reference(), run.match_starts[0].get(), spans, &run.control,
                                  scan_plan{wanted_threads(run.options)});
        for (int32_t i = 0; i < ref_len; ++i)
            ends[i] = spans[i].reach;
        end_stage(&run.control);
    }
    for (auto& spans : run.query_spans)
        for (int32_t i = 0; i < ref_len; ++i)
            spans[i] = MatchSpan{ends[i], ends[i]};
    // With one further file its spans, ended at the stretches, are the
    // result: merging them into the running spans would change nothing else.
    if (!run.pairwise) {
        // The reference's own occurrence from i reaches to the end of its stretch.
        run.running_spans = allocate<MatchSpan>(ref_len);
        for (int32_t i = 0; i < ref_len; ++i)
            run.running_spans[i] = MatchSpan{run.thresholds[i], ref_len};
        end_at_stretches(run.running_spans.get(), run.text.get(), ref_len);
    }
    run.result_spans = run.pairwise ? run.query_spans[0].get() : run.running_spans.get();
}

// Further file j, read, scanned into spans and folded into the result.
void scan_further_file(mum_run& run, int j, MatchSpan* spans, int32_t* match_start, stage_control& control,
                       std::mutex& merge_lock)
{
    begin_stage(&control, "reading", j, 0);
    int query_len = 0;
    heap_block<unsigned char> query(read_input(run, j, query_separator, &query_len));
    run.lengths[size_t(j)] = query_len;
    int32_t scanned_len = query_len;
    if (run.options.both_strands) {
        // The sequence and its reverse complement are counted in 32-bit positions too.
        if (query_len > (INT32_MAX - 2 - sequence_padding) / 2)
            throw kavo_failure(kavo_failure_kind::too_large,
                               "The input file is too large for both strands: the limit is just under "
                               "1 GiB of nucleotides\n",
                               run.paths[j]);
        query.reset(with_reverse_complement(query.get(), query_len, &scanned_len));
        if (!query)
            throw kavo_failure(kavo_failure_kind::not_enough_memory, kavo_message::working_arrays);
    }
    begin_stage(&control, "scanning", j, scanned_len);
    scan_query(run.reference(), query.get(), scanned_len, match_start, spans, &control, scan_plan{run.piece_threads});
    end_stage(&control);
    if (run.partial)  // from the file's own spans, before merging resets them
        run.partial_runs[size_t(j)] = reach_runs(match_start, spans, run.text.get(), run.ref_len, run.min_lenght);
    std::lock_guard<std::mutex> hold(merge_lock);
    if (run.pairwise)
        end_at_stretches(spans, run.text.get(), run.ref_len);
    else
        merge_spans(run.running_spans.get(), spans, run.thresholds.get(), run.ref_len);
    if (!run.partial)
        run.start_runs[size_t(j)] = diagonal_runs(match_start, run.result_spans, run.ref_len, run.min_lenght);
}

void scan_further_files(mum_run& run)
{
    std::atomic<int> next_file{1};
    std::atomic<bool> stop{false};
    std::mutex merge_lock;
    std::vector<std::exception_ptr> failures(size_t(run.file_count));
    auto scan_files = [&](int t) {
        stage_control control{run.options.cancel, &run.reporter};
        for (int j; !stop && (j = next_file++) < run.file_count;) {
            try {
                scan_further_file(run, j, run.query_spans[size_t(t)].get(), run.match_starts[size_t(t)].get(),
                                  control, merge_lock);
            } catch (...) {
                failures[size_t(j)] = std::current_exception();
                stop = true;
            }
        }
    };
    run_on_threads(run.threads, scan_files);
    // Files are taken in path order, so every file before a failing one was
    // scanned: the first failure is the one a single thread would have met.
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// Each input as read: its path, its length, and with records its records.
void describe_sequences(mum_run& run, std::vector<mum_sequence>& sequences)
{
    sequences.clear();  // a run in parts describes them once per part, alike
    for (int j = 0; j < run.file_count; ++j) {
        mum_sequence sequence{run.paths[j], run.lengths[size_t(j)], {}};
        if (run.options.records) {
            sequence.records = std::move(run.records[size_t(j)].records);
            sequence.length = 0;
            for (const auto& record : sequence.records)
                sequence.length += record.length;
        }
        sequences.push_back(std::move(sequence));
    }
}

void hand_out_mums(mum_run& run, mum_sink sink, void* context)
{
    begin_stage(&run.control, "writing", -1, 0);
    start_layout layout;
    if (run.options.both_strands)
        layout.strand_lengths = run.lengths.data();
    if (run.options.records)
        layout.records = run.records.data();
    if (run.partial) {
        write_partial_mums(run.result_spans, run.text.get(), run.ref_len, run.min_lenght, run.options.min_sequences,
                           run.file_count, run.partial_runs.data(), layout, run.options.cancel, sink, context);
        return;
    }
    write_mums(run.result_spans, run.ref_len, run.min_lenght, run.file_count, run.start_runs.data(), layout, sink,
               context);
}

// The fewest parts of the reference, read as records, whose runs fit the
// budget one after another: 1 when the whole fits. Throws, naming it, when a
// record alone does not fit.
int parts_to_fit(const mum_run& run, uint64_t budget)
{
    // Parts read every input again: standard input can be read only once.
    for (int j = 0; j < run.file_count; ++j)
        if (std::string_view(run.paths[j]) == "-")
            return 1;
    struct stat status;
    if (budget == 0 || stat(run.paths[0], &status) != 0 || !S_ISREG(status.st_mode) ||
        run_memory(run, int32_t(std::min<int64_t>(status.st_size, INT32_MAX)), 0) <= budget)
        return 1;  // the whole fits: no need to read the records first
    record_layout layout;
    int length = 0;
    heap_block<unsigned char> text(read_records(run.paths[0], &length, reference_separator, &layout));
    text.reset();
    const std::vector<int64_t> bases = record_bases(layout, length);
    const int records = int(layout.records.size());
    for (int r = 0; r < records; ++r) {
        const uint64_t alone = run_memory(run, int32_t(bases[size_t(r)]), int32_t(length - bases[size_t(r)]));
        if (alone > budget)
            refuse_record(layout.records[size_t(r)], alone, budget, run.paths[0]);
    }
    for (int part_count = 1;; ++part_count) {
        const std::vector<int> part_of = deal_records(layout.records, part_count);
        std::vector<int64_t> part_bases(size_t(part_count) + 1);
        for (int r = 0; r < records; ++r)
            part_bases[size_t(part_of[size_t(r)])] += bases[size_t(r)] + 1;  // and a separator
        uint64_t needed = 0;
        for (int p = 1; p <= part_count; ++p)
            needed = std::max(needed, run_memory(run, int32_t(part_bases[size_t(p)]),
                                                 int32_t(std::max<int64_t>(length - part_bases[size_t(p)], 0))));
        // Every record fits alone, so enough parts always fit.
        if (needed <= budget || part_count >= 2 * records)
            return part_count;
    }
}

// One run over the whole reference, or over the part that options name.
void run_stages(int file_count, const char* const* paths, int32_t min_lenght, const mum_run_options& options,
                mum_sink sink, void* context, std::vector<mum_sequence>& sequences)
{
    mum_run run(file_count, paths, min_lenght, options);
    read_reference(run);
    prepare_spans(run);
    scan_further_files(run);
    check_cancel(options.cancel);
    describe_sequences(run, sequences);
    hand_out_mums(run, sink, context);
}

}  // namespace

void run_mums(int file_count, const char* const* paths, int32_t min_lenght, const mum_run_options& options,
              const char* result_path, mum_sink sink, void* context, std::vector<mum_sequence>& sequences)
{
    mum_run probe(file_count, paths, min_lenght, options);
    check_files(probe, result_path);
    const int part_count =
        options.records && options.part_count == 0 ? parts_to_fit(probe, memory_budget(options)) : 1;
    if (part_count == 1) {
        run_stages(file_count, paths, min_lenght, options, sink, context, sequences);
        return;
    }
    // Parts follow the reference's records in file order, so their MUMs,
    // handed out part after part, are in the order of the whole run.
    for (int part = 1; part <= part_count; ++part) {
        const std::string stage = "part " + std::to_string(part) + " of " + std::to_string(part_count);
        if (options.progress)
            options.progress(stage.c_str(), -1, double(part - 1) / part_count, options.progress_context);
        mum_run_options part_options = options;
        part_options.part = part;
        part_options.part_count = part_count;
        run_stages(file_count, paths, min_lenght, part_options, sink, context, sequences);
    }
}

void check_inputs(int file_count, const char* const* paths)
{
    bool standard_input = false;
    for (int j = 0; j < file_count; ++j) {
        check_input_file(paths[j]);
        // Standard input is read once: a second "-" would read as empty.
        if (is_standard_input(paths[j]) && std::exchange(standard_input, true))
            throw kavo_failure(kavo_failure_kind::cannot_open_input, kavo_message::cannot_open_input, paths[j],
                               "standard input is given more than once");
    }
}

void find_mums(int file_count, const char* const* paths, int32_t min_length, mum_sink sink, void* context,
               const mum_run_options& options)
{
    std::vector<mum_sequence> sequences;
    run_mums(file_count, paths, min_length, options, nullptr, sink, context, sequences);
}

mum_table find_mums(int file_count, const char* const* paths, int32_t min_length, const mum_run_options& options)
{
    mum_table table;
    table.file_count = file_count;
    run_mums(file_count, paths, min_length, options, nullptr,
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
