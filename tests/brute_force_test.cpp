// compute_mums against a MUM finder written from the definition.
#include "Kavo.h"

#include "brute_force_mums.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

using namespace kavo::detail;

using namespace kavo_test;

namespace {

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

// Sequences with shared pieces (sometimes with a changed letter) and repeats;
// with strands, also pieces reverse-complemented, palindromes and whole
// sequences written the other way round.
std::vector<std::string> random_case(std::mt19937& random, bool strands = false)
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
            case 3:
                if (strands && random() % 2) {
                    std::string piece = pieces[random() % pieces.size()];
                    seq += random() % 3 ? reverse_complement(piece) : piece + reverse_complement(piece);
                    break;
                }
                [[fallthrough]];
            default:
                seq += pieces[random() % pieces.size()];
            }
        }
        seq = seq.substr(0, target);
        seqs.push_back(strands && random() % 3 == 0 ? reverse_complement(seq) : seq);
    }
    return seqs;
}

// The result file compute_mums writes for the files at paths.
std::string run_files(const std::vector<std::string>& paths, int min_length, const mum_run_options& options)
{
    std::vector<const char*> path_vector;
    for (const auto& p : paths)
        path_vector.push_back(p.c_str());
    std::string result = (scratch_dir() / "random-result").string();
    compute_mums(int(paths.size()), path_vector.data(), min_length, result.c_str(), options);
    return read_file(result);
}

void agree_on_random_cases(uint32_t seed, int rounds, bool both_strands)
{
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::string> seqs = random_case(random, both_strands);
        int min_length = int(random() % 14) - 2;
        std::vector<std::string> paths;
        for (size_t s = 0; s < seqs.size(); ++s)
            paths.push_back(write_file("random-" + std::to_string(s), ">seq\n" + seqs[s] + "\n"));
        mum_run_options options;
        options.threads = 1 + round % 3;  // several threads scan the further files of one run
        options.both_strands = both_strands;
        const std::string found = run_files(paths, min_length, options);
        std::string trace = "round " + std::to_string(round) + ", min " + std::to_string(min_length);
        for (const auto& s : seqs)
            trace += "\n  " + s;
        SCOPED_TRACE(trace);
        ASSERT_EQ(found, brute_force_mums(seqs, min_length, both_strands));
    }
}

TEST(BruteForce, ComputeMumsAgreesOnSeededRandomCases)
{
    agree_on_random_cases(20261216, 2500, false);
}

TEST(BruteForce, BothStrandsAgreeOnSeededRandomCases)
{
    agree_on_random_cases(20261217, 2500, true);
}

// A file of records around the letters of a random case: several records
// (some empty), runs of N and other letters that are not nucleotides, text
// before the first header, headers alone, CRLF, blanks, lower case.
std::string record_file(std::mt19937& random, const std::string& letters)
{
    const char* eol = random() % 4 == 0 ? "\r\n" : "\n";
    std::string text;
    if (random() % 4 == 0)
        text += "ACGTN" + std::string(eol);  // before any header
    size_t k = 0;
    int record = 0;
    while (k < letters.size() || record == 0) {
        text += ">r" + std::to_string(record++) + (random() % 2 ? " some description" : "") + eol;
        if (random() % 8 == 0)
            continue;  // an empty record
        size_t take = std::min(letters.size() - k, size_t(random() % 60));
        for (size_t end = k + take; k < end; ++k) {
            switch (random() % 40) {
            case 0: text += std::string(1 + random() % 4, 'N'); break;
            case 1: text += "RYK-*"[random() % 5]; break;
            case 2: text += eol; break;
            case 3: text += ' '; break;
            default: break;
            }
            text += random() % 10 == 0 ? char(std::tolower(letters[k])) : letters[k];
        }
        text += eol;
    }
    return text;
}

void records_agree_on_random_cases(uint32_t seed, int rounds, bool both_strands)
{
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::string> seqs = random_case(random, both_strands);
        int min_length = int(random() % 10) - 1;
        std::vector<std::string> paths;
        std::vector<std::vector<record_text>> files;
        std::string trace = "round " + std::to_string(round) + ", min " + std::to_string(min_length);
        for (size_t s = 0; s < seqs.size(); ++s) {
            std::string name = "records-" + std::to_string(s) + ".fa";
            std::string text = record_file(random, seqs[s]);
            paths.push_back(random() % 6 == 0 ? gzip_file(name, text) : write_file(name, text));
            files.push_back(parse_records(text, name));
            trace += "\n--- " + name + "\n" + text;
        }
        mum_run_options options;
        options.threads = 1 + round % 2;
        options.both_strands = both_strands;
        options.records = true;
        const std::string found = run_files(paths, min_length, options);
        SCOPED_TRACE(trace);
        const std::string expected = brute_force_record_mums(files, min_length, both_strands);
        ASSERT_EQ(found, expected);
        // The reference in parts, more of them than records at times: the
        // parts' results one after another are the whole result.
        if (round % 3 != 0)
            continue;
        options.part_count = 1 + int(random() % 6);
        std::string in_parts;
        for (options.part = 1; options.part <= options.part_count; ++options.part)
            in_parts += run_files(paths, min_length, options);
        ASSERT_EQ(in_parts, expected) << options.part_count << " parts";
    }
}

TEST(BruteForce, RecordsAgreeOnSeededRandomCases)
{
    records_agree_on_random_cases(20261218, 1500, false);
}

TEST(BruteForce, RecordsOnBothStrandsAgreeOnSeededRandomCases)
{
    records_agree_on_random_cases(20261219, 1500, true);
}

// References whose thresholds do not fit the byte that holds most: a repeat
// of 300 letters twice in the reference, its reverse complement inside the
// reference on both strands, or a copy in another record, read as records in
// one tree or in parts (whose other record raises the thresholds). Further
// sequences hold the repeat, pieces of it and a changed copy, so that MUMs
// end at its edges and inside it. On one thread and on two, which raise
// the thresholds together.
TEST(BruteForce, RepeatsLongerThanAByteAgree)
{
    std::mt19937 random(20261225);
    const std::string repeat = random_letters(random, 4, 300);
    const std::string a = random_letters(random, 4, 120), b = random_letters(random, 4, 90),
                      c = random_letters(random, 4, 150), d = random_letters(random, 4, 60);
    std::string changed = repeat;
    changed[150] = changed[150] == 'A' ? 'C' : 'A';
    const std::string further =
        ">f\n" + d + repeat + a + changed.substr(40) + "\n>g\n" + b + repeat.substr(0, 200) + "\n";
    struct repeat_case {
        const char* name;
        std::string reference;
        bool both_strands, records;
        int part_count;
    };
    const std::vector<repeat_case> cases{
        {"twice forward", ">r\n" + a + repeat + b + repeat + c + "\n", false, false, 0},
        {"twice forward, both strands", ">r\n" + a + repeat + b + repeat + c + "\n", true, false, 0},
        {"reverse complement inside", ">r\n" + a + repeat + b + reverse_complement(repeat) + c + "\n", true, false, 0},
        {"another record", ">r1\n" + a + repeat + b + "\n>r2\n" + c + repeat + d + "\n", false, true, 0},
        {"another record, in parts", ">r1\n" + a + repeat + b + "\n>r2\n" + c + repeat + d + "\n", false, true, 2},
        {"another record reversed, in parts",
         ">r1\n" + a + repeat + b + "\n>r2\n" + c + reverse_complement(repeat) + d + "\n", true, true, 2},
    };
    for (const repeat_case& rc : cases) {
        const std::vector<std::string> paths{write_file("repeat-reference.fa", rc.reference),
                                             write_file("repeat-further.fa", further)};
        const std::vector<std::vector<record_text>> files{parse_records(rc.reference, "repeat-reference.fa"),
                                                          parse_records(further, "repeat-further.fa")};
        std::vector<std::string> seqs;
        for (const auto& records : files) {
            std::string joined;
            for (const record_text& record : records)
                joined += record.residues;
            seqs.push_back(joined);
        }
        const std::string expected = rc.records ? brute_force_record_mums(files, 12, rc.both_strands)
                                                : brute_force_mums(seqs, 12, rc.both_strands);
        ASSERT_FALSE(expected.empty()) << rc.name;
        for (int threads : {1, 2}) {
            SCOPED_TRACE(std::string(rc.name) + ", " + std::to_string(threads) + " threads");
            mum_run_options options;
            options.threads = threads;
            options.both_strands = rc.both_strands;
            options.records = rc.records;
            options.part_count = rc.part_count;
            std::string found;
            for (options.part = rc.part_count > 0 ? 1 : 0; options.part <= rc.part_count; ++options.part)
                found += run_files(paths, 12, options);
            EXPECT_EQ(found, expected);
        }
    }
}

// MUMs held by some of the sequences (min_sequences).

// Worked by hand: CCGGA once in four sequences, TCCGGAT (around it) in the
// reference and the first further one only; ATTACG in the reference and the
// last two, CATTACG in the reference and the third; GGCAT twice in the second,
// which rules it out, but AGGCAT and GGCATC once each there.
TEST(BruteForce, FinderHeldBySomeAgreesWithHandWorkedCases)
{
    const std::vector<std::string> seqs = {"AAGGCATCCGGATTTACATTACGTA", "TCCGGATCCC", "GCCGGAGGCATGGCATC",
                                           "CCCGGACCATTACGC", "ATTACGGG"};
    struct hand_case {
        int min_sequences;
        const char* lines;
    };
    const hand_case cases[] = {
        {5, ""},
        {6, ""},  // more than the sequences: held by all, as without it
        {4, "8 2 2 2 . 5\n"},
        {3, "8 2 2 2 . 5\n18 . . 9 1 6\n"},
        {2, "2 . 6 . . 6\n3 . 12 . . 6\n7 1 . . . 7\n8 2 2 2 . 5\n17 . . 8 . 7\n18 . . 9 1 6\n"},
    };
    for (const hand_case& c : cases) {
        SCOPED_TRACE("min_sequences " + std::to_string(c.min_sequences));
        EXPECT_EQ(brute_force_mums(seqs, 5, false, c.min_sequences), c.lines);
    }
}

// With min_sequences the number of sequences, the definition is the one of
// MUMs held by all.
TEST(BruteForce, FinderHeldByAllIsTheFinderOfMumsHeldByAll)
{
    std::mt19937 random(20261220);
    for (int round = 0; round < 400; ++round) {
        const bool strands = round % 2 == 1;
        std::vector<std::string> seqs = random_case(random, strands);
        std::vector<std::string> searched = seqs;
        if (strands)
            for (auto& seq : searched)
                seq += '#' + reverse_complement(seq);
        const int min_length = int(random() % 8);
        SCOPED_TRACE("seed 20261220, round " + std::to_string(round));
        const auto all = find_by_definition(searched, int(seqs[0].size()), min_length);
        const auto some = find_held_by_some(searched, int(seqs[0].size()), min_length, int(seqs.size()));
        ASSERT_EQ(all.size(), some.size());
        for (size_t m = 0; m < all.size(); ++m) {
            EXPECT_EQ(all[m].ref_start, some[m].ref_start);
            EXPECT_EQ(all[m].length, some[m].length);
            EXPECT_EQ(std::vector<int>(all[m].where.begin() + 1, all[m].where.end()),
                      std::vector<int>(some[m].where.begin() + 1, some[m].where.end()));
        }
    }
}

// Sequences made of shared pieces, each given to a random set of sequences, a
// longer version of it to part of that set (nested sets), sometimes twice to
// one sequence (which rules it out there), sometimes with a changed letter or
// reverse-complemented, amid random letters.
std::vector<std::string> random_collection(std::mt19937& random, bool strands)
{
    struct shared {
        std::string piece, left, right;
        uint32_t holders, longer;  // bit s: sequence s holds the piece, the longer version
    };
    const int count = 2 + int(random() % 5);
    const int alphabet = 2 + int(random() % 3);
    std::vector<shared> pieces;
    for (int k = 0; k < 4; ++k)
        pieces.push_back(shared{random_letters(random, alphabet, 3 + int(random() % 20)),
                                random_letters(random, alphabet, 1 + int(random() % 4)),
                                random_letters(random, alphabet, 1 + int(random() % 4)), uint32_t(random()),
                                uint32_t(random())});
    std::vector<std::string> seqs;
    for (int s = 0; s < count; ++s) {
        std::string seq;
        for (int repeat = 0; repeat < 2; ++repeat) {
            for (const shared& p : pieces) {
                seq += random_letters(random, alphabet, int(random() % 6));
                if (!(p.holders >> s & 1) || (repeat == 1 && random() % 4 != 0))
                    continue;
                std::string text = p.longer >> s & 1 ? p.left + p.piece + p.right : p.piece;
                if (random() % 8 == 0)
                    text[random() % text.size()] = "ACGT"[random() % alphabet];
                if (strands && random() % 3 == 0)
                    text = reverse_complement(text);
                seq += text;
            }
        }
        seqs.push_back(seq);
    }
    return seqs;
}

// Half the cases from random_collection, half from random_case; min_sequences
// from 1 to one more than the number of sequences (which asks for all).
void held_by_some_agree_on_random_cases(uint32_t seed, int rounds, bool both_strands, bool records)
{
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::string> seqs =
            round % 2 == 0 ? random_collection(random, both_strands) : random_case(random, both_strands);
        const int min_sequences = 1 + int(random() % (seqs.size() + 1));
        const int min_length = int(random() % 10) - 1;
        std::string trace = "seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", min " +
                            std::to_string(min_length) + ", in at least " + std::to_string(min_sequences);
        std::vector<std::string> paths;
        std::vector<std::vector<record_text>> files;
        for (size_t s = 0; s < seqs.size(); ++s) {
            std::string name = "some-" + std::to_string(s) + ".fa";
            std::string text = records ? record_file(random, seqs[s]) : ">seq\n" + seqs[s] + "\n";
            paths.push_back(write_file(name, text));
            files.push_back(parse_records(text, name));
            trace += "\n--- " + name + "\n" + text;
        }
        mum_run_options options;
        options.threads = 1 + round % 3;
        options.both_strands = both_strands;
        options.records = records;
        options.min_sequences = min_sequences;
        const std::string found = run_files(paths, min_length, options);
        SCOPED_TRACE(trace);
        ASSERT_EQ(found, records ? brute_force_record_mums(files, min_length, both_strands, min_sequences)
                                 : brute_force_mums(seqs, min_length, both_strands, min_sequences));
    }
}

TEST(BruteForce, HeldBySomeAgreeOnSeededRandomCases)
{
    held_by_some_agree_on_random_cases(20261221, 1500, false, false);
}

TEST(BruteForce, HeldBySomeOnBothStrandsAgreeOnSeededRandomCases)
{
    held_by_some_agree_on_random_cases(20261222, 1500, true, false);
}

TEST(BruteForce, HeldBySomeWithRecordsAgreeOnSeededRandomCases)
{
    held_by_some_agree_on_random_cases(20261223, 800, false, true);
    held_by_some_agree_on_random_cases(20261224, 800, true, true);
}

}  // namespace
