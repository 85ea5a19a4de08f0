#include "unique_ends.h"

#include "test_files.h"
#include "threshold_values.h"
#include "tree_checks.h"

#include <gtest/gtest.h>

#include <random>

using namespace kavo::detail;

using namespace kavo_test;

namespace {

struct Marked {
    std::string text;
    suffix_tree_owner owner;
    OwnedThresholds table;
    std::vector<int32_t> thresholds;  // ref_len + 1 of them
    std::vector<uint64_t> words;
    std::vector<unsigned char> chain_start;
    int32_t n;
    explicit Marked(const std::string& letters, int threads = 1) : text(encode(letters)), n(int32_t(letters.size()))
    {
        owner.reset(build_suffix_tree(bytes(text), n));
        // Guards past the end catch a write past index ref_len, or past the
        // words; the escapes are replaced.
        table.offsets.assign(size_t(n) + 2, 77);
        table.escapes.assign(3, threshold_escape{1, 2});
        words.assign(size_t(chain_start_words(n)) + 1, 0x5555);
        mark_unique_ends(*owner, n, table.offsets.data(), table.escapes, words.data(), threads);
        thresholds = values_of(table.table(), n + 1);
        for (int32_t i = 0; i < n; ++i)
            chain_start.push_back(chain_begins(words.data(), i));
    }
    // Every bit from ref_len on clear, and the guards as they were.
    bool ends_clear() const
    {
        return words[size_t(n / 64)] >> (n % 64) == 0 && words.back() == 0x5555 && table.offsets.back() == 77;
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
    EXPECT_EQ(marked.thresholds[n], int32_t(n));
    EXPECT_TRUE(marked.ends_clear());
    EXPECT_TRUE(marked.table.escapes.empty());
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
        ASSERT_TRUE(marked.ends_clear());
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
        ASSERT_TRUE(marked.ends_clear());
        ASSERT_EQ(marked.thresholds[length], length);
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
    EXPECT_FALSE(one.table.escapes.empty());  // its repeats of up to 1000 letters
    EXPECT_EQ(one.table.offsets, three.table.offsets);
}

// Repeats longer than an offset holds: their thresholds are kept apart, in
// order, and read back as the definition gives them, the chains too. Around
// a repeat of 300 letters (twice, or three times overlapping itself), and a
// run of one letter, every threshold from 255 past its position on.
TEST(UniqueEnds, ThresholdsPastAByteAgreeWithBruteForce)
{
    std::mt19937 random(255);
    std::string piece;
    for (int k = 0; k < 300; ++k)
        piece += "ACGT"[random() % 4];
    const std::string flank = piece.substr(0, 40) + "T" + piece.substr(100, 30);
    for (const std::string& s : {flank + piece + "GATTACA" + piece + flank, piece + piece.substr(0, 280) + piece,
                                 std::string(600, 'A'), "C" + std::string(260, 'G') + "T" + std::string(258, 'G')}) {
        SCOPED_TRACE(s);
        Marked marked(s, 2);
        const std::vector<int32_t> expected = brute_thresholds(s);
        const int n = int(s.size());
        ASSERT_FALSE(marked.table.escapes.empty());
        for (size_t e = 0; e < marked.table.escapes.size(); ++e) {
            const threshold_escape& escape = marked.table.escapes[e];
            EXPECT_EQ(marked.table.offsets[size_t(escape.position)], escaped_offset);
            EXPECT_GE(escape.threshold - escape.position, 255);
            if (e > 0) {
                EXPECT_LT(marked.table.escapes[e - 1].position, escape.position);
            }
        }
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(marked.thresholds[size_t(i)], expected[size_t(i)]) << "position " << i;
            ASSERT_EQ(marked.chain_start[size_t(i)], i == 0 || expected[size_t(i)] > expected[size_t(i) - 1])
                << "position " << i;
        }
        EXPECT_EQ(marked.thresholds[size_t(n)], n);
        EXPECT_TRUE(marked.ends_clear());
    }
}

}  // namespace
