// Result lines to a file or a stream. A result file is opened only once the
// first line is ready and is removed when it cannot be completed, so a failed
// run never leaves half a result behind nor spoils an earlier one.
#include "result_writer.h"

#include "compute_mums.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo::detail {

std::string folder_of(const char* path)
{
    const std::string whole = path;
    const size_t slash = whole.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
}

namespace {

// The system's word for the last failed call, when it left one.
std::optional<std::string> system_reason(int error)
{
    if (error == 0)
        return std::nullopt;
    return std::string(std::strerror(error));
}

[[noreturn]] void cannot_write(std::optional<std::string> path, int error)
{
    throw kavo_failure(kavo_failure_kind::cannot_write_result, kavo_message::cannot_write_result, std::move(path),
                       system_reason(error));
}

[[noreturn]] void cannot_open(const char* path, int error)
{
    throw kavo_failure(kavo_failure_kind::cannot_open_result, kavo_message::cannot_open_result, path,
                       system_reason(error));
}

// An existing result file whose folder takes no new file: it is refused
// rather than written in place, where a failure or a signal would leave a
// cut-off result under its name.
[[noreturn]] void refuse_folder(const char* path, int error)
{
    throw kavo_failure(kavo_failure_kind::cannot_open_result, kavo_message::cannot_open_result, path,
                       "its folder " + folder_of(path) + " takes no new file (" + std::strerror(error) +
                           "), and a result is written whole beside the file before it replaces it; make the "
                           "folder writable, or write the result elsewhere");
}

// Flushes a stream left open for the caller; throws when a line was lost.
void finish_stream(FILE* stream)
{
    errno = 0;
    if (fflush(stream) != 0 || ferror(stream))
        cannot_write(std::nullopt, errno);
}

// Result lines going to a result file (opened at the first line) or to a stream.
struct result_lines {
    result_file file;
    FILE* stream;  // null when writing to the file
    int file_count;
    std::vector<mum_sequence> sequences;
    mum_format format;
    int bed_sequence;
    size_t written = 0;  // MUMs so far: the next one's index
    mum_table held{};    // MUMmer's layout groups the rows by further sequence: they wait for the end here
};

void write_line(const mum_row& mum, void* context)
{
    auto& lines = *static_cast<result_lines*>(context);
    if (lines.format == mum_format::mummer) {
        mum_table& held = lines.held;
        held.starts.insert(held.starts.end(), mum.starts, mum.starts + lines.file_count);
        held.lengths.push_back(mum.length);
        if (mum.records)
            held.records.insert(held.records.end(), mum.records, mum.records + lines.file_count);
        return;
    }
    if (!lines.stream && !lines.file.out)
        open_result_file(lines.file);
    errno = 0;
    if (!write_mum_line(lines.stream ? lines.stream : lines.file.out, mum, lines.written++, lines.file_count,
                        lines.sequences, lines.format, lines.bed_sequence))
        cannot_write(lines.stream ? std::nullopt : std::optional<std::string>(lines.file.path), errno);
}

// MUMmer's layout of the rows held, once the run has handed out the last.
void write_held(result_lines& lines, const mum_run_options& options)
{
    if (lines.format != mum_format::mummer)
        return;
    lines.held.file_count = lines.file_count;
    lines.held.sequences = lines.sequences;
    lines.held.both_strands = options.index ? options.index->both_strands : options.both_strands;
    if (!lines.stream && !lines.file.out)
        open_result_file(lines.file);
    std::string text;
    errno = 0;
    if (!write_mummer_text(lines.held, text, lines.stream ? lines.stream : lines.file.out))
        cannot_write(lines.stream ? std::nullopt : std::optional<std::string>(lines.file.path), errno);
}

// Appends one result line, without its line feed, to line. Numbers through
// to_chars into the caller's buffer: runs for MUMs held by some write millions
// of lines of a hundred columns.
void append_mum_line(std::string& line, const mum_row& mum, int file_count, const std::vector<mum_sequence>& sequences)
{
    char digits[24];
    auto append_number = [&](int64_t value) {
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
        line.append(digits, end);
    };
    for (int j = 0; j < file_count; ++j) {
        if (j > 0)
            line += ' ';
        if (mum.starts[j] == 0) {  // a sequence that does not hold this MUM
            line += mum.records ? ". ." : ".";
            continue;
        }
        if (mum.records) {
            const std::vector<mum_record>* records =
                size_t(j) < sequences.size() ? &sequences[size_t(j)].records : nullptr;
            const int32_t record = mum.records[j];
            line += records && record >= 0 && size_t(record) < records->size() ? (*records)[size_t(record)].name
                                                                               : std::string("?");
            line += ' ';
        }
        append_number(mum.starts[j]);
    }
    line += ' ';
    append_number(mum.length);
}

}  // namespace

std::string format_mum_line(const mum_row& mum, int file_count, const std::vector<mum_sequence>& sequences)
{
    std::string line;
    append_mum_line(line, mum, file_count, sequences);
    return line;
}

// A sequence as PAF and BED name it: its record's name with records, else
// the file's one record, else its path as given ("stdin" for "-").
std::string sequence_name(const mum_row& mum, int j, const std::vector<mum_sequence>& sequences)
{
    if (size_t(j) >= sequences.size())
        return "?";
    const mum_sequence& sequence = sequences[size_t(j)];
    if (mum.records) {
        const int32_t record = mum.records[j];
        return record >= 0 && size_t(record) < sequence.records.size() ? sequence.records[size_t(record)].name
                                                                        : std::string("?");
    }
    return !sequence.record_name.empty() ? sequence.record_name : sequence.path == "-" ? "stdin" : sequence.path;
}

std::string format_bed_line(const mum_row& mum, size_t index, int file_count,
                            const std::vector<mum_sequence>& sequences, int sequence)
{
    if (sequence < 0 || sequence >= file_count || mum.starts[sequence] == 0)
        return {};
    const int64_t start = std::abs(mum.starts[sequence]) - 1;
    std::string line = sequence_name(mum, sequence, sequences);
    line += '\t' + std::to_string(start) + '\t' + std::to_string(start + mum.length) + '\t' + std::to_string(index) +
            "\t0\t";
    line += (mum.starts[sequence] < 0) != (mum.starts[0] < 0) ? '-' : '+';
    for (int j = 0; j < file_count; ++j) {
        if (j == sequence)
            continue;
        line += '\t';
        if (mum.starts[j] == 0) {  // not held: "." as in the result line, one per column
            line += mum.records ? ".\t." : ".";
            continue;
        }
        if (mum.records)
            line += sequence_name(mum, j, sequences) + '\t';
        line += std::to_string(mum.starts[j]);
    }
    line += '\n';
    return line;
}

std::string format_paf_lines(const mum_row& mum, size_t index, int file_count,
                             const std::vector<mum_sequence>& sequences)
{
    // Each side's name and length: its record's with records, else its file's.
    auto side = [&](int j, std::string& line) {
        const std::string name = sequence_name(mum, j, sequences);
        int64_t length = 0;
        if (size_t(j) < sequences.size()) {
            const mum_sequence& sequence = sequences[size_t(j)];
            if (!mum.records)
                length = sequence.length;
            else if (mum.records[j] >= 0 && size_t(mum.records[j]) < sequence.records.size())
                length = sequence.records[size_t(mum.records[j])].length;
        }
        const int64_t start = std::abs(mum.starts[j]) - 1;
        line += name + '\t' + std::to_string(length) + '\t' + std::to_string(start) + '\t' +
                std::to_string(start + mum.length);
    };
    const std::string block = std::to_string(mum.length);
    const std::string tail = '\t' + block + '\t' + block + "\t255\tmi:i:" + std::to_string(index) + "\tcg:Z:" + block +
                             "M\n";
    std::string target;
    side(0, target);
    std::string lines;
    for (int j = 1; j < file_count; ++j) {
        if (mum.starts[j] == 0)  // a sequence that does not hold this MUM has no line
            continue;
        side(j, lines);
        lines += (mum.starts[j] < 0) != (mum.starts[0] < 0) ? "\t-\t" : "\t+\t";
        lines += target + tail;
    }
    return lines;
}

bool write_mum_line(FILE* out, const mum_row& mum, size_t index, int file_count,
                    const std::vector<mum_sequence>& sequences, mum_format format, int bed_sequence)
{
    thread_local std::string line;  // its room is kept from line to line
    line.clear();
    if (format == mum_format::paf) {
        line = format_paf_lines(mum, index, file_count, sequences);
    } else if (format == mum_format::bed) {
        line = format_bed_line(mum, index, file_count, sequences, bed_sequence);
    } else {
        append_mum_line(line, mum, file_count, sequences);
        line += '\n';
    }
    return fwrite(line.data(), 1, line.size(), out) == line.size();
}

namespace {

// A number as MUMmer prints it: right-aligned in 8 columns, wider when longer.
void append_padded(std::string& text, int64_t value, size_t width)
{
    const std::string digits = std::to_string(value);
    if (digits.size() < width)
        text.append(width - digits.size(), ' ');
    text += digits;
}

}  // namespace

bool write_mummer_text(const mum_table& table, std::string& text, FILE* out)
{
    const int file_count = table.file_count;
    if (file_count < 1 || table.sequences.size() < size_t(file_count))
        return true;
    // MUMmer names the reference's record on each line only when it has several.
    const std::vector<mum_record>& reference_records = table.sequences[0].records;
    const bool named = reference_records.size() > 1;
    size_t name_width = 0;
    for (const mum_record& record : reference_records)
        name_width = std::max(name_width, record.name.size());
    auto flush = [&]() {
        if (!out || text.size() < (size_t(1) << 20))
            return true;
        const bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
        text.clear();
        return written;
    };
    std::vector<size_t> rows;
    for (int j = 1; j < file_count; ++j) {
        const mum_sequence& query = table.sequences[size_t(j)];
        const bool records = !query.records.empty();
        // The rows query j holds, grouped by its record and strand, each group in reference order.
        auto section_of = [&](size_t m) {
            const int64_t record = records ? table.records[m * size_t(file_count) + size_t(j)] : 0;
            const bool reverse = (table.starts[m * size_t(file_count) + size_t(j)] < 0) !=
                                 (table.starts[m * size_t(file_count)] < 0);
            return record * 2 + (reverse ? 1 : 0);
        };
        rows.clear();
        for (size_t m = 0; m < table.size(); ++m)
            if (table.starts[m * size_t(file_count) + size_t(j)] != 0)
                rows.push_back(m);
        std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return section_of(a) < section_of(b); });
        const size_t units = records ? query.records.size() : 1;
        size_t next = 0;
        for (size_t unit = 0; unit < units; ++unit) {
            const std::string name = records            ? query.records[unit].name
                                     : !query.record_name.empty() ? query.record_name
                                     : query.path == "-"          ? std::string("stdin")
                                                                  : query.path;
            const int64_t unit_length = records ? query.records[unit].length : query.length;
            for (int reverse = 0; reverse < (table.both_strands ? 2 : 1); ++reverse) {
                text += "> " + name + (reverse ? " Reverse\n" : "\n");
                const int64_t section = int64_t(unit) * 2 + reverse;
                for (; next < rows.size() && section_of(rows[next]) <= section; ++next) {
                    if (section_of(rows[next]) < section)
                        continue;  // a record index the sequence does not name
                    const size_t m = rows[next];
                    const mum_row row = table.row(m);
                    if (named) {
                        const int32_t record = row.records ? row.records[0] : -1;
                        const std::string reference =
                            record >= 0 && size_t(record) < reference_records.size()
                                ? reference_records[size_t(record)].name
                                : std::string("?");
                        text += "  " + reference;
                        text.append(name_width > reference.size() ? name_width - reference.size() : 0, ' ');
                        text += "  ";
                    }
                    append_padded(text, std::abs(row.starts[0]), 8);
                    text += "  ";
                    // On the reverse strand MUMmer counts from the start of the query's reverse complement.
                    const int64_t start = std::abs(row.starts[j]);
                    append_padded(text, reverse ? unit_length - start - row.length + 2 : start, 8);
                    text += "  ";
                    append_padded(text, row.length, 8);
                    text += '\n';
                    if (!flush())
                        return false;
                }
            }
        }
    }
    return !out || fwrite(text.data(), 1, text.size(), out) == text.size();
}

namespace {

// The temporary files being written in this process, for a signal handler
// to remove: slots of plain pointers it can read without a lock.
std::atomic<const char*> incomplete_files[64];

void note_incomplete(const std::string& path)
{
    for (auto& slot : incomplete_files) {
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, path.c_str()))
            return;
    }
}

void forget_incomplete(const std::string& path)
{
    for (auto& slot : incomplete_files) {
        const char* held = path.c_str();
        if (slot.compare_exchange_strong(held, nullptr))
            return;
    }
}

}  // namespace

void open_result_file(result_file& file)
{
    struct stat status;
    const bool exists = stat(file.path, &status) == 0;
    int fd = -1;
    if (exists && !S_ISREG(status.st_mode)) {
        fd = open(file.path, O_WRONLY | O_CLOEXEC);
    } else {
        // A link keeps leading to the new file: it replaces the one linked to.
        char* resolved = exists ? realpath(file.path, nullptr) : nullptr;
        file.target = resolved ? resolved : file.path;
        free(resolved);
        // An existing file's permissions carry over; a new one's follow the umask.
        const mode_t mode = exists ? status.st_mode & 07777 : 0666;
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%06x", unsigned(seed()) & 0xffffffu);
            file.written = file.target + ".kavo-incomplete-" + suffix;
            // Known to a signal handler before it exists, so that it is never left behind.
            note_incomplete(file.written);
            fd = open(file.written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0)
                forget_incomplete(file.written);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd >= 0 && exists)
            fchmod(fd, mode);  // the umask may have taken bits the earlier file had
        if (fd < 0 && exists) {
            // Written in place, a cut-off result could stand under the real name.
            const int error = errno;
            file.written.clear();
            refuse_folder(file.path, error);
        }
    }
    if (fd < 0) {
        file.written.clear();
        cannot_open(file.path, errno);
    }
    file.out = fdopen(fd, "w");
    if (!file.out) {
        const int error = errno;
        close(fd);
        discard_result_file(file);
        cannot_open(file.path, error);
    }
    setvbuf(file.out, nullptr, _IOFBF, size_t(1) << 20);  // fewer system calls on large results
}

void discard_result_file(result_file& file)
{
    if (file.out)
        fclose(file.out);
    file.out = nullptr;
    if (!file.written.empty()) {
        forget_incomplete(file.written);
        unlink(file.written.c_str());
    }
    file.written.clear();
}

void close_result_file(result_file& file)
{
    // A failed flush or close (disk full) means the file is incomplete.
    errno = 0;
    bool written = fflush(file.out) == 0 && !ferror(file.out);
    written = fclose(file.out) == 0 && written;
    file.out = nullptr;
    if (written && !file.written.empty()) {
        forget_incomplete(file.written);
        written = rename(file.written.c_str(), file.target.c_str()) == 0;
    }
    const int error = errno;
    if (!written) {
        discard_result_file(file);
        cannot_write(file.path, error);
    }
    file.written.clear();
}

}  // namespace kavo::detail

using namespace kavo::detail;

void check_result_path(const char* path)
{
    struct stat status;
    const bool exists = stat(path, &status) == 0;
    if (exists) {
        if (S_ISDIR(status.st_mode))
            cannot_open(path, EISDIR);
        // Only a regular file is replaced through a file beside it; a pipe or
        // a device is written directly, and opening a pipe would wait for a reader.
        if (!S_ISREG(status.st_mode)) {
            if (access(path, W_OK) != 0)
                cannot_open(path, errno);
            return;
        }
        // Opened without O_TRUNC and closed: the file keeps its bytes and times.
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            cannot_open(path, errno);
        close(fd);
    } else if (errno != ENOENT || !*path) {
        cannot_open(path, errno);
    }
    // Its folder must take a new file. The probe is a hidden name beside it.
    std::string probe = path;
    const size_t slash = probe.find_last_of('/');
    probe = (slash == std::string::npos ? std::string() : probe.substr(0, slash + 1)) + ".kavo-check-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        if (exists)
            refuse_folder(path, errno);
        cannot_open(path, errno);
    }
    close(fd);
    unlink(probe.c_str());
}

void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  const char* result_path, const mum_run_options& options)
{
    // The result never replaces a sequence it is made from.
    std::vector<mum_file_role> inputs;
    for (int j = 0; j < file_count; ++j)
        inputs.push_back({paths[j], j == 0 ? "the reference" : "the further file"});
    const mum_file_role output{result_path, "the result file"};
    check_output_paths(file_count, inputs.data(), 1, &output);
    result_lines lines{{result_path}, nullptr, file_count, {}, options.format, options.bed_sequence};
    try {
        run_mums(file_count, paths, min_lenght, options, result_path, write_line, &lines, lines.sequences);
        write_held(lines, options);
        if (!lines.file.out)  // no MUM: the file is still made, empty
            open_result_file(lines.file);
    } catch (...) {
        if (lines.file.out)
            discard_result_file(lines.file);
        throw;
    }
    close_result_file(lines.file);
}

void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  FILE* result_stream, const mum_run_options& options)
{
    result_lines lines{{nullptr}, result_stream, file_count, {}, options.format, options.bed_sequence};
    run_mums(file_count, paths, min_lenght, options, nullptr, write_line, &lines, lines.sequences);
    write_held(lines, options);
    finish_stream(result_stream);
}

std::string mum_line(const mum_table& table, size_t m)
{
    return format_mum_line(table.row(m), table.file_count, table.sequences);
}

std::string paf_lines(const mum_table& table, size_t m)
{
    return format_paf_lines(table.row(m), m, table.file_count, table.sequences);
}

std::string bed_line(const mum_table& table, size_t m, int sequence)
{
    return format_bed_line(table.row(m), m, table.file_count, table.sequences, sequence);
}

std::string mummer_text(const mum_table& table)
{
    std::string text;
    write_mummer_text(table, text, nullptr);
    return text;
}

namespace {

// All of a table's lines to out; false when a write failed.
bool write_table_lines(const mum_table& table, FILE* out, mum_format format, int bed_sequence)
{
    if (format == mum_format::mummer) {
        std::string text;
        return write_mummer_text(table, text, out);
    }
    for (size_t m = 0; m < table.size(); ++m)
        if (!write_mum_line(out, table.row(m), m, table.file_count, table.sequences, format, bed_sequence))
            return false;
    return true;
}

void check_bed_sequence(const mum_table& table, mum_format format, int bed_sequence)
{
    mum_run_options options;
    options.format = format;
    options.bed_sequence = bed_sequence;
    check_run_options(std::max(table.file_count, 1), options);
}

}  // namespace

void write_mum_table(const mum_table& table, FILE* result_stream, mum_format format, int bed_sequence)
{
    check_bed_sequence(table, format, bed_sequence);
    errno = 0;
    if (!write_table_lines(table, result_stream, format, bed_sequence))
        cannot_write(std::nullopt, errno);
    finish_stream(result_stream);
}

void write_mum_table(const mum_table& table, const char* result_path, mum_format format, int bed_sequence)
{
    check_bed_sequence(table, format, bed_sequence);
    result_file file{result_path};
    open_result_file(file);
    errno = 0;
    if (!write_table_lines(table, file.out, format, bed_sequence)) {
        const int error = errno;
        discard_result_file(file);
        cannot_write(std::string(result_path), error);
    }
    close_result_file(file);
}

void write_whole_file(const char* path, bool (*write)(FILE* stream, void* context), void* context)
{
    result_file file{path};
    open_result_file(file);
    errno = 0;
    bool written = false;
    try {
        written = write(file.out, context);
    } catch (...) {
        discard_result_file(file);
        throw;
    }
    if (!written) {
        const int error = errno;
        discard_result_file(file);
        cannot_write(std::string(path), error);
    }
    close_result_file(file);
}

void remove_incomplete_results()
{
    for (auto& slot : incomplete_files)
        if (const char* path = slot.exchange(nullptr))
            unlink(path);
}
