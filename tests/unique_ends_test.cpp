#include "unique_ends.h"

#include "test_files.h"
#include "tree_checks.h"

#include <gtest/gtest.h>

#include <random>

using namespace kavo::detail;

using namespace kavo_test;

namespace {

struct Marked {
    std::string text;
    suffix_tree_owner owner;
    std::vector<int32_t> thresholds;
    std::vector<unsigned char> chain_start;
    std::vector<node_ref> exits;
    explicit Marked(const std::string& letters, int threads = 1) : text(encode(letters))
    {
        int32_t n = int32_t(letters.size());
        owner.reset(build_suffix_tree(bytes(text), n));
        // Guards past the end catch a write at index ref_len.
        thresholds.assign(n + 1, -7);
        exits.assign(n + 2, 12345);
        mark_unique_ends(*owner, bytes(text), n, thresholds.data(), exits.data(), threads);
        // The chain marks read apart from the exit nodes.
        for (int32_t i = 0; i < n; ++i) {
            chain_start.push_back(chain_begins(exits[size_t(i)]));
            exits[size_t(i)] = exit_node(exits[size_t(i)]);
        }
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
    EXPECT_EQ(marked.exits[n], 0u);  // the root, unmarked
    EXPECT_EQ(marked.exits[n + 1], 12345u);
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
    node_ref acgt = child_of(*marked.owner, 0, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(marked.exits[i], i < 4 ? acgt : 0u) << "suffix " << i;
    EXPECT_EQ(marked.exits[8], 0u);
}

// The exit node of leaf i from its meaning: follow the scan links from the
// leaf (below the image of its parent, in the direction of its edge) until
// one leads to a node that is not a leaf.
node_ref brute_exit(const suffix_tree& tree, const TreeShape& shape, const unsigned char* text, int32_t i)
{
    for (;; ++i) {
        const node_ref parent = shape.leaf_parent[size_t(i)];
        if (parent == 0)
            return 0;
        const int32_t d = shape.depth[parent];
        const node_ref image = locate(tree, shape, text, i + 1, i + d);
        const node_ref next = child_of(tree, image, text[i + d]);
        if (!is_leaf(next))
            return next;
        if (next != leaf_ref(i + 1))
            return no_node;
    }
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
        Marked marked(s, 1 + round % 3);  // the table shared among up to three threads
        std::vector<int32_t> expected = brute_thresholds(s);
        TreeShape shape = walk_tree(*marked.owner, length);
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(marked.thresholds[i], expected[i]) << "position " << i;
            ASSERT_EQ(marked.chain_start[i], i == 0 || expected[i] > expected[i - 1]) << "position " << i;
            ASSERT_EQ(marked.exits[i], brute_exit(*marked.owner, shape, bytes(marked.text), i)) << "position " << i;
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
        Marked marked(s, 1 + round % 3);  // the table shared among up to three threads
        std::vector<int32_t> expected = brute_thresholds(s);
        TreeShape shape = walk_tree(*marked.owner, length);
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(marked.thresholds[i], expected[i]) << "position " << i;
            ASSERT_EQ(marked.chain_start[i], i == 0 || expected[i] > expected[i - 1]) << "position " << i;
            ASSERT_EQ(marked.exits[i], brute_exit(*marked.owner, shape, bytes(marked.text), i)) << "position " << i;
        }
        ASSERT_EQ(marked.thresholds[length], -7);
    }
}

// A table large enough to be shared among threads gives what one thread gives.
TEST(UniqueEnds, SharedAmongThreadsAsOnOne)
{
    std::mt19937 random(2026);
    std::string s;
    while (s.size() < 400'000)
        s += random() % 50 == 0 && s.size() > 1000 ? s.substr(random() % (s.size() - 1000), random() % 1000)
                                                   : std::string(1, "ACGT"[random() % 4]);
    Marked one(s, 1);
    Marked three(s, 3);
    EXPECT_EQ(one.thresholds, three.thresholds);
    EXPECT_EQ(one.chain_start, three.chain_start);
    EXPECT_EQ(one.exits, three.exits);
    ASSERT_EQ(one.owner->node_count, three.owner->node_count);
    for (node_ref node = 0; node < one.owner->node_count; ++node)
        ASSERT_EQ(one.owner->nodes[node].link, three.owner->nodes[node].link) << "node " << node;
}

}  // namespace
