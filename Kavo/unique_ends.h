// Uniqueness thresholds: per reference position, how far a match must reach to
// be unique in the reference; the leaf chains; each leaf's exit node.
#pragma once

#include "suffix_tree.h"

// Completes the tree built from text (ref_len symbols before its terminator).
// Writes, for every position i below ref_len: thresholds[i], the start of the
// edge of leaf i (a match from i is unique in the reference exactly when its
// end exceeds it); chain_start[i], 1 where a leaf chain begins, else 0; and
// exit_nodes[i], the node at which a scan resumes after using leaf i (the first
// internal node on the scan links from it; exit_nodes[ref_len] is the root).
// Then turns every internal node's suffix link into its scan link: the node
// below the image of its parent in the direction of its own edge (the root for
// children of the root). Linear time, shared among threads threads; throws
// kavo_failure when memory for the new links (4 bytes a node) cannot be had.
void mark_unique_ends(suffix_tree& tree, const unsigned char* text, int32_t ref_len, int32_t* thresholds,
                      unsigned char* chain_start, node_ref* exit_nodes, int threads = 1);
