// At the start of every step there is a query position J, the start of the
// match being extended: the label of v's parent is query[J .. q-1] and v's edge
// begins with query[q], at depth q - J. A match stopping inside an internal
// node's edge occurs at least twice in the reference, so J has no unique hit
// and the scan link leads on to J + 1, one symbol shallower. A match ending in
// a leaf is unique; the leaves after it in its chain give the hits of J + 1,
// J + 2, ... with the same end, so record_match enters them all and the leaf's
// exit node resumes after them. Every query position is dealt with once, in
// increasing order. Leaves are not stored: a leaf's edge starts at its number
// plus the depth the scan stands at.
//
// When the scan moves on from J to a later start J' through a link or an exit
// node, query[J' .. q-1] is already known to occur in the reference, on the
// path it is about to walk again: those symbols are skipped, not compared
// again, so long matches between similar genomes cost no more than short ones.
//
// On several threads the query starts are cut into pieces. A piece starts its
// match afresh at its first start and enters a chain's hits only for the
// starts inside it: the hit of the first start of the next piece is found
// again there, with the same end. Each span then receives exactly the hits it
// receives in one pass, and its greatest and second greatest ends do not
// depend on their order; spans are locked in blocks while one is entered.
#include "query_scan.h"

#include "Kavo.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The index of the first byte in which two words loaded from memory differ.
int32_t first_differing_byte(uint64_t diff)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(diff) / 8;
    else
        return std::countl_zero(diff) / 8;
}

// The first position after i where a leaf chain begins, or ref_len.
int32_t chain_end(const unsigned char* chain_start, int32_t i, int32_t ref_len)
{
    int32_t k = i + 1;
    while (k < ref_len && chain_start[k] == 0)
        ++k;
    return k;
}

// One lock per block of spans: blocks of 64 make contention rare and cost a
// byte per 64 positions.
constexpr int lock_shift = 6;

struct span_locks {
    explicit span_locks(int32_t ref_len) : held(new std::atomic<uint8_t>[(size_t(ref_len) >> lock_shift) + 1]()) {}
    void lock(int32_t block)
    {
        while (held[size_t(block)].exchange(1, std::memory_order_acquire))
            while (held[size_t(block)].load(std::memory_order_relaxed))
                ;
    }
    void unlock(int32_t block) { held[size_t(block)].store(0, std::memory_order_release); }
    std::unique_ptr<std::atomic<uint8_t>[]> held;
};

// record_match for spans that other threads enter at the same time. Equal
// ends keep the earliest start, as one pass in query order does.
void record_match_locked(MatchSpan* spans, int32_t a, int32_t pos, int32_t b, const unsigned char* chain_start,
                         int32_t* match_start, int32_t pos_end, span_locks& locks)
{
    int32_t block = pos >> lock_shift;
    locks.lock(block);
    for (;;) {
        MatchSpan& span = spans[pos];
        if (b <= span.threshold)
            break;
        const int32_t r = span.reach;
        span.threshold = b <= r ? b : r;
        const int32_t start = a - b + pos;
        if (b > r || (b == r && start < match_start[pos]))
            match_start[pos] = start;
        if (b > r)
            span.reach = b;
        pos += 1;
        if (pos == pos_end || chain_start[pos] != 0)
            break;
        if (pos >> lock_shift != block) {
            locks.unlock(block);
            block = pos >> lock_shift;
            locks.lock(block);
        }
    }
    locks.unlock(block);
}

// What the pieces of one scan share: how far they are, and whether one failed.
struct piece_progress {
    stage_control* control = nullptr;  // the caller's; reports only from its thread
    std::atomic<int64_t> done{0};      // query starts of the finished pieces
    std::atomic<bool> stop{false};
};

// Scans the query starts first .. last-1; with locks, other pieces run at once.
void scan_piece(const scan_reference& ref, const unsigned char* query, int32_t first, int32_t last,
                int32_t* match_start, MatchSpan* spans, span_locks* locks, piece_progress& progress, bool reports)
{
    const suffix_tree& tree = *ref.tree;
    const tree_node* nodes = tree.nodes;
    const int32_t ref_len = ref.ref_len;
    int32_t q = first;
    int32_t known_end = first;  // the match being extended is known to reach this far
    node_ref v = query_child(tree, 0, query[first]);
    int32_t top = 0;  // the depth at which v's edge begins; the root's one-symbol edge begins at -1
    if (v == no_node) {
        v = 0;
        top = -1;
    }
    uint32_t until_check = cancel_check_interval;
    while (query[q] != 0 && q - top < last) {
        if (--until_check == 0) {
            until_check = cancel_check_interval;
            if (progress.stop.load(std::memory_order_relaxed))
                return;
            if (reports)
                check_stage(progress.control, progress.done.load(std::memory_order_relaxed) + (q - top - first));
            else if (progress.control)
                check_cancel(progress.control->cancel);
        }
        const int32_t s = q;
        const bool leaf = is_leaf(v);
        const int32_t start = leaf ? leaf_number(v) + top : nodes[v].start;
        const int32_t end = leaf ? ref_len + 1 : nodes[v].start + nodes[v].depth - top;
        const bool full = match_edge(start, end, &q, ref.text, query, known_end);
        if (q > known_end)
            known_end = q;
        if (leaf) {
            const int32_t i = leaf_number(v);
            const int64_t starts_left = int64_t(last) - (s - top);
            const int32_t pos_end = int32_t(std::min<int64_t>(ref_len, i + starts_left));
            if (locks)
                record_match_locked(spans, q, i, start + (q - s), ref.chain_start, match_start, pos_end, *locks);
            else
                record_match(spans, q, i, start + (q - s), ref.chain_start, match_start, pos_end);
            v = ref.exit_nodes[i];
            top = v == 0 ? -1 : start - chain_end(ref.chain_start, i, ref_len);
            q = s;
            continue;
        }
        if (full) {
            node_ref next = query_child(tree, v, query[q]);
            if (next != no_node) {
                top = nodes[v].depth;
                v = next;
                continue;
            }
            if (v == 0)  // query[q] occurs nowhere in the reference: the next step passes over it
                continue;
        }
        v = nodes[v].link;
        top -= 1;
        q = s;
    }
}

int32_t piece_length_for(int32_t query_len, scan_plan plan)
{
    if (plan.piece_length > 0)
        return plan.piece_length;
    // Several pieces per thread even out their speeds; pieces of at least
    // 64 Ki starts keep the matches cut at their ends a negligible share.
    const int64_t wanted = int64_t(query_len) / (int64_t(plan.threads) * 8) + 1;
    return int32_t(std::max<int64_t>(wanted, 1 << 16));
}

}  // namespace

bool match_edge(int32_t start, int32_t end, int32_t* q, const unsigned char* text, const unsigned char* query,
                int32_t known_end)
{
    int32_t i = start + 1;
    int32_t at = *q + 1;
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

void record_match(MatchSpan* spans, int32_t a, int32_t pos, int32_t b, const unsigned char* chain_start,
                  int32_t* match_start, int32_t pos_end)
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
        if (pos == pos_end || chain_start[pos] != 0 || b <= spans[pos].threshold)
            return;
    }
}

void scan_query(const scan_reference& reference, const unsigned char* query, int32_t query_len, int32_t* match_start,
                MatchSpan* spans, stage_control* control, scan_plan plan)
{
    piece_progress progress;
    progress.control = control;
    const int32_t piece_length = piece_length_for(query_len, plan);
    const int32_t pieces = query_len / piece_length + (query_len % piece_length != 0);
    if (pieces <= 1) {
        scan_piece(reference, query, 0, query_len, match_start, spans, nullptr, progress, true);
        return;
    }
    span_locks locks(reference.ref_len);
    std::atomic<int32_t> next_piece{0};
    std::vector<std::exception_ptr> failures(size_t(std::max(plan.threads, 1)));
    auto scan_pieces = [&](int t) {
        try {
            for (int32_t p; !progress.stop && (p = next_piece++) < pieces;) {
                const int32_t first = p * piece_length;
                const int32_t last = int32_t(std::min<int64_t>(query_len, int64_t(first) + piece_length));
                scan_piece(reference, query, first, last, match_start, spans, &locks, progress, t == 0);
                progress.done += last - first;
            }
        } catch (...) {
            failures[size_t(t)] = std::current_exception();
            progress.stop = true;
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (int t = 1; t < plan.threads; ++t)
            helpers.emplace_back(scan_pieces, t);
    } catch (const std::system_error&) {
        // Fewer threads than asked: the ones running take the remaining pieces.
    }
    scan_pieces(0);
    for (auto& helper : helpers)
        helper.join();
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}
