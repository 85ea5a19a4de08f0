// McCreight, "A space-economical suffix tree construction algorithm", J. ACM 23(2), 1976.
//
// Suffixes are inserted in the order 0, 1, ..., ref_len. Suffix i leaves the
// tree built so far at its head, the deepest node on its path; the head of
// suffix i + 1 lies at least one symbol shallower than the head of suffix i
// ends, on the path of the same label without its first symbol. So the build
// goes from the head's parent through its suffix link, rescans the rest of the
// head's label by edge lengths alone (comparing no symbol), and scans on from
// there symbol by symbol. Rescans and scans are bounded linearly in total.
//
// A leaf is only a tagged suffix number: its edge starts at the number plus
// its parent's depth, which the builder knows wherever it stands. A split
// inserts a new node above the child whose edge is cut; the child keeps its
// index and depth (and a leaf its number), only its edge starts lower.
//
// The build is a chain of dependent cache misses: the parent's suffix link,
// the child below it, the text of the child's edge. Each step therefore asks
// early for what the next step is likely to read first: the suffix link of
// the node it stands on (the next head's parent is most often this node) and,
// once that has arrived, the child below it by the same symbol (where the
// next rescan goes). A wrong guess costs only a prefetch.
#include "suffix_tree.h"

#include "Kavo.h"
#include "memory_blocks.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kavo::detail {

namespace {

// Builder state. One record per build, so builds on several threads never meet.
struct tree_builder {
    suffix_tree* tree = nullptr;
    uint32_t capacity = 0;
    const unsigned char* text = nullptr;
    int32_t ref_len = 0;
};

[[noreturn]] void out_of_memory()
{
    throw kavo_failure(kavo_failure_kind::not_enough_memory, "Not enough memory for the suffix tree\n");
}

node_ref new_node(tree_builder& b, int32_t start, int32_t depth)
{
    suffix_tree& tree = *b.tree;
    if (tree.node_count == b.capacity) {  // only when the first reservation was refused
        uint64_t larger = uint64_t{b.capacity} + b.capacity / 2 + 1024;
        if (larger >= leaf_tag)
            larger = leaf_tag - 1;
        if (larger <= b.capacity)
            out_of_memory();
        void* grown = realloc(tree.nodes, larger * sizeof(tree_node));
        if (!grown)
            out_of_memory();
        tree.nodes = static_cast<tree_node*>(grown);
        b.capacity = uint32_t(larger);
    }
    const node_ref node = tree.node_count++;
    tree.nodes[node] = tree_node{start, depth, no_node, {no_node, no_node, no_node, no_node}};
    return node;
}

// Kept out of line, so that the table's slots, taken at every step, inline.
[[gnu::noinline]] node_ref& side_slot(tree_builder& b, node_ref node, unsigned symbol)
{
    side_slots& side = b.tree->side[node];
    return symbol == 0 ? side.terminator : side.separator;
}

inline node_ref& slot(tree_builder& b, node_ref node, unsigned symbol)
{
    if (symbol - 1 < child_slot_count) [[likely]]
        return b.tree->nodes[node].children[symbol - 1];
    return side_slot(b, node, symbol);
}

// The edge of child, hanging below a node of depth parent_depth.
int32_t edge_start(const tree_builder& b, node_ref child, int32_t parent_depth)
{
    return is_leaf(child) ? leaf_number(child) + parent_depth : b.tree->nodes[child].start;
}
int32_t node_depth(const tree_builder& b, node_ref child)
{
    return is_leaf(child) ? b.ref_len + 1 - leaf_number(child) : b.tree->nodes[child].depth;
}

// Cuts the edge of child, below parent at depth parent_depth, at depth: a new
// node takes the upper piece and child's place. symbol is the edge's first,
// which the caller chose child by: reading it again from the text could miss
// the cache. Returns the new node.
node_ref split_edge(tree_builder& b, node_ref parent, int32_t parent_depth, node_ref child, unsigned symbol,
                    int32_t depth)
{
    const int32_t start = edge_start(b, child, parent_depth);
    const int32_t cut = start + (depth - parent_depth);
    const node_ref upper = new_node(b, start, depth);
    slot(b, parent, symbol) = upper;
    if (!is_leaf(child))
        b.tree->nodes[child].start = cut;
    slot(b, upper, b.text[cut]) = child;
    return upper;
}

// The next step, should node (not the root) become the parent of the head,
// rescans from node's suffix link by the same symbol: the child there is
// fetched now, while this step still waits for its own text. link was
// prefetched a miss earlier.
inline void prefetch_next_rescan(const tree_builder& b, node_ref node, node_ref link, unsigned symbol)
{
    if (node == 0 || link == no_node || symbol - 1 >= child_slot_count)
        return;
    const node_ref next = b.tree->nodes[link].children[symbol - 1];
    if (next != no_node && !is_leaf(next))
        prefetch_node(b.tree->nodes, next);
}

// Where the build stands: a node and its depth, with its parent and theirs.
struct tree_place {
    node_ref node;
    int32_t depth;
    node_ref parent;
    int32_t parent_depth;
};

// The head of the suffix inserted last, and whether its link is still to be set.
struct head_state {
    tree_place head{0, 0, no_node, 0};
    bool needs_link = false;
};

// From place, compares suffix i with the tree symbol by symbol, hangs leaf i
// where they part (splitting an edge when that is inside one) and makes that
// node the head.
void scan_and_hang(tree_builder& b, int32_t i, tree_place at, head_state& state)
{
    const unsigned char* text = b.text;
    for (;;) {
        const unsigned symbol = text[i + at.depth];
        const node_ref link = b.tree->nodes[at.node].link;
        prefetch_node(b.tree->nodes, link);
        const node_ref child = slot(b, at.node, symbol);
        if (child == no_node) {
            slot(b, at.node, symbol) = leaf_ref(i);
            state = head_state{at, false};
            return;
        }
        const int32_t start = edge_start(b, child, at.depth);
        const int32_t end = start + node_depth(b, child) - at.depth;
        prefetch_next_rescan(b, at.node, link, symbol);
        const int32_t offset = i + at.depth - start;  // from the edge to suffix i
        int32_t k = start + 1;
        // Eight symbols at a time along repeats, while both words lie inside
        // text[0 .. ref_len]: suffix i lies after the edge's text, so its side
        // is the one that reaches the end.
        const int32_t words_end = b.ref_len + 1 - offset;  // suffix i's word stays inside while k + 8 <= words_end
        while (end - k >= 8 && words_end - k >= 8) {
            uint64_t x, y;
            std::memcpy(&x, text + k, 8);
            std::memcpy(&y, text + k + offset, 8);
            if (x != y)
                break;
            k += 8;
        }
        while (k < end && text[k] == text[k + offset])
            ++k;
        if (k == end) {
            at = tree_place{child, at.depth + (end - start), at.node, at.depth};
            continue;
        }
        const int32_t depth = at.depth + (k - start);
        const node_ref upper = split_edge(b, at.node, at.depth, child, symbol, depth);
        slot(b, upper, text[i + depth]) = leaf_ref(i);
        state = head_state{tree_place{upper, depth, at.node, at.depth}, true};
        return;
    }
}

// Inserts suffix i, given the head of suffix i - 1.
void insert_suffix(tree_builder& b, int32_t i, head_state& state)
{
    const tree_place head = state.head;
    if (head.node == 0) {
        scan_and_hang(b, i, tree_place{0, 0, no_node, 0}, state);
        return;
    }
    // The head's label without its first symbol is text[i .. i + target - 1].
    const int32_t target = head.depth - 1;
    tree_place at{0, 0, no_node, 0};
    if (head.parent != 0)
        at = tree_place{b.tree->nodes[head.parent].link, head.parent_depth - 1, no_node, 0};
    while (at.depth < target) {  // rescan: whole edges by their lengths
        const unsigned symbol = b.text[i + at.depth];
        const node_ref link = b.tree->nodes[at.node].link;
        prefetch_node(b.tree->nodes, link);
        const node_ref child = slot(b, at.node, symbol);
        const int32_t child_depth = node_depth(b, child);
        if (child_depth <= target) {
            at = tree_place{child, child_depth, at.node, at.depth};
            continue;
        }
        prefetch_next_rescan(b, at.node, link, symbol);
        // The label ends inside an edge: a new node, where suffix i parts.
        const node_ref upper = split_edge(b, at.node, at.depth, child, symbol, target);
        if (state.needs_link)
            b.tree->nodes[head.node].link = upper;
        slot(b, upper, b.text[i + target]) = leaf_ref(i);
        state = head_state{tree_place{upper, target, at.node, at.depth}, true};
        return;
    }
    if (state.needs_link)
        b.tree->nodes[head.node].link = at.node;
    scan_and_hang(b, i, at, state);
}

// The table is reserved for the largest tree a text of this length can have
// (ref_len internal nodes and the root); pages never touched cost no memory.
// Should the system refuse that much address space, start from a typical
// size and grow.
void reserve_table(tree_builder& b, int32_t ref_len)
{
    const uint64_t most = uint64_t(ref_len) + 2;
    const uint64_t typical = uint64_t(ref_len) * 3 / 4 + 1024;
    for (uint64_t wanted : {most, typical}) {
        b.capacity = uint32_t(wanted < leaf_tag ? wanted : leaf_tag - 1);
        if (void* block = allocate_block(uint64_t{b.capacity} * sizeof(tree_node))) {
            b.tree->nodes = static_cast<tree_node*>(block);
            return;
        }
    }
    out_of_memory();
}

void build(tree_builder& b, stage_control* control)
{
    reserve_table(b, b.ref_len);
    const node_ref root = new_node(b, 0, 0);
    b.tree->nodes[root].link = root;
    head_state state;
    uint32_t until_check = cancel_check_interval;
    for (int32_t i = 0; i <= b.ref_len; ++i) {
        if (--until_check == 0) {
            check_stage(control, i);
            until_check = cancel_check_interval;
        }
        insert_suffix(b, i, state);
    }
}

}  // namespace

suffix_tree* build_suffix_tree(const unsigned char* text, int32_t ref_len, stage_control* control)
{
    tree_builder b;
    b.text = text;
    b.ref_len = ref_len;
    try {
        b.tree = new suffix_tree;
        build(b, control);
    } catch (const std::bad_alloc&) {
        free_suffix_tree(b.tree);
        out_of_memory();
    } catch (...) {
        free_suffix_tree(b.tree);
        throw;
    }
    return b.tree;
}

void free_suffix_tree(suffix_tree* tree)
{
    if (!tree)
        return;
    free(tree->nodes);
    delete tree;
}

}  // namespace kavo::detail
