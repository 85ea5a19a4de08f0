// The result file and its lines: the one place that writes MUMs out and
// words the failures of writing.
#pragma once

#include "Kavo.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kavo::detail {

// The folder of path, as the user would look for it: "." for a bare name.
std::string folder_of(const char* path);

// One result line without its line feed (see mum_line in Kavo.h).
std::string format_mum_line(const mum_row& mum, int file_count, const std::vector<mum_sequence>& sequences);

// The PAF lines of MUM number index, each with its line feed (see paf_lines in Kavo.h).
std::string format_paf_lines(const mum_row& mum, size_t index, int file_count,
                             const std::vector<mum_sequence>& sequences);

// The BED line of MUM number index for sequence, with its line feed; "" when
// that sequence does not hold it (see bed_line in Kavo.h).
std::string format_bed_line(const mum_row& mum, size_t index, int file_count,
                            const std::vector<mum_sequence>& sequences, int sequence);

// Appends the table in MUMmer's layout (see mummer_text in Kavo.h) to text;
// with out, writes it there a megabyte at a time and all of it at the end.
// False when a write failed.
bool write_mummer_text(const mum_table& table, std::string& text, FILE* out);

// Writes MUM number index as format asks: one result line, "ref_start
// start_in_each_further_file length", or with records "ref_record ref_start
// record_1 start_1 ... length", the record names taken from sequences; or its
// PAF lines, or its BED line for bed_sequence. Not for MUMmer's layout,
// which is written whole (write_mummer_text). False when the write failed.
bool write_mum_line(FILE* out, const mum_row& mum, size_t index, int file_count,
                    const std::vector<mum_sequence>& sequences, mum_format format, int bed_sequence = 0);

// A result file being written whole or not at all: its lines go to a
// temporary file beside it (named for it, "mums.txt.kavo-incomplete-XXXXXX"),
// which takes its place once complete, so that an earlier file stays as it
// was until then, and for good when the run fails or is cancelled. A path
// that is not a regular file (a device such as /dev/null, a pipe) is written
// directly. An existing file in a folder that takes no new file is refused
// (cannot_open_result, naming the folder): written in place, a failure or a
// signal would leave a cut-off result under its name. Opened at the first line (or at the end
// when there is none).
struct result_file {
    result_file(const char* result_path) : path(result_path) {}  // null: a stream, no file
    const char* path;
    FILE* out = nullptr;
    std::string written;  // the temporary file; empty when writing to path directly
    std::string target;   // what it replaces: path, or the file a link at path leads to
};

// Creates the temporary file (or opens path itself); throws cannot_open_result.
void open_result_file(result_file& file);

// Flushes and closes the file, which then takes path's place; when that
// fails, removes it and throws cannot_write_result.
void close_result_file(result_file& file);

// Closes and removes the incomplete file, leaving path as it was; never throws.
void discard_result_file(result_file& file);

}  // namespace kavo::detail
