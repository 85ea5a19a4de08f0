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

void write_partial_mums(const int32_t* thresholds, const unsigned char* text, int32_t ref_len,
                        int32_t min_lenght, int min_sequences, int file_count, const std::vector<match_run>* runs,
                        const start_layout& layout, cancel_flag cancel, mum_sink sink, void* context)
{
    const size_t n = size_t(file_count);
    const int32_t shortest = std::max(min_lenght, 1);
    std::vector<size_t> next_run(n, 0);    // each sequence's first run not yet entered
    std::vector<int32_t> reach(n, 0);      // each sequence's reach at i (0: none)
    std::vector<int32_t> before(n, 0);     // and at i - 1
    std::vector<int32_t> second(n, 0);     // each sequence's second at i
    std::vector<int64_t> offset(n, 0);
    std::vector<int32_t> ends;                          // reaches that may end a MUM from i, longest first
    std::vector<std::pair<int32_t, int32_t>> risen;     // (reach, reach at i - 1) of sequences whose reach rose
    std::vector<int64_t> starts(n);
    std::vector<int32_t> records(n);
    int32_t stretch_end = 0;
    size_t work = cancel_check_interval;  // sequences looked at since the last look at the cancel flag
    for (int32_t i = 0; i < ref_len;) {
        work += n;
        if (work >= cancel_check_interval) {
            check_cancel(cancel);
            work = 0;
        }
        int32_t next = ref_len;
        for (size_t j = 1; j < n; ++j) {
            const std::vector<match_run>& own = runs[j];
            size_t& k = next_run[j];
            before[j] = reach[j];
            if (k < own.size() && own[k].from <= i) {
                reach[j] = own[k].reach;
                second[j] = own[k].second;
                offset[j] = own[k].offset;
                ++k;
            }
            if (k < own.size() && own[k].from < next)
                next = own[k].from;
        }
        if (i >= stretch_end)
            stretch_end = stretch_end_from(text, ref_len, i);
        if (stretch_end < ref_len)  // the next stretch begins after its separator
            next = std::min(next, stretch_end + 1);
        const int32_t at = i;
        i = next;

        // An end must pass every threshold and make the MUM long enough.
        int32_t lowest = std::max(thresholds[at], at + shortest - 1);
        for (size_t j = 1; j < n; ++j)
            lowest = std::max(lowest, second[j]);
        if (stretch_end <= lowest)
            continue;
        const bool stretch_begins = at == 0 || text[at - 1] == reference_separator;
        ends.clear();
        risen.clear();
        for (size_t j = 1; j < n; ++j) {
            if (reach[j] <= lowest)
                continue;
            ends.push_back(reach[j]);
            if (reach[j] > before[j])
                risen.emplace_back(reach[j], before[j]);
        }
        if (risen.empty() && !stretch_begins)
            continue;  // every sequence holding a string from here holds it from at - 1 too
        std::sort(ends.begin(), ends.end(), std::greater<>());
        std::sort(risen.begin(), risen.end(), std::greater<>());
        size_t held = 0;          // ends at e or past it
        size_t seen_risen = 0;    // risen reaches at e or past it
        int32_t lowest_before = INT32_MAX;  // their least reach at at - 1
        // Right-maximal ends, longest first: the stretch's end, then each reach.
        for (int32_t e = stretch_end;;) {
            while (held < ends.size() && ends[held] >= e)
                ++held;
            while (seen_risen < risen.size() && risen[seen_risen].first >= e)
                lowest_before = std::min(lowest_before, risen[seen_risen++].second);
            if (int(held) + 1 >= min_sequences && (stretch_begins || lowest_before < e)) {
                const int32_t length = e - at;
                place_start(layout, 0, at, length, &starts[0], &records[0]);
                for (size_t j = 1; j < n; ++j) {
                    if (reach[j] >= e) {
                        place_start(layout, int(j), at + offset[j], length, &starts[j], &records[j]);
                    } else {
                        starts[j] = 0;
                        if (layout.records)
                            records[j] = -1;
                    }
                }
                sink(mum_row{starts.data(), length, layout.records ? records.data() : nullptr}, context);
                work += n;
            }
            if (held == ends.size())
                break;
            e = ends[held];
        }
    }
}

}  // namespace kavo::detail
