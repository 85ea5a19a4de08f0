// The reference's index: runs from it give the plain run's result in every
// mode, and a file that is damaged, foreign or outdated is refused by kind.
#include "Kavo.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

using namespace kavo_test;

namespace {

const std::string examples = KAVO_SOURCE_DIR "/examples/";

std::string result_of(const std::vector<std::string>& paths, int32_t min_length, const mum_run_options& options)
{
    std::vector<const char*> pointers;
    for (const auto& p : paths)
        pointers.push_back(p.c_str());
    const std::string result = (scratch_dir() / "index-result").string();
    compute_mums(int(pointers.size()), pointers.data(), min_length, result.c_str(), options);
    return read_file(result);
}

struct IndexCase {
    const char* name;
    std::vector<std::string> paths;
    int32_t min_length;
    bool both_strands, records;
    int part, part_count, min_sequences;
    mum_format format;
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

mum_run_options options_of(const IndexCase& c)
{
    mum_run_options options;
    options.both_strands = c.both_strands;
    options.records = c.records;
    options.part = c.part;
    options.part_count = c.part_count;
    options.min_sequences = c.min_sequences;
    options.format = c.format;
    options.threads = 2;
    return options;
}

class IndexRuns : public testing::TestWithParam<IndexCase> {};

// Built in memory, and saved and opened: both give the plain run's bytes.
TEST_P(IndexRuns, GiveThePlainResult)
{
    const IndexCase& c = GetParam();
    const mum_run_options options = options_of(c);
    const std::string plain = result_of(c.paths, c.min_length, options);
    ASSERT_FALSE(plain.empty());

    const mum_index built = build_mum_index(c.paths[0].c_str(), options);
    const std::string index_path = (scratch_dir() / "runs.kavo-index").string();
    save_mum_index(built, index_path.c_str());
    const mum_index opened = open_mum_index(index_path.c_str());
    EXPECT_TRUE(opened.mapped);
    EXPECT_EQ(opened.bytes, std::filesystem::file_size(index_path));
    EXPECT_EQ(opened.bytes, built.bytes);
    EXPECT_EQ(opened.reference_path, c.paths[0]);
    EXPECT_EQ(opened.bases, built.bases);
    for (const mum_index* index : {&built, &opened}) {
        // The run takes the strands, records and part from the index alone.
        mum_run_options from_index;
        from_index.index = index;
        from_index.min_sequences = c.min_sequences;
        from_index.format = c.format;
        EXPECT_EQ(result_of(c.paths, c.min_length, from_index), plain) << (index->mapped ? "opened" : "built");
    }
}

const std::vector<std::string> genomes{examples + "EMC_2012.fna", examples + "KJ477102.1.fna",
                                       examples + "Al-Hasa_1_2013.fna"};
const std::vector<std::string> records{examples + "records/reference.fa", examples + "records/draft.fa"};
const std::vector<std::string> strands{examples + "strands/reference.fa", examples + "strands/inverted.fa"};

INSTANTIATE_TEST_SUITE_P(
    EveryMode, IndexRuns,
    testing::Values(IndexCase{"pair", {genomes[0], genomes[1]}, 20, false, false, 0, 0, 0, mum_format::mums},
                    IndexCase{"three", genomes, 20, false, false, 0, 0, 0, mum_format::mums},
                    IndexCase{"held_by_some", genomes, 20, false, false, 0, 0, 2, mum_format::mums},
                    IndexCase{"both_strands", strands, 5, true, false, 0, 0, 0, mum_format::mums},
                    IndexCase{"both_strands_genomes", genomes, 20, true, false, 0, 0, 2, mum_format::mums},
                    IndexCase{"records", records, 5, false, true, 0, 0, 0, mum_format::mums},
                    IndexCase{"records_both", records, 5, true, true, 0, 0, 0, mum_format::mums},
                    IndexCase{"part_1_of_2", records, 5, true, true, 1, 2, 0, mum_format::mums},
                    IndexCase{"part_2_of_2", records, 5, true, true, 2, 2, 0, mum_format::mums},
                    IndexCase{"paf", genomes, 20, true, false, 0, 0, 0, mum_format::paf},
                    IndexCase{"bed", strands, 5, true, false, 0, 0, 0, mum_format::bed},
                    IndexCase{"mummer_records_both", records, 5, true, true, 0, 0, 0, mum_format::mummer},
                    IndexCase{"paf_records", records, 5, false, true, 0, 0, 0, mum_format::paf},
                    IndexCase{"reference_alone", {genomes[0]}, 20, false, false, 0, 0, 0, mum_format::mums}),
    [](const testing::TestParamInfo<IndexCase>& param) { return std::string(param.param.name); });

// Short random sequences at small minimum lengths reach the tree's corners:
// leaves at the end, separators, matches of one symbol.
TEST(IndexRuns, GiveThePlainResultOnSeededRandomCases)
{
    std::mt19937 random(20261217);
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<std::string> paths;
        const int files = 2 + int(random() % 3);
        for (int f = 0; f < files; ++f) {
            std::string text;
            for (int r = 0; r < 1 + int(random() % 3); ++r) {
                text += ">r" + std::to_string(r) + "\n";
                for (int k = int(random() % 40); k > 0; --k)
                    text += "ACGTN"[random() % (trial % 2 ? 5 : 4)];
                text += "\n";
            }
            paths.push_back(write_file("random-" + std::to_string(f), text));
        }
        IndexCase c{"random", paths, int32_t(random() % 4), random() % 2 == 0, random() % 2 == 0, 0, 0, 0,
                    mum_format::mums};
        if (c.records && random() % 2) {
            c.part_count = 2;
            c.part = 1 + int(random() % 2);
        }
        const mum_run_options options = options_of(c);
        const mum_index index = build_mum_index(paths[0].c_str(), options);
        const std::string index_path = (scratch_dir() / "random.kavo-index").string();
        save_mum_index(index, index_path.c_str());
        const mum_index opened = open_mum_index(index_path.c_str());
        mum_run_options from_index;
        from_index.index = &opened;
        ASSERT_EQ(result_of(paths, c.min_length, from_index), result_of(paths, c.min_length, options))
            << "trial " << trial;
    }
}

TEST(IndexRuns, ShareOneIndexAtOnce)
{
    const mum_index index = build_mum_index(genomes[0].c_str());
    const char* pair[] = {genomes[0].c_str(), genomes[1].c_str()};
    const char* three[] = {genomes[0].c_str(), genomes[1].c_str(), genomes[2].c_str()};
    mum_run_options options;
    options.index = &index;
    const mum_table alone_pair = find_mums(2, pair, 20, options);
    const mum_table alone_three = find_mums(3, three, 20, options);
    mum_table pair_table, three_table;
    std::thread other([&] { pair_table = find_mums(2, pair, 20, options); });
    three_table = find_mums(3, three, 20, options);
    other.join();
    EXPECT_EQ(pair_table.starts, alone_pair.starts);
    EXPECT_EQ(three_table.starts, alone_three.starts);
    EXPECT_EQ(three_table.lengths, alone_three.lengths);
}

// A copy of an example reference and its saved index, to damage either.
struct SavedIndex {
    std::string reference, index;
};

SavedIndex saved_index(const std::string& name, mum_run_options options = {})
{
    SavedIndex saved{write_file(name + ".fa", read_file(genomes[0])),
                     (scratch_dir() / (name + ".kavo-index")).string()};
    save_mum_index(build_mum_index(saved.reference.c_str(), options), saved.index.c_str());
    return saved;
}

kavo_failure open_failure(const std::string& path)
{
    try {
        open_mum_index(path.c_str());
    } catch (const kavo_failure& failure) {
        return failure;
    }
    ADD_FAILURE() << path << " was opened";
    return kavo_failure(kavo_failure_kind::cancelled, "");
}

TEST(IndexFile, DamagedForeignOrTruncatedFilesAreRefused)
{
    const SavedIndex saved = saved_index("damaged");
    const std::string good = read_file(saved.index);
    struct Damage {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    std::string other_order = good, newer = good, flipped = good, header = good;
    std::swap(other_order[12], other_order[15]);
    std::swap(other_order[13], other_order[14]);
    newer[8] = 2;
    flipped[good.size() / 2] ^= 0x10;
    header[40] ^= 0x01;  // a setting, under the checksum
    const std::vector<Damage> damages{
        {"a FASTA file", ">r\nACGT\n", "too short"},
        {"empty", "", "too short"},
        {"foreign", std::string(4096, 'x'), "does not begin as an index does"},
        {"truncated", good.substr(0, good.size() - 100), "truncated"},
        {"longer", good + "A", "longer than written"},
        {"other byte order", other_order, "other byte order"},
        {"newer format", newer, "format version 2"},
        {"a flipped bit", flipped, "checksum"},
        {"a changed setting", header, "checksum"},
    };
    for (const Damage& damage : damages) {
        const std::string path = write_file("damage.kavo-index", damage.bytes);
        const kavo_failure failure = open_failure(path);
        EXPECT_EQ(failure.kind, kavo_failure_kind::index_refused) << damage.name;
        EXPECT_EQ(failure.path, path) << damage.name;
        EXPECT_NE(failure.reason.value_or("").find(damage.reason), std::string::npos)
            << damage.name << ": " << failure.reason.value_or("");
    }
    for (const std::string& path : {(scratch_dir() / "no-such-index").string(), scratch_dir().string()}) {
        const kavo_failure failure = open_failure(path);
        EXPECT_EQ(failure.kind, kavo_failure_kind::cannot_open_input) << path;
    }
}

TEST(IndexFile, ChangedReferenceIsRefusedAndATouchedOneAccepted)
{
    using namespace std::chrono_literals;
    const std::string sequence = read_file(genomes[0]);
    struct Change {
        const char* name;
        std::string text;  // the reference's new content; empty: removed
        bool refused;
        const char* reason;
    };
    std::string same_size = sequence;
    same_size[same_size.size() / 2] = same_size[same_size.size() / 2] == 'A' ? 'C' : 'A';
    std::string other_header = sequence;
    other_header[1] = other_header[1] == 'x' ? 'y' : 'x';  // the sequence as read is the same
    const std::vector<Change> changes{
        {"touched", sequence, false, ""},
        {"a header edited", other_header, false, ""},
        {"a base changed", same_size, true, "sequence changed"},
        {"a base added", sequence + "A\n", true, "size changed"},
        {"removed", "", true, "No such file"},
    };
    for (const Change& change : changes) {
        const SavedIndex saved = saved_index("changed");
        std::filesystem::remove(saved.reference);
        if (!change.text.empty())
            write_file("changed.fa", change.text);
        // A new time stamp, even on a file system that keeps seconds alone.
        if (!change.text.empty())
            std::filesystem::last_write_time(saved.reference, std::filesystem::last_write_time(saved.reference) + 2s);
        if (!change.refused) {
            const mum_index index = open_mum_index(saved.index.c_str());
            mum_run_options options;
            options.index = &index;
            EXPECT_EQ(result_of({saved.reference, genomes[1]}, 20, options),
                      result_of({genomes[0], genomes[1]}, 20, {}))
                << change.name;
            continue;
        }
        const kavo_failure failure = open_failure(saved.index);
        EXPECT_EQ(failure.kind, kavo_failure_kind::index_outdated) << change.name;
        EXPECT_EQ(failure.path, std::filesystem::canonical(scratch_dir()).string() + "/changed.fa") << change.name;
        EXPECT_NE(failure.reason.value_or("").find(change.reason), std::string::npos)
            << change.name << ": " << failure.reason.value_or("");
    }
}

TEST(IndexFile, StandardInputCannotBeIndexed)
{
    try {
        build_mum_index("-");
        FAIL() << "standard input was indexed";
    } catch (const kavo_failure& failure) {
        EXPECT_EQ(failure.kind, kavo_failure_kind::cannot_open_input);
    }
}

}  // namespace
