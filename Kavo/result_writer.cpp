// Result lines in each format the engine writes, to a result file written
// whole (whole_file.h) or to a stream, and the table's lines as text.
#include "result_writer.h"

#include "whole_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

namespace kavo::detail {

namespace {

// Appends one result line, without its line feed, to line. Numbers through
// to_chars into the caller's buffer: runs for MUMs held by some write millions
// of lines of a hundred columns.
void append_mum_line(std::string& line, const mum_row& mum, int file_count, const std::vector<mum_sequence>& sequences)
{
    // The longest int64_t takes 20 characters with its minus sign, so to_chars cannot run out of
    // room here and its error needs no check.
    char digits[24];
    auto append_number = [&](int64_t value) {
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
        line.append(digits, end);
    };
    for (int j = 0; j < file_count; ++j) {
        if (j > 0)
            line += ' ';
        // Each sequence keeps its columns even when absent, two with records and one without, so
        // fields can be counted: starts 5, 0, -9 and length 20 give "5 . -9 20".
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

// Builds one BED line: name, interval, index, 0, strand, then the other sequences' starts in
// column order. The interval is 0-based with an exclusive end, while the trailing starts stay
// signed and 1-based as in the result line.
std::string format_bed_line(const mum_row& mum, size_t index, int file_count,
                            const std::vector<mum_sequence>& sequences, int sequence)
{
    // The empty string covers a sequence out of range too; write_mum_line then writes zero bytes
    // and counts that as success.
    if (sequence < 0 || sequence >= file_count || mum.starts[sequence] == 0)
        return {};
    // Starts are 1-based and signed: -11 with length 20 becomes the interval 10 to 30, and the
    // sign goes to the strand column.
    const int64_t start = std::abs(mum.starts[sequence]) - 1;
    std::string line = sequence_name(mum, sequence, sequences);
    line += '\t' + std::to_string(start) + '\t' + std::to_string(start + mum.length) + '\t' + std::to_string(index) +
            "\t0\t";
    // The strand is relative to sequence 0, so two negative starts give '+' and only differing
    // signs give '-'.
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

// Sequence 0 is the target side of each line, and every further sequence holding the MUM is the
// query of a line of its own. When none of them holds it, the result is empty.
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
    // A MUM matches exactly from end to end, so its length serves as match count, block length and
    // CIGAR: length 20 gives 20, 20 and "20M".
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

// Formats a MUM's text in full and hands it to one fwrite, so its PAF lines go out together. The
// index shows up in PAF and BED only; plain lines do not carry it.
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
    // PAF and BED text may be empty; fwrite then returns 0, which equals the size and counts as
    // success.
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

// For each further sequence, collects the rows it holds, sorts them by record and strand, then
// walks the records in order, printing a header and the rows under it. Without out, text ends up
// with the whole layout; with out, it is a buffer and keeps just the last piece.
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
    // Called after a row only, so headers wait in text for the next row or for the final write.
    // Without out it does nothing, and text keeps growing as the caller's result.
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
            // starts and records are laid out row by row: with 3 files, sequence 1 of MUM 2 is at
            // 2 * 3 + 1 = 7.
            const int64_t record = records ? table.records[m * size_t(file_count) + size_t(j)] : 0;
            const bool reverse = (table.starts[m * size_t(file_count) + size_t(j)] < 0) !=
                                 (table.starts[m * size_t(file_count)] < 0);
            // Forward and reverse of one record are neighbours: record 3 gives 6 and 7, and a
            // greater record gives a greater section.
            return record * 2 + (reverse ? 1 : 0);
        };
        rows.clear();
        for (size_t m = 0; m < table.size(); ++m)
            if (table.starts[m * size_t(file_count) + size_t(j)] != 0)
                rows.push_back(m);
        // rows was filled with rising m, and the stable sort keeps that order inside a section; an
        // unstable one could shuffle the lines under a header.
        std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return section_of(a) < section_of(b); });
        const size_t units = records ? query.records.size() : 1;
        // next moves through rows once for all headers of this query, which works because the
        // loops below visit sections in the same rising order as the sort.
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
                    // A record index of -1 gives section -2 or -1 and is passed over here before
                    // section 0. An index past the last record sorts behind the final section and
                    // is not reached.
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
                    // In a query of 100, a reverse match at 11 with length 20 covers 11 to 30;
                    // counted from the other end it starts at 100 - 11 - 20 + 2 = 71.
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

// Appends to columns that are later read by m * file_count + j, so file_count must be set before
// the first row and stay fixed, and either every row brings records or none does.
void add_table_row(const mum_row& mum, void* table)
{
    mum_table& rows = *static_cast<mum_table*>(table);
    rows.starts.insert(rows.starts.end(), mum.starts, mum.starts + rows.file_count);
    rows.lengths.push_back(mum.length);
    if (mum.records)
        rows.records.insert(rows.records.end(), mum.records, mum.records + rows.file_count);
}

namespace {

// Opens the result file at first use, so the first line and the finish can both call it; a stream
// takes precedence, and no file is opened then.
FILE* out_of(result_lines& lines)
{
    if (!lines.stream && !lines.file.out)
        open_result_file(lines.file);
    return lines.stream ? lines.stream : lines.file.out;
}

[[noreturn]] void lines_lost(const result_lines& lines, int error)
{
    cannot_write_result(lines.stream ? std::nullopt : std::optional<std::string>(lines.file.path), error);
}

}  // namespace

void write_result_line(const mum_row& mum, void* context)
{
    auto& lines = *static_cast<result_lines*>(context);
    // This layout groups rows by sequence, so nothing can be written until all are in; returning
    // before out_of leaves the file unopened until finish_result_lines.
    if (lines.format == mum_format::mummer) {
        add_table_row(mum, &lines.table);
        return;
    }
    FILE* out = out_of(lines);
    // A short write need not set errno, so clearing it keeps an older error from being reported as
    // the cause of this one.
    errno = 0;
    // written counts each MUM, also one whose BED or PAF text is empty, so the index in the output
    // stays the MUM's number in the run.
    if (!write_mum_line(out, mum, lines.written++, lines.table.file_count, lines.table.sequences, lines.format,
                        lines.bed_sequence))
        lines_lost(lines, errno);
}

void finish_result_lines(result_lines& lines)
{
    // MUMmer's layout of the rows held, once the run has handed out the last;
    // with no MUM, the file is still made, empty.
    FILE* out = out_of(lines);
    if (lines.format == mum_format::mummer) {
        std::string text;
        errno = 0;
        if (!write_mummer_text(lines.table, text, out))
            lines_lost(lines, errno);
    }
    if (lines.stream)
        finish_stream(lines.stream);
    else
        close_result_file(lines.file);
}

void drop_result_lines(result_lines& lines)
{
    // out_of opens no file for a stream, and a run may fail before its first line; in both cases
    // there is nothing to remove.
    if (lines.file.out)
        discard_result_file(lines.file);
}

}  // namespace kavo::detail

namespace kavo {

using namespace detail;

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
    // Borrows the run's checks, which refuse a bed_sequence out of range whatever the format. A
    // table with 0 files counts as 1 here, since a run without a reference would be refused;
    // bed_sequence must then be 0.
    mum_run_options options;
    options.format = format;
    options.bed_sequence = bed_sequence;
    check_run_options(std::max(table.file_count, 1), options);
}


// A table's lines as write_whole_file writes them.
struct table_lines {
    const mum_table* table;
    mum_format format;
    int bed_sequence;
};

bool write_table_file(FILE* out, void* context)
{
    const table_lines& lines = *static_cast<const table_lines*>(context);
    return write_table_lines(*lines.table, out, lines.format, lines.bed_sequence);
}

}  // namespace

void write_mum_table(const mum_table& table, FILE* result_stream, mum_format format, int bed_sequence)
{
    check_bed_sequence(table, format, bed_sequence);
    errno = 0;
    if (!write_table_lines(table, result_stream, format, bed_sequence))
        cannot_write_result(std::nullopt, errno);
    finish_stream(result_stream);
}

void write_mum_table(const mum_table& table, const char* result_path, mum_format format, int bed_sequence)
{
    // Refusing here, ahead of write_whole_file, means a bad setting never reaches the file at
    // result_path.
    check_bed_sequence(table, format, bed_sequence);
    table_lines lines{&table, format, bed_sequence};
    write_whole_file(result_path, write_table_file, &lines);
}

}  // namespace kavo
