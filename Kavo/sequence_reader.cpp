#include "sequence_reader.h"

#include "Kavo.h"
#include "memory_blocks.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

const unsigned char base_code[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,  // @ A B C D E F G ...
    0, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // P Q R S T U ...
    0, 1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,  // ` a b c d e f g ...
    0, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // p q r s t u ...
};

namespace {

constexpr char ctrl_z = 0x1A;
constexpr int32_t trailing_zeros = 2 + sequence_padding;  // terminator, extra 0, padding
constexpr int32_t size_limit = INT32_MAX - trailing_zeros;  // lengths are signed 32-bit
constexpr int32_t stream_capacity = 1 << 16;   // first buffer for input of unknown size
constexpr const char* too_large = "The input file is too large: the limit is just under 2 GiB\n";

// Compressed formats other than gzip would otherwise be read as text and give
// an empty or meaningless sequence without a word.
bool other_compression(int fd)
{
    unsigned char head[6] = {};
    if (pread(fd, head, sizeof head, 0) != ssize_t(sizeof head))
        return false;
    const bool bzip2 = head[0] == 'B' && head[1] == 'Z' && head[2] == 'h' && head[3] >= '1' && head[3] <= '9';
    const bool xz = std::memcmp(head, "\xFD" "7zXZ\0", 6) == 0;
    const bool zstd = std::memcmp(head, "\x28\xB5\x2F\xFD", 4) == 0;
    return bzip2 || xz || zstd;
}

// Reader state, one per thread: the threads that scan further files read them
// at the same time.
thread_local int input_fd = -1;
thread_local gzFile input_stream;  // input_fd through zlib: gzip-compressed files are read as their content
thread_local char read_buffer[512];
thread_local int32_t buffer_count = 0;  // unread bytes in read_buffer; negative once the data has ended
thread_local const char* buffer_cursor = read_buffer;
thread_local const char* input_path = "";

// Fetches one byte of the data, 0 once it has ended. A Ctrl-Z ends the data as
// text-mode reading does on the system the format comes from.
char fetch_byte()
{
    if (buffer_count == 0) {
        int got = gzread(input_stream, read_buffer, sizeof read_buffer);
        int error = Z_OK;
        if (got <= 0)
            gzerror(input_stream, &error);
        // A failed read is not the end of the file: never return a shortened sequence.
        if (error == Z_ERRNO)
            throw kavo_failure("I can't read the input file\n", -1, input_path);
        if (error != Z_OK)  // a damaged or truncated compressed file
            throw kavo_failure("I can't decompress the input file\n", -1, input_path);
        buffer_count = got;
        buffer_cursor = read_buffer;
    }
    if (--buffer_count < 0)
        return 0;
    char byte = *buffer_cursor++;
    if (byte == ctrl_z) {
        buffer_count = -1;
        return 0;
    }
    return byte;
}

bool is_nucleotide(char c)
{
    auto u = static_cast<unsigned char>(c);
    return u < 128 && base_code[u] != 0;
}

struct OpenFile {
    int fd;
    gzFile stream = nullptr;  // owns fd once made
    ~OpenFile()
    {
        if (stream)
            gzclose(stream);
        else
            close(fd);
    }
};

struct HeapBuffer {
    unsigned char* data;
    ~HeapBuffer() { free(data); }
};

}  // namespace

void next_base(char* letter, int first_call)
{
    if (first_call)
        buffer_count = 0;
    for (;;) {
        *letter = fetch_byte();
        if (*letter == 0)
            return;
        if (*letter == '>') {
            do
                *letter = fetch_byte();
            while (*letter != '\n' && *letter != 0);
            continue;
        }
        if (is_nucleotide(*letter))
            return;
    }
}

unsigned char* read_sequence(const char* path, int* length)
{
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw kavo_failure("I can't open the input file\n", -1, path);
    OpenFile file{fd};

    // The size comes from the open file itself, so it describes what is read.
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))
        throw kavo_failure("I can't open the input file\n", -1, path);
    int32_t capacity = stream_capacity;
    if (S_ISREG(status.st_mode)) {
        if (other_compression(fd))
            throw kavo_failure("I can't read this compressed format: only gzip is supported\n", -1, path);
        if (status.st_size > size_limit)
            throw kavo_failure(too_large, -1, path);
        capacity = static_cast<int32_t>(status.st_size) + trailing_zeros;
    }

    HeapBuffer buffer{static_cast<unsigned char*>(allocate_block(capacity))};
    if (!buffer.data)
        throw kavo_failure("size NOK \n", -1, path);
    file.stream = gzdopen(fd, "rb");
    if (!file.stream)
        throw kavo_failure("size NOK \n", -1, path);

    input_fd = fd;
    input_stream = file.stream;
    input_path = path;
    int32_t n = 0;
    char letter;
    next_base(&letter, 1);
    while (letter != 0) {
        // A compressed file, a stream, or a file that grows while it is read
        // outgrows its buffer:
        // enlarge it rather than write past it.
        if (n == capacity - trailing_zeros) {
            if (capacity > size_limit)
                throw kavo_failure(too_large, -1, path);
            int32_t larger = capacity <= size_limit / 2 ? capacity * 2 : size_limit + trailing_zeros;
            auto* grown = static_cast<unsigned char*>(realloc(buffer.data, larger));
            if (!grown)
                throw kavo_failure("size NOK \n", -1, path);
            buffer.data = grown;
            advise_huge_pages(grown, larger);
            capacity = larger;
        }
        buffer.data[n++] = base_code[static_cast<unsigned char>(letter)];
        next_base(&letter, 0);
    }
    memset(buffer.data + n, 0, trailing_zeros);
    input_fd = -1;
    input_stream = nullptr;
    input_path = "";
    *length = n;
    unsigned char* text = buffer.data;
    buffer.data = nullptr;
    return text;
}
