#include "sequence_reader.h"

#include "Kavo.h"
#include "memory_blocks.h"
#include "memory_budget.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>
#include <zlib.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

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
constexpr int64_t stream_capacity = 1 << 16;  // first buffer for input of unknown size
constexpr int64_t file_block = 1 << 16;       // bytes read from the file at once
constexpr int64_t text_block = 1 << 17;       // bytes of a gzip file's text made at once
constexpr const char* size_nok = kavo_message::input_buffer;

[[noreturn]] void cannot_open(const char* path, int error)
{
    throw kavo_failure(kavo_failure_kind::cannot_open_input, kavo_message::cannot_open_input, path,
                       std::strerror(error));
}

// "size NOK" is the program's own message: the reason says what it means.
[[noreturn]] void no_buffer(const char* path, uint64_t bytes)
{
    const uint64_t mib = uint64_t(1) << 20;
    const std::string size = bytes >= mib ? std::to_string((bytes + mib / 2) / mib) + " MiB"
                                          : std::to_string((bytes + 1023) / 1024) + " KiB";
    throw kavo_failure(kavo_failure_kind::not_enough_memory, size_nok, path,
                       "not enough memory for this input's " + size + " buffer: free memory or give a smaller file");
}

// The file as warnings name it: in quotes when it holds a blank or a control
// character, so that a stray blank in a name shows, as in failure messages.
std::string display_name(const char* path)
{
    if (is_standard_input(path))
        return "standard input";
    const std::string name = path;
    const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c));
    });
    return plain ? name : "'" + name + "'";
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

bool gzip_magic(const unsigned char* head, int64_t size)
{
    return size >= 2 && head[0] == 0x1f && head[1] == 0x8b;
}

// The state of one read: the file, its bytes as read, and the data they hold
// (the bytes themselves, or the text a gzip file decompresses to), handed out
// a block at a time. Local to a read, so any number of files may be read at
// once. gzip is decompressed here rather than through zlib's file functions,
// which skip bytes after the gzip data without a word.
struct input_reader {
    const char* path = nullptr;
    int fd = -1;
    bool regular = false;     // a regular file, of file_size bytes
    uint64_t file_size = 0;
    heap_block<unsigned char> raw;   // the file's bytes as read; a plain file's data is handed out from here
    int64_t raw_count = 0;           // bytes in raw
    bool raw_end = false;            // the file has no more bytes
    uint64_t file_read = 0;          // bytes read from the file so far
    bool first_pending = false;      // raw holds the first block, read when the file was opened
    bool gzip = false;
    z_stream zip{};                  // with gzip: inflate's state, its input within raw
    bool zip_open = false;
    bool gzip_done = false;          // the last member has ended
    int64_t after_gzip = -1;         // offset in the file of bytes after the gzip data that are not gzip
    heap_block<unsigned char> text;  // with gzip: the block of text made

    const char* block = nullptr;  // the block of data handed out
    const char* cursor = nullptr;
    int64_t count = 0;            // bytes of it not yet handed out
    uint64_t block_offset = 0;    // offset in the data of its first byte
    uint64_t data_made = 0;       // bytes of data in this block and those before
    bool ended = false;           // no more data: its end, or a Ctrl-Z

    bool ctrl_z_seen = false;     // a Ctrl-Z ended the data, at ctrl_z_offset, ctrl_z_left bytes of the block after it
    uint64_t ctrl_z_offset = 0;
    int64_t ctrl_z_left = 0;

    int64_t headers = 0;          // header lines read so far
    bool any_base = false;        // a nucleotide came before
    std::string first_name{};     // the first header's first word, when no nucleotide came before it

    ~input_reader()
    {
        if (zip_open)
            inflateEnd(&zip);
        if (fd >= 0)
            close(fd);
    }
};

[[noreturn]] void cannot_decompress(const input_reader& in, const char* reason)
{
    throw kavo_failure(kavo_failure_kind::cannot_decompress_input, kavo_message::cannot_decompress_input, in.path,
                       reason);
}

// Reads the file into raw after its raw_count bytes, up to want bytes in all,
// until at_least are there or the file ends. A failed read is not the end of
// the file: never return a shortened sequence.
void read_raw(input_reader& in, int64_t want, int64_t at_least)
{
    while (in.raw_count < at_least && !in.raw_end) {
        const ssize_t got = read(in.fd, in.raw.get() + in.raw_count, size_t(want - in.raw_count));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw kavo_failure(kavo_failure_kind::cannot_read_input, kavo_message::cannot_read_input, in.path,
                               std::strerror(errno));
        if (got == 0)
            in.raw_end = true;
        in.raw_count += got;
        in.file_read += uint64_t(got);
    }
}

// At the end of a gzip member: on into the next member, or the end of the
// file, or bytes that are not gzip, which are noted and not read (as zlib's
// own reading leaves them).
void next_member(input_reader& in)
{
    z_stream& zip = in.zip;
    if (zip.avail_in < 2 && !in.raw_end) {
        std::memmove(in.raw.get(), zip.next_in, zip.avail_in);
        in.raw_count = zip.avail_in;
        read_raw(in, file_block, 2);
        zip.next_in = in.raw.get();
        zip.avail_in = uInt(in.raw_count);
    }
    if (gzip_magic(zip.next_in, zip.avail_in)) {
        inflateReset(&zip);
        return;
    }
    if (zip.avail_in > 0)
        in.after_gzip = int64_t(in.file_read - zip.avail_in);
    in.gzip_done = true;
}

// The next block of a gzip file's text, into text: its size, 0 at its end.
int64_t inflate_block(input_reader& in)
{
    z_stream& zip = in.zip;
    zip.next_out = in.text.get();
    zip.avail_out = uInt(text_block);
    while (zip.avail_out == uInt(text_block)) {
        if (in.gzip_done)
            return 0;
        if (zip.avail_in == 0 && !in.raw_end) {
            in.raw_count = 0;
            read_raw(in, file_block, 1);
            zip.next_in = in.raw.get();
            zip.avail_in = uInt(in.raw_count);
        }
        const int status = inflate(&zip, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            next_member(in);
            continue;
        }
        // The words zlib's own reading gives, so that messages stay as they were.
        if (status == Z_DATA_ERROR)
            cannot_decompress(in, zip.msg ? zip.msg : "compressed data error");
        if (status == Z_MEM_ERROR)
            no_buffer(in.path, 32 << 10);  // inflate's window
        if (status != Z_OK && status != Z_BUF_ERROR)
            cannot_decompress(in, "internal error: inflate stream corrupt");
        if (zip.avail_in == 0 && in.raw_end && zip.avail_out == uInt(text_block))
            cannot_decompress(in, "unexpected end of file");
    }
    return text_block - int64_t(zip.avail_out);
}

// Hands out the next block of data; false, handing out nothing, once the data has ended.
bool next_block(input_reader& in)
{
    int64_t made;
    if (in.gzip) {
        made = inflate_block(in);
        in.block = reinterpret_cast<const char*>(in.text.get());
    } else {
        if (!std::exchange(in.first_pending, false)) {
            in.raw_count = 0;
            read_raw(in, file_block, 1);
        }
        made = in.raw_count;
        in.block = reinterpret_cast<const char*>(in.raw.get());
    }
    in.block_offset = in.data_made;
    in.data_made += uint64_t(made);
    in.cursor = in.block;
    in.count = made;
    return made > 0;
}

bool next_data(input_reader& in)
{
    if (in.ended)
        return false;
    if (!next_block(in))
        in.ended = true;
    return !in.ended;
}

// A Ctrl-Z ends the data as text-mode reading does on the system the format
// comes from.
void stop_at_ctrl_z(input_reader& in)
{
    in.ctrl_z_seen = true;
    in.ctrl_z_offset = in.block_offset + uint64_t(in.cursor - in.block) - 1;
    in.ctrl_z_left = in.count;
    in.count = 0;
    in.ended = true;
}

// Fetches one byte of the data, 0 once it has ended.
inline char fetch_byte(input_reader& in)
{
    if (in.count == 0 && !next_data(in))
        return 0;
    --in.count;
    const char byte = *in.cursor++;
    if (byte == ctrl_z) {
        stop_at_ctrl_z(in);
        return 0;
    }
    return byte;
}

bool is_nucleotide(char c)
{
    auto u = static_cast<unsigned char>(c);
    return u < 128 && base_code[u] != 0;
}

// Hands out the next nucleotide letter of the data, unchanged, or 0 once the
// data has ended.
void next_base(input_reader& in, char* letter)
{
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

// The encoded sequence being written: grows when the data outgrows it, up to
// the caller's memory limit.
struct code_buffer {
    heap_block<unsigned char> data;
    int64_t capacity = 0;
    int64_t n = 0;
    int64_t bound = 0;   // codes that fit before the buffer grows or the limit is passed
    uint64_t limit = 0;  // the most bytes the sequence may take, its tail included; 0: any
    bool growing = false;  // of a gzip file or a stream: from malloc, huge pages asked for once complete
    const input_reader* source = nullptr;

    void push(unsigned char code)
    {
        if (n == bound)
            make_room();
        data[n++] = code;
    }

    void set_bound()
    {
        int64_t room = capacity;
        if (limit > 0 && uint64_t(room) > limit)
            room = int64_t(limit);
        bound = std::max<int64_t>(room - trailing_zeros, 0);
    }

    // A compressed file, a stream, or a file that grows while it is read
    // outgrows its buffer: enlarge it rather than write past it, or stop at
    // the limit, while the memory is still there for the rest of the run. A
    // large block from malloc grows in place (the system remaps its pages);
    // one whose huge pages were asked for is copied, for a while twice the
    // memory, so a buffer expected to grow asks for them only once complete.
    void make_room()
    {
        const uint64_t needed = uint64_t(n + 1 + trailing_zeros);
        if (limit > 0 && needed > limit)
            refuse_input();
        int64_t larger = capacity * 2;
        if (limit > 0 && uint64_t(larger) > limit)
            larger = int64_t(limit);
        auto* grown = static_cast<unsigned char*>(realloc(data.get(), size_t(larger)));
        if (!grown)
            no_buffer(source->path, uint64_t(larger));
        (void)data.release();  // realloc took it
        data.reset(grown);
        capacity = larger;
        set_bound();
    }

    // Stops a sequence passing the limit, with what the whole would take when
    // the file's size tells (the share read so far holds this much).
    [[noreturn]] void refuse_input() const
    {
        const input_reader& in = *source;
        const uint64_t unread = in.gzip ? in.zip.avail_in : uint64_t(std::max<int64_t>(in.count, 0));
        const uint64_t consumed = in.file_read - std::min(unread, in.file_read);
        const uint64_t held = uint64_t(n + 1);  // and the code being written
        const bool share = in.regular && consumed > 0 && consumed < in.file_size;
        const uint64_t whole = share ? uint64_t(double(held) * double(in.file_size) / double(consumed)) : 0;
        refuse_memory("the sequence of " + display_name(in.path), whole, limit, 0,
                      "Free memory, give a larger --max-memory, or a smaller file (a compressed file or a stream "
                      "may hold far more than its size suggests).",
                      in.path, whole <= limit);
    }

    unsigned char* finish(int64_t* length)
    {
        memset(data.get() + n, 0, trailing_zeros);
        *length = n;
        // A buffer that grew by doubling, or a file of more than sequence,
        // holds room never used: give it back, so that what the run holds is
        // the sequence alone.
        const int64_t used = n + trailing_zeros;
        if (capacity - used >= int64_t(1) << 20)
            if (auto* fitted = static_cast<unsigned char*>(realloc(data.get(), size_t(used)))) {
                (void)data.release();
                data.reset(fitted);
                capacity = used;
            }
        if (growing)
            advise_huge_pages(data.get(), size_t(used));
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

// Opens path and reads its first block whole, which tells gzip by its magic
// bytes as zlib does, then makes a buffer for the sequence: a plain file's
// size, a first guess for a gzip file or a stream (within checks' limit).
// Throws kavo_failure for a file that cannot be opened or read, is refused,
// or whose buffer cannot be had.
void open_input(const char* path, input_reader& in, code_buffer& out, const read_checks* checks)
{
    struct stat status;
    in.path = path;
    in.fd = open_checked(path, &status);
    in.regular = S_ISREG(status.st_mode);
    in.file_size = in.regular ? uint64_t(status.st_size) : 0;
    in.raw.reset(static_cast<unsigned char*>(malloc(size_t(file_block))));
    if (!in.raw)
        no_buffer(path, uint64_t(file_block));
    read_raw(in, file_block, file_block);
    in.first_pending = true;
    if (gzip_magic(in.raw.get(), in.raw_count)) {
        in.gzip = true;
        in.first_pending = false;
        in.text.reset(static_cast<unsigned char*>(malloc(size_t(text_block))));
        if (!in.text)
            no_buffer(path, uint64_t(text_block));
        in.zip.next_in = in.raw.get();
        in.zip.avail_in = uInt(in.raw_count);
        if (inflateInit2(&in.zip, 15 + 16) != Z_OK)  // gzip alone
            no_buffer(path, 32 << 10);
        in.zip_open = true;
    } else if (other_compression(in.raw.get(), size_t(in.raw_count))) {
        // A file was looked at when opened; a pipe can only be looked at here.
        throw kavo_failure(kavo_failure_kind::format_refused, kavo_message::format_refused, path);
    }

    int64_t capacity = in.regular ? int64_t(in.file_size) + trailing_zeros : stream_capacity;
    out.source = &in;
    out.limit = checks ? checks->memory_limit : 0;
    if (out.limit > 0 && uint64_t(capacity) > out.limit)
        capacity = std::max<int64_t>(int64_t(out.limit), trailing_zeros);
    out.capacity = capacity;
    out.growing = in.gzip || !in.regular;
    out.data.reset(static_cast<unsigned char*>(out.growing ? malloc(size_t(capacity))
                                                           : allocate_block(size_t(capacity))));
    if (!out.data)
        no_buffer(path, uint64_t(capacity));
    out.set_bound();
}

// Tells what the read went on past, once the data has ended: a byte 0 or a
// Ctrl-Z that ended it while more follows (one at the very end is harmless),
// bytes after a gzip file's gzip data.
void note_end(input_reader& in, read_checks* checks)
{
    if (!checks)
        return;
    const std::string name = display_name(in.path);
    // The reading stopped on a byte 0 when the data had not ended.
    const bool zero = !in.ended;
    if (zero || in.ctrl_z_seen) {
        const uint64_t offset = zero ? in.block_offset + uint64_t(in.cursor - in.block) - 1 : in.ctrl_z_offset;
        bool follows = (zero ? in.count : in.ctrl_z_left) > 0;
        if (!follows) {
            // The byte was the block's last: one look further. A damaged
            // remainder still is something that follows.
            try {
                follows = next_block(in);
            } catch (const kavo_failure&) {
                follows = true;
            }
        }
        if (follows) {
            std::string rest = "what follows is not read";
            if (!in.gzip && in.regular && in.file_size > offset + 1)
                rest = "the " + std::to_string(in.file_size - offset - 1) + " bytes after it are not read";
            const std::string where = "at offset " + std::to_string(offset) +
                                      (in.gzip ? " of its decompressed text" : "");
            const std::string byte = zero ? "a byte 0 (0x00) " : "a Ctrl-Z byte (0x1A) ";
            checks->warnings.push_back(mum_warning{mum_warning_kind::data_ended_early, 0, offset,
                                                   name + ": " + byte + where + " ends this file's data; " + rest});
            return;
        }
    }
    if (in.after_gzip >= 0) {
        const uint64_t at = uint64_t(in.after_gzip);
        const std::string rest = in.regular && in.file_size > at
                                     ? "the " + std::to_string(in.file_size - at) + " bytes from there on are not read"
                                     : "what follows is not read";
        checks->warnings.push_back(mum_warning{mum_warning_kind::data_after_gzip, 0, at,
                                               name + ": its gzip data ends at offset " + std::to_string(at) +
                                                   " of the file, and bytes that are not gzip follow; " + rest});
    }
}

// Records of one file that share a name give result lines that cannot be
// told apart: one warning names the first few.
void note_duplicate_names(const char* path, const std::vector<mum_record>& records, read_checks* checks)
{
    if (!checks)
        return;
    std::unordered_map<std::string_view, int32_t> uses;
    uses.reserve(records.size());
    for (const mum_record& record : records)
        ++uses[record.name];
    std::vector<std::string_view> shared;  // in file order of their first record
    int64_t sharing = 0;
    for (const mum_record& record : records) {
        auto found = uses.find(record.name);
        if (found->second > 1) {
            shared.push_back(found->first);
            sharing += found->second;
            found->second = 1;  // named once
        }
    }
    if (shared.empty())
        return;
    constexpr size_t named = 5;
    std::string list;
    for (size_t k = 0; k < std::min(shared.size(), named); ++k)
        list += (k ? ", " : "") + std::string(shared[k]);
    if (shared.size() > named)
        list += ", ...";
    const bool one = shared.size() == 1;
    checks->warnings.push_back(mum_warning{
        mum_warning_kind::duplicate_record_names, 0, 0,
        display_name(path) + ": " + std::to_string(sharing) + " records share " +
            (one ? "one name" : std::to_string(shared.size()) + " names") + " (" + list +
            "); their result lines cannot be told apart: give each record a name of its own"});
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

uint64_t expected_text_bytes(const char* path)
{
    const int fd = is_standard_input(path) ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
    struct stat status;
    uint64_t bytes = 0;
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const uint64_t size = uint64_t(status.st_size);
        unsigned char head[2] = {}, tail[4] = {};
        bytes = size;
        // pread leaves standard input's offset where it is.
        if (pread(fd, head, sizeof head, 0) == 2 && gzip_magic(head, 2)) {
            const bool stated = size >= 4 && pread(fd, tail, sizeof tail, off_t(size - 4)) == 4;
            const uint64_t expanded = uint64_t(tail[0]) | uint64_t(tail[1]) << 8 | uint64_t(tail[2]) << 16 |
                                      uint64_t(tail[3]) << 24;
            bytes = stated && expanded >= size ? expanded : 4 * size;
        }
    }
    if (fd >= 0 && !is_standard_input(path))
        close(fd);
    return bytes;
}

unsigned char* read_sequence(const char* path, int64_t* length, std::string* record_name, read_checks* checks)
{
    input_reader in;
    code_buffer out;
    open_input(path, in, out, checks);
    char letter;
    next_base(in, &letter);
    while (letter != 0) {
        out.push(base_code[static_cast<unsigned char>(letter)]);
        next_base(in, &letter);
    }
    note_end(in, checks);
    if (record_name)
        *record_name = in.headers == 1 ? in.first_name : std::string();
    return out.finish(length);
}

unsigned char* read_records(const char* path, int64_t* length, unsigned char separator, record_layout* layout,
                            read_checks* checks)
{
    input_reader in;
    code_buffer out;
    open_input(path, in, out, checks);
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
    note_end(in, checks);
    // A header without a first word ("> x", ">") would give an empty name and
    // so a missing column in every result line that names the record.
    for (size_t r = 0; r < layout->records.size(); ++r)
        if (layout->records[r].name.empty())
            layout->records[r].name = "unnamed_" + std::to_string(r + 1);
    note_duplicate_names(path, layout->records, checks);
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

uint64_t sequence_checksum(const unsigned char* text, int64_t length)
{
    return XXH3_64bits(text, size_t(length));
}

}  // namespace kavo::detail
