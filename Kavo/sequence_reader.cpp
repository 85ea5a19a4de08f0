#include "sequence_reader.h"

#include "Kavo.h"
#include "memory_blocks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace kavo::detail {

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
constexpr int64_t trailing_zeros = sequence_tail;
constexpr int64_t stream_capacity = 1 << 16;   // first buffer for input of unknown size
constexpr const char* size_nok = kavo_message::input_buffer;

[[noreturn]] void cannot_open(const char* path, int error)
{
    throw kavo_failure(kavo_failure_kind::cannot_open_input, kavo_message::cannot_open_input, path,
                       std::strerror(error));
}

// Compressed formats other than gzip would otherwise be read as text and give
// an empty or meaningless sequence without a word: told by their first bytes.
bool other_compression(const unsigned char* head, size_t size)
{
    if (size < 6)
        return false;
    const bool bzip2 = head[0] == 'B' && head[1] == 'Z' && head[2] == 'h' && head[3] >= '1' && head[3] <= '9';
    const bool xz = std::memcmp(head, "\xFD" "7zXZ\0", 6) == 0;
    const bool zstd = std::memcmp(head, "\x28\xB5\x2F\xFD", 4) == 0;
    return bzip2 || xz || zstd;
}

bool other_compression(int fd)
{
    unsigned char head[6] = {};
    return pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) && other_compression(head, sizeof head);
}

// The state of one read: the file and a block buffer over its data. Local to
// read_sequence, so any number of files may be read at once.
struct input_reader {
    gzFile stream;  // the open file through zlib: gzip-compressed files are read as their content
    const char* path;
    char buffer[512];
    int32_t count = 0;  // unread bytes in buffer; negative once the data has ended
    const char* cursor = buffer;
    bool first_block = true;    // a pipe's first bytes are looked at as a file's are
    int64_t headers = 0;        // header lines read so far
    bool any_base = false;      // a nucleotide came before
    std::string first_name{};   // the first header's first word, when no nucleotide came before it
};

// zlib's word for a damaged stream, without the "<fd:N>: " it puts first.
std::string zlib_reason(gzFile stream)
{
    int error = Z_OK;
    std::string reason = gzerror(stream, &error);
    if (reason.rfind("<fd:", 0) == 0 && reason.find(": ") != std::string::npos)
        reason.erase(0, reason.find(": ") + 2);
    return reason;
}

// Fetches one byte of the data, 0 once it has ended. A Ctrl-Z ends the data as
// text-mode reading does on the system the format comes from.
char fetch_byte(input_reader& in)
{
    if (in.count == 0) {
        int got = gzread(in.stream, in.buffer, sizeof in.buffer);
        int error = Z_OK;
        if (got <= 0)
            gzerror(in.stream, &error);
        // A failed read is not the end of the file: never return a shortened sequence.
        if (error == Z_ERRNO)
            throw kavo_failure(kavo_failure_kind::cannot_read_input, kavo_message::cannot_read_input, in.path,
                               std::strerror(errno));
        if (error != Z_OK)  // a damaged or truncated compressed file
            throw kavo_failure(kavo_failure_kind::cannot_decompress_input, kavo_message::cannot_decompress_input,
                               in.path, zlib_reason(in.stream));
        // A file was looked at when opened; a pipe can only be looked at here.
        if (std::exchange(in.first_block, false) && got > 0 && gzdirect(in.stream) &&
            other_compression(reinterpret_cast<const unsigned char*>(in.buffer), size_t(got)))
            throw kavo_failure(kavo_failure_kind::format_refused, kavo_message::format_refused, in.path);
        in.count = got;
        in.cursor = in.buffer;
    }
    if (--in.count < 0)
        return 0;
    char byte = *in.cursor++;
    if (byte == ctrl_z) {
        in.count = -1;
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
    int fd;  // -1 until opened
    gzFile stream = nullptr;  // owns fd once made
    ~OpenFile()
    {
        if (stream)
            gzclose(stream);
        else if (fd >= 0)
            close(fd);
    }
};

// Hands out the next nucleotide letter of the data, unchanged, or 0 once the
// data has ended. first_call non-zero discards what the buffer holds.
void next_base(input_reader& in, char* letter, int first_call)
{
    if (first_call)
        in.count = 0;
    for (;;) {
        *letter = fetch_byte(in);
        if (*letter == 0)
            return;
        if (*letter == '>') {
            const bool naming = in.headers++ == 0 && !in.any_base;
            bool in_name = naming;
            do {
                *letter = fetch_byte(in);
                in_name = in_name && *letter != ' ' && *letter != '\t' && *letter != '\r' && *letter != '\n';
                if (in_name && *letter != 0)
                    in.first_name += *letter;
            } while (*letter != '\n' && *letter != 0);
            continue;
        }
        if (is_nucleotide(*letter)) {
            in.any_base = true;
            return;
        }
    }
}

// The encoded sequence being written: grows when the data outgrows it.
struct code_buffer {
    heap_block<unsigned char> data;
    int64_t capacity;
    int64_t n = 0;
    const char* path;

    void push(unsigned char code)
    {
        // A compressed file, a stream, or a file that grows while it is read
        // outgrows its buffer: enlarge it rather than write past it.
        if (n == capacity - trailing_zeros) {
            const int64_t larger = capacity * 2;
            auto* grown = static_cast<unsigned char*>(realloc(data.get(), size_t(larger)));
            if (!grown)
                throw kavo_failure(kavo_failure_kind::not_enough_memory, size_nok, path);
            (void)data.release();  // realloc took it
            data.reset(grown);
            advise_huge_pages(grown, size_t(larger));
            capacity = larger;
        }
        data[n++] = code;
    }

    unsigned char* finish(int64_t* length)
    {
        memset(data.get() + n, 0, trailing_zeros);
        *length = n;
        return data.release();
    }
};

// Opens path and checks what the reader refuses before reading a byte: a
// directory, another compression. Returns the open
// descriptor and the file's status; throws kavo_failure with the system's reason.
int open_checked(const char* path, struct stat* status)
{
    int fd;
    do {
        // Standard input is read through a copy of its descriptor, which the
        // read closes, leaving the process's own open.
        fd = is_standard_input(path) ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        cannot_open(path, errno);
    // The status comes from the open file itself, so it describes what is read.
    if (fstat(fd, status) != 0 || S_ISDIR(status->st_mode)) {
        const int error = S_ISDIR(status->st_mode) ? EISDIR : errno;
        close(fd);
        cannot_open(path, error);
    }
    if (S_ISREG(status->st_mode) && other_compression(fd)) {
        close(fd);
        throw kavo_failure(kavo_failure_kind::format_refused, kavo_message::format_refused, path);
    }
    return fd;
}

// Opens path for reading through zlib, with a buffer sized for its content.
// Throws kavo_failure for a file that cannot be opened or is refused.
void open_input(const char* path, OpenFile& file, code_buffer& out)
{
    struct stat status;
    file.fd = open_checked(path, &status);
    int64_t capacity = stream_capacity;
    if (S_ISREG(status.st_mode))
        capacity = int64_t(status.st_size) + trailing_zeros;

    out.path = path;
    out.capacity = capacity;
    out.data.reset(static_cast<unsigned char*>(allocate_block(size_t(capacity))));
    if (!out.data)
        throw kavo_failure(kavo_failure_kind::not_enough_memory, size_nok, path);
    file.stream = gzdopen(file.fd, "rb");
    if (!file.stream)
        throw kavo_failure(kavo_failure_kind::not_enough_memory, size_nok, path);
}

std::string base_name(const char* path)
{
    if (is_standard_input(path))
        return "stdin";
    std::string name = path;
    size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool is_standard_input(const char* path)
{
    return std::strcmp(path, "-") == 0;
}

void check_input_file(const char* path)
{
    struct stat status;
    if (is_standard_input(path) ? fstat(STDIN_FILENO, &status) != 0 : stat(path, &status) != 0)
        cannot_open(path, errno);
    if (S_ISDIR(status.st_mode))
        cannot_open(path, EISDIR);
    // A pipe or a device is read once: opening it here could take data away
    // from the real read, or wait for a writer.
    if (!S_ISREG(status.st_mode)) {
        if (!is_standard_input(path) && access(path, R_OK) != 0)
            cannot_open(path, errno);
        return;
    }
    close(open_checked(path, &status));
}

heap_block<unsigned char> allocate_sequence(int64_t length)
{
    heap_block<unsigned char> text(static_cast<unsigned char*>(allocate_block(size_t(length + sequence_tail))));
    if (!text)
        throw kavo_failure(kavo_failure_kind::not_enough_memory, kavo_message::working_arrays);
    std::memset(text.get() + length, 0, size_t(sequence_tail));
    return text;
}

int64_t estimated_bases(const char* path)
{
    struct stat status;
    if (is_standard_input(path) || stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    unsigned char head[2] = {};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    const bool gzip = fd >= 0 && pread(fd, head, sizeof head, 0) == 2 && head[0] == 0x1f && head[1] == 0x8b;
    if (fd >= 0)
        close(fd);
    return gzip ? 4 * int64_t(status.st_size) : int64_t(status.st_size);
}

unsigned char* read_sequence(const char* path, int64_t* length, std::string* record_name)
{
    OpenFile file{-1};
    code_buffer out;
    open_input(path, file, out);
    input_reader in{file.stream, path, {}};
    char letter;
    next_base(in, &letter, 1);
    while (letter != 0) {
        out.push(base_code[static_cast<unsigned char>(letter)]);
        next_base(in, &letter, 0);
    }
    if (record_name)
        *record_name = in.headers == 1 ? in.first_name : std::string();
    return out.finish(length);
}

unsigned char* read_records(const char* path, int64_t* length, unsigned char separator, record_layout* layout)
{
    OpenFile file{-1};
    code_buffer out;
    open_input(path, file, out);
    input_reader in{file.stream, path, {}};
    layout->records.clear();
    layout->segments.clear();

    bool line_start = true;
    bool in_header = false;
    bool naming = false;     // still reading the header's first word
    bool in_segment = false; // the previous residue was a nucleotide of the same record
    for (char byte; (byte = fetch_byte(in)) != 0;) {
        if (in_header) {
            if (byte == '\n') {
                in_header = false;
                line_start = true;
            } else if (naming && (byte == ' ' || byte == '\t' || byte == '\r')) {
                naming = false;
            } else if (naming) {
                layout->records.back().name += byte;
            }
            continue;
        }
        if (byte == '\n') {
            line_start = true;
            continue;
        }
        if (line_start && byte == '>') {
            layout->records.push_back(mum_record{"", 0});
            in_header = naming = true;
            in_segment = false;
            continue;
        }
        line_start = false;
        if (byte == '\r' || byte == ' ' || byte == '\t')
            continue;
        if (layout->records.empty())  // residues before any header: a record named after the file
            layout->records.push_back(mum_record{base_name(path), 0});
        mum_record& record = layout->records.back();
        const int64_t offset = record.length;
        record.length += 1;
        if (!is_nucleotide(byte)) {
            in_segment = false;
            continue;
        }
        if (!in_segment) {
            if (out.n > 0)
                out.push(separator);
            layout->segments.push_back(
                sequence_segment{out.n, offset, int32_t(layout->records.size() - 1)});
            in_segment = true;
        }
        out.push(base_code[static_cast<unsigned char>(byte)]);
    }
    // A header without a first word ("> x", ">") would give an empty name and
    // so a missing column in every result line that names the record.
    for (size_t r = 0; r < layout->records.size(); ++r)
        if (layout->records[r].name.empty())
            layout->records[r].name = "unnamed_" + std::to_string(r + 1);
    return out.finish(length);
}

void locate(const record_layout& layout, int64_t position, int32_t* record, int64_t* offset)
{
    auto after = std::upper_bound(layout.segments.begin(), layout.segments.end(), position,
                                  [](int64_t p, const sequence_segment& segment) { return p < segment.start; });
    const sequence_segment& segment = *(after - 1);
    *record = segment.record;
    *offset = segment.offset + (position - segment.start);
}

}  // namespace kavo::detail
