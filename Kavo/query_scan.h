// Query matching scan: streams one further sequence through the reference tree.
#pragma once

#include "run_control.h"
#include "suffix_tree.h"
#include "threshold_table.h"

#include <cstdint>
#include <vector>

namespace kavo::detail {

// What a scan reads of the reference: its tree with its suffix links, its
// text and the chain starts mark_unique_ends wrote.
struct scan_reference {
    const suffix_tree* tree;
    int32_t ref_len;
    const unsigned char* text;
    const uint64_t* chain_starts;
};

// How a scan shares its query among threads: pieces of piece_length query
// starts (0: chosen from the query's length and the threads), taken in turn.
struct scan_plan {
    int threads = 1;
    int64_t piece_length = 0;
    int64_t done_before = 0;  // steps of the stage done before this scan, for its share
    int64_t window = 0;       // add_query_runs: starts scanned at once (0: query_window)
};

// A unique hit of a query start, with the hits along its leaf chain: reference
// positions from .. from + count - 1 each start a match that occurs once in
// the reference and ends at end (reference coordinates, exclusive, at most
// ref_len), the match from from + k starting at query position from + k +
// offset. 16 bytes, as a scan of unrelated sequences keeps about one per
// query base: offset and count share a word (hit_offset, hit_count), which
// holds queries of up to 2^38 symbols on both strands; a longer run of
// positions is cut into runs of longest_hit_run.
struct hit_run {
    uint64_t offset_count;  // the offset in the high 40 bits, the count in the low 24
    int32_t from;
    int32_t end;
};

constexpr int32_t longest_hit_run = (1 << 24) - 1;

inline hit_run make_hit_run(int64_t offset, int32_t from, int32_t count, int32_t end)
{
    return hit_run{uint64_t(offset) << 24 | uint64_t(count), from, end};
}
inline int64_t hit_offset(const hit_run& run) { return int64_t(run.offset_count) >> 24; }
inline int32_t hit_count(const hit_run& run) { return int32_t(run.offset_count & uint64_t(longest_hit_run)); }

// Hit runs in the order collect_hits gives them: by from, then by offset.
inline bool hit_run_before(const hit_run& x, const hit_run& y)
{
    return x.from != y.from ? x.from < y.from : hit_offset(x) < hit_offset(y);
}

// A query as read_sequence lays it out: query_len codes 1 to 4 and separators
// (which match nothing), then the terminator 0, one more 0 and the padding of
// sequence_padding bytes. A hit of query start J is the longest prefix of the
// query from J that occurs in the reference, when it occurs there once, at
// position i; its end is i plus its length (ref_len + 1 when both
// terminators meet).

// Raises the threshold of every reference position i to the greatest end of
// the query's hits at i: afterwards a match from i must reach past it to be
// unique in the reference and the query together. The same values whatever the
// plan; end_raising is left to the caller. Throws kavo_failure when the run
// is cancelled or an escape does not fit; reports the share of the query
// scanned to control.
void raise_thresholds(const scan_reference& reference, const unsigned char* query, int64_t query_len,
                      threshold_raising& thresholds, stage_control* control = nullptr, scan_plan plan = {});

// The query's hits whose end (capped at ref_len) exceeds the threshold of i and lies
// at least shortest past i (at least 1), as runs sorted by from; every pair
// (reference position, query start) appears once at most. Hits that fail these
// tests can neither make nor prevent a MUM of shortest symbols or more. The
// same hits whatever the plan, though not always cut into the same runs.
// Throws and reports as raise_thresholds.
std::vector<hit_run> collect_hits(const scan_reference& reference, const unsigned char* query, int64_t query_len,
                                  const threshold_table& thresholds, int32_t shortest,
                                  stage_control* control = nullptr, scan_plan plan = {});

// Compares the edge text[start .. end-1] with the query from *q (its first
// symbol already matched), advancing *q past the matched symbols; true when
// the whole edge matched. Query symbols before known_end are known to match
// and are skipped.
bool match_edge(int32_t start, int32_t end, int64_t* q, const unsigned char* text, const unsigned char* query,
                int64_t known_end);

}  // namespace kavo::detail
