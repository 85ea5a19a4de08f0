// Checks of a finished suffix tree against its definition, shared by the tree tests.
#pragma once

#include "suffix_tree.h"

#include <string>
#include <vector>

using namespace kavo::detail;

namespace kavo_test {

struct TreeShape {
    std::vector<node_ref> parent;       // per internal node; no_node for the root
    std::vector<int32_t> depth;         // per internal node: string depth at its lower end
    std::vector<int32_t> head;          // per internal node: a suffix whose path passes through it
    std::vector<node_ref> leaf_parent;  // per suffix number: the node its leaf hangs from
    int internal_count = 0;
    int leaf_count = 0;                 // leaves reached, each suffix counted once
};

// Walks the tree from the root; records parents, depths, heads and leaves.
inline TreeShape walk_tree(const suffix_tree& tree, int32_t ref_len)
{
    TreeShape shape;
    shape.parent.assign(tree.node_count, no_node);
    shape.depth.assign(tree.node_count, 0);
    shape.head.assign(tree.node_count, -1);
    shape.leaf_parent.assign(size_t(ref_len) + 1, no_node);
    std::vector<node_ref> order{0};
    for (size_t k = 0; k < order.size(); ++k) {
        const node_ref node = order[k];
        ++shape.internal_count;
        for (unsigned c = 0; c <= reference_separator; ++c) {
            const node_ref child = child_of(tree, node, c);
            if (child == no_node)
                continue;
            if (is_leaf(child)) {
                const int32_t number = leaf_number(child);
                if (number <= ref_len && shape.leaf_parent[size_t(number)] == no_node) {
                    shape.leaf_parent[size_t(number)] = node;
                    ++shape.leaf_count;
                }
                continue;
            }
            if (child >= tree.node_count || shape.parent[child] != no_node || child == 0)
                continue;  // reported by check_tree as a missing or shared node
            shape.parent[child] = node;
            shape.depth[child] = tree.nodes[child].depth;
            order.push_back(child);
        }
    }
    // A head for every node: the suffix of any leaf below it.
    for (int32_t i = 0; i <= ref_len; ++i)
        for (node_ref a = shape.leaf_parent[size_t(i)]; a != no_node && shape.head[a] < 0; a = shape.parent[a])
            shape.head[a] = i;
    return shape;
}

// The internal node whose path label is text[from .. to), or no_node.
inline node_ref locate(const suffix_tree& tree, const TreeShape& shape, const unsigned char* text, int32_t from,
                       int32_t to)
{
    node_ref v = 0;
    int32_t at = from;
    while (at < to) {
        const node_ref c = child_of(tree, v, text[at]);
        if (c == no_node || is_leaf(c))
            return no_node;
        const int32_t end = tree.nodes[c].start + tree.nodes[c].depth - shape.depth[v];
        for (int32_t k = tree.nodes[c].start; k < end && at < to; ++k, ++at)
            if (text[k] != text[at])
                return no_node;
        if (shape.depth[c] != at - from)
            return no_node;  // the label ends inside an edge
        v = c;
    }
    return v;
}

// Every property a tree promises as build_suffix_tree returns it; returns
// the first one broken, or "".
inline std::string check_tree(const suffix_tree& tree, const unsigned char* text, int32_t ref_len)
{
    auto fail = [](const std::string& what, node_ref node) { return what + " (node " + std::to_string(node) + ")"; };
    const tree_node* nodes = tree.nodes;
    if (tree.node_count == 0 || nodes[0].start != 0 || nodes[0].depth != 0 || nodes[0].link != 0)
        return fail("root fields", 0);
    TreeShape shape = walk_tree(tree, ref_len);
    if (shape.internal_count != int(tree.node_count))
        return "internal nodes reached " + std::to_string(shape.internal_count) + " of " +
               std::to_string(tree.node_count);
    if (shape.leaf_count != ref_len + 1)
        return "leaf count " + std::to_string(shape.leaf_count);
    for (node_ref node = 0; node < tree.node_count; ++node) {
        int children = 0;
        for (unsigned c = 0; c <= reference_separator; ++c) {
            const node_ref child = child_of(tree, node, c);
            if (child == no_node)
                continue;
            ++children;
            const int32_t start = is_leaf(child) ? leaf_number(child) + shape.depth[node] : nodes[child].start;
            if (text[start] != c)
                return fail("slot differs from first edge symbol", node);
            if (c == 0 && !is_leaf(child))
                return fail("slot 0 holds an internal node", node);
        }
        const bool lone_root = node == 0 && ref_len == 0;  // the root of an empty text holds one leaf
        if (lone_root ? children != 1 : children < 2)
            return fail("too few children", node);
        if (node == 0)
            continue;
        const int32_t parent_depth = shape.depth[shape.parent[node]];
        const int32_t end = nodes[node].start + nodes[node].depth - parent_depth;
        if (nodes[node].depth <= parent_depth)
            return fail("empty edge", node);
        // The edge continues the label of the parent along the head's suffix.
        const int32_t head = shape.head[node];
        const int32_t from = head + parent_depth;
        for (int32_t k = nodes[node].start; k < end; ++k)
            if (text[k] != text[from + (k - nodes[node].start)] || text[k] == 0)
                return fail("edge does not spell the head's suffix", node);
        // The suffix link: the label without its first symbol.
        const node_ref expected = locate(tree, shape, text, head + 1, head + shape.depth[node]);
        if (expected != no_node && shape.depth[expected] != shape.depth[node] - 1)
            return fail("suffix link not one shorter", node);
        if (nodes[node].link != expected)
            return fail("link", node);
    }
    // Each leaf hangs where its suffix parts from every other.
    for (int32_t i = 0; i <= ref_len; ++i) {
        const node_ref parent = shape.leaf_parent[size_t(i)];
        const int32_t d = shape.depth[parent];
        if (parent != 0 && locate(tree, shape, text, i, i + d) != parent)
            return "leaf " + std::to_string(i) + " hangs off its path";
    }
    return "";
}

}  // namespace kavo_test
