// The reference prepared once for many runs: what a run derives from the
// reference alone (its tree, thresholds, chain starts, text and records), held
// in memory as the build left it or as read, checked, from an index file.
// The records alone: the index file (index_file.h) builds, saves and opens them.
#pragma once

#include "Kavo.h"
#include "memory_blocks.h"
#include "sequence_reader.h"
#include "suffix_tree.h"
#include "threshold_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavo::detail {

// Where the reference file stood when its index was built: a file whose
// device, inode, size and times are all the same has not been written since.
struct reference_stamp {
    std::string absolute_path;   // the path given, made absolute, its links kept: resolved again at every use
    std::string canonical_path;  // where it led: absolute, links resolved
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified_seconds = 0;
    int64_t modified_nanoseconds = 0;
    int64_t changed_seconds = 0;  // the status change time, which no program can set back
    int64_t changed_nanoseconds = 0;
    uint64_t sequence_checksum = 0;  // of the encoded sequence as read (sequence_checksum, sequence_reader.h)
};

}  // namespace kavo::detail

// The engine's side of a mum_index. The pointers lead into the blocks below
// (built in memory) or into the file's bytes as read (opened from a file),
// which the index owns: a file changed later cannot reach a run. A run only reads.
struct mum_index_data {
    mum_index_data() = default;
    mum_index_data(const mum_index_data&) = delete;
    mum_index_data& operator=(const mum_index_data&) = delete;

    const kavo::detail::suffix_tree* tree = nullptr;  // with its suffix links
    kavo::detail::threshold_table thresholds;  // raised by the other records and the reverse strand
    const uint64_t* chain_starts = nullptr;           // as mark_unique_ends wrote them
    const unsigned char* text = nullptr;  // ref_len codes and the sequence tail
    int32_t ref_len = 0;                  // of the part when the index holds one
    int64_t reference_length = 0;         // of the whole reference as read
    std::string record_name;              // without records: the file's one FASTA record, if so
    kavo::detail::record_layout layout;   // with records: every record, the part's segments
    kavo::detail::reference_stamp stamp;

    // Built in memory.
    kavo::detail::suffix_tree_owner built_tree;
    kavo::detail::heap_block<uint8_t> built_threshold_offsets;
    std::vector<kavo::detail::threshold_escape> built_threshold_escapes;
    kavo::detail::heap_block<uint64_t> built_chain_starts;
    kavo::detail::heap_block<unsigned char> built_text;
    // Opened from a file: its bytes, checked.
    kavo::detail::suffix_tree file_tree;
    kavo::detail::heap_block<unsigned char> file;
};
