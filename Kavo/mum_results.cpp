#include "mum_results.h"

#include "strands.h"

#include <vector>

void merge_spans(MatchSpan* running_spans, MatchSpan* query_spans, const int32_t* thresholds,
                 int32_t ref_len)
{
    for (int32_t i = 0; i < ref_len; ++i) {
        MatchSpan& run = running_spans[i];
        const MatchSpan& query = query_spans[i];
        if (query.threshold > run.threshold)
            run.threshold = query.threshold;
        if (query.reach < run.reach)
            run.reach = query.reach;
        query_spans[i] = MatchSpan{thresholds[i], thresholds[i]};
    }
}

void write_mums(const MatchSpan* running_spans, int32_t ref_len, int32_t min_lenght, int file_count,
                const std::vector<diagonal_run>* start_runs, const start_layout& layout, mum_sink sink,
                void* context)
{
    std::vector<size_t> run_at(static_cast<size_t>(file_count));  // each file's run of position i
    std::vector<int32_t> starts(static_cast<size_t>(file_count));
    std::vector<int32_t> records(layout.records ? static_cast<size_t>(file_count) : 0);
    // Position p (from 0) of file j as the result gives it.
    auto place = [&](int j, int32_t p, bool reverse) {
        int32_t start = p;
        if (layout.records)
            locate(layout.records[j], p, &records[size_t(j)], &start);
        starts[size_t(j)] = reverse ? -(start + 1) : start + 1;
    };
    int32_t last_reach = 0;
    for (int32_t i = 0; i < ref_len; ++i) {
        int32_t r = running_spans[i].reach;
        if (r <= last_reach || r <= running_spans[i].threshold)
            continue;
        // Set before the length test: positions inside a MUM too short to be
        // written must not produce lines of their own.
        last_reach = r;
        int32_t length = r - i;
        if (length < min_lenght)
            continue;
        place(0, i, false);
        for (int j = 1; j < file_count; ++j) {
            bool reverse = false;
            const std::vector<diagonal_run>& runs = start_runs[j];
            size_t& k = run_at[size_t(j)];
            while (k + 1 < runs.size() && runs[k + 1].from <= i)
                ++k;
            int32_t p = i + runs[k].offset;
            if (layout.strand_lengths)
                p = forward_leftmost(p, layout.strand_lengths[j], length, &reverse);
            place(j, p, reverse);
        }
        sink(mum_row{starts.data(), length, layout.records ? records.data() : nullptr}, context);
    }
}

std::vector<diagonal_run> diagonal_runs(const int32_t* match_start, const MatchSpan* running_spans, int32_t ref_len,
                                        int32_t min_lenght)
{
    std::vector<diagonal_run> runs;
    for (int32_t i = 0; i < ref_len; ++i) {
        const MatchSpan& span = running_spans[i];
        if (span.reach <= span.threshold || span.reach - i < min_lenght)
            continue;
        const int32_t offset = match_start[i] - i;
        if (runs.empty() || runs.back().offset != offset)
            runs.push_back(diagonal_run{i, offset});
    }
    return runs;
}
