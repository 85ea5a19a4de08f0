// MUMs held by at least K of the sequences: each further sequence's unique
// matches kept sparse, as runs of equal reach along a diagonal, and combined in
// one sweep over the reference.
#pragma once

#include "Kavo.h"
#include "match_span.h"
#include "mum_results.h"
#include "run_control.h"

#include <cstdint>
#include <vector>

// From reference position from on, up to the next run, a further sequence holds
// the match from i exactly once, from i + offset up to reach (exclusive, in
// reference coordinates); reach 0: it holds no match from here that may count.
struct reach_run {
    int32_t from;
    int32_t offset;
    int32_t reach;
};

// The runs of one further sequence, from its own spans (not merged) and the
// starts of its hits: a position counts where its reach, cut at the end of the
// reference's stretch, exceeds its threshold and lies min_lenght or more (at
// least 1) past it. The first run is at 0; consecutive runs differ.
std::vector<reach_run> reach_runs(const int32_t* match_start, const MatchSpan* spans, const unsigned char* text,
                                  int32_t ref_len, int32_t min_lenght);

// Hands sink every MUM held by min_sequences or more of the file_count
// sequences (the reference always holds it), at least min_lenght long, in
// reference order and, at one start, longest first; a sequence that does not
// hold it gets start 0 and record -1. thresholds_spans holds the merged
// thresholds of all sequences (their reaches are not read); runs[j] the runs of
// further sequence j. Time: the positions where some run begins times
// file_count, plus the MUMs written. A result can run to millions of lines,
// so cancel is looked at every so often (kavo_failure, cancelled). Lets what
// sink throws pass.
void write_partial_mums(const MatchSpan* threshold_spans, const unsigned char* text, int32_t ref_len,
                        int32_t min_lenght, int min_sequences, int file_count, const std::vector<reach_run>* runs,
                        const start_layout& layout, cancel_flag cancel, mum_sink sink, void* context);
