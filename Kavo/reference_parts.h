// The reference split by its records: a part holds some whole records, builds
// the tree of those alone, and streams the other records through that tree so
// its thresholds count every occurrence in the whole reference. No MUM crosses
// a record, so a part gives exactly the lines of the whole run whose reference
// record it holds.
#pragma once

#include "memory_blocks.h"
#include "sequence_reader.h"

#include <cstdint>
#include <vector>

namespace kavo::detail {

// The part (from 1 to part_count) of each record: consecutive records of
// near-equal total length, in file order. Record r goes to the part in which
// the middle of its residues falls when the file's residues are cut into
// part_count equal shares; with more parts than records some parts are empty.
std::vector<int> deal_records(const std::vector<mum_record>& records, int part_count);

// The end (exclusive) of segment s in a text of length positions: the
// separator before the next segment, or the end.
int64_t segment_end(const record_layout& layout, size_t s, int64_t length);

// The nucleotides of each record of a text of length positions, from its segments.
std::vector<int64_t> record_bases(const record_layout& layout, int64_t length);

// A reference read as records, split into one part and the rest.
struct reference_part {
    heap_block<unsigned char> text;    // the part's stretches, reference_separator between them
    int64_t length = 0;  // the caller checks that a tree can hold it
    heap_block<unsigned char> others;  // the other records' stretches, query_separator between them
    int64_t others_length = 0;
};

// Splits the reference text (read by read_records with reference_separator)
// into part `part` of part_count and the rest, both laid out as read_sequence
// lays out a sequence; layout's segments are rewritten to the part's text (its
// records keep their indexes, names and lengths). Throws kavo_failure when
// memory runs out.
reference_part split_reference(const unsigned char* text, int64_t length, record_layout& layout, int part,
                               int part_count);

}  // namespace kavo::detail
