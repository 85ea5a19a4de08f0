// Before every step of the walk, the label of the current node v is
// text[k .. p-1]: v lies on the path of suffix k and the cursor p stands just
// past its label. A leaf reached from v is therefore the leaf of suffix k; its
// chain's leaves hang one symbol shallower each, so they share the threshold p,
// and the chain's exit node, entered after the leaf, restores the statement for
// the position after the chain. Every step moves p forward: linear time.
#include "unique_ends.h"

node_ref record_chain(SuffixNode* root, node_ref first_leaf, int32_t ref_len, int32_t* thresholds, int32_t* k,
                      unsigned char* chain_start)
{
    node_ref exit = root[first_leaf].link;
    while (is_leaf(root[exit]))
        exit = root[exit].link;

    unsigned char first = 1;
    for (node_ref leaf = first_leaf; leaf != exit; leaf = root[leaf].link) {
        SuffixNode& node = root[leaf];
        if (leaf_number(node) == ref_len)  // the terminator's leaf closes the last chain
            break;
        thresholds[*k] = node.start;
        chain_start[*k] = first;
        first = 0;
        node.exit_node = exit;
        *k += 1;
    }
    return exit;
}

void mark_unique_ends(SuffixNode* root, unsigned char* chain_start, const unsigned char* text,
                      int32_t* thresholds)
{
    const int32_t ref_len = root[child_of(root, 0, 0)].start;  // the terminator's leaf, a child of the root
    const int32_t leaf_end = ref_len + 1;
    int32_t k = 0;
    int32_t p = 0;
    node_ref v = 0;
    while (text[p] != 0) {
        node_ref c = child_of(root, v, text[p]);
        p += 1;
        if (is_leaf(root[c]))
            c = record_chain(root, c, ref_len, thresholds, &k, chain_start);
        p += edge_end(root[c], leaf_end) - root[c].start - 1;
        v = c;
    }
    // The positions left form the closing run: what remains of the reference
    // also occurs elsewhere in it. v's terminator child is the leaf of suffix k.
    if (k < p)
        record_chain(root, child_of(root, v, 0), ref_len, thresholds, &k, chain_start);
}
