// A leaf's link is the leaf of the next suffix exactly when that leaf hangs one
// symbol shallower, so that their edges start at the same text position: leaf
// chains are the runs of equal thresholds. Going from the last suffix to the
// first, the exit node of a leaf is its link, or the exit node of the leaf
// that link names. The leaves are visited by suffix number through leaf_cells
// rather than by walking down the tree: leaves were made in that order, so the
// cells are visited almost in memory order and the walk costs no cache miss
// per node.
#include "unique_ends.h"

void mark_unique_ends(SuffixNode* root, int32_t ref_len, const node_ref* leaf_cells, int32_t* thresholds,
                      unsigned char* chain_start)
{
    for (int32_t i = ref_len; i-- > 0;) {
        SuffixNode& leaf = root[leaf_cells[i]];
        const node_ref link = leaf.link;
        const SuffixNode& next = root[link];
        if (!is_leaf(next))
            leaf.exit_node = link;
        else if (leaf_number(next) == ref_len)  // the terminator's leaf, which links to the root
            leaf.exit_node = next.link;
        else
            leaf.exit_node = next.exit_node;
        thresholds[i] = leaf.start;
    }
    for (int32_t i = 0; i < ref_len; ++i)
        chain_start[i] = i == 0 || thresholds[i] > thresholds[i - 1];
}
