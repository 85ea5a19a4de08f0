#include "query_scan.h"

#include "strands.h"
#include "test_files.h"
#include "unique_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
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

// A reference ready for scanning, and spans seeded from its thresholds.
struct Scanned {
    std::string text;
    int32_t n;
    suffix_tree_owner tree;
    std::vector<int32_t> thresholds;
    std::vector<unsigned char> chain_start;
    std::vector<node_ref> exits;
    explicit Scanned(const std::string& reference)
        : text(encode(reference)), n(int32_t(reference.size())), tree(build_suffix_tree(bytes(text), n)),
          thresholds(size_t(n) + 1, -7), chain_start(size_t(n) + 1, 1), exits(size_t(n) + 1)
    {
        mark_unique_ends(*tree, bytes(text), n, thresholds.data(), chain_start.data(), exits.data());
    }
    scan_reference reference() const { return {tree.get(), n, bytes(text), chain_start.data(), exits.data()}; }
    std::vector<MatchSpan> seeded_spans() const
    {
        std::vector<MatchSpan> spans(size_t(n) + 1, MatchSpan{-5, -5});  // the extra entry guards index ref_len
        for (int32_t i = 0; i < n; ++i)
            spans[size_t(i)] = MatchSpan{thresholds[size_t(i)], thresholds[size_t(i)]};
        return spans;
    }
};

TEST_P(ScanTable, SpansHoldTheTwoGreatestEnds)
{
    const ScanCase& c = GetParam();
    Scanned ref(c.reference);
    std::string query = encode(c.query);
    const int32_t n = ref.n;
    std::vector<MatchSpan> spans = ref.seeded_spans();
    const int32_t unset = -99;
    std::vector<int32_t> match_start(n + 1, unset);

    scan_query(ref.reference(), bytes(query), int32_t(c.query.size()), match_start.data(), spans.data());

    for (int32_t i = 0; i <= n; ++i) {
        SCOPED_TRACE(i);
        auto expected = i == n ? std::make_tuple(-5, -5, unset)
                               : std::make_tuple(ref.thresholds[i], ref.thresholds[i], unset);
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

// Cut into pieces, down to a few query starts each, and scanned on one or
// several threads, a query leaves the spans of one pass: the same ends
// everywhere, the same starts wherever a unique hit is recorded.
TEST(ParallelScan, EqualsOnePassOnRandomPairs)
{
    std::mt19937 random(18);
    const char letters[] = "ACGTX";
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int alphabet = round % 3 == 0 ? 2 : round % 3 == 1 ? 4 : 5;
        std::string reference;
        const int length = int(random() % 400);
        while (int(reference.size()) < length)
            reference += random() % 7 == 0 && !reference.empty()
                             ? reference.substr(random() % reference.size(), random() % 40)
                             : std::string(1, letters[random() % alphabet]);
        reference.resize(length);
        // A mutated copy with pieces of the reference repeated and inverted.
        std::string query;
        for (char c : reference) {
            if (random() % 30 == 0)
                query += letters[random() % 4];
            else if (random() % 200 == 0 && !reference.empty())
                query += reference.substr(random() % reference.size(), random() % 60);
            else
                query += c;
        }
        if (round % 4 == 0)
            query += std::string(query.rbegin(), query.rend());
        Scanned ref(reference);
        std::string codes = encode(query);
        std::replace(codes.begin(), codes.end(), char(reference_separator), char(query_separator));
        const int32_t query_len = int32_t(query.size());
        std::vector<MatchSpan> one_pass = ref.seeded_spans();
        std::vector<int32_t> one_pass_starts(size_t(ref.n) + 1, -1);
        scan_query(ref.reference(), bytes(codes), query_len, one_pass_starts.data(), one_pass.data());
        for (scan_plan plan : {scan_plan{1, 1}, scan_plan{1, 3}, scan_plan{2, 1}, scan_plan{2, 2}, scan_plan{3, 7},
                               scan_plan{2, 64}}) {
            SCOPED_TRACE(testing::Message() << plan.threads << " threads, pieces of " << plan.piece_length);
            std::vector<MatchSpan> spans = ref.seeded_spans();
            std::vector<int32_t> starts(size_t(ref.n) + 1, -1);
            scan_query(ref.reference(), bytes(codes), query_len, starts.data(), spans.data(), nullptr, plan);
            for (int32_t i = 0; i <= ref.n; ++i) {
                ASSERT_EQ(spans[i].threshold, one_pass[i].threshold) << "position " << i;
                ASSERT_EQ(spans[i].reach, one_pass[i].reach) << "position " << i;
                if (spans[i].reach > spans[i].threshold) {
                    ASSERT_EQ(starts[i], one_pass_starts[i]) << "position " << i;
                }
            }
        }
    }
}

}  // namespace
