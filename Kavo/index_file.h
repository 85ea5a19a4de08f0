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
