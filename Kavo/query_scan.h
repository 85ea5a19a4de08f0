// Query matching scan: streams one further sequence through the reference tree.
#pragma once

#include "match_span.h"
#include "run_control.h"
#include "suffix_tree.h"

// What a scan reads of the reference: its tree completed by mark_unique_ends,
// its text and the per-position arrays mark_unique_ends wrote.
struct scan_reference {
    const suffix_tree* tree;
    int32_t ref_len;
    const unsigned char* text;
    const unsigned char* chain_start;
    const node_ref* exit_nodes;
};

// How a scan shares its query among threads: pieces of piece_length query
// starts (0: chosen from the query's length and the threads), taken in turn.
struct scan_plan {
    int threads = 1;
    int32_t piece_length = 0;
};

// Streams query (query_len codes 1 to 4 and separators, which match nothing,
// then its terminator 0, one more 0 and the padding of sequence_padding bytes,
// as read_sequence lays it out) through the reference. For every reference
// position i, the span (seeded by the caller with threshold = reach =
// thresholds[i]) ends up holding the greatest and second greatest of its seed
// (counted twice) and the ends of the query's unique hits at i; match_start[i]
// receives the query start of the hit that set reach, the earliest one on
// ties. The same spans, byte for byte, whatever the plan. Writes nothing
// else. Throws kavo_failure when the run is cancelled or a thread cannot be
// had; reports the share of the query scanned to control.
void scan_query(const scan_reference& reference, const unsigned char* query, int32_t query_len, int32_t* match_start,
                MatchSpan* spans, stage_control* control = nullptr, scan_plan plan = {});

// Compares the edge text[start .. end-1] with the query from *q (its first
// symbol already matched), advancing *q past the matched symbols; true when
// the whole edge matched. Query symbols before known_end are known to match
// and are skipped.
bool match_edge(int32_t start, int32_t end, int32_t* q, const unsigned char* text, const unsigned char* query,
                int32_t known_end);

// Enters a hit (reference positions pos .. b-1, ending in the query at a) into
// the span of pos and of the following positions of the same leaf chain,
// before pos_end.
void record_match(MatchSpan* spans, int32_t a, int32_t pos, int32_t b, const unsigned char* chain_start,
                  int32_t* match_start, int32_t pos_end);
