// The memory a run needs: one table of what it holds, from which the driver
// takes the sizes of its arrays and which, added up, is the estimate checked
// before the tree is built, so that a run too large for the machine fails at
// once instead of being killed halfway.
#pragma once

#include "suffix_tree.h"
#include "threshold_table.h"

#include <cstdint>
#include <string>

namespace kavo::detail {

// One thing a run holds: count entries of size bytes.
struct memory_item {
    uint64_t count;
    uint64_t size;
    uint64_t bytes() const { return count * size; }
};

// Tree nodes per reference base, as a fraction: 3/4 keeps above the 0.62 to
// 0.66 nodes a base of genomes.
inline constexpr uint64_t tree_nodes_per_base_numerator = 3;
inline constexpr uint64_t tree_nodes_per_base_denominator = 4;

// Positions per threshold kept apart, as the table reckons them: 1.25% of a
// bacterial genome's positions (its long repeats), none of a random text's.
inline constexpr uint64_t threshold_escape_share = 64;

// The eighths of a byte a reference base takes in the table below for the
// reference's tree, text, thresholds (a byte, and the escapes) and chain
// starts (a bit), and the whole bytes that makes at most: the one statement
// of the figure the header and the docs cite. A run adds its further files'
// texts and runs.
inline constexpr uint64_t reference_eighths_per_base =
    8 * sizeof(tree_node) * tree_nodes_per_base_numerator / tree_nodes_per_base_denominator + 8 + 8 + 1 +
    8 * sizeof(threshold_escape) / threshold_escape_share;
inline constexpr uint64_t reference_bytes_per_base = (reference_eighths_per_base + 7) / 8;
static_assert(reference_bytes_per_base == 24, "the figure Kavo.h and the docs give: change them with it");

// What a run holds at its peak, the scan of the further files.
struct run_memory_table {
    memory_item program;        // code and libraries, before any data
    memory_item tree;           // nodes: tree_nodes_per_base of them
    memory_item text;           // the reference (or part), its terminators and padding
    memory_item threshold_offsets;  // one per reference position and the end
    memory_item threshold_escapes;  // one per threshold_escape_share positions
    memory_item chain_starts;   // a bit per reference position, in words
    memory_item runs;           // every further file's runs: 0.26 bytes a base measured between related genomes
    memory_item further_texts;  // one per scanning thread, the largest further file
    memory_item hits;           // per scanning thread, one window of the scan's hit runs
    memory_item others;         // a part's other records, while they raise its thresholds
    memory_item reverse_text;   // with both strands, the reference reverse-complemented for its own scan
    uint64_t total() const;     // the estimate of the peak
};

// What a run would hold over a reference (or part) of ref_len, with
// others_length bases of other records, file_count files, the largest further
// file of largest_further bytes scanned by scan_threads threads at once, on
// both strands or not, and MUMs of at least min_length: at a minimum length within a symbol of the
// length at which a chance match is unique in the reference, nearly every
// query position has a hit that counts, 16 bytes each, for the starts of one
// window of the scan.
run_memory_table plan_run_memory(int64_t ref_len, int64_t others_length, int file_count, uint64_t largest_further,
                                 int scan_threads, bool both_strands, int32_t min_length);

// MemAvailable of the system, in bytes; 0 when it cannot be read.
uint64_t available_memory();

// Throws kavo_failure (not_enough_memory): "Not enough memory: WHAT needs
// about N MiB (B bytes per reference base, given ref_len), and M MiB are
// available. ADVICE", with path when given; with more_than, when needed is
// only known to exceed what is available: "WHAT needs more than the M MiB
// available. ADVICE".
[[noreturn]] void refuse_memory(const std::string& what, uint64_t needed, uint64_t available, int64_t ref_len,
                                const std::string& advice, const char* path, bool more_than = false);

// Throws kavo_failure (not_enough_memory), stating both figures and, given
// the reference's length, the bytes per base, when needed exceeds a known
// available.
void check_memory(uint64_t needed, uint64_t available, int64_t ref_len = 0);

}  // namespace kavo::detail
