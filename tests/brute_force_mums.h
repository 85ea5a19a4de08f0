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

// One MUM found: its start in the reference and in each further searched
// string (from 0), and its length.
struct found_mum {
    int ref_start;
    std::vector<int> where;  // index 0 unused
    int length;
};

// searched[s] is what sequence s is searched as; '#' matches nothing. The
// reference is searched[0][0 .. ref_len-1].
//
// For a stretch of the reference from i, the number of occurrences of its first
// L symbols in sequence s is the number of positions p whose common prefix with
// it is at least L. So it occurs exactly once exactly when L lies above the
// second-longest common prefix and within the longest, whose position is the
// occurrence. The only length that cannot be extended to the right in all
// sequences at once is the smallest of the longest prefixes.
inline std::vector<found_mum> find_by_definition(const std::vector<std::string>& searched, int ref_len,
                                                 int min_length)
{
    const std::string& ref = searched[0];
    std::vector<found_mum> found;
    for (int i = 0; i < ref_len; ++i) {
        int shortest_longest = ref_len - i;
        int second = 0;
        std::vector<int> where(searched.size(), -1);
        for (size_t s = 0; s < searched.size(); ++s) {
            const std::string& seq = searched[s];
            int best = -1, best_at = -1, runner_up = 0;
            for (int p = 0; p < int(seq.size()); ++p) {
                int l = 0;
                while (i + l < ref_len && p + l < int(seq.size()) && ref[i + l] == seq[p + l] && ref[i + l] != '#')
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
        bool left_maximal = i == 0 || ref[i - 1] == '#';  // nothing to extend into
        for (size_t s = 1; s < searched.size() && !left_maximal; ++s)
            left_maximal = where[s] == 0 || searched[s][where[s] - 1] != ref[i - 1];
        if (left_maximal && length >= min_length)
            found.push_back(found_mum{i, where, length});
    }
    return found;
}

// MUMs held by at least min_sequences of the sequences, the reference
// included, straight from the definition: a stretch m of the reference that
// occurs once in it and at most once in every sequence (any sequence holding it
// twice rules it out), held by enough of them, and that cannot be extended by
// the same symbol on the left, nor on the right, in every sequence that holds
// it. where[s] is -1 for a sequence that does not hold it. At one start,
// longest first.
inline std::vector<found_mum> find_held_by_some(const std::vector<std::string>& searched, int ref_len,
                                                int min_length, int min_sequences)
{
    const std::string& ref = searched[0];
    std::vector<found_mum> found;
    for (int i = 0; i < ref_len; ++i) {
        // Per sequence, the longest and second-longest common prefix with the
        // reference from i: a prefix of length L occurs twice or more when the
        // second reaches L, once (at where) when only the longest does.
        std::vector<int> best(searched.size(), 0), runner_up(searched.size(), 0), where(searched.size(), -1);
        for (size_t s = 0; s < searched.size(); ++s) {
            const std::string& seq = searched[s];
            for (int p = 0; p < int(seq.size()); ++p) {
                int l = 0;
                while (i + l < ref_len && p + l < int(seq.size()) && ref[size_t(i + l)] == seq[size_t(p + l)] &&
                       ref[size_t(i + l)] != '#')
                    ++l;
                if (l > best[s] || where[s] < 0) {
                    runner_up[s] = std::max(runner_up[s], best[s]);
                    best[s] = l;
                    where[s] = p;
                } else {
                    runner_up[s] = std::max(runner_up[s], l);
                }
            }
        }
        for (int length = best[0]; length >= std::max(min_length, 1); --length) {
            bool repeated = false;
            std::vector<size_t> holders;
            for (size_t s = 0; s < searched.size(); ++s) {
                if (runner_up[s] >= length)
                    repeated = true;
                else if (best[s] >= length)
                    holders.push_back(s);
            }
            if (repeated || int(holders.size()) < min_sequences)
                continue;
            // The symbol next to m in the reference, on one side, is next to it in every holder.
            auto extends = [&](bool right) {
                const int r = right ? i + length : i - 1;
                if (r < 0 || r >= ref_len || ref[size_t(r)] == '#')
                    return false;
                for (size_t s : holders) {
                    const int q = right ? where[s] + length : where[s] - 1;
                    if (q < 0 || q >= int(searched[s].size()) || searched[s][size_t(q)] != ref[size_t(r)])
                        return false;
                }
                return true;
            };
            if (extends(true) || extends(false))
                continue;
            std::vector<int> held(searched.size(), -1);
            for (size_t s : holders)
                held[s] = where[s];
            found.push_back(found_mum{i, held, length});
        }
    }
    return found;
}

// With both strands, each sequence is searched as itself, a separator and its
// reverse complement. A find at p in the reverse complement of a sequence of
// forward_length occupies, on the forward strand, the region that begins here.
inline int forward_leftmost(int p, int forward_length, int length, bool* reverse)
{
    *reverse = p > forward_length;
    return *reverse ? 2 * forward_length - p + 1 - length : p;
}

// The MUMs held by all sequences, or with min_sequences from 1 to their
// number by at least that many (more than their number: by all).
inline std::vector<found_mum> find_mums_held(const std::vector<std::string>& searched, int ref_len, int min_length,
                                             int min_sequences)
{
    if (min_sequences >= 1 && min_sequences <= int(searched.size()))
        return find_held_by_some(searched, ref_len, min_length, min_sequences);
    return find_by_definition(searched, ref_len, min_length);
}

// The plain result: letters alone, positions counted in letters, a reverse
// complement's start written -Q, Q being its leftmost forward position; "."
// for a sequence that does not hold the MUM.
inline std::string brute_force_mums(const std::vector<std::string>& seqs, int min_length, bool both_strands = false,
                                    int min_sequences = 0)
{
    std::vector<std::string> searched = seqs;
    if (both_strands)
        for (auto& seq : searched)
            seq += '#' + reverse_complement(seq);
    std::ostringstream out;
    for (const found_mum& mum : find_mums_held(searched, int(seqs[0].size()), min_length, min_sequences)) {
        out << mum.ref_start + 1;
        for (size_t s = 1; s < seqs.size(); ++s) {
            if (mum.where[s] < 0) {
                out << " .";
                continue;
            }
            bool reverse = false;
            int p = forward_leftmost(mum.where[s], int(seqs[s].size()), mum.length, &reverse);
            out << ' ' << (reverse ? -(p + 1) : p + 1);
        }
        out << ' ' << mum.length << '\n';
    }
    return out.str();
}

// A file read as FASTA records, straight from the rules: a line whose first
// byte is '>' starts a record named by its first word; residues before any
// header form a record named file_name; every byte of a sequence line but the
// line end, blanks and tabs is a residue.
struct record_text {
    std::string name;
    std::string residues;
};

inline std::vector<record_text> parse_records(const std::string& text, const std::string& file_name)
{
    std::vector<record_text> records;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '>') {
            records.push_back({line.substr(1, line.find_first_of(" \t\r") - 1), ""});
            continue;
        }
        for (char c : line) {
            if (c == '\r' || c == ' ' || c == '\t')
                continue;
            if (records.empty())
                records.push_back({file_name, ""});
            records.back().residues += c;
        }
    }
    return records;
}

// The result with records: each file's records joined by '#', every residue
// that is not a nucleotide a '#' too, so that nothing matches across; starts
// are given by record and position within it.
inline std::string brute_force_record_mums(const std::vector<std::vector<record_text>>& files, int min_length,
                                           bool both_strands = false, int min_sequences = 0)
{
    struct place {
        int record;
        int offset;
    };
    std::vector<std::string> searched;
    std::vector<std::vector<place>> places;  // per searched forward position
    for (const auto& records : files) {
        std::string joined;
        std::vector<place> at;
        for (size_t r = 0; r < records.size(); ++r) {
            if (r > 0)
                joined += '#', at.push_back({-1, -1});
            for (size_t k = 0; k < records[r].residues.size(); ++k) {
                char c = char(std::toupper(static_cast<unsigned char>(records[r].residues[k])));
                joined += c == 'U' ? 'T' : std::string("ACGT").find(c) != std::string::npos ? c : '#';
                at.push_back({int(r), int(k)});
            }
        }
        places.push_back(at);
        searched.push_back(both_strands ? joined + '#' + reverse_complement(joined) : joined);
    }
    std::ostringstream out;
    for (const found_mum& mum : find_mums_held(searched, int(places[0].size()), min_length, min_sequences)) {
        const place ref = places[0][size_t(mum.ref_start)];
        out << files[0][size_t(ref.record)].name << ' ' << ref.offset + 1;
        for (size_t s = 1; s < files.size(); ++s) {
            if (mum.where[s] < 0) {
                out << " . .";
                continue;
            }
            bool reverse = false;
            int p = forward_leftmost(mum.where[s], int(places[s].size()), mum.length, &reverse);
            const place at = places[s][size_t(p)];
            out << ' ' << files[s][size_t(at.record)].name << ' ' << (reverse ? -(at.offset + 1) : at.offset + 1);
        }
        out << ' ' << mum.length << '\n';
    }
    return out.str();
}

}  // namespace kavo_test
