// At the start of every step there is a query position J, the start of the
// match being extended: the label of v's parent is query[J .. q-1] and v's edge
// begins with query[q], at depth q - J. A match stopping inside an internal
// node's edge occurs at least twice in the reference, so J has no unique hit
// and the scan link leads on to J + 1, one symbol shallower. A match ending in
// a leaf is unique; the leaves after it in its chain give the hits of J + 1,
// J + 2, ... with the same end, so record_match enters them all and the leaf's
// exit node resumes after them. Every query position of a piece is dealt with
// once, in increasing order. Leaves are not stored: a leaf's edge starts at its number
// plus the depth the scan stands at.
//
// When the scan moves on from J to a later start J' through a link or an exit
// node, query[J' .. q-1] is already known to occur in the reference, on the
// path it is about to walk again: those symbols are skipped, not compared
// again, so long matches between similar genomes cost no more than short ones.
//
// The query starts are cut into pieces, which each thread scans several at a
// time (their walks interleaved, see scan_cursor) and several threads at
// once. A piece starts its match afresh at its first start and enters a
// chain's hits only for the starts inside it: the hit of the first start of
// the next piece is found again there, with the same end. Each span then
// receives exactly the hits it receives in one pass over the whole query, and
// its greatest and second greatest ends do not depend on their order; with
// several threads, spans are locked in blocks while a hit is entered.
#include "query_scan.h"

#include "Kavo.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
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

// record_match, with spans locked in blocks when other threads enter hits at
// the same time (locks not null). Hits come out of query order when pieces
// interleave, so equal ends keep the earliest start, as one pass in query
// order does.
void enter_hits(MatchSpan* spans, int32_t a, int32_t pos, int32_t b, const unsigned char* chain_start,
                int32_t* match_start, int32_t pos_end, span_locks* locks)
{
    int32_t block = pos >> lock_shift;
    if (locks)
        locks->lock(block);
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
        if (locks && pos >> lock_shift != block) {
            locks->unlock(block);
            block = pos >> lock_shift;
            locks->lock(block);
        }
    }
    if (locks)
        locks->unlock(block);
}

// What the pieces of one scan share: the next piece to take, how far they
// are, and whether one failed.
struct piece_progress {
    stage_control* control = nullptr;  // the caller's; reports only from its thread
    int32_t query_len = 0;
    int32_t piece_length = 0;
    std::atomic<int32_t> next_piece{0};
    std::atomic<int64_t> done{0};  // query starts of the finished pieces
    std::atomic<bool> stop{false};
};

// One piece being scanned: the state of the loop described above, between
// two steps. A step is cut in two at each memory access that is likely to
// miss the cache (the node, then the text of its edge and the leaf's span):
// the access is prefetched, and the other cursors of the thread take their
// turn meanwhile.
struct scan_cursor {
    int32_t first, last;  // the query starts of the piece
    int32_t q;
    int32_t top;          // the depth at which v's edge begins; the root's one-symbol edge begins at -1
    int32_t known_end;    // the match being extended is known to reach this far
    node_ref v;
    int32_t start, end;   // v's edge, once read
    bool edge_read;
};

// Walks of independent pieces interleaved in one thread, so that their cache
// misses overlap.
constexpr int cursors_per_thread = 8;

struct scan_work {
    const scan_reference& ref;
    const unsigned char* query;
    int32_t* match_start;
    MatchSpan* spans;
    span_locks* locks;  // null when the thread scans alone
};

void prefetch_node(const scan_work& w, const scan_cursor& c)
{
    if (!is_leaf(c.v)) {
        const char* at = reinterpret_cast<const char*>(w.ref.tree->nodes + c.v);
        __builtin_prefetch(at);
        __builtin_prefetch(at + sizeof(tree_node) - 1);
    }
}

bool take_piece(const scan_work& w, piece_progress& progress, scan_cursor& c)
{
    const int32_t p = progress.stop.load(std::memory_order_relaxed) ? -1 : progress.next_piece++;
    if (p < 0 || int64_t(p) * progress.piece_length >= progress.query_len)
        return false;
    c.first = p * progress.piece_length;
    c.last = int32_t(std::min<int64_t>(progress.query_len, int64_t(c.first) + progress.piece_length));
    c.q = c.first;
    c.known_end = c.first;
    c.v = query_child(*w.ref.tree, 0, w.query[c.first]);
    c.top = 0;
    if (c.v == no_node) {
        c.v = 0;
        c.top = -1;
    }
    c.edge_read = false;
    prefetch_node(w, c);
    return true;
}

bool piece_done(const scan_work& w, const scan_cursor& c) { return w.query[c.q] == 0 || c.q - c.top >= c.last; }

// The first half of a step: v's edge, and a prefetch of what the second half reads.
void read_edge(const scan_work& w, scan_cursor& c)
{
    if (is_leaf(c.v)) {
        const int32_t i = leaf_number(c.v);
        c.start = i + c.top;
        c.end = w.ref.ref_len + 1;
        __builtin_prefetch(w.spans + i);
        __builtin_prefetch(w.ref.exit_nodes + i);
    } else {
        const tree_node& node = w.ref.tree->nodes[c.v];
        c.start = node.start;
        c.end = node.start + node.depth - c.top;
    }
    if (c.known_end - (c.q + 1) < c.end - (c.start + 1))  // some of the edge is still to compare
        __builtin_prefetch(w.ref.text + c.start + (c.known_end > c.q + 1 ? c.known_end - c.q : 1));
    c.edge_read = true;
}

// The second half: the edge compared with the query, the hit entered, the
// next node chosen and prefetched.
void advance(const scan_work& w, scan_cursor& c)
{
    const scan_reference& ref = w.ref;
    const int32_t s = c.q;
    const bool full = match_edge(c.start, c.end, &c.q, ref.text, w.query, c.known_end);
    if (c.q > c.known_end)
        c.known_end = c.q;
    c.edge_read = false;
    if (is_leaf(c.v)) {
        const int32_t i = leaf_number(c.v);
        const int64_t starts_left = int64_t(c.last) - (s - c.top);
        const int32_t pos_end = int32_t(std::min<int64_t>(ref.ref_len, i + starts_left));
        const int32_t b = c.start + (c.q - s);
        enter_hits(w.spans, c.q, i, b, ref.chain_start, w.match_start, pos_end, w.locks);
        c.v = ref.exit_nodes[i];
        c.top = c.v == 0 ? -1 : c.start - chain_end(ref.chain_start, i, ref.ref_len);
        c.q = s;
        prefetch_node(w, c);
        return;
    }
    if (full) {
        const node_ref next = query_child(*ref.tree, c.v, w.query[c.q]);
        if (next != no_node) {
            c.top = ref.tree->nodes[c.v].depth;
            c.v = next;
            prefetch_node(w, c);
            return;
        }
        if (c.v == 0)  // query[q] occurs nowhere in the reference: the next step passes over it
            return;
    }
    c.v = ref.tree->nodes[c.v].link;
    c.top -= 1;
    c.q = s;
    prefetch_node(w, c);
}

// Takes pieces until none is left, scanning up to cursors_per_thread at once.
void scan_pieces(const scan_work& w, piece_progress& progress, bool reports)
{
    scan_cursor cursors[cursors_per_thread];
    int active = 0;
    while (active < cursors_per_thread && take_piece(w, progress, cursors[active]))
        ++active;
    uint32_t until_check = cancel_check_interval;
    while (active > 0) {
        for (int k = 0; k < active; ++k) {
            scan_cursor& c = cursors[k];
            if (c.edge_read) {
                advance(w, c);
                continue;
            }
            if (!piece_done(w, c)) {
                read_edge(w, c);
                continue;
            }
            progress.done += c.last - c.first;
            if (!take_piece(w, progress, c)) {
                c = cursors[--active];
                --k;
            }
        }
        if (--until_check == 0) {
            until_check = cancel_check_interval;
            if (progress.stop.load(std::memory_order_relaxed))
                return;
            // A share of 0 would read as the stage beginning again.
            const int64_t done = progress.done.load(std::memory_order_relaxed);
            if (reports && done > 0)
                check_stage(progress.control, done);
            else if (progress.control)
                check_cancel(progress.control->cancel);
        }
    }
}

int32_t piece_length_for(int32_t query_len, scan_plan plan)
{
    if (plan.piece_length > 0)
        return plan.piece_length;
    // Four pieces per cursor even out their speeds; pieces of at least 4 Ki
    // starts keep the matches cut at their ends a negligible share.
    const int64_t wanted = int64_t(query_len) / (int64_t(std::max(plan.threads, 1)) * cursors_per_thread * 4) + 1;
    return int32_t(std::max<int64_t>(wanted, 1 << 12));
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
    enter_hits(spans, a, pos, b, chain_start, match_start, pos_end, nullptr);
}

void scan_query(const scan_reference& reference, const unsigned char* query, int32_t query_len, int32_t* match_start,
                MatchSpan* spans, stage_control* control, scan_plan plan)
{
    piece_progress progress;
    progress.control = control;
    progress.query_len = query_len;
    progress.piece_length = piece_length_for(query_len, plan);
    // No more threads than pieces.
    const int64_t pieces = (int64_t(query_len) + progress.piece_length - 1) / progress.piece_length;
    const int threads = int(std::clamp<int64_t>(useful_threads(plan.threads), 1, std::max<int64_t>(pieces, 1)));
    std::unique_ptr<span_locks> locks;
    if (threads > 1)
        locks = std::make_unique<span_locks>(reference.ref_len);
    const scan_work work{reference, query, match_start, spans, locks.get()};
    std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
    auto scan_thread = [&](int t) {
        try {
            scan_pieces(work, progress, t == 0);
        } catch (...) {
            failures[size_t(t)] = std::current_exception();
            progress.stop = true;
        }
    };
    run_on_threads(threads, scan_thread);
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}
