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
    std::vector<uint64_t> words;
    std::vector<unsigned char> chain_start;
    int32_t n;
    explicit Marked(const std::string& letters, int threads = 1) : text(encode(letters)), n(int32_t(letters.size()))
    {
        owner.reset(build_suffix_tree(bytes(text), n));
        // Guards past the end catch a write at index ref_len, or past the words.
        thresholds.assign(n + 1, -7);
        words.assign(size_t(chain_start_words(n)) + 1, 0x5555);
        mark_unique_ends(*owner, n, thresholds.data(), words.data(), threads);
        for (int32_t i = 0; i < n; ++i)
            chain_start.push_back(chain_begins(words.data(), i));
    }
    // Every bit from ref_len on clear, and the guard word as it was.
    bool words_end_clear() const
    {
        return words[size_t(n / 64)] >> (n % 64) == 0 && words.back() == 0x5555;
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
    EXPECT_TRUE(marked.words_end_clear());
}

INSTANTIATE_TEST_SUITE_P(
    References, ThresholdTable,
    testing::Values(ThresholdCase{"", {}, {}},
                    ThresholdCase{"A", {0}, {1}},
                    ThresholdCase{"ACGT", {0, 1, 2, 3}, {1, 1, 1, 1}},
                    ThresholdCase{"ACGTACGT", {4, 4, 4, 4, 8, 8, 8, 8}, {1, 0, 0, 0, 1, 0, 0, 0}},
                    ThresholdCase{"GATTACA", {0, 2, 3, 4, 5, 5, 7}, {1, 1, 1, 1, 1, 0, 1}},
                    ThresholdCase{"AAAA", {3, 4, 4, 4}, {1, 1, 0, 0}}));

// Marking keeps the tree as built: its links stay its suffix links, which
// the scan follows.
TEST(UniqueEnds, TreeKeepsItsSuffixLinks)
{
    for (const char* letters : {"ACGTACGT", "GATTACA", "AAAA", "ACGXACGTTXA", "ACACACACACAC"}) {
        SCOPED_TRACE(letters);
        Marked marked(letters);
        EXPECT_EQ(check_tree(*marked.owner, bytes(marked.text), marked.n), "");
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
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(marked.thresholds[i], expected[i]) << "position " << i;
            ASSERT_EQ(marked.chain_start[i], i == 0 || expected[i] > expected[i - 1]) << "position " << i;
        }
        ASSERT_TRUE(marked.words_end_clear());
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
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(marked.thresholds[i], expected[i]) << "position " << i;
            ASSERT_EQ(marked.chain_start[i], i == 0 || expected[i] > expected[i - 1]) << "position " << i;
        }
        ASSERT_TRUE(marked.words_end_clear());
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
    EXPECT_EQ(one.words, three.words);
}

}  // namespace
