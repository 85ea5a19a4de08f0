// At the start of every step there is a query position J, the start of the
// match being extended: the label of v's parent is query[J .. q-1] and v's edge
// begins with query[q]. A match stopping inside an internal node's edge occurs
// at least twice in the reference, so J has no unique hit and the link leads on
// to J + 1. A match ending in a leaf is unique; the leaves after it in its chain
// give the hits of J + 1, J + 2, ... with the same end, so record_match enters
// them all and the leaf's exit node resumes after them. Every query position is
// dealt with once, in increasing order.
//
// When the scan moves on from J to a later start J' through a link or an exit
// node, query[J' .. q-1] is already known to occur in the reference, on the
// path it is about to walk again: those symbols are skipped, not compared
// again, so long matches between similar genomes cost no more than short ones.
#include "query_scan.h"

#include <bit>
#include <cstring>

namespace {

// The index of the first byte in which two words loaded from memory differ.
int32_t first_differing_byte(uint64_t diff)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(diff) / 8;
    else
        return std::countl_zero(diff) / 8;
}

}  // namespace

bool match_edge(const SuffixNode& node, int32_t leaf_end, int32_t* q, const unsigned char* text,
                const unsigned char* query, int32_t known_end)
{
    int32_t i = node.start + 1;
    int32_t at = *q + 1;
    const int32_t end = edge_end(node, leaf_end);
    if (known_end > at) {  // these symbols are known to lie on the path: skip them
        int32_t skip = known_end - at < end - i ? known_end - at : end - i;
        i += skip;
        at += skip;
    }
    // Eight symbols per comparison: matches between similar genomes run for
    // thousands of symbols, and each leaf of a chain compares its edge again.
    // The reference's terminator matches only the query's, so no load reaches
    // past either sequence's padding.
    while (end - i >= 8) {
        uint64_t a, b;
        std::memcpy(&a, text + i, 8);
        std::memcpy(&b, query + at, 8);
        if (uint64_t diff = a ^ b) {
            int32_t same = first_differing_byte(diff);
            *q = at + same;
            return false;
        }
        i += 8;
        at += 8;
    }
    while (i < end && text[i] == query[at]) {
        ++i;
        ++at;
    }
    *q = at;
    return i == end;
}

void record_match(MatchSpan* spans, int32_t a, int32_t pos, int32_t b,
                  const unsigned char* chain_start, int32_t* match_start, int32_t ref_len)
{
    if (b <= spans[pos].threshold)
        return;
    for (;;) {
        MatchSpan& span = spans[pos];
        int32_t r = span.reach;
        span.threshold = b <= r ? b : r;
        if (b > r) {
            match_start[pos] = a - b + pos;
            span.reach = b;
        }
        pos += 1;
        if (pos == ref_len || chain_start[pos] != 0 || b <= spans[pos].threshold)
            return;
    }
}

void scan_query(const SuffixNode* root, int32_t ref_len, const unsigned char* text,
                const unsigned char* query, const unsigned char* chain_start, int32_t* match_start,
                MatchSpan* spans, stage_control* control)
{
    int32_t q = 0;
    int32_t known_end = 0;  // the match being extended is known to reach this far
    node_ref v = query_child(root, 0, query[0]);
    if (v == no_node)
        v = 0;
    uint32_t until_check = cancel_check_interval;
    while (query[q] != 0) {
        if (--until_check == 0) {
            check_stage(control, q);
            until_check = cancel_check_interval;
        }
        int32_t s = q;
        const SuffixNode& node = root[v];
        bool full = match_edge(node, ref_len + 1, &q, text, query, known_end);
        if (q > known_end)
            known_end = q;
        if (is_leaf(node)) {
            record_match(spans, q, leaf_number(node), node.start + (q - s), chain_start, match_start,
                         ref_len);
            v = node.exit_node;
            q = s;
            continue;
        }
        if (full) {
            node_ref next = query_child(root, v, query[q]);
            if (next != no_node) {
                v = next;
                continue;
            }
            if (v == 0)  // query[q] occurs nowhere in the reference: the next step passes over it
                continue;
        }
        v = node.link;
        q = s;
    }
}
