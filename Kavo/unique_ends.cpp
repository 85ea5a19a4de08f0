// Leaf i below a node of depth d has its edge from i + d, the threshold. The
// scan link of leaf i is the child of the parent's suffix link in the
// direction of that edge: when it is leaf i + 1, that leaf hangs one symbol
// shallower with the same threshold and the two are one chain, whose exit
// node is the first internal node reached.
//
// The nodes are visited in the order of the table, which follows the text
// more closely than any walk down the tree, in shares on several threads; the
// few children kept apart from the table are visited from their map. A node's
// scan link is made from its parent's suffix link, so all are made before any
// replaces its suffix link; they wait in the thresholds, which the leaves fill
// only afterwards, so marking takes no memory of its own.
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

// Runs work(from, to) over shares of the table, of at least 64 Ki nodes, on
// up to threads threads. Every child has one parent, so the shares write apart.
template <class Work>
void over_table(const suffix_tree& tree, int threads, Work work)
{
    const uint32_t count = tree.node_count;
    const int shares = int(std::min<int64_t>(useful_threads(threads), (int64_t{count} >> 16) + 1));
    const uint32_t share = count / uint32_t(shares) + 1;
    std::atomic<int> next_share{0};
    run_on_threads(shares, [&](int) {
        for (int k; (k = next_share++) < shares;)
            work(node_ref(std::min<uint64_t>(count, uint64_t(share) * k)),
                 node_ref(std::min<uint64_t>(count, uint64_t(share) * (k + 1))));
    });
}

}  // namespace

void mark_unique_ends(suffix_tree& tree, const unsigned char* text, int32_t ref_len, int32_t* thresholds,
                      node_ref* exit_nodes, int threads)
{
    const tree_node* nodes = tree.nodes;
    // First the scan links, made from the suffix links, and the leaves' exit
    // nodes. Every internal node but the root has an index below ref_len, so
    // the thresholds hold the scan links until every one is made.
    auto link_child = [&](node_ref parent, node_ref child) {
        const node_ref link = nodes[parent].link;
        if (!is_leaf(child)) {
            thresholds[child] = int32_t(parent == 0 ? 0 : child_of(tree, link, text[nodes[child].start]));
            return;
        }
        const int32_t i = leaf_number(child);
        if (i == ref_len)
            return;
        const int32_t d = nodes[parent].depth;
        // no_node: chained to leaf i + 1, resolved below.
        const node_ref next = d == 0 ? 0 : child_of(tree, link, text[i + d]);
        exit_nodes[i] = is_leaf(next) ? no_node : next;
    };
    over_table(tree, threads, [&](node_ref from, node_ref to) { visit_children(tree, from, to, from == 0, link_child); });
    over_table(tree, threads, [&](node_ref from, node_ref to) {
        for (node_ref node = std::max<node_ref>(from, 1); node < to; ++node)
            tree.nodes[node].link = node_ref(thresholds[node]);
    });
    auto end_leaf = [&](node_ref parent, node_ref child) {
        if (is_leaf(child) && leaf_number(child) != ref_len)
            thresholds[leaf_number(child)] = leaf_number(child) + nodes[parent].depth;
    };
    over_table(tree, threads, [&](node_ref from, node_ref to) { visit_children(tree, from, to, from == 0, end_leaf); });
    exit_nodes[ref_len] = 0;
    for (int32_t i = ref_len; i-- > 0;)
        if (exit_nodes[i] == no_node)
            exit_nodes[i] = exit_nodes[i + 1];
    for (int32_t i = 0; i < ref_len; ++i)
        if (i == 0 || thresholds[i] > thresholds[i - 1])
            exit_nodes[i] |= chain_start_mark;
}

}  // namespace kavo::detail
