// Suffix tree of the reference, built by McCreight's scheme, in a compact
// layout: leaves are not stored (a reference to a leaf is its suffix number
// with a tag bit), and the internal nodes live in one table with their four
// nucleotide children inline.
#pragma once

#include "run_control.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace kavo::detail {

// A child or a link: the index of an internal node in the tree's table (the
// root is 0), or leaf_tag | the suffix number of a leaf.
using node_ref = uint32_t;
constexpr node_ref no_node = 0xFFFFFFFFu;  // an empty slot or an unset link
constexpr node_ref leaf_tag = 0x80000000u;

inline bool is_leaf(node_ref ref) { return (ref & leaf_tag) != 0; }
inline node_ref leaf_ref(int32_t number) { return leaf_tag | node_ref(number); }
inline int32_t leaf_number(node_ref ref) { return int32_t(ref & ~leaf_tag); }

// Child slots per internal node, one per nucleotide code 1 to 4.
constexpr unsigned child_slot_count = 4;

// The code that stands, in a reference read as records, between two stretches
// of nucleotides (a record boundary or letters that are not nucleotides).
constexpr unsigned char reference_separator = 5;

// An internal node or the root: 28 bytes. Its edge spells text[start ..
// start + depth - parent's depth - 1], so that a split, which cuts an edge,
// changes only the start of the lower node. A leaf's edge starts at its suffix
// number plus its parent's depth and runs to the terminator. The root has
// start 0 and depth 0 and stands below a virtual parent of depth -1: its edge
// is one symbol long, the symbol a scan passes over when it matches nothing.
struct tree_node {
    int32_t start;
    int32_t depth;  // the length of the node's path label
    node_ref link;  // see build_suffix_tree and mark_unique_ends
    node_ref children[child_slot_count];  // indexed by code - 1
};

// The children whose edge begins with the terminator (0) or a separator are
// rare: they are kept apart from the table, by their parent's index.
struct side_slots {
    node_ref terminator = no_node;
    node_ref separator = no_node;
};
using side_children = std::unordered_map<node_ref, side_slots>;

struct suffix_tree {
    tree_node* nodes = nullptr;  // nodes[0] is the root, linked to itself
    uint32_t node_count = 0;
    side_children side;
};

// Asks for both cache lines the internal node may straddle.
inline void prefetch_node(const tree_node* nodes, node_ref node)
{
    const char* at = reinterpret_cast<const char*>(nodes + node);
    __builtin_prefetch(at);
    __builtin_prefetch(at + sizeof(tree_node) - 1);
}

// The child of node whose edge begins with symbol (the terminator, a
// nucleotide or a separator), or no_node.
inline node_ref child_of(const suffix_tree& tree, node_ref node, unsigned symbol)
{
    if (symbol - 1 < child_slot_count)
        return tree.nodes[node].children[symbol - 1];
    auto found = tree.side.find(node);
    if (found == tree.side.end())
        return no_node;
    return symbol == 0 ? found->second.terminator : found->second.separator;
}
// The same for a query symbol, a nucleotide or a symbol the tree never holds
// (a separator, whose child is then no_node).
inline node_ref query_child(const suffix_tree& tree, node_ref node, unsigned symbol)
{
    return symbol - 1 < child_slot_count ? tree.nodes[node].children[symbol - 1] : no_node;
}

// Builds the suffix tree of text[0 .. ref_len] (codes 1 to 4 and
// reference_separator, text[ref_len] the terminator 0, found nowhere earlier).
// Leaf i spells text[i .. ref_len]; every internal node's link is its suffix
// link, the node whose path label is its own without the first symbol (the
// root for nodes one symbol deep). Linear time, no recursion. The caller frees
// the tree with free_suffix_tree. Throws kavo_failure when memory runs out or
// the run is cancelled; reports the share of the text built to control.
suffix_tree* build_suffix_tree(const unsigned char* text, int32_t ref_len, stage_control* control = nullptr);

// Releases the tree built by build_suffix_tree; reads no symbol of the text.
void free_suffix_tree(suffix_tree* tree);

// The owner of a tree: releases it with free_suffix_tree.
struct tree_release {
    void operator()(suffix_tree* tree) const { free_suffix_tree(tree); }
};
using suffix_tree_owner = std::unique_ptr<suffix_tree, tree_release>;

}  // namespace kavo::detail
