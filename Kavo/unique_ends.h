// Uniqueness thresholds: per reference position, how far a match must reach to
// be unique in the reference; the leaf chains; each leaf's exit node.
#pragma once

#include "suffix_tree.h"

namespace kavo::detail {

// An entry of the exit nodes: the node, with chain_start_mark where a leaf
// chain begins (exit nodes are internal nodes, so the leaf tag is free).
constexpr node_ref chain_start_mark = leaf_tag;
inline node_ref exit_node(node_ref entry) { return entry & ~chain_start_mark; }
inline bool chain_begins(node_ref entry) { return (entry & chain_start_mark) != 0; }

// Completes the tree built from text (ref_len symbols before its terminator).
// Writes, for every position i below ref_len: thresholds[i], the start of the
// edge of leaf i (a match from i is unique in the reference exactly when its
// end exceeds it); and exit_nodes[i], the node at which a scan resumes after
// using leaf i (the first internal node on the scan links from it), marked
// where a leaf chain begins; exit_nodes[ref_len] is the root, unmarked.
// Then turns every internal node's suffix link into its scan link: the node
// below the image of its parent in the direction of its own edge (the root for
// children of the root). Linear time, shared among threads threads; takes no
// memory besides its arguments.
void mark_unique_ends(suffix_tree& tree, const unsigned char* text, int32_t ref_len, int32_t* thresholds,
                      node_ref* exit_nodes, int threads = 1);

}  // namespace kavo::detail
