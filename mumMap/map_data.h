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

// What the map needs of a result, worked out once per table. Refers to the
// table, which must outlive it.
struct map_data {
    const mum_table* table = nullptr;
    map_kind kind = map_kind::tracks;
    map_settings settings;
    std::vector<int64_t> lengths;            // per sequence, at least 1
    std::vector<record_placement> records;   // per sequence; empty without records
    std::vector<uint32_t> order;             // MUMs from the shortest to the longest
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

// How many records sequence j is read as (0 when read whole).
size_t record_count(const map_data& data, int j);

}  // namespace kavo::map
