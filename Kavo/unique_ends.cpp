// Leaf i below a node of depth d has its edge from i + d, the threshold. The
// child of the parent's suffix link in the direction of that edge is, when it
// is leaf i + 1, a leaf one symbol shallower with the same threshold: the two
// are one chain, and a scan that used leaf i goes on to the next leaf of the
// chain without comparing a symbol (query_scan.cpp). Leaf i + 1 lies there
// exactly when its threshold is that of leaf i: else its threshold is
// greater. So the chain starts are read off the thresholds alone.
//
// The nodes are visited in the order of the table, which follows the text
// more closely than any walk down the tree, in shares on several threads; the
// few children kept apart from the table are visited from their map.
#include "unique_ends.h"

#include <algorithm>
#include <atomic>

namespace kavo::detail {

namespace {

// Calls visit(parent, child) for every child of the internal nodes from .. to-1,
// and with side, for every child kept apart from the table.
template <class Visit>
void visit_children(const suffix_tree& tree, node_ref from, node_ref to, bool side, Visit visit)
{
    for (node_ref node = from; node < to; ++node)
        for (node_ref child : tree.nodes[node].children)
            if (child != no_node)
                visit(node, child);
    if (side)
        for (const auto& [node, slots] : tree.side)
            for (node_ref child : {slots.terminator, slots.separator})
                if (child != no_node)
                    visit(node, child);
}

// Runs work(from, to) over shares of count items, of at least 64 Ki, on up
// to threads threads.
template <class Work>
void over_shares(uint64_t count, int threads, Work work)
{
    const int shares = int(std::min<int64_t>(useful_threads(threads), int64_t(count >> 16) + 1));
    const uint64_t share = count / uint64_t(shares) + 1;
    std::atomic<int> next_share{0};
    run_on_threads(shares, [&](int) {
        for (int k; (k = next_share++) < shares;)
            work(std::min(count, share * uint64_t(k)), std::min(count, share * uint64_t(k + 1)));
    });
}

}  // namespace

void mark_unique_ends(const suffix_tree& tree, int32_t ref_len, int32_t* thresholds, uint64_t* chain_starts,
                      int threads)
{
    const tree_node* nodes = tree.nodes;
    // Every child has one parent, so the shares write apart.
    auto end_leaf = [&](node_ref parent, node_ref child) {
        if (is_leaf(child) && leaf_number(child) != ref_len)
            thresholds[leaf_number(child)] = leaf_number(child) + nodes[parent].depth;
    };
    over_shares(tree.node_count, threads, [&](uint64_t from, uint64_t to) {
        visit_children(tree, node_ref(from), node_ref(to), from == 0, end_leaf);
    });
    over_shares(uint64_t(chain_start_words(ref_len)), threads, [&](uint64_t from, uint64_t to) {
        for (uint64_t w = from; w < to; ++w) {
            uint64_t word = 0;
            const int64_t first = int64_t(w) * 64;
            const int64_t last = std::min<int64_t>(first + 64, ref_len);
            for (int64_t i = first; i < last; ++i)
                word |= uint64_t(i == 0 || thresholds[i] > thresholds[i - 1]) << (i - first);
            chain_starts[w] = word;
        }
    });
}

}  // namespace kavo::detail
