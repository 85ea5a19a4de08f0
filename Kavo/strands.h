// Both strands: every sequence read as itself and as its reverse complement.
#pragma once

#include "query_scan.h"
#include "run_control.h"

#include <cstdint>

namespace kavo::detail {

// Code of a query position that matches nothing in the reference, not even a
// reference_separator: it parts a sequence from its reverse complement, and
// the stretches of a file read as records, so that no match runs across.
constexpr unsigned char query_separator = 6;

// Reverse-complements text[0 .. length-1] in place: A with T, C with G, the
// order reversed; separators stay.
void reverse_complement(unsigned char* text, int64_t length);

// A further sequence on both strands counts its positions as one query of
// 2 * length + 1 symbols: the sequence, a separator, its reverse complement.
// For a match of length from position start of those: the leftmost position
// of the region it occupies on the forward strand (from 0), and in *reverse
// whether it lies in the reverse complement.
int64_t forward_leftmost(int64_t start, int64_t forward_length, int32_t length, bool* reverse);

// Raises thresholds by the hits of text and of its reverse complement, as
// raise_thresholds over each (text is left reversed).
void raise_both_strands(const scan_reference& reference, unsigned char* text, int64_t length,
                        threshold_raising& thresholds, stage_control* control, scan_plan plan);

// Raises thresholds where a stretch of the reference also occurs in its
// reverse complement: afterwards a match from i must reach past the threshold
// of i to be unique in the reference on both strands. Throws kavo_failure
// when memory runs out or the run is cancelled.
void reverse_strand_thresholds(const scan_reference& reference, threshold_raising& thresholds,
                               stage_control* control, scan_plan plan);

}  // namespace kavo::detail
