/*
 * Estimates what a run will hold in memory and stops it with an exception when the machine has
 * less. The estimate is a table of counts and entry sizes worked out from sequence lengths,
 * threads and options, and its sum is the figure to compare with what the system reports as
 * available. The check and the refusal both work in bytes; only the message turns them into MiB.
 */
#include "memory_budget.h"

#include "Kavo.h"
#include "match_runs.h"
#include "query_scan.h"
#include "sequence_reader.h"
#include "suffix_tree.h"
#include "unique_ends.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kavo::detail {

uint64_t run_memory_table::total() const
{
    return program.bytes() + tree.bytes() + text.bytes() + threshold_offsets.bytes() + threshold_escapes.bytes() +
           chain_starts.bytes() + runs.bytes() + further_texts.bytes() + hits.bytes() + others.bytes() +
           reverse_text.bytes();
}

run_memory_table plan_run_memory(int64_t ref_len, int64_t others_length, int file_count, uint64_t largest_further,
                                 int scan_threads, bool both_strands, int32_t min_length)
{
    const uint64_t n = uint64_t(ref_len > 0 ? ref_len : 0);
    const uint64_t threads = uint64_t(scan_threads > 1 ? scan_threads : 1);
    const uint64_t further_files = uint64_t(file_count > 1 ? file_count - 1 : 0);
    // A random string of log4(n) symbols is about as likely to occur once as not.
    int log4 = 0;
    // Finds the smallest log4 with 4^log4 >= n; the bound of 32 keeps the shift below 64 bits. For
    // n = 1,000,000, 4^9 = 262,144 is too small and 4^10 = 1,048,576 is enough, so log4 is 10 and
    // minimum lengths up to 11 count as chance_hits.
    while (log4 < 32 && (uint64_t(1) << (2 * log4)) < n)
        ++log4;
    const uint64_t window = uint64_t(query_window(ref_len));
    const bool chance_hits = min_length <= log4 + 1;
    run_memory_table table;
    table.program = {1, uint64_t{8} << 20};
    table.tree = {n * tree_nodes_per_base_numerator / tree_nodes_per_base_denominator, sizeof(tree_node)};
    table.text = {n + uint64_t(sequence_tail), 1};
    table.threshold_offsets = {n + 1, 1};
    table.threshold_escapes = {n / threshold_escape_share, sizeof(threshold_escape)};
    table.chain_starts = {uint64_t(chain_start_words(int64_t(n))), sizeof(uint64_t)};
    // Multiplying before dividing keeps the fraction: n / 10 * 3 would lose up to 9 bases' worth.
    // With no further file the item is zero.
    table.runs = {n * 3 / 10 * further_files, 1};
    table.further_texts = {threads, largest_further};
    // With chance hits, each thread is charged one hit_run per start, but for no more starts than
    // one window or the largest further file has. Otherwise a flat n bytes per thread is reckoned.
    table.hits = chance_hits ? memory_item{threads * std::min(largest_further, window), sizeof(hit_run)}
                             : memory_item{threads, n};
    table.others = {uint64_t(others_length > 0 ? others_length : 0), 1};
    table.reverse_text = {both_strands ? table.text.count : 0, 1};
    return table;
}

uint64_t available_memory()
{
    FILE* meminfo = fopen("/proc/meminfo", "r");
    if (!meminfo)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    // Lines that do not begin with the label leave kib at 0, so a file without it gives 0, the
    // same answer as one that cannot be opened.
    while (fgets(line, sizeof line, meminfo))
        if (sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
            break;
    fclose(meminfo);
    return uint64_t(kib) * 1024;
}

void refuse_memory(const std::string& what, uint64_t needed, uint64_t available, int64_t ref_len,
                   const std::string& advice, const char* path, bool more_than)
{
    const uint64_t mib = 1 << 20;
    std::string per_base;
    if (ref_len > 0)
        per_base = " (" + std::to_string((needed + uint64_t(ref_len) - 1) / uint64_t(ref_len)) +
                   " bytes per reference base)";
    // The need is rounded up and the available figure down, so a need that exceeds what is
    // available also reads as larger in MiB.
    const std::string message =
        more_than ? "Not enough memory: " + what + " needs more than the " + std::to_string(available / mib) +
                        " MiB available. " + advice + "\n"
                  : "Not enough memory: " + what + " needs about " + std::to_string((needed + mib - 1) / mib) +
                        " MiB" + per_base + ", and " + std::to_string(available / mib) + " MiB are available. " +
                        advice + "\n";
    throw kavo_failure(kavo_failure_kind::not_enough_memory, message,
                       path ? std::optional<std::string>(path) : std::nullopt);
}

void check_memory(uint64_t needed, uint64_t available, int64_t ref_len)
{
    // An available of 0 means unknown, not exhausted, so the run is let through.
    if (available == 0 || needed <= available)
        return;
    refuse_memory("this run", needed, available, ref_len,
                  "Give the smallest sequence as the reference, or free memory.", nullptr);
}

}  // namespace kavo::detail
