#include "query_scan.h"

#include "test_files.h"
#include "unique_ends.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

using namespace kavo_test;

namespace {

// What one reference position ends up with: threshold, reach, match_start.
using Changed = std::map<int, std::tuple<int32_t, int32_t, int32_t>>;

struct ScanCase {
    std::string reference;
    std::string query;
    Changed changed;  // positions not listed keep their seed and no match start
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.reference << " / " << c.query; }

class ScanTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, SpansHoldTheTwoGreatestEnds)
{
    const ScanCase& c = GetParam();
    std::string text = encode(c.reference);
    std::string query = encode(c.query);
    int32_t n = int32_t(c.reference.size());
    std::vector<int32_t> thresholds(n + 1, -7);
    auto* leaf_cells = reinterpret_cast<node_ref*>(thresholds.data());
    suffix_tree_owner tree(build_suffix_tree(bytes(text), n, nullptr, leaf_cells));
    SuffixNode* root = tree.get();
    std::vector<unsigned char> chain_start(n + 1, 1);
    mark_unique_ends(root, n, leaf_cells, thresholds.data(), chain_start.data());
    std::vector<MatchSpan> spans(n + 1, MatchSpan{-5, -5});  // the extra entry guards index ref_len
    for (int32_t i = 0; i < n; ++i)
        spans[i] = MatchSpan{thresholds[i], thresholds[i]};
    const int32_t unset = -99;
    std::vector<int32_t> match_start(n + 1, unset);

    scan_query(root, n, bytes(text), bytes(query), chain_start.data(), match_start.data(), spans.data());

    for (int32_t i = 0; i <= n; ++i) {
        SCOPED_TRACE(i);
        auto expected = i == n ? std::make_tuple(-5, -5, unset)
                               : std::make_tuple(thresholds[i], thresholds[i], unset);
        if (auto it = c.changed.find(i); it != c.changed.end())
            expected = it->second;
        EXPECT_EQ(std::make_tuple(spans[i].threshold, spans[i].reach, match_start[i]), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Queries, ScanTable,
    testing::Values(
        ScanCase{"GATTACA", "", {}},
        // The reach 8 = ref_len + 1 comes from both terminators meeting.
        ScanCase{"GATTACA", "TACA", {{3, {4, 8, 0}}, {4, {5, 8, 1}}, {5, {5, 8, 2}}}},
        ScanCase{"GATTACA", "GATT", {{0, {0, 4, 0}}, {1, {2, 4, 1}}, {2, {3, 4, 2}}}},
        // The shorter second ATT becomes the threshold of positions 1 and 2.
        ScanCase{"GATTACA", "ATTATT", {{1, {4, 5, 0}}, {2, {4, 5, 1}}, {3, {4, 5, 2}}}},
        // Two occurrences of TTAC tie; the first keeps the match start.
        ScanCase{"GATTACA", "TTACGTTACG",
                 {{0, {1, 1, 4}}, {2, {6, 6, 0}}, {3, {6, 6, 1}}, {4, {6, 6, 2}}, {5, {6, 6, 3}}}},
        ScanCase{"ACGTACGT", "ACGTACGT", {{0, {4, 9, 0}}, {1, {4, 9, 1}}, {2, {4, 9, 2}}, {3, {4, 9, 3}}}},
        ScanCase{"ACGTACGT", "TACG", {{3, {4, 7, 0}}}},
        ScanCase{"AAAA", "AAAAA", {{0, {4, 5, 1}}}},
        // T occurs nowhere in the reference: it never stops or stalls the scan.
        ScanCase{"ACGACG", "TCGA", {{1, {3, 4, 1}}, {2, {3, 4, 2}}}},
        ScanCase{"ACGACG", "TTGAC", {{2, {3, 5, 2}}}},
        ScanCase{"ACGACG", "CGTAC", {}},
        ScanCase{"", "ACGT", {}}));

TEST(RecordMatch, StopsAtTheEndOfTheReference)
{
    // Position 2 is the last; a chain running there must not touch index 3.
    std::vector<MatchSpan> spans{{0, 0}, {0, 0}, {0, 0}, {-5, -5}};
    std::vector<unsigned char> chain_start{1, 0, 0, 0};
    std::vector<int32_t> match_start(4, -1);
    record_match(spans.data(), 10, 1, 4, chain_start.data(), match_start.data(), 3);
    EXPECT_EQ(spans[1].reach, 4);
    EXPECT_EQ(spans[2].reach, 4);
    EXPECT_EQ(match_start[2], 10 - 4 + 2);
    EXPECT_EQ(spans[3].reach, -5);
    EXPECT_EQ(match_start[3], -1);
}

}  // namespace
