#include "query_scan.h"

#include "match_runs.h"
#include "strands.h"
#include "test_files.h"
#include "threshold_values.h"
#include "unique_ends.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <tuple>

using namespace kavo::detail;

using namespace kavo_test;

namespace {

// A reference ready for scanning.
struct Scanned {
    std::string text;
    int32_t n;
    suffix_tree_owner tree;
    OwnedThresholds table;
    std::vector<int32_t> thresholds;  // as values
    std::vector<uint64_t> chain_starts;
    explicit Scanned(const std::string& reference)
        : text(encode(reference)), n(int32_t(reference.size())), tree(build_suffix_tree(bytes(text), n)),
          chain_starts(size_t(chain_start_words(n)))
    {
        table.offsets.resize(size_t(n) + 1);
        mark_unique_ends(*tree, n, table.offsets.data(), table.escapes, chain_starts.data());
        thresholds = table.values();
    }
    scan_reference reference() const { return {tree.get(), n, bytes(text), chain_starts.data()}; }
    // The thresholds raised by the hits of query (length m) on plan.
    std::vector<int32_t> raised_by(const unsigned char* query, int64_t m, scan_plan plan) const
    {
        OwnedThresholds raised = table;
        threshold_raising raising{raised.offsets.data(), raised.escapes, {}, {}};
        raise_thresholds(reference(), query, m, raising, nullptr, plan);
        end_raising(raising);
        return raised.values();
    }
};

// (reference position, query start, end): one hit.
using Hit = std::tuple<int32_t, int64_t, int32_t>;

// Every hit of the query by its definition: the longest prefix of the query
// from J (its terminator included, which matches the reference's alone) that
// occurs in the reference, when it occurs there once, at a position i whose
// stretch to the reference's end is unique (thresholds[i] below the reference's
// length; the final positions whose stretch recurs have no hits).
std::set<Hit> hits_by_definition(const std::string& reference_codes, int32_t n, const std::vector<int32_t>& thresholds,
                                 const std::string& query_codes, int64_t m)
{
    const std::string ref(reference_codes, 0, size_t(n) + 1);  // with the terminator
    std::set<Hit> hits;
    for (int64_t j = 0; j < m; ++j) {
        size_t length = 0;
        while (j + int64_t(length) <= m && ref.find(query_codes.substr(size_t(j), length + 1)) != std::string::npos &&
               query_codes[size_t(j + int64_t(length))] < 5)
            ++length;
        if (length == 0)
            continue;
        const std::string prefix = query_codes.substr(size_t(j), length);
        const size_t at = ref.find(prefix);
        if (ref.find(prefix, at + 1) == std::string::npos && thresholds[at] < n)
            hits.insert(Hit{int32_t(at), j, int32_t(at + length)});
    }
    return hits;
}

std::set<Hit> expanded(const std::vector<hit_run>& runs)
{
    std::set<Hit> hits;
    for (const hit_run& run : runs)
        for (int32_t k = 0; k < hit_count(run); ++k)
            hits.insert(Hit{run.from + k, run.from + k + hit_offset(run), run.end});
    return hits;
}

// Each run, at each position it covers, as the definition gives it: the
// greatest end of the hits there when it is alone that far, and the next.
void expect_runs_of(const std::vector<match_run>& runs, const std::set<Hit>& hits, int32_t n)
{
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].from, 0);
    for (int32_t i = 0, r = 0; i < n; ++i) {
        while (size_t(r) + 1 < runs.size() && runs[size_t(r) + 1].from <= i)
            ++r;
        std::vector<std::pair<int32_t, int64_t>> here;  // (end, start)
        for (const auto& [pos, start, end] : hits)
            if (pos == i)
                here.emplace_back(end, start);
        std::sort(here.rbegin(), here.rend());
        const int32_t best = here.empty() ? 0 : here[0].first;
        const int32_t second = here.size() < 2 ? 0 : here[1].first;
        const match_run& run = runs[size_t(r)];
        ASSERT_EQ(run.second, second) << "position " << i;
        ASSERT_EQ(run.reach, best > second ? best : 0) << "position " << i;
        if (best > second) {
            ASSERT_EQ(i + run.offset, here[0].second) << "position " << i;
        }
    }
}

// A random reference with repeats, over two, four or five letters (X parts
// stretches), and a mutated copy of it with pieces repeated and, at times,
// the reverse strand behind a separator.
std::pair<std::string, std::string> random_pair(std::mt19937& random, int round)
{
    const char letters[] = "ACGTX";
    const int alphabet = round % 3 == 0 ? 2 : round % 3 == 1 ? 4 : 5;
    std::string reference;
    const int length = int(random() % 400);
    while (int(reference.size()) < length)
        reference += random() % 7 == 0 && !reference.empty()
                         ? reference.substr(random() % reference.size(), random() % 40)
                         : std::string(1, letters[random() % alphabet]);
    reference.resize(size_t(length));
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
    return {reference, query};
}

std::string query_codes(const std::string& query)
{
    std::string codes = encode(query);
    std::replace(codes.begin(), codes.end(), char(reference_separator), char(query_separator));
    return codes;
}

struct ScanCase {
    std::string reference;
    std::string query;
    std::set<Hit> hits;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.reference << " / " << c.query; }

class ScanTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, CollectsEveryHitThatCanCount)
{
    const ScanCase& c = GetParam();
    Scanned ref(c.reference);
    const std::string codes = query_codes(c.query);
    EXPECT_EQ(expanded(collect_hits(ref.reference(), bytes(codes), int64_t(c.query.size()), ref.table.table(), 1)),
              c.hits);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, ScanTable,
    testing::Values(
        ScanCase{"GATTACA", "", {}},
        // End 7 = ref_len: both terminators meet (end 8), capped at the reference's end.
        ScanCase{"GATTACA", "TACA", {{3, 0, 7}, {4, 1, 7}, {5, 2, 7}}},
        ScanCase{"GATTACA", "GATT", {{0, 0, 4}, {1, 1, 4}, {2, 2, 4}}},
        // ATT twice in the query: ATTA from 0 ends at 5, ATT from 3 at 4 (its
        // query ends there); T alone occurs twice in the reference.
        ScanCase{"GATTACA", "ATTATT", {{1, 0, 5}, {1, 3, 4}, {2, 1, 5}, {2, 4, 4}, {3, 2, 5}}},
        ScanCase{"ACGTACGT", "TACG", {{3, 0, 7}}},
        // AAAA from 0, and AAAA from 1 with both terminators: two hits at 0.
        ScanCase{"AAAA", "AAAAA", {{0, 0, 4}, {0, 1, 4}}},
        // T occurs nowhere in the reference: it never stops or stalls the scan.
        ScanCase{"ACGACG", "TCGA", {{1, 1, 4}, {2, 2, 4}}},
        ScanCase{"ACGACG", "CGTAC", {}},
        ScanCase{"", "ACGT", {}}));

// On random pairs, cut into pieces down to a few query starts and scanned on
// one or several threads: the hits collected are those of the definition that
// pass the thresholds and the shortest length; the thresholds raised are the
// greatest end of the hits at each position; and a sequence's runs hold, at
// every position, its greatest and next greatest end.
TEST(ScanByDefinition, RandomPairsOnAnyPlan)
{
    std::mt19937 random(18);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const auto [reference, query] = random_pair(random, round);
        Scanned ref(reference);
        const std::string codes = query_codes(query);
        const int64_t m = int64_t(query.size());
        const std::set<Hit> all = hits_by_definition(ref.text, ref.n, ref.thresholds, codes, m);
        std::vector<int32_t> raised = ref.thresholds;
        for (const auto& [pos, start, end] : all)
            raised[size_t(pos)] = std::max(raised[size_t(pos)], end);
        const int32_t shortest = 1 + round % 5;
        std::set<Hit> counted;
        for (const auto& [pos, start, end] : all) {
            const int32_t capped = std::min(end, ref.n);
            if (capped > ref.thresholds[size_t(pos)] && capped - pos >= shortest)
                counted.insert(Hit{pos, start, capped});
        }
        for (scan_plan plan : {scan_plan{1, 0}, scan_plan{1, 1}, scan_plan{1, 3}, scan_plan{2, 1}, scan_plan{2, 2},
                               scan_plan{3, 7}, scan_plan{2, 64}}) {
            SCOPED_TRACE(testing::Message() << plan.threads << " threads, pieces of " << plan.piece_length);
            const std::vector<hit_run> hits =
                collect_hits(ref.reference(), bytes(codes), m, ref.table.table(), shortest, nullptr, plan);
            ASSERT_TRUE(std::is_sorted(hits.begin(), hits.end(), hit_run_before));
            const std::set<Hit> found = expanded(hits);
            ASSERT_EQ(found, counted);
            size_t covered = 0;
            for (const hit_run& run : hits)
                covered += size_t(hit_count(run));
            ASSERT_EQ(covered, found.size()) << "a hit collected twice";
            const std::vector<match_run> runs = match_runs(hits);
            expect_runs_of(runs, found, ref.n);
            // Scanned in windows of a few starts, the runs combined: the same.
            scan_plan windows = plan;
            windows.window = 1 + plan.piece_length % 5;
            const std::vector<match_run> combined = add_query_runs({match_run{0, 0, 0, 0}}, ref.reference(),
                                                                   bytes(codes), m, 0, ref.table.table(),
                                                                   shortest, nullptr, windows);
            ASSERT_EQ(combined.size(), runs.size());
            for (size_t k = 0; k < runs.size(); ++k) {
                ASSERT_EQ(combined[k].from, runs[k].from) << k;
                ASSERT_EQ(combined[k].offset, runs[k].offset) << k;
                ASSERT_EQ(combined[k].reach, runs[k].reach) << k;
                ASSERT_EQ(combined[k].second, runs[k].second) << k;
            }

            const std::vector<int32_t> thresholds = ref.raised_by(bytes(codes), m, plan);
            for (int32_t i = 0; i < ref.n; ++i)
                ASSERT_EQ(thresholds[size_t(i)], raised[size_t(i)]) << "position " << i;
        }
    }
}

// The thresholds raised by every hit of the query, by the definition of a
// hit, for queries that match the reference over hundreds of letters: the
// common prefixes of the query from J with every reference position are
// counted, not searched for.
std::vector<int32_t> raised_by_definition(const std::string& reference_codes, int32_t n,
                                          const std::vector<int32_t>& thresholds, const std::string& query_codes,
                                          int64_t m)
{
    std::vector<int32_t> raised(thresholds.begin(), thresholds.begin() + n);
    for (int64_t j = 0; j < m; ++j) {
        int32_t longest = 0, found = 0, at = 0;
        for (int32_t p = 0; p <= n; ++p) {
            int32_t l = 0;
            for (;;) {  // both terminators match, and end the match
                const char symbol = query_codes[size_t(j + l)];
                if (symbol != reference_codes[size_t(p + l)])
                    break;
                ++l;
                if (symbol == 0)
                    break;
            }
            if (l > longest) {
                longest = l;
                found = 1;
                at = p;
            } else if (l == longest) {
                ++found;
            }
        }
        if (longest > 0 && found == 1 && thresholds[size_t(at)] < n)
            raised[size_t(at)] = std::max(raised[size_t(at)], at + longest);
    }
    return raised;
}

// Raising past what a byte holds: queries copying hundreds of letters of the
// reference (whole, up to the middle, twice, around a separator) raise
// thresholds far from their positions, on one thread or several sharing the
// same positions, over a reference whose own repeat already keeps some apart.
TEST(ScanByDefinition, RaisedPastAByte)
{
    std::mt19937 random(300);
    std::string letters;
    for (int k = 0; k < 700; ++k)
        letters += "ACGT"[random() % 4];
    const std::string repeated = letters.substr(0, 300) + letters.substr(300, 100) + letters.substr(0, 300);
    for (const std::string& reference : {letters, repeated}) {
        Scanned ref(reference);
        for (const std::string& query : {reference, reference.substr(0, 500), reference + reference,
                                         reference.substr(0, 300) + "X" + reference.substr(100)}) {
            const std::string codes = query_codes(query);
            const int64_t m = int64_t(query.size());
            const std::vector<int32_t> expected = raised_by_definition(ref.text, ref.n, ref.thresholds, codes, m);
            int32_t farthest = 0;  // of a threshold from its position
            for (int32_t i = 0; i < ref.n; ++i)
                farthest = std::max(farthest, expected[size_t(i)] - i);
            ASSERT_GE(farthest, int32_t(escaped_offset));
            for (scan_plan plan : {scan_plan{1, 0}, scan_plan{2, 7}, scan_plan{3, 64}}) {
                SCOPED_TRACE(testing::Message() << "query of " << m << " on " << plan.threads << " threads");
                const std::vector<int32_t> raised = ref.raised_by(bytes(codes), m, plan);
                ASSERT_EQ(std::vector<int32_t>(raised.begin(), raised.begin() + ref.n), expected);
                EXPECT_EQ(raised[size_t(ref.n)], ref.n);
            }
        }
    }
}

// A hit run's offset and count share a word: both come back whole, at their
// limits too.
TEST(MatchRuns, HitRunsKeepOffsetAndCount)
{
    const int64_t far = int64_t(1) << 38;
    for (const int64_t offset : {int64_t(0), int64_t(-1), -far, far - 1, -int64_t(123456789)})
        for (const int32_t count : {1, 2, longest_hit_run}) {
            const hit_run run = make_hit_run(offset, 7, count, 99);
            EXPECT_EQ(hit_offset(run), offset);
            EXPECT_EQ(hit_count(run), count);
            EXPECT_EQ(run.from, 7);
            EXPECT_EQ(run.end, 99);
        }
    EXPECT_EQ(sizeof(hit_run), 16u);
}

// Common runs: at every position the smallest reach and the largest second of
// the sequences merged, nothing where one of them holds nothing or holds a
// match twice, whatever the order of the merges.
TEST(MatchRuns, HeldInCommonInAnyOrder)
{
    const std::vector<match_run> first{{0, 0, 0, 0}, {5, 2, 9, 3}, {5, 6, 12, 0}, {0, 10, 0, 0}};
    const std::vector<match_run> second{{0, 0, 0, 0}, {-1, 3, 11, 0}, {7, 5, 8, 8}, {7, 7, 20, 0}};
    const std::vector<common_run> expected{{0, 0, 0}, {3, 9, 3}, {5, 0, 0}, {7, 12, 0}, {10, 0, 0}};
    EXPECT_EQ(hold_in_common(hold_in_common(all_held(), first), second).size(), expected.size());
    for (const auto& order : {std::vector{first, second}, std::vector{second, first}}) {
        std::vector<common_run> common = all_held();
        for (const auto& runs : order)
            common = hold_in_common(common, runs);
        ASSERT_EQ(common.size(), expected.size());
        for (size_t k = 0; k < common.size(); ++k) {
            EXPECT_EQ(common[k].from, expected[k].from) << k;
            EXPECT_EQ(common[k].reach, expected[k].reach) << k;
            EXPECT_EQ(common[k].second, expected[k].second) << k;
        }
    }
}

// Query positions past 2^31 and 2^32: the query's symbols placed that far into
// a buffer whose pages before them are never written (they read as zeros, so
// every piece that starts there ends at once, costing no memory). Its hits
// are those of the symbols alone, at starts moved that far.
TEST(ScanByDefinition, QueryPositionsPastFourGigabases)
{
    Scanned ref("GATTACAGATTACCATTGACCA");
    const std::string codes = query_codes("CCGATTACATTACCTTGAC");
    const int64_t m = int64_t(codes.size()) - 2 - sequence_padding;
    const scan_plan plan{2, int64_t(1) << 20};
    const std::set<Hit> near =
        expanded(collect_hits(ref.reference(), bytes(codes), m, ref.table.table(), 3, nullptr, plan));
    ASSERT_FALSE(near.empty());
    for (const int64_t far : {int64_t(1) << 31, (int64_t(1) << 32) + (int64_t(1) << 20)}) {
        SCOPED_TRACE(far);
        const size_t size = size_t(far) + codes.size();
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* query = static_cast<unsigned char*>(mapped);
        std::copy(codes.begin(), codes.end(), query + far);
        const std::vector<hit_run> hits =
            collect_hits(ref.reference(), query, far + m, ref.table.table(), 3, nullptr, plan);
        std::set<Hit> moved;
        for (const auto& [pos, start, end] : near)
            moved.insert(Hit{pos, start + far, end});
        EXPECT_EQ(expanded(hits), moved);
        for (const match_run& run : match_runs(hits))
            if (run.reach > 0) {
                EXPECT_GE(run.from + run.offset, far);
            }
        munmap(mapped, size);
    }
}

// A node table changed after its build (forged into an index file, say),
// every index it holds still inside it: the scan ends, reads only inside the
// reference's text and the query (each in a block of its exact size, for the
// sanitizers to watch), and every hit it gives lies inside both.
TEST(ScanOfAForgedTree, EndsAndStaysInsideItsSequences)
{
    std::mt19937 random(7);
    std::string reference;
    for (int k = 0; k < 3000; ++k)
        reference += "ACGT"[random() % 4];
    std::string query = reference.substr(500, 2000);
    for (size_t k = 0; k < query.size(); k += 37)
        query[k] = "ACGT"[random() % 4];
    query += reference.substr(0, 1000);
    const std::vector<std::pair<const char*, std::function<void(suffix_tree&, int32_t)>>> forgeries{
        {"every link to one node",
         [](suffix_tree& tree, int32_t) {
             for (node_ref v = 1; v < tree.node_count; ++v)
                 tree.nodes[v].link = tree.node_count / 2;
         }},
        {"every node linked to itself",
         [](suffix_tree& tree, int32_t) {
             for (node_ref v = 1; v < tree.node_count; ++v)
                 tree.nodes[v].link = v;
         }},
        {"every edge begun near the end",
         [](suffix_tree& tree, int32_t n) {
             for (node_ref v = 1; v < tree.node_count; ++v)
                 tree.nodes[v].start = n - 1 - int32_t(v % 3);
         }},
        {"every node as deep as the text allows",
         [](suffix_tree& tree, int32_t n) {
             for (node_ref v = 1; v < tree.node_count; ++v)
                 tree.nodes[v].depth = n - 1;
         }},
    };
    auto exact_block = [](const std::string& letters) {
        const std::string codes = encode(letters);
        heap_block<unsigned char> block = allocate_sequence(int64_t(letters.size()));
        std::copy(codes.begin(), codes.begin() + int64_t(letters.size()), block.get());
        return block;
    };
    const heap_block<unsigned char> text = exact_block(reference);
    const heap_block<unsigned char> codes = exact_block(query);
    const int64_t m = int64_t(query.size());
    for (const auto& [name, forge] : forgeries) {
        SCOPED_TRACE(name);
        Scanned scanned(reference);
        forge(*scanned.tree, scanned.n);
        const scan_reference forged{scanned.tree.get(), scanned.n, text.get(), scanned.chain_starts.data()};
        for (const hit_run& run : collect_hits(forged, codes.get(), m, scanned.table.table(), 1)) {
            EXPECT_TRUE(run.from >= 0 && run.from + hit_count(run) <= scanned.n && run.end <= scanned.n);
            EXPECT_TRUE(run.from + hit_offset(run) >= 0 && run.from + hit_offset(run) + hit_count(run) <= m);
        }
        OwnedThresholds raised = scanned.table;
        threshold_raising raising{raised.offsets.data(), raised.escapes, {}, {}};
        raise_thresholds(forged, codes.get(), m, raising, nullptr, scan_plan{2});
        end_raising(raising);
        const std::vector<int32_t> values = raised.values();
        for (int32_t i = 0; i < scanned.n; ++i)
            EXPECT_LE(values[size_t(i)], scanned.n + 1) << i;
    }
}

}  // namespace
