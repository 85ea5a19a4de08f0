// MUMs held by at least K of the sequences: each further sequence's runs
// (match_runs.h) combined in one sweep over the reference.
#pragma once

#include "Kavo.h"
#include "match_runs.h"
#include "mum_results.h"
#include "run_control.h"

#include <cstdint>
#include <vector>

namespace kavo::detail {

// Hands sink every MUM held by min_sequences or more of the file_count
// sequences (the reference always holds it), at least min_lenght long, in
// reference order and, at one start, longest first; a sequence that does not
// hold it gets start 0 and record -1. thresholds[i] is the reference's own
// threshold (raised for its reverse strand and other
// records); runs[j] the runs of further sequence j, whose seconds give the
// further sequences' thresholds. Time: the positions where some run begins
// times file_count, plus the MUMs written. A result can run to millions of lines,
// so cancel is looked at every so often (kavo_failure, cancelled). Lets what
// sink throws pass.
void write_partial_mums(const int32_t* thresholds, const unsigned char* text, int32_t ref_len,
                        int32_t min_lenght, int min_sequences, int file_count, const std::vector<match_run>* runs,
                        const start_layout& layout, cancel_flag cancel, mum_sink sink, void* context);

}  // namespace kavo::detail
