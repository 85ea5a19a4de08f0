// MUMs held by at least K sequences. A further sequence s holds the match
// from reference position i up to end e exactly once when its own threshold at
// i is below e and its reach at i is e or more; twice or more when e is at its
// threshold or below. So, with T[i] the largest threshold of all sequences
// (the reference's, and every further sequence's second), a string from i to
// e counts when T[i] < e, and the sequences that hold it are those whose
// reach at i is e or more. It is
// maximal on the right exactly when e is the reach of one of them or the end
// of the reference's stretch, and on the left when one of them does not hold
// the string from i - 1 to e, which, for a sequence that holds the shorter one
// once, means its reach at i - 1 is below e. Only positions where some
// sequence's reach rises can start a MUM, and those are where its runs begin:
// the sweep visits them alone.
#include "partial_mums.h"

#include "suffix_tree.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>

namespace kavo::detail {

namespace {

// Each further sequence's state at the sweep's position, and the scratch
// lists of one position; index 0, the reference, is unused.
struct sweep_state {
    explicit sweep_state(size_t n)
        : next_run(n), reach(n), before(n), second(n), offset(n), starts(n), records(n) {}
    std::vector<size_t> next_run;  // each sequence's first run not yet entered
    std::vector<int32_t> reach;    // each sequence's reach at the position (0: none)
    std::vector<int32_t> before;   // and at the position before
    std::vector<int32_t> second;   // each sequence's second at the position
    std::vector<int64_t> offset;
    std::vector<int32_t> ends;                       // reaches that may end a MUM here, longest first
    std::vector<std::pair<int32_t, int32_t>> risen;  // (reach, reach before) of sequences whose reach rose
    std::vector<int64_t> starts;
    std::vector<int32_t> records;
};

// Enters the runs that begin at i; returns the next position where a run
// of some sequence begins (ref_len when none does).
int32_t enter_runs(sweep_state& sweep, const std::vector<match_run>* runs, int32_t i, int32_t ref_len)
{
    int32_t next = ref_len;
    for (size_t j = 1; j < sweep.reach.size(); ++j) {
        const std::vector<match_run>& own = runs[j];
        size_t& k = sweep.next_run[j];
        sweep.before[j] = sweep.reach[j];
        if (k < own.size() && own[k].from <= i) {
            sweep.reach[j] = own[k].reach;
            sweep.second[j] = own[k].second;
            sweep.offset[j] = own[k].offset;
            ++k;
        }
        if (k < own.size() && own[k].from < next)
            next = own[k].from;
    }
    return next;
}

// Hands out the MUM from at to e, with the sequences whose reach gets there.
void hand_out(const mum_request& request, sweep_state& sweep, int32_t at, int32_t e)
{
    const int32_t length = e - at;
    place_start(request.layout, 0, at, length, &sweep.starts[0], &sweep.records[0]);
    for (size_t j = 1; j < sweep.reach.size(); ++j) {
        if (sweep.reach[j] >= e) {
            place_start(request.layout, int(j), at + sweep.offset[j], length, &sweep.starts[j], &sweep.records[j]);
        } else {
            sweep.starts[j] = 0;
            if (request.layout.records)
                sweep.records[j] = -1;
        }
    }
    request.sink(mum_row{sweep.starts.data(), length, request.layout.records ? sweep.records.data() : nullptr},
                 request.context);
}

// Hands out the MUMs that start at position at, longest first; returns how
// many it handed out.
size_t hand_out_from(const mum_request& request, sweep_state& sweep, int32_t at, int32_t stretch_end)
{
    // An end must pass every threshold and make the MUM long enough.
    int32_t lowest = std::max(threshold_at(request.thresholds, at), at + std::max(request.min_length, 1) - 1);
    for (size_t j = 1; j < sweep.reach.size(); ++j)
        lowest = std::max(lowest, sweep.second[j]);
    if (stretch_end <= lowest)
        return 0;
    const bool stretch_begins = at == 0 || request.text[at - 1] == reference_separator;
    sweep.ends.clear();
    sweep.risen.clear();
    for (size_t j = 1; j < sweep.reach.size(); ++j) {
        if (sweep.reach[j] <= lowest)
            continue;
        sweep.ends.push_back(sweep.reach[j]);
        if (sweep.reach[j] > sweep.before[j])
            sweep.risen.emplace_back(sweep.reach[j], sweep.before[j]);
    }
    if (sweep.risen.empty() && !stretch_begins)
        return 0;  // every sequence holding a string from here holds it from at - 1 too
    std::sort(sweep.ends.begin(), sweep.ends.end(), std::greater<>());
    std::sort(sweep.risen.begin(), sweep.risen.end(), std::greater<>());
    size_t handed = 0;
    size_t held = 0;                    // ends at e or past it
    size_t seen_risen = 0;              // risen reaches at e or past it
    int32_t lowest_before = INT32_MAX;  // their least reach at at - 1
    // Right-maximal ends, longest first: the stretch's end, then each reach.
    for (int32_t e = stretch_end;;) {
        while (held < sweep.ends.size() && sweep.ends[held] >= e)
            ++held;
        while (seen_risen < sweep.risen.size() && sweep.risen[seen_risen].first >= e)
            lowest_before = std::min(lowest_before, sweep.risen[seen_risen++].second);
        if (int(held) + 1 >= request.min_sequences && (stretch_begins || lowest_before < e)) {
            hand_out(request, sweep, at, e);
            ++handed;
        }
        if (held == sweep.ends.size())
            return handed;
        e = sweep.ends[held];
    }
}

}  // namespace

void hand_out_partial_mums(const mum_request& request, const std::vector<match_run>* runs)
{
    const size_t n = size_t(request.file_count);
    sweep_state sweep(n);
    int32_t stretch_end = 0;
    size_t work = cancel_check_interval;  // sequences looked at since the last look at the cancel flag
    for (int32_t i = 0; i < request.ref_len;) {
        if (work >= cancel_check_interval) {
            check_stage(request.control, i);
            work = 0;
        }
        int32_t next = enter_runs(sweep, runs, i, request.ref_len);
        if (i >= stretch_end)
            stretch_end = stretch_end_from(request.text, request.ref_len, i);
        if (stretch_end < request.ref_len)  // the next stretch begins after its separator
            next = std::min(next, stretch_end + 1);
        work += n * (1 + hand_out_from(request, sweep, i, stretch_end));
        i = next;
    }
}

}  // namespace kavo::detail
