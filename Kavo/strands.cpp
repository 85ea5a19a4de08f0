// A MUM on both strands occurs, with its reverse complement, once in every
// sequence. For a further sequence S, the occurrences of m in S and of m in the
// reverse complement of S are counted together by scanning S, a separator and
// rc(S) as one query, their hits collected together. For the reference, whose tree holds
// its forward strand only, rc(reference) is streamed through the tree: the
// longest unique hit at position i is the longest stretch from i that also
// occurs on the reverse strand, and a MUM from i must reach past it.
#include "strands.h"

#include "Kavo.h"
#include "memory_blocks.h"
#include "query_scan.h"
#include "sequence_reader.h"

#include <algorithm>
#include <cstring>

namespace kavo::detail {

namespace {

// Complement by code: A 1 and T 4, C 2 and G 3; the terminator and the
// separators map to the query separator.
constexpr unsigned char complement_code[7] = {query_separator, 4, 3, 2, 1, query_separator, query_separator};

}  // namespace

void reverse_complement(unsigned char* text, int64_t length)
{
    for (int64_t front = 0, back = length - 1; front < back; ++front, --back) {
        const unsigned char swapped = complement_code[text[back]];
        text[back] = complement_code[text[front]];
        text[front] = swapped;
    }
    if (length % 2 == 1)
        text[length / 2] = complement_code[text[length / 2]];
}

void raise_both_strands(const scan_reference& reference, unsigned char* text, int64_t length,
                        threshold_raising& thresholds, stage_control* control, scan_plan plan)
{
    raise_thresholds(reference, text, length, thresholds, control, plan);
    reverse_complement(text, length);
    plan.done_before = length + 1;
    raise_thresholds(reference, text, length, thresholds, control, plan);
}

int64_t forward_leftmost(int64_t start, int64_t forward_length, int32_t length, bool* reverse)
{
    *reverse = start > forward_length;
    if (!*reverse)
        return start;
    const int64_t reverse_start = start - forward_length - 1;
    return forward_length - reverse_start - length;
}

void reverse_strand_thresholds(const scan_reference& reference, threshold_raising& thresholds,
                               stage_control* control, scan_plan plan)
{
    const int32_t ref_len = reference.ref_len;
    const unsigned char* text = reference.text;
    heap_block<unsigned char> reverse = allocate_sequence(ref_len);
    std::memcpy(reverse.get(), text, size_t(ref_len));
    reverse_complement(reverse.get(), ref_len);
    raise_thresholds(reference, reverse.get(), ref_len, thresholds, control, plan);
}

}  // namespace kavo::detail
