// Span merging and the result file.
#pragma once

#include "match_span.h"

#include <cstdint>
#include <cstdio>

// Folds one further sequence's spans into the running result (threshold: the
// larger; reach: the smaller) and reseeds query_spans from thresholds for the
// next sequence. All three arrays hold ref_len entries.
void merge_spans(MatchSpan* running_spans, MatchSpan* query_spans, const int32_t* thresholds,
                 int32_t ref_len);

// Writes one line per MUM to result_path (created or truncated): the 1-based
// reference start, the 1-based start in each further sequence (match_starts[1]
// to match_starts[file_count-1]) and the length, for every MUM at least
// min_lenght long, in reference order. Throws kavo_failure when the file cannot
// be opened or written; a regular file left incomplete is removed.
void write_mums(const MatchSpan* running_spans, int32_t ref_len, int32_t min_lenght, int file_count,
                int32_t* const* match_starts, const char* result_path);

// The same lines written to an open stream; false when a write failed.
bool write_mum_lines(FILE* out, const MatchSpan* running_spans, int32_t ref_len, int32_t min_lenght,
                     int file_count, int32_t* const* match_starts);
