// The driver of a run, in stages over one record of the run: check every file,
// read the reference, prepare its thresholds (the tree, the unique ends, the
// thresholds raised by the reference's other records and its reverse strand
// when asked), or take all that from the reference's index; scan the further
// files, describe the sequences, hand out the MUMs. The run's shape is decided
// once, in its plan. An index is these first stages run once (build_mum_index).
//
// Nothing is kept per reference position for a further file: its scan collects
// the hits that may matter, which become its runs (match_runs.h), and the
// further text is released at once. MUMs held by all are read off the runs
// every file holds in common, merged as each file is scanned, with each
// file's starts kept only where the files merged so far still hold a match;
// MUMs held by some off one sweep over every file's runs. Neither depends on
// the order in which files are scanned (merging takes the smaller reach and
// the larger second), so the result is the same byte for byte on any number
// of threads.
//
// The driver stands above the stages and the result lines (result_writer.h),
// and below the index (index_file.cpp), which runs its first stages once.
#include "compute_mums.h"

#include "memory_blocks.h"
#include "memory_budget.h"
#include "match_runs.h"
#include "mum_results.h"
#include "partial_mums.h"
#include "query_scan.h"
#include "reference_index.h"
#include "reference_parts.h"
#include "result_writer.h"
#include "run_control.h"
#include "sequence_reader.h"
#include "strands.h"
#include "suffix_tree.h"
#include "unique_ends.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kavo::detail {

namespace {

// The longest reference, or part of it, one tree takes: positions of the
// tree and of the thresholds are 32-bit, with room for the terminators.
constexpr int64_t longest_tree = INT32_MAX - 2 - sequence_padding;

int wanted_threads(const mum_run_options& options)
{
    return std::max(options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency()), 1);
}

// The text of the largest further file, as held while it is scanned: a gzip
// file's as it expands (a pipe's cannot be told, and is bounded as it is read).
uint64_t largest_file(int file_count, const char* const* paths, int* largest_at)
{
    uint64_t largest = 0;
    *largest_at = 0;
    for (int j = 1; j < file_count; ++j)
        if (const uint64_t bytes = expected_text_bytes(paths[j]); bytes > largest) {
            largest = bytes;
            *largest_at = j;
        }
    return largest;
}

// The shape of a run, decided once from its request: each mode the stages
// follow is read here, so that no stage asks the options again.
struct run_plan {
    int file_count;                  // the run's sequences: the reference, then the further files
    std::vector<const char*> paths;  // theirs, in that order: from an index, its reference's path first
    const mum_index* index;          // the reference prepared beforehand; null: read and built by the run
    bool both_strands;               // the index's when there is one, as below
    bool records;
    int part;                        // the part of the reference run, from 1; 0: the whole reference
    int part_count;
    int min_sequences;
    bool held_by_some;   // MUMs held by min_sequences of the files, not all: every file's runs swept at once
    int file_threads;    // further files scanned at once, one file each
    int piece_threads;   // threads sharing the scan of one file: all of them for a pair
    int all_threads;     // threads for the scans of the reference alone
    int32_t min_length;  // as asked: what the result's lines are held to
    int32_t shortest;    // the fewest symbols of a MUM, at least 1
    uint64_t largest_further;  // bytes of text of the largest further file, for the memory estimate
    int largest_at;            // that file's index in paths; 0 when there is none
};

// From an index, paths holds the further files alone, and the run takes
// both_strands, records and the part from the index, whatever options say.
run_plan plan_run(int file_count, const char* const* paths, int32_t min_length, const mum_run_options& options)
{
    run_plan plan;
    plan.index = options.index;
    if (plan.index)
        plan.paths.push_back(plan.index->reference_path.c_str());
    plan.paths.insert(plan.paths.end(), paths, paths + file_count);
    plan.file_count = int(plan.paths.size());
    plan.both_strands = plan.index ? plan.index->both_strands : options.both_strands;
    plan.records = plan.index ? plan.index->records : options.records;
    plan.part = plan.index ? plan.index->part : options.part;
    plan.part_count = plan.index ? plan.index->part_count : options.part_count;
    plan.min_sequences = options.min_sequences;
    plan.held_by_some = options.min_sequences > 0 && options.min_sequences < plan.file_count;
    plan.all_threads = wanted_threads(options);
    plan.file_threads = std::clamp(plan.all_threads, 1, std::max(plan.file_count - 1, 1));
    plan.piece_threads = std::max(plan.all_threads / plan.file_threads, 1);
    plan.min_length = min_length;
    plan.shortest = std::max(min_length, 1);
    plan.largest_further = largest_file(plan.file_count, plan.paths.data(), &plan.largest_at);
    return plan;
}

// Everything one run holds, from its request to its thresholds and runs.
struct mum_run {
    mum_run(const run_plan& run_plan, const mum_run_options& run_options, run_reporter* run_reporter)
        : plan(run_plan), options(run_options), file_count(plan.file_count), paths(plan.paths.data()),
          reporter(run_reporter), control{run_options.cancel, reporter}, lengths(size_t(file_count)),
          record_names(size_t(file_count)), records(plan.records ? size_t(file_count) : 0),
          runs(plan.held_by_some ? size_t(file_count) : 0), starts(plan.held_by_some ? 0 : size_t(file_count)),
          common(all_held())
    {
    }

    const run_plan& plan;
    const mum_run_options& options;  // the caller's hooks (progress, warnings, cancel) and memory; never a mode
    int file_count;
    const char* const* paths;
    run_memory_table memory{};  // what it holds, once the reference is read
    uint64_t budget = 0;        // the memory it may take, as memory was checked against it; 0: unknown
    uint64_t held = 0;          // of the table, what was in memory before the run (an index's arrays)
    const mum_index_data* index = nullptr;  // plan.index's arrays, once taken; the blocks below stay empty
    bool keep_checksum = false;   // an index is being built: the reference's sequence checksum is kept
    uint64_t checksum = 0;
    run_reporter* reporter;  // shared by the parts of a run
    stage_control control;  // the stages run on the caller's thread

    std::vector<int64_t> lengths;                // of the encoded sequences, in path order
    std::vector<std::string> record_names;       // without records: each file's one record, if so
    std::vector<record_layout> records;          // with records, in path order
    // Held by some: each further file's runs, in path order. Held by all: what
    // the files scanned so far hold in common, and each one's starts there.
    std::vector<std::vector<match_run>> runs;
    std::vector<std::vector<diagonal_run>> starts;
    std::vector<common_run> common;
    std::mutex merge_lock;
    // Released in reverse: texts and arrays first, the tree last.
    suffix_tree_owner tree;
    heap_block<uint64_t> chain_starts;
    // The reference's own thresholds, raised by its other records and reverse strand.
    heap_block<uint8_t> threshold_offsets;
    std::vector<threshold_escape> threshold_escapes;
    heap_block<unsigned char> text;    // the reference, or the part of it run
    int32_t ref_len = 0;
    heap_block<unsigned char> others;  // a part's other records, until they raised its thresholds
    int64_t others_length = 0;

    scan_reference reference() const
    {
        if (index)
            return scan_reference{index->tree, ref_len, index->text, index->chain_starts};
        return scan_reference{tree.get(), ref_len, text.get(), chain_starts.get()};
    }
    threshold_table final_thresholds() const
    {
        return index ? index->thresholds : table_of(threshold_offsets.get(), threshold_escapes);
    }
};

// The array of one line of the run's memory table.
template <class T>
heap_block<T> allocate(const memory_item& item)
{
    if (item.size != sizeof(T))
        throw std::logic_error("the memory table and the driver disagree on an array's entries");
    void* p = allocate_block(size_t(item.bytes()));
    if (!p)
        throw kavo_failure(kavo_failure_kind::not_enough_memory, kavo_message::working_arrays);
    return heap_block<T>(static_cast<T*>(p));
}

// What a read went on past, told to the caller as soon as the file is read.
void tell_warnings(const mum_run& run, int j, std::vector<mum_warning>& warnings)
{
    // Parts found by the run read every file once a part: the first tells.
    if (!run.options.warning || warnings.empty() || (run.reporter->parts_run > 1 && run.reporter->part > 1))
        return;
    std::lock_guard<std::mutex> hold(run.reporter->lock);
    for (mum_warning& warning : warnings) {
        warning.file = j;
        run.options.warning(warning, run.options.progress_context);
    }
}

// File j read as the run asks, its sequence taking at most memory_limit bytes
// (0: any); separator is the code between two stretches of records.
unsigned char* read_input(mum_run& run, int j, unsigned char separator, int64_t* length, uint64_t memory_limit)
{
    read_checks checks;
    checks.memory_limit = memory_limit;
    heap_block<unsigned char> text(
        run.plan.records ? read_records(run.paths[j], length, separator, &run.records[size_t(j)], &checks)
                            : read_sequence(run.paths[j], length, &run.record_names[size_t(j)], &checks));
    tell_warnings(run, j, checks.warnings);
    return text.release();
}

// A bad file fails now, before hours of work, not when its turn comes; a
// result never replaces a sequence it is made from.
void check_files(const run_plan& plan, const char* result_path)
{
    if (result_path) {
        std::vector<mum_file_role> inputs;
        for (int j = 0; j < plan.file_count; ++j)
            inputs.push_back({plan.paths[size_t(j)], j == 0 ? "the reference" : "the further file"});
        const mum_file_role output{result_path, "the result file"};
        check_output_paths(plan.file_count, inputs.data(), 1, &output);
    }
    // A run from an index reads no reference: its path only names it.
    const int read_from = plan.index ? 1 : 0;
    check_inputs(plan.file_count - read_from, plan.paths.data() + read_from);
    if (result_path)
        check_result_path(result_path);
}

// The memory a run may take: the caller's budget, or what the machine has.
uint64_t memory_budget(const mum_run_options& options)
{
    return options.max_memory > 0 ? options.max_memory : available_memory();
}

// What a run over a reference (or a part) of ref_len holds, with
// others_length bases of other records while its tree is built.
run_memory_table memory_table(const mum_run& run, int64_t ref_len, int64_t others_length)
{
    return plan_run_memory(ref_len, others_length, run.file_count, run.plan.largest_further, run.plan.file_threads,
                           run.plan.both_strands, run.plan.shortest);
}

uint64_t run_memory(const mum_run& run, int64_t ref_len, int64_t others_length)
{
    return memory_table(run, ref_len, others_length).total();
}

[[noreturn]] void refuse_record(const mum_record& record, uint64_t needed, uint64_t budget, const char* path)
{
    refuse_memory("the record " + record.name + " alone", needed, budget, 0,
                  "Free memory, or give a larger --max-memory.", path);
}

// Refuses a part too large for the budget: by the name of its record when it
// holds one, else asking for more parts.
[[noreturn]] void refuse_part(const mum_run& run, const record_layout& layout, uint64_t needed, uint64_t budget)
{
    const std::vector<int> part_of = deal_records(layout.records, run.plan.part_count);
    const auto first = std::find(part_of.begin(), part_of.end(), run.plan.part);
    if (first != part_of.end() && std::count(part_of.begin(), part_of.end(), run.plan.part) == 1)
        refuse_record(layout.records[size_t(first - part_of.begin())], needed, budget, run.paths[0]);
    refuse_memory("part " + std::to_string(run.plan.part) + " of " + std::to_string(run.plan.part_count),
                  needed, budget, 0, "Split the reference into more parts, or free memory.", run.paths[0]);
}

// A run that does not fit mostly for a further file's text (a gzip file that
// expands far, a huge assembly) names that file: the reference is not the
// one to change.
void refuse_large_further(const mum_run& run)
{
    const uint64_t needed = run.memory.total();
    const uint64_t further = run.memory.further_texts.bytes() + run.memory.hits.bytes();
    if (run.budget == 0 || needed <= run.budget || run.plan.largest_at == 0 || 2 * further < needed)
        return;
    refuse_memory("this run, most of it for the text of " + std::string(run.paths[run.plan.largest_at]) + " (about " +
                      std::to_string((run.plan.largest_further + (1 << 20) - 1) >> 20) + " MiB once read)",
                  needed, run.budget, 0, "Give a smaller further file, fewer threads (-t), or free memory.",
                  run.paths[run.plan.largest_at]);
}

// A file of no nucleotide is named to the caller: it holds no MUM, most
// likely not what was meant.
void tell_empty_input(const mum_run& run, int j)
{
    // Parts found by the run read every file once a part: the first tells.
    if (!run.options.empty_input || (run.reporter->parts_run > 1 && run.reporter->part > 1))
        return;
    std::lock_guard<std::mutex> hold(run.reporter->lock);
    run.options.empty_input(j, run.options.progress_context);
}

// The most the reference's sequence may take while it is read. It is read
// whole before anything else is held (a run in parts reads it whole too, then
// keeps its part), so it may take the whole budget, and the memory table then
// says in its own words whether the run fits. One larger than the budget can
// never fit: its reading stops there, not after a decompression bomb or an
// endless pipe has taken the machine's memory.
uint64_t reference_limit(const mum_run_options& options)
{
    return memory_budget(options);
}

// The most one further file's sequence may take while it is read: what the
// budget leaves beside everything else the run holds at its peak (the memory
// table without its further texts; from an index already in memory, without
// its arrays, as use_index checked), shared by the threads that read further
// files at once. The check before the scans made this at least the largest
// further file's expected text, so a plain file never reaches it; a gzip file
// or a stream that holds more than expected stops there.
uint64_t further_limit(const mum_run& run)
{
    if (run.budget == 0)
        return 0;
    const uint64_t others = run.memory.total() - run.memory.further_texts.bytes();
    const uint64_t rest = others - std::min(others, run.held);
    const uint64_t threads = uint64_t(std::max(run.plan.file_threads, 1));
    return run.budget > rest ? std::max<uint64_t>((run.budget - rest) / threads, 1) : 1;
}

void read_reference(mum_run& run)
{
    const stage_weights& weights = run.reporter->weights;
    begin_stage(&run.control, mum_stage::reading, 0, 0, weights.reading[0]);
    int64_t length = 0;
    run.text.reset(read_input(run, 0, reference_separator, &length, reference_limit(run.options)));
    run.lengths[0] = length;
    if (run.keep_checksum)
        run.checksum = sequence_checksum(run.text.get(), length);
    if (length == 0)
        tell_empty_input(run, 0);
    end_stage(&run.control);
    if (run.plan.part_count > 0) {
        // The part's records alone are built; the others only raise its thresholds.
        record_layout& layout = run.records[0];
        reference_part split = split_reference(run.text.get(), length, layout, run.plan.part, run.plan.part_count);
        run.text = std::move(split.text);
        length = split.length;
        run.others = std::move(split.others);
        run.others_length = split.others_length;
        const uint64_t needed = run_memory(run, length, run.others_length);
        const uint64_t budget = memory_budget(run.options);
        if (budget > 0 && needed > budget)
            refuse_part(run, layout, needed, budget);
    }
    // A reference too large for this machine fails now, not by the system
    // killing the process or swapping for an hour.
    run.memory = memory_table(run, length, run.others_length);
    run.budget = memory_budget(run.options);
    refuse_large_further(run);
    check_memory(run.memory.total(), run.budget, length);
    set_memory_estimate(run.reporter, run.memory.total());
    if (length > longest_tree)
        throw kavo_failure(kavo_failure_kind::too_large, kavo_message::too_large, run.paths[0]);
    run.ref_len = int32_t(length);
}

// The reference as its index holds it, in place of reading and building.
void use_index(mum_run& run)
{
    const mum_index_data& index = *run.plan.index->data;
    run.index = &index;
    run.ref_len = index.ref_len;
    run.lengths[0] = index.reference_length;
    run.record_names[0] = index.record_name;
    if (run.plan.records)
        run.records[0] = index.layout;
    if (index.reference_length == 0)
        tell_empty_input(run, 0);
    run.memory = memory_table(run, index.ref_len, 0);
    // The index's arrays are in memory already (built, or read from its
    // file when opened): what the machine has available must hold the rest alone.
    const uint64_t needed = run.memory.total();
    const uint64_t held = std::min(needed, uint64_t(run.plan.index->bytes));
    run.budget = memory_budget(run.options);
    run.held = run.options.max_memory > 0 ? 0 : held;
    check_memory(needed - run.held, run.budget, index.ref_len);
    set_memory_estimate(run.reporter, needed);
}

// The tree, the unique ends, and the thresholds raised for everything that
// counts as the reference besides the text of the tree.
void prepare_thresholds(mum_run& run)
{
    const int32_t ref_len = run.ref_len;
    const stage_weights& weights = run.reporter->weights;
    begin_stage(&run.control, mum_stage::building, 0, int64_t(ref_len) + 1, weights.building);
    // Large blocks cost memory only once touched, so all are taken now.
    run.threshold_offsets = allocate<uint8_t>(run.memory.threshold_offsets);
    run.chain_starts = allocate<uint64_t>(run.memory.chain_starts);
    run.tree.reset(build_suffix_tree(run.text.get(), ref_len, &run.control));
    mark_unique_ends(*run.tree, ref_len, run.threshold_offsets.get(), run.threshold_escapes, run.chain_starts.get(),
                     run.plan.all_threads);
    end_stage(&run.control);
    threshold_raising raising{run.threshold_offsets.get(), run.threshold_escapes, {}, {}};
    if (run.others) {
        // Uniqueness counts the whole reference: the other records, on both
        // strands when asked, are streamed through the part's tree as the
        // reverse strand is below.
        const int64_t length = run.others_length;
        begin_stage(&run.control, mum_stage::other_records, 0, run.plan.both_strands ? 2 * length + 1 : length,
                    weights.other_records);
        const scan_plan plan{run.plan.all_threads};
        if (run.plan.both_strands)
            raise_both_strands(run.reference(), run.others.get(), length, raising, &run.control, plan);
        else
            raise_thresholds(run.reference(), run.others.get(), length, raising, &run.control, plan);
        end_stage(&run.control);
        run.others.reset();
    }
    if (run.plan.both_strands) {
        // Uniqueness in the reference counts its reverse strand too. A raised
        // threshold at i covers i + 1 too (what occurs reversed from i, occurs
        // from i + 1), so the scans may stop along a leaf chain as before.
        begin_stage(&run.control, mum_stage::reverse_strand, 0, ref_len, weights.reverse_strand);
        reverse_strand_thresholds(run.reference(), raising, &run.control, scan_plan{run.plan.all_threads});
        end_stage(&run.control);
    }
    end_raising(raising);
}

// Further file j, read, scanned, and kept as its runs, or merged into what all
// files hold in common.
void scan_further_file(mum_run& run, int j, stage_control& control)
{
    const stage_weights& weights = run.reporter->weights;
    begin_stage(&control, mum_stage::reading, j, 0, weights.reading[size_t(j)]);
    int64_t query_len = 0;
    heap_block<unsigned char> query(read_input(run, j, query_separator, &query_len, further_limit(run)));
    run.lengths[size_t(j)] = query_len;
    if (query_len == 0)
        tell_empty_input(run, j);
    end_stage(&control);
    const bool both = run.plan.both_strands;
    begin_stage(&control, mum_stage::scanning, j, both ? 2 * query_len + 1 : query_len, weights.scanning[size_t(j)]);
    scan_plan plan{run.plan.piece_threads};
    const scan_reference reference = run.reference();
    std::vector<match_run> runs = add_query_runs({match_run{0, 0, 0, 0}}, reference, query.get(), query_len, 0,
                                                 run.final_thresholds(), run.plan.shortest, &control, plan);
    if (both) {
        // The reverse complement is made in place and counts its positions
        // on from the forward strand's end and a separator. The terminator
        // after each strand may match the reference's where a separator would
        // not: such a hit ends past the reference and is capped there, or
        // lands where the reference's end recurs, and counts alike.
        reverse_complement(query.get(), query_len);
        plan.done_before = query_len + 1;
        runs = add_query_runs(std::move(runs), reference, query.get(), query_len, query_len + 1, run.final_thresholds(),
                              run.plan.shortest, &control, plan);
    }
    query.reset();
    if (run.plan.held_by_some) {
        run.runs[size_t(j)] = std::move(runs);
    } else {
        std::lock_guard<std::mutex> hold(run.merge_lock);
        run.common = hold_in_common(run.common, runs);
        run.starts[size_t(j)] = starts_where_held(runs, run.common);
    }
    end_stage(&control);
}

void scan_further_files(mum_run& run)
{
    std::atomic<int> next_file{1};
    std::atomic<bool> stop{false};
    std::vector<std::exception_ptr> failures(size_t(run.file_count));
    auto scan_files = [&](int) {
        stage_control control{run.options.cancel, run.reporter};
        for (int j; !stop && (j = next_file++) < run.file_count;) {
            try {
                scan_further_file(run, j, control);
            } catch (...) {
                failures[size_t(j)] = std::current_exception();
                stop = true;
            }
        }
    };
    run_on_threads(run.plan.file_threads, scan_files);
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
        mum_sequence sequence{run.paths[j], run.lengths[size_t(j)], {}, std::move(run.record_names[size_t(j)])};
        if (run.plan.records) {
            sequence.records = std::move(run.records[size_t(j)].records);
            sequence.length = 0;
            for (const auto& record : sequence.records)
                sequence.length += record.length;
        }
        sequences.push_back(std::move(sequence));
    }
}

void hand_out(mum_run& run, mum_sink sink, void* context)
{
    const int64_t steps = run.file_count == 1 || run.plan.held_by_some ? run.ref_len : int64_t(run.common.size());
    begin_stage(&run.control, mum_stage::writing, -1, steps, run.reporter->weights.writing);
    mum_request request{run.final_thresholds(), run.reference().text, run.ref_len, run.plan.min_length,
                        run.file_count, run.plan.min_sequences, {}, &run.control, sink, context};
    if (run.plan.both_strands)
        request.layout.strand_lengths = run.lengths.data();
    if (run.plan.records)
        request.layout.records = run.records.data();
    if (run.file_count == 1)
        hand_out_reference_mums(request);
    else if (run.plan.held_by_some)
        hand_out_partial_mums(request, run.runs.data());
    else
        hand_out_mums(request, run.common, run.starts.data());
    end_stage(&run.control);
}

// The fewest parts of the reference, read as records, whose runs fit the
// budget one after another and whose trees can hold them: 1 when the whole
// fits. Throws, naming it, when a record alone does not fit.
int parts_to_fit(const mum_run& run, uint64_t budget)
{
    // Parts read every input again: standard input can be read only once.
    for (int j = 0; j < run.file_count; ++j)
        if (std::string_view(run.paths[j]) == "-")
            return 1;
    auto fits = [&](int64_t bases, int64_t others) {
        return bases <= longest_tree && (budget == 0 || run_memory(run, bases, others) <= budget);
    };
    struct stat status;
    if (stat(run.paths[0], &status) != 0 || !S_ISREG(status.st_mode) || fits(status.st_size, 0))
        return 1;  // the whole fits: no need to read the records first
    record_layout layout;
    int64_t length = 0;
    read_checks checks;  // its warnings are told when each part reads it
    checks.memory_limit = budget;  // as reference_limit
    heap_block<unsigned char> text(read_records(run.paths[0], &length, reference_separator, &layout, &checks));
    text.reset();
    const std::vector<int64_t> bases = record_bases(layout, length);
    const int records = int(layout.records.size());
    for (int r = 0; r < records; ++r) {
        const int64_t others = length - bases[size_t(r)];
        if (bases[size_t(r)] > longest_tree)
            throw kavo_failure(kavo_failure_kind::too_large, kavo_message::too_large, run.paths[0]);
        if (!fits(bases[size_t(r)], others))
            refuse_record(layout.records[size_t(r)], run_memory(run, bases[size_t(r)], others), budget,
                          run.paths[0]);
    }
    for (int part_count = 1;; ++part_count) {
        const std::vector<int> part_of = deal_records(layout.records, part_count);
        std::vector<int64_t> part_bases(size_t(part_count) + 1);
        for (int r = 0; r < records; ++r)
            part_bases[size_t(part_of[size_t(r)])] += bases[size_t(r)] + 1;  // and a separator
        bool all_fit = true;
        for (int p = 1; p <= part_count; ++p)
            all_fit = all_fit && fits(part_bases[size_t(p)], std::max<int64_t>(length - part_bases[size_t(p)], 0));
        // Every record fits alone, so enough parts always fit.
        if (all_fit || part_count >= 2 * records)
            return part_count;
    }
}

// The weights of a run's stages in the share done, from the inputs' sizes:
// building the tree and marking its unique ends cost about five scans of as
// many bases, reading a file and writing the MUMs about a tenth of one.
stage_weights weigh_stages(const run_plan& plan, int part_count)
{
    const int file_count = plan.file_count;
    std::vector<double> bases(static_cast<size_t>(file_count));
    for (int j = 0; j < file_count; ++j)
        bases[size_t(j)] = double(estimated_bases(plan.paths[size_t(j)]));
    const bool index = plan.index != nullptr;
    if (index)
        bases[0] = double(std::max<int64_t>(plan.index->bases, 1));
    // A pipe's size is not known: it weighs as the reference, or as a megabase.
    const double reference = bases[0] > 0 ? bases[0] : 1e6;
    const double part = index ? reference : reference / std::max(part_count, 1);
    const double strands = plan.both_strands ? 2 : 1;
    stage_weights weights;
    // From an index only the scans and the writing are left.
    weights.building = index ? 0 : 5 * part;
    weights.other_records = part_count > 1 && !index ? strands * (reference - part) : 0;
    weights.reverse_strand = plan.both_strands && !index ? part : 0;
    weights.writing = 0.1 * part;
    weights.part = weights.building + weights.other_records + weights.reverse_strand + weights.writing;
    for (int j = 0; j < file_count; ++j) {
        const double size = bases[size_t(j)] > 0 ? bases[size_t(j)] : reference;
        weights.reading.push_back(j == 0 && index ? 0 : 0.1 * size);
        weights.scanning.push_back(j > 0 ? strands * size : 0);
        weights.part += weights.reading.back() + weights.scanning.back();
    }
    return weights;
}

// One run over the whole reference, or over the part that plan names.
void run_stages(const run_plan& plan, const mum_run_options& options, run_reporter* reporter, mum_sink sink,
                void* context, mum_table& shape)
{
    mum_run run(plan, options, reporter);
    if (plan.index) {
        use_index(run);
    } else {
        read_reference(run);
        prepare_thresholds(run);
    }
    scan_further_files(run);
    check_cancel(options.cancel);
    // Handing out reads the thresholds and the runs alone: the tree and its
    // chain starts make room for what the caller builds of the MUMs.
    run.tree.reset();
    run.chain_starts.reset();
    describe_sequences(run, shape.sequences);
    hand_out(run, sink, context);
}

}  // namespace

stage_weights weigh_stages(int file_count, const char* const* paths, const mum_run_options& options, int part_count)
{
    mum_run_options plain = options;
    plain.index = nullptr;  // paths name the reference too
    return weigh_stages(plan_run(file_count, paths, 1, plain), part_count);
}

void run_mums(int file_count, const char* const* paths, int32_t min_length, const mum_run_options& options,
              const char* result_path, mum_sink sink, void* context, mum_table& shape)
{
    check_run_options(file_count, options);
    const run_plan plan = plan_run(file_count, paths, min_length, options);
    shape.file_count = plan.file_count;
    shape.both_strands = plan.both_strands;
    run_reporter reporter;
    reporter.progress = options.progress;
    reporter.context = options.progress_context;
    check_files(plan, result_path);
    // A reference read as records that does not fit is run in parts the run finds.
    const mum_run probe(plan, options, &reporter);
    const int part_count =
        plan.records && plan.part_count == 0 && !plan.index ? parts_to_fit(probe, memory_budget(options)) : 1;
    reporter.weights = weigh_stages(plan, std::max(part_count, plan.part_count));
    if (part_count == 1) {
        // A part the caller names is reported as such, and is the whole run.
        reporter.part = plan.part;
        reporter.part_count = plan.part_count;
        reporter.parts_run = 1;
        run_stages(plan, options, &reporter, sink, context, shape);
        return;
    }
    // Parts follow the reference's records in file order, so their MUMs,
    // handed out part after part, are in the order of the whole run.
    reporter.parts_run = part_count;
    for (int part = 1; part <= part_count; ++part) {
        begin_part(&reporter, part, part_count, options.cancel);
        run_plan part_plan = plan;
        part_plan.part = part;
        part_plan.part_count = part_count;
        run_stages(part_plan, options, &reporter, sink, context, shape);
    }
}

uint64_t prepare_reference(const char* reference_path, const mum_run_options& options, mum_index_data& data)
{
    const run_plan plan = plan_run(1, &reference_path, 1, options);
    run_reporter reporter;
    reporter.progress = options.progress;
    reporter.context = options.progress_context;
    reporter.part = plan.part;
    reporter.part_count = plan.part_count;
    reporter.weights = weigh_stages(plan, std::max(plan.part_count, 1));
    reporter.weights.part -= reporter.weights.writing;  // nothing is handed out
    reporter.weights.writing = 0;
    mum_run run(plan, options, &reporter);
    run.keep_checksum = true;
    read_reference(run);
    prepare_thresholds(run);
    check_cancel(options.cancel);

    data.built_tree = std::move(run.tree);
    data.built_threshold_offsets = std::move(run.threshold_offsets);
    data.built_threshold_escapes = std::move(run.threshold_escapes);
    data.built_chain_starts = std::move(run.chain_starts);
    data.built_text = std::move(run.text);
    data.tree = data.built_tree.get();
    data.thresholds = table_of(data.built_threshold_offsets.get(), data.built_threshold_escapes);
    data.chain_starts = data.built_chain_starts.get();
    data.text = data.built_text.get();
    data.ref_len = run.ref_len;
    data.reference_length = run.lengths[0];
    data.record_name = std::move(run.record_names[0]);
    if (plan.records)
        data.layout = std::move(run.records[0]);
    return run.checksum;
}

}  // namespace kavo::detail

// The run's public calls: the one that writes a result file, long-standing and
// global, and the rest in namespace kavo.

void compute_mums(int file_count, const char* const* paths, int32_t min_lenght, const char* result_path,
                  const mum_run_options& options)
{
    using namespace kavo::detail;
    result_lines lines{{result_path}, nullptr, options.format, options.bed_sequence};
    try {
        run_mums(file_count, paths, min_lenght, options, result_path, write_result_line, &lines, lines.table);
        finish_result_lines(lines);
    } catch (...) {
        drop_result_lines(lines);
        throw;
    }
}

void compute_mums(int file_count, const char* const* paths, int32_t min_lenght, FILE* result_stream,
                  const mum_run_options& options)
{
    using namespace kavo::detail;
    result_lines lines{{nullptr}, result_stream, options.format, options.bed_sequence};
    run_mums(file_count, paths, min_lenght, options, nullptr, write_result_line, &lines, lines.table);
    finish_result_lines(lines);
}

namespace kavo {

void find_mums(int file_count, const char* const* paths, int32_t min_length, mum_sink sink, void* context,
               const mum_run_options& options)
{
    mum_table shape;
    detail::run_mums(file_count, paths, min_length, options, nullptr, sink, context, shape);
}

mum_table find_mums(int file_count, const char* const* paths, int32_t min_length, const mum_run_options& options)
{
    mum_table table;
    detail::run_mums(file_count, paths, min_length, options, nullptr, detail::add_table_row, &table, table);
    return table;
}

}  // namespace kavo
