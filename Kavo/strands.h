// Both strands: every sequence read as itself and as its reverse complement.
#pragma once

#include "query_scan.h"
#include "run_control.h"

#include <cstdint>

// Code of a query position that matches nothing in the reference, not even a
// reference_separator: it parts a sequence from its reverse complement, and
// the stretches of a file read as records, so that no match runs across.
constexpr unsigned char query_separator = 6;

// A new buffer laid out as read_sequence lays out a sequence: text[0 .. length-1],
// query_separator, the reverse complement of the text (A with T, C with G;
// separators stay), the terminator, the extra 0 and the padding; *total receives
// 2 * length + 1. Returns null when the memory cannot be had; free it with free().
unsigned char* with_reverse_complement(const unsigned char* text, int64_t length, int64_t* total);

// For a match of length from position start of a buffer made by
// with_reverse_complement over a sequence of forward_length: the leftmost
// position of the region it occupies on the forward strand (from 0), and in
// *reverse whether it lies in the reverse complement.
int64_t forward_leftmost(int64_t start, int64_t forward_length, int32_t length, bool* reverse);

// Raises thresholds (ref_len entries) where a stretch of the reference also
// occurs in its reverse complement: afterwards a match from i must reach past
// thresholds[i] to be unique in the reference on both strands. Throws
// kavo_failure when memory runs out or the run is cancelled.
void reverse_strand_thresholds(const scan_reference& reference, int32_t* thresholds, stage_control* control,
                               scan_plan plan);
