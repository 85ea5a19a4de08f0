// The arrays of an index file checked before any run walks them: a run trusts
// every index it reads there, so a file whose checksum holds but whose arrays
// were written by anything but this engine's build must be refused, not run.
#pragma once

#include "sequence_reader.h"
#include "suffix_tree.h"
#include "threshold_table.h"

#include <cstdint>
#include <string>

namespace kavo::detail {

// The children of a node kept apart from the table (suffix_tree::side), as
// an index file holds them: by node, in increasing order, no_node for none.
struct index_side_slots {
    node_ref node;
    node_ref terminator;
    node_ref separator;
};

// What open_mum_index read of an index: its arrays and the settings that shape them.
struct index_arrays {
    const tree_node* nodes;
    uint32_t node_count;
    const index_side_slots* side;
    uint64_t side_count;
    threshold_table thresholds;  // ref_len + 1
    const uint64_t* chain_starts;  // chain_start_words(ref_len)
    const unsigned char* text;  // ref_len codes and the sequence tail
    int32_t ref_len;
    bool records;  // separators may stand in the text
    bool raised;   // the thresholds were raised by other records or the reverse strand
    const record_layout* layout;  // with records: the records and the part's segments
};

// "" when the arrays are as a build of this engine writes them, as far as
// one pass over them in order can tell, else the reason in plain words ("its
// tree refers outside itself"). A run from arrays that pass reads only
// inside them, and every walk of its scan ends (see index_check.cpp). Linear
// time, shared among threads threads (0: one per processor); no memory
// besides a few bytes per million entries.
std::string index_arrays_fault(const index_arrays& arrays, int threads = 0);

}  // namespace kavo::detail
