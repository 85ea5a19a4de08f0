// BED lines and MUMmer's layout: the worked examples line for line, the same
// text from a table, a result file and a stream, and the layout's corners
// (names padded to the longest, reverse starts, numbers wider than 8).
#include "Kavo.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavo_test;

namespace {

// One row of the FormatTable suite: the example files and run settings that produce a result, and
// the exact text that result must have in the chosen format.
struct FormatCase {
    // Becomes the suffix of the generated test name, so it must be unique among the cases and hold
    // only letters, digits and underscores.
    const char* name;
    std::vector<std::string> files;  // under examples/
    int32_t min_length;
    // With both strands searched, a match on the reverse strand carries a negative start. A start
    // of -8 with length 14 in the inverted file becomes the BED span 7 to 21 with strand "-".
    bool both_strands;
    // When set, the names and starts in the output belong to the records inside a file, so BED
    // rows give a record name and a start for the other sequence, or two dots where it does not
    // hold the match.
    bool records;
    // At 0 the expected rows are those held by every file. At 2, matches missing from one of the
    // three tiny files appear too, with a dot for the absent start.
    int min_sequences;
    mum_format format;
    // Index into files, with 0 for the reference. It matters only for BED; table_text ignores it
    // for the mummer format.
    int bed_sequence;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. It makes a failing case print its name instead of a dump of the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTable : public testing::TestWithParam<FormatCase> {};

// Builds the text straight from a table in memory, giving expect_every_writer one of the forms it
// checks.
std::string table_text(const mum_table& table, mum_format format, int bed_sequence)
{
    if (format == mum_format::mummer)
        return kavo::mummer_text(table);
    std::string lines;
    // The row index is passed along because it is printed in the fourth column. A row the chosen
    // sequence does not hold adds nothing here, which leaves a gap in the numbers.
    for (size_t m = 0; m < table.size(); ++m)
        lines += kavo::bed_line(table, m, bed_sequence);
    return lines;
}

TEST_P(FormatTable, LinesAsShownAndTheSameFromEveryWriter)
{
    const FormatCase& c = GetParam();
    mum_run_options options;
    options.both_strands = c.both_strands;
    options.records = c.records;
    options.min_sequences = c.min_sequences;
    options.format = c.format;
    options.bed_sequence = c.bed_sequence;
    // The format and sequence reach the check twice, through options and through the lambda, and
    // both must come from the same case or the texts would differ.
    expect_every_writer(example_paths(c.files), c.min_length, options, c.expected,
                        [&](const mum_table& table) { return table_text(table, c.format, c.bed_sequence); });
}

// The order is significant: the reference comes first, and bed_sequence 2 therefore selects
// second.fa.
const std::vector<std::string> tiny = {"tiny/reference.fa", "tiny/first.fa", "tiny/second.fa"};
const std::vector<std::string> strands = {"strands/reference.fa", "strands/inverted.fa"};
const std::vector<std::string> records = {"records/reference.fa", "records/draft.fa"};

// BED spans are zero-based and half-open, while the trailing columns keep one-based starts. In the
// first case a match of length 7 at reference start 1 gives 0 to 7, followed by start 3 in each of
// the other two files.
INSTANTIATE_TEST_SUITE_P(
    Examples, FormatTable,
    testing::Values(
        FormatCase{"bed_plain", tiny, 3, false, false, 0, mum_format::bed, 0,
                   "reference\t0\t7\t0\t0\t+\t3\t3\n"
                   "reference\t9\t14\t1\t0\t+\t10\t12\n"},
        FormatCase{"bed_of_a_further_file", tiny, 3, false, false, 0, mum_format::bed, 2,
                   "second\t2\t9\t0\t0\t+\t1\t3\n"
                   "second\t11\t16\t1\t0\t+\t10\t10\n"},
        // The reverse MUM lies from 7 to 21 on the inverted file's forward strand.
        FormatCase{"bed_reverse_strand", strands, 3, true, false, 0, mum_format::bed, 1,
                   "inverted\t0\t8\t0\t0\t+\t1\n"
                   "inverted\t7\t21\t1\t0\t-\t8\n"
                   "inverted\t20\t27\t2\t0\t+\t21\n"},
        FormatCase{"bed_reference_keeps_negative_starts", strands, 3, true, false, 0, mum_format::bed, 0,
                   "reference\t0\t8\t0\t0\t+\t1\n"
                   "reference\t7\t21\t1\t0\t+\t-8\n"
                   "reference\t20\t27\t2\t0\t+\t21\n"},
        FormatCase{"bed_records_named", records, 5, true, true, 0, mum_format::bed, 1,
                   "contig1\t0\t15\t0\t0\t+\tchr1\t13\n"
                   "contig3\t0\t8\t1\t0\t-\tchr1\t33\n"
                   "contig2\t0\t11\t2\t0\t-\tplasmid1\t1\n"},
        // Rows 0 and 2 are not held by the second file: no line, and the row numbers stay the result's.
        FormatCase{"bed_not_held_gives_no_line", tiny, 3, false, false, 2, mum_format::bed, 1,
                   "first\t2\t9\t1\t0\t+\t1\t3\n"
                   "first\t8\t14\t2\t0\t+\t9\t.\n"
                   "first\t9\t14\t4\t0\t+\t10\t12\n"},
        FormatCase{"bed_records_not_held", records, 5, false, true, 1, mum_format::bed, 0,
                   "chr1\t0\t27\t0\t0\t+\t.\t.\n"
                   "chr1\t12\t27\t1\t0\t+\tcontig1\t1\n"
                   "chr1\t32\t40\t2\t0\t+\t.\t.\n"
                   "plasmid1\t0\t11\t3\t0\t+\t.\t.\n"
                   "plasmid1\t4\t10\t4\t0\t+\tcontig2\t2\n"},
        FormatCase{"mummer_pair", strands, 5, false, false, 0, mum_format::mummer, 0,
                   "> inverted\n"
                   "       1         1         8\n"
                   "      21        21         7\n"},
        // MUMmer counts a reverse start on the query's reverse complement: 27 - 8 - 14 + 2 = 7.
        FormatCase{"mummer_reverse_section", strands, 5, true, false, 0, mum_format::mummer, 0,
                   "> inverted\n"
                   "       1         1         8\n"
                   "      21        21         7\n"
                   "> inverted Reverse\n"
                   "       8         7        14\n"},
        // Every query record has its sections, empty ones too; reference names padded to the longest.
        FormatCase{"mummer_records", records, 5, true, true, 0, mum_format::mummer, 0,
                   "> contig1\n"
                   "  chr1            13         1        15\n"
                   "> contig1 Reverse\n"
                   "> contig2\n"
                   "> contig2 Reverse\n"
                   "  plasmid1         1         1        11\n"
                   "> contig3\n"
                   "> contig3 Reverse\n"
                   "  chr1            33         3         8\n"},
        FormatCase{"mummer_section_per_further_file", tiny, 3, false, false, 2, mum_format::mummer, 0,
                   "> first\n"
                   "       1         3         7\n"
                   "       9         9         6\n"
                   "      10        10         5\n"
                   "> second\n"
                   "       1         3         8\n"
                   "       1         3         7\n"
                   "      10        12         6\n"
                   "      10        12         5\n"},
        FormatCase{"mummer_reference_alone", {"tiny/reference.fa"}, 1, false, false, 0, mum_format::mummer, 0, ""}),
    [](const testing::TestParamInfo<FormatCase>& param) { return std::string(param.param.name); });

// A hand-made table for what the examples do not reach: a query section in
// reference order though its starts go down, a reference record of one
// letter padded to a long name, and numbers wider than MUMmer's 8 columns.
TEST(MummerLayout, OrderPaddingAndWideNumbers)
{
    mum_table table;
    table.file_count = 2;
    table.both_strands = true;
    // The query record's length is needed to turn its reverse start into MUMmer's count, and at
    // five billion it does not fit in 32 bits.
    table.sequences = {{"ref.fa", 0, {{"a", 100}, {"long_record_name", 2'000'000'000}}},
                       {"q.fa", 0, {{"q1", 5'000'000'000}}}};
    // Two starts per row, reference first: (5, 900), (7, 3) and (1234567890, -4000000000). The
    // negative one puts the last row in the Reverse section.
    table.starts = {5, 900, 7, 3, 1'234'567'890, -4'000'000'000};
    table.lengths = {20, 30, 40};
    // Runs parallel to starts, one record index for each. Only the last row's reference start lies
    // in record 1, long_record_name.
    table.records = {0, 0, 0, 0, 1, 0};
    // The reverse start comes out as 5000000000 - 4000000000 - 40 + 2 = 999999962. Numbers wider
    // than 8 digits push the line out, and the two spaces before each column still keep them
    // apart.
    EXPECT_EQ(kavo::mummer_text(table), "> q1\n"
                                  "  a                        5       900        20\n"
                                  "  a                        7         3        30\n"
                                  "> q1 Reverse\n"
                                  "  long_record_name  1234567890  999999962        40\n");
}

TEST(BedLines, SequenceOutsideTheTableIsRefused)
{
    mum_table table;
    table.file_count = 2;
    // No rows are filled in, so the refusal has to come from the sequence number alone.
    table.sequences = {{"ref.fa", 100, {}}, {"q.fa", 100, {}}};
    const std::string result = (scratch_dir() / "bed-refused").string();
    // The nearest values on either side of the valid range, which is 0 to 1 for two files.
    for (int sequence : {-1, 2}) {
        try {
            kavo::write_mum_table(table, result.c_str(), mum_format::bed, sequence);
            ADD_FAILURE() << "sequence " << sequence << " was taken";
        } catch (const kavo_failure& failure) {
            EXPECT_EQ(failure.kind, kavo_failure_kind::invalid_setting);
            // An ASSERT, because the next line dereferences reason and must not run when it is
            // empty.
            ASSERT_TRUE(failure.reason);
            EXPECT_NE(failure.reason->find("give 0 for the reference, or 1 to 1"), std::string::npos) << *failure.reason;
        }
    }
}

}  // namespace
