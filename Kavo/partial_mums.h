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

// Hands request.sink every MUM held by request.min_sequences or more of the
// sequences (the reference always holds it), in reference order and, at one
// start, longest first; a sequence that does not hold it gets start 0 and
// record -1. runs[j] holds the runs of further sequence j, whose seconds give
// the further sequences' thresholds. Time: the positions where some run
// begins times file_count, plus the MUMs written; a result can run to
// millions of lines, so request.control is looked at every so often
// (kavo_failure, cancelled). Lets what sink throws pass.
void hand_out_partial_mums(const mum_request& request, const std::vector<match_run>* runs);

}  // namespace kavo::detail
