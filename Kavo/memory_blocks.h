// Large working blocks of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kavo::detail {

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

}  // namespace kavo::detail
