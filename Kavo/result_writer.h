// The result lines in each format: the one place that turns MUMs into text.
#pragma once

#include "Kavo.h"
#include "whole_file.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kavo::detail {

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

// Result lines going to a result file, written whole, or to a stream left
// open. The run fills table's columns (file_count, sequences, both_strands)
// before the first line; MUMmer's layout, grouped by further sequence, holds
// the rows there until the run ends.
struct result_lines {
    result_file file;  // path null: to the stream
    FILE* stream;
    mum_format format;
    int bed_sequence;
    mum_table table{};
    size_t written = 0;  // MUMs so far: the next one's index
};

// A mum_sink (context: a mum_table) appending each row to the table.
void add_table_row(const mum_row& mum, void* table);

// A mum_sink (context: result_lines) writing each MUM's lines, the file
// opened at the first; throws cannot_open_result or cannot_write_result.
void write_result_line(const mum_row& mum, void* lines);

// Once the run has handed out the last MUM: MUMmer's layout written, then the
// file closed, taking its path's place (made empty when no MUM came), or the
// stream flushed. Throws cannot_open_result or cannot_write_result.
void finish_result_lines(result_lines& lines);

// A run that failed: the incomplete file removed, an earlier one left as it
// was; never throws.
void drop_result_lines(result_lines& lines);

}  // namespace kavo::detail
