// What a run relies on in an index, and what is checked of the rest.
//
// A run reads the arrays through the indexes they hold: every child and
// link inside the node table, every leaf inside the reference, every
// node's edge start and depth inside the text (a leaf's edge beginning
// before the terminator), and the text's codes and tail as a read sequence
// has them (its terminators are the only zeros, so a match stops at the
// query's end). With those, the scan keeps itself inside the text and ends
// on any table (query_scan.cpp: an edge that does not fit where the walk
// stands gives up the match, and every step moves down an edge or moves the
// match's start on), so no link, depth or edge end needs more than its
// range checked for that; and the hand-outs read only positions and
// thresholds, compared as numbers.
//
// The rest is held to what the build makes of it, so that a forged array is
// refused rather than run to another result, as far as reading the arrays
// once in order can tell: every node but the root and every leaf has exactly
// one parent, each leaf's threshold is where its edge begins (at least there
// when raised), the thresholds never decrease, a threshold is kept apart
// exactly where its offset says so and only when it does not fit the offset,
// a chain begins exactly where they rise (unless raised), the records'
// segments are where the separators say. Which parent holds a node or a leaf
// is compared by sums of hashes over the parents' slots and over the nodes
// and positions, so that no random access is needed: a slot that leads
// elsewhere than the build made it changes both the node it leaves and the
// one it takes. Checks that would read the table at random (a link's depth,
// an edge against its parent's) cost several times the rest on a large tree,
// and are left out.
#include "index_check.h"

#include "run_control.h"
#include "unique_ends.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kavo::detail {

namespace {

const char* const outside = "its tree refers outside itself";
const char* const malformed = "its tree is not the suffix tree of its sequence";
const char* const bad_thresholds = "its uniqueness thresholds are out of range";
const char* const bad_chains = "its chains of leaves are malformed";
const char* const bad_text = "its sequence holds codes that are not nucleotides";
const char* const bad_records = "its records are inconsistent";

// A 64-bit mix of x, one to one and far from linear, so that sums of them
// tell multisets apart: a slot changed changes the sum, and two changes
// cancel only by chance.
inline uint64_t mixed(uint64_t x)
{
    x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9u;
    return x ^ (x >> 29);
}

// What a parent's slot holds, as summed: an internal node by its index, a
// leaf by its number and where its edge begins (0 when the thresholds were
// raised, so that only the leaf counts).
inline uint64_t node_key(node_ref node) { return uint64_t(node) | uint64_t(1) << 63; }
inline uint64_t leaf_key(int32_t leaf, int64_t edge)
{
    return uint64_t(uint32_t(leaf)) << 32 | uint64_t(uint32_t(edge));
}

const char* check_text(const index_arrays& a)
{
    const int32_t n = a.ref_len;
    for (int32_t i = 0; i < n; ++i) {
        const unsigned char code = a.text[i];
        if (code - 1u < 4u)
            continue;
        // A separator stands between two stretches, never at an end nor twice.
        if (!a.records || code != reference_separator || i == 0 || i + 1 == n ||
            a.text[i - 1] == reference_separator)
            return bad_text;
    }
    for (int64_t k = n; k < int64_t(n) + sequence_tail; ++k)
        if (a.text[k] != 0)
            return bad_text;
    return nullptr;
}

// The segments begin at 0 and after every separator, each within its record,
// in the order of the records.
const char* check_segments(const index_arrays& a)
{
    const std::vector<sequence_segment>& segments = a.layout->segments;
    const std::vector<mum_record>& records = a.layout->records;
    size_t s = 0;
    int64_t covered = 0;  // residues of the current record before the next segment may begin
    for (int32_t i = 0; i < a.ref_len; ++i) {
        if (i > 0 && a.text[i - 1] != reference_separator)
            continue;
        if (s == segments.size() || segments[s].start != i)
            return bad_records;
        const sequence_segment& segment = segments[s];
        if (s > 0 && segment.record < segments[s - 1].record)
            return bad_records;
        if (s == 0 || segment.record != segments[s - 1].record)
            covered = 0;
        int32_t end = i;
        while (end < a.ref_len && a.text[end] != reference_separator)
            ++end;
        const int64_t length = end - i;
        if (segment.offset < covered || segment.offset > records[size_t(segment.record)].length - length)
            return bad_records;
        covered = segment.offset + length + 1;  // a residue that is not a nucleotide parts two segments
        i = end - 1;
        ++s;
    }
    return s == segments.size() ? nullptr : bad_records;
}

// What one share of the arrays holds: its first fault, and its part of the
// sums of what should be held (every node but the root, every leaf) and of
// what the slots hold.
struct share_tally {
    const char* fault = nullptr;
    uint64_t nodes = 0, nodes_held = 0;
    uint64_t leaves = 0, leaves_held = 0;
};

// Positions from .. to - 1 (below ref_len; from a multiple of 64):
// thresholds within their range and never decreasing (a match unique from i
// is unique from i + 1 too; a raising hit may end past both terminators, at
// ref_len + 1, which counts as ref_len); a chain beginning at 0 and, unless
// raised, exactly where the thresholds rise; every position's leaf, with its
// threshold unless raised.
share_tally check_positions(const index_arrays& a, int32_t from, int32_t to)
{
    const int32_t n = a.ref_len;
    const threshold_table& thresholds = a.thresholds;
    const threshold_escape* const escapes_end = thresholds.escapes + thresholds.escape_count;
    const threshold_escape* escape = first_escape_from(thresholds.escapes, escapes_end, from);
    const int64_t highest = a.raised ? int64_t(n) + 1 : n;
    const int32_t raised = a.raised ? 0 : 1;
    const bool exact_chains = !a.raised;  // raising may hide where the thresholds rose
    bool bad_threshold = false;
    bool bad_chain = from == 0 && to > 0 && !chain_begins(a.chain_starts, 0);
    int32_t before = from > 0 ? std::min(threshold_at(thresholds, from - 1), n) : 0;  // capped at ref_len
    share_tally tally;
    // Bitwise, not short-circuit: chains begin at random.
    for (int32_t i = from; i < to; ++i) {
        int32_t t = i + thresholds.offsets[i];
        if (thresholds.offsets[i] == escaped_offset) {  // its escape is the next one
            const bool held = escape != escapes_end && escape->position == i;
            bad_threshold |= !held;
            t = held ? (escape++)->threshold : i;
        }
        const int32_t capped = std::min(t, n);
        bad_threshold |= (t < i) | (t > highest) | (capped < before);
        bad_chain |= exact_chains & (i > 0) & (chain_begins(a.chain_starts, i) != (capped > before));
        before = capped;
        tally.leaves += mixed(leaf_key(i, t * raised));
    }
    // Every escape of the share was met at its position.
    bad_threshold |= escape != escapes_end && escape->position < to;
    tally.fault = bad_threshold ? bad_thresholds : bad_chain ? bad_chains : nullptr;
    return tally;
}

// Nodes from .. to - 1: the edge start, depth and link of each but the root
// inside the text and the table; its children inside the table, or leaves
// inside the reference whose edge begins inside the text, before the
// terminator. Every node but the root should be held, and every child is.
share_tally check_nodes(const index_arrays& a, uint32_t from, uint32_t to)
{
    const int32_t n = a.ref_len;
    const uint32_t count = a.node_count;
    const int64_t raised = a.raised ? 0 : 1;
    uint32_t bad_ref = 0;
    bool bad_form = false;
    share_tally tally;
    for (uint32_t v = from; v < to; ++v) {
        const tree_node& node = a.nodes[v];
        if (v > 0) {
            bad_ref |= (node.link >= count) | (uint32_t(node.start) >= uint32_t(n));
            // A label as long as the text cannot occur twice.
            bad_form |= (node.depth < 1) | (node.depth >= n);
            tally.nodes += mixed(node_key(v));
        }
        const int64_t depth = node.depth;
        for (node_ref child : node.children) {
            // Masks, not branches: slots are empty, leaves or nodes at random.
            const uint32_t leaf = child >> 31;             // a leaf, or an empty slot
            const uint32_t held = uint32_t(child != no_node);
            const uint64_t as_leaf = uint64_t(0) - leaf;   // all ones for a leaf
            const uint64_t as_held = uint64_t(0) - held;
            const int64_t edge = int64_t(leaf_number(child)) + depth;
            bad_ref |= held & ((leaf & uint32_t(edge >= n)) | ((1 - leaf) & uint32_t(child >= count)));
            bad_form |= child == 0;
            const uint64_t key =
                (as_leaf & leaf_key(leaf_number(child), edge * raised)) | (~as_leaf & node_key(child));
            const uint64_t hash = mixed(key) & as_held;
            tally.leaves_held += hash & as_leaf;
            tally.nodes_held += hash & ~as_leaf;
        }
    }
    tally.fault = bad_ref ? outside : bad_form ? malformed : nullptr;
    return tally;
}

// The root, the end of the arrays, and the children apart from the table: a
// leaf whose edge is the terminator, and with records the child whose edge
// begins with a separator, listed by node in increasing order.
share_tally check_ends(const index_arrays& a)
{
    const int32_t n = a.ref_len;
    const uint32_t count = a.node_count;
    const int64_t raised = a.raised ? 0 : 1;
    share_tally tally;
    const tree_node& root = a.nodes[0];
    if (root.start != 0 || root.depth != 0 || root.link != 0) {
        tally.fault = malformed;
        return tally;
    }
    // The escapes by position, increasing, each inside the reference and
    // too far from its position for an offset; thresholds[ref_len] is ref_len.
    const threshold_table& thresholds = a.thresholds;
    const int64_t highest = a.raised ? int64_t(n) + 1 : n;
    bool bad_threshold = thresholds.offsets[n] != 0;
    for (int64_t e = 0; e < thresholds.escape_count; ++e) {
        const threshold_escape& escape = thresholds.escapes[e];
        bad_threshold |= (escape.position < 0) | (escape.position >= n) |
                         (int64_t(escape.threshold) - escape.position < escaped_offset) | (escape.threshold > highest) |
                         (e > 0 && escape.position <= thresholds.escapes[e - 1].position);
    }
    if (bad_threshold) {
        tally.fault = bad_thresholds;
        return tally;
    }
    // No chain begins from ref_len on.
    if (a.chain_starts[n / 64] >> (n % 64) != 0) {
        tally.fault = bad_chains;
        return tally;
    }
    tally.leaves = mixed(leaf_key(n, n * raised));  // the terminator's own leaf, below the root
    for (uint64_t s = 0; s < a.side_count; ++s) {
        const index_side_slots& side = a.side[s];
        if (side.node >= count) {
            tally.fault = outside;
            return tally;
        }
        const int64_t depth = a.nodes[side.node].depth;
        const node_ref terminator = side.terminator, separator = side.separator;
        const int64_t separator_edge = int64_t(leaf_number(separator)) + depth;
        if ((s > 0 && side.node <= a.side[s - 1].node) || (terminator == no_node && separator == no_node) ||
            (terminator != no_node && (!is_leaf(terminator) || leaf_number(terminator) + depth != n)) ||
            (separator != no_node && (!a.records || separator == 0))) {
            tally.fault = malformed;
            return tally;
        }
        if (separator != no_node && (is_leaf(separator) ? separator_edge >= n : separator >= count)) {
            tally.fault = outside;
            return tally;
        }
        if (terminator != no_node)
            tally.leaves_held += mixed(leaf_key(leaf_number(terminator), n * raised));
        if (separator != no_node && is_leaf(separator))
            tally.leaves_held += mixed(leaf_key(leaf_number(separator), separator_edge * raised));
        if (separator != no_node && !is_leaf(separator))
            tally.nodes_held += mixed(node_key(separator));
    }
    return tally;
}

// Shares of a few million entries: enough to spread over the threads, few
// enough to add up.
constexpr int32_t position_share = 1 << 22;
constexpr uint32_t node_share = 1 << 20;

std::string arrays_fault(const index_arrays& a, int threads)
{
    if (const char* fault = check_text(a))
        return fault;
    if (a.records)
        if (const char* fault = check_segments(a))
            return fault;
    const int64_t position_shares = (int64_t(a.ref_len) + position_share - 1) / position_share;
    const int64_t node_shares = (int64_t(a.node_count) + node_share - 1) / node_share;
    const int64_t shares = 1 + position_shares + node_shares;
    std::vector<share_tally> tallies(static_cast<size_t>(shares));
    std::atomic<int64_t> next{0};
    const int wanted = threads > 0 ? threads : int(std::thread::hardware_concurrency());
    run_on_threads(int(std::min<int64_t>(useful_threads(wanted), shares)), [&](int) {
        for (int64_t k; (k = next++) < shares;) {
            share_tally& tally = tallies[size_t(k)];
            if (k == 0) {
                tally = check_ends(a);
            } else if (k <= position_shares) {
                const int64_t from = (k - 1) * position_share;
                tally = check_positions(a, int32_t(from), int32_t(std::min<int64_t>(from + position_share, a.ref_len)));
            } else {
                const uint64_t from = uint64_t(k - 1 - position_shares) * node_share;
                tally = check_nodes(a, uint32_t(from), uint32_t(std::min<uint64_t>(from + node_share, a.node_count)));
            }
        }
    });
    // Every node but the root and every leaf held by exactly one slot (with
    // where its edge begins, which is the leaf's threshold unless raised).
    share_tally sums;
    for (const share_tally& tally : tallies) {
        if (tally.fault)
            return tally.fault;  // the first in the arrays' order, whatever the threads
        sums.nodes += tally.nodes;
        sums.nodes_held += tally.nodes_held;
        sums.leaves += tally.leaves;
        sums.leaves_held += tally.leaves_held;
    }
    if (sums.nodes_held != sums.nodes)
        return malformed;
    if (sums.leaves_held != sums.leaves)
        return a.raised ? malformed : "its tree and its uniqueness thresholds disagree";
    return "";
}

}  // namespace

std::string index_arrays_fault(const index_arrays& arrays, int threads)
{
    return arrays_fault(arrays, threads);
}


}  // namespace kavo::detail
