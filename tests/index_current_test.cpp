// Whether an index built in memory may serve a later run by its reference's
// stamp alone (index_current): the same file, unwritten since and settled
// when stamped, with the same switches. A reference changed in any way a
// program can change it is not current, whatever times it was given back.
#include "Kavo.h"

#include "file_times.h"
#include "index_file.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>

using namespace kavo_test;
using kavo::build_mum_index;
using kavo::detail::index_current;
using kavo::detail::stamp_reference;

namespace {

constexpr int64_t second_ns = 1'000'000'000;

std::string random_fasta(unsigned seed, int length = 3000)
{
    std::mt19937 random(seed);
    std::string text = ">generated\n";
    for (int i = 0; i < length; ++i) {
        text += "ACGT"[random() % 4];
        if (i % 70 == 69)
            text += '\n';
    }
    return text + '\n';
}

// The file's last change as its stamp holds it: the later of its two times.
int64_t last_change(const reference_stamp& stamp)
{
    return std::max(stamp.modified_seconds * second_ns + stamp.modified_nanoseconds,
                    stamp.changed_seconds * second_ns + stamp.changed_nanoseconds);
}

// Rewritten with `text` and its modification time set back, until the change
// time shows it: a write within the tick of the file system's clock that
// stamped the file leaves even that time as it was (what settling is for).
void rewrite_setting_time_back(const std::string& path, const std::string& text)
{
    const timespec before = modified(path);
    const reference_stamp stamped = stamp_reference(path.c_str());
    for (int attempt = 0; attempt < 100000; ++attempt) {
        write_file(std::filesystem::path(path).filename().string(), text);
        set_modified(path, before);
        const reference_stamp now = stamp_reference(path.c_str());
        if (now.changed_seconds != stamped.changed_seconds || now.changed_nanoseconds != stamped.changed_nanoseconds)
            return;
    }
    FAIL() << "the change time of " << path << " never moved";
}

struct CurrentCase {
    const char* name;
    const char* change;  // what is done to the reference after the index was built
    int64_t stamped_after;  // the clock before stamping, from the file's last change
    bool both_strands = false;  // the later run's switches; the index has neither
    bool records = false;
    bool current;
};

void PrintTo(const CurrentCase& row, std::ostream* out)
{
    *out << row.name;
}

const CurrentCase current_cases[] = {
    {"unchanged, stamped a whole tick after its change", "", 2 * second_ns, false, false, true},
    {"stamped within the tick of its change", "", 2 * second_ns - 1, false, false, false},
    {"a link to it named", "link", 2 * second_ns, false, false, true},
    {"a copy named", "copy", 2 * second_ns, false, false, false},
    {"touched", "touch", 2 * second_ns, false, false, false},
    {"rewritten with other bases of the same size, its time set back", "rewrite", 2 * second_ns, false, false,
     false},
    {"replaced by a rename, its time set back", "rename", 2 * second_ns, false, false, false},
    {"removed", "remove", 2 * second_ns, false, false, false},
    {"standard input named", "stdin", 2 * second_ns, false, false, false},
    {"both strands asked for", "", 2 * second_ns, true, false, false},
    {"records asked for", "", 2 * second_ns, false, true, false},
};

class IndexCurrent : public testing::TestWithParam<CurrentCase> {};

TEST_P(IndexCurrent, OnlyTheSameFileUnchangedAndSettled)
{
    const CurrentCase& test = GetParam();
    const std::string original = random_fasta(1);
    const std::string reference = write_file("current.fa", original);
    const mum_index index = build_mum_index(reference.c_str());
    const int64_t stamped_after = last_change(index.data->stamp) + test.stamped_after;

    std::string named = reference;
    const std::string change = test.change;
    if (change == "link") {
        named = (scratch_dir() / "current-link.fa").string();
        std::filesystem::remove(named);
        std::filesystem::create_symlink(reference, named);
    } else if (change == "copy") {
        named = write_file("current-copy.fa", original);
    } else if (change == "touch") {
        const timespec before = modified(reference);
        set_modified(reference, {before.tv_sec + 1, before.tv_nsec});
    } else if (change == "rewrite") {
        rewrite_setting_time_back(reference, random_fasta(2));
    } else if (change == "rename") {
        const timespec before = modified(reference);
        const std::string replacement = write_file("current-new.fa", random_fasta(2));
        set_modified(replacement, before);
        ASSERT_EQ(std::rename(replacement.c_str(), reference.c_str()), 0);
    } else if (change == "remove") {
        std::filesystem::remove(reference);
    } else if (change == "stdin") {
        named = "-";
    }
    mum_run_options options;
    options.both_strands = test.both_strands;
    options.records = test.records;
    EXPECT_EQ(index_current(index, named.c_str(), options, stamped_after), test.current);
}

INSTANTIATE_TEST_SUITE_P(Changes, IndexCurrent, testing::ValuesIn(current_cases),
                         [](const testing::TestParamInfo<CurrentCase>& row) {
                             std::string name;
                             for (const char* c = row.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// A part of the reference is not the tree of the whole that a run asks for.
TEST(IndexCurrent, APartIsNotTheWhole)
{
    const std::string reference = write_file("current-parts.fa", ">one\n" + random_fasta(3).substr(11) + ">two\n" +
                                                                      random_fasta(4).substr(11));
    mum_run_options options;
    options.records = true;
    options.part = 1;
    options.part_count = 2;
    const mum_index part = build_mum_index(reference.c_str(), options);
    mum_run_options run;
    run.records = true;
    EXPECT_FALSE(index_current(part, reference.c_str(), run, last_change(part.data->stamp) + 2 * second_ns));
}

}  // namespace
