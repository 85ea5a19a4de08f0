// The tree the window keeps between runs, without the window: a run from it
// gives find_mums's result byte for byte; it is reused only while the engine
// finds it current, built again once the reference file or a switch changed;
// no tree is kept of a build that failed or was cancelled, of a file that is
// not a regular one or that changed within the file system's clock tick, and
// a run whose MUMs do not fit beside it runs as it would without one.
#include "KeptTree.h"
#include "file_times.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path& scratch()
{
    static struct Dir {
        fs::path path = fs::temp_directory_path() / ("kavo-kept-tree-" + std::to_string(getpid()));
        Dir() { fs::create_directories(path); }
        ~Dir() { fs::remove_all(path); }
    } dir;
    return dir.path;
}

std::string path_of(const std::string& name)
{
    return (scratch() / name).string();
}

void write_file(const std::string& name, const std::string& text)
{
    std::ofstream(path_of(name), std::ios::binary) << text;
}

// Bases of a random sequence, and a copy changed every `spacing` positions: MUMs of many lengths.
std::string random_bases(int length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bases;
    for (int i = 0; i < length; ++i)
        bases += "ACGT"[random() % 4];
    return bases;
}

std::string mutated(std::string bases, size_t spacing)
{
    for (size_t i = 20; i < bases.size(); i += spacing)
        bases[i] = bases[i] == 'A' ? 'C' : 'A';
    return bases;
}

std::string reverse_complement(const std::string& bases)
{
    std::string text(bases.rbegin(), bases.rend());
    for (char& c : text)
        c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return text;
}

// FASTA of `records` records of equal share.
std::string fasta(const std::string& bases, int records = 1)
{
    std::string text;
    const size_t share = (bases.size() + size_t(records) - 1) / size_t(records);
    for (int r = 0; r < records; ++r) {
        text += ">record" + std::to_string(r + 1) + "\n";
        const std::string part = bases.substr(size_t(r) * share, share);
        for (size_t i = 0; i < part.size(); i += 70)
            text += part.substr(i, 70) + "\n";
    }
    return text;
}

int64_t real_time_ns()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The fixtures are new: a clock ahead of the real one by more than the file
// system's tick finds them settled, as files left alone for a while are.
int64_t later_clock()
{
    return real_time_ns() + 3'000'000'000;
}

using kavo_test::changed;
using kavo_test::modified;
using kavo_test::set_modified;

// The stages of a run as each begins ("building 0"), the run's share report
// by report, the memory estimates by stage, and the stage at whose beginning
// the run is cancelled.
struct RunLog {
    std::vector<std::string> stages;
    std::vector<double> shares;
    std::map<std::string, uint64_t> estimates;
    std::map<std::string, double> begun_at;  // by stage: the run's share as it began
    std::string cancel_at;
    std::atomic<bool> cancel{false};
};

void log_report(const mum_progress_report& report, void* context)
{
    auto& log = *static_cast<RunLog*>(context);
    log.shares.push_back(report.run_done);
    log.estimates[kavo::mum_stage_name(report.stage)] = report.memory_estimate;
    if (report.stage_done != 0.0)
        return;
    log.stages.push_back(std::string(kavo::mum_stage_name(report.stage)) + " " + std::to_string(report.file));
    log.begun_at[log.stages.back()] = report.run_done;
    if (log.stages.back() == log.cancel_at)
        log.cancel = true;
}

bool began(const RunLog& log, const std::string& prefix)
{
    return std::ranges::any_of(log.stages, [&](const std::string& stage) { return stage.starts_with(prefix); });
}

struct Request {
    explicit Request(std::vector<std::string> names) : files(std::move(names)) {}
    std::vector<std::string> files;  // names in the scratch folder, reference first
    int32_t min_length = 20;
    mum_run_options options;
    std::vector<std::string> paths() const
    {
        std::vector<std::string> paths;
        for (const std::string& file : files)
            paths.push_back(file == "-" ? file : path_of(file));
        return paths;
    }
};

struct Outcome {
    std::optional<mum_table> table;
    std::optional<kavo_failure> failure;
};

std::vector<const char*> pointers(const std::vector<std::string>& paths)
{
    std::vector<const char*> list;
    for (const std::string& path : paths)
        list.push_back(path.c_str());
    return list;
}

Outcome run_keeping(const Request& run, KeptTree& tree, RunLog& log)
{
    const std::vector<std::string> paths = run.paths();
    const std::vector<const char*> list = pointers(paths);
    mum_run_options options = run.options;
    options.progress = log_report;
    options.progress_context = &log;
    options.cancel = &log.cancel;
    try {
        return {find_mums_keeping_tree(int(list.size()), list.data(), run.min_length, options, tree), {}};
    } catch (const kavo_failure& failure) {
        return {{}, failure};
    }
}

Outcome run_of_its_own(const Request& run)
{
    const std::vector<std::string> paths = run.paths();
    const std::vector<const char*> list = pointers(paths);
    try {
        return {kavo::find_mums(int(list.size()), list.data(), run.min_length, run.options), {}};
    } catch (const kavo_failure& failure) {
        return {{}, failure};
    }
}

// The table's lines as the result file gives them.
std::string lines_of(const mum_table& table)
{
    std::string text;
    for (size_t m = 0; m < table.size(); ++m)
        text += kavo::mum_line(table, m) + "\n";
    return text;
}

// The lines, and what was read of each file.
std::string text_of(const mum_table& table)
{
    std::string text;
    for (const mum_sequence& sequence : table.sequences)
        text += sequence.path + " " + std::to_string(sequence.length) + " " + std::to_string(sequence.records.size()) +
                " " + sequence.record_name + "\n";
    return text + lines_of(table);
}

void expect_same(const Outcome& kept, const Outcome& own)
{
    ASSERT_EQ(kept.failure.has_value(), own.failure.has_value());
    if (own.failure) {
        EXPECT_EQ(kept.failure->kind, own.failure->kind);
        EXPECT_STREQ(kept.failure->what(), own.failure->what());
        EXPECT_EQ(kept.failure->reason, own.failure->reason);
        return;
    }
    EXPECT_EQ(text_of(*kept.table), text_of(*own.table));
}

class KeptTreeTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string bases = random_bases(3000, 5);
        write_file("ref.fa", fasta(bases));
        write_file("ref-records.fa", fasta(bases, 3));
        write_file("other.fa", fasta(random_bases(3000, 6)));  // as long as ref.fa: a file of the same size
        write_file("q1.fa", fasta(mutated(mutated(bases, 97), 41)));
        write_file("q2.fa", fasta(reverse_complement(mutated(mutated(bases, 89), 37))));
        write_file("damaged.fa.gz", std::string("\x1f\x8b\x08\x00", 4) + "not deflate data at all");
    }
    void SetUp() override { kept_tree_clock = later_clock; }
    void TearDown() override { kept_tree_clock = nullptr; }
};

// What is done to the reference, the switches or the run between a first run
// that keeps its tree and a second one.
enum class change {
    none,
    other_run,      // another minimum length, in at least 2, further files in another order
    both_strands,   // switched on
    records,        // switched on
    touch,          // its modification time moved on
    rewrite,        // other bases of the same size, its modification time set back
    rename,         // replaced by another file renamed onto it, its time set back
    copy,           // a copy of it named instead
    link,           // a link to it named instead
    pipe,           // its bases given through a named pipe
    failing,        // a damaged file named: the build fails
};

struct ReuseCase {
    const char* name;
    change what;
    bool reused;  // the second run took the tree kept by the first
    bool kept;    // a tree is kept after the second run
};

void PrintTo(const ReuseCase& row, std::ostream* out)
{
    *out << row.name;
}

const ReuseCase reuse_cases[] = {
    {"unchanged", change::none, true, true},
    {"another minimum length, in at least 2, other further files", change::other_run, true, true},
    {"both strands switched on", change::both_strands, false, true},
    {"records switched on", change::records, false, true},
    {"touched", change::touch, false, true},
    {"rewritten with other bases of the same size, its time set back", change::rewrite, false, true},
    {"replaced by a rename, its time set back", change::rename, false, true},
    {"a copy named instead", change::copy, false, true},
    {"a link to it named instead", change::link, true, true},
    {"a named pipe given instead", change::pipe, false, false},
    {"a file whose build fails named instead", change::failing, false, false},
};

class ReuseOrBuild : public KeptTreeTest, public testing::WithParamInterface<ReuseCase> {};

TEST_P(ReuseOrBuild, TheResultOfARunOfItsOwn)
{
    const ReuseCase& test = GetParam();
    const std::string reference = "reuse-" + std::to_string(int(test.what)) + ".fa";
    fs::copy_file(path_of("ref.fa"), path_of(reference), fs::copy_options::overwrite_existing);
    Request run({reference, "q1.fa", "q2.fa"});
    KeptTree tree;
    RunLog first;
    const Outcome built = run_keeping(run, tree, first);
    expect_same(built, run_of_its_own(run));
    ASSERT_TRUE(tree.index);
    EXPECT_FALSE(tree.reused);
    EXPECT_TRUE(began(first, "building"));
    // The share counts the building and the scans as one run: it never goes back, and the
    // building leaves the scans their share.
    EXPECT_TRUE(std::ranges::is_sorted(first.shares));
    EXPECT_EQ(first.shares.back(), 1.0);
    EXPECT_GT(first.begun_at["scanning 1"], 0.0);
    EXPECT_LT(first.begun_at["scanning 1"], 1.0);

    const std::string path = path_of(reference);
    std::optional<std::thread> writer;
    switch (test.what) {
    case change::none:
        break;
    case change::other_run:
        run.files = {reference, "q2.fa", "q1.fa"};
        run.min_length = 14;
        run.options.min_sequences = 2;
        break;
    case change::both_strands:
        run.options.both_strands = true;
        break;
    case change::records:
        run.options.records = true;
        break;
    case change::touch: {
        const timespec before = modified(path);
        set_modified(path, {before.tv_sec + 1, before.tv_nsec});
        break;
    }
    case change::rewrite: {
        // Until the change time shows it: a write within the clock tick of the
        // last one leaves even that time as it was (what settling is for).
        const timespec before = modified(path), stamped = changed(path);
        for (int attempt = 0; attempt < 100000; ++attempt) {
            fs::copy_file(path_of("other.fa"), path, fs::copy_options::overwrite_existing);
            set_modified(path, before);
            const timespec now = changed(path);
            if (now.tv_sec != stamped.tv_sec || now.tv_nsec != stamped.tv_nsec)
                break;
        }
        break;
    }
    case change::rename: {
        const timespec before = modified(path);
        fs::copy_file(path_of("other.fa"), path + ".new", fs::copy_options::overwrite_existing);
        set_modified(path + ".new", before);
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
        break;
    }
    case change::copy:
        run.files[0] = "reuse-copy.fa";
        fs::copy_file(path_of("ref.fa"), path_of(run.files[0]), fs::copy_options::overwrite_existing);
        break;
    case change::link:
        run.files[0] = "reuse-link.fa";
        fs::remove(path_of(run.files[0]));
        fs::create_symlink(path, path_of(run.files[0]));
        break;
    case change::pipe:
        run.files[0] = "reuse-pipe";
        fs::remove(path_of(run.files[0]));
        ASSERT_EQ(mkfifo(path_of(run.files[0]).c_str(), 0600), 0);
        writer.emplace([fifo = path_of(run.files[0])] {
            std::ofstream(fifo, std::ios::binary) << std::ifstream(path_of("ref.fa"), std::ios::binary).rdbuf();
        });
        break;
    case change::failing:
        run.files[0] = "damaged.fa.gz";
        break;
    }
    RunLog second;
    const Outcome again = run_keeping(run, tree, second);
    if (writer) {
        // A run that never opened the pipe would leave its writer waiting.
        const int reader = open(path_of(run.files[0]).c_str(), O_RDONLY | O_NONBLOCK);
        writer->join();
        close(reader);
    } else {
        expect_same(again, run_of_its_own(run));
    }
    if (test.what == change::pipe) {
        ASSERT_TRUE(again.table);
        EXPECT_EQ(lines_of(*again.table), lines_of(*built.table));
    }
    if (test.what == change::failing) {
        EXPECT_TRUE(again.failure);
    }
    EXPECT_EQ(tree.reused, test.reused);
    if (again.table) {
        EXPECT_EQ(began(second, "building"), !test.reused);  // a run of its own builds a tree too
    }
    EXPECT_EQ(tree.index.has_value(), test.kept);
    if (again.table) {
        EXPECT_TRUE(std::ranges::is_sorted(second.shares));
        EXPECT_EQ(second.shares.back(), 1.0);
    }
    if (tree.index) {
        EXPECT_EQ(tree.index->both_strands, run.options.both_strands);
        EXPECT_EQ(tree.index->records, run.options.records);
        EXPECT_EQ(tree.source.canonical_path, fs::canonical(path_of(run.files[0])).string());
    }
}

std::string case_name(const char* name)
{
    std::string text;
    for (const char* c = name; *c; ++c)
        text += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return text;
}

INSTANTIATE_TEST_SUITE_P(Changes, ReuseOrBuild, testing::ValuesIn(reuse_cases),
                         [](const testing::TestParamInfo<ReuseCase>& row) { return case_name(row.param.name); });

// A tree is kept only of a whole build of a file that will show its next change.
struct KeepCase {
    const char* name;
    bool kept_before;       // a run that kept the tree came first
    const char* cancel_at;  // the stage at whose beginning the run is cancelled; "": none
    bool settled;           // the reference changed a whole clock tick before the run
    bool kept;
};

void PrintTo(const KeepCase& row, std::ostream* out)
{
    *out << row.name;
}

const KeepCase keep_cases[] = {
    {"a whole build", false, "", true, true},
    {"cancelled reading the reference", false, "reading 0", true, false},
    {"cancelled building", false, "building 0", true, false},
    {"cancelled scanning after the building", false, "scanning 1", true, true},
    {"cancelled scanning from the kept tree", true, "scanning 1", true, true},
    {"changed within the clock tick before the run", false, "", false, false},
};

class KeepOrNot : public KeptTreeTest, public testing::WithParamInterface<KeepCase> {};

TEST_P(KeepOrNot, OnlyAWholeTreeOfASettledFile)
{
    const KeepCase& test = GetParam();
    const Request run({"ref.fa", "q1.fa"});
    KeptTree tree;
    RunLog log;
    if (test.kept_before) {
        ASSERT_TRUE(run_keeping(run, tree, log).table);
        ASSERT_TRUE(tree.index);
    }
    if (!test.settled)
        kept_tree_clock = real_time_ns;  // the fixture was written moments ago
    RunLog cancelled;
    cancelled.cancel_at = test.cancel_at;
    const Outcome outcome = run_keeping(run, tree, cancelled);
    if (*test.cancel_at) {
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, kavo_failure_kind::cancelled);
    } else {
        expect_same(outcome, run_of_its_own(run));
    }
    EXPECT_EQ(tree.index.has_value(), test.kept);

    // The next run takes what was kept, or builds again.
    kept_tree_clock = later_clock;
    RunLog next;
    expect_same(run_keeping(run, tree, next), run_of_its_own(run));
    EXPECT_EQ(tree.reused, test.kept);
    EXPECT_EQ(began(next, "building"), !test.kept);
    EXPECT_TRUE(tree.index);
}

INSTANTIATE_TEST_SUITE_P(Runs, KeepOrNot, testing::ValuesIn(keep_cases),
                         [](const testing::TestParamInfo<KeepCase>& row) { return case_name(row.param.name); });

// A run that does not fit in the memory with the tree runs as it would
// without a tree to keep: in parts with records, refused in its own words
// without; and keeps nothing.
struct MemoryCase {
    const char* name;
    bool records;
    bool kept_before;  // the tree is kept, and the run from it does not fit beside it
};

void PrintTo(const MemoryCase& row, std::ostream* out)
{
    *out << row.name;
}

const MemoryCase memory_cases[] = {
    {"records, the kept tree alone fits: run in parts", true, true},
    {"records, not even the tree fits: run in parts", true, false},
    {"one sequence, the kept tree alone fits: refused", false, true},
    {"one sequence, not even the tree fits: refused", false, false},
};

class ShortOfMemory : public KeptTreeTest, public testing::WithParamInterface<MemoryCase> {};

TEST_P(ShortOfMemory, RunsAsWithoutATree)
{
    const MemoryCase& test = GetParam();
    Request run({test.records ? "ref-records.fa" : "ref.fa", "q1.fa"});
    run.options.records = test.records;
    // The memory the tree takes while it is built, and the run from it.
    KeptTree tree;
    RunLog measured;
    ASSERT_TRUE(run_keeping(run, tree, measured).table);
    ASSERT_TRUE(tree.index);
    const uint64_t building = measured.estimates["building"], scanning = measured.estimates["scanning"];
    ASSERT_TRUE(building > 0 && building < scanning) << building << " " << scanning;
    if (!test.kept_before)
        tree.drop();
    run.options.max_memory = test.kept_before ? (building + scanning) / 2 : building - 1;

    RunLog log;
    const Outcome outcome = run_keeping(run, tree, log);
    expect_same(outcome, run_of_its_own(run));
    EXPECT_FALSE(tree.index);
    EXPECT_FALSE(tree.reused);
    EXPECT_EQ(outcome.table.has_value(), test.records);
    if (test.records) {
        EXPECT_TRUE(began(log, "part"));
    } else {
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, kavo_failure_kind::not_enough_memory);
    }
}

INSTANTIATE_TEST_SUITE_P(Budgets, ShortOfMemory, testing::ValuesIn(memory_cases),
                         [](const testing::TestParamInfo<MemoryCase>& row) { return case_name(row.param.name); });

}  // namespace
