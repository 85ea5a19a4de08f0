// The engine as a library: MUMs as data, failures by kind, runs on several
// threads at once.
#include "Kavo.h"

#include "memory_budget.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace kavo_test;

namespace {

// The pointers lead into the strings of the vector passed in, so they hold as long as that vector
// lives unchanged. A temporary vector, as in c_paths({ref, further}).data(), lasts until the end
// of the full expression, which covers the call that uses the pointers.
std::vector<const char*> c_paths(const std::vector<std::string>& paths)
{
    std::vector<const char*> pointers;
    for (const auto& p : paths)
        pointers.push_back(p.c_str());
    return pointers;
}

// Writes starts as plain numbers, so a sequence without the MUM shows as 0 here and not as the "."
// of a result line, and record indexes are left out. It therefore matches a result file just where
// every sequence holds each MUM and no record names are written; mum_line serves the other cases.
std::string table_lines(const mum_table& table)
{
    std::ostringstream out;
    for (size_t m = 0; m < table.size(); ++m) {
        mum_row row = table.row(m);
        for (int j = 0; j < table.file_count; ++j)
            out << (j ? " " : "") << row.starts[j];
        out << ' ' << row.length << '\n';
    }
    return out.str();
}

// Each call writes to the same scratch name and reads it back at once, so the text returned
// belongs to this call as long as no other call runs at the same time. The test with two runs at
// once compares tables instead.
std::string file_result(const std::vector<std::string>& paths, int32_t min_length, const mum_run_options& options = {})
{
    auto pointers = c_paths(paths);
    std::string result = (scratch_dir() / "interface-result").string();
    compute_mums(int(pointers.size()), pointers.data(), min_length, result.c_str(), options);
    return read_file(result);
}

const std::string examples = KAVO_SOURCE_DIR "/examples/";
// The first path given to a run is its reference, so the order matters: a test asking for 3 files
// takes the first three and has the first as reference. These strings are built from examples,
// which must stay defined above them.
const std::vector<std::string> genomes{examples + "Al-Hasa_12_2013.fna", examples + "Al-Hasa_1_2013.fna",
                                       examples + "Al-Hasa_17_2013.fna", examples + "EMC_2012.fna",
                                       examples + "KJ477102.1.fna"};

// Makes one to four sequences that are likely to have matches in common, because each copies
// stretches of one shared 60-base string between random bases. A further call with the same label
// writes over the same file names.
std::vector<std::string> random_files(std::mt19937& random, const std::string& label)
{
    std::vector<std::string> paths;
    const int count = 1 + int(random() % 4);
    std::string shared;
    for (int k = 0; k < 60; ++k)
        shared += "ACGT"[random() % 4];
    for (int s = 0; s < count; ++s) {
        std::string seq;
        for (int piece = 0; piece < 6; ++piece) {
            // About every second piece is a copy. It starts at 0 to 29 and asks for 10 to 39
            // bases, and substr clips what passes the end: from start 29 at most 31 bases are
            // left. Copies may overlap or repeat within a sequence, which yields matches that are
            // not unique.
            if (random() % 2)
                seq += shared.substr(random() % 30, 10 + random() % 30);
            // Zero to 19 random bases follow, so two copies may also stand side by side. With six
            // pieces of at most 39 + 19 bases, a sequence has at most 348.
            for (int k = int(random() % 20); k > 0; --k)
                seq += "ACGT"[random() % 4];
        }
        paths.push_back(write_file(label + std::to_string(s), ">s\n" + seq + "\n"));
    }
    return paths;
}

TEST(MumsAsData, TableEqualsTheResultFileLineForLine)
{
    EXPECT_EQ(table_lines(kavo::find_mums(5, c_paths(genomes).data(), 20)), file_result(genomes, 20));
    // The fixed seed makes the rounds repeat from run to run, and the trace names the round that
    // failed.
    std::mt19937 random(9);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto paths = random_files(random, "table-");
        // Lengths 0 to 7 take in the zero bound and values short enough for chance matches. The
        // path count may be 1, which covers a reference with no further file.
        const int32_t min_length = int32_t(random() % 8);
        mum_table table = kavo::find_mums(int(paths.size()), c_paths(paths).data(), min_length);
        ASSERT_EQ(table.file_count, int(paths.size()));
        ASSERT_EQ(table_lines(table), file_result(paths, min_length));
        // The same table written out is the same file again.
        std::string written = (scratch_dir() / "written-table").string();
        // write_mum_table replaces a file left by the round before, so an equal text also shows
        // that nothing of a longer earlier result remains.
        kavo::write_mum_table(table, written.c_str());
        ASSERT_EQ(read_file(written), file_result(paths, min_length));
    }
}

// A sequence that does not hold a MUM has start 0 (record -1) in the table,
// "." in the line; the table is what compute_mums writes.
TEST(MumsAsData, TableOfMumsHeldBySomeMarksTheSequencesWithout)
{
    const std::vector<std::string> tiny{examples + "tiny/reference.fa", examples + "tiny/first.fa",
                                        examples + "tiny/second.fa"};
    for (bool records : {false, true}) {
        SCOPED_TRACE(records ? "records" : "joined");
        mum_run_options options;
        // With three inputs, a match in two of them is enough, which is what produces rows with
        // gaps.
        options.min_sequences = 2;
        options.records = records;
        mum_table table = kavo::find_mums(3, c_paths(tiny).data(), 3, options);
        ASSERT_EQ(table.size(), 5u);
        // The starts lie row after row, one for each file, so file j of MUM m is at m * file_count
        // + j; here row 0, file 1. As 0 marks absence, a start that exists is at least 1.
        EXPECT_EQ(table.starts[0 * 3 + 1], 0);  // GATTACAG: not in the first further file
        EXPECT_EQ(table.starts[0 * 3 + 2], 3);
        // Joined, each file takes one column: start 1, a gap, start 3, length 8. With records each
        // file takes two, name and start, so the gap becomes two dots.
        EXPECT_EQ(kavo::mum_line(table, 0), records ? "reference 1 . . second 3 8" : "1 . 3 8");
        if (records) {
            EXPECT_EQ(table.records[0 * 3 + 1], -1);
        }
        std::string lines;
        for (size_t m = 0; m < table.size(); ++m)
            lines += kavo::mum_line(table, m) + "\n";
        EXPECT_EQ(lines, file_result(tiny, 3, options));
    }
}

TEST(MumsAsData, TableNamesEachInputAndItsLength)
{
    std::string ref = write_file("named-ref", ">r\nACGTNACGT\n");
    std::string further = write_file("named-further", "TTT");
    // The reference has nine letters but an expected length of 8, since the N is not counted. The
    // further file has no header line, and its three bases are still read as a sequence.
    mum_table table = kavo::find_mums(2, c_paths({ref, further}).data(), 1);
    ASSERT_EQ(table.sequences.size(), 2u);
    EXPECT_EQ(table.sequences[0].path, ref);
    EXPECT_EQ(table.sequences[0].length, 8);
    EXPECT_EQ(table.sequences[1].length, 3);
}

TEST(MumsAsData, SinkGetsTheRowsInReferenceOrderAndMayStopTheRun)
{
    struct Seen {
        std::vector<int64_t> reference_starts;
    } seen;
    // The callback captures nothing and gets its state through the context pointer, so the object
    // behind that pointer must live until find_mums returns.
    kavo::find_mums(
        3, c_paths(genomes).data(), 20,
        [](const mum_row& mum, void* context) { static_cast<Seen*>(context)->reference_starts.push_back(mum.starts[0]); },
        &seen);
    EXPECT_EQ(seen.reference_starts, (std::vector<int64_t>{1, 3484, 11493, 19125, 19307}));
    // The exception of the callback must come out of find_mums as a std::runtime_error; that is
    // how a caller ends a run from inside the callback.
    EXPECT_THROW(kavo::find_mums(
                     3, c_paths(genomes).data(), 20,
                     [](const mum_row&, void*) { throw std::runtime_error("enough"); }, nullptr),
                 std::runtime_error);
}

// Every kind of failure from one table of bad inputs: what is run, the kind
// and the file it must name.
struct FailureCase {
    const char* name;
    // Held as a function so that input files are written and the run is made inside the test,
    // while the expected kind and path are plain values set when the table is built.
    std::function<void()> run;
    kavo_failure_kind kind;
    // No value means that the failure names no file at all. That differs from an empty string,
    // which is the path expected when the input name itself is empty.
    std::optional<std::string> path;
};

// GoogleTest finds this overload by the type of its argument and uses it to print a parameter;
// without it the parameter would be shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureKinds : public testing::TestWithParam<FailureCase> {};

// Passes when the run throws a kavo_failure with this kind and path. Returning normally is
// reported by hand, and another type of exception is not caught here, so GoogleTest reports it as
// a failure of the test.
TEST_P(FailureKinds, AreRaisedWithTheirFile)
{
    const FailureCase& c = GetParam();
    try {
        c.run();
        ADD_FAILURE() << "no failure";
    } catch (const kavo_failure& failure) {
        // Compared as int so that a mismatch prints two numbers, along with the message of the
        // failure.
        EXPECT_EQ(int(failure.kind), int(c.kind)) << failure.what();
        EXPECT_EQ(failure.path, c.path);
    }
}

std::string good() { return write_file("kinds-good", ">g\nACGTTGCA\n"); }
std::string result_path() { return (scratch_dir() / "kinds-result").string(); }
std::string missing() { return (scratch_dir() / "kinds-missing").string(); }

// Half of the packed bytes keeps the gzip mark at the front, so the file is still taken for gzip,
// but the data stops before its trailer and unpacking fails part way.
std::string truncated_gzip()
{
    std::string packed = read_file(gzip_file("kinds.gz", ">chr\n" + std::string(20000, 'A') + "CGT\n"));
    return write_file("kinds-truncated.gz", packed.substr(0, packed.size() / 2));
}

// paths is taken by value, so the strings behind the pointers live through the call even when the
// caller passes a braced list. The minimum length of 1 leaves the short inputs acceptable.
void run_files(std::vector<std::string> paths, const std::string& result, mum_run_options options = {})
{
    auto pointers = c_paths(paths);
    compute_mums(int(pointers.size()), pointers.data(), 1, result.c_str(), options);
}

// Uses the compute_mums that writes to an open stream, where there is no result path for a failure
// to name.
void run_to_stream(FILE* stream)
{
    const std::vector<std::string> paths{good(), good()};
    compute_mums(2, c_paths(paths).data(), 1, stream);
}

// Set from the start, so a run given this flag is cancelled before it can finish. The options keep
// a pointer to it, and being const it can be shared by several tests without one changing it for
// the next.
const std::atomic<bool> cancel_set{true};

// A gzip file that expands to 200 MiB; with a second, tiny member its
// trailer no longer tells, so that only the read can find it too large.
std::string bomb(bool tiny_member_after)
{
    std::string packed = gzip_bytes(std::string(1 << 20, 'A'), 200);
    if (tiny_member_after)
        packed += gzip_bytes("A");
    return write_file(tiny_member_after ? "kinds-bomb-two.gz" : "kinds-bomb.gz", packed);
}

// The limit is in bytes: 64 << 20 is 64 MiB, less than a third of what bomb unpacks to.
mum_run_options budget_of(uint64_t bytes)
{
    mum_run_options options;
    options.max_memory = bytes;
    options.threads = 1;
    return options;
}

// The odd paths are chosen for where they fail. Reading /proc/self/mem from its start fails
// although it opens, which tells a read error from an open error; /dev/full opens and refuses each
// write, which does the same for results. The last argument turns each name into part of a test
// name, so names must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureKinds,
    testing::Values(
        FailureCase{"missing_reference", [] { run_files({missing(), good()}, result_path()); },
                    kavo_failure_kind::cannot_open_input, missing()},
        FailureCase{"missing_further", [] { run_files({good(), good(), missing()}, result_path()); },
                    kavo_failure_kind::cannot_open_input, missing()},
        FailureCase{"empty_name", [] { run_files({good(), ""}, result_path()); },
                    kavo_failure_kind::cannot_open_input, std::string()},
        FailureCase{"directory", [] { run_files({good(), scratch_dir().string()}, result_path()); },
                    kavo_failure_kind::cannot_open_input, scratch_dir().string()},
        FailureCase{"read_error", [] { run_files({"/proc/self/mem", good()}, result_path()); },
                    kavo_failure_kind::cannot_read_input, "/proc/self/mem"},
        FailureCase{"truncated_gzip", [] { run_files({good(), truncated_gzip()}, result_path()); },
                    kavo_failure_kind::cannot_decompress_input, (scratch_dir() / "kinds-truncated.gz").string()},
        FailureCase{"bzip2", [] { run_files({write_file("kinds.bz2", std::string("BZh91AY&SY\x8b\xca", 12)), good()}, result_path()); },
                    kavo_failure_kind::format_refused, (scratch_dir() / "kinds.bz2").string()},
        FailureCase{"result_folder_missing", [] { run_files({good(), good()}, missing() + "/result"); },
                    kavo_failure_kind::cannot_open_result, missing() + "/result"},
        FailureCase{"disk_full", [] { run_files({good(), good()}, "/dev/full"); },
                    kavo_failure_kind::cannot_write_result, "/dev/full"},
        FailureCase{"stream_full", [] {
                        // Opening succeeds, and because stdio buffers, the error may not appear
                        // until a flush. compute_mums has to raise it itself: the fclose run by
                        // hold comes later and its result is dropped.
                        FILE* full = fopen("/dev/full", "w");
                        std::unique_ptr<FILE, int (*)(FILE*)> hold(full, fclose);
                        run_to_stream(full);
                    },
                    kavo_failure_kind::cannot_write_result, std::nullopt},
        // Stopped as soon as the sequence passes what the run may take, not once it is held whole.
        FailureCase{"reference_bomb", [] { run_files({bomb(false), good()}, result_path(), budget_of(64 << 20)); },
                    kavo_failure_kind::not_enough_memory, (scratch_dir() / "kinds-bomb.gz").string()},
        FailureCase{"further_bomb", [] { run_files({good(), bomb(true)}, result_path(), budget_of(64 << 20)); },
                    kavo_failure_kind::not_enough_memory, (scratch_dir() / "kinds-bomb-two.gz").string()},
        FailureCase{"cancelled", [] {
                        mum_run_options options;
                        options.cancel = &cancel_set;
                        run_files({good(), good()}, result_path(), options);
                    },
                    kavo_failure_kind::cancelled, std::nullopt}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// This and the next test stand apart from the table above, whose suite is called
// Table/FailureKinds. Here the run must end without having emptied or replaced the file at the
// result path.
TEST(FailureKinds, CancelledRunLeavesAnEarlierResultAlone)
{
    std::string result = write_file("cancel-earlier", "earlier lines\n");
    mum_run_options options;
    options.cancel = &cancel_set;
    EXPECT_THROW(run_files(genomes, result, options), kavo_failure);
    EXPECT_EQ(read_file(result), "earlier lines\n");
}

// MUMs held by some can run to millions of lines: a cancel set once the
// writing has begun still ends the run, and no line is handed out after it.
TEST(FailureKinds, CancelDuringTheWritingOfMumsHeldBySome)
{
    struct watch {
        std::atomic<bool> cancel{false};
        int lines_after = 0;
    } state;
    mum_run_options options;
    options.min_sequences = 2;
    options.cancel = &state.cancel;
    options.progress_context = &state;
    // The flag is raised from within the run, at the first report of the writing stage, so the
    // cancel falls after the search and before the lines.
    options.progress = [](const mum_progress_report& report, void* context) {
        if (report.stage == mum_stage::writing)
            static_cast<watch*>(context)->cancel = true;
    };
    try {
        // The callback counts each line it gets, not just those after the cancel. Expecting 0
        // therefore also requires that the writing stage be reported before the first line is
        // handed out.
        kavo::find_mums(5, c_paths(genomes).data(), 20,
                  [](const mum_row&, void* context) { ++static_cast<watch*>(context)->lines_after; }, &state,
                  options);
        FAIL() << "the run was not cancelled";
    } catch (const kavo_failure& failure) {
        EXPECT_EQ(failure.kind, kavo_failure_kind::cancelled);
    }
    EXPECT_EQ(state.lines_after, 0);
}

// The warnings of a run as the caller receives them, each "FILE KIND", and
// whether two calls ever overlapped.
struct WarningLog {
    std::vector<std::string> seen;
    std::vector<std::string> texts;
    // The number of warning calls now in progress. A call that enters alone finds 0 and raises it
    // to 1; one entering meanwhile finds 1 and marks the overlap. It is atomic because the calls
    // may come from different threads.
    std::atomic<int> inside{0};
    bool overlapped = false;
    int parts = 0;  // part stages reported
};

// Both callbacks get the log as their one shared context, so it must outlive the run that uses
// these options. The vectors have no lock and rely on the calls coming one at a time.
mum_run_options logging(WarningLog& log)
{
    mum_run_options options;
    options.progress_context = &log;
    options.warning = [](const mum_warning& warning, void* context) {
        auto& told = *static_cast<WarningLog*>(context);
        told.overlapped = told.overlapped || told.inside++ > 0;
        told.seen.push_back(std::to_string(warning.file) + " " + warning_kind_name(warning.kind));
        told.texts.push_back(warning.text);
        --told.inside;
    };
    options.progress = [](const mum_progress_report& report, void* context) {
        // A part may be reported several times as it advances; counting the reports with nothing
        // done yet gives one for each part that starts.
        if (report.stage == mum_stage::part && report.stage_done == 0)
            ++static_cast<WarningLog*>(context)->parts;
    };
    return options;
}

// Used where warnings come from several scanning threads, whose order is not fixed. It sorts its
// own copy and leaves the log as it was.
std::vector<std::string> sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Warnings come from the scanning threads with the file's index, one call at
// a time, and the result is that of the data as read: a file cut at its
// Ctrl-Z, a gzip file without what follows its gzip data.
TEST(RunWarnings, ReachTheCallerWithTheirFileAndLeaveTheResult)
{
    const std::string genome = read_file(genomes[1]);
    const size_t middle = genome.size() / 2;
    const std::string cut = write_file("warn-cut.fa", genome.substr(0, middle));
    // The second half of the genome follows the Ctrl-Z, so reading past it would add real matches
    // or break others, and the table would differ from that of the cut file.
    const std::string ctrl_z = write_file("warn-ctrl-z.fa", genome.substr(0, middle) + "\x1A" + genome.substr(middle));
    const std::string after_gzip = write_file("warn-after.gz", gzip_bytes(read_file(genomes[2])) + ">more\nACGT\n");
    // The two lists match place by place: as_read holds plain files with just the data that given
    // should be reduced to.
    const std::vector<std::string> as_read{genomes[0], cut, genomes[2], genomes[3]};
    const std::vector<std::string> given{genomes[0], ctrl_z, after_gzip, genomes[3]};
    const std::string expected = table_lines(kavo::find_mums(4, c_paths(as_read).data(), 15));
    for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        WarningLog log;
        mum_run_options options = logging(log);
        options.threads = threads;
        EXPECT_EQ(table_lines(kavo::find_mums(4, c_paths(given).data(), 15, options)), expected);
        // The numbers are places in given: the Ctrl-Z file is 1 and the gzip file 2. Files 0 and 3
        // must cause no warning.
        EXPECT_EQ(sorted(log.seen), (std::vector<std::string>{"1 data_ended_early", "2 data_after_gzip"}));
        EXPECT_FALSE(log.overlapped);
        // rfind with position 0 can match at the very start alone, so this asks that the text
        // begin with the path and a colon.
        for (const std::string& text : log.texts)
            EXPECT_TRUE(text.rfind(ctrl_z + ": ", 0) == 0 || text.rfind(after_gzip + ": ", 0) == 0) << text;
    }
}

// Records sharing a name are told once a file: in a plain run, in a run the
// memory splits into parts (each part reads the reference again), and when
// an index is built.
TEST(RunWarnings, SharedRecordNamesAreToldOncePerFile)
{
    std::mt19937 random(17);
    std::string first, second;
    for (int k = 0; k < 150000; ++k) {
        first += "ACGT"[random() % 4];
        second += "ACGT"[random() % 4];
    }
    const std::string reference = write_file("warn-dup-reference.fa", ">dup\n" + first + "\n>dup\n" + second + "\n");
    // The further sequence is bases 1000 to 5999 of the second record. Its match thus lies in the
    // record that a split run reaches in its second part, and must come out the same as in a whole
    // run.
    const std::string further = write_file("warn-dup-further.fa", ">f\n" + second.substr(1000, 5000) + "\n");
    const std::vector<std::string> paths{reference, further};
    mum_run_options plain;
    plain.records = true;
    plain.threads = 1;
    const std::string expected = table_lines(kavo::find_mums(2, c_paths(paths).data(), 20, plain));
    // Between what the whole reference and what one of its records needs: two parts.
    const uint64_t whole = plan_run_memory(300001, 0, 2, read_file(further).size(), 1, false, 20).total();
    // Estimated with the same thread count, record setting and minimum length as the runs below,
    // so that the budget made from it fits them.
    const uint64_t part = plan_run_memory(150001, 150001, 2, read_file(further).size(), 1, false, 20).total();
    // Halfway between the two needs, the whole reference does not fit but one record does: with
    // needs of 10 and 6 the budget would be 8. The budget of 0 is the run in one piece, for which
    // no part is reported.
    for (uint64_t budget : {uint64_t(0), (whole + part) / 2}) {
        SCOPED_TRACE(budget ? "in parts" : "whole");
        WarningLog log;
        mum_run_options options = logging(log);
        options.records = true;
        options.threads = 1;
        options.max_memory = budget;
        EXPECT_EQ(table_lines(kavo::find_mums(2, c_paths(paths).data(), 20, options)), expected);
        EXPECT_EQ(log.parts, budget ? 2 : 0);
        // The exact list is compared without sorting, so a second warning from the second reading
        // of the reference would fail here.
        EXPECT_EQ(log.seen, (std::vector<std::string>{"0 duplicate_record_names"}));
    }
    // A fresh log, since the one above ended with its loop. Building an index reads just the
    // reference, hence file 0.
    WarningLog log;
    mum_run_options options = logging(log);
    options.records = true;
    kavo::build_mum_index(reference.c_str(), options);
    EXPECT_EQ(log.seen, (std::vector<std::string>{"0 duplicate_record_names"}));
}

// Two runs on different inputs at once, in one process, again and again: each
// gives what it gives alone. ThreadSanitizer runs this too (the tsan preset).
TEST(Concurrent, TwoRunsAtOnceGiveTheirOwnResults)
{
    const std::vector<std::string> first{genomes[0], genomes[1], genomes[2]};
    const std::vector<std::string> second{genomes[3], genomes[4]};
    const std::string first_alone = table_lines(kavo::find_mums(3, c_paths(first).data(), 15));
    const std::string second_alone = table_lines(kavo::find_mums(2, c_paths(second).data(), 15));
    // If both runs gave the same table, a mix-up between them could not be seen, so the test stops
    // here in that case.
    ASSERT_NE(first_alone, second_alone);
    for (int round = 0; round < 4; ++round) {
        std::string a, b;
        mum_run_options options;
        // Even rounds use one thread for each run and odd rounds two. Both runs read the same
        // options object, and neither changes it.
        options.threads = 1 + round % 2;
        std::thread other([&] { b = table_lines(kavo::find_mums(2, c_paths(second).data(), 15, options)); });
        a = table_lines(kavo::find_mums(3, c_paths(first).data(), 15, options));
        // b is written by the other thread, so it may be read after the join and not before.
        other.join();
        EXPECT_EQ(a, first_alone) << "round " << round;
        EXPECT_EQ(b, second_alone) << "round " << round;
    }
}

}  // namespace

// Settings no run can take are refused before any work, by the engine itself,
// whichever program calls it.
TEST(RunSettings, BadSettingsAreRefusedBeforeAnyWork)
{
    // set changes a fresh options object, and reason_holds is a piece of the reason that must be
    // given. That way a case cannot pass by being refused for some other setting.
    struct bad_setting {
        const char* name;
        std::function<void(mum_run_options&)> set;
        int file_count;
        const char* reason_holds;
    };
    // The part cases cover both sides of the range: a part must lie between 1 and the count.
    // Giving 0 with a count of 2 is refused, not taken as unset, and a part without a count is
    // reported as "of 0".
    const std::vector<bad_setting> cases{
        {"no file", [](mum_run_options&) {}, 0, "at least the reference"},
        {"negative threads", [](mum_run_options& o) { o.threads = -1; }, 2, "threads -1"},
        {"negative min_sequences", [](mum_run_options& o) { o.min_sequences = -2; }, 2, "min_sequences -2"},
        {"part without records", [](mum_run_options& o) { o.part = 1, o.part_count = 2; }, 2, "needs the files read as records"},
        {"part past the count", [](mum_run_options& o) { o.records = true, o.part = 3, o.part_count = 2; }, 2, "part 3 of 2"},
        {"part 0", [](mum_run_options& o) { o.records = true, o.part = 0, o.part_count = 2; }, 2, "part 0 of 2"},
        {"part -1", [](mum_run_options& o) { o.records = true, o.part = -1, o.part_count = 2; }, 2, "part -1 of 2"},
        {"part without a count", [](mum_run_options& o) { o.records = true, o.part = 1; }, 2, "part 1 of 0"},
        {"too many parts", [](mum_run_options& o) { o.records = true, o.part = 1, o.part_count = kavo::max_part_count + 1; }, 2,
         "at most 1000000 parts"},
    };
    const std::string result = write_file("settings-result", "earlier\n");
    for (const bad_setting& c : cases) {
        SCOPED_TRACE(c.name);
        mum_run_options options;
        c.set(options);
        const std::vector<std::string> inputs{genomes[0], genomes[1]};
        auto paths = c_paths(inputs);
        // Each setting goes through the three ways in: the table call, the file call and the check
        // on its own. All must refuse it with the same kind and reason.
        for (const std::function<void()>& call : std::vector<std::function<void()>>{
                 [&] { kavo::find_mums(c.file_count, paths.data(), 20, options); },
                 [&] { compute_mums(c.file_count, paths.data(), 20, result.c_str(), options); },
                 [&] { kavo::check_run_options(c.file_count, options); }}) {
            try {
                call();
                ADD_FAILURE() << "not refused";
            } catch (const kavo_failure& failure) {
                EXPECT_EQ(failure.kind, kavo_failure_kind::invalid_setting);
                EXPECT_NE(failure.reason.value_or("").find(c.reason_holds), std::string::npos) << *failure.reason;
            }
        }
        // The file call was given this path, so the text left in place shows that it was refused
        // before the result was touched.
        EXPECT_EQ(read_file(result), "earlier\n");
    }
    // The largest count is taken, and so is a part of records.
    mum_run_options options;
    options.records = true, options.part = 2, options.part_count = kavo::max_part_count;
    EXPECT_NO_THROW(kavo::check_run_options(2, options));
}

TEST(RunSettings, PartTextsAreReadWithinTheirBounds)
{
    // The count may be as high as 1000000 and no higher. A sign, a leading space or trailing text
    // is refused although common number parsers let them pass, and 99999999999 does not fit a
    // 32-bit int.
    const std::vector<std::pair<std::string, bool>> texts{
        {"1/1", true}, {"2/1000000", true}, {"2/1000001", false}, {"0/2", false}, {"3/2", false},
        {"+1/2", false}, {" 1/2", false}, {"1/2x", false}, {"1/", false}, {"/2", false}, {"99999999999/2", false}};
    for (const auto& [text, taken] : texts) {
        // -7 can come from no valid text, so finding it afterwards shows that a refused text left
        // part as it was.
        int part = -7, part_count = -7;
        EXPECT_EQ(kavo::read_part_text(text, part, part_count), taken) << text;
        if (!taken) {
            EXPECT_EQ(part, -7) << text;
        }
    }
}

// An output is compared with every input and every other output by what it
// leads to, not by its spelling.
TEST(OutputClashes, AreFoundByIdentityBeforeAnyWork)
{
    const std::filesystem::path folder = scratch_dir() / "clashes";
    // Links from an earlier run must go first, because creating a link where a name already exists
    // fails.
    std::filesystem::remove_all(folder);
    // The folder sub has to exist for a path such as sub/../ref.fa to lead anywhere.
    std::filesystem::create_directories(folder / "sub");
    const std::string ref = write_file("clashes/ref.fa", ">r\nACGT\n");
    const std::string other = write_file("clashes/other.fa", ">o\nACGT\n");
    std::filesystem::create_symlink(ref, folder / "link.fa");
    std::filesystem::create_hard_link(other, folder / "hard.fa");
    const std::string f = folder.string();
    struct clash_case {
        std::vector<std::string> outputs;
        const char* clash_with;  // null: no clash
    };
    // new.txt does not exist yet, so the two spellings of it must be matched through their folder,
    // not through the file. "-" and /dev/null may be given twice, since neither is a file that one
    // output could overwrite for another.
    const std::vector<clash_case> cases{
        {{ref}, "the reference"},
        {{f + "/sub/../ref.fa"}, "the reference"},
        {{f + "/link.fa"}, "the reference"},
        {{f + "/hard.fa"}, "the further file"},
        {{f + "/new.txt", f + "/sub/../new.txt"}, "out 0"},
        {{f + "/new.txt", f + "/sub/new.txt"}, nullptr},
        {{"-", "-"}, nullptr},
        {{"/dev/null", "/dev/null"}, nullptr},
    };
    const std::vector<mum_file_role> inputs{{ref.c_str(), "the reference"}, {other.c_str(), "the further file"}};
    for (const clash_case& c : cases) {
        SCOPED_TRACE(c.outputs[0]);
        // All role texts are stored before a pointer to one is taken. Adding to the vector can
        // move its strings, which would leave earlier c_str() pointers dangling.
        std::vector<std::string> roles;
        for (size_t o = 0; o < c.outputs.size(); ++o)
            roles.push_back("out " + std::to_string(o));
        std::vector<mum_file_role> outputs;
        for (size_t o = 0; o < c.outputs.size(); ++o)
            outputs.push_back({c.outputs[o].c_str(), roles[o].c_str()});
        try {
            kavo::check_output_paths(int(inputs.size()), inputs.data(), int(outputs.size()), outputs.data());
            // Reached when the check raised nothing, which is right just for the cases without a
            // clash.
            EXPECT_EQ(c.clash_with, nullptr);
        } catch (const kavo_failure& failure) {
            ASSERT_NE(c.clash_with, nullptr) << *failure.reason;
            EXPECT_EQ(failure.kind, kavo_failure_kind::output_clash);
            EXPECT_NE(failure.reason->find(std::string("is the same file as ") + c.clash_with), std::string::npos)
                << *failure.reason;
        }
    }
}

TEST(OutputClashes, ResultFileNeverReplacesAnInput)
{
    const std::string ref = write_file("clash-ref.fa", ">r\nGATTACAGATTACCA\n");
    const std::string further = write_file("clash-further.fa", ">f\nCCGATTACATTACC\n");
    const std::filesystem::path link = scratch_dir() / "clash-link.fa";
    // Removes the link and not the file it leads to, and does nothing if there is none, so the
    // link can be made again on a repeated run.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(further, link);
    const std::vector<std::string> inputs{ref, further};
    auto paths = c_paths(inputs);
    for (const std::string& result : {ref, further, link.string()}) {
        SCOPED_TRACE(result);
        try {
            compute_mums(2, paths.data(), 3, result.c_str());
            ADD_FAILURE() << "not refused";
        } catch (const kavo_failure& failure) {
            EXPECT_EQ(failure.kind, kavo_failure_kind::output_clash);
            // The failure names the result path as it was given: for the link that is the link's
            // own path, not the input behind it.
            EXPECT_EQ(failure.path, result);
        }
    }
    // Compared after all three attempts, so a write through any of the paths, the link included,
    // would show here.
    EXPECT_EQ(read_file(ref), ">r\nGATTACAGATTACCA\n");
    EXPECT_EQ(read_file(further), ">f\nCCGATTACATTACC\n");
}
