// The result file and its lines: the one place that writes MUMs out and
// words the failures of writing.
#pragma once

#include "Kavo.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kavo::detail {

// One result line without its line feed (see mum_line in Kavo.h).
std::string format_mum_line(const mum_row& mum, int file_count, const std::vector<mum_sequence>& sequences);

// The PAF lines of MUM number index, each with its line feed (see paf_lines in Kavo.h).
std::string format_paf_lines(const mum_row& mum, size_t index, int file_count,
                             const std::vector<mum_sequence>& sequences);

// Writes MUM number index as format asks: one result line, "ref_start
// start_in_each_further_file length", or with records "ref_record ref_start
// record_1 start_1 ... length", the record names taken from sequences; or its
// PAF lines. False when the write failed.
bool write_mum_line(FILE* out, const mum_row& mum, size_t index, int file_count,
                    const std::vector<mum_sequence>& sequences, mum_format format);

// A result file being written: opened at the first line (or at the end when
// there is none), so that a run failing before that leaves an earlier file as it was.
struct result_file {
    const char* path;
    FILE* out = nullptr;
    bool regular = false;  // a regular file, which is removed when left incomplete
};

// Opens (creates or truncates) the file; throws cannot_open_result.
void open_result_file(result_file& file);

// Flushes and closes the file; when that fails, removes it and throws cannot_write_result.
void close_result_file(result_file& file);

// Closes and removes an incomplete result file; never throws.
void discard_result_file(result_file& file);

}  // namespace kavo::detail
