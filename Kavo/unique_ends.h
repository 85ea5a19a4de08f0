// Uniqueness thresholds: per reference position, how far a match must reach to
// be unique in the reference; the leaf chains; each leaf's exit node.
#pragma once

#include "suffix_tree.h"

// Completes the tree built from a text of ref_len symbols, given the cell of
// each suffix's leaf as build_suffix_tree wrote it (ref_len + 1 entries).
// Writes, for every position i below ref_len: thresholds[i], the start of the
// leaf of suffix i (a match from i is unique in the reference exactly when its
// end exceeds it); chain_start[i], 1 where a leaf chain begins, else 0; and the
// exit_node of the leaf of suffix i, the first node that is not a leaf on its
// links. thresholds may be the leaf_cells buffer itself: each entry is read
// before it is overwritten. Linear time; allocates nothing.
void mark_unique_ends(SuffixNode* root, int32_t ref_len, const node_ref* leaf_cells, int32_t* thresholds,
                      unsigned char* chain_start);
