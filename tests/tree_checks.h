// Checks of a finished suffix tree against its definition, shared by the tree tests.
#pragma once

#include "suffix_tree.h"

#include <string>
#include <vector>

namespace kavo_test {

struct TreeShape {
    std::vector<node_ref> parent;    // per cell; no_node for the root and for slot arrays
    std::vector<int32_t> depth;      // string depth at the node's lower end
    std::vector<node_ref> leaf_of;   // leaf of each suffix number
    int internal_count = 0;
};

// Walks the tree from the root; records parents, depths and leaves.
inline TreeShape walk_tree(const SuffixNode* root, int32_t ref_len)
{
    TreeShape shape;
    shape.leaf_of.assign(ref_len + 1, no_node);
    std::vector<node_ref> stack{0};
    auto note = [&](node_ref node, node_ref parent, int32_t depth) {
        if (shape.parent.size() <= node) {
            shape.parent.resize(node + 1, no_node);
            shape.depth.resize(node + 1, 0);
        }
        shape.parent[node] = parent;
        shape.depth[node] = depth;
    };
    note(0, no_node, 0);
    while (!stack.empty()) {
        node_ref node = stack.back();
        stack.pop_back();
        const SuffixNode& n = root[node];
        if (is_leaf(n)) {
            if (leaf_number(n) >= 0 && leaf_number(n) <= ref_len)
                shape.leaf_of[leaf_number(n)] = node;
            continue;
        }
        ++shape.internal_count;
        for (unsigned c = 0; c <= reference_separator; ++c) {
            node_ref child = child_of(root, node, c);
            if (child == no_node)
                continue;
            note(child, node, shape.depth[node] + edge_end(root[child], ref_len + 1) - root[child].start);
            stack.push_back(child);
        }
    }
    return shape;
}

// Every property a finished tree promises; returns the first one broken, or "".
inline std::string check_tree(const SuffixNode* root, const unsigned char* text, int32_t ref_len)
{
    auto fail = [](const std::string& what, node_ref node) {
        return what + " (cell " + std::to_string(node) + ")";
    };
    TreeShape shape = walk_tree(root, ref_len);
    if (root[0].start != 0 || root[0].end != 1 || root[0].link != 0)
        return fail("root fields", 0);

    // Locates the node whose path label is text[from .. to), or no_node.
    auto locate = [&](int32_t from, int32_t to) -> node_ref {
        node_ref v = 0;
        int32_t at = from;
        while (at < to) {
            node_ref c = child_of(root, v, text[at]);
            if (c == no_node)
                return no_node;
            for (int32_t k = root[c].start; k < edge_end(root[c], ref_len + 1) && at < to; ++k, ++at)
                if (text[k] != text[at])
                    return no_node;
            if (shape.depth[c] != at - from)
                return no_node;  // the label ends inside an edge
            v = c;
        }
        return v;
    };

    int leaves = 0;
    for (node_ref node = 0; node < shape.parent.size(); ++node) {
        if (node != 0 && shape.parent[node] == no_node)
            continue;  // not a node reached from the root (a slot array)
        const SuffixNode& n = root[node];
        if (is_leaf(n) && n.exit_node != no_node)
            return fail("exit_node set", node);
        if (!is_leaf(n)) {
            int children = 0;
            for (unsigned c = 0; c <= reference_separator; ++c)
                if (node_ref slot = child_of(root, node, c); slot != no_node) {
                    ++children;
                    const SuffixNode& child = root[slot];
                    if (text[child.start] != c)
                        return fail("slot differs from first edge symbol", slot);
                    if (c == 0 && !(is_leaf(child) && child.start == ref_len))
                        return fail("slot 0 holds more than a terminator leaf", slot);
                }
            bool lone_root = node == 0 && ref_len == 0;  // the root of an empty text holds one leaf
            if (lone_root ? children != 1 : children < 2)
                return fail("too few children", node);
            if (node != 0)
                for (int32_t k = n.start; k < n.end; ++k)
                    if (text[k] == 0)
                        return fail("terminator on an internal edge", node);
        }
        if (node == 0)
            continue;
        if (edge_end(n, ref_len + 1) - n.start < 1)
            return fail("empty edge", node);
        node_ref parent = shape.parent[node];
        if (is_leaf(n)) {
            ++leaves;
            if (n.start != leaf_number(n) + shape.depth[parent])
                return fail("leaf fields", node);
            // The path from the root spells the suffix.
            for (node_ref a = node; a != 0; a = shape.parent[a]) {
                const SuffixNode& edge = root[a];
                int32_t label_at = leaf_number(n) + shape.depth[shape.parent[a]];
                for (int32_t k = edge.start; k < edge_end(edge, ref_len + 1); ++k)
                    if (text[k] != text[label_at + (k - edge.start)])
                        return fail("path does not spell the suffix", node);
            }
        }
        // The link: below the image of the parent, in the direction of the edge.
        node_ref expected = 0;
        if (parent != 0) {
            const SuffixNode& y = root[parent];
            int32_t label_start = y.start - shape.depth[shape.parent[parent]];
            node_ref image = locate(label_start + 1, y.end);
            if (image == no_node || is_leaf(root[image]))
                return fail("no node for the parent's image", node);
            expected = child_of(root, image, text[n.start]);
        }
        if (n.link != expected)
            return fail("link", node);
    }
    if (leaves != ref_len + 1)
        return "leaf count " + std::to_string(leaves);
    for (int32_t i = 0; i <= ref_len; ++i)
        if (shape.leaf_of[i] == no_node)
            return "no leaf for suffix " + std::to_string(i);
    return "";
}

}  // namespace kavo_test
