// The reference prepared once for many runs: what a run derives from the
// reference alone (its tree, thresholds, exit nodes, text and records), held
// in memory as the build left it or as read, checked, from an index file.
#pragma once

#include "Kavo.h"
#include "memory_blocks.h"
#include "sequence_reader.h"
#include "suffix_tree.h"

#include <cstdint>
#include <string>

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
    uint64_t sequence_checksum = 0;  // of the encoded sequence as read (sequence_checksum)
};

}  // namespace kavo::detail

// The engine's side of a mum_index. The pointers lead into the blocks below
// (built in memory) or into the file's bytes as read (opened from a file),
// which the index owns: a file changed later cannot reach a run. A run only reads.
struct mum_index_data {
    mum_index_data() = default;
    mum_index_data(const mum_index_data&) = delete;
    mum_index_data& operator=(const mum_index_data&) = delete;

    const kavo::detail::suffix_tree* tree = nullptr;  // completed by mark_unique_ends
    const int32_t* thresholds = nullptr;  // raised by the other records and the reverse strand
    const kavo::detail::node_ref* exit_nodes = nullptr;
    const unsigned char* text = nullptr;  // ref_len codes and the sequence tail
    int32_t ref_len = 0;                  // of the part when the index holds one
    int64_t reference_length = 0;         // of the whole reference as read
    std::string record_name;              // without records: the file's one FASTA record, if so
    kavo::detail::record_layout layout;   // with records: every record, the part's segments
    kavo::detail::reference_stamp stamp;

    // Built in memory.
    kavo::detail::suffix_tree_owner built_tree;
    kavo::detail::heap_block<int32_t> built_thresholds;
    kavo::detail::heap_block<kavo::detail::node_ref> built_exit_nodes;
    kavo::detail::heap_block<unsigned char> built_text;
    // Opened from a file: its bytes, checked.
    kavo::detail::suffix_tree file_tree;
    kavo::detail::heap_block<unsigned char> file;
};

namespace kavo::detail {

// A checksum of length codes of an encoded sequence: what an index keeps of
// its reference's sequence, to tell a reference touched from one changed.
uint64_t sequence_checksum(const unsigned char* text, int64_t length);

// The stamp of the file at path, following its links to where it leads now,
// its sequence checksum left 0; throws cannot_open_input with the system's
// reason when it cannot be looked up.
reference_stamp stamp_reference(const char* path);

// Whether the file `now` describes is the one `built` describes, not written
// since: where its path leads, its device, inode, size and both times alike.
bool same_file(const reference_stamp& now, const reference_stamp& built);

// The real-time clock, in nanoseconds: the clock file times are set from.
int64_t real_time_ns();

// Whether `index`, built in memory from a stamp taken no earlier than
// `stamped_after_ns` (real-time clock), may serve a run of `options` over the
// reference at `path` as it stands, by the stamps alone, no sequence read:
// the whole reference, built with the same switches, from the file `path`
// leads to now, not written since (same_file), and last changed a whole tick
// of the file system's clock (two seconds, the coarsest of the common ones)
// before it was stamped, as a write within the tick of the last one leaves the
// times as they were.
bool index_current(const mum_index& index, const char* path, const mum_run_options& options,
                   int64_t stamped_after_ns);

// The size of the index's file, which is also its size in memory.
uint64_t index_bytes(const mum_index& index);

// Where the arrays of an index file lie in its bytes, from its header (as
// save_mum_index writes it), so that tests can forge a file whose checksum
// holds and see it refused.
struct index_array_places {
    uint64_t nodes, side_children, thresholds, exit_nodes, text;  // offsets into the file
    uint32_t node_count;
    uint64_t side_count;
    int32_t ref_len;
};
index_array_places index_array_places_of(const unsigned char* file);

// Writes into the header of the file's bytes the checksum of the rest, as
// save_mum_index does.
void seal_index_file(unsigned char* file, uint64_t bytes);

}  // namespace kavo::detail
