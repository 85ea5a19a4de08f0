// The index file: a header, then the arrays a run reads, each at a page
// boundary, in the machine's own byte order. Opening reads the whole file
// into memory the index owns, so that what was checked is what runs: a file
// rewritten or cut later reaches no run. A checksum of everything after it
// guards the file against damage, and the arrays are then checked for what a
// run relies on (index_check.h): a run walks the tree by the indexes it
// holds, so a file whose checksum was made to fit must be refused too.
#include "index_file.h"

#include "compute_mums.h"
#include "index_check.h"
#include "memory_budget.h"
#include "run_control.h"
#include "sequence_reader.h"
#include "unique_ends.h"
#include "whole_file.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kavo::detail {

namespace {

constexpr char index_magic[8] = {'K', 'A', 'V', 'O', 'I', 'D', 'X', '\n'};
constexpr uint32_t index_version = 4;
constexpr uint32_t byte_order_mark = 0x01020304;
constexpr uint64_t section_alignment = 4096;

struct index_section {
    uint64_t offset;
    uint64_t bytes;
};

struct index_string {
    uint64_t offset;  // into the strings section
    uint64_t bytes;
};

// Fixed-size fields only, so that the layout has no padding to leave unset.
struct index_header {
    char magic[8];
    uint32_t version;
    uint32_t byte_order;
    uint64_t checksum;  // of the file's bytes from checksummed_from on
    uint64_t file_bytes;
    uint32_t both_strands;
    uint32_t records;
    int32_t part;
    int32_t part_count;
    int32_t ref_len;
    uint32_t node_count;
    int64_t reference_length;
    uint64_t reference_size;
    uint64_t reference_device;
    uint64_t reference_inode;
    int64_t modified_seconds;
    int64_t modified_nanoseconds;
    int64_t changed_seconds;
    int64_t changed_nanoseconds;
    uint64_t sequence_checksum;
    uint64_t record_count;
    uint64_t segment_count;
    uint64_t side_count;
    uint64_t escape_count;  // thresholds kept apart
    index_string given_path;
    index_string absolute_path;
    index_string canonical_path;
    index_string record_name;
    index_section nodes;
    index_section threshold_offsets;
    index_section threshold_escapes;
    index_section chain_starts;
    index_section text;
    index_section record_table;
    index_section segments;
    index_section side_children;
    index_section strings;
};
constexpr size_t checksummed_from = offsetof(index_header, file_bytes);

struct index_record {
    int64_t length;
    index_string name;
};

struct index_segment {
    int64_t start;
    int64_t offset;
    int64_t record;
};

uint64_t aligned(uint64_t offset) { return (offset + section_alignment - 1) / section_alignment * section_alignment; }

// The tree's children apart from its table, in the order of their nodes.
// The scans never read them; they make every node's parent known to the
// checks of an opened index.
std::vector<index_side_slots> side_slots_of(const suffix_tree& tree)
{
    std::vector<index_side_slots> slots;
    for (const auto& [node, side] : tree.side)
        if (side.terminator != no_node || side.separator != no_node)  // the build looks up slots it never fills
            slots.push_back(index_side_slots{node, side.terminator, side.separator});
    std::sort(slots.begin(), slots.end(),
              [](const index_side_slots& x, const index_side_slots& y) { return x.node < y.node; });
    return slots;
}

// The sections after the header, each at a page boundary, from the counts
// the header holds and the strings' size, and the file's size after the last.
void place_sections(index_header& header)
{
    uint64_t end = sizeof header;
    auto place = [&](uint64_t bytes) {
        const index_section section{aligned(end), bytes};
        end = section.offset + bytes;
        return section;
    };
    const uint64_t positions = uint64_t(header.ref_len) + 1;
    header.nodes = place(uint64_t(header.node_count) * sizeof(tree_node));
    header.threshold_offsets = place(positions);
    header.threshold_escapes = place(header.escape_count * sizeof(threshold_escape));
    header.chain_starts = place(uint64_t(chain_start_words(header.ref_len)) * sizeof(uint64_t));
    header.text = place(uint64_t(header.ref_len) + uint64_t(sequence_tail));
    header.record_table = place(header.record_count * sizeof(index_record));
    header.segments = place(header.segment_count * sizeof(index_segment));
    header.side_children = place(header.side_count * sizeof(index_side_slots));
    header.strings = place(header.strings.bytes);
    header.file_bytes = end;
}

// The file's layout for data: the header filled, its checksum left 0, and
// the strings section's text.
index_header lay_out(const mum_index& index, std::string& strings)
{
    const mum_index_data& data = *index.data;
    index_header header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.magic, index_magic, sizeof index_magic);
    header.version = index_version;
    header.byte_order = byte_order_mark;
    header.both_strands = index.both_strands;
    header.records = index.records;
    header.part = index.part;
    header.part_count = index.part_count;
    header.ref_len = data.ref_len;
    header.node_count = data.tree->node_count;
    header.reference_length = data.reference_length;
    header.reference_size = data.stamp.size;
    header.reference_device = data.stamp.device;
    header.reference_inode = data.stamp.inode;
    header.modified_seconds = data.stamp.modified_seconds;
    header.modified_nanoseconds = data.stamp.modified_nanoseconds;
    header.changed_seconds = data.stamp.changed_seconds;
    header.changed_nanoseconds = data.stamp.changed_nanoseconds;
    header.sequence_checksum = data.stamp.sequence_checksum;
    header.record_count = data.layout.records.size();
    header.segment_count = data.layout.segments.size();
    header.side_count = side_slots_of(*data.tree).size();
    header.escape_count = uint64_t(data.thresholds.escape_count);
    auto add_string = [&](const std::string& text) {
        const index_string at{strings.size(), text.size()};
        strings += text;
        return at;
    };
    header.given_path = add_string(index.reference_path);
    header.absolute_path = add_string(data.stamp.absolute_path);
    header.canonical_path = add_string(data.stamp.canonical_path);
    header.record_name = add_string(data.record_name);
    for (const mum_record& record : data.layout.records)
        strings += record.name;
    header.strings.bytes = strings.size();
    place_sections(header);
    return header;
}

// The bytes of the file after the header, section by section, each preceded
// by the zeros that align it: handed to write in order.
template <class Write>
bool write_sections(const index_header& header, const mum_index_data& data, const std::string& strings, Write write)
{
    std::vector<index_record> records;
    uint64_t name_at = header.record_name.offset + header.record_name.bytes;
    for (const mum_record& record : data.layout.records) {
        records.push_back(index_record{record.length, {name_at, record.name.size()}});
        name_at += record.name.size();
    }
    std::vector<index_segment> segments;
    for (const sequence_segment& segment : data.layout.segments)
        segments.push_back(index_segment{segment.start, segment.offset, segment.record});
    const std::vector<index_side_slots> side = side_slots_of(*data.tree);
    const char zeros[section_alignment] = {};
    uint64_t at = sizeof header;
    auto section = [&](const index_section& place, const void* bytes) {
        if (!write(zeros, place.offset - at))
            return false;
        at = place.offset + place.bytes;
        return write(bytes, place.bytes);
    };
    return section(header.nodes, data.tree->nodes) && section(header.threshold_offsets, data.thresholds.offsets) &&
           section(header.threshold_escapes, data.thresholds.escapes) &&
           section(header.chain_starts, data.chain_starts) && section(header.text, data.text) &&
           section(header.record_table, records.data()) && section(header.segments, segments.data()) &&
           section(header.side_children, side.data()) && section(header.strings, strings.data());
}

struct saving {
    const mum_index* index;
};

bool write_index(FILE* out, void* context)
{
    const mum_index& index = *static_cast<saving*>(context)->index;
    std::string strings;
    index_header header = lay_out(index, strings);
    // The checksum first, over what will be written, so that the file is written once.
    XXH3_state_t* state = XXH3_createState();
    if (!state)
        return false;
    XXH3_64bits_reset(state);
    XXH3_64bits_update(state, reinterpret_cast<const char*>(&header) + checksummed_from,
                       sizeof header - checksummed_from);
    write_sections(header, *index.data, strings, [&](const void* bytes, uint64_t count) {
        XXH3_64bits_update(state, bytes, count);
        return true;
    });
    header.checksum = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    if (std::fwrite(&header, sizeof header, 1, out) != 1)
        return false;
    return write_sections(header, *index.data, strings, [&](const void* bytes, uint64_t count) {
        return count == 0 || std::fwrite(bytes, 1, count, out) == count;
    });
}

[[noreturn]] void refuse(const char* path, const std::string& reason)
{
    throw kavo_failure(kavo_failure_kind::index_refused, kavo_message::index_refused, path, reason);
}

[[noreturn]] void outdated(const std::string& reference, const std::string& reason)
{
    throw kavo_failure(kavo_failure_kind::index_outdated, kavo_message::index_outdated, reference, reason);
}

uint32_t swapped(uint32_t value) { return __builtin_bswap32(value); }

// The header's own checks, before anything else of the file is read: a file
// whose size is not the one its header gives is refused without reading it.
void check_header(const index_header& header, uint64_t file_bytes, const char* path)
{
    if (header.byte_order != byte_order_mark)
        refuse(path, header.byte_order == swapped(byte_order_mark)
                         ? "it was written on a machine of the other byte order"
                         : "its header is damaged");
    if (header.version != index_version)
        refuse(path, "it is of format version " + std::to_string(header.version) + ", and this KAVO reads version " +
                         std::to_string(index_version));
    if (header.file_bytes != file_bytes)
        refuse(path, header.file_bytes > file_bytes
                         ? "it is truncated: " + std::to_string(file_bytes) + " of " +
                               std::to_string(header.file_bytes) + " bytes"
                         : "it is longer than written: " + std::to_string(file_bytes) + " bytes, " +
                               std::to_string(header.file_bytes) + " written");
}

// The sections' places, before they are read: where the counts the header
// holds put them, the last ending where the file does. A header forged onto
// a larger file is refused here, before that file is read.
void check_sections(const index_header& header, const char* path)
{
    // Every internal node but the root has an index below ref_len; the
    // counts are bounded first, so that the places cannot overflow.
    const bool counts = header.ref_len >= 0 && header.ref_len <= INT32_MAX - 2 - sequence_padding &&
                        header.node_count >= 1 && header.node_count <= uint32_t(std::max(header.ref_len, 1)) &&
                        header.record_count < header.file_bytes && header.segment_count < header.file_bytes &&
                        header.side_count <= header.node_count && header.escape_count <= uint64_t(header.ref_len) &&
                        header.strings.bytes < header.file_bytes;
    if (!counts)
        refuse(path, "its layout is inconsistent");
    index_header placed = header;
    place_sections(placed);
    auto same = [](const index_section& x, const index_section& y) {
        return x.offset == y.offset && x.bytes == y.bytes;
    };
    auto within = [&](const index_string& text) {
        return text.offset <= header.strings.bytes && text.bytes <= header.strings.bytes - text.offset;
    };
    const bool sound = placed.file_bytes == header.file_bytes && same(placed.nodes, header.nodes) &&
                       same(placed.threshold_offsets, header.threshold_offsets) &&
                       same(placed.threshold_escapes, header.threshold_escapes) &&
                       same(placed.chain_starts, header.chain_starts) &&
                       same(placed.text, header.text) && same(placed.record_table, header.record_table) &&
                       same(placed.segments, header.segments) && same(placed.side_children, header.side_children) &&
                       same(placed.strings, header.strings) && within(header.given_path) &&
                       within(header.absolute_path) && within(header.canonical_path) && within(header.record_name);
    if (!sound)
        refuse(path, "its layout is inconsistent");
}

// The settings, once the checksum holds: what a file written by another
// build of the format could still get wrong.
void check_settings(const index_header& header, const char* path)
{
    const bool parts = header.part_count == 0 ? header.part == 0
                                              : header.records && header.part >= 1 && header.part <= header.part_count;
    // Only a part's text is shorter than the reference.
    const bool length = header.part_count == 0 ? header.reference_length == header.ref_len
                                               : header.reference_length >= header.ref_len;
    const bool sound = header.both_strands <= 1 && header.records <= 1 && parts && length &&
                       (header.records || (header.record_count == 0 && header.segment_count == 0));
    if (!sound)
        refuse(path, "its layout is inconsistent");
}

// The records and segments, read into the layout a run's hand-outs use.
void read_layout(const index_header& header, const unsigned char* base, mum_index_data& data, const char* path)
{
    const auto* strings = reinterpret_cast<const char*>(base + header.strings.offset);
    const auto* records = reinterpret_cast<const index_record*>(base + header.record_table.offset);
    for (uint64_t r = 0; r < header.record_count; ++r) {
        const index_string name = records[r].name;
        if (name.offset > header.strings.bytes || name.bytes > header.strings.bytes - name.offset ||
            records[r].length < 0)
            refuse(path, "its records are inconsistent");
        data.layout.records.push_back(mum_record{std::string(strings + name.offset, name.bytes), records[r].length});
    }
    const auto* segments = reinterpret_cast<const index_segment*>(base + header.segments.offset);
    for (uint64_t s = 0; s < header.segment_count; ++s) {
        const index_segment& segment = segments[s];
        if (segment.record < 0 || uint64_t(segment.record) >= header.record_count || segment.start < 0 ||
            segment.start > header.ref_len || segment.offset < 0)
            refuse(path, "its records are inconsistent");
        data.layout.segments.push_back(sequence_segment{segment.start, segment.offset, int32_t(segment.record)});
    }
}

std::string text_of(const index_header& header, const unsigned char* base, const index_string& text)
{
    return std::string(reinterpret_cast<const char*>(base + header.strings.offset + text.offset), text.bytes);
}

// What differs between the file the reference's path leads to now and the
// one the index was built from, for a reference whose sequence changed: an
// editor that saves by writing a new file is still modifying it.
std::string what_changed(const reference_stamp& now, const reference_stamp& built, const std::string& given_path)
{
    if (now.canonical_path != built.canonical_path)
        return "the index of " + given_path + " was built from " + built.canonical_path + ", and " + given_path +
               " now leads here, to another sequence";
    if (now.size != built.size)
        return "its size changed from " + std::to_string(built.size) + " to " + std::to_string(now.size) +
               " bytes, and its sequence changed";
    return "it was modified after the index of " + given_path + " was built, and its sequence changed";
}

// The reference where its path leads now (links followed again, so that a
// link pointed elsewhere counts as a change), as it stood when the index was
// built: the same file unchanged, or else a file whose sequence is the one
// the index was built from.
void check_reference(const mum_index_data& data, bool records, const std::string& given_path)
{
    const reference_stamp& built = data.stamp;
    reference_stamp now;
    try {
        now = stamp_reference(built.absolute_path.c_str());
    } catch (const kavo_failure& failure) {
        outdated(built.absolute_path, failure.reason.value_or(""));
    }
    if (same_file(now, built))
        return;
    const char* path = now.canonical_path.c_str();
    int64_t length = 0;
    record_layout layout;
    heap_block<unsigned char> text(records ? read_records(path, &length, reference_separator, &layout)
                                           : read_sequence(path, &length));
    if (length != data.reference_length || sequence_checksum(text.get(), length) != built.sequence_checksum)
        outdated(now.canonical_path, what_changed(now, built, given_path));
}

struct file_closer {
    int fd;
    ~file_closer() { close(fd); }
};

// Reads bytes [from, to) of the file into block + from: 0, or the
// system's error, or -1 when the file ends sooner (it was cut while read).
int read_range(int fd, unsigned char* block, uint64_t from, uint64_t to)
{
    for (uint64_t at = from; at < to;) {
        const ssize_t got = pread(fd, block + at, size_t(to - at), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : -1;
        at += uint64_t(got);
    }
    return 0;
}

void check_read(int result, const char* path)
{
    if (result > 0)
        throw kavo_failure(kavo_failure_kind::cannot_read_input, kavo_message::cannot_read_input, path,
                           std::strerror(result));
    if (result < 0)
        refuse(path, "it was cut short while it was read");
}

// The whole file read into block, in shares on several threads: the pages
// it fills are the cost of opening, and each thread fills its own.
void read_whole(int fd, unsigned char* block, uint64_t from, uint64_t file_bytes, const char* path)
{
    constexpr uint64_t share = uint64_t{64} << 20;
    const uint64_t shares = (file_bytes - from + share - 1) / share;
    std::vector<int> results(size_t(shares), 0);
    std::atomic<uint64_t> next{0};
    const int threads = int(std::min<uint64_t>(useful_threads(int(std::thread::hardware_concurrency())), shares));
    run_on_threads(threads, [&](int) {
        for (uint64_t k; (k = next++) < shares;)
            results[size_t(k)] =
                read_range(fd, block, from + k * share, std::min(file_bytes, from + (k + 1) * share));
    });
    for (int result : results)
        check_read(result, path);
}

}  // namespace

reference_stamp stamp_reference(const char* path)
{
    reference_stamp stamp;
    struct stat status;
    char* canonical = realpath(path, nullptr);
    if (!canonical || stat(canonical, &status) != 0) {
        const int error = errno;
        free(canonical);
        throw kavo_failure(kavo_failure_kind::cannot_open_input, kavo_message::cannot_open_input, path,
                           std::strerror(error));
    }
    stamp.canonical_path = canonical;
    free(canonical);
    stamp.absolute_path = path;
    if (path[0] != '/') {
        char* folder = getcwd(nullptr, 0);
        stamp.absolute_path = folder ? std::string(folder) + "/" + path : stamp.canonical_path;
        free(folder);
    }
    stamp.device = uint64_t(status.st_dev);
    stamp.inode = uint64_t(status.st_ino);
    stamp.size = uint64_t(status.st_size);
    stamp.modified_seconds = status.st_mtim.tv_sec;
    stamp.modified_nanoseconds = status.st_mtim.tv_nsec;
    stamp.changed_seconds = status.st_ctim.tv_sec;
    stamp.changed_nanoseconds = status.st_ctim.tv_nsec;
    return stamp;
}

bool same_file(const reference_stamp& now, const reference_stamp& built)
{
    return now.canonical_path == built.canonical_path && now.device == built.device && now.inode == built.inode &&
           now.size == built.size && now.modified_seconds == built.modified_seconds &&
           now.modified_nanoseconds == built.modified_nanoseconds && now.changed_seconds == built.changed_seconds &&
           now.changed_nanoseconds == built.changed_nanoseconds;
}

int64_t real_time_ns()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool index_current(const mum_index& index, const char* path, const mum_run_options& options,
                   int64_t stamped_after_ns)
{
    constexpr int64_t clock_tick_ns = 2'000'000'000;
    if (!index.data || index.part_count != 0 || index.both_strands != options.both_strands ||
        index.records != options.records || is_standard_input(path))
        return false;
    const reference_stamp& built = index.data->stamp;
    const int64_t last_change = std::max(built.modified_seconds * 1'000'000'000 + built.modified_nanoseconds,
                                         built.changed_seconds * 1'000'000'000 + built.changed_nanoseconds);
    if (last_change > stamped_after_ns - clock_tick_ns)
        return false;
    try {
        return same_file(stamp_reference(path), built);
    } catch (const kavo_failure&) {
        return false;  // gone, or no longer readable: the next run says why
    }
}

uint64_t index_bytes(const mum_index& index)
{
    std::string strings;
    return lay_out(index, strings).file_bytes;
}

index_array_places index_array_places_of(const unsigned char* file)
{
    index_header header;
    std::memcpy(&header, file, sizeof header);
    return index_array_places{header.nodes.offset,
                              header.side_children.offset,
                              header.threshold_offsets.offset,
                              header.threshold_escapes.offset,
                              header.chain_starts.offset,
                              header.text.offset,
                              header.node_count,
                              header.side_count,
                              header.escape_count,
                              header.ref_len};
}

void seal_index_file(unsigned char* file, uint64_t bytes)
{
    const uint64_t checksum = XXH3_64bits(file + checksummed_from, size_t(bytes - checksummed_from));
    std::memcpy(file + offsetof(index_header, checksum), &checksum, sizeof checksum);
}

}  // namespace kavo::detail

namespace kavo {

using namespace detail;

mum_index build_mum_index(const char* reference_path, const mum_run_options& caller_options)
{
    // The index is checked against its file later: a stream has none.
    if (is_standard_input(reference_path))
        throw kavo_failure(kavo_failure_kind::cannot_open_input, kavo_message::cannot_open_input, reference_path,
                           "an index is built from a file, not from standard input");
    mum_run_options options = caller_options;
    options.index = nullptr;
    options.min_sequences = 0;
    check_run_options(1, options);
    check_inputs(1, &reference_path);
    struct stat status;
    if (stat(reference_path, &status) != 0 || !S_ISREG(status.st_mode))
        throw kavo_failure(kavo_failure_kind::cannot_open_input, kavo_message::cannot_open_input, reference_path,
                           "not a regular file: an index is checked against its reference file at every use, so "
                           "it is built from a file, not from a pipe or a device; save the sequence to a file "
                           "first");
    auto data = std::make_shared<mum_index_data>();
    // Stamped before reading, so that a change while it is read shows later.
    data->stamp = stamp_reference(reference_path);
    data->stamp.sequence_checksum = prepare_reference(reference_path, options, *data);
    mum_index index;
    index.reference_path = reference_path;
    index.both_strands = options.both_strands;
    index.records = options.records;
    index.part = options.part;
    index.part_count = options.part_count;
    index.bases = data->ref_len;
    index.data = std::move(data);
    index.bytes = index_bytes(index);
    return index;
}

void save_mum_index(const mum_index& index, const char* index_path)
{
    if (!index.data)
        throw std::invalid_argument("the index to save holds nothing");
    // An index never replaces the genome it is made from.
    const mum_file_role reference{index.reference_path.c_str(), "the reference"};
    const mum_file_role output{index_path, "the index file"};
    check_output_paths(1, &reference, 1, &output);
    saving context{&index};
    write_whole_file(index_path, write_index, &context);
}

namespace {

// The index file read whole into memory of its own, once its header, its size
// and its sections are found sound and before anything else is trusted: its
// checksum and settings are checked over what was read, so a file changed
// later reaches no run.
std::shared_ptr<mum_index_data> read_index_file(const char* index_path, index_header& header)
{
    const int fd = open(index_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a pipe must not hold the run
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = fd < 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : errno;
        if (fd >= 0)
            close(fd);
        throw kavo_failure(kavo_failure_kind::cannot_open_input, kavo_message::cannot_open_input, index_path,
                           std::strerror(error));
    }
    const file_closer closer{fd};
    const uint64_t file_bytes = uint64_t(status.st_size);
    if (!S_ISREG(status.st_mode) || file_bytes < sizeof(index_header))
        refuse(index_path, S_ISREG(status.st_mode) ? "it is too short to be one" : "it is not a regular file");
    check_read(read_range(fd, reinterpret_cast<unsigned char*>(&header), 0, sizeof header), index_path);
    if (std::memcmp(header.magic, index_magic, sizeof index_magic) != 0)
        refuse(index_path, "it does not begin as an index does");
    check_header(header, file_bytes, index_path);
    check_sections(header, index_path);
    const uint64_t available = available_memory();
    auto data = std::make_shared<mum_index_data>();
    if (available == 0 || file_bytes <= available)
        data->file.reset(static_cast<unsigned char*>(allocate_block(size_t(file_bytes))));
    if (!data->file)
        refuse_memory("opening this index", file_bytes, available, header.ref_len,
                      "Free memory, or run from the reference itself.", index_path);
    unsigned char* base = data->file.get();
    std::memcpy(base, &header, sizeof header);
    read_whole(fd, base, sizeof header, file_bytes, index_path);
    if (XXH3_64bits(base + checksummed_from, size_t(file_bytes - checksummed_from)) != header.checksum)
        refuse(index_path, "its checksum does not match its contents");
    check_settings(header, index_path);
    return data;
}

// The index's arrays, records and reference stamp pointed into the file as
// read, each array checked before any run walks it.
void place_arrays(const index_header& header, mum_index_data& data, const char* index_path)
{
    const unsigned char* base = data.file.get();
    data.file_tree.nodes = reinterpret_cast<tree_node*>(data.file.get() + header.nodes.offset);
    data.file_tree.node_count = header.node_count;
    data.tree = &data.file_tree;
    data.thresholds = threshold_table{base + header.threshold_offsets.offset,
                                      reinterpret_cast<const threshold_escape*>(base + header.threshold_escapes.offset),
                                      int64_t(header.escape_count)};
    data.chain_starts = reinterpret_cast<const uint64_t*>(base + header.chain_starts.offset);
    data.text = base + header.text.offset;
    data.ref_len = header.ref_len;
    data.reference_length = header.reference_length;
    data.record_name = text_of(header, base, header.record_name);
    read_layout(header, base, data, index_path);
    const index_arrays arrays{data.file_tree.nodes,
                              header.node_count,
                              reinterpret_cast<const index_side_slots*>(base + header.side_children.offset),
                              header.side_count,
                              data.thresholds,
                              data.chain_starts,
                              data.text,
                              header.ref_len,
                              header.records != 0,
                              header.both_strands != 0 || header.part_count > 0,
                              &data.layout};
    if (const std::string fault = index_arrays_fault(arrays); !fault.empty())
        refuse(index_path, fault);
    // The text of a whole reference is the sequence the index keeps the checksum of.
    if (header.part_count == 0 && sequence_checksum(data.text, header.ref_len) != header.sequence_checksum)
        refuse(index_path, "its sequence does not match the checksum it keeps of the reference's");
    data.stamp = reference_stamp{text_of(header, base, header.absolute_path),
                                 text_of(header, base, header.canonical_path),
                                 header.reference_device,
                                 header.reference_inode,
                                 header.reference_size,
                                 header.modified_seconds,
                                 header.modified_nanoseconds,
                                 header.changed_seconds,
                                 header.changed_nanoseconds,
                                 header.sequence_checksum};
}

}  // namespace

mum_index open_mum_index(const char* index_path)
{
    index_header header;
    std::shared_ptr<mum_index_data> data = read_index_file(index_path, header);
    place_arrays(header, *data, index_path);
    mum_index index;
    index.reference_path = text_of(header, data->file.get(), header.given_path);
    index.both_strands = header.both_strands != 0;
    index.records = header.records != 0;
    index.part = header.part;
    index.part_count = header.part_count;
    index.bases = header.ref_len;
    index.bytes = header.file_bytes;  // the size of the file, as its header was checked to say
    index.mapped = true;
    check_reference(*data, index.records, index.reference_path);
    index.data = std::move(data);
    return index;
}

}  // namespace kavo
