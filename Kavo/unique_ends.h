// Uniqueness thresholds: per reference position, how far a match must reach to
// be unique in the reference; the leaf chains; each leaf's exit node.
#pragma once

#include "suffix_tree.h"

// One linear walk over the tree built from text. Writes, for every position i
// below ref_len (the terminator's position in text): thresholds[i], the start of
// the leaf of suffix i (a match from i is unique in the reference exactly when
// its end exceeds it); chain_start[i], 1 where a leaf chain begins, else 0; and
// the exit_node of the leaf of suffix i. Both arrays hold ref_len entries and
// belong to the caller. Allocates nothing.
void mark_unique_ends(SuffixNode* root, unsigned char* chain_start, const unsigned char* text,
                      int32_t* thresholds);

// Records the leaf chain that begins with first_leaf at position *k and the
// positions after it, advances *k past them and returns the chain's exit node.
// The terminator's own leaf is never recorded.
node_ref record_chain(SuffixNode* root, node_ref first_leaf, int32_t ref_len, int32_t* thresholds, int32_t* k,
                      unsigned char* chain_start);
