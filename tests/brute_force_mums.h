// A MUM finder written from the definition: a string that occurs exactly once
// in every sequence and cannot be extended by one symbol to the left or to the
// right in all sequences at once. Quadratic and worse: for small sequences only.
// Gives the lines compute_mums writes. Shared by the engine tests and the fuzzer.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace kavo_test {

inline std::string reverse_complement(const std::string& seq)
{
    std::string rc(seq.rbegin(), seq.rend());
    for (char& c : rc)
        c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c;
    return rc;
}

// For a stretch of the reference from i, the number of occurrences of its first
// L symbols in sequence s is the number of positions p whose common prefix with
// it is at least L. So it occurs exactly once exactly when L lies above the
// second-longest common prefix and within the longest, whose position is the
// occurrence. The only length that cannot be extended to the right in all
// sequences at once is the smallest of the longest prefixes.
//
// With both strands, each sequence is searched as itself, a separator that
// matches nothing, and its reverse complement: an occurrence in the reverse
// complement is an occurrence of the reverse complement of the MUM, written as
// -Q, Q being its leftmost position on the forward strand.
inline std::string brute_force_mums(const std::vector<std::string>& plain_seqs, int min_length,
                                    bool both_strands = false)
{
    std::vector<std::string> seqs = plain_seqs;
    if (both_strands)
        for (auto& seq : seqs)
            seq += '#' + reverse_complement(seq);
    const std::string& ref = plain_seqs[0];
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
        for (size_t s = 1; s < seqs.size(); ++s) {
            const int forward = int(plain_seqs[s].size());
            if (where[s] > forward)
                out << ' ' << -(forward - (where[s] - forward - 1) - length + 1);
            else
                out << ' ' << where[s] + 1;
        }
        out << ' ' << length << '\n';
    }
    return out.str();
}

}  // namespace kavo_test
