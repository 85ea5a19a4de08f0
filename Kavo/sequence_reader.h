// Sequence file reader: FASTA or plain text in, one symbol code per nucleotide out.
#pragma once

#include "Kavo.h"
#include "memory_blocks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavo::detail {

// Symbol codes by character: A/a 1, C/c 2, G/g 3, T/t/U/u 4, every other entry 0
// (index 0, the end of the data, gives the terminator code 0).
extern const unsigned char base_code[128];

// Zero bytes that follow the extra 0 of every encoded sequence, so that scans
// may compare a machine word at a time without reading past the buffer.
constexpr int32_t sequence_padding = 8;

// What follows the codes of every encoded sequence: the terminator 0, one
// further 0 and the padding.
constexpr int64_t sequence_tail = 2 + sequence_padding;

// A buffer for length codes, its tail already zero, to be freed with free().
// Throws kavo_failure (not_enough_memory) when it cannot be had.
heap_block<unsigned char> allocate_sequence(int64_t length);

// What a caller asks of a read beyond its sequence: a bound on its memory, and
// the warnings of what the read went on past.
struct read_checks {
    // The most bytes the encoded sequence may take, its tail included; 0: no
    // bound. The read stops with not_enough_memory as soon as it would pass it.
    uint64_t memory_limit = 0;
    // Filled by the read, in the order found, each naming the file and with
    // file 0: the caller sets the file's index.
    std::vector<mum_warning> warnings{};
};

// Reads the file at path into a heap buffer of one code per nucleotide, then
// the terminator 0, one further 0 and sequence_padding zero bytes; *length
// receives the number of nucleotides. Header lines ('>' to the end of its line)
// and every non-nucleotide byte are dropped; a byte 0 outside a header or a
// Ctrl-Z byte ends the data (a byte 0 in a header ends the header). Pipes and
// other streams of unknown size are read too, and a gzip-compressed file
// (known by its magic bytes) is read as the text it holds: all its members,
// one after another, up to bytes that are not gzip. The buffer holds its
// content and no more. The caller frees the buffer with free(). Throws
// kavo_failure when the file cannot be opened, read or decompressed, is
// compressed in another format (bzip2, xz, zstd), the buffer cannot be had
// ("size NOK", what it means as the reason), or the sequence passes
// checks->memory_limit. checks, when given, also receives the warnings
// (data_ended_early, data_after_gzip). Files of any length are read. Any
// number of files may be read at once. record_name, when given, receives the
// name (the header's first word) of the file's one FASTA record, or "" when it
// holds none, several, a nameless one, or nucleotides before its header.
unsigned char* read_sequence(const char* path, int64_t* length, std::string* record_name = nullptr,
                             read_checks* checks = nullptr);

// True for "-", the name of standard input: read_sequence and read_records
// read the process's standard input through a copy of its descriptor.
bool is_standard_input(const char* path);

// A checksum of length codes of an encoded sequence: what an index keeps of
// its reference's sequence, to tell a reference touched from one changed.
uint64_t sequence_checksum(const unsigned char* text, int64_t length);

// Fails, as read_sequence would at its start, for a file that cannot be opened,
// is a directory or is compressed in another format; reads no
// data (a pipe or a device is only looked up). Throws kavo_failure with the
// system's reason.
void check_input_file(const char* path);

// About how many bases the file at path holds, from its size alone (a gzip
// file about four times its size); 0 when it cannot be told (a pipe, a
// missing file). For the share of a run done, never for a limit.
int64_t estimated_bases(const char* path);

// About how many bytes of text the file at path holds, for the memory
// estimate: a plain file's size; a gzip file's expanded size as its last 4
// bytes state it, or four times its size when they state less than its size
// (several members, or 4 GiB or more); 0 for a pipe or a missing file.
uint64_t expected_text_bytes(const char* path);

// A stretch of nucleotides of a file read as records: where it begins in the
// encoded sequence, and where in its record.
struct sequence_segment {
    int64_t start;   // position of its first nucleotide in the encoded sequence
    int64_t offset;  // residues of the record before it
    int32_t record;  // index into record_layout::records
};

// The records of a file, and the map from encoded positions to record positions.
struct record_layout {
    std::vector<mum_record> records;         // in file order
    std::vector<sequence_segment> segments;  // in encoded order
};

// Reads the file at path as FASTA records: a record starts at a line whose first
// byte is '>' and is named by the header's first word, or "unnamed_N" (N its
// place in the file, from 1) when the header has none; residues before the
// first header form a record named after the file ("stdin" for "-"). Every byte of a sequence line but
// line ends, blanks and tabs is a residue; the encoded sequence holds the
// nucleotides alone, with one separator code between two stretches that a
// record boundary or other residues part. A byte 0 or a Ctrl-Z ends the data,
// in a header too. Laid out, failing, warning and freed as read_sequence,
// with duplicate_record_names too; layout receives the records and the
// segments.
unsigned char* read_records(const char* path, int64_t* length, unsigned char separator, record_layout* layout,
                            read_checks* checks = nullptr);

// The record and the residue offset (from 0) of a position of a nucleotide.
void locate(const record_layout& layout, int64_t position, int32_t* record, int64_t* offset);

}  // namespace kavo::detail
