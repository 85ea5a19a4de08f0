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
// replaces its suffix link.
#include "unique_ends.h"

#include "Kavo.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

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
                      unsigned char* chain_start, node_ref* exit_nodes, int threads)
{
    std::vector<node_ref> scan_link;
    try {
        scan_link.assign(tree.node_count, 0);
    } catch (const std::bad_alloc&) {
        throw kavo_failure(kavo_failure_kind::not_enough_memory, kavo_message::working_arrays);
    }
    const tree_node* nodes = tree.nodes;
    auto mark_child = [&](node_ref parent, node_ref child) {
        const node_ref link = nodes[parent].link;
        if (!is_leaf(child)) {
            scan_link[child] = parent == 0 ? 0 : child_of(tree, link, text[nodes[child].start]);
            return;
        }
        const int32_t i = leaf_number(child);
        if (i == ref_len)
            return;
        const int32_t d = nodes[parent].depth;
        thresholds[i] = i + d;
        // no_node: chained to leaf i + 1, resolved below.
        const node_ref next = d == 0 ? 0 : child_of(tree, link, text[i + d]);
        exit_nodes[i] = is_leaf(next) ? no_node : next;
    };
    over_table(tree, threads, [&](node_ref from, node_ref to) { visit_children(tree, from, to, from == 0, mark_child); });
    exit_nodes[ref_len] = 0;
    for (int32_t i = ref_len; i-- > 0;)
        if (exit_nodes[i] == no_node)
            exit_nodes[i] = exit_nodes[i + 1];
    for (int32_t i = 0; i < ref_len; ++i)
        chain_start[i] = i == 0 || thresholds[i] > thresholds[i - 1];
    over_table(tree, threads, [&](node_ref from, node_ref to) {
        for (node_ref node = from; node < to; ++node)
            tree.nodes[node].link = scan_link[node];
    });
}
