// The reference's index: runs from it give the plain run's result in every
// mode, and a file that is damaged, foreign, forged or outdated is refused by
// kind.
#include "Kavo.h"

#include "brute_force_mums.h"
#include "index_check.h"
#include "index_file.h"
#include "test_files.h"
#include "unique_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <unistd.h>

using namespace kavo_test;

namespace {

// The macro is a string literal that joins the one after it, and the closing slash lets a file
// name be appended as it is. The path lists further down are built from this string, so it must
// stay above them: objects in one source file are initialized in the order of their definitions.
const std::string examples = KAVO_SOURCE_DIR "/examples/";

// The result of paths[0] against the rest; from an index, which holds
// paths[0], the run is given the further files alone.
std::string result_of(const std::vector<std::string>& paths, int32_t min_length, const mum_run_options& options)
{
    // These pointers borrow from the strings in paths, which outlive the call to compute_mums.
    std::vector<const char*> pointers;
    // An index already stands for paths[0], so the loop starts at 1. Three paths give three
    // pointers in a plain run and two from an index, and a single path gives an empty list from an
    // index.
    for (size_t j = options.index ? 1 : 0; j < paths.size(); ++j)
        pointers.push_back(paths[j].c_str());
    // One file name serves every call, so the content is returned as a string. A caller can then
    // compare two results although the second run wrote over the first one's file.
    const std::string result = (scratch_dir() / "index-result").string();
    compute_mums(int(pointers.size()), pointers.data(), min_length, result.c_str(), options);
    return read_file(result);
}

// One run to compare. In a split run part counts from 1, so 1 and 2 with part_count 2 are the two
// halves, and unsplit cases leave both at 0. A name handed to the parameterized suite becomes part
// of a test's name, where GoogleTest takes letters, digits and underscores and wants no
// duplicates.
struct IndexCase {
    const char* name;
    std::vector<std::string> paths;
    int32_t min_length;
    bool both_strands, records;
    int part, part_count, min_sequences;
    mum_format format;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

// The settings of the plain run and of the build of the index. The index pointer is not set here,
// so result_of passes every path, the reference first.
mum_run_options options_of(const IndexCase& c)
{
    mum_run_options options;
    options.both_strands = c.both_strands;
    options.records = c.records;
    options.part = c.part;
    options.part_count = c.part_count;
    options.min_sequences = c.min_sequences;
    options.format = c.format;
    // Plain runs and builds use two threads, while the options made for runs from an index leave
    // the count at its default. The comparisons therefore also expect a result that does not
    // depend on the number of threads.
    options.threads = 2;
    return options;
}

class IndexRuns : public testing::TestWithParam<IndexCase> {};

// Built in memory, and saved and opened: both give the plain run's bytes.
TEST_P(IndexRuns, GiveThePlainResult)
{
    const IndexCase& c = GetParam();
    const mum_run_options options = options_of(c);
    // The expected bytes come from a run that touches no index. They must not be empty, since two
    // empty results would compare equal and prove nothing.
    const std::string plain = result_of(c.paths, c.min_length, options);
    ASSERT_FALSE(plain.empty());

    // Strands, records and part go in here, at the build. A run from the index cannot be compared
    // with the plain one unless both started from the same three settings.
    const mum_index built = kavo::build_mum_index(c.paths[0].c_str(), options);
    const std::string index_path = (scratch_dir() / "runs.kavo-index").string();
    kavo::save_mum_index(built, index_path.c_str());
    const mum_index opened = kavo::open_mum_index(index_path.c_str());
    EXPECT_TRUE(opened.mapped);
    // The size reported is the file's in both states: the index built in memory gives the number
    // of bytes its saved file takes, and the opened one gives the same.
    EXPECT_EQ(opened.bytes, std::filesystem::file_size(index_path));
    EXPECT_EQ(opened.bytes, built.bytes);
    EXPECT_EQ(opened.reference_path, c.paths[0]);
    EXPECT_EQ(opened.bases, built.bases);
    // The loop goes over addresses because options.index is a pointer. Both indexes live to the
    // end of the test, so the pointer stays valid during each run.
    for (const mum_index* index : {&built, &opened}) {
        // The run takes the strands, records and part from the index alone.
        mum_run_options from_index;
        from_index.index = index;
        // These two belong to the run and not to the index, so they are set again. Left at their
        // defaults, held_by_some would not ask for its two sequences and the paf and bed cases
        // would be written in another format than the plain run.
        from_index.min_sequences = c.min_sequences;
        from_index.format = c.format;
        // The mapped flag tells the two indexes apart in a failure message: it is expected to be
        // set on the one read from a file.
        EXPECT_EQ(result_of(c.paths, c.min_length, from_index), plain) << (index->mapped ? "opened" : "built");
    }
}

// The first path of each list is the reference, the one the index is built from, so the order of
// the entries matters.
const std::vector<std::string> genomes{examples + "EMC_2012.fna", examples + "KJ477102.1.fna",
                                       examples + "Al-Hasa_1_2013.fna"};
const std::vector<std::string> records{examples + "records/reference.fa", examples + "records/draft.fa"};
const std::vector<std::string> strands{examples + "strands/reference.fa", examples + "strands/inverted.fa"};

// After the two flags come part, part_count and min_sequences. The small files use a minimum
// length of 5 and the genomes 20. In reference_alone there is one path, so the run from the index
// is given no files at all. The closing lambda names each test after its case.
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
    // The seed is fixed and mt19937 is defined exactly by the standard, so a trial reported as
    // failing can be run again with the same sequences.
    std::mt19937 random(20261217);
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<std::string> paths;
        // Two to four files, of which the first is the reference.
        const int files = 2 + int(random() % 3);
        for (int f = 0; f < files; ++f) {
            std::string text;
            // The bound is drawn anew at each check. The first record is certain, a second follows
            // when the draw is at least 2 and a third when it is 3, so a file holds one record
            // with chance 1/3, two with 4/9 and three with 2/9.
            for (int r = 0; r < 1 + int(random() % 3); ++r) {
                text += ">r" + std::to_string(r) + "\n";
                // The length is drawn once, from 0 to 39, so a record may have a header and no
                // letters. Odd trials draw from all five letters and even ones leave out N.
                for (int k = int(random() % 40); k > 0; --k)
                    text += "ACGTN"[random() % (trial % 2 ? 5 : 4)];
                text += "\n";
            }
            // The names repeat from one trial to the next, so each trial writes over the files of
            // the last. An index checks its reference when it is opened, so it has to be built,
            // saved and opened within one trial.
            paths.push_back(write_file("random-" + std::to_string(f), text));
        }
        // The minimum length runs from 0 to 3. Values in braces are evaluated from left to right,
        // which fixes the order of the three draws and keeps the cases repeatable.
        IndexCase c{"random", paths, int32_t(random() % 4), random() % 2 == 0, random() % 2 == 0, 0, 0, 0,
                    mum_format::mums};
        // Only a run by records is split into parts, and about half of those are. The second draw
        // is skipped when records is false, so the numbers that follow depend on it.
        if (c.records && random() % 2) {
            c.part_count = 2;
            c.part = 1 + int(random() % 2);
        }
        const mum_run_options options = options_of(c);
        const mum_index index = kavo::build_mum_index(paths[0].c_str(), options);
        const std::string index_path = (scratch_dir() / "random.kavo-index").string();
        kavo::save_mum_index(index, index_path.c_str());
        const mum_index opened = kavo::open_mum_index(index_path.c_str());
        mum_run_options from_index;
        from_index.index = &opened;
        // The assertion ends the test at the first trial that differs, and the trial number is
        // enough to find its input again.
        ASSERT_EQ(result_of(paths, c.min_length, from_index), result_of(paths, c.min_length, options))
            << "trial " << trial;
    }
}

TEST(IndexRuns, ShareOneIndexAtOnce)
{
    // Built once with default options and then only read: both runs take its address.
    const mum_index index = kavo::build_mum_index(genomes[0].c_str());
    const char* pair[] = {genomes[1].c_str()};
    const char* three[] = {genomes[1].c_str(), genomes[2].c_str()};
    mum_run_options options;
    options.index = &index;
    // The expected tables are made one after the other before any thread starts, so a difference
    // later can come only from running at the same time.
    const mum_table alone_pair = kavo::find_mums(1, pair, 20, options);
    const mum_table alone_three = kavo::find_mums(2, three, 20, options);
    mum_table pair_table, three_table;
    // The second thread writes pair_table and this one writes three_table, so the index is what
    // the two runs share.
    std::thread other([&] { pair_table = kavo::find_mums(1, pair, 20, options); });
    three_table = kavo::find_mums(2, three, 20, options);
    // The join must come before pair_table is read, or the comparison would race with the thread
    // writing it. A thread destroyed while still joinable would also end the program.
    other.join();
    EXPECT_EQ(pair_table.starts, alone_pair.starts);
    EXPECT_EQ(three_table.starts, alone_three.starts);
    EXPECT_EQ(three_table.lengths, alone_three.lengths);
}

// From an index the files given are the further ones alone: none is the
// reference alone, and the sequences (bed_sequence, the table's columns)
// still count the reference first.
TEST(IndexRuns, TakeTheFurtherFilesAlone)
{
    const mum_index index = kavo::build_mum_index(genomes[0].c_str());
    // bed_sequence counts from 0 with the reference as 0, so the largest value taken equals the
    // number of further files: with one file 1 is taken and 2 refused, and with none only 0 is. A
    // negative file count is refused although no file at all is accepted.
    struct count_case {
        int file_count, bed_sequence;
        bool taken;
    };
    for (const count_case& c : std::vector<count_case>{
             {0, 0, true}, {-1, 0, false}, {0, 1, false}, {1, 1, true}, {1, 2, false}, {2, 2, true}}) {
        mum_run_options options;
        options.index = &index;
        options.format = mum_format::bed;
        options.bed_sequence = c.bed_sequence;
        // The lambda is called on the spot to turn the exception into a bool. A refusal of another
        // kind is reported as well, and an exception of another type leaves the lambda and fails
        // the test.
        const bool taken = [&] {
            try {
                kavo::check_run_options(c.file_count, options);
                return true;
            } catch (const kavo_failure& failure) {
                EXPECT_EQ(failure.kind, kavo_failure_kind::invalid_setting);
                return false;
            }
        }();
        EXPECT_EQ(taken, c.taken) << c.file_count << " files, bed_sequence " << c.bed_sequence;
    }
    mum_run_options options;
    options.index = &index;
    const char* further[] = {genomes[1].c_str()};
    const mum_table table = kavo::find_mums(1, further, 20, options);
    // One file was passed and the table counts two: the reference comes first, with the path it
    // had when the index was built.
    ASSERT_EQ(table.file_count, 2);
    EXPECT_EQ(table.sequences[0].path, genomes[0]);
    EXPECT_EQ(table.sequences[1].path, genomes[1]);
}

// A copy of an example reference and its saved index, to damage either.
struct SavedIndex {
    std::string reference, index;
};

// The reference is copied to the scratch directory so that tests may change or remove it without
// touching the example. The index keeps the path of that copy, which must therefore stay in place
// until a test means to disturb it. A second call with the same name writes both files again.
SavedIndex saved_index(const std::string& name, mum_run_options options = {})
{
    // The members are initialized in order, so the copy of the reference is on disk before the
    // index is built from it.
    SavedIndex saved{write_file(name + ".fa", read_file(genomes[0])),
                     (scratch_dir() / (name + ".kavo-index")).string()};
    kavo::save_mum_index(kavo::build_mum_index(saved.reference.c_str(), options), saved.index.c_str());
    return saved;
}

// The failure is returned by value so that each test can look at its kind, path and reason.
kavo_failure open_failure(const std::string& path)
{
    try {
        kavo::open_mum_index(path.c_str());
    } catch (const kavo_failure& failure) {
        return failure;
    }
    // ADD_FAILURE records the failure and goes on, which a function that returns a value needs, as
    // the fatal macros return nothing. The kind given back is one that none of the callers
    // expects, so their own checks fail too.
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
    std::string other_order = good, newer = good, older = good, flipped = good, header = good;
    // Two swaps reverse the four bytes from 12 to 15: a b c d becomes d c b a, as a machine of the
    // other byte order would have written them.
    std::swap(other_order[12], other_order[15]);
    std::swap(other_order[13], other_order[14]);
    // The version is a number beginning at byte 8, and this is its lowest byte on a little-endian
    // machine. Version 4 is the one read, so 5 and 3 are its neighbours on either side.
    newer[8] = 5;
    older[8] = 3;
    // One bit in the middle of the file, with the length left as it was, so neither the size nor
    // the start of the file gives the damage away.
    flipped[good.size() / 2] ^= 0x10;
    header[40] ^= 0x01;  // a setting, under the checksum
    // Each reason is a piece of the message expected. The foreign file is 4096 bytes long so that
    // it is refused for how it begins and not for being too short, as the two before it are.
    const std::vector<Damage> damages{
        {"a FASTA file", ">r\nACGT\n", "too short"},
        {"empty", "", "too short"},
        {"foreign", std::string(4096, 'x'), "does not begin as an index does"},
        {"truncated", good.substr(0, good.size() - 100), "truncated"},
        {"longer", good + "A", "longer than written"},
        {"other byte order", other_order, "other byte order"},
        {"newer format", newer, "format version 5"},
        {"older format", older, "format version 3, and this KAVO reads version 4"},
        {"a flipped bit", flipped, "checksum"},
        {"a changed setting", header, "checksum"},
    };
    for (const Damage& damage : damages) {
        const std::string path = write_file("damage.kavo-index", damage.bytes);
        const kavo_failure failure = open_failure(path);
        EXPECT_EQ(failure.kind, kavo_failure_kind::index_refused) << damage.name;
        EXPECT_EQ(failure.path, path) << damage.name;
        // A failure may carry no reason. It is then read as an empty string, in which none of the
        // pieces is found, so the check fails with a message instead of throwing.
        EXPECT_NE(failure.reason.value_or("").find(damage.reason), std::string::npos)
            << damage.name << ": " << failure.reason.value_or("");
    }
    // A missing file and a directory cannot be read as a file at all, so they count as input that
    // cannot be opened and not as an index refused.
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
    // An A becomes C and anything else becomes A, so the byte is sure to differ while the size
    // stays the same.
    same_size[same_size.size() / 2] = same_size[same_size.size() / 2] == 'A' ? 'C' : 'A';
    std::string other_header = sequence;
    // Byte 1 is the first character after the header's opening mark. It is set to x, or to y where
    // it was x already, so the file differs in its header alone.
    other_header[1] = other_header[1] == 'x' ? 'y' : 'x';  // the sequence as read is the same
    // The two rows with a changed base have the same text and differ in the time stamp. With the
    // old time set back, size and time both match what the index was built from, and only reading
    // the sequence can tell the change.
    const std::vector<Change> changes{
        {"touched", sequence, false, ""},
        {"a header edited", other_header, false, ""},
        {"a base changed", same_size, true, "sequence changed"},
        {"a base changed, its time set back", same_size, true, "sequence changed"},
        {"a base added", sequence + "A\n", true, "size changed"},
        {"removed", "", true, "No such file"},
    };
    for (const Change& change : changes) {
        // Each change starts from a fresh reference and index, since the round before left its
        // reference altered.
        const SavedIndex saved = saved_index("changed");
        // The time is taken before the file is replaced, because the row that sets it back needs
        // the one the index was built with.
        const auto built_time = std::filesystem::last_write_time(saved.reference);
        // The file is removed in every case, and those with new content then write it again under
        // the same name. The removed case stops here, and its time stamp is not set, as that would
        // throw for a missing file.
        std::filesystem::remove(saved.reference);
        if (!change.text.empty())
            write_file("changed.fa", change.text);
        // A new time stamp, even on a file system that keeps seconds alone;
        // or the old one back, as touch -r sets it.
        if (!change.text.empty())
            std::filesystem::last_write_time(saved.reference, std::string(change.name).ends_with("set back")
                                                                  ? built_time
                                                                  : built_time + 2s);
        // An accepted index must also still work. The plain run reads the untouched example, so
        // equal results show that the edited header and the copy's other path have no part in the
        // output.
        if (!change.refused) {
            const mum_index index = kavo::open_mum_index(saved.index.c_str());
            mum_run_options options;
            options.index = &index;
            EXPECT_EQ(result_of({saved.reference, genomes[1]}, 20, options),
                      result_of({genomes[0], genomes[1]}, 20, {}))
                << change.name;
            continue;
        }
        const kavo_failure failure = open_failure(saved.index);
        EXPECT_EQ(failure.kind, kavo_failure_kind::index_outdated) << change.name;
        // Named where it leads now, or as it was given, made absolute, once gone.
        EXPECT_EQ(failure.path, change.text.empty() ? saved.reference
                                                    : std::filesystem::canonical(saved.reference).string())
            << change.name;
        // The reason is looked for only among refused changes, because the accepted ones have left
        // the round already.
        EXPECT_NE(failure.reason.value_or("").find(change.reason), std::string::npos)
            << change.name << ": " << failure.reason.value_or("");
    }
}

// An index follows the reference's links again when opened: the link pointed
// at another sequence is a changed reference, and pointed back it is not.
TEST(IndexFile, ReferenceLinkPointedElsewhereIsRefused)
{
    const std::string first = write_file("linked-first.fa", read_file(genomes[0]));
    const std::string second = write_file("linked-second.fa", read_file(genomes[1]));
    const std::string link = (scratch_dir() / "linked.fa").string();
    // Creating a link fails where the name is taken, so the old one goes first. Removing a link
    // leaves its target alone, and removing a name that does not exist is no error, which the
    // first call relies on.
    auto point_at = [&](const std::string& target) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
    };
    point_at(first);
    const std::string index_path = (scratch_dir() / "linked.kavo-index").string();
    // The index is built through the link and not through its target, so it has both to remember:
    // the name it was given and the file that name led to.
    kavo::save_mum_index(kavo::build_mum_index(link.c_str()), index_path.c_str());
    point_at(second);
    const kavo_failure failure = open_failure(index_path);
    const std::string reason = failure.reason.value_or("");
    EXPECT_EQ(failure.kind, kavo_failure_kind::index_outdated);
    // The failure names the file the link leads to now. The path is made canonical because the
    // scratch directory may itself be reached through links.
    EXPECT_EQ(failure.path, std::filesystem::canonical(second).string());
    EXPECT_NE(reason.find("built from " + std::filesystem::canonical(first).string()), std::string::npos) << reason;
    EXPECT_NE(reason.find(link + " now leads here"), std::string::npos) << reason;
    // Nothing is built again here. The same index file opens once its link leads back, so the
    // refusal depended on the reference alone and left the index unchanged.
    point_at(first);
    EXPECT_NO_THROW(kavo::open_mum_index(index_path.c_str()));
}

// An index is read whole when opened: its file rewritten with another index,
// cut short or removed while the index is open changes no run from it.
TEST(IndexFile, RunsFromAnOpenIndexOutliveChangesToItsFile)
{
    // The bytes of a valid index saved under another name, used to write over the one that is
    // open.
    const std::string other_bytes = read_file(saved_index("other").index);
    // Writing and cutting act on the same file the index was opened from, so an index still
    // relying on that file would see them. The temporary stream is closed at the end of its
    // statement, which puts all its bytes in place before the run begins.
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes{
        {"rewritten in place", [&](const std::string& path) { std::ofstream(path, std::ios::binary) << other_bytes; }},
        {"cut short", [](const std::string& path) { std::filesystem::resize_file(path, 100); }},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
    };
    for (const auto& [name, change] : changes) {
        const SavedIndex saved = saved_index("open");
        const std::string plain = result_of({saved.reference, genomes[1]}, 20, {});
        const mum_index index = kavo::open_mum_index(saved.index.c_str());
        // The change has to fall between opening and running: earlier, the opening would meet the
        // altered file, and later, the run would already be over.
        change(saved.index);
        mum_run_options options;
        options.index = &index;
        EXPECT_EQ(result_of({saved.reference, genomes[1]}, 20, options), plain) << name;
    }
}

// A header copied onto a larger, sparse file is refused before the file is
// read: with the size it was written with, or with the file's own.
TEST(IndexFile, HeaderThatDoesNotFitItsFileIsRefusedUnread)
{
    const std::string header = read_file(saved_index("sparse").index).substr(0, 4096);
    // 8 GiB, or 8589934592 bytes. The 8 is widened before the shift because the result does not
    // fit an int of 32 bits.
    const uint64_t sparse_bytes = uint64_t(8) << 30;
    // Magic in bytes 0 to 7, version in 8 to 11, byte order in 12 to 15 and checksum in 16 to 23
    // put the file's size at 24.
    constexpr size_t file_bytes_at = 24;  // after the magic, version, byte order and checksum
    // With the size it was written with, the header disagrees with the length of the file. With
    // the file's own size written in, that check passes and the places of the arrays have to give
    // the mismatch away.
    for (const bool own_size : {false, true}) {
        std::string bytes = header;
        if (own_size)
            std::memcpy(bytes.data() + file_bytes_at, &sparse_bytes, sizeof sparse_bytes);
        const std::string path = write_file("sparse.kavo-index", bytes);
        // Growing a file this way adds zeros, which a file system with sparse files does not
        // store. Reading them all would still take long, so a refusal before the arrays are read
        // matters here.
        std::filesystem::resize_file(path, sparse_bytes);
        const kavo_failure failure = open_failure(path);
        // Removed as soon as its failure is known, so that a file of that length does not stay
        // behind in the scratch directory.
        std::filesystem::remove(path);
        EXPECT_EQ(failure.kind, kavo_failure_kind::index_refused) << own_size;
        EXPECT_NE(failure.reason.value_or("").find(own_size ? "layout is inconsistent" : "longer than written"),
                  std::string::npos)
            << failure.reason.value_or("");
    }
}

// The arrays of a saved index, read and written where the file holds them.
struct ForgedIndex {
    // The fields are reached by byte offsets into the string and not by pointers, so a copy of the
    // struct works on its own bytes with the same places.
    std::string bytes;
    index_array_places at;

    template <class T>
    T get(uint64_t offset) const
    {
        // Copied byte by byte, because an offset in a string need not be aligned for T and no T
        // was ever created there. T has to be trivially copyable.
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
    template <class T>
    void put(uint64_t offset, const T& value)
    {
        // As many bytes are written as T has, so the caller must pass the exact type of the field.
        // A plain int put in place of a one-byte offset would also write over the three offsets
        // after it, which is why the forgeries cast their values.
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    }
    uint64_t node(node_ref v) const { return at.nodes + uint64_t(v) * sizeof(tree_node); }
    // The place of one child reference: the node's own place, then its children array, then k
    // entries into it.
    uint64_t slot(node_ref v, unsigned k) const
    {
        return node(v) + offsetof(tree_node, children) + k * sizeof(node_ref);
    }
    tree_node node_at(node_ref v) const { return get<tree_node>(node(v)); }
    uint8_t offset(int32_t i) const { return get<uint8_t>(at.threshold_offsets + uint64_t(i)); }
    uint64_t escape(uint64_t e) const { return at.threshold_escapes + e * sizeof(threshold_escape); }
    threshold_escape escape_at(uint64_t e) const { return get<threshold_escape>(escape(e)); }
    // A threshold is kept as its distance from its position: an offset of 3 at position 10 means
    // 13. The value escaped_offset says instead that the distance did not fit, and that the
    // threshold stands in the list of escapes.
    int32_t threshold(int32_t i) const
    {
        if (offset(i) != escaped_offset)
            return i + offset(i);
        // The list is searched from the start, which is enough for the few lookups made here. A
        // marked position without an entry gives -1, a value that no position plus offset can
        // have.
        for (uint64_t e = 0; e < at.escape_count; ++e)
            if (escape_at(e).position == i)
                return escape_at(e).threshold;
        return -1;
    }
    // One bit for each position, in words of 64 bits and 8 bytes. Position 130 is in word 2, which
    // begins 16 bytes into the array, at bit 2.
    uint64_t chain_word(int32_t i) const { return at.chain_starts + uint64_t(i / 64) * 8; }
    bool chain_at(int32_t i) const { return (get<uint64_t>(chain_word(i)) >> (i % 64) & 1) != 0; }
    // The shift binds tighter than the exclusive or, so only the bit of i changes, and a second
    // call puts it back. The 1 is 64 bits wide because the shift goes up to 63.
    void flip_chain(int32_t i) { put(chain_word(i), get<uint64_t>(chain_word(i)) ^ uint64_t(1) << (i % 64)); }
    // The first slot, from node 1 on, that holds a leaf or an internal node.
    std::pair<node_ref, unsigned> slot_holding(bool leaf) const
    {
        // Empty slots are passed over before is_leaf is asked. Without a match the node returned
        // is 0, which the search cannot find since it starts at 1, and callers test for it.
        for (node_ref v = 1; v < at.node_count; ++v)
            for (unsigned k = 0; k < child_slot_count; ++k)
                if (node_ref c = node_at(v).children[k]; c != no_node && is_leaf(c) == leaf)
                    return {v, k};
        return {0, 0};
    }
};

// good with forge applied and its checksum made to fit again, written to
// file_name and opened: the failure, checked to be a refusal of that file.
kavo_failure forged_failure(const ForgedIndex& good, const std::function<void(ForgedIndex&)>& forge,
                            const std::string& file_name, const char* name)
{
    // Each forgery works on a copy, so changes do not add up and good serves the next one.
    ForgedIndex forged = good;
    forge(forged);
    // A forgery that happens to write the value already there would leave a valid file, and its
    // opening would then be blamed on the check.
    EXPECT_NE(forged.bytes, good.bytes) << name;
    // Sealing comes after the last change and before writing. In the other order the checksum
    // would refuse the file and the check of the arrays would not be reached.
    seal_index_file(reinterpret_cast<unsigned char*>(forged.bytes.data()), forged.bytes.size());
    const std::string path = write_file(file_name, forged.bytes);
    const kavo_failure failure = open_failure(path);
    EXPECT_EQ(failure.kind, kavo_failure_kind::index_refused) << name;
    EXPECT_EQ(failure.path, path) << name;
    return failure;
}

// A file whose arrays were changed and its checksum made to fit again: only
// the check of its arrays can refuse it, before any run walks them.
TEST(IndexFile, ForgedArraysAreRefused)
{
    const SavedIndex saved = saved_index("forged");
    ForgedIndex good{read_file(saved.index), {}};
    // The places are read from the header inside the bytes, so the struct is filled in two steps.
    good.at = index_array_places_of(reinterpret_cast<const unsigned char*>(good.bytes.data()));
    const int32_t n = good.at.ref_len;
    const node_ref count = good.at.node_count;
    // One node with an internal child and one with a leaf child, since the two kinds of reference
    // are forged in different ways. Both searches must succeed, which the assertions on inner and
    // outer confirm.
    const auto [inner, inner_slot] = good.slot_holding(false);
    const auto [outer, leaf_slot] = good.slot_holding(true);
    const node_ref inner_child = good.node_at(inner).children[inner_slot];
    const node_ref leaf = good.node_at(outer).children[leaf_slot];
    ASSERT_GT(inner, 0u);
    ASSERT_GT(outer, 0u);
    // A threshold that can be lowered by one and stay in its range, its
    // chains begun where they were, and a position inside a chain of leaves.
    int32_t lowered = 1, inside_chain = 1;
    // Passed over are thresholds kept apart, those with offset 0, which would wrap to 255 when
    // lowered, and those not strictly between their neighbours with room below. Thresholds 12, 14,
    // 15 allow the middle one to become 13, while 12, 13, 15 do not. If none fits, the loop stops
    // at n - 1 and the assertion on lowered fails.
    while (lowered + 1 < n && (good.offset(lowered) == escaped_offset || good.threshold(lowered) - 1 < lowered ||
                               good.threshold(lowered) - 1 <= good.threshold(lowered - 1) ||
                               good.threshold(lowered + 1) <= good.threshold(lowered)))
        ++lowered;
    // The first position after 0 at which no chain begins. All those between 0 and it do begin
    // one, which the forgery that takes a chain start away makes use of.
    while (inside_chain < n && good.chain_at(inside_chain))
        ++inside_chain;
    ASSERT_LT(lowered + 1, n);
    ASSERT_LT(inside_chain, n);
    // The last forgery writes base % 4 + 1, which turns codes 1, 2, 3, 4 into 2, 3, 4, 1. The
    // result is another valid code, so only the checksum of the sequence can tell it from the
    // original.
    const unsigned char base = static_cast<unsigned char>(good.bytes[good.at.text + 10]);
    struct Forgery {
        const char* name;
        std::function<void(ForgedIndex&)> forge;
        const char* reason;
    };
    // Values outside are the first ones that do not fit, such as count for a link and n for the
    // start of an edge. Values inside are picked to differ from what is there: child 1, or 2 where
    // it was 1, and leaf 0, or 1 where it was 0. An offset of 2 at n - 1 makes the threshold n +
    // 1, one past the end.
    const std::vector<Forgery> forgeries{
        {"a child outside the table",
         [&](ForgedIndex& f) { f.put(f.slot(inner, inner_slot), node_ref(count + 7)); }, "refers outside itself"},
        {"a child taken from another node",
         [&](ForgedIndex& f) { f.put(f.slot(inner, inner_slot), node_ref(inner_child == 1 ? 2 : 1)); },
         "not the suffix tree of its sequence"},
        {"a link outside the table",
         [&](ForgedIndex& f) { f.put(f.node(inner) + offsetof(tree_node, link), count); }, "refers outside itself"},
        {"an edge beginning past the text",
         [&](ForgedIndex& f) { f.put(f.node(inner) + offsetof(tree_node, start), n); }, "refers outside itself"},
        {"a node as deep as the text",
         [&](ForgedIndex& f) { f.put(f.node(inner) + offsetof(tree_node, depth), n); },
         "not the suffix tree of its sequence"},
        {"a leaf past the reference",
         [&](ForgedIndex& f) { f.put(f.slot(outer, leaf_slot), leaf_ref(n + 1)); }, "refers outside itself"},
        {"a leaf taken from another node",
         [&](ForgedIndex& f) { f.put(f.slot(outer, leaf_slot), leaf_ref(leaf_number(leaf) == 0 ? 1 : 0)); },
         "its tree and its uniqueness thresholds disagree"},
        {"a threshold past the end",
         [&](ForgedIndex& f) { f.put(f.at.threshold_offsets + uint64_t(n - 1), uint8_t(2)); },
         "thresholds are out of range"},
        {"a threshold lowered",
         [&](ForgedIndex& f) { f.put(f.at.threshold_offsets + uint64_t(lowered), uint8_t(f.offset(lowered) - 1)); },
         "its tree and its uniqueness thresholds disagree"},
        {"a threshold kept apart that is not there",
         [&](ForgedIndex& f) { f.put(f.at.threshold_offsets + uint64_t(lowered), escaped_offset); },
         "thresholds are out of range"},
        {"the end's threshold moved",
         [&](ForgedIndex& f) { f.put(f.at.threshold_offsets + uint64_t(n), uint8_t(1)); },
         "thresholds are out of range"},
        {"a chain begun inside a chain",
         [&](ForgedIndex& f) { f.flip_chain(inside_chain); }, "chains of leaves are malformed"},
        {"a chain start taken away",
         [&](ForgedIndex& f) {
             // With inside_chain 4, positions 1 to 3 begin chains and the start at 3 is taken
             // away. With inside_chain 1 the position before it is 0, and the start of the first
             // chain goes.
             f.flip_chain(inside_chain - 1 > 0 && f.chain_at(inside_chain - 1) ? inside_chain - 1 : 0);
         },
         "chains of leaves are malformed"},
        {"a chain begun at the end", [&](ForgedIndex& f) { f.flip_chain(n); }, "chains of leaves are malformed"},
        {"the terminator's leaf moved",
         [&](ForgedIndex& f) { f.put(f.at.side_children + offsetof(index_side_slots, terminator), leaf_ref(0)); },
         "not the suffix tree of its sequence"},
        {"a code that is not a nucleotide",
         [&](ForgedIndex& f) { f.bytes[f.at.text + 10] = 7; }, "codes that are not nucleotides"},
        {"a base changed",
         [&](ForgedIndex& f) { f.bytes[f.at.text + 10] = char(base % 4 + 1); },
         "does not match the checksum it keeps"},
    };
    for (const Forgery& forgery : forgeries) {
        const kavo_failure failure = forged_failure(good, forgery.forge, "forged-copy.kavo-index", forgery.name);
        EXPECT_NE(failure.reason.value_or("").find(forgery.reason), std::string::npos)
            << forgery.name << ": " << failure.reason.value_or("");
    }
    // Sealed unchanged, the file opens: the checksum is all that was made again.
    seal_index_file(reinterpret_cast<unsigned char*>(good.bytes.data()), good.bytes.size());
    EXPECT_NO_THROW(kavo::open_mum_index(write_file("forged-copy.kavo-index", good.bytes).c_str()));
}

// A reference whose thresholds do not fit the byte that holds most: two
// records, a repeat of 400 letters in each and its reverse complement in
// the second; and a further sequence holding pieces of it.
struct RepeatFiles {
    std::string reference, further;
};

// Record a has 300 + 400 + 200 = 900 letters and record b 100 + 400 + 150 + 400 + 80 = 1130. A
// stretch from the first letter of the repeat occurs twice until it is longer than 400, while an
// offset held in a byte goes up to 254, so thresholds there must be kept apart.
RepeatFiles repeat_files()
{
    std::mt19937 random(400);
    auto letters = [&](int length) {
        std::string s;
        for (int k = 0; k < length; ++k)
            s += "ACGT"[random() % 4];
        return s;
    };
    const std::string repeat = letters(400), before = letters(300), after = letters(200);
    const std::string reference = ">a\n" + before + repeat + after + "\n>b\n" + letters(100) + repeat + letters(150) +
                                  reverse_complement(repeat) + letters(80) + "\n";
    // MUMs run into the repeat from either side, and past it once changed.
    std::string changed = repeat;
    changed[200] = changed[200] == 'A' ? 'C' : 'A';
    // The last 100 letters before the repeat with its first 150 make a match of 250 that enters
    // it. The repeat from letter 250 on with 60 letters after it makes one of 210 that leaves it.
    // The whole repeat at the end occurs twice in the reference.
    const std::string further = ">f\n" + letters(50) + before.substr(200) + repeat.substr(0, 150) + letters(40) +
                                changed.substr(250) + after.substr(0, 60) + letters(30) + repeat + "\n";
    return {write_file("repeats.fa", reference), write_file("repeats-further.fa", further)};
}

// Thresholds kept apart, by the tree's own repeats or raised by the reverse
// strand and the other records, saved and read back: runs from the index,
// built and opened, give the plain run's result in every mode.
TEST(IndexRuns, KeepThresholdsPastAByte)
{
    const RepeatFiles files = repeat_files();
    const std::vector<std::string> paths{files.reference, files.further};
    struct mode {
        const char* name;
        bool both_strands, records;
        int part, part_count;
    };
    // Raising by the reverse strand and by the other records is tried singly and together. The
    // parts have records set, as a part is a share of the records.
    for (const mode& m : {mode{"forward", false, false, 0, 0}, mode{"both strands", true, false, 0, 0},
                          mode{"records", false, true, 0, 0}, mode{"part 1 of 2, both strands", true, true, 1, 2},
                          mode{"part 1 of 2", false, true, 1, 2}}) {
        SCOPED_TRACE(m.name);
        const IndexCase c{m.name, paths, 12, m.both_strands, m.records, m.part, m.part_count, 0, mum_format::mums};
        const mum_run_options options = options_of(c);
        const std::string plain = result_of(paths, 12, options);
        ASSERT_FALSE(plain.empty());
        const mum_index built = kavo::build_mum_index(files.reference.c_str(), options);
        const std::string index_path = (scratch_dir() / "repeats.kavo-index").string();
        kavo::save_mum_index(built, index_path.c_str());
        const std::string bytes = read_file(index_path);
        // Makes sure that the input does what it is for: with no threshold kept apart, equal
        // results would say nothing about saving and reading them.
        EXPECT_GT(index_array_places_of(reinterpret_cast<const unsigned char*>(bytes.data())).escape_count, 0u);
        const mum_index opened = kavo::open_mum_index(index_path.c_str());
        for (const mum_index* index : {&built, &opened}) {
            mum_run_options from_index;
            from_index.index = index;
            EXPECT_EQ(result_of(paths, 12, from_index), plain) << (index->mapped ? "opened" : "built");
        }
    }
}

// Thresholds kept apart, changed and the checksum made to fit again: refused
// for one of the reasons a pass over them in order can tell.
TEST(IndexFile, ForgedEscapesAreRefused)
{
    const RepeatFiles files = repeat_files();
    const std::string index_path = (scratch_dir() / "escapes.kavo-index").string();
    kavo::save_mum_index(kavo::build_mum_index(files.reference.c_str()), index_path.c_str());
    ForgedIndex good{read_file(index_path), {}};
    good.at = index_array_places_of(reinterpret_cast<const unsigned char*>(good.bytes.data()));
    const int32_t n = good.at.ref_len;
    // With no escapes this would wrap around to a huge number, so the assertion on the count comes
    // before last is used as an index. Two entries are needed for the forgery that swaps them.
    const uint64_t last = good.at.escape_count - 1;
    ASSERT_GE(good.at.escape_count, 2u);
    const threshold_escape first = good.escape_at(0), second = good.escape_at(1), final = good.escape_at(last);
    const char* const out_of_range = "thresholds are out of range";
    struct Forgery {
        const char* name;
        std::function<void(ForgedIndex&)> forge;
        // Which check meets a wrong value first can depend on the thresholds around it, so a
        // forgery may list several reasons and one of them is enough.
        std::vector<const char*> reasons;  // any of them
    };
    // Each entry must be in order, inside the reference, too far for a byte and matched by a
    // marked offset. A distance of 254 still fits a byte, so an entry holding it is refused.
    // Writing 3 over the marker leaves an entry that no offset refers to. A threshold raised by
    // one can pass as a number and be caught only against the chains or the tree.
    const std::vector<Forgery> forgeries{
        {"two escapes out of order",
         [&](ForgedIndex& f) {
             f.put(f.escape(0), second);
             f.put(f.escape(1), first);
         },
         {out_of_range}},
        {"an escape that fits an offset",
         [&](ForgedIndex& f) { f.put(f.escape(0), threshold_escape{first.position, first.position + 254}); },
         {out_of_range}},
        {"an escape past the reference",
         [&](ForgedIndex& f) { f.put(f.escape(last), threshold_escape{n, n}); }, {out_of_range}},
        {"an escape past the end",
         [&](ForgedIndex& f) { f.put(f.escape(last), threshold_escape{final.position, n + 1}); }, {out_of_range}},
        {"an escape whose offset is not kept apart",
         [&](ForgedIndex& f) { f.put(f.at.threshold_offsets + uint64_t(first.position), uint8_t(3)); },
         {out_of_range}},
        {"an escape moved to another position",
         [&](ForgedIndex& f) { f.put(f.escape(last), threshold_escape{final.position - 1, final.threshold}); },
         {out_of_range}},
        {"an escape raised by one",
         [&](ForgedIndex& f) { f.put(f.escape(0), threshold_escape{first.position, first.threshold + 1}); },
         {out_of_range, "chains of leaves are malformed", "tree and its uniqueness thresholds disagree"}},
    };
    for (const Forgery& forgery : forgeries) {
        const kavo_failure failure = forged_failure(good, forgery.forge, "escapes-copy.kavo-index", forgery.name);
        const std::string reason = failure.reason.value_or("");
        // An empty reason contains none of the texts, so a refusal that does not explain itself
        // fails here as well.
        EXPECT_TRUE(std::any_of(forgery.reasons.begin(), forgery.reasons.end(),
                                [&](const char* r) { return reason.find(r) != std::string::npos; }))
            << forgery.name << ": " << reason;
    }
    // The bytes of good, sealed and written in the same way, open without complaint. The refusals
    // above thus come from the changes and not from writing the file again.
    seal_index_file(reinterpret_cast<unsigned char*>(good.bytes.data()), good.bytes.size());
    EXPECT_NO_THROW(kavo::open_mum_index(write_file("escapes-copy.kavo-index", good.bytes).c_str()));
}

// What one pass over the arrays cannot tell: a link or an edge's start moved
// to another place in range, or, where the thresholds were raised (both
// strands), the chains begun elsewhere. The file opens, and a run from it
// ends, every MUM inside its sequences: the scan gives up a match whose edge
// does not fit where it stands or whose child is missing, rather than read
// past the reference or loop (the sanitizers and the tests' time limit watch
// it).
TEST(IndexFile, ForgedValuesTheCheckCannotTellStillRunToTheirEnd)
{
    struct Forgery {
        const char* name;
        bool both_strands;
        std::function<void(ForgedIndex&)> forge;
    };
    // All the values written are in range, since one outside would be refused at opening and no
    // run would take place. The two forgeries of chains need an index of both strands, where the
    // raised thresholds no longer tell where chains must begin.
    const std::vector<Forgery> forgeries{
        {"every link to one node", false,
         [](ForgedIndex& f) {
             for (node_ref v = 1; v < f.at.node_count; ++v)
                 f.put(f.node(v) + offsetof(tree_node, link), node_ref(f.at.node_count / 2));
         }},
        {"every edge begun near the end", false,
         [](ForgedIndex& f) {
             // The starts are n - 1, n - 2 and n - 3 in turn, all inside the text, but so close to
             // its end that a longer edge would run past it.
             for (node_ref v = 1; v < f.at.node_count; ++v)
                 f.put(f.node(v) + offsetof(tree_node, start), f.at.ref_len - 1 - int32_t(v % 3));
         }},
        {"a chain at every position", true,
         [](ForgedIndex& f) {
             for (int32_t i = 0; i < f.at.ref_len; ++i)
                 if (!f.chain_at(i))
                     f.flip_chain(i);
         }},
        {"one chain of the whole reference", true,
         [](ForgedIndex& f) {
             // Position 0 is left as it is, so that the chain begun there covers the whole
             // reference.
             for (int32_t i = 1; i < f.at.ref_len; ++i)
                 if (f.chain_at(i))
                     f.flip_chain(i);
         }},
    };
    const std::string further = genomes[1];
    for (const Forgery& forgery : forgeries) {
        SCOPED_TRACE(forgery.name);
        mum_run_options built;
        built.both_strands = forgery.both_strands;
        const SavedIndex saved = saved_index("unseen", built);
        ForgedIndex forged{read_file(saved.index), {}};
        forged.at = index_array_places_of(reinterpret_cast<const unsigned char*>(forged.bytes.data()));
        // Kept from before the change, to make sure that the forgery altered something.
        const std::string good = forged.bytes;
        forgery.forge(forged);
        ASSERT_NE(forged.bytes, good);
        seal_index_file(reinterpret_cast<unsigned char*>(forged.bytes.data()), forged.bytes.size());
        const std::string path = write_file("unseen-copy.kavo-index", forged.bytes);
        // This opening is expected to succeed. A refusal would throw and fail the test, as the
        // forgery would then be one that the check can tell.
        const mum_index index = kavo::open_mum_index(path.c_str());
        mum_run_options options;
        options.index = &index;
        const char* paths[] = {further.c_str()};
        // A minimum length of 1 lets even the shortest matches through, so that as many as
        // possible are held against the bounds below.
        const mum_table table = kavo::find_mums(1, paths, 1, options);
        for (size_t m = 0; m < table.lengths.size(); ++m)
            for (size_t j = 0; j < 2; ++j) {
                // Two starts are kept for each MUM, the reference's first, so MUM m has entries 2m
                // and 2m + 1. A start can be negative, and its size alone gives the position.
                const int64_t start = std::llabs(table.starts[2 * m + j]);
                // Starts count from 1: a MUM of 5 letters at start 1 ends at 1 - 1 + 5 = 5, which
                // just fits a sequence of length 5.
                EXPECT_TRUE(start >= 1 && start - 1 + table.lengths[m] <= table.sequences[j].length)
                    << "MUM " << m << " in file " << j << " at " << start;
            }
    }
}

// Opening an index reads its reference's file again to see whether it changed, and standard input
// leaves no file to go back to. The build itself has to refuse it, before anything is saved.
TEST(IndexFile, StandardInputCannotBeIndexed)
{
    try {
        kavo::build_mum_index("-");
        FAIL() << "standard input was indexed";
    } catch (const kavo_failure& failure) {
        EXPECT_EQ(failure.kind, kavo_failure_kind::cannot_open_input);
    }
}

}  // namespace
