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

// With both strands, each sequence is searched as itself, a separator and its
// reverse complement. A find at p in the reverse complement of a sequence of
// forward_length occupies, on the forward strand, the region that begins here.
inline int forward_leftmost(int p, int forward_length, int length, bool* reverse)
{
    *reverse = p > forward_length;
    return *reverse ? 2 * forward_length - p + 1 - length : p;
}

// The plain result: letters alone, positions counted in letters, a reverse
// complement's start written -Q, Q being its leftmost forward position.
inline std::string brute_force_mums(const std::vector<std::string>& seqs, int min_length, bool both_strands = false)
{
    std::vector<std::string> searched = seqs;
    if (both_strands)
        for (auto& seq : searched)
            seq += '#' + reverse_complement(seq);
    std::ostringstream out;
    for (const found_mum& mum : find_by_definition(searched, int(seqs[0].size()), min_length)) {
        out << mum.ref_start + 1;
        for (size_t s = 1; s < seqs.size(); ++s) {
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
                                           bool both_strands = false)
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
    for (const found_mum& mum : find_by_definition(searched, int(places[0].size()), min_length)) {
        const place ref = places[0][size_t(mum.ref_start)];
        out << files[0][size_t(ref.record)].name << ' ' << ref.offset + 1;
        for (size_t s = 1; s < files.size(); ++s) {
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
