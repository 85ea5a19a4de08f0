// The reference's tree that the window keeps between its runs: built in
// memory for one run (build_mum_index), never saved, and used again by the
// next runs while the engine finds it current (its index_current: the same
// reference file, unchanged, and the same switches that shape the tree), so
// that another minimum length, another count of sequences that must hold a
// MUM or other further files cost only the scans. No widget is touched here.
#pragma once

#include "Kavo.h"

#include <cstdint>
#include <optional>
#include <string>

// What a kept tree was built from, as the window compares it with its fields.
struct tree_source {
    std::string canonical_path;  // symbolic links resolved: another target is another file
    bool both_strands = false;
    bool records = false;
};

// The canonical form of `path` as tree_source holds it; empty when it names no file.
std::string canonical_path(const char* path);

// The tree kept, and what the last run did with it.
struct KeptTree {
    std::optional<mum_index> index;  // about 27 bytes per reference base
    tree_source source;
    int64_t stamped_after_ns = 0;  // the clock before the reference was stamped for the tree
    bool reused = false;  // the last run took its tree from here rather than building one
    void drop() { index.reset(); }
};

// The real-time clock, in nanoseconds, that a kept tree's reference file is
// judged against; null for the system's. Replaced by the tests, whose files
// are new.
extern int64_t (*kept_tree_clock)();

// The MUMs of a run as find_mums gives them, byte for byte, from `tree`: from
// the tree kept when the engine finds it current for this reference and these
// switches; else from a new one built first (the run's reading of the
// reference and its building stage, reported and cancelled as the run's),
// which is kept unless its file changed less than a tick of the file system's
// clock before, or while it was built. The tree kept before is given back
// before another is built. A run that cannot have its tree kept runs as
// find_mums alone and keeps nothing: a reference that is not a regular file,
// one too large for one tree in the memory (run in parts with records,
// refused with the run's own message without), and a run whose MUMs do not
// fit beside the kept tree (a run without one gives its tree back before it
// hands the MUMs out). A build that fails or is cancelled leaves no tree; a
// run that fails or is cancelled after its tree is built keeps it. Progress:
// the run's share is counted over the building and the scans together, as a
// run without a kept tree counts it.
mum_table find_mums_keeping_tree(int file_count, const char* const* paths, int32_t min_length,
                                 const mum_run_options& options, KeptTree& tree);
