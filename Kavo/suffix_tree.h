// Suffix tree of the reference, built by McCreight's scheme.
#pragma once

#include "run_control.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

// A node, or an array of child slots, is named by its index in the tree's block
// of cells. 32-bit indexes instead of pointers halve the record.
using node_ref = uint32_t;
constexpr node_ref no_node = 0xFFFFFFFFu;  // an empty slot, an unset link or exit node

// Child slots per non-leaf node, one per nucleotide code 1 to 4.
constexpr unsigned child_slot_count = 4;

// The code that stands, in a reference read as records, between two stretches
// of nucleotides (a record boundary or letters that are not nucleotides).
constexpr unsigned char reference_separator = 5;

// The children whose edge begins with the terminator (0) or a separator are
// rare: a handful of nodes have one. They are kept apart from the slot arrays,
// by the cell of their parent's slot array, so that they move with the array
// when an edge is split.
struct side_slots {
    node_ref terminator = no_node;
    node_ref separator = no_node;
};
using side_children = std::unordered_map<node_ref, side_slots>;

// One node. The tree is one heap block of 16-byte cells: cell 0 is the root,
// cell 1 holds the tree's side_children, and every other cell holds either a
// node or the four child slots of one node. A leaf needs neither an edge end
// (every leaf edge runs to the end of the text) nor children, an internal node
// no number and no exit node, so they share words.
struct SuffixNode {
    int32_t start;  // first symbol of the edge into the node: text[start .. end-1]
    int32_t end;    // one past the edge's last symbol; on a leaf ~number (negative)
    node_ref link;  // not owning: see build_suffix_tree
    union {
        node_ref exit_node;  // leaves, not owning: the exit node of their leaf chain
        node_ref children;   // other nodes: the cell of their child slots, indexed by code - 1
    };
};
static_assert(sizeof(SuffixNode) == child_slot_count * sizeof(node_ref), "a node and a slot array share a cell");
static_assert(sizeof(side_children*) <= sizeof(SuffixNode), "cell 1 holds the side children");

inline bool is_leaf(const SuffixNode& node) { return node.end < 0; }
// A leaf's suffix number.
inline int32_t leaf_number(const SuffixNode& node) { return ~node.end; }
// The end of node's edge; leaf_end is ref_len + 1, where every leaf edge ends.
inline int32_t edge_end(const SuffixNode& node, int32_t leaf_end) { return node.end < 0 ? leaf_end : node.end; }

inline node_ref* child_slots(SuffixNode* root, node_ref children)
{
    return reinterpret_cast<node_ref*>(root + children);
}
inline const node_ref* child_slots(const SuffixNode* root, node_ref children)
{
    return reinterpret_cast<const node_ref*>(root + children);
}
inline const side_children& side_children_of(const SuffixNode* root)
{
    const side_children* side;
    std::memcpy(&side, root + 1, sizeof side);
    return *side;
}
// The child of node whose edge begins with symbol (the terminator, a
// nucleotide or a separator), or no_node.
inline node_ref child_of(const SuffixNode* root, node_ref node, unsigned symbol)
{
    if (symbol - 1 < child_slot_count)
        return child_slots(root, root[node].children)[symbol - 1];
    const side_children& side = side_children_of(root);
    auto found = side.find(root[node].children);
    if (found == side.end())
        return no_node;
    return symbol == 0 ? found->second.terminator : found->second.separator;
}
// The same for a query symbol, a nucleotide or a symbol the tree never holds
// (a separator, whose child is then no_node).
inline node_ref query_child(const SuffixNode* root, node_ref node, unsigned symbol)
{
    return symbol - 1 < child_slot_count ? child_slots(root, root[node].children)[symbol - 1] : no_node;
}

// Builds the suffix tree of text[0 .. ref_len] (codes 1 to 4 and
// reference_separator, text[ref_len] the terminator 0, found nowhere earlier)
// and returns its root, the first cell of
// the block. Leaf i spells text[i .. ref_len]; a node's link is the node below
// the image of its parent in the direction of its own edge (the root for children
// of the root); every leaf's exit_node is no_node. Linear time, no recursion.
// When leaf_cells is given (ref_len + 1 entries), leaf_cells[i] receives the
// cell of the leaf of suffix i. The caller frees the tree with
// free_suffix_tree. Throws kavo_failure when memory runs out or the run is
// cancelled; reports the share of the text built to control.
SuffixNode* build_suffix_tree(const unsigned char* text, int32_t ref_len, stage_control* control = nullptr,
                              node_ref* leaf_cells = nullptr);

// Releases the tree built by build_suffix_tree; reads no symbol of the text.
void free_suffix_tree(SuffixNode* root);

// The owner of a tree: releases it with free_suffix_tree.
struct tree_release {
    void operator()(SuffixNode* root) const { free_suffix_tree(root); }
};
using suffix_tree_owner = std::unique_ptr<SuffixNode, tree_release>;
