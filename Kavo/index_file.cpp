// The index file: a header, then the arrays a run reads, each at a page
// boundary so that the mapped file serves them as they are, in the
// machine's own byte order. A checksum of everything after it guards the
// whole file: a run walks the tree by the indexes it holds, so a damaged
// array must be refused before any run trusts it.
#include "reference_index.h"

#include "sequence_reader.h"
#include "unique_ends.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

mum_index_data::~mum_index_data()
{
    if (mapping)
        munmap(mapping, mapping_bytes);
}

namespace kavo::detail {

namespace {

constexpr char index_magic[8] = {'K', 'A', 'V', 'O', 'I', 'D', 'X', '\n'};
constexpr uint32_t index_version = 1;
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
    int64_t modified_seconds;
    int64_t modified_nanoseconds;
    uint64_t sequence_checksum;
    uint64_t record_count;
    uint64_t segment_count;
    index_string given_path;
    index_string canonical_path;
    index_string record_name;
    index_section nodes;
    index_section thresholds;
    index_section exit_nodes;
    index_section text;
    index_section record_table;
    index_section segments;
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
    header.modified_seconds = data.stamp.modified_seconds;
    header.modified_nanoseconds = data.stamp.modified_nanoseconds;
    header.sequence_checksum = data.stamp.sequence_checksum;
    header.record_count = data.layout.records.size();
    header.segment_count = data.layout.segments.size();
    auto add_string = [&](const std::string& text) {
        const index_string at{strings.size(), text.size()};
        strings += text;
        return at;
    };
    header.given_path = add_string(index.reference_path);
    header.canonical_path = add_string(data.stamp.canonical_path);
    header.record_name = add_string(data.record_name);
    uint64_t end = sizeof header;
    auto place = [&](uint64_t bytes) {
        const index_section section{aligned(end), bytes};
        end = section.offset + bytes;
        return section;
    };
    const uint64_t positions = uint64_t(data.ref_len) + 1;
    header.nodes = place(uint64_t(header.node_count) * sizeof(tree_node));
    header.thresholds = place(positions * sizeof(int32_t));
    header.exit_nodes = place(positions * sizeof(node_ref));
    header.text = place(uint64_t(data.ref_len) + uint64_t(sequence_tail));
    header.record_table = place(header.record_count * sizeof(index_record));
    header.segments = place(header.segment_count * sizeof(index_segment));
    for (const mum_record& record : data.layout.records)
        strings += record.name;
    header.strings = place(strings.size());
    header.file_bytes = end;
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
    const char zeros[section_alignment] = {};
    uint64_t at = sizeof header;
    auto section = [&](const index_section& place, const void* bytes) {
        if (!write(zeros, place.offset - at))
            return false;
        at = place.offset + place.bytes;
        return write(bytes, place.bytes);
    };
    return section(header.nodes, data.tree->nodes) && section(header.thresholds, data.thresholds) &&
           section(header.exit_nodes, data.exit_nodes) && section(header.text, data.text) &&
           section(header.record_table, records.data()) && section(header.segments, segments.data()) &&
           section(header.strings, strings.data());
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

// The header's own checks, before the checksum is worth reading.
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

// The layout's checks, once the checksum holds: what a file written by another
// build of the format could still get wrong.
void check_layout(const index_header& header, const char* path)
{
    auto fits = [&](const index_section& section, uint64_t bytes) {
        return section.bytes == bytes && section.offset % section_alignment == 0 && section.offset >= sizeof header &&
               section.offset <= header.file_bytes && bytes <= header.file_bytes - section.offset;
    };
    auto within = [&](const index_string& text) {
        return text.offset <= header.strings.bytes && text.bytes <= header.strings.bytes - text.offset;
    };
    const uint64_t positions = uint64_t(header.ref_len) + 1;
    const bool parts = header.part_count == 0 ? header.part == 0
                                              : header.records && header.part >= 1 && header.part <= header.part_count;
    const bool sound =
        header.ref_len >= 0 && header.ref_len <= INT32_MAX - 2 - sequence_padding && header.node_count >= 1 &&
        header.both_strands <= 1 && header.records <= 1 && parts && header.reference_length >= header.ref_len &&
        (header.records || (header.record_count == 0 && header.segment_count == 0)) &&
        header.record_count < header.file_bytes && header.segment_count < header.file_bytes &&
        fits(header.nodes, uint64_t(header.node_count) * sizeof(tree_node)) &&
        fits(header.thresholds, positions * sizeof(int32_t)) && fits(header.exit_nodes, positions * sizeof(node_ref)) &&
        fits(header.text, uint64_t(header.ref_len) + uint64_t(sequence_tail)) &&
        fits(header.record_table, header.record_count * sizeof(index_record)) &&
        fits(header.segments, header.segment_count * sizeof(index_segment)) &&
        fits(header.strings, header.strings.bytes) && within(header.given_path) && within(header.canonical_path) &&
        within(header.record_name);
    if (!sound)
        refuse(path, "its layout is inconsistent");
}

// The records and segments, read into the layout a run's writers use.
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

// The reference as it stood when the index was built: its size and time, or,
// when only its time changed, its sequence.
void check_reference(const mum_index_data& data, bool records, const std::string& given_path)
{
    const reference_stamp& built = data.stamp;
    const std::string& path = built.canonical_path;
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        outdated(path, std::strerror(errno));
    if (uint64_t(status.st_size) != built.size)
        outdated(path, "its size changed from " + std::to_string(built.size) + " to " +
                           std::to_string(uint64_t(status.st_size)) + " bytes");
    if (status.st_mtim.tv_sec == built.modified_seconds && status.st_mtim.tv_nsec == built.modified_nanoseconds)
        return;
    int64_t length = 0;
    record_layout layout;
    heap_block<unsigned char> text(records ? read_records(path.c_str(), &length, reference_separator, &layout)
                                           : read_sequence(path.c_str(), &length));
    if (length != data.reference_length || sequence_checksum(text.get(), length) != built.sequence_checksum)
        outdated(path, "it was modified after the index of " + given_path + " was built, and its sequence changed");
}

}  // namespace

uint64_t sequence_checksum(const unsigned char* text, int64_t length)
{
    return XXH3_64bits(text, size_t(length));
}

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
    stamp.size = uint64_t(status.st_size);
    stamp.modified_seconds = status.st_mtim.tv_sec;
    stamp.modified_nanoseconds = status.st_mtim.tv_nsec;
    return stamp;
}

uint64_t index_bytes(const mum_index& index)
{
    std::string strings;
    return lay_out(index, strings).file_bytes;
}

}  // namespace kavo::detail

using namespace kavo::detail;

void save_mum_index(const mum_index& index, const char* index_path)
{
    if (!index.data)
        throw std::invalid_argument("the index to save holds nothing");
    saving context{&index};
    write_whole_file(index_path, write_index, &context);
}

mum_index open_mum_index(const char* index_path)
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
    const uint64_t file_bytes = uint64_t(status.st_size);
    if (!S_ISREG(status.st_mode) || file_bytes < sizeof(index_header)) {
        close(fd);
        refuse(index_path, S_ISREG(status.st_mode) ? "it is too short to be one" : "it is not a regular file");
    }
    // The pages come from the page cache at once: the checksum reads them all.
    void* mapping = mmap(nullptr, size_t(file_bytes), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    const int map_error = errno;
    close(fd);
    if (mapping == MAP_FAILED)
        throw kavo_failure(kavo_failure_kind::cannot_read_input, kavo_message::cannot_read_input, index_path,
                           std::strerror(map_error));
    auto data = std::make_shared<mum_index_data>();
    data->mapping = mapping;
    data->mapping_bytes = size_t(file_bytes);
    const auto* base = static_cast<const unsigned char*>(mapping);
    index_header header;
    std::memcpy(&header, base, sizeof header);
    if (std::memcmp(header.magic, index_magic, sizeof index_magic) != 0)
        refuse(index_path, "it does not begin as an index does");
    check_header(header, file_bytes, index_path);
    if (XXH3_64bits(base + checksummed_from, size_t(file_bytes - checksummed_from)) != header.checksum)
        refuse(index_path, "its checksum does not match its contents");
    check_layout(header, index_path);

    data->mapped_tree.nodes = const_cast<tree_node*>(reinterpret_cast<const tree_node*>(base + header.nodes.offset));
    data->mapped_tree.node_count = header.node_count;
    data->tree = &data->mapped_tree;
    data->thresholds = reinterpret_cast<const int32_t*>(base + header.thresholds.offset);
    data->exit_nodes = reinterpret_cast<const node_ref*>(base + header.exit_nodes.offset);
    data->text = base + header.text.offset;
    data->ref_len = header.ref_len;
    data->reference_length = header.reference_length;
    data->record_name = text_of(header, base, header.record_name);
    read_layout(header, base, *data, index_path);
    data->stamp = reference_stamp{text_of(header, base, header.canonical_path), header.reference_size,
                                  header.modified_seconds, header.modified_nanoseconds, header.sequence_checksum};
    mum_index index;
    index.reference_path = text_of(header, base, header.given_path);
    index.both_strands = header.both_strands != 0;
    index.records = header.records != 0;
    index.part = header.part;
    index.part_count = header.part_count;
    index.bases = header.ref_len;
    index.bytes = file_bytes;
    index.mapped = true;
    check_reference(*data, index.records, index.reference_path);
    index.data = std::move(data);
    return index;
}
