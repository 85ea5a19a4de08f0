// Large working blocks of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// The owner of a block from malloc or allocate_block: frees it with free().
struct free_delete {
    void operator()(void* block) const { free(block); }
};
template <class T>
using heap_block = std::unique_ptr<T[], free_delete>;

// Allocates bytes aligned to 2 MiB and asks the system for huge pages, which
// spare the TLB misses of the random accesses a tree walk makes. Returns null
// when the memory cannot be had; free the block with free().
void* allocate_block(size_t bytes);

// Asks for huge pages over the whole pages inside [block, block + bytes).
void advise_huge_pages(void* block, size_t bytes);

// The peak memory of a run, in bytes, estimated from the reference length, the
// number of files, the size of the largest further file and the number of
// scanning threads: the tree takes about 2.3 cells per reference base on
// genomes, the reference text and the per-position arrays 14 bytes plus about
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
