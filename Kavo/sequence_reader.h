// Sequence file reader: FASTA or plain text in, one symbol code per nucleotide out.
#pragma once

#include <cstdint>

// Symbol codes by character: A/a 1, C/c 2, G/g 3, T/t/U/u 4, every other entry 0
// (index 0, the end of the data, gives the terminator code 0).
extern const unsigned char base_code[128];

// Zero bytes that follow the extra 0 of every encoded sequence, so that scans
// may compare a machine word at a time without reading past the buffer.
constexpr int32_t sequence_padding = 8;

// Reads the file at path into a heap buffer of one code per nucleotide, then
// the terminator 0, one further 0 and sequence_padding zero bytes; *length
// receives the number of nucleotides. Header lines ('>' to the end of its line)
// and every non-nucleotide byte are dropped; a byte 0 outside a header or a
// Ctrl-Z byte ends the data. Pipes and other streams of unknown size are read
// too, and a gzip-compressed file (known by its magic bytes) is read as the
// text it holds. The caller frees the buffer with free(). Throws kavo_failure
// when the file cannot be opened, read or decompressed, is compressed in
// another format (bzip2, xz, zstd), holds 2 GiB or more,
// or the buffer cannot be had ("size NOK"). Any number of files may be read at once.
unsigned char* read_sequence(const char* path, int* length);
