/*
 * Turns a table of MUMs into what the map's picture is drawn from: the place of the records along
 * each bar, the stretches no MUM covers or only some sequences share, and, for tracks, the MUMs of
 * neighbouring bars joined into chains at wider and wider joins. make_map_data runs the steps in
 * the order they depend on: record placements first, because mum_begin and mum_reverse read them,
 * then lengths grown to the MUMs' ends, then holder counts, which shared stretches and chains
 * need. The result points to the table instead of copying it, so the table must outlive it. A
 * cancelled run leaves by an exception.
 */
#include "map_data.h"
#include "map_chains.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>

namespace kavo::map {

namespace {

int64_t start_of(const mum_table& table, size_t m, int j)
{
    // Starts are stored MUM by MUM, one column per sequence. A start is 1-based, negative on the
    // reverse strand, and 0 when the sequence does not hold the MUM.
    return table.starts[m * size_t(table.file_count) + size_t(j)];
}

int32_t record_of(const mum_table& table, size_t m, int j)
{
    // A table without record indices answers -1 here, which record_shown then takes as a sequence
    // read whole.
    return table.records.empty() ? -1 : table.records[m * size_t(table.file_count) + size_t(j)];
}

// Whether the record has its place in the layout (not when the sequence is read whole).
bool record_shown(const map_data& data, int j, int32_t record)
{
    // Offsets are filled only by place_records, so a sequence that was not placed has none and its
    // positions are used as they stand.
    return record >= 0 && size_t(record) < data.records[size_t(j)].offsets.size();
}

// Per record of sequence j: the reference positions of its MUMs' middles, each
// weighted by the MUM's length, and its MUM bases on either strand.
struct record_hits {
    std::vector<std::vector<std::pair<double, double>>> hits;  // per record: (position, weight)
    std::vector<double> bases[2];                               // per record: forward, reverse
};

// Reads table.records without checking that it is filled, and sequences[0] and sequences[j]
// likewise; place_records makes sure of these before it comes here.
record_hits hits_along_reference(const mum_table& table, int j)
{
    const size_t n = table.sequences[size_t(j)].records.size();
    const size_t files = size_t(std::max(table.file_count, 0));
    std::vector<int64_t> reference_offsets;
    int64_t offset = 0;
    for (const mum_record& record : table.sequences[0].records) {
        // The reference is laid in file order, so these running sums are the offsets place_records
        // gives sequence 0.
        reference_offsets.push_back(offset);
        offset += record.length;
    }
    record_hits made;
    made.hits.resize(n);
    made.bases[0].assign(n, 0);
    made.bases[1].assign(n, 0);
    for (size_t m = 0; m < table.size(); ++m) {
        const int32_t r = table.records[m * files + size_t(j)];
        const int32_t r0 = table.records[m * files];
        if (r < 0 || size_t(r) >= n)
            continue;
        const double length = table.lengths[m];
        const double base = r0 >= 0 && size_t(r0) < reference_offsets.size() ? double(reference_offsets[size_t(r0)]) : 0;
        // The sign of the start does not matter for the place, only its size. With a record offset
        // of 1000, a start of -51 and a length of 20, the middle is at 1000 + 51 - 1 + 10 = 1060.
        made.hits[size_t(r)].emplace_back(base + std::abs(double(start_of(table, m, 0))) - 1 + length / 2, length);
        made.bases[start_of(table, m, j) < 0 ? 1 : 0][size_t(r)] += length;
    }
    return made;
}

// The position that half of the weight lies at or before; `hits` gets sorted.
double weighted_median(std::vector<std::pair<double, double>>& hits)
{
    // Pairs sort by position first, which the walk below relies on. For (10, 1), (20, 5), (30, 2)
    // half the weight is 4; the walk has 1 after the first and 6 after the second, so the answer
    // is 20. An empty list gives 0.
    std::sort(hits.begin(), hits.end());
    double half = 0, walked = 0, median = 0;
    for (const auto& hit : hits)
        half += hit.second / 2;
    for (const auto& hit : hits) {
        walked += hit.second;
        median = hit.first;
        if (walked >= half)
            break;
    }
    return median;
}

// Orders and orients the records of `placement` by where their MUMs lie on the reference.
void lay_along_reference(const mum_table& table, int j, record_placement& placement)
{
    record_hits made = hits_along_reference(table, j);
    const size_t n = made.hits.size();
    std::vector<double> median(n, 0);
    for (size_t r = 0; r < n; ++r) {
        // A record is flipped only when more of its MUM bases are reverse than forward; a tie, or
        // no MUMs, leaves it as it is.
        placement.flipped[r] = made.bases[1][r] > made.bases[0][r];
        median[r] = weighted_median(made.hits[r]);
    }
    const auto& hits = made.hits;
    std::stable_sort(placement.order.begin(), placement.order.end(), [&](uint32_t a, uint32_t b) {
        // Records with MUMs come first, by median; those without go to the end. Two without MUMs
        // compare as equal, so the stable sort keeps them in file order, and their median of 0 is
        // never taken for a real place.
        const bool placed_a = !hits[a].empty(), placed_b = !hits[b].empty();
        if (placed_a != placed_b)
            return placed_a;
        return placed_a && median[a] < median[b];
    });
}

// A sort of millions of MUMs a sequence, at most, between two looks.
void stop_if_asked(const std::atomic<bool>* stop)
{
    // A null flag means the work cannot be stopped. The exception unwinds through make_map_data,
    // so no half-made data reaches its caller.
    if (stop && stop->load())
        throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
}

// Per sequence, the stretches that no MUM it holds covers.
void find_uncovered(map_data& data, const std::atomic<bool>* stop)
{
    const mum_table& table = *data.table;
    const size_t count = data.lengths.size();
    data.uncovered.resize(count);
    std::vector<std::pair<int64_t, int64_t>> covered(table.size());
    for (size_t j = 0; j < count; ++j) {
        stop_if_asked(stop);
        // Every entry is rewritten for each sequence, so the one vector serves them all. A MUM the
        // sequence does not hold becomes the empty [0, 0), which sorts to the front and opens no
        // gap.
        for (size_t m = 0; m < table.size(); ++m) {
            const bool held = mum_held(data, m, int(j));
            const int64_t begin = held ? mum_begin(data, m, int(j)) : 0;
            covered[m] = {begin, held ? begin + table.lengths[m] : 0};
        }
        std::sort(covered.begin(), covered.end());
        int64_t reached = 0;
        auto& gaps = data.uncovered[j];
        for (const auto& [begin, end] : covered) {
            if (begin > reached)
                gaps.emplace_back(reached, begin);
            // Takes the furthest end so far, since a MUM may lie inside an earlier, longer one.
            // With [5, 10) and [8, 20) on a length of 30, the gaps are [0, 5) and [20, 30).
            reached = std::max(reached, end);
        }
        if (reached < data.lengths[j])
            gaps.emplace_back(reached, data.lengths[j]);
    }
}

void count_holders(map_data& data)
{
    const mum_table& table = *data.table;
    data.holders.assign(table.size(), 0);
    // Starts at the number of sequences, so an empty table counts as held by all and the work on
    // partly shared MUMs is skipped for it.
    data.fewest_holders = table.file_count;
    for (size_t m = 0; m < table.size(); ++m) {
        for (int j = 0; j < table.file_count; ++j)
            data.holders[m] += mum_held(data, m, j) ? 1 : 0;
        data.fewest_holders = std::min(data.fewest_holders, data.holders[m]);
    }
}

// Sweeps the MUMs of sequence j along it, keeping per holder count how many
// cover the place, and lists where the most widely held of them is held by
// fewer than all.
std::vector<shared_stretch> partly_shared_on(const map_data& data, int j)
{
    const mum_table& table = *data.table;
    const int all = table.file_count;
    std::vector<std::pair<int64_t, int32_t>> events;  // position, +holders at a begin or -holders at an end
    for (size_t m = 0; m < table.size(); ++m) {
        if (!mum_held(data, m, j))
            continue;
        const int64_t begin = mum_begin(data, m, j);
        events.emplace_back(begin, data.holders[m]);
        events.emplace_back(begin + table.lengths[m], -data.holders[m]);
    }
    std::sort(events.begin(), events.end());
    // Indexed by holder count: covering[h] is how many MUMs held by h sequences cover the current
    // place.
    std::vector<int32_t> covering(size_t(all) + 1, 0);
    int32_t most = 0;    // the most holders of a MUM covering [from, the next event)
    int64_t from = 0;
    std::vector<shared_stretch> stretches;
    for (size_t e = 0; e < events.size();) {
        const int64_t at = events[e].first;
        // The stretch up to this event is closed before the event changes the counts. With three
        // sequences, a MUM held by two on [0, 100) and one held by all on [40, 60) give [0, 40)
        // and [60, 100), both with 2 holders.
        if (at > from && most > 0 && most < all) {
            // Extends the last stretch when a MUM begins or ends without changing the highest
            // count, so touching stretches always differ in their holders.
            if (!stretches.empty() && stretches.back().end == from && stretches.back().holders == most)
                stretches.back().end = at;
            else
                stretches.push_back({from, at, most});
        }
        // All events at one position are applied together; otherwise a MUM ending where another
        // begins would make a false dip. An end carries a negative number, so it can never raise
        // `most`.
        for (; e < events.size() && events[e].first == at; ++e) {
            const int32_t level = std::abs(events[e].second);
            covering[size_t(level)] += events[e].second > 0 ? 1 : -1;
            most = std::max(most, events[e].second);
        }
        // Only ends can lower the highest count, so step down to the next count that still has a
        // MUM covering the place, or to 0 when none does.
        while (most > 0 && covering[size_t(most)] == 0)
            --most;
        from = at;
    }
    return stretches;
}

// Adds [begin, end) to the bins it spans, each its part.
void add_to_bins(std::vector<uint32_t>& bins, double width, int64_t begin, int64_t end)
{
    // Needs at least one bin and a width above zero; bin_coverage gives both, because lengths are
    // at least 1.
    const auto count = int64_t(bins.size());
    for (int64_t bin = std::clamp(int64_t(double(begin) / width), int64_t(0), count - 1); bin < count; ++bin) {
        const double low = double(bin) * width, high = low + width;
        if (low >= double(end))
            break;
        // With a width of 100, the stretch [150, 320) adds 50 to bin 1, 100 to bin 2 and 20 to bin
        // 3. Each part is rounded to whole bases, so the sum over the bins may differ slightly
        // from the stretch's length.
        const double part = std::min(high, double(end)) - std::max(low, double(begin));
        if (part > 0)
            bins[size_t(bin)] += uint32_t(std::lround(part));
    }
}

// Per sequence, its bins, and the long stretches marked at any size.
void bin_coverage(map_data& data)
{
    const size_t count = data.lengths.size();
    const int all = int(count);
    data.bins.resize(count);
    data.long_uncovered.resize(count);
    data.long_shared.resize(count);
    for (size_t j = 0; j < count; ++j) {
        coverage_bins& bins = data.bins[j];
        // At most 65536 bins, and never more than there are bases, so a bin is at least one base
        // wide: a length of 500 gets 500 bins of width 1.
        const auto n = size_t(std::clamp<int64_t>(data.lengths[j], 1, 65536));
        bins.width = double(data.lengths[j]) / double(n);
        bins.uncovered.assign(n, 0);
        const auto& gaps = data.uncovered[j];
        for (size_t g = 0; g < gaps.size(); ++g) {
            add_to_bins(bins.uncovered, bins.width, gaps[g].first, gaps[g].second);
            if (gaps[g].second - gaps[g].first >= marked_length)
                data.long_uncovered[j].push_back(uint32_t(g));
        }
        // With nothing partly shared, bins.most and bins.few stay empty rather than full of zeros,
        // so check their size before indexing them.
        if (j >= data.partly_shared.size() || data.partly_shared[j].empty())
            continue;
        bins.most.assign(n, 0);
        bins.few.assign(n, 0);
        const auto& shared = data.partly_shared[j];
        for (size_t s = 0; s < shared.size(); ++s) {
            const bool most = class_of(shared[s].holders, all) == holder_class::most;
            add_to_bins(most ? bins.most : bins.few, bins.width, shared[s].begin, shared[s].end);
            if (shared[s].end - shared[s].begin >= marked_length)
                data.long_shared[j].push_back(uint32_t(s));
        }
    }
}

// The chains of one level from those of the level below, joined at `join`.
std::vector<pair_chain> join_level(const map_data& data, const std::vector<pair_chain>& along, int64_t join)
{
    // `along` must be in order of low[0]. The result is too: chains come out in order of their
    // first item, and later items, which begin no earlier, cannot move low[0]. That is why one
    // level can be fed straight into the next.
    std::vector<pair_chain> joined;
    join_chains(
        along.size(), [&](size_t i) -> const pair_chain& { return along[i]; }, join, joined,
        [](const pair_chain&, const pair_chain&, size_t, bool) {}, data.table->lengths.data());
    return joined;
}

// Chains sorted by their left edge, with the running furthest right edge.
chain_level make_level(std::vector<pair_chain> chains, int64_t join)
{
    chain_level level;
    level.join = join;
    std::sort(chains.begin(), chains.end(), [](const pair_chain& a, const pair_chain& b) {
        return chain_left(a) < chain_left(b);
    });
    // Because reach never falls, a binary search finds the first chain that can touch a view from
    // the left, even where a long chain begins far before shorter ones. Chains [0, 100] and [10,
    // 20] both get a reach of 100.
    level.reach.resize(chains.size());
    int64_t reach = std::numeric_limits<int64_t>::min();
    for (size_t i = 0; i < chains.size(); ++i)
        level.reach[i] = reach = std::max(reach, chain_right(chains[i]));
    level.chains = std::move(chains);
    return level;
}

// What bars j and j + 1 share: their MUMs by begin on either, the anchors
// apart, and the chains level by level.
pair_index index_pair(const map_data& data, int j, const std::atomic<bool>* stop)
{
    const mum_table& table = *data.table;
    const int all = table.file_count;
    pair_index index;
    std::vector<std::pair<int64_t, uint32_t>> sorted;
    // Sorted by begin on the upper bar, as join_chains requires; the MUM's index settles ties, so
    // the order is the same on each run.
    for (size_t m = 0; m < table.size(); ++m)
        if (mum_held(data, m, j) && mum_held(data, m, j + 1))
            sorted.emplace_back(mum_begin(data, m, j), uint32_t(m));
    std::sort(sorted.begin(), sorted.end());
    std::vector<pair_chain> mums;
    mums.reserve(sorted.size());
    for (const auto& [begin, m] : sorted)
        mums.push_back(chain_of_mum(data, m, j));
    sorted = {};
    stop_if_asked(stop);
    // Anchors, with MUMs held by some (-k): short chains at anchor_join off
    // the diagonal (or strand) of the nearest longer chain along the upper bar.
    std::vector<uint8_t> anchor(mums.size(), 0);
    {
        std::vector<pair_chain> chains;
        std::vector<uint32_t> chain_of(mums.size());
        join_chains(
            mums.size(), [&](size_t i) -> const pair_chain& { return mums[i]; }, anchor_join, chains,
            [](const pair_chain&, const pair_chain&, size_t, bool) {}, table.lengths.data(), &chain_of);
        // Length is measured along the upper bar only.
        auto short_one = [&](const pair_chain& chain) {
            return chain.high[0] - chain.low[0] < anchor_length;
        };
        // A forward chain keeps the difference of its positions and a reverse one their sum: a
        // reverse chain at 100 to 120 above and 480 to 500 below gives 600, and so does its
        // continuation at 120 to 140 and 460 to 480.
        auto diagonal = [](const pair_chain& chain) {
            return chain.reverse ? chain.low[0] + chain.high[1] : chain.low[1] - chain.low[0];
        };
        std::vector<uint8_t> out_of_order(chains.size(), 0);
        std::vector<size_t> longer;  // the chains not short, in order along the upper bar
        for (size_t c = 0; c < chains.size(); ++c)
            if (!short_one(chains[c]))
                longer.push_back(c);
        // The strands are compared first, because a sum and a difference of positions cannot be
        // compared with each other.
        auto off = [&](size_t c, size_t l) {
            return chains[l].reverse != chains[c].reverse || std::abs(diagonal(chains[l]) - diagonal(chains[c])) > anchor_join;
        };
        // Nothing is set apart when every MUM is held by all sequences, or when there is no longer
        // chain to measure against.
        for (size_t c = 0; !longer.empty() && data.fewest_holders < all && c < chains.size(); ++c) {
            if (!short_one(chains[c]))
                continue;
            // Off the longer chains before it and after it alike.
            const auto next = std::lower_bound(longer.begin(), longer.end(), c);
            // c itself is short and so not in `longer`: next is the first longer chain after it,
            // and the one before next is the last ahead of it. A missing neighbour counts as off,
            // but since `longer` is not empty at least one real comparison decides.
            out_of_order[c] = (next == longer.end() || off(c, *next)) && (next == longer.begin() || off(c, *std::prev(next)));
        }
        for (size_t i = 0; i < mums.size(); ++i)
            anchor[i] = out_of_order[chain_of[i]];
    }
    std::vector<pair_chain> kept;
    // Each item is still a single MUM, so its `longest` is that MUM's own index. Both lists keep
    // the order along the upper bar, and only MUMs that are not anchors go on into the levels.
    for (size_t i = 0; i < mums.size(); ++i) {
        (anchor[i] ? index.anchors_by_upper : index.by_upper).push_back(mums[i].longest);
        if (!anchor[i])
            kept.push_back(mums[i]);
    }
    mums = {};
    // Works on its own copy of the list, so the order by the upper bar stays intact for the
    // caller.
    auto by_lower = [&](std::vector<uint32_t> list) {
        std::vector<std::pair<int64_t, uint32_t>> keyed;
        keyed.reserve(list.size());
        for (uint32_t m : list)
            keyed.emplace_back(mum_begin(data, m, j + 1), m);
        std::sort(keyed.begin(), keyed.end());
        for (size_t i = 0; i < keyed.size(); ++i)
            list[i] = keyed[i].second;
        return list;
    };
    index.by_lower = by_lower(index.by_upper);
    index.anchors_by_lower = by_lower(index.anchors_by_upper);
    // Levels: joins doubling from 8 bases; a level is kept once it is a
    // sixteenth of the MUMs or less, and then whenever it has fewer chains
    // than the last kept (a tenth fewer once the kept ones hold a quarter as
    // many chains as there are MUMs). A level not kept is the last kept one
    // (nearly, past that quarter), so that a picture drawn from that is exact
    // at any join up to the next kept.
    const int64_t longest = std::max(data.lengths[size_t(j)], data.lengths[size_t(j) + 1]);
    std::vector<pair_chain> level = std::move(kept);
    size_t last_kept = 0, all_kept = 0;
    const size_t mum_count = level.size();
    for (int64_t join = 8; !level.empty(); join *= 2) {
        stop_if_asked(stop);
        level = join_level(data, level, join);
        // With 1600 MUMs, a first level needs at most 101 chains. While the kept levels hold at
        // most 400 chains together, one chain fewer is enough; after that a level following one of
        // 100 needs 90 or fewer. This bounds the memory the levels take.
        const bool fewer = all_kept <= mum_count / 4 ? level.size() < last_kept : 10 * level.size() <= 9 * last_kept;
        if (level.size() <= mum_count / 16 + 1 && (index.levels.empty() || fewer)) {
            last_kept = level.size();
            all_kept += level.size();
            // make_level sorts a copy by left edge; `level` itself must keep its order by low[0]
            // for the next join.
            index.levels.push_back(make_level(level, join));
        }
        // One chain cannot be joined further, and a join beyond the longer bar already spans any
        // distance along it.
        if (level.size() <= 1 || join > longest)
            break;
    }
    return index;
}

// Per sequence, the MUMs it holds that neither neighbour holds, by their begin on it.
void index_alone(map_data& data)
{
    const mum_table& table = *data.table;
    const int count = table.file_count;
    data.alone.assign(size_t(count), {});
    for (int j = 0; j < count; ++j) {
        std::vector<std::pair<int64_t, uint32_t>> sorted;
        // The first and last bars have one neighbour only; the side without one counts as not
        // holding the MUM.
        for (size_t m = 0; m < table.size(); ++m)
            if (mum_held(data, m, j) && !(j > 0 && mum_held(data, m, j - 1))
                && !(j + 1 < count && mum_held(data, m, j + 1)))
                sorted.emplace_back(mum_begin(data, m, j), uint32_t(m));
        std::sort(sorted.begin(), sorted.end());
        for (const auto& entry : sorted)
            data.alone[size_t(j)].push_back(entry.second);
    }
}

}  // namespace

holder_class class_of(int holders, int all)
{
    if (holders >= all)
        return holder_class::all;
    // Two thirds or more counts as most, in whole numbers to avoid rounding: of 10 sequences, 7 is
    // most (21 >= 20) and 6 is few (18 < 20).
    return 3 * holders >= 2 * all ? holder_class::most : holder_class::few;
}

// `sorted` must be ordered by mum_begin on sequence j. Gives a half-open range of places in that
// list, not MUM indices.
std::pair<size_t, size_t> mums_in(const map_data& data, const std::vector<uint32_t>& sorted, int j, double from,
                                  double to)
{
    const double reach = double(data.longest);
    auto begin_of = [&](uint32_t m) { return double(mum_begin(data, m, j)); };
    // A MUM that begins before `from` may still reach into the range, so the search starts back by
    // the longest MUM's length. With a longest of 500, the range 10000 to 12000 takes begins from
    // 9500 up to but not including 12000. Some of those may end before `from`, so the caller has
    // to check.
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), from - reach,
                                        [&](uint32_t m, double at) { return begin_of(m) < at; });
    const auto last = std::lower_bound(first, sorted.end(), to, [&](uint32_t m, double at) { return begin_of(m) < at; });
    return {size_t(first - sorted.begin()), size_t(last - sorted.begin())};
}

record_placement place_records(const mum_table& table, int j, record_order order)
{
    record_placement placement;
    // A sequence the table does not describe gets an empty placement, which reads as one without
    // records shown.
    if (j < 0 || size_t(j) >= table.sequences.size())
        return placement;
    const auto& records = table.sequences[size_t(j)].records;
    const size_t n = records.size();
    placement.flipped.assign(n, 0);
    placement.order.resize(n);
    std::iota(placement.order.begin(), placement.order.end(), 0u);
    placement.offsets.assign(n, 0);
    // Sequence 0 is the reference and keeps its file order and strands. A single record is not
    // oriented either, since there is nothing to arrange.
    if (j > 0 && n > 1 && order == record_order::reference && !table.records.empty())
        lay_along_reference(table, j, placement);
    int64_t offset = 0;
    for (uint32_t r : placement.order) {
        // Offsets are indexed by record, not by place along the bar: lengths 100, 50 and 30 laid
        // in the order 2, 0, 1 give the offsets 30, 130 and 0.
        placement.offsets[r] = offset;
        offset += records[r].length;
    }
    return placement;
}

void advance_share(map_share* done, double share)
{
    // Progress never steps back as long as one thread reports it: the load and the store are
    // separate steps. A null `done` means nobody is watching.
    if (done && share > done->load())
        done->store(share);
}

map_data make_map_data(const mum_table& table, const map_settings& settings, const std::atomic<bool>* stop,
                       map_share* done)
{
    map_data data;
    data.table = &table;
    data.settings = settings;
    data.kind = table.file_count == 2 ? map_kind::dot_plot : map_kind::tracks;
    const int count = std::max(table.file_count, 0);
    data.lengths.assign(size_t(count), 1);
    data.records.resize(size_t(count));
    // The placements have to be complete before the first call of mum_begin below, or MUMs would
    // be put at positions within their record instead of along the bar.
    for (int j = 0; j < count && size_t(j) < table.sequences.size(); ++j) {
        data.lengths[size_t(j)] = std::max<int64_t>(table.sequences[size_t(j)].length, 1);
        if (!table.records.empty())
            data.records[size_t(j)] = place_records(table, j, settings.order);
    }
    // A table without its sequences (made by hand) still shows every MUM.
    for (size_t m = 0; m < table.size(); ++m)
        for (int j = 0; j < count; ++j)
            if (mum_held(data, m, j))
                data.lengths[size_t(j)] = std::max(data.lengths[size_t(j)], mum_begin(data, m, j) + table.lengths[m]);
    data.along.resize(table.size());
    std::iota(data.along.begin(), data.along.end(), 0u);
    if (count > 0)
        std::stable_sort(data.along.begin(), data.along.end(),
                         [&](uint32_t a, uint32_t b) { return mum_begin(data, a, 0) < mum_begin(data, b, 0); });
    // mums_in reaches back by this length, so it must be the longest of the whole table.
    for (size_t m = 0; m < table.size(); ++m)
        data.longest = std::max(data.longest, table.lengths[m]);
    stop_if_asked(stop);
    advance_share(done, 0.25);
    find_uncovered(data, stop);
    advance_share(done, 0.4);
    count_holders(data);
    data.partly_shared.resize(size_t(count));
    // When every MUM is held by all sequences, the lists stay empty and the sweeps are saved.
    if (data.fewest_holders < count)
        for (int j = 0; j < count; ++j) {
            stop_if_asked(stop);
            data.partly_shared[size_t(j)] = partly_shared_on(data, j);
        }
    advance_share(done, 0.5);
    // A dot plot, for exactly two sequences, goes without bins, lone MUMs and pair indices.
    if (data.kind == map_kind::tracks) {
        bin_coverage(data);
        stop_if_asked(stop);
        index_alone(data);
        advance_share(done, 0.6);
        data.pairs.resize(size_t(std::max(count - 1, 0)));
        for (int j = 0; j + 1 < count; ++j) {
            data.pairs[size_t(j)] = index_pair(data, j, stop);
            // The pairs share the last 0.4 evenly: with four sequences the share goes to about
            // 0.73, 0.87 and 1. The loop runs only when count - 1 is at least 1, so there is no
            // division by zero.
            advance_share(done, 0.6 + 0.4 * double(j + 1) / double(count - 1));
        }
    }
    std::vector<std::string> paths;
    for (const mum_sequence& sequence : table.sequences)
        paths.push_back(sequence.path);
    data.names = distinct_names(paths);
    // Gives one name per column even when the table lists fewer sequences; those without one get
    // an empty name.
    data.names.resize(size_t(count));
    advance_share(done, 1);
    return data;
}

int64_t mum_start(const map_data& data, size_t m, int j)
{
    return start_of(*data.table, m, j);
}

int32_t mum_record_index(const map_data& data, size_t m, int j)
{
    const int32_t record = record_of(*data.table, m, j);
    // Gives the index in the file's order, or -1 when the record has no place in the layout.
    return record_shown(data, j, record) ? record : -1;
}

int64_t mum_begin(const map_data& data, size_t m, int j)
{
    const mum_table& table = *data.table;
    // The 0-based left edge, whatever the strand. An absent MUM without a shown record gives -1,
    // so ask mum_held before using the result as a place.
    int64_t begin = std::abs(start_of(table, m, j)) - 1;
    const int32_t record = record_of(table, m, j);
    if (record_shown(data, j, record)) {
        const record_placement& placement = data.records[size_t(j)];
        // A flipped record is mirrored, so the MUM's old right edge becomes its left one. In a
        // record of 1000 bases at offset 5000, a start of -101 with length 50 begins at 100, is
        // mirrored to 1000 - 150 = 850 and drawn at 5850.
        if (placement.flipped[size_t(record)])
            begin = table.sequences[size_t(j)].records[size_t(record)].length - (begin + table.lengths[m]);
        begin += placement.offsets[size_t(record)];
    }
    return begin;
}

bool mum_held(const map_data& data, size_t m, int j)
{
    return start_of(*data.table, m, j) != 0;
}

bool mum_reverse(const map_data& data, size_t m, int j)
{
    const int32_t record = record_of(*data.table, m, j);
    const bool flipped = record_shown(data, j, record) && data.records[size_t(j)].flipped[size_t(record)];
    // Strand as drawn, not as stored: a reverse MUM in a flipped record comes out forward.
    return (start_of(*data.table, m, j) < 0) != flipped;
}

int record_at(const map_data& data, int j, double position)
{
    if (j < 0 || size_t(j) >= data.records.size())
        return -1;
    const record_placement& placement = data.records[size_t(j)];
    const auto& records = data.table->sequences[size_t(j)].records;
    // The last record along the picture starting at or before `position`.
    auto after = std::upper_bound(placement.order.begin(), placement.order.end(), position,
                                  [&](double at, uint32_t r) { return at < double(placement.offsets[r]); });
    // Either there are no records or the position lies before the first one.
    if (after == placement.order.begin())
        return -1;
    const uint32_t r = *std::prev(after);
    // The records lie end to end, so this fails for a position at or past the end of the last one.
    return position < double(placement.offsets[r] + records[r].length) ? int(r) : -1;
}

int64_t sequence_length(const map_data& data, int j)
{
    const auto& sequences = data.table->sequences;
    // The sequence's own length where the table has it; data.lengths may be larger, as it is at
    // least 1 and stretched to the MUMs' ends.
    return size_t(j) < sequences.size() ? sequences[size_t(j)].length : data.lengths[size_t(j)];
}

std::vector<std::string> distinct_names(const std::vector<std::string>& paths)
{
    namespace fs = std::filesystem;
    // Per path, its parts from the file name back to the root.
    std::vector<std::vector<std::string>> parts(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].empty())
            continue;
        std::error_code error;
        // "-" is kept as it stands instead of being turned into a file in the current directory.
        // Other paths are made absolute and normalised, so that two spellings of one path give the
        // same parts.
        fs::path full = paths[i] == "-" ? fs::path(paths[i]) : fs::absolute(paths[i], error).lexically_normal();
        if (error)
            full = fs::path(paths[i]);
        for (const fs::path& part : full)
            if (!part.empty() && part != full.root_path())
                parts[i].insert(parts[i].begin(), part.string());
    }
    auto tail = [&](size_t i, size_t k) {
        std::string name;
        // Parts are stored file name first, so counting down puts the outermost directory in
        // front: depth 2 of /a/x/g.fa is x/g.fa.
        for (size_t p = std::min(k, parts[i].size()); p-- > 0;)
            name += parts[i][p] + (p > 0 ? "/" : "");
        return name;
    };
    std::vector<std::string> names(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (parts[i].empty())
            continue;
        size_t k = 1;
        // Compares with every other path at the same depth, not with the names already given, so
        // the outcome does not depend on the order of the paths. Empty paths are left out.
        auto clashes = [&](size_t depth) {
            for (size_t other = 0; other < paths.size(); ++other)
                if (other != i && !parts[other].empty() && tail(other, depth) == tail(i, depth))
                    return true;
            return false;
        };
        // Each name grows only as far as it needs: /a/x/g.fa and /a/y/g.fa become x/g.fa and
        // y/g.fa, while h.fa beside them stays h.fa.
        while (k < parts[i].size() && clashes(k))
            ++k;
        // The same file twice: told apart by its column.
        names[i] = clashes(k) ? tail(i, 1) + " (sequence " + std::to_string(i + 1) + ")" : tail(i, k);
    }
    return names;
}

size_t record_count(const map_data& data, int j)
{
    // 0 for a sequence read whole, even if the table lists records for it; j must be a valid
    // sequence.
    return data.records[size_t(j)].order.size();
}

}  // namespace kavo::map
