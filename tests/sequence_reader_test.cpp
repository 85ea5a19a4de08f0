#include "sequence_reader.h"

#include "Kavo.h"
#include "memory_blocks.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <zlib.h>

using namespace kavo::detail;

using namespace kavo_test;

namespace {

struct ReadResult {
    std::string codes;  // the codes, the terminator and the extra 0
    int64_t length;
};

ReadResult read_codes(const std::string& path)
{
    int64_t length = -1;
    heap_block<unsigned char> text(read_sequence(path.c_str(), &length));
    return ReadResult{std::string(reinterpret_cast<char*>(text.get()), size_t(length) + 2), length};
}

std::string codes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    s.push_back(0);
    s.push_back(0);
    return s;
}

struct ReaderCase {
    const char* name;
    std::string input;
    std::string expected;
};

std::string repeat(const std::string& piece, int times)
{
    std::string s;
    while (times-- > 0)
        s += piece;
    return s;
}

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderTable : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, KeepsOnlyNucleotides)
{
    const ReaderCase& c = GetParam();
    ReadResult got = read_codes(write_file(std::string("reader-") + c.name, c.input));
    EXPECT_EQ(got.length, int(c.expected.size()) - 2);
    EXPECT_EQ(got.codes, c.expected);
}

const std::string long_line = repeat("ACGT", 300);  // 1200 letters: several 512-byte blocks
const std::string long_codes = [] {
    std::string s;
    for (int i = 0; i < 300; ++i)
        s += std::string{1, 2, 3, 4};
    return s + std::string(2, '\0');
}();

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReaderTable,
    testing::Values(
        ReaderCase{"line", "ACGT\n", codes({1, 2, 3, 4})},
        ReaderCase{"no_line_feed", "ACGT", codes({1, 2, 3, 4})},
        ReaderCase{"lower_case_and_u", "acgtu", codes({1, 2, 3, 4, 4})},
        ReaderCase{"upper_u", "UuTt", codes({4, 4, 4, 4})},
        ReaderCase{"iupac_digits_blanks", "ACNNGT-RYKM 12 \tT\n", codes({1, 2, 3, 4, 4})},
        ReaderCase{"two_records", ">hdr ACGT\nAC\n>second\nGT\n", codes({1, 2, 3, 4})},
        ReaderCase{"header_mid_line", "AC>GT\nTT\n", codes({1, 2, 4, 4})},
        ReaderCase{"nul_outside_header", std::string("AC\0GT", 5), codes({1, 2})},
        ReaderCase{"nul_ends_header", std::string(">he\0ACG\nTT\n", 11), codes({1, 2, 3, 4, 4})},
        ReaderCase{"ctrl_z_ends_data", "AC\x1AGT", codes({1, 2})},
        ReaderCase{"ctrl_z_in_header", ">h\x1A\nACGT", codes({})},
        ReaderCase{"crlf", ">h\r\nAC\r\nGT\r\n", codes({1, 2, 3, 4})},
        ReaderCase{"high_bytes", "\xC1" "CGT\xFF\x80", codes({2, 3, 4})},
        ReaderCase{"empty", "", codes({})},
        ReaderCase{"line_feeds_only", "\n\n\n", codes({})},
        ReaderCase{"header_only", ">only a header\n", codes({})},
        ReaderCase{"header_only_no_line_feed", ">only a header", codes({})},
        ReaderCase{"long_file", long_line + "\n", long_codes},
        ReaderCase{"long_header", ">" + repeat("ACGT", 200) + "\n" + long_line, long_codes},
        ReaderCase{"all_letters_fill_buffer", long_line, long_codes}),
    [](const testing::TestParamInfo<ReaderCase>& param) { return std::string(param.param.name); });

void expect_failure(const std::string& path, const char* message)
{
    try {
        read_codes(path);
        ADD_FAILURE() << "no failure for " << path;
    } catch (const kavo_failure& failure) {
        EXPECT_STREQ(failure.what(), message);
        EXPECT_EQ(failure.path, path);
    }
}

TEST(ReaderFailures, MissingFileAndDirectoryCannotBeOpened)
{
    expect_failure((scratch_dir() / "no-such-file").string(), kavo_message::cannot_open_input);
    expect_failure(scratch_dir().string(), kavo_message::cannot_open_input);
}

TEST(ReaderFailures, ReadErrorIsNotTheEndOfTheFile)
{
    // Reading this process's memory at address 0 fails with EIO.
    expect_failure("/proc/self/mem", "I can't read the input file\n");
}

// A file of 2 GiB or more is read like any other (here all zeros, the end of
// the data at once), not refused for its size.
TEST(ReaderStreams, FileOfTwoGibibytesIsNotRefused)
{
    const std::string path = write_file("huge-sparse", "");
    ASSERT_EQ(truncate(path.c_str(), (off_t{1} << 31) + 5), 0);
    EXPECT_EQ(read_codes(path).length, 0);
    unlink(path.c_str());
}

// A pipe has no size: the buffer has to grow while the data arrives.
TEST(ReaderStreams, PipeLargerThanFirstBufferIsReadWhole)
{
    std::string fifo = (scratch_dir() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string data = ">stream\n" + repeat(long_line + "\n", 200);  // 240,000 letters
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        for (size_t done = 0; fd >= 0 && done < data.size();) {
            ssize_t n = write(fd, data.data() + done, data.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        close(fd);
    });
    ReadResult got = read_codes(fifo);
    writer.join();
    ASSERT_EQ(got.length, 240000);
    EXPECT_EQ(got.codes.substr(0, 8), std::string({1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(got.codes.substr(got.codes.size() - 3), std::string({4, 0, 0}));
}

TEST(ReaderState, NothingLeaksFromOneFileIntoTheNext)
{
    // The first file ends on a NUL with bytes still in the block buffer.
    ReadResult first = read_codes(write_file("first", std::string("AC\0GGGG", 7)));
    ReadResult second = read_codes(write_file("second", "TT"));
    EXPECT_EQ(first.codes, codes({1, 2}));
    EXPECT_EQ(second.codes, codes({4, 4}));
}

}  // namespace

namespace {

TEST(ReaderCompressed, GzipFileReadsAsItsContent)
{
    const std::string fasta = ">chr\n" + repeat("ACGTTGCA\n", 5000) + ">plasmid\nNNACGU\n";
    ReadResult plain = read_codes(write_file("plain.fa", fasta));
    ReadResult packed = read_codes(gzip_file("packed.fa.gz", fasta));
    EXPECT_EQ(packed.length, 40004);
    EXPECT_EQ(packed.codes, plain.codes);
    // Concatenated members, as from `cat a.gz b.gz`, read as one text.
    std::string both = read_file(gzip_file("a.gz", ">a\nAC\n")) + read_file(gzip_file("b.gz", ">b\nGT\n"));
    EXPECT_EQ(read_codes(write_file("both.gz", both)).codes, codes({1, 2, 3, 4}));
}

TEST(ReaderCompressed, OtherCompressionFormatsAreRefused)
{
    for (const std::string& head : {std::string("BZh91AY&SY\x8b\xca", 12), std::string("\xFD" "7zXZ\0\0\x04", 8),
                                    std::string("\x28\xB5\x2F\xFD\x24\x1b", 6)})
        expect_failure(write_file("other-compression", head),
                       "I can't read this compressed format: only gzip is supported\n");
    // A sequence that merely begins like one of them is still a sequence.
    EXPECT_EQ(read_codes(write_file("bz-like", "BZhACGT")).codes, codes({1, 2, 3, 4}));
}

TEST(ReaderCompressed, DamagedOrTruncatedFileIsAFailure)
{
    std::string packed = read_file(gzip_file("whole.gz", ">chr\n" + repeat("ACGTTGCA\n", 5000)));
    std::string damaged = packed;
    for (size_t k = 20; k < 60; ++k)
        damaged[k] = char(~damaged[k]);
    expect_failure(write_file("damaged.gz", damaged), kavo_message::cannot_decompress_input);
    expect_failure(write_file("truncated.gz", packed.substr(0, packed.size() / 2)),
                   kavo_message::cannot_decompress_input);
}

}  // namespace

namespace {

// Runs read with the process's standard input taken from fd (closed here),
// then puts the real standard input back.
template <class Read>
void with_standard_input(int fd, Read read)
{
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    dup2(fd, STDIN_FILENO);
    close(fd);
    read();
    dup2(saved, STDIN_FILENO);
    close(saved);
}

// A pipe whose other end a thread fills with bytes and closes.
int pipe_of(const std::string& bytes, std::thread& writer)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    writer = std::thread([bytes, in = ends[1]] {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(in, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        close(in);
    });
    return ends[0];
}

// "-" reads standard input: a redirected file, a pipe, gzip through a pipe. The
// check before the run consumes nothing, and the process's own descriptor stays open.
TEST(ReaderStreams, DashIsStandardInputCheckedWithoutConsumingIt)
{
    const std::string fasta = ">chr\n" + repeat("ACGTTGCA\n", 5000) + ">plasmid\nNNACGU\n";
    const ReadResult expected = read_codes(write_file("stdin-plain.fa", fasta));
    const std::string packed = read_file(gzip_file("stdin-packed.gz", fasta));
    for (const std::string& bytes : {fasta, packed}) {
        for (bool piped : {false, true}) {
            SCOPED_TRACE(std::string(piped ? "pipe" : "file") + (bytes == fasta ? "" : ", gzip"));
            std::thread writer;
            const int fd = piped ? pipe_of(bytes, writer) : open(write_file("stdin-file", bytes).c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            with_standard_input(fd, [&] {
                check_input_file("-");
                kavo::check_inputs(1, std::vector<const char*>{"-"}.data());
                EXPECT_EQ(read_codes("-").codes, expected.codes);
                EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
            });
            if (writer.joinable())
                writer.join();
        }
    }
}

TEST(ReaderStreams, StandardInputGivenTwiceIsRefusedBeforeReading)
{
    const std::string good = write_file("twice-good", "ACGT");
    try {
        kavo::check_inputs(3, std::vector<const char*>{"-", good.c_str(), "-"}.data());
        ADD_FAILURE() << "no failure";
    } catch (const kavo_failure& failure) {
        EXPECT_EQ(failure.kind, kavo_failure_kind::cannot_open_input);
        EXPECT_EQ(failure.path, "-");
    }
}

// A header without a first word names its record after its place, so that no
// result line has an empty column; data before any header is named after the
// file, "stdin" for standard input.
TEST(ReaderRecords, EveryRecordHasANameWithoutBlanks)
{
    record_layout layout;
    int64_t length = 0;
    const std::string path = write_file("names.fa", "ACGT\n> x\nAC\n>\nGT\n>named here\nAA\n>\tTT\n");
    heap_block<unsigned char> text(read_records(path.c_str(), &length, 5, &layout));
    std::vector<std::string> names;
    for (const auto& record : layout.records)
        names.push_back(record.name);
    EXPECT_EQ(names, (std::vector<std::string>{"names.fa", "unnamed_2", "unnamed_3", "named", "unnamed_5"}));

    std::thread writer;
    with_standard_input(pipe_of("ACGT\n", writer), [&] {
        heap_block<unsigned char> piped(read_records("-", &length, 5, &layout));
        ASSERT_EQ(layout.records.size(), 1u);
        EXPECT_EQ(layout.records[0].name, "stdin");
    });
    writer.join();
}

}  // namespace

namespace {

// A file read with its checks, joined or as records: the codes (the
// terminator and the extra 0 too) and the warnings, each as "KIND OFFSET:
// TEXT" with the file's name left out of TEXT.
struct CheckedRead {
    std::string codes;
    std::vector<std::string> warnings;
};

CheckedRead read_checked(const std::string& path, bool records, const std::string& name)
{
    read_checks checks;
    int64_t length = -1;
    record_layout layout;
    heap_block<unsigned char> text(records ? read_records(path.c_str(), &length, 5, &layout, &checks)
                                           : read_sequence(path.c_str(), &length, nullptr, &checks));
    CheckedRead read{std::string(reinterpret_cast<char*>(text.get()), size_t(length) + 2), {}};
    for (const mum_warning& warning : checks.warnings) {
        EXPECT_EQ(warning.text.rfind(name + ": ", 0), 0u) << warning.text;
        EXPECT_EQ(warning.file, 0);
        read.warnings.push_back(std::string(warning_kind_name(warning.kind)) + " " + std::to_string(warning.offset) + ": " +
                                warning.text.substr(std::min(warning.text.size(), name.size() + 2)));
    }
    return read;
}

// Letters as codes, as read_codes gives them (X: the separator of records).
std::string letter_codes(const std::string& letters)
{
    return encode(letters).substr(0, letters.size() + 2);
}

std::vector<std::string> warned(const std::string& warning)
{
    return warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{warning};
}

// What each file reads as, joined and as records (the sequences as they were
// before any warning was given), and the warning each read gives, if any.
struct WarningCase {
    const char* name;
    std::string bytes;    // the file as written
    std::string joined;   // letters read by read_sequence
    std::string records;  // letters read by read_records
    std::string joined_warning;
    std::string records_warning;
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class ReaderWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(ReaderWarnings, TellWhatWasNotReadAndKeepTheSequence)
{
    const WarningCase& c = GetParam();
    const std::string path = write_file(std::string("warn-") + c.name, c.bytes);
    const CheckedRead joined = read_checked(path, false, path);
    EXPECT_EQ(joined.codes, letter_codes(c.joined));
    EXPECT_EQ(joined.warnings, warned(c.joined_warning));
    const CheckedRead records = read_checked(path, true, path);
    EXPECT_EQ(records.codes, letter_codes(c.records));
    EXPECT_EQ(records.warnings, warned(c.records_warning));
    // Without checks the read is the same.
    EXPECT_EQ(read_codes(path).codes, joined.codes);
}

const std::string first_block = repeat("A", (1 << 16) - 1);  // a Ctrl-Z after it is the read's first block's last byte
const std::string packed_acgt = gzip_bytes(">a\nACGT\n");
const std::string nul_warning = "data_ended_early 2: a byte 0 (0x00) at offset 2 ends this file's data; "
                                "the 2 bytes after it are not read";
const std::string ctrl_z_warning = "data_ended_early 2: a Ctrl-Z byte (0x1A) at offset 2 ends this file's data; "
                                   "the 2 bytes after it are not read";
std::string after_gzip_warning(size_t bytes)
{
    return "data_after_gzip " + std::to_string(packed_acgt.size()) + ": its gzip data ends at offset " +
           std::to_string(packed_acgt.size()) + " of the file, and bytes that are not gzip follow; the " +
           std::to_string(bytes) + " bytes from there on are not read";
}
const std::string shared_names = "duplicate_record_names 0: 5 records share 2 names (dup, b); their result lines "
                                 "cannot be told apart: give each record a name of its own";

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReaderWarnings,
    testing::Values(
        WarningCase{"nul_in_sequence", std::string("AC\0GT", 5), "AC", "AC", nul_warning, nul_warning},
        WarningCase{"ctrl_z_in_sequence", "AC\x1AGT", "AC", "AC", ctrl_z_warning, ctrl_z_warning},
        WarningCase{"ctrl_z_in_header", ">h\x1A\nACGT", "", "",
                    "data_ended_early 2: a Ctrl-Z byte (0x1A) at offset 2 ends this file's data; "
                    "the 5 bytes after it are not read",
                    "data_ended_early 2: a Ctrl-Z byte (0x1A) at offset 2 ends this file's data; "
                    "the 5 bytes after it are not read"},
        // Joined, a byte 0 ends a header alone; as records it ends the data, as it always has.
        WarningCase{"nul_in_header", std::string(">he\0ACG\nTT\n", 11), "ACGTT", "", "",
                    "data_ended_early 3: a byte 0 (0x00) at offset 3 ends this file's data; "
                    "the 7 bytes after it are not read"},
        WarningCase{"ctrl_z_at_the_end", ">h\nACGT\n\x1A", "ACGT", "ACGT", "", ""},
        WarningCase{"nul_at_the_end", std::string(">h\nACGT\n\0", 9), "ACGT", "ACGT", "", ""},
        WarningCase{"ctrl_z_ends_a_block", first_block + "\x1A" + "CGT", first_block, first_block,
                    "data_ended_early 65535: a Ctrl-Z byte (0x1A) at offset 65535 ends this file's data; "
                    "the 3 bytes after it are not read",
                    "data_ended_early 65535: a Ctrl-Z byte (0x1A) at offset 65535 ends this file's data; "
                    "the 3 bytes after it are not read"},
        WarningCase{"ctrl_z_ends_a_block_and_the_file", first_block + "\x1A", first_block, first_block, "", ""},
        WarningCase{"gzip_ctrl_z", gzip_bytes(">a\nAC\x1AGT\n"), "AC", "AC",
                    "data_ended_early 5: a Ctrl-Z byte (0x1A) at offset 5 of its decompressed text ends this "
                    "file's data; what follows is not read",
                    "data_ended_early 5: a Ctrl-Z byte (0x1A) at offset 5 of its decompressed text ends this "
                    "file's data; what follows is not read"},
        WarningCase{"gzip_ctrl_z_at_the_end", gzip_bytes(">a\nACGT\x1A"), "ACGT", "ACGT", "", ""},
        WarningCase{"gzip_then_text", packed_acgt + ">b\nGG\n", "ACGT", "ACGT", after_gzip_warning(6),
                    after_gzip_warning(6)},
        WarningCase{"gzip_then_zeros", packed_acgt + std::string(3, '\0'), "ACGT", "ACGT", after_gzip_warning(3),
                    after_gzip_warning(3)},
        WarningCase{"gzip_then_one_magic_byte", packed_acgt + "\x1f", "ACGT", "ACGT", after_gzip_warning(1),
                    after_gzip_warning(1)},
        WarningCase{"two_gzip_members", packed_acgt + gzip_bytes(">b\nGG\n"), "ACGTGG", "ACGTXGG", "", ""},
        WarningCase{"duplicate_names", ">dup x\nAC\n>dup\nGT\n>b\nA\n>c\nC\n>b\nG\n>dup\nT\n", "ACGTACGT",
                    "ACXGTXAXCXGXT", "", shared_names},
        WarningCase{"duplicate_of_a_made_name", ">\nAC\n>unnamed_1\nGT\n", "ACGT", "ACXGT", "",
                    "duplicate_record_names 0: 2 records share one name (unnamed_1); their result lines cannot be "
                    "told apart: give each record a name of its own"},
        WarningCase{"many_duplicate_names", repeat(">a\nA\n>b\nA\n>c\nA\n>d\nA\n>e\nA\n>f\nA\n", 2),
                    repeat("A", 12), "AXAXAXAXAXAXAXAXAXAXAXA", "",
                    "duplicate_record_names 0: 12 records share 6 names (a, b, c, d, e, ...); their result lines "
                    "cannot be told apart: give each record a name of its own"}),
    [](const testing::TestParamInfo<WarningCase>& param) { return std::string(param.param.name); });

// Through a pipe the size is not known: the warning says what follows is not
// read, without a count, and names standard input.
TEST(ReaderWarnings, ThroughAPipeWhatFollowsIsNotCounted)
{
    struct PipeCase {
        std::string bytes;
        std::string codes;
        std::string warning;
    };
    for (const PipeCase& c :
         {PipeCase{"AC\x1AGT", "AC",
                   "data_ended_early 2: a Ctrl-Z byte (0x1A) at offset 2 ends this file's data; what follows is "
                   "not read"},
          PipeCase{packed_acgt + "GG\n", "ACGT",
                   "data_after_gzip " + std::to_string(packed_acgt.size()) + ": its gzip data ends at offset " +
                       std::to_string(packed_acgt.size()) +
                       " of the file, and bytes that are not gzip follow; what follows is not read"}}) {
        std::thread writer;
        with_standard_input(pipe_of(c.bytes, writer), [&] {
            const CheckedRead read = read_checked("-", false, "standard input");
            EXPECT_EQ(read.codes, letter_codes(c.codes));
            EXPECT_EQ(read.warnings, warned(c.warning));
        });
        writer.join();
    }
}

// The sequence stops as soon as it would pass its memory limit, naming the
// file, with what the whole would take when the file's size tells; one within
// the limit, or a large file of little sequence, is read.
TEST(ReaderMemory, SequencePastTheLimitStopsTheRead)
{
    const uint64_t mib = 1 << 20;
    struct LimitCase {
        const char* name;
        std::string bytes;
        bool sparse_gib;  // a sparse file of 1 GiB instead: no sequence at all
        uint64_t limit;
        std::string refusal;  // "" when read; else what() after "Not enough memory: the sequence of PATH "
    };
    const std::string advice = "Free memory, give a larger --max-memory, or a smaller file (a compressed file or a "
                               "stream may hold far more than its size suggests).\n";
    const std::string bomb = gzip_bytes(repeat("A", 1 << 20), 200);  // 200 MiB of A in about 200 KB
    for (const LimitCase& c :
         {LimitCase{"plain", repeat("ACGT", 3 << 18), false, mib, "needs about 3 MiB, and 1 MiB are available. "},
          LimitCase{"bomb", bomb, false, 4 * mib, "needs about 200 MiB, and 4 MiB are available. "},
          LimitCase{"exactly_at_the_limit", repeat("A", int(mib) - int(sequence_tail)), false, mib, ""},
          LimitCase{"one_base_past_the_limit", repeat("A", int(mib) - int(sequence_tail) + 1), false, mib,
                    "needs more than the 1 MiB available. "},
          LimitCase{"sparse_file_larger_than_the_limit", "", true, mib, ""}}) {
        SCOPED_TRACE(c.name);
        const std::string path = write_file(std::string("limit-") + c.name, c.bytes);
        if (c.sparse_gib) {
            ASSERT_EQ(truncate(path.c_str(), off_t{1} << 30), 0);
        }
        for (bool records : {false, true}) {
            read_checks checks;
            checks.memory_limit = c.limit;
            int64_t length = 0;
            record_layout layout;
            try {
                heap_block<unsigned char> text(records ? read_records(path.c_str(), &length, 5, &layout, &checks)
                                                       : read_sequence(path.c_str(), &length, nullptr, &checks));
                EXPECT_EQ(c.refusal, "") << "read " << length << " bases";
            } catch (const kavo_failure& failure) {
                EXPECT_EQ(failure.kind, kavo_failure_kind::not_enough_memory);
                EXPECT_EQ(failure.path, path);
                EXPECT_EQ(failure.what(), "Not enough memory: the sequence of " + path + " " + c.refusal + advice);
            }
        }
        unlink(path.c_str());
    }
    // A stream's size is not known: only that it needs more. The read stops
    // with the writer's bytes unread, which would end this process by SIGPIPE.
    const auto earlier_handler = signal(SIGPIPE, SIG_IGN);
    std::thread writer;
    with_standard_input(pipe_of(bomb, writer), [&] {
        read_checks checks;
        checks.memory_limit = 4 * mib;
        int64_t length = 0;
        try {
            free(read_sequence("-", &length, nullptr, &checks));
            ADD_FAILURE() << "no failure";
        } catch (const kavo_failure& failure) {
            EXPECT_EQ(failure.kind, kavo_failure_kind::not_enough_memory);
            EXPECT_EQ(failure.what(), "Not enough memory: the sequence of standard input needs more than the 4 MiB "
                                      "available. " + advice);
        }
    });
    writer.join();
    signal(SIGPIPE, earlier_handler);
}

// The memory estimate takes a gzip file's text at the size its trailer states.
TEST(ReaderMemory, ExpectedTextOfPlainAndGzipFiles)
{
    const std::string text = ">a\n" + repeat("ACGTTGCA", 10000) + "\n";
    EXPECT_EQ(expected_text_bytes(write_file("expected.fa", text).c_str()), text.size());
    const std::string packed = gzip_bytes(text);
    EXPECT_EQ(expected_text_bytes(write_file("expected.fa.gz", packed).c_str()), text.size());
    // Two members: the trailer states the last one's text alone, less than the file.
    const std::string two = packed + gzip_bytes("A");
    EXPECT_EQ(expected_text_bytes(write_file("expected-two.gz", two).c_str()), 4 * two.size());
    EXPECT_EQ(expected_text_bytes((scratch_dir() / "expected-missing").c_str()), 0u);
}

}  // namespace
