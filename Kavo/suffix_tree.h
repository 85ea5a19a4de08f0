// Suffix tree of the reference, built by McCreight's scheme.
#pragma once

#include "run_control.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

// A node, or an array of child slots, is named by its index in the tree's block
// of cells. 32-bit indexes instead of pointers halve the record.
using node_ref = uint32_t;
constexpr node_ref no_node = 0xFFFFFFFFu;  // an empty slot, an unset link or exit node

// Child slots per non-leaf node, one per symbol code 0 (the terminator) to 4.
constexpr unsigned child_slot_count = 5;

// The code that stands, in a reference read as records, between two stretches
// of nucleotides (a record boundary or letters that are not nucleotides). It is
// a symbol like the others to the tree, but rare, so the children whose edge
// begins with it are kept apart from the slot arrays, by parent node.
constexpr unsigned char reference_separator = 5;
struct separator_slot {
    node_ref child = no_node;
};
using separator_children = std::unordered_map<node_ref, separator_slot>;

// One node. The tree is one heap block of 20-byte cells: cell 0 is the root and
// every other cell holds either a node or the child slots of one node. A leaf
// needs exit_node and no children, any other node the reverse, so the two share
// a word and number tells the kinds apart.
struct SuffixNode {
    int32_t start;       // first symbol of the edge into the node: text[start .. end-1]
    int32_t end;         // one past the edge's last symbol
    int32_t number;      // a leaf's suffix number; internal_number or separator_parent on other nodes
    node_ref link;       // not owning: see build_suffix_tree
    union {
        node_ref exit_node;  // leaves, not owning: the exit node of their leaf chain
        node_ref children;   // other nodes: the cell of their child slots, indexed by symbol code
    };
};
static_assert(sizeof(SuffixNode) == child_slot_count * sizeof(node_ref), "a node and a slot array share a cell");

constexpr int32_t internal_number = -1;
constexpr int32_t separator_parent = -2;  // an internal node that has (or had) a separator child

inline node_ref* child_slots(SuffixNode* root, node_ref children)
{
    return reinterpret_cast<node_ref*>(root + children);
}
inline const node_ref* child_slots(const SuffixNode* root, node_ref children)
{
    return reinterpret_cast<const node_ref*>(root + children);
}
// The child of node whose edge begins with symbol (not a separator), or no_node.
inline node_ref child_of(const SuffixNode* root, node_ref node, unsigned symbol)
{
    return child_slots(root, root[node].children)[symbol];
}

// The same for any symbol of the reference, separators included.
inline node_ref child_of(const SuffixNode* root, const separator_children* separators, node_ref node,
                         unsigned symbol)
{
    if (symbol != reference_separator)
        return child_of(root, node, symbol);
    auto found = separators->find(node);
    return found == separators->end() ? no_node : found->second.child;
}
// The same for a query symbol, which may be one the tree never holds (a
// separator): then no_node.
inline node_ref query_child(const SuffixNode* root, node_ref node, unsigned symbol)
{
    return symbol < child_slot_count ? child_of(root, node, symbol) : no_node;
}
inline bool is_leaf(const SuffixNode& node) { return node.number >= 0; }

// Builds the suffix tree of text[0 .. ref_len] (codes 1 to 4 and
// reference_separator, text[ref_len] the terminator 0, found nowhere earlier)
// and returns its root, the first cell of
// the block. Leaf i spells text[i .. ref_len]; a node's link is the node below
// the image of its parent in the direction of its own edge (the root for children
// of the root); every leaf's exit_node is no_node. Linear time, no recursion.
// The children whose edge begins with a separator go into separators (which
// must be given when the text holds any). The caller frees the tree with
// free_suffix_tree. Throws kavo_failure when memory runs out or cancel is set.
SuffixNode* build_suffix_tree(const unsigned char* text, int32_t ref_len, cancel_flag cancel = nullptr,
                              separator_children* separators = nullptr);

// Releases the tree built by build_suffix_tree; reads no symbol of the text.
void free_suffix_tree(SuffixNode* root);

// The owner of a tree: releases it with free_suffix_tree.
struct tree_release {
    void operator()(SuffixNode* root) const { free_suffix_tree(root); }
};
using suffix_tree_owner = std::unique_ptr<SuffixNode, tree_release>;
