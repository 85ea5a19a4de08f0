// compute_mums against a MUM finder written from the definition: a string that
// occurs exactly once in every sequence and cannot be extended by one symbol to
// the left or to the right in all sequences at once.
#include "Kavo.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

using namespace kavo_test;

namespace {

// For a stretch of the reference from i, the number of occurrences of its first
// L symbols in sequence s is the number of positions p whose common prefix with
// it is at least L. So it occurs exactly once exactly when L lies above the
// second-longest common prefix and within the longest, whose position is the
// occurrence. The only length that cannot be extended to the right in all
// sequences at once is the smallest of the longest prefixes.
std::string brute_force_mums(const std::vector<std::string>& seqs, int min_length)
{
    const std::string& ref = seqs[0];
    int n = int(ref.size());
    std::ostringstream out;
    for (int i = 0; i < n; ++i) {
        int shortest_longest = n - i;  // the reference's own occurrence at i
        int second = 0;
        std::vector<int> where(seqs.size(), -1);
        where[0] = i;
        for (size_t s = 0; s < seqs.size(); ++s) {
            const std::string& seq = seqs[s];
            int best = -1, best_at = -1, runner_up = 0;
            for (int p = 0; p < int(seq.size()); ++p) {
                int l = 0;
                while (i + l < n && p + l < int(seq.size()) && ref[i + l] == seq[p + l])
                    ++l;
                if (l > best) {
                    runner_up = std::max(runner_up, best);
                    best = l;
                    best_at = p;
                } else {
                    runner_up = std::max(runner_up, l);
                }
            }
            if (best < 0)
                best = 0;
            shortest_longest = std::min(shortest_longest, best);
            second = std::max(second, runner_up);
            where[s] = best_at;
        }
        int length = shortest_longest;
        if (length <= second || length < 1)
            continue;  // not unique in every sequence at any right-maximal length
        bool left_maximal = i == 0;
        for (size_t s = 1; s < seqs.size() && !left_maximal; ++s)
            left_maximal = where[s] == 0 || seqs[s][where[s] - 1] != ref[i - 1];
        if (!left_maximal || length < min_length)
            continue;
        out << i + 1;
        for (size_t s = 1; s < seqs.size(); ++s)
            out << ' ' << where[s] + 1;
        out << ' ' << length << '\n';
    }
    return out.str();
}

TEST(BruteForce, FinderAgreesWithWorkedExample)
{
    EXPECT_EQ(brute_force_mums({"GATTACAGATTACCA", "CCGATTACATTACC", "TTGATTACAGGTTACCA"}, 3),
              "1 3 3 7\n10 10 12 5\n");
}

std::string random_letters(std::mt19937& random, int alphabet, int length)
{
    std::string s;
    for (int k = 0; k < length; ++k)
        s += "ACGT"[random() % alphabet];
    return s;
}

// Sequences with shared pieces (sometimes with a changed letter) and repeats.
std::vector<std::string> random_case(std::mt19937& random)
{
    int count = 1 + int(random() % 5);
    int alphabet = 2 + int(random() % 3);
    std::vector<std::string> pieces;
    for (int k = 0; k < 3; ++k)
        pieces.push_back(random_letters(random, alphabet, 3 + int(random() % 30)));
    std::vector<std::string> seqs;
    for (int s = 0; s < count; ++s) {
        int target = random() % 10 == 0 ? int(random() % 4) : int(random() % 220);
        std::string seq;
        while (int(seq.size()) < target) {
            switch (random() % 4) {
            case 0:
                seq += random_letters(random, alphabet, 1 + int(random() % 10));
                break;
            case 1: {
                std::string piece = pieces[random() % pieces.size()];
                if (random() % 3 == 0)
                    piece[random() % piece.size()] = "ACGT"[random() % alphabet];
                seq += piece;
                break;
            }
            case 2:
                if (!seq.empty())
                    seq += seq.substr(random() % seq.size(), 1 + random() % 15);
                break;
            default:
                seq += pieces[random() % pieces.size()];
            }
        }
        seqs.push_back(seq.substr(0, target));
    }
    return seqs;
}

TEST(BruteForce, ComputeMumsAgreesOnSeededRandomCases)
{
    std::mt19937 random(20261216);
    for (int round = 0; round < 2500; ++round) {
        std::vector<std::string> seqs = random_case(random);
        int min_length = int(random() % 14) - 2;
        std::vector<std::string> paths;
        std::vector<const char*> path_vector;
        for (size_t s = 0; s < seqs.size(); ++s)
            paths.push_back(write_file("random-" + std::to_string(s), ">seq\n" + seqs[s] + "\n"));
        for (const auto& p : paths)
            path_vector.push_back(p.c_str());
        std::string result = (scratch_dir() / "random-result").string();
        mum_run_options options;
        options.threads = 1 + round % 3;  // several threads scan the further files of one run
        compute_mums(int(paths.size()), path_vector.data(), min_length, result.c_str(), options);
        std::string trace = "round " + std::to_string(round) + ", min " + std::to_string(min_length);
        for (const auto& s : seqs)
            trace += "\n  " + s;
        SCOPED_TRACE(trace);
        ASSERT_EQ(read_file(result), brute_force_mums(seqs, min_length));
    }
}

}  // namespace
