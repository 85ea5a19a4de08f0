// What the MUM table says, as the map reads it: per sequence its length and
// how its records are laid end to end, per MUM where it lies along each
// sequence as drawn, and what no MUM covers. No pixels here.
//
// Positions along a sequence are counted from 0 over the whole sequence, its
// records (when the run reads records) laid end to end: the reference's in
// file order, a further sequence's along the reference (see place_records).
#pragma once

#include "Kavo.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavo::map {

// Two sequences give a dot plot, any other count tracks.
enum class map_kind { dot_plot, tracks };

// How a further sequence's records are laid out: along the reference, or as
// the file holds them.
enum class record_order { reference, file };

// What the run was asked for, which the table does not say: for the legend,
// and how records are laid out.
struct map_settings {
    std::optional<int32_t> min_length;  // unknown for a table made by hand
    bool both_strands = false;
    record_order order = record_order::reference;
};

// The records of one sequence as the map lays them out.
struct record_placement {
    std::vector<uint32_t> order;    // records along the picture
    std::vector<int64_t> offsets;   // per record (file index): where it starts on the picture
    std::vector<uint8_t> flipped;   // per record: shown reverse-complemented
};

// Records of sequence j of a table read as records. The reference, a sequence
// of one record, and record_order::file keep file order and strands. Else each
// record is placed by the weighted median of the reference positions of its
// MUMs and shown reverse-complemented when most of its MUM bases lie on the
// reverse strand; records without MUMs follow, in file order.
record_placement place_records(const mum_table& table, int j, record_order order);

// A stretch of a sequence covered by MUMs held by some sequences only.
struct shared_stretch {
    int64_t begin;    // [begin, end) as drawn
    int64_t end;
    int32_t holders;  // the most sequences holding any MUM that covers it
};

// A stretch in no MUM of at least this many bases is marked at any picture
// size, and a block with this many bases in its MUMs is drawn a few pixels wide.
constexpr int64_t marked_length = 500;

// How many of all the sequences hold a MUM, in classes a reader tells apart:
// all of them, most (at least two thirds, not all), few (fewer).
enum class holder_class { all, most, few };
holder_class class_of(int holders, int all);

// With MUMs held by some (-k): MUMs of two neighbouring bars that run on
// together at anchor_join bases (map_chains.h) over less than this on the
// upper bar, off the diagonal or strand of the nearest longer chain along
// the upper bar, are anchors: a short match out of order with its
// neighbours (often several overlapping MUMs of other holders), drawn faded,
// so that it does not read as a rearrangement. Without -k there are none.
constexpr int64_t anchor_length = 5000;
constexpr int64_t anchor_join = 1000;

// MUMs that run on together along two neighbouring bars (the upper one and
// the next): held by both, on the same strands of each other, each within
// `join` bases of the last on the upper bar and off its diagonal by at most
// as much. [low, high) per bar: 0 the upper, 1 the lower.
struct pair_chain {
    int64_t low[2];
    int64_t high[2];
    int64_t bases;     // in its MUMs, on the upper bar
    uint32_t longest;  // its longest MUM, which names it
    uint32_t mums;     // how many
    uint8_t reverse;        // the two occurrences on different strands
    uint8_t upper_reverse;  // on the upper bar, against the picture's direction
    uint8_t holders;        // the most sequences holding any of its MUMs
};

// The chains of a pair of bars joined at `join` bases, by their left edge
// (the least position on either bar); reach[i]: the furthest right edge of
// chains[0..i], so that those in view are found by binary search.
struct chain_level {
    int64_t join = 0;
    std::vector<pair_chain> chains;
    std::vector<int64_t> reach;
};

// What a pair of neighbouring bars shares: its MUMs by their begin on either
// bar (anchors apart), and chains joined at joins that double level by level,
// a level kept only when it is small and has fewer chains than the one before.
struct pair_index {
    std::vector<uint32_t> by_upper;
    std::vector<uint32_t> by_lower;
    std::vector<uint32_t> anchors_by_upper;
    std::vector<uint32_t> anchors_by_lower;
    std::vector<chain_level> levels;  // from the finest join to the coarsest
};

// Per sequence, what no MUM covers and how widely held what covers it is, in
// `count` bins of equal width along it: per bin the bases in no MUM and those
// whose most widely held MUM is held by most or by few (with -k).
struct coverage_bins {
    double width = 1;  // positions per bin
    std::vector<uint32_t> uncovered;
    std::vector<uint32_t> most;
    std::vector<uint32_t> few;
};

// What the map needs of a result, worked out once per table. Refers to the
// table, which must outlive it.
struct map_data {
    const mum_table* table = nullptr;
    map_kind kind = map_kind::tracks;
    map_settings settings;
    std::vector<int64_t> lengths;            // per sequence, at least 1
    std::vector<record_placement> records;   // per sequence; empty without records
    std::vector<uint32_t> along;             // MUMs by their first position on the reference
    // Per sequence: the stretches [begin, end) that no MUM covers, in order.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> uncovered;
    // Per sequence: its file name, with as much of its folder as tells it
    // from another file of that name ("a/MG1655.fa"); empty when unknown.
    std::vector<std::string> names;
    std::vector<int32_t> holders;  // per MUM: how many sequences hold it
    int fewest_holders = 0;        // the fewest holding any MUM: below the count with -k
    // Per sequence, with -k: where the most widely held MUM covering it is
    // held by fewer than all, in order; stretches held by all are not listed.
    std::vector<std::vector<shared_stretch>> partly_shared;
    // Tracks: per sequence, the stretches of uncovered and of partly_shared
    // (their indexes) of marked_length or more, marked at any size.
    std::vector<std::vector<uint32_t>> long_uncovered;
    std::vector<std::vector<uint32_t>> long_shared;
    std::vector<coverage_bins> bins;  // tracks: per sequence
    std::vector<pair_index> pairs;    // tracks: per bar but the last, with the next one
    // Tracks: per sequence, the MUMs it holds that neither neighbouring bar
    // holds, by their begin on it (found under the mouse).
    std::vector<std::vector<uint32_t>> alone;
    int32_t longest = 0;  // the longest MUM's length
};

// How long work on the map is going: a share done, from 0 to 1, that only
// moves forward, for a progress line on another thread.
using map_share = std::atomic<double>;
// Moves `done` (when given) forward to `share`; never back.
void advance_share(map_share* done, double share);

// The map's view of `table`, run with `settings`; refers to the table. Takes
// seconds for millions of MUMs: once `stop` is set it throws kavo_failure
// (cancelled) within about a second. `done`, when given, follows the work.
map_data make_map_data(const mum_table& table, const map_settings& settings = {},
                       const std::atomic<bool>* stop = nullptr, map_share* done = nullptr);

// Where MUM m begins along sequence j as drawn (records laid out, flipped ones turned).
int64_t mum_begin(const map_data& data, size_t m, int j);
// Whether MUM m runs against the picture's direction along sequence j.
bool mum_reverse(const map_data& data, size_t m, int j);
// Whether sequence j holds MUM m (a run for MUMs held by some leaves out others).
bool mum_held(const map_data& data, size_t m, int j);
// The start of MUM m in sequence j as the result gives it: from 1, negative on the reverse strand, 0 when not held.
int64_t mum_start(const map_data& data, size_t m, int j);
// The record of sequence j holding MUM m, or -1 when the sequence is read whole.
int32_t mum_record_index(const map_data& data, size_t m, int j);

// The record of sequence j at picture position `position`, or -1.
int record_at(const map_data& data, int j, double position);
// The length of sequence j as read (0 for an empty one; data.lengths keeps at least 1 for drawing).
int64_t sequence_length(const map_data& data, int j);
// Per path, its file name with the fewest trailing folders that tell it from the other paths.
std::vector<std::string> distinct_names(const std::vector<std::string>& paths);

// The MUMs of `sorted` (by their begin on sequence j) that may overlap
// [from, to) on it: [first, last) of it, by binary search.
std::pair<size_t, size_t> mums_in(const map_data& data, const std::vector<uint32_t>& sorted, int j, double from,
                                  double to);

// How many records sequence j is read as (0 when read whole).
size_t record_count(const map_data& data, int j);

}  // namespace kavo::map
