// Small MUM tables for the map's tests, made by hand.
#pragma once

#include "Kavo.h"

#include <string>
#include <vector>

namespace kavo_map_test {

// A table from rows of starts and a length; sequences named /data/seqJ.fa and sized.
inline mum_table make_table(const std::vector<int64_t>& lengths, const std::vector<std::vector<int32_t>>& rows)
{
    mum_table table;
    table.file_count = int(lengths.size());
    for (size_t j = 0; j < lengths.size(); ++j)
        table.sequences.push_back({"/data/seq" + std::to_string(j) + ".fa", lengths[j], {}});
    for (const auto& row : rows) {
        table.starts.insert(table.starts.end(), row.begin(), row.end() - 1);
        table.lengths.push_back(row.back());
    }
    return table;
}

}  // namespace kavo_map_test
