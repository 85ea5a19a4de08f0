// Reading the MUMs off what the sequences hold in common, and placing their
// starts as the result gives them.
#pragma once

#include "Kavo.h"
#include "match_runs.h"
#include "run_control.h"
#include "sequence_reader.h"
#include "threshold_table.h"

#include <cstdint>
#include <vector>

namespace kavo::detail {

// How the hand-outs turn positions of the encoded sequences into result starts.
struct start_layout {
    const int64_t* strand_lengths = nullptr;  // both strands: each file's forward length
    const record_layout* records = nullptr;   // records: each file's records and segments
};

// One hand-out of MUMs: the reference as the hand-outs read it, the MUMs asked
// for, where their starts go and who receives them.
struct mum_request {
    threshold_table thresholds;  // the reference's own, raised for its reverse strand and other records
    const unsigned char* text;  // the reference, or the part run
    int32_t ref_len;
    int32_t min_length;
    int file_count;
    int min_sequences;          // held by some: the fewest holders, the reference included
    start_layout layout;
    stage_control* control;     // cancel and the writing's share; may be null
    mum_sink sink;
    void* context;
};

// Position p (from 0) of a match of length in the encoded sequence of file j
// as a result start, written to *start and, with records, *record: counted
// from 1, within its record, negative on the reverse strand.
void place_start(const start_layout& layout, int j, int64_t p, int32_t length, int64_t* start, int32_t* record);

// The end of the reference's stretch that holds position i: the next
// reference_separator at or after i, or ref_len.
int32_t stretch_end_from(const unsigned char* text, int32_t ref_len, int32_t i);

// Hands request.sink every MUM of the reference alone: the first position of
// each run of positions whose stretch end passes its threshold, in reference
// order. Lets what sink throws pass.
void hand_out_reference_mums(const mum_request& request);

// Hands request.sink every MUM held by all the sequences, in reference
// order: common holds what the further sequences hold in common
// (hold_in_common over all of them), starts[j] the starts of further
// sequence j (starts_where_held, against common as it stood once j was in
// it). A position starts a MUM where every sequence holds the match from it
// once, up to a reach no earlier position reached. Lets what sink throws pass.
void hand_out_mums(const mum_request& request, const std::vector<common_run>& common,
                const std::vector<diagonal_run>* starts);

}  // namespace kavo::detail
