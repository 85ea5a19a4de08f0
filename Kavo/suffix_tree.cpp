// McCreight, "A space-economical suffix tree construction algorithm", J. ACM 23(2), 1976.
//
// Suffixes are inserted in the order 0, 1, ..., ref_len, each getting its leaf
// where it leaves the tree built so far. The locus for the next suffix is found
// by following a link and rescanning: skipping down whole edges by their lengths
// without comparing symbols. Each iteration advances scan_pos by one and compares
// at most one pair of symbols, so there are ref_len + 1 iterations, and rescans
// are bounded linearly in total.
//
// Invariant at the start of each iteration: the path from the root to the locus
// (cur_node, edge_pos) spells text[leaf_count .. scan_pos-1], and no link is
// pending. A split keeps the upper node in its parent's slot, so links already
// pointing at that object keep their meaning and no link ever changes.
#include "suffix_tree.h"

#include "Kavo.h"
#include "memory_blocks.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Builder state: every step works on it. One record per build, so builds on
// several threads never meet.
struct tree_builder {
    SuffixNode* cells = nullptr;  // the tree's block; moves when it grows, so cells are named by index
    side_children* side = nullptr;  // the children whose edge begins with the terminator or a separator
    uint32_t cell_count = 0;
    uint32_t cell_capacity = 0;
    const unsigned char* text = nullptr;
    node_ref* leaf_cells = nullptr;  // the cell of each suffix's leaf, or null

    int32_t scan_pos = 0;              // next text symbol to be matched
    int32_t edge_pos = 0;              // next symbol on the edge into cur_node; cur_node.end at the node
    int32_t leaf_end = 0;              // ref_len + 1, the end of every leaf edge
    int32_t leaf_count = 0;            // suffixes that have their leaf
    node_ref cur_node = 0;             // the node into whose edge, or onto which, the locus falls
    int32_t rescan_len = 0;            // symbols still to skip in a rescan; the split position in a split
    uint64_t cur_slot = 0;             // the child slot looked at last, as an index into the block's words
    node_ref pending_leaf_link = 0;    // the newest leaf, whose link is still to be filled
    node_ref pending_split_link = 0;   // the lower node of the newest split, whose link is still to be filled
};

node_ref* words(tree_builder& t) { return reinterpret_cast<node_ref*>(t.cells); }

[[noreturn]] void out_of_memory()
{
    throw kavo_failure(kavo_failure_kind::not_enough_memory, "Not enough memory for the suffix tree\n");
}

node_ref take_cell(tree_builder& t)
{
    if (t.cell_count == t.cell_capacity) {
        uint64_t larger = uint64_t{t.cell_capacity} + t.cell_capacity / 2 + 1024;
        if (larger >= no_node)
            larger = no_node - 1;
        if (larger <= t.cell_capacity)
            out_of_memory();
        void* grown = realloc(t.cells, larger * sizeof(SuffixNode));
        if (!grown)
            out_of_memory();
        t.cells = static_cast<SuffixNode*>(grown);
        t.cell_capacity = static_cast<uint32_t>(larger);
        advise_huge_pages(t.cells, larger * sizeof(SuffixNode));
    }
    return t.cell_count++;
}

node_ref new_node(tree_builder& t, int32_t start, int32_t end)
{
    node_ref node = take_cell(t);
    t.cells[node] = SuffixNode{start, end, no_node, {no_node}};
    return node;
}

node_ref new_leaf(tree_builder& t)
{
    node_ref leaf = new_node(t, t.scan_pos, ~t.leaf_count);
    if (t.leaf_cells)
        t.leaf_cells[t.leaf_count] = leaf;
    t.leaf_count += 1;
    return leaf;
}

node_ref new_children(tree_builder& t)
{
    node_ref array = take_cell(t);
    node_ref* slots = words(t) + uint64_t{array} * child_slot_count;
    for (unsigned c = 0; c < child_slot_count; ++c)
        slots[c] = no_node;
    return array;
}

// Slots are named by their index among the block's words; a side slot by the
// tag, its array's cell and the symbol.
constexpr uint64_t side_slot_tag = uint64_t{1} << 63;
constexpr uint64_t separator_side = uint64_t{1} << 62;

uint64_t slot_of(tree_builder& t, node_ref node, unsigned symbol)
{
    const node_ref array = t.cells[node].children;
    if (symbol - 1 < child_slot_count)
        return uint64_t{array} * child_slot_count + (symbol - 1);
    return side_slot_tag | (symbol == 0 ? 0 : separator_side) | array;
}

node_ref& slot(tree_builder& t, uint64_t index)
{
    if (index & side_slot_tag) {
        side_slots& side = (*t.side)[node_ref(index)];
        return index & separator_side ? side.separator : side.terminator;
    }
    return words(t)[index];
}

node_ref child(tree_builder& t, node_ref node, unsigned symbol) { return slot(t, slot_of(t, node, symbol)); }

int32_t node_end(tree_builder& t, node_ref node) { return edge_end(t.cells[node], t.leaf_end); }
int32_t edge_length(tree_builder& t, node_ref node) { return node_end(t, node) - t.cells[node].start; }

void fill_link(tree_builder& t, node_ref pending, node_ref target) { t.cells[pending].link = target; }

// The edge of the node in t.cur_slot begins with t.text[t.scan_pos]: enter it.
void enter_child(tree_builder& t)
{
    t.cur_node = slot(t, t.cur_slot);
    t.edge_pos = t.cells[t.cur_node].start + 1;
    t.scan_pos += 1;
}

void add_leaf(tree_builder& t)
{
    node_ref leaf = new_leaf(t);
    slot(t, t.cur_slot) = leaf;
}

// From the node t.cur_node, whose slot t.cur_slot holds the new leaf, to the node
// whose path label lacks the first symbol of t.cur_node's. Compares no symbol.
void follow_link(tree_builder& t)
{
    t.pending_leaf_link = slot(t, t.cur_slot);
    t.rescan_len = edge_length(t, t.cur_node);
    t.cur_node = t.cells[t.cur_node].link;
    t.rescan_len -= edge_length(t, t.cur_node);
    while (t.rescan_len != 0) {
        t.cur_node = child(t, t.cur_node, t.text[t.scan_pos - t.rescan_len]);
        t.rescan_len -= edge_length(t, t.cur_node);
    }
}

// Splits the edge of t.cur_node at split_pos: t.cur_node keeps its slot, start and
// link and becomes the upper node; the lower node takes the rest of the edge,
// the children (their side children with the array) or, from a split leaf, its
// number; the leaf of suffix leaf_count hangs below. Returns the lower node and
// leaves the new leaf in leaf.
node_ref split_edge(tree_builder& t, int32_t split_pos, node_ref& leaf)
{
    node_ref lower = new_node(t, split_pos, t.cells[t.cur_node].end);
    if (is_leaf(t.cells[lower]) && t.leaf_cells)
        t.leaf_cells[leaf_number(t.cells[lower])] = lower;
    t.cells[lower].children = t.cells[t.cur_node].children;  // or the exit_node word of a split leaf
    node_ref array = new_children(t);
    t.cells[t.cur_node].children = array;
    t.cells[t.cur_node].end = split_pos;
    slot(t, slot_of(t, t.cur_node, t.text[split_pos])) = lower;
    leaf = new_leaf(t);
    slot(t, slot_of(t, t.cur_node, t.text[t.scan_pos])) = leaf;
    return lower;
}

// The locus lies inside t.cur_node's edge at t.edge_pos, and t.text[t.edge_pos] differs
// from t.text[t.scan_pos].
void split_at_mismatch(tree_builder& t)
{
    node_ref leaf;
    t.pending_split_link = split_edge(t, t.edge_pos, leaf);
    t.pending_leaf_link = leaf;
}

// The same split at the position t.rescan_len; the nodes made one after another
// in an iteration are linked in that order.
void split_at_rescan(tree_builder& t)
{
    node_ref leaf;
    node_ref lower = split_edge(t, t.rescan_len, leaf);
    fill_link(t, t.pending_split_link, lower);
    t.pending_split_link = lower;
    fill_link(t, t.pending_leaf_link, leaf);
    t.pending_leaf_link = leaf;
}

void skip_edges(tree_builder& t)
{
    t.rescan_len -= edge_length(t, t.cur_node);
    while (t.rescan_len > 0) {
        t.cur_node = child(t, t.cur_node, t.text[t.scan_pos - t.rescan_len]);
        t.rescan_len -= edge_length(t, t.cur_node);
    }
}

// Right after split_at_mismatch: walks the links of the upper nodes and splits
// wherever the image falls inside an edge, hanging one leaf per split.
void rescan_and_split(tree_builder& t)
{
    t.rescan_len = edge_length(t, t.cur_node);
    t.cur_node = t.cells[t.cur_node].link;
    skip_edges(t);
    while (t.rescan_len != 0) {  // negative: the image lies -t.rescan_len symbols before the edge's end
        t.rescan_len = node_end(t, t.cur_node) + t.rescan_len;
        split_at_rescan(t);
        t.rescan_len -= t.cells[t.cur_node].start;
        t.cur_node = t.cells[t.cur_node].link;
        skip_edges(t);
    }
}

void cascade(tree_builder& t)
{
    t.cur_slot = slot_of(t, t.cur_node, t.text[t.scan_pos]);
    while (slot(t, t.cur_slot) == no_node) {
        add_leaf(t);
        fill_link(t, t.pending_leaf_link, slot(t, t.cur_slot));
        follow_link(t);
        t.cur_slot = slot_of(t, t.cur_node, t.text[t.scan_pos]);
    }
}

void close_iteration(tree_builder& t)
{
    t.scan_pos += 1;
    node_ref entered = slot(t, t.cur_slot);
    if (t.cells[entered].link != no_node) {
        t.cur_node = entered;
        t.edge_pos = t.cells[entered].start + 1;
        fill_link(t, t.pending_leaf_link, entered);
    } else {  // the cascade ended at the root with a symbol new to it
        fill_link(t, t.pending_leaf_link, 0);
        t.cur_node = 0;
        t.edge_pos = 1;
    }
}

// The block is reserved for the largest tree a text of this length can have
// (ref_len + 1 leaves, ref_len other nodes with ref_len slot arrays, the side
// cell); pages
// never touched cost no memory. Should the system refuse that much address
// space, start from a typical size and grow.
void reserve_block(tree_builder& t, int32_t ref_len)
{
    const uint64_t most = 3 * uint64_t(ref_len) + 3;
    const uint64_t typical = 5 * uint64_t(ref_len) / 2 + 1024;
    for (uint64_t cells_wanted : {most, typical}) {
        t.cell_capacity = static_cast<uint32_t>(cells_wanted < no_node ? cells_wanted : no_node - 1);
        if (void* block = allocate_block(uint64_t{t.cell_capacity} * sizeof(SuffixNode))) {
            t.cells = static_cast<SuffixNode*>(block);
            return;
        }
    }
    out_of_memory();
}

void build(tree_builder& t, int32_t ref_len, stage_control* control)
{
    t.cell_count = 0;
    reserve_block(t, ref_len);

    node_ref root = new_node(t, 0, 1);
    const node_ref side_cell = take_cell(t);  // cell 1
    std::memcpy(&t.cells[side_cell], &t.side, sizeof t.side);
    t.cells[root].children = new_children(t);
    t.cells[root].link = root;

    t.leaf_count = 0;
    t.leaf_end = ref_len + 1;
    t.cur_node = root;
    t.edge_pos = 1;
    t.scan_pos = 0;
    t.pending_leaf_link = root;
    t.pending_split_link = root;

    uint32_t until_check = cancel_check_interval;
    while (t.scan_pos < t.leaf_end) {
        if (--until_check == 0) {
            check_stage(control, t.scan_pos);
            until_check = cancel_check_interval;
        }
        if (t.edge_pos == node_end(t, t.cur_node)) {
            t.cur_slot = slot_of(t, t.cur_node, t.text[t.scan_pos]);
            if (slot(t, t.cur_slot) != no_node) {
                enter_child(t);
                continue;
            }
            add_leaf(t);
            follow_link(t);
            cascade(t);
            close_iteration(t);
            continue;
        }
        if (t.text[t.edge_pos] == t.text[t.scan_pos]) {
            t.edge_pos += 1;
            t.scan_pos += 1;
            continue;
        }
        split_at_mismatch(t);
        rescan_and_split(t);
        t.cur_slot = slot_of(t, t.cur_node, t.text[t.scan_pos]);
        if (slot(t, t.cur_slot) != no_node) {
            fill_link(t, t.pending_split_link, child(t, t.cur_node, t.text[t.edge_pos]));
            enter_child(t);
            fill_link(t, t.pending_leaf_link, t.cur_node);
            continue;
        }
        add_leaf(t);
        fill_link(t, t.pending_leaf_link, slot(t, t.cur_slot));
        fill_link(t, t.pending_split_link, child(t, t.cur_node, t.text[t.edge_pos]));
        follow_link(t);
        cascade(t);
        close_iteration(t);
    }
}

}  // namespace

SuffixNode* build_suffix_tree(const unsigned char* text, int32_t ref_len, stage_control* control, node_ref* leaf_cells)
{
    tree_builder t;
    t.text = text;
    t.leaf_cells = leaf_cells;
    try {
        t.side = new side_children;
        build(t, ref_len, control);
    } catch (const std::bad_alloc&) {
        delete t.side;
        free(t.cells);
        out_of_memory();
    } catch (...) {
        delete t.side;
        free(t.cells);
        throw;
    }
    return t.cells;
}

void free_suffix_tree(SuffixNode* root)
{
    if (!root)
        return;
    delete &side_children_of(root);
    free(root);
}
