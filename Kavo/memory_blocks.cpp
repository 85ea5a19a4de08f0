#include "memory_blocks.h"

#include "Kavo.h"
#include "suffix_tree.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <sys/mman.h>

namespace {
constexpr size_t huge_page = size_t{2} << 20;
constexpr size_t page = 4096;
}  // namespace

void advise_huge_pages(void* block, size_t bytes)
{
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

uint64_t estimate_run_memory(int32_t ref_len, int file_count, uint64_t largest_further, int scan_threads,
                             bool both_strands)
{
    const uint64_t n = uint64_t(ref_len > 0 ? ref_len : 0);
    const uint64_t tree = n * 23 / 10 * sizeof(SuffixNode);
    // Text, thresholds, chain starts, running spans; each further file's starts
    // kept as diagonal runs, far fewer than one per byte of the reference.
    const uint64_t arrays = n * (1 + 4 + 1 + 8) + n * uint64_t(file_count > 1 ? file_count - 1 : 0);
    // Query spans and one further text; with both strands the text is copied
    // into a buffer twice its size.
    const uint64_t per_thread = n * (8 + 4) + largest_further * (both_strands ? 3 : 1);
    const uint64_t reverse_reference = both_strands ? n * 5 : 0;
    return tree + arrays + reverse_reference + uint64_t(scan_threads > 1 ? scan_threads : 1) * per_thread;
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

void check_memory(uint64_t needed, uint64_t available)
{
    if (available == 0 || needed <= available)
        return;
    const uint64_t mib = 1 << 20;
    std::string message = "Not enough memory: this run needs about " + std::to_string((needed + mib - 1) / mib) +
                          " MiB, and " + std::to_string(available / mib) +
                          " MiB are available. Give the smallest sequence as the reference, or free memory.\n";
    throw kavo_failure(kavo_failure_kind::not_enough_memory, message);
}
