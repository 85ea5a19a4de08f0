// At the start of every step there is a query position J, the start of the
// match being extended: the label of v's parent is query[J .. q-1] and v's edge
// begins with query[q], at depth q - J. A match stopping inside an internal
// node's edge occurs at least twice in the reference, so J has no unique hit;
// the match of J + 1 goes on below the suffix link of v's parent, in the
// direction of v's edge, one symbol shallower. A match that ends where an
// internal node does, with no child to go on, goes on from that node's own
// suffix link (every suffix of a string found twice is found twice too). A
// match ending in a leaf is unique; the leaves after it in its chain give the
// hits of J + 1, J + 2, ... with the same end, so the hit is entered along
// the chain, and the scan resumes below the first internal node the chain
// leads to: after leaf i below a node p of depth d comes the child of p's
// suffix link in the direction of text[i + d], leaf i + 1 below a node of
// depth d - 1 while the chain goes on. Every query position of a piece is
// dealt with once, in increasing order. Leaves are not stored: a leaf's edge
// starts at its number plus the depth the scan stands at.
//
// When the scan moves on from J to a later start J' through a link, query[J'
// .. q-1] is already known to occur in the reference, on the path it is about
// to walk again: those symbols are skipped, not compared again, so long
// matches between similar genomes cost no more than short ones.
//
// Every step goes down an edge matched whole, which holds a symbol at least,
// or moves J on; a match never passes the query's terminator. So a walk
// ends, and reads only inside the text, on any node table whose indexes lie
// inside it: the depths a walk stands at are its own count, not the table's,
// and where an edge would not fit the text or a child the walk expects is
// missing, which the build's tree never does, the walk gives up J. A table
// forged into an index file (its indexes are checked when it is opened,
// index_check.cpp) can make a scan wrong, but cannot make it read outside its
// arrays or loop.
//
// The query starts are cut into pieces, which each thread scans several at a
// time (their walks interleaved, see scan_cursor) and several threads at
// once. A piece starts its match afresh at its first start and enters a
// chain's hits only for the starts inside it: the hit of the first start of
// the next piece is found again there, with the same end. Each span then
// receives exactly the hits it receives in one pass over the whole query, and
// its greatest and second greatest ends do not depend on their order; with
// several threads, raised thresholds are raised atomically, and collected
// hits go to each thread's own list.
//
// A hit is entered along its chain only while it can still matter: while its
// end passes the threshold of the position (a string that occurs twice in the
// reference, or in a sequence whose hits raised the threshold, occurs twice
// from every later position of it too) and, when hits are collected, while it
// is at least the shortest length asked for.
#include "query_scan.h"

#include "Kavo.h"
#include "unique_ends.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <vector>

namespace kavo::detail {

namespace {

// The index of the first byte in which two words loaded from memory differ.
int64_t first_differing_byte(uint64_t diff)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(diff) / 8;
    else
        return std::countl_zero(diff) / 8;
}

// What the pieces of one scan share: the next piece to take, how far they
// are, and whether one failed.
struct piece_progress {
    stage_control* control = nullptr;  // the caller's; reports only from its thread
    int64_t done_before = 0;
    int64_t query_len = 0;
    int64_t piece_length = 0;
    std::atomic<int64_t> next_piece{0};
    std::atomic<int64_t> done{0};  // query starts of the finished pieces
    std::atomic<bool> stop{false};
};

// What a cursor does next: read v's edge, compare it with the query, or look
// up a child of the node a link led to.
enum class cursor_step : unsigned char { read_edge, compare, follow_link };

// Why a link was followed, which says what the child looked up is.
enum class link_reason : unsigned char {
    mismatch,  // the match stopped inside v's edge: the child in the direction of that edge
    no_child,  // the match ended at a node with no child for query[q]: at's child for it, or at's link
    chain,     // a leaf was used: the next leaf of its chain, or the node the chain leads to
};

// One piece being scanned: the state of the loop described above, between
// two steps. A step is cut at each memory access that is likely to miss the
// cache (a node, then the text of its edge and the leaf's threshold, or the
// node a link leads to): the access is prefetched, and the other cursors of
// the thread take their turn meanwhile.
struct scan_cursor {
    int64_t first, last;  // the query starts of the piece
    int64_t q;
    int64_t known_end;    // the match being extended is known to reach this far
    int32_t top;          // the depth at which v's edge begins (the root's edge: -1); following a link, at's
    node_ref v;
    node_ref parent_link; // the suffix link of v's parent
    node_ref at;          // following a link: the node it led to
    int32_t start, end;   // v's edge, once read
    cursor_step step;
    link_reason reason;
    unsigned char symbol; // following a link after a mismatch or along a chain: the direction of the child
    bool edge_fits;       // the edge lies inside the text, as the build's tree has it wherever a walk stands
    int64_t last_run;     // collecting: this cursor's latest run in its thread's list, or -1
};

// Walks of independent pieces interleaved in one thread, so that their cache
// misses overlap: enough of them for the links a walk follows one after
// another along a chain (with 8, a 50 Mbp reference scans a few percent slower).
constexpr int cursors_per_thread = 16;

// What the hits of a scan go into: thresholds raised in place, or runs
// collected into a list per thread.
struct hit_target {
    threshold_raising* raised = nullptr;   // raising: the thresholds raised
    threshold_table thresholds;            // collecting: the thresholds a hit must pass
    int32_t shortest = 1;                  // collecting: the fewest symbols a hit must hold
    std::vector<std::vector<hit_run>>* lists = nullptr;  // collecting: one per thread
};

struct scan_work {
    const scan_reference& ref;
    const unsigned char* query;
    hit_target target;
};

// Raises the thresholds of pos and of the following positions of its leaf
// chain, before pos_end, to b. Thresholds only grow, so a value read before
// another thread raises it is at worst too low, and the loop goes on.
void raise_along_chain(const scan_work& w, int32_t pos, int32_t b, int32_t pos_end)
{
    while (raise_threshold(*w.target.raised, pos, b))
        if (++pos == pos_end || chain_begins(w.ref.chain_starts, pos))
            break;
}

// Collects the hit ending at a in the query and at b in the reference, at
// pos and the following positions of its chain, before pos_end, into the
// list of thread t: joined to the cursor's latest run when it goes on along
// the same diagonal with the same end.
void collect_along_chain(const scan_work& w, scan_cursor& c, int t, int64_t a, int32_t pos, int32_t b,
                         int32_t pos_end)
{
    const int32_t end = std::min(b, w.ref.ref_len);
    const int32_t limit = int32_t(std::min<int64_t>(pos_end, int64_t(end) - w.target.shortest + 1));
    int32_t p = pos;
    while (p < limit && end > threshold_at(w.target.thresholds, p))
        if (++p == limit || chain_begins(w.ref.chain_starts, p))
            break;
    if (p == pos)
        return;
    const int64_t offset = a - b;
    std::vector<hit_run>& list = (*w.target.lists)[size_t(t)];
    for (int32_t at = pos; at < p;) {
        hit_run* last = c.last_run >= 0 ? &list[size_t(c.last_run)] : nullptr;
        if (last && last->from + hit_count(*last) == at && hit_offset(*last) == offset && last->end == end &&
            hit_count(*last) < longest_hit_run) {
            const int32_t more = std::min(p - at, longest_hit_run - hit_count(*last));
            last->offset_count += uint64_t(more);
            at += more;
        } else {
            const int32_t count = std::min(p - at, longest_hit_run);
            c.last_run = int64_t(list.size());
            list.push_back(make_hit_run(offset, at, count, end));
            at += count;
        }
    }
}

// v's edge is read next.
void go_down(const scan_work& w, scan_cursor& c)
{
    c.step = cursor_step::read_edge;
    if (!is_leaf(c.v))
        prefetch_node(w.ref.tree->nodes, c.v);
}

// The root's edge, of the one symbol a scan passes over when it matches
// nothing, is read next: J is then q + 1.
void to_root(scan_cursor& c)
{
    c.v = 0;
    c.top = -1;
    c.step = cursor_step::read_edge;
}

// Only a node table that is not the build's puts an edge outside the text
// where a walk stands, or lacks a child the walk expects (an index opened
// checks the table's indexes, not every edge against every path): the match
// from this start is given up, and the walk goes on from the next, at the root.
void give_up(scan_cursor& c)
{
    c.q -= c.top;
    to_root(c);
}

// What following a link reads of node at: its child in the direction of
// symbol and its own link, most often on one cache line of the two a node
// may cross.
void prefetch_link_step(const scan_work& w, node_ref at, unsigned symbol)
{
    const tree_node& node = w.ref.tree->nodes[at];
    __builtin_prefetch(&node.link);
    if (symbol - 1 < child_slot_count)
        __builtin_prefetch(&node.children[symbol - 1]);
}

// The node at is followed next, for reason, with symbol the direction of
// the child then looked up.
void follow(const scan_work& w, scan_cursor& c, node_ref at, link_reason reason, unsigned char symbol)
{
    c.at = at;
    c.reason = reason;
    c.symbol = symbol;
    c.step = cursor_step::follow_link;
    prefetch_link_step(w, at, symbol);
}

void follow_link(const scan_work& w, scan_cursor& c);

bool take_piece(const scan_work& w, piece_progress& progress, scan_cursor& c)
{
    const int64_t p = progress.stop.load(std::memory_order_relaxed) ? -1 : progress.next_piece++;
    if (p < 0 || p * progress.piece_length >= progress.query_len)
        return false;
    c.first = p * progress.piece_length;
    c.last = std::min(progress.query_len, c.first + progress.piece_length);
    c.q = c.first;
    c.known_end = c.first;
    c.last_run = -1;
    c.parent_link = 0;  // the root's
    c.v = query_child(*w.ref.tree, 0, w.query[c.first]);
    c.top = 0;
    if (c.v == no_node)
        to_root(c);
    else
        go_down(w, c);
    return true;
}

bool piece_done(const scan_work& w, const scan_cursor& c) { return w.query[c.q] == 0 || c.q - c.top >= c.last; }

// The first part of a step: v's edge, and a prefetch of what the comparison reads.
void read_edge(const scan_work& w, scan_cursor& c)
{
    const int32_t ref_len = w.ref.ref_len;
    if (is_leaf(c.v)) {
        const int32_t i = leaf_number(c.v);
        // A leaf's edge begins with a nucleotide, before the terminator.
        const int64_t start = int64_t(i) + c.top;
        c.edge_fits = start >= 0 && start < ref_len;
        c.start = int32_t(start);
        c.end = ref_len + 1;
        __builtin_prefetch((w.target.raised ? w.target.raised->offsets : w.target.thresholds.offsets) + i);
        __builtin_prefetch(w.ref.chain_starts + (i >> 6));
        // The leaf's chain goes on below its parent's link, read right after
        // the comparison: the chains are what a scan of a similar genome
        // mostly walks.
        if (c.top > 0)
            prefetch_node(w.ref.tree->nodes, c.parent_link);
    } else {
        // An internal node's edge holds a symbol at least, before the
        // terminator (the root's, of one symbol, even in an empty text).
        const tree_node& node = w.ref.tree->nodes[c.v];
        const int64_t end = int64_t(node.start) + node.depth - c.top;
        c.edge_fits = end > node.start && end <= std::max(ref_len, 1);
        c.start = node.start;
        c.end = int32_t(end);
    }
    if (c.edge_fits && c.known_end - (c.q + 1) < c.end - (c.start + 1))  // some of the edge is still to compare
        __builtin_prefetch(w.ref.text + c.start + (c.known_end > c.q + 1 ? c.known_end - c.q : 1));
    c.step = cursor_step::compare;
}

// The second part: the edge compared with the query, the hit entered, the
// next node chosen and prefetched.
void compare_edge(const scan_work& w, scan_cursor& c, int t)
{
    const scan_reference& ref = w.ref;
    c.step = cursor_step::read_edge;
    if (!c.edge_fits) {
        give_up(c);
        return;
    }
    const int64_t s = c.q;
    const bool full = match_edge(c.start, c.end, &c.q, ref.text, w.query, c.known_end);
    // Never past the query's terminator: the terminators match only at the
    // reference's end, so a later skip over it could only come from a tree
    // that is not this text's, and would lead the comparisons past the query.
    if (c.q > c.known_end && w.query[c.q - 1] != 0)
        c.known_end = c.q;
    if (is_leaf(c.v)) {
        const int32_t i = leaf_number(c.v);
        const int64_t starts_left = c.last - (s - c.top);
        const int32_t pos_end = int32_t(std::min<int64_t>(ref.ref_len, i + starts_left));
        const int32_t b = c.start + int32_t(c.q - s);
        if (w.target.raised)
            raise_along_chain(w, i, b, pos_end);
        else
            collect_along_chain(w, c, t, c.q, i, b, pos_end);
        c.q = s;
        if (c.top <= 0) {  // below the root: the chain ends, at the root
            to_root(c);
            return;
        }
        c.at = c.parent_link;  // fetched with the leaf's edge
        c.reason = link_reason::chain;
        c.symbol = ref.text[c.start];
        follow_link(w, c);
        return;
    }
    if (full) {
        const unsigned symbol = w.query[c.q];
        const node_ref next = query_child(*ref.tree, c.v, symbol);
        if (next != no_node) {
            const tree_node& node = ref.tree->nodes[c.v];
            c.top = node.depth;
            c.parent_link = node.link;
            c.v = next;
            go_down(w, c);
            return;
        }
        if (c.v == 0)  // query[q] occurs nowhere in the reference: the next step passes over it
            return;
        const tree_node& node = ref.tree->nodes[c.v];
        // No node has a child for a symbol that is not a nucleotide: every
        // start up to it has its match end here, found twice.
        if (symbol - 1 >= child_slot_count) {
            to_root(c);
            return;
        }
        c.top = node.depth - 1;
        follow(w, c, node.link, link_reason::no_child, static_cast<unsigned char>(symbol));
        return;
    }
    c.q = s;
    if (c.top <= 0) {  // below the root: the root's suffix link is itself, one symbol shorter is the root's edge
        to_root(c);
        return;
    }
    c.top -= 1;
    follow(w, c, c.parent_link, link_reason::mismatch, w.query[s]);
}

// A link followed: the child of the node it led to, or, along a chain or
// with no child, the next link.
void follow_link(const scan_work& w, scan_cursor& c)
{
    const tree_node& node = w.ref.tree->nodes[c.at];
    const node_ref child = query_child(*w.ref.tree, c.at, c.symbol);
    if (c.reason == link_reason::chain)
        c.top -= 1;  // at lies one symbol above the leaf's parent
    if (child != no_node && !(c.reason == link_reason::chain && is_leaf(child))) {
        c.v = child;
        c.parent_link = node.link;
        go_down(w, c);
        return;
    }
    switch (c.reason) {
    case link_reason::mismatch:
        give_up(c);
        return;
    case link_reason::no_child:
        if (c.top <= 0) {
            to_root(c);
            return;
        }
        c.top -= 1;
        break;
    case link_reason::chain:
        // The next leaf of the chain, whose hit was entered with the leaf's.
        if (child == no_node) {
            give_up(c);
            return;
        }
        if (c.q - c.top >= c.last) {  // its start lies past the piece, which is done
            c.step = cursor_step::read_edge;
            return;
        }
        if (c.top <= 0) {
            to_root(c);
            return;
        }
        break;
    }
    follow(w, c, node.link, c.reason, c.symbol);
}

// Thread t takes pieces until none is left, scanning up to cursors_per_thread at once.
void scan_pieces(const scan_work& w, piece_progress& progress, int t)
{
    scan_cursor cursors[cursors_per_thread];
    int active = 0;
    while (active < cursors_per_thread && take_piece(w, progress, cursors[active]))
        ++active;
    uint32_t until_check = cancel_check_interval;
    while (active > 0) {
        for (int k = 0; k < active; ++k) {
            scan_cursor& c = cursors[k];
            if (c.step == cursor_step::compare) {
                compare_edge(w, c, t);
                continue;
            }
            if (c.step == cursor_step::follow_link) {
                follow_link(w, c);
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
            if (t == 0 && done > 0)
                check_stage(progress.control, progress.done_before + done);
            else if (progress.control)
                check_cancel(progress.control->cancel);
        }
    }
}

int64_t piece_length_for(int64_t query_len, scan_plan plan)
{
    if (plan.piece_length > 0)
        return plan.piece_length;
    // Four pieces per cursor even out their speeds; pieces of at least 4 Ki
    // starts keep the matches cut at their ends a negligible share.
    const int64_t wanted = query_len / (int64_t(std::max(plan.threads, 1)) * cursors_per_thread * 4) + 1;
    return std::max<int64_t>(wanted, 1 << 12);
}

// No more threads than pieces.
int threads_for(int64_t query_len, int64_t piece_length, scan_plan plan)
{
    const int64_t pieces = (query_len + piece_length - 1) / piece_length;
    return int(std::clamp<int64_t>(useful_threads(plan.threads), 1, std::max<int64_t>(pieces, 1)));
}

// Scans the query on threads threads into target.
void scan(const scan_reference& reference, const unsigned char* query, int64_t query_len, const hit_target& target,
          int threads, int64_t piece_length, stage_control* control, int64_t done_before)
{
    piece_progress progress;
    progress.control = control;
    progress.done_before = done_before;
    progress.query_len = query_len;
    progress.piece_length = piece_length;
    const scan_work work{reference, query, target};
    std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
    auto scan_thread = [&](int t) {
        try {
            scan_pieces(work, progress, t);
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

}  // namespace

bool match_edge(int32_t start, int32_t end, int64_t* q, const unsigned char* text, const unsigned char* query,
                int64_t known_end)
{
    int32_t i = start + 1;
    int64_t at = *q + 1;
    if (known_end > at) {  // these symbols are known to lie on the path: skip them
        const int32_t skip = int32_t(std::min<int64_t>(known_end - at, end - i));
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
            *q = at + first_differing_byte(diff);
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

void raise_thresholds(const scan_reference& reference, const unsigned char* query, int64_t query_len,
                      threshold_raising& thresholds, stage_control* control, scan_plan plan)
{
    const int64_t piece_length = piece_length_for(query_len, plan);
    const int threads = threads_for(query_len, piece_length, plan);
    hit_target target;
    target.raised = &thresholds;
    scan(reference, query, query_len, target, threads, piece_length, control, plan.done_before);
}

std::vector<hit_run> collect_hits(const scan_reference& reference, const unsigned char* query, int64_t query_len,
                                  const threshold_table& thresholds, int32_t shortest, stage_control* control,
                                  scan_plan plan)
{
    const int64_t piece_length = piece_length_for(query_len, plan);
    const int threads = threads_for(query_len, piece_length, plan);
    std::vector<std::vector<hit_run>> lists(static_cast<size_t>(threads));
    hit_target target;
    target.thresholds = thresholds;
    target.shortest = std::max(shortest, 1);
    target.lists = &lists;
    scan(reference, query, query_len, target, threads, piece_length, control, plan.done_before);
    std::vector<hit_run> hits = std::move(lists[0]);
    for (size_t t = 1; t < lists.size(); ++t) {
        hits.insert(hits.end(), lists[t].begin(), lists[t].end());
        std::vector<hit_run>().swap(lists[t]);
    }
    std::sort(hits.begin(), hits.end(), hit_run_before);
    return hits;
}

}  // namespace kavo::detail
