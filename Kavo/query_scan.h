// Query matching scan: streams one further sequence through the reference tree.
#pragma once

#include "match_span.h"
#include "run_control.h"
#include "suffix_tree.h"

// Streams query (codes 1 to 4 and separators, which match nothing, up to its
// terminator 0, then one more 0 and the padding of sequence_padding bytes, as
// read_sequence lays it out) through
// the tree annotated by mark_unique_ends. For every reference position i, the
// span (seeded by the caller with threshold = reach = thresholds[i]) ends up
// holding the greatest and second greatest of its seed (counted twice) and the
// ends of the query's unique hits at i; match_start[i] receives the query start
// of the hit that set reach, the earliest one on ties. Writes nothing else and
// allocates nothing. Throws kavo_failure when the run is cancelled; reports
// the share of the query scanned to control.
void scan_query(const SuffixNode* root, int32_t ref_len, const unsigned char* text,
                const unsigned char* query, const unsigned char* chain_start, int32_t* match_start,
                MatchSpan* spans, stage_control* control = nullptr);

// Compares node's edge (a leaf's ends at leaf_end) with the query from *q (its
// first symbol already matched), advancing *q past the matched symbols; true
// when the whole edge matched. Query symbols before known_end are known to
// match and are skipped.
bool match_edge(const SuffixNode& node, int32_t leaf_end, int32_t* q, const unsigned char* text,
                const unsigned char* query, int32_t known_end);

// Enters a hit (reference positions pos .. b-1, ending in the query at a) into
// the span of pos and of the following positions of the same leaf chain.
void record_match(MatchSpan* spans, int32_t a, int32_t pos, int32_t b,
                  const unsigned char* chain_start, int32_t* match_start, int32_t ref_len);
