// libFuzzer target: read_sequence on arbitrary file contents, plain or gzip.
//
// The input is written to a file and read. The result is checked against a
// model of the reading rules applied to the text zlib gives for the file (its
// bytes, or what they decompress to):
//   - codes 1 to 4 only, one per A/C/G/T/U letter in either case, in order;
//   - a header runs from '>' to the next line feed or byte 0;
//   - a byte 0 outside a header, a Ctrl-Z, or the end of the text ends the data;
//   - the terminator, the extra 0 and the padding after the codes are zero;
//   - a file zlib cannot read to the end of the data is a failure, never a
//     shortened sequence.
#include "Kavo.h"
#include "sequence_reader.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace kavo::detail;

namespace {

const std::string& scratch_file()
{
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/kavo-fuzz-reader-" + std::to_string(getpid());
        std::atexit([] { unlink(scratch_file().c_str()); });
        return p;
    }();
    return path;
}

void write_file(const std::string& path, const uint8_t* data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += size_t(n);
    }
    close(fd);
}

unsigned char code_of(unsigned char c)
{
    switch (c) {
    case 'A': case 'a': return 1;
    case 'C': case 'c': return 2;
    case 'G': case 'g': return 3;
    case 'T': case 't': case 'U': case 'u': return 4;
    default: return 0;
    }
}

// The reading rules over the text, fed one byte at a time.
struct Model {
    std::string codes;
    bool in_header = false;
    bool ended = false;
    void feed(unsigned char c)
    {
        if (ended)
            return;
        if (c == 0x1A) {
            ended = true;
        } else if (in_header) {
            in_header = c != '\n' && c != 0;
        } else if (c == 0) {
            ended = true;
        } else if (c == '>') {
            in_header = true;
        } else if (unsigned char code = code_of(c)) {
            codes.push_back(char(code));
        }
    }
};

[[noreturn]] void finding(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "fuzz_reader: %s %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

// bzip2, xz and zstd files are refused by their first six bytes.
bool other_compression(const uint8_t* data, size_t size)
{
    if (size < 6)
        return false;
    const bool bzip2 = data[0] == 'B' && data[1] == 'Z' && data[2] == 'h' && data[3] >= '1' && data[3] <= '9';
    const bool xz = std::memcmp(data, "\xFD" "7zXZ\0", 6) == 0;
    const bool zstd = std::memcmp(data, "\x28\xB5\x2F\xFD", 4) == 0;
    return bzip2 || xz || zstd;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = scratch_file();
    write_file(path, data, size);

    if (other_compression(data, size)) {
        try {
            int64_t length = -1;
            free(read_sequence(path.c_str(), &length));
            finding("read a file compressed in another format");
        } catch (const kavo_failure& failure) {
            if (std::string(failure.what()) != "I can't read this compressed format: only gzip is supported\n")
                finding("unexpected message:", failure.what());
        }
        return 0;
    }

    // The text zlib gives, one byte per call, so that as much as it can decode
    // before a damaged part is seen.
    Model model;
    bool readable = true;
    size_t text_size = 0;
    if (gzFile text = gzopen(path.c_str(), "rb")) {
        unsigned char c;
        int got;
        while ((got = gzread(text, &c, 1)) == 1) {
            ++text_size;
            model.feed(c);
        }
        int error = Z_OK;
        gzerror(text, &error);
        readable = got == 0 && error == Z_OK;
        gzclose(text);
    } else {
        finding("gzopen failed on the scratch file");
    }
    if (!model.ended && readable)
        model.ended = true;  // the end of the text

    int64_t length = -1;
    unsigned char* codes = nullptr;
    try {
        codes = read_sequence(path.c_str(), &length);
    } catch (const kavo_failure& failure) {
        // Only a damaged compressed file may fail here. The reader reads in
        // blocks and zlib drops a block it could not finish, so when the data
        // ended within the last part zlib decoded, a failure is allowed too.
        if (readable)
            finding("failed on a readable file:", failure.what());
        if (std::string(failure.what()) != "I can't decompress the input file\n")
            finding("unexpected message:", failure.what());
        if (failure.kind != kavo_failure_kind::cannot_decompress_input || failure.path != path)
            finding("unexpected kind or path");
        return 0;
    }
    if (!model.ended)
        finding("a sequence from a file that cannot be read to the end of its data");
    if (length < 0 || size_t(length) > text_size)
        finding("length out of range:", std::to_string(length));
    for (int64_t i = 0; i < length; ++i)
        if (codes[i] < 1 || codes[i] > 4)
            finding("code out of range at", std::to_string(i));
    for (int i = 0; i < 2 + sequence_padding; ++i)
        if (codes[length + i] != 0)
            finding("non-zero byte after the codes at", std::to_string(length + i));
    if (std::string(reinterpret_cast<char*>(codes), size_t(length)) != model.codes)
        finding("codes differ from the model; length", std::to_string(length) + " vs " +
                                                           std::to_string(model.codes.size()));
    std::free(codes);
    return 0;
}
