// Span merging and the walk that reads the MUMs off the running spans.
#pragma once

#include "Kavo.h"
#include "match_span.h"
#include "sequence_reader.h"

#include <cstdint>
#include <vector>

// Folds one further sequence's spans into the running result (threshold: the
// larger; reach: the smaller) and reseeds query_spans from thresholds for the
// next sequence. All three arrays hold ref_len entries.
void merge_spans(MatchSpan* running_spans, MatchSpan* query_spans, const int32_t* thresholds,
                 int32_t ref_len);

// A further sequence's starts, kept as runs along diagonals: from reference
// position from on, the start of the match at i is i + offset, up to the next run.
struct diagonal_run {
    int32_t from;
    int32_t offset;
};

// The runs of match_start over the positions that can still start a MUM of
// min_lenght or more (reach > threshold and reach - i >= min_lenght in
// running_spans, which already hold this sequence: merging only lowers reach
// and raises threshold); the other positions take whatever run they fall in.
// Inside a match, consecutive positions have consecutive starts, so the runs
// are about as many as the matches, not the positions.
std::vector<diagonal_run> diagonal_runs(const int32_t* match_start, const MatchSpan* running_spans, int32_t ref_len,
                                        int32_t min_lenght);

// How write_mums turns positions of the encoded sequences into result starts.
struct start_layout {
    const int32_t* strand_lengths = nullptr;  // both strands: each file's forward length
    const record_layout* records = nullptr;   // records: each file's records and segments
};

// Hands sink every MUM at least min_lenght long, in reference order: its start
// in the reference and in each further sequence (from start_runs[1] to
// start_runs[file_count-1]) and its length, as a mum_row gives them: counted
// from 1, within its record with records, negative on the reverse strand.
// Lets what sink throws pass.
void write_mums(const MatchSpan* running_spans, int32_t ref_len, int32_t min_lenght, int file_count,
                const std::vector<diagonal_run>* start_runs, const start_layout& layout, mum_sink sink,
                void* context);
