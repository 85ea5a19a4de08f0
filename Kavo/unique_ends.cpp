// Leaf i below a node of depth d has its edge from i + d, the threshold. The
// scan link of leaf i is the child of the parent's suffix link in the
// direction of that edge: when it is leaf i + 1, that leaf hangs one symbol
// shallower with the same threshold and the two are one chain, whose exit
// node is the first internal node reached.
//
// The nodes are visited in the order of the table, which follows the text
// more closely than any walk down the tree; the few children kept apart from
// the table are visited from their map. A node's scan link is made from its
// parent's suffix link, so all are made before any replaces its suffix link.
#include "unique_ends.h"

#include "Kavo.h"

#include <new>
#include <vector>

namespace {

// Calls visit(parent, child) for every child of every internal node.
template <class Visit>
void for_each_child(const suffix_tree& tree, Visit visit)
{
    for (node_ref node = 0; node < tree.node_count; ++node)
        for (node_ref child : tree.nodes[node].children)
            if (child != no_node)
                visit(node, child);
    for (const auto& [node, side] : tree.side)
        for (node_ref child : {side.terminator, side.separator})
            if (child != no_node)
                visit(node, child);
}

}  // namespace

void mark_unique_ends(suffix_tree& tree, const unsigned char* text, int32_t ref_len, int32_t* thresholds,
                      unsigned char* chain_start, node_ref* exit_nodes)
{
    std::vector<node_ref> scan_link;
    try {
        scan_link.assign(tree.node_count, 0);
    } catch (const std::bad_alloc&) {
        throw kavo_failure(kavo_failure_kind::not_enough_memory, kavo_message::working_arrays);
    }
    const tree_node* nodes = tree.nodes;
    for_each_child(tree, [&](node_ref parent, node_ref child) {
        const int32_t i = leaf_number(child);
        if (!is_leaf(child) || i == ref_len)
            return;
        const int32_t d = nodes[parent].depth;
        thresholds[i] = i + d;
        // no_node: chained to leaf i + 1, resolved below.
        const node_ref next = d == 0 ? 0 : child_of(tree, nodes[parent].link, text[i + d]);
        exit_nodes[i] = is_leaf(next) ? no_node : next;
    });
    exit_nodes[ref_len] = 0;
    for (int32_t i = ref_len; i-- > 0;)
        if (exit_nodes[i] == no_node)
            exit_nodes[i] = exit_nodes[i + 1];
    for (int32_t i = 0; i < ref_len; ++i)
        chain_start[i] = i == 0 || thresholds[i] > thresholds[i - 1];

    for_each_child(tree, [&](node_ref parent, node_ref child) {
        if (!is_leaf(child))
            scan_link[child] = parent == 0 ? 0 : child_of(tree, nodes[parent].link, text[nodes[child].start]);
    });
    for (node_ref node = 0; node < tree.node_count; ++node)
        tree.nodes[node].link = scan_link[node];
}
