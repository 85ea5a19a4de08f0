// PAF lines: the worked examples line for line, and the same lines from a
// table, a result file and a stream.
#include "Kavo.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavo_test;

namespace {

struct PafCase {
    // Becomes the suffix of the test's name through the generator at the end of the suite, so it
    // has to be unique and hold only letters, digits and underscores.
    const char* name;
    // The first file is the reference, which fills the target columns of the expected lines; the
    // later ones are the queries.
    std::vector<std::string> files;  // under examples/
    int32_t min_length;
    bool both_strands;
    bool records;
    std::string expected;  // with "{N}" for the path of files[N]: a file of several records, read whole
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PafCase. A failing case is then shown by its name instead of a dump of its bytes.
void PrintTo(const PafCase& c, std::ostream* os) { *os << c.name; }

class PafTable : public testing::TestWithParam<PafCase> {};

// Joins the lines of each match in table order. paf_lines ends its lines with a newline itself, so
// no separator is added, and a table without matches gives an empty string.
std::string all_paf_lines(const mum_table& table)
{
    std::string lines;
    for (size_t m = 0; m < table.size(); ++m)
        lines += kavo::paf_lines(table, m);
    return lines;
}

TEST_P(PafTable, LinesAsShownAndTheSameFromEveryWriter)
{
    const PafCase& c = GetParam();
    const std::vector<std::string> paths = example_paths(c.files);
    mum_run_options options;
    options.both_strands = c.both_strands;
    options.records = c.records;
    options.format = mum_format::paf;
    std::string expected = c.expected;
    // Paths are known only at run time, so they are filled in here. The inner loop searches again
    // after each replacement because a placeholder can occur on several lines. The 3 is the length
    // of "{1}", which limits placeholders to one-digit indices.
    for (size_t j = 0; j < paths.size(); ++j)
        for (size_t at; (at = expected.find("{" + std::to_string(j) + "}")) != std::string::npos;)
            expected.replace(at, 3, paths[j]);
    expect_every_writer(paths, c.min_length, options, expected, all_paf_lines);
}

// Matches follow the order of the reference, and lines of the same match share their mi:i number:
// in the first case, first and second both carry mi:i:0.
INSTANTIATE_TEST_SUITE_P(
    Examples, PafTable,
    testing::Values(
        PafCase{"one_line_per_further_file", {"tiny/reference.fa", "tiny/first.fa", "tiny/second.fa"}, 3, false, false,
                "first\t14\t2\t9\t+\treference\t15\t0\t7\t7\t7\t255\tmi:i:0\tcg:Z:7M\n"
                "second\t17\t2\t9\t+\treference\t15\t0\t7\t7\t7\t255\tmi:i:0\tcg:Z:7M\n"
                "first\t14\t9\t14\t+\treference\t15\t9\t14\t5\t5\t255\tmi:i:1\tcg:Z:5M\n"
                "second\t17\t11\t16\t+\treference\t15\t9\t14\t5\t5\t255\tmi:i:1\tcg:Z:5M\n"},
        PafCase{"reverse_strand", {"strands/reference.fa", "strands/inverted.fa"}, 3, true, false,
                "inverted\t27\t0\t8\t+\treference\t27\t0\t8\t8\t8\t255\tmi:i:0\tcg:Z:8M\n"
                "inverted\t27\t7\t21\t-\treference\t27\t7\t21\t14\t14\t255\tmi:i:1\tcg:Z:14M\n"
                "inverted\t27\t20\t27\t+\treference\t27\t20\t27\t7\t7\t255\tmi:i:2\tcg:Z:7M\n"},
        PafCase{"files_of_several_records_by_path", {"records/reference.fa", "records/draft.fa"}, 5, false, false,
                "{1}\t39\t0\t19\t+\t{0}\t46\t12\t31\t19\t19\t255\tmi:i:0\tcg:Z:19M\n"
                "{1}\t39\t19\t25\t+\t{0}\t46\t39\t45\t6\t6\t255\tmi:i:1\tcg:Z:6M\n"},
        PafCase{"records_named_and_measured", {"records/reference.fa", "records/draft.fa"}, 5, true, true,
                "contig1\t18\t0\t15\t+\tchr1\t40\t12\t27\t15\t15\t255\tmi:i:0\tcg:Z:15M\n"
                "contig3\t10\t0\t8\t-\tchr1\t40\t32\t40\t8\t8\t255\tmi:i:1\tcg:Z:8M\n"
                "contig2\t11\t0\t11\t-\tplasmid1\t11\t0\t11\t11\t11\t255\tmi:i:2\tcg:Z:11M\n"},
        PafCase{"reference_alone_has_none", {"tiny/reference.fa"}, 1, false, false, ""}),
    [](const testing::TestParamInfo<PafCase>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// Starts past 2^31 and 2^32 (a further genome of several G bases, on both
// strands) are written whole in the result line and in PAF.
TEST(LinesOfLongSequences, StartsPastFourGigabasesAreWrittenWhole)
{
    // The cast comes before the shift, as shifting a 32-bit int by 32 is undefined. The value is
    // 4294967303.
    const int64_t far = (int64_t(1) << 32) + 7;
    mum_table table;
    table.file_count = 3;
    table.sequences = {{"ref.fa", 1000, {}}, {"big.fa", 5'000'000'000, {}}, {"other.fa", 3'000'000'000, {}}};
    // One start per file, counted from 1; a negative sign marks the reverse strand.
    table.starts = {11, far, -(int64_t(1) << 31) - 3};
    table.lengths = {25};
    EXPECT_EQ(kavo::mum_line(table, 0), "11 4294967303 -2147483651 25");
    // PAF counts from 0 with an exclusive end, so start 11 with length 25 becomes 10 to 35. The
    // reverse start -2147483651 loses its sign to the strand column and becomes 2147483650 to
    // 2147483675.
    EXPECT_EQ(kavo::paf_lines(table, 0),
              "big.fa\t5000000000\t4294967302\t4294967327\t+\tref.fa\t1000\t10\t35\t25\t25\t255\tmi:i:0\tcg:Z:25M\n"
              "other.fa\t3000000000\t2147483650\t2147483675\t-\tref.fa\t1000\t10\t35\t25\t25\t255\tmi:i:0\tcg:Z:25M\n");
}

}  // namespace
