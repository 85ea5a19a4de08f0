#include "memory_budget.h"

#include "Kavo.h"
#include "match_runs.h"
#include "suffix_tree.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kavo::detail {

uint64_t estimate_run_memory(int64_t ref_len, int file_count, uint64_t largest_further, int scan_threads,
                             bool both_strands, int32_t min_length)
{
    const uint64_t n = uint64_t(ref_len > 0 ? ref_len : 0);
    // Genomes make 0.62 to 0.66 internal nodes per base; 0.75 keeps above them.
    const uint64_t tree = n * 3 / 4 * sizeof(tree_node);
    // Text, exit nodes and thresholds; each further file's runs, kept where a
    // MUM can still begin (0.26 bytes a base measured on related genomes).
    const uint64_t arrays = n * (1 + sizeof(node_ref) + sizeof(int32_t)) +
                            n * 3 / 10 * uint64_t(file_count > 1 ? file_count - 1 : 0);
    // One further text and its hits, a run of 16 bytes per query position
    // when chance matches are long enough to count: a random string of
    // log4(n) symbols is about as likely to occur once as not.
    int log4 = 0;
    while (log4 < 32 && (uint64_t(1) << (2 * log4)) < n)
        ++log4;
    const uint64_t window = uint64_t(query_window(ref_len));
    const uint64_t hits = min_length <= log4 + 1 ? 16 * std::min(largest_further, window) : n;
    const uint64_t per_thread = largest_further + hits;
    const uint64_t reverse_reference = both_strands ? n : 0;
    return program_memory + tree + arrays + reverse_reference +
           uint64_t(scan_threads > 1 ? scan_threads : 1) * per_thread;
}

uint64_t available_memory()
{
    FILE* meminfo = fopen("/proc/meminfo", "r");
    if (!meminfo)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    while (fgets(line, sizeof line, meminfo))
        if (sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
            break;
    fclose(meminfo);
    return uint64_t(kib) * 1024;
}

void check_memory(uint64_t needed, uint64_t available, int64_t ref_len)
{
    if (available == 0 || needed <= available)
        return;
    const uint64_t mib = 1 << 20;
    std::string per_base;
    if (ref_len > 0)
        per_base = " (" + std::to_string((needed + uint64_t(ref_len) - 1) / uint64_t(ref_len)) +
                   " bytes per reference base)";
    std::string message = "Not enough memory: this run needs about " + std::to_string((needed + mib - 1) / mib) +
                          " MiB" + per_base + ", and " + std::to_string(available / mib) +
                          " MiB are available. Give the smallest sequence as the reference, or free memory.\n";
    throw kavo_failure(kavo_failure_kind::not_enough_memory, message);
}

}  // namespace kavo::detail
