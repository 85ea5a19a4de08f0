/*
 * Runs the engine end to end on small files and compares the result lines, the failures and the
 * progress reports exactly. Table cases pass through run_mums, which writes the sequences out,
 * calls compute_mums and reads the result file back. The failure tests give paths that cannot be
 * read or written and check the caught kavo_failure for its message, path or system reason. The
 * progress tests collect reports through a context pointer and check their order and range. The
 * last test leaves the engine aside and checks the planned memory figures and the check that
 * refuses a run.
 */
#include "Kavo.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

using namespace kavo_test;

namespace {

// Writes the sequences to files (the reference first) and runs the engine.
std::string run_mums(const std::string& label, const std::vector<std::string>& contents, int32_t min_length,
                     bool both_strands = false)
{
    std::vector<std::string> paths;
    for (size_t j = 0; j < contents.size(); ++j)
        paths.push_back(write_file(label + "-" + std::to_string(j), contents[j]));
    // The pointers are taken in a second loop, once paths has stopped growing: a push_back that
    // reallocates moves the strings, and pointers taken earlier could then dangle.
    std::vector<const char*> path_vector;
    for (const auto& p : paths)
        path_vector.push_back(p.c_str());
    // The label is part of the input and result names, so cases with different labels do not
    // overwrite each other's files in the scratch directory.
    std::string result = (scratch_dir() / (label + "-result")).string();
    mum_run_options options;
    options.both_strands = both_strands;
    compute_mums(int(path_vector.size()), path_vector.data(), min_length, result.c_str(), options);
    return read_file(result);
}

// One row of the table. The name serves as the file label in run_mums and as the gtest parameter
// name, so it must be unique and made of letters, digits and underscores. The expected text is the
// whole result file, line ends included.
struct DriverCase {
    const char* name;
    std::vector<std::string> sequences;
    int32_t min_length;
    std::string expected;
    bool both_strands = false;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of DriverCase.
// Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class DriverTable : public testing::TestWithParam<DriverCase> {};

TEST_P(DriverTable, WritesExactlyTheMums)
{
    const DriverCase& c = GetParam();
    EXPECT_EQ(run_mums(c.name, c.sequences, c.min_length, c.both_strands), c.expected);
}

// With minimum length 3 this gives two lines. GATTACA starts at 1, 3 and 3 and has length 7; TTACC
// starts at 10, 10 and 12 and has length 5. A minimum of 6 keeps the first alone, and 8 keeps
// neither.
const std::vector<std::string> worked_example{">reference\nGATTACAGATTACCA\n", ">first\nCCGATTACATTACC\n",
                                              ">second\nTTGATTACAGGTTACCA\n"};

// A line holds the start in the reference, one start per further file in path order, then the
// length, with starts counted from 1. In columns_follow_paths, "1 2 3 2" is AC at 1 in ACGT, 2 in
// TACG and 3 in GTAC. In inversion_in_the_middle, "8 -8 14" pairs reference letters 8 to 21 with
// the reverse complement of letters 8 to 21 of the other file; its neighbours overlap it by one
// letter at each end. GAATTC is its own reverse complement, so with both strands each piece of it
// occurs at least twice and no MUM is left.
INSTANTIATE_TEST_SUITE_P(
    Runs, DriverTable,
    testing::Values(
        DriverCase{"worked_example", worked_example, 3, "1 3 3 7\n10 10 12 5\n"},
        DriverCase{"worked_example_6", worked_example, 6, "1 3 3 7\n"},
        DriverCase{"worked_example_8", worked_example, 8, ""},
        DriverCase{"reference_alone", {"ACGTACGT"}, 1, "1 8\n"},
        DriverCase{"reference_alone_too_short", {"ACGTACGT"}, 9, ""},
        DriverCase{"identical", {"ACGTTGCA", "ACGTTGCA"}, 8, "1 1 8\n"},
        DriverCase{"identical_too_short", {"ACGTTGCA", "ACGTTGCA"}, 9, ""},
        DriverCase{"three_identical", {"ACAC", "ACAC", "ACAC"}, 1, "1 1 1 4\n"},
        DriverCase{"columns_follow_paths", {"ACGT", "TACG", "GTAC"}, 1, "1 2 3 2\n3 4 1 1\n4 1 2 1\n"},
        DriverCase{"reference_twice_in_further", {"ACGTTGCA", "ACGTTGCAACGTTGCA"}, 1, ""},
        DriverCase{"run_of_equal_letters", {"AAAAAAAA", "AAAA"}, 1, ""},
        DriverCase{"empty_further", {"ACGT", ""}, 1, ""},
        DriverCase{"header_only_further", {"ACGT", ">nothing here\n"}, 1, ""},
        DriverCase{"empty_reference", {"", "ACGT"}, 1, ""},
        DriverCase{"min_length_zero", {"ACGT", "TACG", "GTAC"}, 0, "1 2 3 2\n3 4 1 1\n4 1 2 1\n"},
        DriverCase{"min_length_negative", {"ACGT", "TACG", "GTAC"}, -5, "1 2 3 2\n3 4 1 1\n4 1 2 1\n"},
        // Records of one file are joined, so a MUM may span their boundary.
        DriverCase{"across_records", {">a\nGGAC\n>b\nGTTT\n", "CCGACGTC"}, 4, "2 3 5\n"},
        // Case and U/T do not matter; positions count nucleotides only.
        DriverCase{"case_and_u", {"acguuGCA", ">x\nNNACGTTGCA"}, 1, "1 1 8\n"},
        // Both strands: a start in a reverse complement is negative, its
        // leftmost forward position.
        DriverCase{"reverse_complement_file", {"GATTACAGATTACCATTTGGCCCAAGT", "ACTTGGGCCAAATGGTAATCTGTAATC"}, 3,
                   "1 -1 27\n", true},
        DriverCase{"reverse_complement_forward_only", {"GATTACAGATTACCATTTGGCCCAAGT", "ACTTGGGCCAAATGGTAATCTGTAATC"}, 8,
                   "", false},
        DriverCase{"inversion_in_the_middle", {"GATTACAGATTACCATTTGGCCCAAGT", "GATTACAGCCAAATGGTAATCCCAAGT"}, 3,
                   "1 1 8\n8 -8 14\n21 21 7\n", true},
        DriverCase{"palindrome_never_unique", {"GAATTC", "GAATTC"}, 1, "", true},
        DriverCase{"palindrome_forward_only", {"GAATTC", "GAATTC"}, 1, "1 1 6\n", false},
        DriverCase{"forward_in_one_reversed_in_another",
                   {"GATTACAGATTACCA", "CCGATTACATTACC", "TGGTAACCTGTAATCAA"}, 3, "1 3 -9 7\n10 10 -2 5\n", true}),
    [](const testing::TestParamInfo<DriverCase>& param) { return std::string(param.param.name); });

// Runs with minimum length 1 and default options, and expects a kavo_failure with this message and
// path. An exception of another type is not caught here and fails the calling test through gtest.
void expect_failure(const std::vector<std::string>& paths, const std::string& result, const char* message,
                    const std::string& failed_path)
{
    std::vector<const char*> path_vector;
    for (const auto& p : paths)
        path_vector.push_back(p.c_str());
    try {
        compute_mums(int(path_vector.size()), path_vector.data(), 1, result.c_str());
        // Reached when compute_mums returns normally; without it a run that wrongly succeeds would
        // pass unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const kavo_failure& failure) {
        EXPECT_STREQ(failure.what(), message);
        EXPECT_EQ(failure.path, failed_path);
    }
}

// The missing file is tried as the reference and as the last further file. In both cases the
// earlier result must survive, so the engine may not truncate the result file before it has opened
// its inputs.
TEST(DriverFailures, MissingInputLeavesTheResultFileUntouched)
{
    std::string good = write_file("good", "ACGT");
    std::string missing = (scratch_dir() / "missing").string();
    std::string result = write_file("previous-result", "earlier lines\n");
    expect_failure({missing, good}, result, kavo_message::cannot_open_input, missing);
    expect_failure({good, good, missing}, result, kavo_message::cannot_open_input, missing);
    EXPECT_EQ(read_file(result), "earlier lines\n");
}

TEST(DriverFailures, TheSystemsReasonComesWithTheFile)
{
    std::string good = write_file("good", "ACGT");
    std::string result = (scratch_dir() / "reason-result").string();
    // The reasons are the English texts Linux gives for the error codes, so this table depends on
    // platform and locale. A path below a regular file gives "Not a directory". Writing to
    // /dev/full fails for lack of space although opening it works; two copies of ACGT yield the
    // line "1 1 4", so there is something to write.
    const struct {
        std::vector<std::string> inputs;
        std::string result;
        const char* reason;
    } cases[] = {
        {{good, (scratch_dir() / "missing").string()}, result, "No such file or directory"},
        {{good, scratch_dir().string()}, result, "Is a directory"},
        {{good, good + "/inside"}, result, "Not a directory"},
        {{good, good}, (scratch_dir() / "no-dir" / "result").string(), "No such file or directory"},
        {{good, good}, scratch_dir().string(), "Is a directory"},
        {{good, good}, "/dev/full", "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<const char*> paths;
        for (const auto& input : c.inputs)
            paths.push_back(input.c_str());
        try {
            compute_mums(int(paths.size()), paths.data(), 1, c.result.c_str());
            ADD_FAILURE() << "no failure";
        } catch (const kavo_failure& failure) {
            // The comparison is between optionals, so a failure that carries no reason does not
            // match either.
            EXPECT_EQ(failure.reason, std::optional<std::string>(c.reason));
        }
    }
}

TEST(DriverFailures, ResultFileThatCannotBeCreatedOrWritten)
{
    std::string good = write_file("good", "ACGT");
    std::string no_dir = (scratch_dir() / "no-dir" / "result").string();
    expect_failure({good, good}, no_dir, kavo_message::cannot_open_result, no_dir);
    // /dev/full can be opened, so the failure comes from writing and must carry the other message.
    expect_failure({good, good}, "/dev/full", kavo_message::cannot_write_result, "/dev/full");
}

// Two inputs are missing, at positions 2 and 4. With several threads the later one may be met
// first, yet the reported path must be the earlier one whatever the thread count.
TEST(DriverFailures, FirstFailingFileInPathOrderIsReported)
{
    std::string good = write_file("good", "ACGT");
    std::string missing_a = (scratch_dir() / "missing-a").string();
    std::string missing_b = (scratch_dir() / "missing-b").string();
    const char* paths[] = {good.c_str(), good.c_str(), missing_a.c_str(), good.c_str(), missing_b.c_str()};
    std::string result = (scratch_dir() / "never-written").string();
    for (int threads : {1, 2, 4}) {
        mum_run_options options;
        options.threads = threads;
        try {
            compute_mums(5, paths, 1, result.c_str(), options);
            ADD_FAILURE() << "no failure with " << threads << " threads";
        } catch (const kavo_failure& failure) {
            EXPECT_EQ(failure.path, missing_a) << threads << " threads";
        }
    }
    // All three runs used this result path, so none of them may have created the file.
    EXPECT_FALSE(std::filesystem::exists(result));
}

TEST(DriverResults, StreamGetsTheSameLinesAsTheFile)
{
    std::vector<std::string> paths;
    for (size_t j = 0; j < worked_example.size(); ++j)
        paths.push_back(write_file("stream-" + std::to_string(j), worked_example[j]));
    const char* path_vector[] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    std::vector<std::string> stages;
    mum_run_options options;
    // The lambda captures nothing, since what it collects is reached through the context pointer.
    // A stage is recorded when its share is exactly 0, so a stage that reported 0 twice would
    // appear twice in the list.
    options.progress = [](const mum_progress_report& report, void* context) {
        if (report.stage_done == 0.0)  // a stage begins
            static_cast<std::vector<std::string>*>(context)->push_back(kavo::mum_stage_name(report.stage) +
                                                                       std::to_string(report.file));
    };
    options.progress_context = &stages;
    // One thread fixes the order in which the further files are read and scanned, which the exact
    // list of stages below relies on.
    options.threads = 1;
    compute_mums(3, path_vector, 3, stream, options);
    // The stream is still open after the run and belongs to the test, which goes back to its start
    // to read the lines and closes it afterwards.
    rewind(stream);
    char buffer[256] = {};
    size_t got = fread(buffer, 1, sizeof buffer - 1, stream);
    fclose(stream);
    EXPECT_EQ(std::string(buffer, got), "1 3 3 7\n10 10 12 5\n");
    // The number after the stage name is the file's index in the paths, 0 being the reference;
    // writing belongs to no file and reports -1.
    EXPECT_EQ(stages, (std::vector<std::string>{"reading0", "building0", "reading1", "scanning1", "reading2",
                                                "scanning2", "writing-1"}));
}

TEST(DriverProgress, EachStageBeginsAtNothingAndTheLongOnesReachTheWhole)
{
    std::vector<std::string> paths;
    for (size_t j = 0; j < worked_example.size(); ++j)
        paths.push_back(write_file("progress-" + std::to_string(j), worked_example[j]));
    const char* path_vector[] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
    struct seen_shares {
        std::map<std::string, std::vector<double>> stages;  // by stage and file
        std::vector<double> run;
    } shares;
    mum_run_options options;
    // The callback appends without a lock, so it relies on the reports arriving one at a time.
    options.progress = [](const mum_progress_report& report, void* context) {
        auto& seen = *static_cast<seen_shares*>(context);
        seen.stages[kavo::mum_stage_name(report.stage) + std::to_string(report.file)].push_back(report.stage_done);
        seen.run.push_back(report.run_done);
    };
    options.progress_context = &shares;
    options.both_strands = true;
    // The returned MUMs are not looked at; the reports are what matters, and a writing stage is
    // expected here too.
    kavo::find_mums(3, path_vector, 3, options);
    // The run's share rises from nothing to the whole, never back.
    ASSERT_FALSE(shares.run.empty());
    EXPECT_EQ(shares.run.front(), 0.0);
    EXPECT_EQ(shares.run.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(shares.run.begin(), shares.run.end()));
    // These stages must report at least their beginning and end, and may report steps between that
    // never fall back. The reverse strand stage is there because both_strands is set.
    for (const char* stage : {"building0", "reverse strand0", "scanning1", "scanning2", "writing-1"}) {
        SCOPED_TRACE(stage);
        const std::vector<double>& seen = shares.stages[stage];
        // Looking up a stage that was never reported inserts an empty list, so this stops the test
        // before front and back are called on it.
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.front(), 0.0);
        EXPECT_EQ(seen.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
    // Reading is held to exactly two reports, its beginning and its end.
    for (const char* stage : {"reading0", "reading1", "reading2"})
        EXPECT_EQ(shares.stages[stage], (std::vector<double>{0.0, 1.0})) << stage;
}

}  // namespace

#include "memory_blocks.h"
#include "memory_budget.h"

using namespace kavo::detail;

namespace {

TEST(MemoryCheck, RefusesARunThatCannotFit)
{
    const uint64_t mib = 1 << 20;
    // Keeps the remaining arguments of plan_run_memory fixed, so that the comparisons below change
    // one quantity at a time.
    const auto estimate_run_memory = [](int64_t ref_len, int files, uint64_t largest, int threads) {
        return plan_run_memory(ref_len, 0, files, largest, threads, false, 20).total();
    };
    uint64_t genome = estimate_run_memory(5'000'000, 2, 5'000'000, 1);
    EXPECT_GT(genome, 100 * mib);  // what a bacterial pair takes
    EXPECT_LT(genome, 250 * mib);
    // More files must raise the estimate, and so must a second thread at the same number of files.
    EXPECT_LT(estimate_run_memory(5'000'000, 2, 0, 1), estimate_run_memory(5'000'000, 5, 0, 1));
    EXPECT_LT(estimate_run_memory(5'000'000, 5, 0, 1), estimate_run_memory(5'000'000, 5, 0, 2));
    // The figure the header and the docs give is the table's, for the reference's own lines.
    const run_memory_table pair = plan_run_memory(8'000'000, 0, 2, 0, 1, false, 20);
    const uint64_t reference_lines = pair.tree.bytes() + pair.text.bytes() + pair.threshold_offsets.bytes() +
                                     pair.threshold_escapes.bytes() + pair.chain_starts.bytes();
    // The division rounds up to whole bytes per base. For a figure of 24 the five lines together
    // must take more than 184,000,000 and at most 192,000,000 bytes.
    EXPECT_EQ((reference_lines + 8'000'000 - 1) / 8'000'000, reference_bytes_per_base);
    EXPECT_NO_THROW(check_memory(genome, 0));  // nothing known about the system
    // The limit is inclusive: a run that needs exactly what is available passes.
    EXPECT_NO_THROW(check_memory(genome, genome));
    try {
        // At 24 bytes per base, 8,000,000 bases need 192,000,000 bytes, about 183.1 MiB, which the
        // message rounds up to 184. Passing the reference length as third argument goes with the
        // per-base figure in the text.
        check_memory(reference_bytes_per_base * 8'000'000, 100 * mib, 8'000'000);
        ADD_FAILURE() << "no failure";
    } catch (const kavo_failure& failure) {
        EXPECT_STREQ(failure.what(), "Not enough memory: this run needs about 184 MiB (24 bytes per reference base), "
                                     "and 100 MiB are available. "
                                     "Give the smallest sequence as the reference, or free memory.\n");
        EXPECT_EQ(failure.kind, kavo_failure_kind::not_enough_memory);
    }
}

}  // namespace
