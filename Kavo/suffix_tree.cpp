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

namespace {

// Builder state. File scope because every step works on it; one build at a time.
SuffixNode* cells;  // the tree's block; moves when it grows, so cells are named by index
uint32_t cell_count;
uint32_t cell_capacity;

int32_t scan_pos;            // next text symbol to be matched
int32_t edge_pos;            // next symbol on the edge into cur_node; cur_node.end at the node
int32_t leaf_end;            // ref_len + 1, the end of every leaf edge
node_ref cur_node;           // the node into whose edge, or onto which, the locus falls
int32_t rescan_len;          // symbols still to skip in a rescan; the split position in a split
uint64_t cur_slot;           // the child slot looked at last, as an index into the block's words
node_ref pending_leaf_link;  // the newest leaf, whose link is still to be filled
node_ref pending_split_link; // the lower node of the newest split, whose link is still to be filled

node_ref* words() { return reinterpret_cast<node_ref*>(cells); }

[[noreturn]] void out_of_memory()
{
    throw kavo_failure("Not enough memory for the suffix tree\n", -1);
}

node_ref take_cell()
{
    if (cell_count == cell_capacity) {
        uint64_t larger = uint64_t{cell_capacity} + cell_capacity / 2 + 1024;
        if (larger >= no_node)
            larger = no_node - 1;
        if (larger <= cell_capacity)
            out_of_memory();
        void* grown = realloc(cells, larger * sizeof(SuffixNode));
        if (!grown)
            out_of_memory();
        cells = static_cast<SuffixNode*>(grown);
        cell_capacity = static_cast<uint32_t>(larger);
        advise_huge_pages(cells, larger * sizeof(SuffixNode));
    }
    return cell_count++;
}

node_ref new_node(int32_t start, int32_t end, int32_t number)
{
    node_ref node = take_cell();
    cells[node] = SuffixNode{start, end, number, no_node, {no_node}};
    return node;
}

node_ref new_children()
{
    node_ref array = take_cell();
    node_ref* slots = words() + uint64_t{array} * child_slot_count;
    for (unsigned c = 0; c < child_slot_count; ++c)
        slots[c] = no_node;
    return array;
}

uint64_t slot_of(node_ref node, unsigned symbol)
{
    return uint64_t{cells[node].children} * child_slot_count + symbol;
}

node_ref child(node_ref node, unsigned symbol) { return words()[slot_of(node, symbol)]; }

int32_t edge_length(node_ref node) { return cells[node].end - cells[node].start; }

void fill_link(node_ref pending, node_ref target) { cells[pending].link = target; }

// The edge of the node in cur_slot begins with text[scan_pos]: enter it.
void enter_child()
{
    cur_node = words()[cur_slot];
    edge_pos = cells[cur_node].start + 1;
    scan_pos += 1;
}

void add_leaf(int32_t& leaf_count)
{
    node_ref leaf = new_node(scan_pos, leaf_end, leaf_count++);
    words()[cur_slot] = leaf;
}

// From the node cur_node, whose slot cur_slot holds the new leaf, to the node
// whose path label lacks the first symbol of cur_node's. Compares no symbol.
void follow_link(const unsigned char* text)
{
    pending_leaf_link = words()[cur_slot];
    rescan_len = edge_length(cur_node);
    cur_node = cells[cur_node].link;
    rescan_len -= edge_length(cur_node);
    while (rescan_len != 0) {
        cur_node = child(cur_node, text[scan_pos - rescan_len]);
        rescan_len -= edge_length(cur_node);
    }
}

// Splits the edge of cur_node at split_pos: cur_node keeps its slot, start and
// link and becomes the upper node; the lower node takes the rest of the edge,
// the children and the number; the leaf of suffix leaf_count hangs below.
// Returns the lower node and leaves the new leaf in leaf.
node_ref split_edge(const unsigned char* text, int32_t split_pos, int32_t& leaf_count, node_ref& leaf)
{
    node_ref lower = new_node(split_pos, cells[cur_node].end, cells[cur_node].number);
    cells[lower].children = cells[cur_node].children;  // or the exit_node word of a split leaf
    node_ref array = new_children();
    cells[cur_node].children = array;
    cells[cur_node].number = internal_number;
    words()[slot_of(cur_node, text[split_pos])] = lower;
    leaf = new_node(scan_pos, leaf_end, leaf_count++);
    words()[slot_of(cur_node, text[scan_pos])] = leaf;
    cells[cur_node].end = split_pos;
    return lower;
}

// The locus lies inside cur_node's edge at edge_pos, and text[edge_pos] differs
// from text[scan_pos].
void split_at_mismatch(const unsigned char* text, int32_t& leaf_count)
{
    node_ref leaf;
    pending_split_link = split_edge(text, edge_pos, leaf_count, leaf);
    pending_leaf_link = leaf;
}

// The same split at the position rescan_len; the nodes made one after another
// in an iteration are linked in that order.
void split_at_rescan(const unsigned char* text, int32_t& leaf_count)
{
    node_ref leaf;
    node_ref lower = split_edge(text, rescan_len, leaf_count, leaf);
    fill_link(pending_split_link, lower);
    pending_split_link = lower;
    fill_link(pending_leaf_link, leaf);
    pending_leaf_link = leaf;
}

void skip_edges(const unsigned char* text)
{
    rescan_len -= edge_length(cur_node);
    while (rescan_len > 0) {
        cur_node = child(cur_node, text[scan_pos - rescan_len]);
        rescan_len -= edge_length(cur_node);
    }
}

// Right after split_at_mismatch: walks the links of the upper nodes and splits
// wherever the image falls inside an edge, hanging one leaf per split.
void rescan_and_split(const unsigned char* text, int32_t& leaf_count)
{
    rescan_len = edge_length(cur_node);
    cur_node = cells[cur_node].link;
    skip_edges(text);
    while (rescan_len != 0) {  // negative: the image lies -rescan_len symbols before the edge's end
        rescan_len = cells[cur_node].end + rescan_len;
        split_at_rescan(text, leaf_count);
        rescan_len -= cells[cur_node].start;
        cur_node = cells[cur_node].link;
        skip_edges(text);
    }
}

void cascade(const unsigned char* text, int32_t& leaf_count)
{
    cur_slot = slot_of(cur_node, text[scan_pos]);
    while (words()[cur_slot] == no_node) {
        add_leaf(leaf_count);
        fill_link(pending_leaf_link, words()[cur_slot]);
        follow_link(text);
        cur_slot = slot_of(cur_node, text[scan_pos]);
    }
}

void close_iteration()
{
    scan_pos += 1;
    node_ref entered = words()[cur_slot];
    if (cells[entered].link != no_node) {
        cur_node = entered;
        edge_pos = cells[entered].start + 1;
        fill_link(pending_leaf_link, entered);
    } else {  // the cascade ended at the root with a symbol new to it
        fill_link(pending_leaf_link, 0);
        cur_node = 0;
        edge_pos = 1;
    }
}

// The block is reserved for the largest tree a text of this length can have
// (ref_len + 1 leaves, ref_len other nodes with ref_len slot arrays); pages
// never touched cost no memory. Should the system refuse that much address
// space, start from a typical size and grow.
void reserve_block(int32_t ref_len)
{
    const uint64_t most = 3 * uint64_t(ref_len) + 2;
    const uint64_t typical = 5 * uint64_t(ref_len) / 2 + 1024;
    for (uint64_t cells_wanted : {most, typical}) {
        cell_capacity = static_cast<uint32_t>(cells_wanted < no_node ? cells_wanted : no_node - 1);
        if (void* block = allocate_block(uint64_t{cell_capacity} * sizeof(SuffixNode))) {
            cells = static_cast<SuffixNode*>(block);
            return;
        }
    }
    out_of_memory();
}

void build(const unsigned char* text, int32_t ref_len)
{
    cell_count = 0;
    reserve_block(ref_len);

    node_ref root = new_node(0, 1, internal_number);
    cells[root].children = new_children();
    cells[root].link = root;

    int32_t leaf_count = 0;
    leaf_end = ref_len + 1;
    cur_node = root;
    edge_pos = 1;
    scan_pos = 0;
    pending_leaf_link = root;
    pending_split_link = root;

    while (scan_pos < leaf_end) {
        if (edge_pos == cells[cur_node].end) {
            cur_slot = slot_of(cur_node, text[scan_pos]);
            if (words()[cur_slot] != no_node) {
                enter_child();
                continue;
            }
            add_leaf(leaf_count);
            follow_link(text);
            cascade(text, leaf_count);
            close_iteration();
            continue;
        }
        if (text[edge_pos] == text[scan_pos]) {
            edge_pos += 1;
            scan_pos += 1;
            continue;
        }
        split_at_mismatch(text, leaf_count);
        rescan_and_split(text, leaf_count);
        cur_slot = slot_of(cur_node, text[scan_pos]);
        if (words()[cur_slot] != no_node) {
            fill_link(pending_split_link, child(cur_node, text[edge_pos]));
            enter_child();
            fill_link(pending_leaf_link, cur_node);
            continue;
        }
        add_leaf(leaf_count);
        fill_link(pending_leaf_link, words()[cur_slot]);
        fill_link(pending_split_link, child(cur_node, text[edge_pos]));
        follow_link(text);
        cascade(text, leaf_count);
        close_iteration();
    }
}

}  // namespace

SuffixNode* build_suffix_tree(const unsigned char* text, int32_t ref_len)
{
    cells = nullptr;
    try {
        build(text, ref_len);
    } catch (...) {
        free(cells);
        cells = nullptr;
        throw;
    }
    SuffixNode* root = cells;
    cells = nullptr;
    return root;
}

void free_suffix_tree(SuffixNode* root)
{
    free(root);
}
