/*
 * Serves small requests from malloc and larger ones from 2 MiB-aligned memory for which huge pages
 * are requested; either kind is released with free().
 */
#include "memory_blocks.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace kavo::detail {

namespace {
constexpr size_t huge_page = size_t{2} << 20;
constexpr size_t page = 4096;
}  // namespace

void advise_huge_pages(void* block, size_t bytes)
{
    // Rounds the start up and the end down, so no page shared with neighbouring memory is advised.
    auto from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    auto to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void* allocate_block(size_t bytes)
{
    if (bytes < huge_page)
        return malloc(bytes > 0 ? bytes : 1);
    void* block = nullptr;
    if (posix_memalign(&block, huge_page, bytes) != 0)
        return nullptr;
    advise_huge_pages(block, bytes);
    return block;
}

}  // namespace kavo::detail
