#include "unique_ends.h"

#include "test_files.h"
#include "tree_checks.h"

#include <gtest/gtest.h>

#include <random>

using namespace kavo_test;

namespace {

struct Marked {
    std::string text;
    suffix_tree_owner owner;
    SuffixNode* root;
    std::vector<int32_t> thresholds;
    std::vector<unsigned char> chain_start;
    explicit Marked(const std::string& letters) : text(encode(letters))
    {
        int32_t n = int32_t(letters.size());
        std::vector<node_ref> leaf_cells(n + 1);
        owner.reset(build_suffix_tree(bytes(text), n, nullptr, leaf_cells.data()));
        root = owner.get();
        // Guards past the end catch a write at index ref_len.
        thresholds.assign(n + 1, -7);
        chain_start.assign(n + 1, 9);
        mark_unique_ends(root, n, leaf_cells.data(), thresholds.data(), chain_start.data());
    }
};

struct ThresholdCase {
    std::string reference;
    std::vector<int32_t> thresholds;
    std::vector<unsigned char> chain_start;
};

void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << "reference " << c.reference; }

class ThresholdTable : public testing::TestWithParam<ThresholdCase> {};

TEST_P(ThresholdTable, MatchesTheWorkedExample)
{
    const ThresholdCase& c = GetParam();
    Marked marked(c.reference);
    size_t n = c.reference.size();
    EXPECT_EQ(std::vector<int32_t>(marked.thresholds.begin(), marked.thresholds.begin() + n), c.thresholds);
    EXPECT_EQ(std::vector<unsigned char>(marked.chain_start.begin(), marked.chain_start.begin() + n),
              c.chain_start);
    EXPECT_EQ(marked.thresholds[n], -7);
    EXPECT_EQ(marked.chain_start[n], 9);
}

INSTANTIATE_TEST_SUITE_P(
    References, ThresholdTable,
    testing::Values(ThresholdCase{"", {}, {}},
                    ThresholdCase{"A", {0}, {1}},
                    ThresholdCase{"ACGT", {0, 1, 2, 3}, {1, 1, 1, 1}},
                    ThresholdCase{"ACGTACGT", {4, 4, 4, 4, 8, 8, 8, 8}, {1, 0, 0, 0, 1, 0, 0, 0}},
                    ThresholdCase{"GATTACA", {0, 2, 3, 4, 5, 5, 7}, {1, 1, 1, 1, 1, 0, 1}},
                    ThresholdCase{"AAAA", {3, 4, 4, 4}, {1, 1, 0, 0}}));

TEST(UniqueEnds, ExitNodesOfPeriodicText)
{
    Marked marked("ACGTACGT");
    TreeShape shape = walk_tree(marked.root, 8);
    node_ref acgt = child_of(marked.root, 0, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(marked.root[shape.leaf_of[i]].exit_node, i < 4 ? acgt : 0u) << "suffix " << i;
    EXPECT_EQ(marked.root[shape.leaf_of[8]].exit_node, no_node);
}

// Straight from the meaning: i plus the longest prefix of suffix i found at another position.
std::vector<int32_t> brute_thresholds(const std::string& s)
{
    int n = int(s.size());
    std::vector<int32_t> result(n);
    for (int i = 0; i < n; ++i) {
        int longest = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i)
                continue;
            int l = 0;
            while (i + l < n && j + l < n && s[i + l] == s[j + l])
                ++l;
            longest = std::max(longest, l);
        }
        result[i] = i + longest;
    }
    return result;
}

// Up to 120 letters drawn from the first alphabet of letters, with repeats
// copied from what is already there.
std::string random_text(std::mt19937& random, const char* letters, int alphabet)
{
    std::string s;
    int length = int(random() % 120);
    while (int(s.size()) < length)
        s += random() % 6 == 0 && !s.empty() ? s.substr(random() % s.size(), random() % 12)
                                             : std::string(1, letters[random() % alphabet]);
    s.resize(length);
    return s;
}

// Separators (X) are rare symbols, kept apart from the slot arrays; the
// thresholds treat them as any other symbol.
TEST(UniqueEnds, SeparatorsAgreeWithBruteForceOnRandomTexts)
{
    std::mt19937 random(100);
    for (int round = 0; round < 1500; ++round) {
        std::string s = round % 2 ? random_text(random, "ACGTX", 5) : random_text(random, "ACX", 3);
        const int length = int(s.size());
        SCOPED_TRACE(s);
        Marked marked(s);
        std::vector<int32_t> expected = brute_thresholds(s);
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(marked.thresholds[i], expected[i]) << "position " << i;
            ASSERT_EQ(marked.chain_start[i], i == 0 || expected[i] > expected[i - 1]) << "position " << i;
        }
    }
}

TEST(UniqueEnds, AgreeWithBruteForceOnRandomTexts)
{
    std::mt19937 random(99);
    for (int round = 0; round < 1500; ++round) {
        std::string s = random_text(random, "ACGT", 1 + round % 4);
        const int length = int(s.size());
        SCOPED_TRACE(s);
        Marked marked(s);
        std::vector<int32_t> expected = brute_thresholds(s);
        TreeShape shape = walk_tree(marked.root, length);
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(marked.thresholds[i], expected[i]) << "position " << i;
            ASSERT_EQ(marked.chain_start[i], i == 0 || expected[i] > expected[i - 1]) << "position " << i;
            // The exit node is the first node reached through links that is not a leaf.
            node_ref exit = marked.root[shape.leaf_of[i]].link;
            while (is_leaf(marked.root[exit]))
                exit = marked.root[exit].link;
            ASSERT_EQ(marked.root[shape.leaf_of[i]].exit_node, exit) << "position " << i;
        }
        ASSERT_EQ(marked.thresholds[length], -7);
    }
}

}  // namespace
