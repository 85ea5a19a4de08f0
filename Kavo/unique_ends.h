// Uniqueness thresholds: per reference position, how far a match must reach to
// be unique in the reference; and where the leaf chains begin.
#pragma once

#include "suffix_tree.h"
#include "threshold_table.h"

#include <cstdint>
#include <vector>

namespace kavo::detail {

// The chain starts: one bit per reference position, in 64-bit words, bit i
// of word i / 64 set where a leaf chain begins; positions from ref_len on are
// clear. chain_start_words(ref_len) words.
inline int64_t chain_start_words(int64_t ref_len) { return ref_len / 64 + 1; }
inline bool chain_begins(const uint64_t* chain_starts, int32_t i)
{
    return (chain_starts[i >> 6] >> (i & 63) & 1) != 0;
}

// Completes the tree built from text (ref_len symbols before its terminator),
// whose links stay its suffix links. Writes, for every position i below
// ref_len, its threshold (threshold_table.h) into offsets and escapes, which
// it replaces: the start of the edge of leaf i (a match from i is unique in
// the reference exactly when its end exceeds it); offsets[ref_len] = 0; and
// the chain starts: where a threshold exceeds the one before, and at 0.
// Leaf i below a node of depth d begins a chain unless leaf i - 1 hangs below
// the node whose suffix link leads there, one symbol deeper, with the same
// threshold. Linear time, shared among threads threads; takes no memory
// besides its arguments and the escapes. Throws kavo_failure
// (not_enough_memory) when the escapes do not fit.
void mark_unique_ends(const suffix_tree& tree, int32_t ref_len, uint8_t* offsets,
                      std::vector<threshold_escape>& escapes, uint64_t* chain_starts, int threads = 1);

}  // namespace kavo::detail
