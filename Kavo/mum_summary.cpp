// What each sequence of a table holds: kavo-cli's --summary and kavo's
// MumTable.summary() both read it from here, so their numbers agree.
#include "Kavo.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

namespace kavo {

namespace {

// The positions covered by a list of [begin, end) intervals, each counted once.
int64_t covered(std::vector<std::pair<int64_t, int64_t>>& intervals)
{
    // Sorted by begin, the intervals can be merged in one pass that adds only what lies past
    // reached. [0, 10) and [5, 12) give 10, then 12 - 10 = 2, so 12 in all. The caller's list is
    // reordered.
    std::sort(intervals.begin(), intervals.end());
    int64_t total = 0;
    int64_t reached = INT64_MIN;
    for (const auto& [begin, end] : intervals) {
        const int64_t from = std::max(begin, reached);
        if (end > from)
            total += end - from;
        // The maximum matters for an interval nested in an earlier one: after [0, 10), [2, 4) must
        // not pull reached back to 4.
        reached = std::max(reached, end);
    }
    return total;
}

std::string share_text(int64_t bases, int64_t length)
{
    char text[32];
    // An empty sequence gets the share 0.0000 instead of a division by zero.
    std::snprintf(text, sizeof text, "%.4f", length > 0 ? double(bases) / double(length) : 0.0);
    return text;
}

}  // namespace

// Reads the whole table once per sequence, so the time grows with rows times sequences.
std::vector<mum_sequence_summary> summarize_mums(const mum_table& table)
{
    std::vector<mum_sequence_summary> summaries;
    for (int j = 0; j < table.file_count; ++j) {
        const mum_sequence& sequence = table.sequences[size_t(j)];
        // With records, a record's positions are placed after those of the records before it.
        std::vector<int64_t> record_base;
        // Running sums of the record lengths: records of 100, 50 and 70 bases get the bases 0, 100
        // and 150. Without them, equal positions in different records would be counted as
        // overlapping.
        for (int64_t at = 0; const mum_record& record : sequence.records) {
            record_base.push_back(at);
            at += record.length;
        }
        std::vector<std::pair<int64_t, int64_t>> intervals[2];  // forward, reverse
        for (size_t m = 0; m < table.size(); ++m) {
            const mum_row row = table.row(m);
            const int64_t start = row.starts[j];
            // Start 0 marks a sequence that does not hold this MUM; real starts count from 1.
            if (start == 0)
                continue;
            // Drops the sign and the count from 1: both 5 and -5 give begin 4. The sign is used
            // again below to choose the strand's list.
            int64_t begin = start > 0 ? start - 1 : -start - 1;
            if (row.records && row.records[j] >= 0 && size_t(row.records[j]) < record_base.size())
                begin += record_base[size_t(row.records[j])];
            intervals[start < 0 ? 1 : 0].emplace_back(begin, begin + row.length);
        }
        mum_sequence_summary summary;
        summary.length = sequence.length;
        for (int strand = 0; strand < 2; ++strand) {
            // MUMs are counted one per row, overlapping or not, while bases counts each position
            // once per strand. A position covered on both strands therefore counts in both
            // figures, and the two shares can add up to more than 1.
            summary.mums[strand] = int64_t(intervals[strand].size());
            summary.bases[strand] = covered(intervals[strand]);
        }
        summaries.push_back(summary);
    }
    return summaries;
}

// One line per sequence under a header whose columns must stay in the order the loop writes them.
// Without both_strands only the forward figures are printed.
std::string mum_summary(const mum_table& table, bool both_strands)
{
    std::string out = both_strands
                          ? "sequence\tforward_mums\tforward_bases\tforward_share\treverse_mums\treverse_bases\treverse_share\n"
                          : "sequence\tmums\tbases\tshare\n";
    const std::vector<mum_sequence_summary> summaries = summarize_mums(table);
    for (size_t j = 0; j < summaries.size(); ++j) {
        const mum_sequence_summary& summary = summaries[j];
        out += table.sequences[j].path;
        for (int strand = 0; strand < (both_strands ? 2 : 1); ++strand)
            out += '\t' + std::to_string(summary.mums[strand]) + '\t' + std::to_string(summary.bases[strand]) + '\t' +
                   share_text(summary.bases[strand], summary.length);
        out += '\n';
    }
    return out;
}

}  // namespace kavo
