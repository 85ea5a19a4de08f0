// The index file: the reference's stamp, the file's size and layout, and the
// checksum that seals it (the public calls are build_mum_index,
// save_mum_index and open_mum_index).
#pragma once

#include "Kavo.h"
#include "reference_index.h"

#include <cstdint>

namespace kavo::detail {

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
    uint64_t nodes, side_children, threshold_offsets, threshold_escapes, chain_starts, text;  // offsets into the file
    uint32_t node_count;
    uint64_t side_count;
    uint64_t escape_count;
    int32_t ref_len;
};
index_array_places index_array_places_of(const unsigned char* file);

// Writes into the header of the file's bytes the checksum of the rest, as
// save_mum_index does.
void seal_index_file(unsigned char* file, uint64_t bytes);

}  // namespace kavo::detail
