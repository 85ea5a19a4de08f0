// The reference's tree that the window keeps between its runs: built in
// memory for one run (build_mum_index), never saved, and used again by the
// next runs while the reference file and the switches that shape the tree are
// the same, so that another minimum length, another count of sequences that
// must hold a MUM or other further files cost only the scans. No widget is
// touched here.
#pragma once

#include "Kavo.h"

#include <cstdint>
#include <optional>
#include <string>

// What a tree was built from: the reference file as the system describes it,
// and the switches that shape the tree.
struct tree_source {
    std::string canonical_path;  // symbolic links resolved: another target is another file
    uint64_t device = 0;
    uint64_t inode = 0;  // a file replaced by a rename is another file
    int64_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;  // the inode's change: a write whose modification time was set back still shows
    bool both_strands = false;
    bool records = false;
    bool operator==(const tree_source&) const = default;
};

// The source of the tree that a run of `options` builds over the reference at
// `path`; nothing when no tree of it can be kept: standard input, a pipe, a
// device, a file the system cannot describe.
std::optional<tree_source> source_of(const char* path, const mum_run_options& options);

// Whether a tree built from `source`, described at `now_ns` (the real-time
// clock), can be trusted in later runs: a change of the file within the same
// tick of the file system's clock would leave its times as they were, so a
// file changed less than two seconds before stays unkept (two seconds: the
// coarsest clock of the common file systems).
bool settled(const tree_source& source, int64_t now_ns);

// The canonical form of `path` as tree_source holds it; empty when it names no file.
std::string canonical_path(const char* path);

// The tree kept, and what the last run did with it.
struct KeptTree {
    std::optional<mum_index> index;  // about 27 bytes per reference base
    tree_source source;
    bool reused = false;  // the last run took its tree from here rather than building one
    void drop() { index.reset(); }
};

// The MUMs of a run as find_mums gives them, byte for byte, from `tree`: from
// the tree kept when it is of this reference and these switches; else from a
// new one built first (the run's reading of the reference and its building
// stage, reported and cancelled as the run's), which is kept. The tree kept
// before is given back before another is built. A run that cannot have its
// tree kept runs as find_mums alone and keeps nothing: a reference that is
// not a regular file, one too large for one tree in the memory (run in parts
// with records, refused with the run's own message without), and a run whose
// MUMs do not fit beside the kept tree (a run without one gives its tree back
// before it hands the MUMs out). A build that fails or is cancelled leaves no
// tree; a run that fails or is cancelled after its tree is built keeps it.
// Progress: the run's share is counted over the building and the scans
// together, as a run without a kept tree counts it.
mum_table find_mums_keeping_tree(int file_count, const char* const* paths, int32_t min_length,
                                 const mum_run_options& options, KeptTree& tree);
