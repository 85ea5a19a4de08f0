// A hit run says that from every position it covers one match, of one query
// start, reaches its end. The hits at a position are few (one per occurrence
// in the query of a string unique in the reference), so the sweep keeps those
// that cover the current position in a plain list and, where the list
// changes, takes its two greatest ends.
#include "match_runs.h"

#include <algorithm>
#include <climits>

namespace kavo::detail {

namespace {

// Appends run, from position run.from on, keeping runs canonical: a run that
// begins where the last one does replaces it, one equal to the last is dropped.
template <class Run, class Same>
void append_run(std::vector<Run>& runs, const Run& run, Same same)
{
    if (!runs.empty() && runs.back().from == run.from)
        runs.back() = run;
    else if (runs.empty() || !same(runs.back(), run))
        runs.push_back(run);
    // A replaced run may now equal the one before it.
    if (runs.size() >= 2 && same(runs[runs.size() - 2], runs.back()))
        runs.pop_back();
}

bool same_match(const match_run& x, const match_run& y)
{
    return x.offset == y.offset && x.reach == y.reach && x.second == y.second;
}

bool same_common(const common_run& x, const common_run& y) { return x.reach == y.reach && x.second == y.second; }

// Walks two lists of runs, each starting at 0, over the stretches where
// neither changes, and appends join(run of a, run of b, the stretch's start)
// for each, kept canonical.
template <class Out, class A, class B, class Same, class Join>
std::vector<Out> walk_together(const std::vector<A>& a, const std::vector<B>& b, Same same, Join join)
{
    std::vector<Out> out;
    out.reserve(std::max(a.size(), b.size()));
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        append_run(out, join(a[i], b[j], std::max(a[i].from, b[j].from)), same);
        // Step past whichever run ends first (both when they end together).
        const int32_t a_next = i + 1 < a.size() ? a[i + 1].from : INT32_MAX;
        const int32_t b_next = j + 1 < b.size() ? b[j + 1].from : INT32_MAX;
        if (a_next <= b_next)
            ++i;
        if (b_next <= a_next)
            ++j;
    }
    return out;
}

struct covering_hit {
    int32_t stop;  // the first position it no longer covers
    int32_t end;
    int64_t offset;
};

}  // namespace

std::vector<match_run> match_runs(const std::vector<hit_run>& hits)
{
    std::vector<match_run> runs{match_run{0, 0, 0, 0}};
    std::vector<covering_hit> covering;
    size_t k = 0;
    while (k < hits.size() || !covering.empty()) {
        int32_t at = k < hits.size() ? hits[k].from : INT32_MAX;
        for (const covering_hit& hit : covering)
            at = std::min(at, hit.stop);
        for (size_t h = 0; h < covering.size();)
            if (covering[h].stop == at) {
                covering[h] = covering.back();
                covering.pop_back();
            } else {
                ++h;
            }
        for (; k < hits.size() && hits[k].from == at; ++k)
            covering.push_back(covering_hit{hits[k].from + hit_count(hits[k]), hits[k].end, hit_offset(hits[k])});
        int32_t best = 0;
        int32_t second = 0;
        int64_t offset = 0;
        for (const covering_hit& hit : covering) {
            if (hit.end > best) {
                second = best;
                best = hit.end;
                offset = hit.offset;
            } else if (hit.end > second) {
                second = hit.end;  // equal to best: held twice
            }
        }
        append_run(runs, best > second ? match_run{offset, at, best, second} : match_run{0, at, 0, second},
                   same_match);
    }
    return runs;
}

std::vector<common_run> all_held() { return {common_run{0, INT32_MAX, 0}}; }

std::vector<common_run> hold_in_common(const std::vector<common_run>& common, const std::vector<match_run>& runs)
{
    auto join = [](const common_run& x, const match_run& y, int32_t at) {
        const int32_t reach = std::min(x.reach, y.reach);
        const int32_t second = std::max(x.second, y.second);
        // Held by not every sequence, or twice by one: nothing from here counts.
        return reach > second ? common_run{at, reach, second} : common_run{at, 0, 0};
    };
    return walk_together<common_run>(common, runs, same_common, join);
}

std::vector<diagonal_run> starts_where_held(const std::vector<match_run>& runs, const std::vector<common_run>& common)
{
    std::vector<diagonal_run> starts;
    size_t r = 0;
    for (size_t c = 0; c < common.size(); ++c) {
        if (common[c].reach == 0)
            continue;
        const int32_t end = c + 1 < common.size() ? common[c + 1].from : INT32_MAX;
        // The runs of this sequence inside the common run (it holds every one).
        while (r + 1 < runs.size() && runs[r + 1].from <= common[c].from)
            ++r;
        for (size_t k = r; k < runs.size() && runs[k].from < end; ++k)
            if (starts.empty() || starts.back().offset != runs[k].offset)
                starts.push_back(diagonal_run{runs[k].offset, std::max(runs[k].from, common[c].from)});
    }
    return starts;
}

std::vector<match_run> combine_runs(const std::vector<match_run>& a, const std::vector<match_run>& b)
{
    // A run's two greatest ends: reach and second, or second twice when they tie.
    auto top = [](const match_run& run) { return run.reach > 0 ? run.reach : run.second; };
    return walk_together<match_run>(a, b, same_match, [&](const match_run& x, const match_run& y, int32_t at) {
        const int32_t best = std::max(top(x), top(y));
        const int32_t second = std::max({std::min(top(x), top(y)), x.second, y.second});
        return best > second ? match_run{top(x) == best ? x.offset : y.offset, at, best, second}
                             : match_run{0, at, 0, second};
    });
}

int64_t query_window(int64_t ref_len) { return std::max<int64_t>(int64_t(1) << 24, ref_len / 4); }

std::vector<match_run> add_query_runs(std::vector<match_run> runs, const scan_reference& reference,
                                      const unsigned char* query, int64_t length, int64_t offset_base,
                                      const threshold_table& thresholds, int32_t shortest, stage_control* control,
                                      scan_plan plan)
{
    const int64_t window = plan.window > 0 ? plan.window : query_window(reference.ref_len);
    const int64_t done_before = plan.done_before;
    // A window's matches run on past its last start, through the rest of the
    // query, as a piece's do.
    for (int64_t from = 0; from < length; from += window) {
        plan.done_before = done_before + from;
        std::vector<hit_run> hits = collect_hits(reference, query + from, std::min(window, length - from),
                                                 thresholds, shortest, control, plan);
        for (hit_run& hit : hits)
            hit = make_hit_run(hit_offset(hit) + offset_base + from, hit.from, hit_count(hit), hit.end);
        const std::vector<match_run> found = match_runs(hits);
        std::vector<hit_run>().swap(hits);
        runs = combine_runs(runs, found);
    }
    return runs;
}

}  // namespace kavo::detail
