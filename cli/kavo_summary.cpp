#include "kavo_summary.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The positions covered by a list of [begin, end) intervals, each counted once.
int64_t covered(std::vector<std::pair<int64_t, int64_t>>& intervals)
{
    std::sort(intervals.begin(), intervals.end());
    int64_t total = 0;
    int64_t reached = INT64_MIN;
    for (const auto& [begin, end] : intervals) {
        const int64_t from = std::max(begin, reached);
        if (end > from)
            total += end - from;
        reached = std::max(reached, end);
    }
    return total;
}

std::string share_text(int64_t bases, int64_t length)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", length > 0 ? double(bases) / double(length) : 0.0);
    return text;
}

}  // namespace

std::string mum_summary(const mum_table& table, bool both_strands)
{
    std::string out = both_strands
                          ? "sequence\tforward_mums\tforward_bases\tforward_share\treverse_mums\treverse_bases\treverse_share\n"
                          : "sequence\tmums\tbases\tshare\n";
    for (int j = 0; j < table.file_count; ++j) {
        const mum_sequence& sequence = table.sequences[size_t(j)];
        // With records, a record's positions are placed after those of the records before it.
        std::vector<int64_t> record_base;
        for (int64_t at = 0; const mum_record& record : sequence.records) {
            record_base.push_back(at);
            at += record.length;
        }
        std::vector<std::pair<int64_t, int64_t>> intervals[2];  // forward, reverse
        for (size_t m = 0; m < table.size(); ++m) {
            const mum_row row = table.row(m);
            const int64_t start = row.starts[j];
            if (start == 0)
                continue;
            int64_t begin = start > 0 ? start - 1 : -start - 1;
            if (row.records && row.records[j] >= 0 && size_t(row.records[j]) < record_base.size())
                begin += record_base[size_t(row.records[j])];
            intervals[start < 0 ? 1 : 0].emplace_back(begin, begin + row.length);
        }
        out += sequence.path;
        for (int strand = 0; strand < (both_strands ? 2 : 1); ++strand) {
            const size_t count = intervals[strand].size();
            const int64_t bases = covered(intervals[strand]);
            out += '\t' + std::to_string(count) + '\t' + std::to_string(bases) + '\t' +
                   share_text(bases, sequence.length);
        }
        out += '\n';
    }
    return out;
}

void write_summary_file(const mum_table& table, bool both_strands, const std::string& path)
{
    const std::string summary = mum_summary(table, both_strands);
    const auto write = [](FILE* out, void* context) {
        const auto& text = *static_cast<const std::string*>(context);
        return std::fwrite(text.data(), 1, text.size(), out) == text.size();
    };
    if (path == "-") {
        if (!write(stdout, const_cast<std::string*>(&summary)) || std::fflush(stdout) != 0)
            throw kavo_failure(kavo_failure_kind::cannot_write_result, kavo_message::cannot_write_result);
        return;
    }
    write_whole_file(path.c_str(), write, const_cast<std::string*>(&summary));
}
