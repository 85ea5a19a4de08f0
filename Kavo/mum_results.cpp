#include "mum_results.h"

#include "strands.h"
#include "suffix_tree.h"

#include <vector>

namespace kavo::detail {

void place_start(const start_layout& layout, int j, int64_t p, int32_t length, int64_t* start, int32_t* record)
{
    bool reverse = false;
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

void write_reference_mums(const int32_t* thresholds, const unsigned char* text, int32_t ref_len,
                          int32_t min_lenght, const start_layout& layout, mum_sink sink, void* context)
{
    int64_t start = 0;
    int32_t record = 0;
    int32_t last_reach = 0;
    for (int32_t i = 0, stretch_end = 0; i < ref_len; ++i) {
        if (i >= stretch_end)
            stretch_end = stretch_end_from(text, ref_len, i);
        const int32_t r = stretch_end;
        if (r <= last_reach || r <= thresholds[i])
            continue;
        last_reach = r;
        if (r - i < min_lenght)
            continue;
        place_start(layout, 0, i, r - i, &start, &record);
        sink(mum_row{&start, r - i, layout.records ? &record : nullptr}, context);
    }
}

void write_mums(const std::vector<common_run>& common, const std::vector<diagonal_run>* start_runs,
                int32_t min_lenght, int file_count, const start_layout& layout, mum_sink sink, void* context)
{
    std::vector<size_t> run_at(static_cast<size_t>(file_count));  // each file's run of position i
    std::vector<int64_t> starts(static_cast<size_t>(file_count));
    std::vector<int32_t> records(static_cast<size_t>(file_count));
    // Inside a common run the reach is the same at every position, so only its
    // first position can start a MUM: the others reach no further.
    int32_t last_reach = 0;
    for (const common_run& run : common) {
        const int32_t i = run.from;
        const int32_t r = run.reach;
        if (r <= last_reach || r <= run.second)
            continue;
        last_reach = r;
        const int32_t length = r - i;
        if (length < min_lenght)
            continue;
        place_start(layout, 0, i, length, &starts[0], &records[0]);
        for (int j = 1; j < file_count; ++j) {
            const std::vector<diagonal_run>& own = start_runs[j];
            size_t& k = run_at[size_t(j)];
            while (k + 1 < own.size() && own[k + 1].from <= i)
                ++k;
            place_start(layout, j, i + own[k].offset, length, &starts[size_t(j)], &records[size_t(j)]);
        }
        sink(mum_row{starts.data(), length, layout.records ? records.data() : nullptr}, context);
    }
}

}  // namespace kavo::detail
