/*
 * Turns match ends into MUM rows and passes them to the caller's sink in reference order. Both
 * hand-outs walk the reference forward and keep last_reach, the furthest end accepted so far: a
 * position whose match ends no further lies inside an earlier match and is skipped. The starts and
 * records a row points to are buffers overwritten for the next row, so a sink must copy what it
 * wants to keep.
 */
#include "mum_results.h"

#include "strands.h"
#include "suffix_tree.h"

#include <vector>

namespace kavo::detail {

void place_start(const start_layout& layout, int j, int64_t p, int32_t length, int64_t* start, int32_t* record)
{
    bool reverse = false;
    // The strand is resolved before the record is looked up, because locate must receive the
    // forward position. File 0, the reference, is never turned.
    if (j > 0 && layout.strand_lengths)
        p = forward_leftmost(p, layout.strand_lengths[j], length, &reverse);
    int64_t within = p;
    if (layout.records)
        locate(layout.records[j], p, record, &within);
    *start = reverse ? -(within + 1) : within + 1;
}

int32_t stretch_end_from(const unsigned char* text, int32_t ref_len, int32_t i)
{
    while (i < ref_len && text[i] != reference_separator)
        ++i;
    return i;
}

void hand_out_reference_mums(const mum_request& request)
{
    int64_t start = 0;
    int32_t record = 0;
    int32_t last_reach = 0;
    for (int32_t i = 0, stretch_end = 0; i < request.ref_len; ++i) {
        if (uint32_t(i) % cancel_check_interval == 0)
            check_stage(request.control, i);
        // On a separator the stretch ends at i itself, so the next position looks again and each
        // stretch is searched just once.
        if (i >= stretch_end)
            stretch_end = stretch_end_from(request.text, request.ref_len, i);
        const int32_t r = stretch_end;
        if (r <= last_reach || r <= threshold_at(request.thresholds, i))
            continue;
        // Recorded before the length test: later positions with this same end would be shorter
        // still.
        last_reach = r;
        if (r - i < request.min_length)
            continue;
        place_start(request.layout, 0, i, r - i, &start, &record);
        request.sink(mum_row{&start, r - i, request.layout.records ? &record : nullptr}, request.context);
    }
}

void hand_out_mums(const mum_request& request, const std::vector<common_run>& common,
                const std::vector<diagonal_run>* start_runs)
{
    const size_t n = size_t(request.file_count);
    std::vector<size_t> run_at(n);  // each file's run of position i
    std::vector<int64_t> starts(n);
    std::vector<int32_t> records(n);
    // Inside a common run the reach is the same at every position, so only its
    // first position can start a MUM: the others reach no further.
    int32_t last_reach = 0;
    for (size_t c = 0; c < common.size(); ++c) {
        if (c % cancel_check_interval == 0)
            check_stage(request.control, int64_t(c));
        const int32_t i = common[c].from;
        const int32_t r = common[c].reach;
        // A reach of 0, meaning not every sequence holds a match, fails here too, since last_reach
        // is never below 0.
        if (r <= last_reach || r <= common[c].second)
            continue;
        last_reach = r;
        const int32_t length = r - i;
        if (length < request.min_length)
            continue;
        place_start(request.layout, 0, i, length, &starts[0], &records[0]);
        for (size_t j = 1; j < n; ++j) {
            const std::vector<diagonal_run>& own = start_runs[j];
            size_t& k = run_at[j];
            // Common runs come in ascending order, so each file's index only moves forward and the
            // lists are walked once over the whole hand-out.
            while (k + 1 < own.size() && own[k + 1].from <= i)
                ++k;
            place_start(request.layout, int(j), i + own[k].offset, length, &starts[j], &records[j]);
        }
        request.sink(mum_row{starts.data(), length, request.layout.records ? records.data() : nullptr},
                     request.context);
    }
}

}  // namespace kavo::detail
