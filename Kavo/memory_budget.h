// The memory a run needs, checked before the tree is built, so that a run too
// large for the machine fails at once instead of being killed halfway.
#pragma once

#include <cstdint>

namespace kavo::detail {

// The peak memory of a run, in bytes, estimated from the reference length, the
// number of files, the size of the largest further file, the number of
// threads scanning files at once and the minimum length: the program itself;
// the tree, 28 bytes a node at about 0.7 nodes per base on genomes; the
// reference text, exit nodes and thresholds, 9 bytes a base; each further
// file's runs, about 0.3 bytes a base; per scanning thread one further text
// and its hits; with both strands, the reference's reverse complement. At a
// minimum length within a symbol or two of the length at which a chance match
// is unique in the reference, nearly every query position has a hit that
// counts, 16 bytes each, for the starts of one window of the scan.
uint64_t estimate_run_memory(int64_t ref_len, int file_count, uint64_t largest_further, int scan_threads,
                             bool both_strands = false, int32_t min_length = 20);

// MemAvailable of the system, in bytes; 0 when it cannot be read.
uint64_t available_memory();

// What a process takes before any data: its code and libraries.
constexpr uint64_t program_memory = uint64_t{8} << 20;

// Throws kavo_failure (not_enough_memory), stating both figures and, given
// the reference's length, the bytes per base, when needed exceeds a known
// available.
void check_memory(uint64_t needed, uint64_t available, int64_t ref_len = 0);

}  // namespace kavo::detail
