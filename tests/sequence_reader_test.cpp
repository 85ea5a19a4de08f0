#include "sequence_reader.h"

#include "Kavo.h"
#include "memory_blocks.h"
#include "test_files.h"

#include <gtest/gtest.h>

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
                check_inputs(1, std::vector<const char*>{"-"}.data());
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
        check_inputs(3, std::vector<const char*>{"-", good.c_str(), "-"}.data());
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
