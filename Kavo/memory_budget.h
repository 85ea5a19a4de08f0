// The memory a run needs, checked before the tree is built, so that a run too
// large for the machine fails at once instead of being killed halfway.
#pragma once

#include <cstdint>

// The peak memory of a run, in bytes, estimated from the reference length, the
// number of files, the size of the largest further file and the number of
// scanning threads: the tree takes about 2.3 cells per reference base on
// genomes, the reference text and the per-position arrays 14 bytes (6 with one
// further file) plus about
// 1 per further file (its starts as diagonal runs), and each scanning thread
// holds its own spans, starts and one further text (with both strands, the
// text and its reverse complement, and the reference's reverse complement with
// a scratch array of starts while the thresholds are raised).
uint64_t estimate_run_memory(int32_t ref_len, int file_count, uint64_t largest_further, int scan_threads,
                             bool both_strands = false);

// MemAvailable of the system, in bytes; 0 when it cannot be read.
uint64_t available_memory();

// Throws kavo_failure (not_enough_memory), stating both figures, when needed
// exceeds a known available.
void check_memory(uint64_t needed, uint64_t available);
