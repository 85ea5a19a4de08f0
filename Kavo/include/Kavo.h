// KAVO engine: maximal unique matches (MUMs) shared by a reference and further
// DNA sequences. The one header a program needs to embed the engine.
//
// Threads: every function here may run on several threads at once, each with
// its own arguments; runs share no state. A run uses scanning threads of its
// own (mum_run_options::threads) and joins them before it returns or throws.
//
// Names: compute_mums, the long-standing entry point, and the records and
// types (mum_table, mum_row, mum_run_options, kavo_failure, ...) are global;
// every other function, and max_part_count, is in namespace kavo.
//
// Sequences: a run's sequences are the reference, then the further files in
// path order. A file index (in progress reports, warnings, empty inputs), a
// row's starts and a table's columns count them. From an index, paths holds
// the further files alone: paths[j] is then sequence j + 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What went wrong, so that programs choose their exit status and wording
// without comparing message texts.
enum class kavo_failure_kind {
    cannot_open_input,        // missing, unreadable, a directory
    cannot_read_input,        // a read error part way through
    cannot_decompress_input,  // a damaged or truncated gzip file
    format_refused,           // compressed in a format other than gzip
    too_large,                // a reference, or a part of it, too long for one tree
    not_enough_memory,        // the run does not fit in the memory available
    cannot_open_result,       // the result file cannot be created
    cannot_write_result,      // the result could not be written completely
    cancelled,                // the caller's cancel flag was set
    index_refused,            // not an index, or damaged, truncated, or of another format version or byte order
    index_outdated,           // the index's reference changed or is gone since the index was built
    invalid_setting,          // a run setting the engine cannot take (check_run_options)
    output_clash,             // an output is the same file as an input or another output (check_output_paths)
};

// The fixed messages of the failures, shared by the engine, its programs and
// their tests. Each ends with a line feed.
namespace kavo_message {
inline constexpr const char* cannot_open_input = "I can't open the input file\n";
inline constexpr const char* cannot_read_input = "I can't read the input file\n";
inline constexpr const char* cannot_decompress_input = "I can't decompress the input file\n";
inline constexpr const char* format_refused = "I can't read this compressed format: only gzip is supported\n";
inline constexpr const char* too_large =
    "The reference is too large for one tree: the limit is just under 2 G bases; read it as records to run it "
    "in parts\n";
inline constexpr const char* input_buffer = "size NOK \n";  // an input's buffer cannot be had
inline constexpr const char* working_arrays = "Not enough memory for the working arrays\n";
inline constexpr const char* cannot_open_result = "I can't open the output file\n";
inline constexpr const char* cannot_write_result = "I can't write the output file\n";
inline constexpr const char* cancelled = "The run was cancelled\n";
inline constexpr const char* index_refused =
    "I can't use this index: it is not a KAVO index, or it is damaged or truncated; build it again\n";
inline constexpr const char* index_outdated =
    "The reference has changed since the index was built; build the index again\n";
inline constexpr const char* invalid_setting = "This run setting cannot be taken\n";
inline constexpr const char* output_clash = "An output would replace an input or another output of the run\n";
}  // namespace kavo_message

// The one failure the engine raises. what() is the fixed message shown to the
// user (it ends with a line feed); path names the file concerned when there is
// one, possibly an empty name as the caller gave it; reason is the system's
// word for what went wrong ("No such file or directory") when it gave one.
class kavo_failure : public std::runtime_error {
public:
    kavo_failure(kavo_failure_kind failure_kind, const std::string& message,
                 std::optional<std::string> failed_path = std::nullopt,
                 std::optional<std::string> system_reason = std::nullopt)
        : std::runtime_error(message), kind(failure_kind), path(std::move(failed_path)),
          reason(std::move(system_reason)) {}
    kavo_failure_kind kind;
    std::optional<std::string> path;
    std::optional<std::string> reason;
};

// The stages of a run, in the order they come (other_records, reverse_strand
// and part only when the run has them; reading and scanning once per file).
enum class mum_stage {
    reading,         // a file read into memory
    building,        // the reference's suffix tree and its unique ends
    other_records,   // a part's other records raising its thresholds
    reverse_strand,  // with both strands: the reference's own reverse strand
    scanning,        // a further file streamed through the tree
    writing,         // the MUMs read off and handed out
    part,            // a part of a reference too large for the memory begins
};

namespace kavo {  // the run's reports in words: kavo::

// The stage's name as programs show it: "reading", "building", "other
// records", "reverse strand", "scanning", "writing", "part".
const char* mum_stage_name(mum_stage stage);

}  // namespace kavo

// How far a run is. Each stage is reported once with stage_done 0 as it
// begins and once with 1 when complete; building, other records, reverse
// strand, scanning and writing report their share in between at most five
// times a second. run_done is the share of the whole run (every file, both
// strands, every part), weighed by the work each stage is expected to take:
// it never decreases and reaches 1 when the last MUM is handed out.
struct mum_progress_report {
    mum_stage stage;
    int file;           // the run's sequence concerned (see Sequences above), -1 for none
    int part;           // the part of the reference running, from 1; 0 for the whole reference
    int part_count;     // the parts of the run; 0 for the whole reference
    double stage_done;  // share of the stage done, 0 to 1
    double run_done;    // share of the whole run done, 0 to 1
    uint64_t memory_estimate;  // bytes the run is expected to take at its peak, from the moment the
                               // reference (or the part) is read and checked against the memory; 0 before
};

namespace kavo {  // a report in words: kavo::

// A report as programs show it: what the stage does to which file, then the
// stage's share where it is measured and the run's, as in "scanning 2 of 6
// (b.fa)  25%  run 41%" or "part 2 of 3  33%" (a part shows the run's share).
// paths are the run's sequences', file_count of them (from an index, its
// reference_path first); a path longer than path_room characters is shortened
// in its middle, "/data/gen...es/b.fa" (0: never).
std::string mum_progress_text(const mum_progress_report& report, int file_count, const char* const* paths,
                              size_t path_room = 0);

}  // namespace kavo

// Something a run went on past but the user should know: the data of a file
// ended early, or a file's records cannot be told apart.
enum class mum_warning_kind {
    data_ended_early,        // a byte 0 or Ctrl-Z (0x1A) ended a file's data before its end
    data_after_gzip,         // bytes that are not gzip follow a file's gzip data, and are not read
    duplicate_record_names,  // records of one file read as records share a name
};

struct mum_warning {
    mum_warning_kind kind;
    int file;          // the run's sequence (see Sequences above)
    uint64_t offset;   // from 0: data_ended_early, the byte that ended the data, in the data as read (a gzip
                       // file's text); data_after_gzip, where the bytes that are not gzip begin in the file; else 0
    std::string text;  // the warning in words, naming the file: "a.fa: a Ctrl-Z byte (0x1A) at offset 120 ends ..."
};

// Receives the progress reports of a run. Calls of one run never overlap,
// but may come from the threads that scan further files, so the stages of
// different files interleave.
using mum_progress = void (*)(const mum_progress_report& report, void* context);

// The reference prepared once for any number of runs (build_mum_index,
// open_mum_index): its tree, uniqueness thresholds and chain starts, its
// sequence and records, for one setting of both_strands, records and part.
// Read-only: any number of runs may use one index at once, and copies share
// its arrays, which live as long as the last copy.
struct mum_index_data;  // the engine's
struct mum_index {
    std::shared_ptr<const mum_index_data> data;
    std::string reference_path;  // the reference as given when the index was built
    bool both_strands = false;   // the settings it was built with, which a run from it takes
    bool records = false;
    int part = 0;
    int part_count = 0;
    int64_t bases = 0;  // positions of the reference (or of its part) in the tree
    uint64_t bytes = 0; // the index's arrays: its size in memory and on disk
    bool mapped = false;  // opened from a file (read whole into memory it owns) rather than built in memory
};

// What a result file holds (compute_mums, write_mum_table).
enum class mum_format {
    mums,  // one line per MUM: its starts, then its length (mum_line)
    paf,     // one PAF line per MUM and further sequence (paf_lines)
    bed,     // one BED line per MUM held by one sequence (bed_line)
    mummer,  // the layout of MUMmer's `mummer -mum`, a section per further sequence (mummer_text)
};

// Every run setting besides the files and the minimum length. The defaults
// give the plain result: forward strands, files joined into one sequence each.
struct mum_run_options {
    int threads = 0;                   // scanning threads, 0 for one per processor: further files
                                       // scanned at once, or one further file in pieces
    mum_progress progress = nullptr;   // stage reports; none when null
    void* progress_context = nullptr;  // handed to progress unchanged
    // Set by another thread to stop the run: it ends within about a second,
    // at any stage, with kavo_failure (cancelled), having written nothing.
    const std::atomic<bool>* cancel = nullptr;
    // Every further sequence, and the reference's own uniqueness, read on both
    // strands; a start on the reverse strand is negative (see mum_row).
    bool both_strands = false;
    // Files read as FASTA records: positions within records, no MUM across a
    // record boundary or a residue that is not a nucleotide.
    bool records = false;
    // With records: the reference's records are dealt into part_count parts
    // (consecutive records of near-equal length, in file order), and the run
    // gives the MUMs of part `part` (from 1) alone, exactly the lines of the
    // whole run whose reference record it holds. 0: the whole reference.
    int part = 0;
    int part_count = 0;
    // The memory the run may take, in bytes; 0 for what the machine has
    // available. With records, a whole reference too large for it is split
    // into the fewest parts that fit, run one after another with the same
    // result; only a single record too large is refused.
    uint64_t max_memory = 0;
    // The result's lines as compute_mums writes them; find_mums ignores it.
    mum_format format = mum_format::mums;
    // With format bed: the sequence whose MUMs the lines give, 0 for the
    // reference, 1 .. file_count - 1 for the further files in path order.
    int bed_sequence = 0;
    // Told of each input that holds no nucleotide (its index into paths) as
    // soon as it is read, once a run: such a file holds no MUM, and the run
    // goes on. Calls never overlap, but may come from scanning threads; none
    // when null. Its context is progress_context.
    void (*empty_input)(int file, void* context) = nullptr;
    // Told of each warning (see mum_warning) as soon as it is known; the run
    // goes on. Calls never overlap, but may come from scanning threads; none
    // when null. Its context is progress_context.
    void (*warning)(const mum_warning& warning, void* context) = nullptr;
    // The fewest sequences, the reference included, that must hold a MUM. A
    // MUM is then unique in the reference, at most once in every further
    // sequence, held by at least this many, and maximal in those that hold it;
    // a sequence that does not hold it has start 0 in its row. 0, or the file
    // count or more, asks for MUMs held by all: the plain result.
    int min_sequences = 0;
    // The reference prepared beforehand: the run reads no reference file and
    // builds no tree, takes both_strands, records, part and part_count from the
    // index (whatever these options say), and gives byte for byte the result
    // of the run without it. paths then holds the further files alone
    // (file_count of them, 0 for the reference alone), and the result names
    // the reference by index->reference_path.
    const mum_index* index = nullptr;
};

namespace kavo {  // the checks before a run: kavo::

// The most parts a reference may be dealt into (part_count, kavo-cli's --part).
inline constexpr int max_part_count = 1000000;

// Throws kavo_failure (invalid_setting, the setting and what to give instead
// as its reason) for a setting no run can take: file_count below 1 (below 0
// from an index, where it counts the further files), threads below 0,
// min_sequences below 0, a part without records, a part outside 1 to
// part_count, part_count above max_part_count, or with an index, a setting
// switched on (both_strands, records, a part) that the index was not built
// with, or a bed_sequence that is not one of the run's sequences. Every run
// and build_mum_index calls it first; programs call it to refuse a bad
// setting before anything else. Costs nothing measurable.
void check_run_options(int file_count, const mum_run_options& options);

}  // namespace kavo

// A file that a run reads or writes, named by what it is to the user ("the
// reference", "the --summary file").
struct mum_file_role {
    const char* path;
    const char* role;
};

namespace kavo {  // outputs that clash: kavo::

// Throws kavo_failure (output_clash) when an output is the same file as an
// input or as another output: the same device and inode after following
// links, or, for a file that does not exist yet, the same folder and name.
// path names the output; reason says "the result file out.txt is the same
// file as the reference ref.fa". Standard input and output ("-"), devices and
// pipes never clash. Costs a few system calls per path.
void check_output_paths(int input_count, const mum_file_role* inputs, int output_count,
                        const mum_file_role* outputs);

}  // namespace kavo

namespace kavo {  // the reference's index: kavo::

// Builds the index of the reference at reference_path, as a run with these
// options would prepare it (both_strands, records, part, part_count, threads,
// max_memory, progress, cancel, empty_input, warning; the rest is ignored): the cost
// of a run's reading and building stages, and memory up to 24 bytes per base of
// the reference (or of its part), as find_mums's, which the index holds. A reference too
// large for the memory is refused as a run's is, not split: build an index
// per part. Standard input cannot be indexed (cannot_open_input). Throws
// kavo_failure as find_mums does.
mum_index build_mum_index(const char* reference_path, const mum_run_options& options = {});

// Writes the index to index_path, whole or not at all (write_whole_file), with
// what open_mum_index checks: the format version and byte order, the settings,
// the reference's path made absolute and where it led, its device, inode,
// size, modification and change times and a checksum of its sequence, and a
// checksum of the whole file. Throws cannot_open_result or
// cannot_write_result, and output_clash when index_path is the reference's
// file. Cost: writing index.bytes.
void save_mum_index(const mum_index& index, const char* index_path);

// Opens an index that save_mum_index wrote: its header and size checked
// first, then the whole file read into memory the index owns, its checksum
// taken over what was read and its arrays checked (every index they hold
// inside them, each node and leaf held once, the thresholds, chains and
// sequence as a build makes them), so that a later change to the file
// reaches no run. Cost: index.bytes of memory; the file read and its arrays
// checked once each, shared among the processors. Throws kavo_failure:
// cannot_open_input (with the system's reason); index_refused (the reason
// says what is wrong) for a file that is not an index, or is damaged,
// truncated, forged, or of another format version or byte order;
// index_outdated, naming the reference where its path leads now (links
// followed again), when it is gone, or when its device, inode, size or times
// changed and its sequence with them (a reference only touched, copied or
// re-linked to the same sequence is read, checked and accepted);
// not_enough_memory when the file does not fit in the memory available.
mum_index open_mum_index(const char* index_path);

}  // namespace kavo

namespace kavo {  // the texts of the settings: kavo::

// The texts of kavo-cli's --part and --max-memory, read the one way every
// program over the engine reads them. "I/K" with 1 <= I <= K <= max_part_count
// sets part and part_count; false, changing nothing, for any other text.
bool read_part_text(const std::string& text, int& part, int& part_count);

// A size in bytes: 1 to 15 decimal digits, then K, M, G or T (either case)
// for powers of 1024, more than 0 and within 2^63 ("8G", "512m", "1000000");
// false, changing nothing, for any other text.
bool read_size_text(const std::string& text, uint64_t& bytes);

}  // namespace kavo

// One MUM as the engine hands it out. A start is counted from 1 on the forward
// strand (with records, within its record); a negative start -Q (with both
// strands) means the reverse complement occurs there, its leftmost position
// being Q. A row handed to a sink points into the engine's scratch arrays: it
// is valid only during that call, so copy what you keep. A row of a mum_table
// is valid while the table lives unchanged. With min_sequences, a sequence
// that does not hold the MUM has start 0 (and record index -1).
struct mum_row {
    const int64_t* starts;   // file_count starts, the reference first; 0: not held
    int32_t length;
    const int32_t* records;  // with records: file_count record indexes; null otherwise
};

// Receives the MUMs of a run one by one, in reference order (with
// min_sequences, MUMs of one reference start longest first). May throw to end
// the run; the exception reaches the caller of find_mums unchanged.
using mum_sink = void (*)(const mum_row& mum, void* context);

// One FASTA record of an input read as records.
struct mum_record {
    std::string name;  // the header's first word; "unnamed_N" (N its place in the file, from 1) when it has none
    int64_t length;    // residues: every byte of its sequence lines but line ends and blanks
};

// One input of a run, as read.
struct mum_sequence {
    std::string path;                // as given; "-" is standard input
    int64_t length;                  // the positions the result counts (with records: all residues)
    std::vector<mum_record> records; // with records, in file order; empty otherwise
    std::string record_name{};       // without records: the name of the file's one FASTA record, as a
                                     // genome viewer's index names it; "" when it holds none or several
};

// The MUMs of a run as a table: row m holds starts[m * file_count ...] and lengths[m].
struct mum_table {
    int file_count = 0;                  // columns: the reference, then each further file in path order
    std::vector<mum_sequence> sequences; // file_count, in path order
    std::vector<int64_t> starts;         // file_count per MUM, counted from 1
    std::vector<int32_t> lengths;        // one per MUM, in reference order
    std::vector<int32_t> records;        // with records: file_count per MUM, indexes into sequences[j].records
    bool both_strands = false;           // the run read both strands: MUMmer's layout gives reverse sections
    size_t size() const { return lengths.size(); }
    mum_row row(size_t m) const
    {
        const size_t at = m * size_t(file_count);
        return {starts.data() + at, lengths[m], records.empty() ? nullptr : records.data() + at};
    }
};

namespace kavo {  // files checked, and result files written whole: kavo::

// Checks, before any work, that every input can be opened and is in a format
// the reader takes: a regular file is opened and its first bytes read, any
// other (a pipe, a device) is only looked up, so that no data is consumed.
// The path "-" is standard input, which may be given once (a second "-" is
// cannot_open_input); a file named "-" is reached as "./-".
// Throws kavo_failure for the first failing file in path order, with the
// system's reason. Costs a few system calls per file.
void check_inputs(int file_count, const char* const* paths);

// Checks, changing nothing, that a result file can be written at path: an
// existing file is opened for writing and closed untouched, and a temporary
// file is created beside it and removed (a device or a pipe is only looked
// up). Throws kavo_failure (cannot_open_result) with the system's reason; an
// existing file whose folder takes no new file is refused too, naming the
// folder, since a result replaces a file only once written whole beside it.
void check_result_path(const char* path);

// Writes the file at path whole or not at all, as every result file is
// written: write(stream, context) fills a new file beside path (named
// "PATH.kavo-incomplete-XXXXXX"), which takes path's place once complete; an
// earlier file at path stays as it was until then, and for good when write
// returns false (cannot_write_result, with errno's reason) or throws (passed
// on). A path that is not a regular file (a device, a pipe) is written
// directly. Throws cannot_open_result when the file cannot be created beside
// path, also when path exists but its folder takes no new file.
void write_whole_file(const char* path, bool (*write)(FILE* stream, void* context), void* context);

// Removes the temporary files of every result being written in this process,
// leaving the earlier files in their places: for a program's SIGINT or
// SIGTERM handler before it ends (it is async-signal-safe). A write going on
// then fails.
void remove_incomplete_results();

}  // namespace kavo

namespace kavo {  // the MUMs handed out or returned, and a table's lines: kavo::

// Finds the MUMs of at least min_length symbols shared by paths[0] (the
// reference) and paths[1 .. file_count-1] (from an index, by its reference
// and paths[0 .. file_count-1]), and hands them to sink in reference
// order once every input has been read. Every input is checked first
// (check_inputs), so a bad file fails at once. Throws kavo_failure for the
// first failing file in path order. The result does not depend on threads.
// Runs at once with any other call of this header; sink is called on the
// caller's thread, one MUM at a time.
// Cost: time linear in the total length of the inputs (building the tree is
// about half of a pairwise run); memory up to 24 bytes per reference base for
// the tree and the reference's arrays (the engine's memory table), plus, per scanning thread, the further
// file it reads, and for each further file its matches kept as runs (well
// under a byte per reference base between related genomes). Positions in
// further files are 64-bit: they may be of any length. The run stops with
// not_enough_memory before building the tree when the machine does not have
// that available (or max_memory is less), naming no file; while reading, as
// soon as an input's sequence passes what the run may take (a gzip file that
// expands far beyond its size, an endless pipe), naming the file; and with
// too_large when the reference (or a part of it) has 2^31 - 10 nucleotides or
// more, more than one tree holds. What a read goes on past reaches
// options.warning (mum_warning_kind).
void find_mums(int file_count, const char* const* paths, int32_t min_length, mum_sink sink, void* context,
               const mum_run_options& options = {});

// The same MUMs, returned as a table: the cost of find_mums plus the table,
// 8 * file_count + 4 bytes per MUM (4 * file_count more with records). Runs
// at once with any other call.
mum_table find_mums(int file_count, const char* const* paths, int32_t min_length,
                    const mum_run_options& options = {});

// MUM m of a table as its result line, without the line feed:
// "REF_START S_1 ... S_N LENGTH", or with records
// "REF_RECORD REF_START RECORD_1 START_1 ... LENGTH" (a record index the table
// does not name gives "?"); a sequence that does not hold the MUM gives "."
// (with records ". ."). Cost: linear in the line's length.
std::string mum_line(const mum_table& table, size_t m);

// MUM m of a table as PAF lines, each ending with a line feed: one for each
// further sequence, that sequence the query and the reference the target.
// Columns: query name, length, start, end, strand (+, or - where the MUM
// occurs reverse-complemented), target name, length, start, end, matches and
// block length (both the MUM's length), mapping quality 255, then the tags
// "mi:i:m" (the MUM's row, joining the lines of one MUM) and "cg:Z:<length>M".
// Starts count from 0, ends are exclusive, both on the forward strand. Names
// and lengths are the records' with records; else a file of one FASTA record
// is named by the record (what a genome viewer's FASTA index holds), and any
// other by its path as given ("stdin" for "-"). No line for a reference alone.
std::string paf_lines(const mum_table& table, size_t m);

// MUM m of a table as a BED line of sequence `sequence` (0 the reference),
// ending with a line feed; "" when that sequence does not hold it. Columns,
// tab-separated: chrom (named as paf_lines names the sequence), chromStart
// (from 0) and chromEnd (exclusive) on that sequence's forward strand, name m,
// score 0, strand (+, or - where the MUM occurs reverse-complemented against
// the reference), then each other sequence's start in path order as mum_line
// writes it ("." where not held; with records two columns, record and start).
std::string bed_line(const mum_table& table, size_t m, int sequence);

// The whole table in the layout of MUMmer's `mummer -mum`: for each further
// sequence, and with records each of its records, "> NAME" and one line per
// MUM it holds on the forward strand, "%8ld  %8ld  %8ld" (reference start,
// query start, length), in reference order; with both_strands then
// "> NAME Reverse" and the MUMs reverse-complemented, the query start counted
// from 1 on the query's reverse strand as MUMmer counts it. A reference read
// as several records puts its record's name, left-aligned to the longest
// name, before the reference start ("  %-Ws  %8ld  %8ld  %8ld"). Cost: the
// text, and a sort of the rows per further sequence.
std::string mummer_text(const mum_table& table);

// Writes a table to result_path in the format compute_mums writes, whole or
// not at all (write_whole_file); bed_sequence is mum_run_options's. Throws
// cannot_open_result or cannot_write_result, or invalid_setting for a
// bed_sequence the table has not. Cost: linear in the table's size; no memory
// beyond a line (MUMmer's layout: an index per row). Runs at once with any
// other call, but not two on one result path.
void write_mum_table(const mum_table& table, const char* result_path, mum_format format = mum_format::mums,
                     int bed_sequence = 0);

// The same lines written to an open stream (left open; flushed); a failed
// write is cannot_write_result with no path.
void write_mum_table(const mum_table& table, FILE* result_stream, mum_format format = mum_format::mums,
                     int bed_sequence = 0);

}  // namespace kavo

// The long-standing entry point, global: compute_mums.

// Writes the MUMs to result_path (created or replaced), one line each:
// "ref_start start_in_each_further_file length" (PAF, BED or MUMmer's lines
// when options.format asks for them; MUMmer's layout, grouped by further
// sequence, holds the MUMs until the run ends, as find_mums's table does). The inputs and result_path
// are checked before any work (check_inputs, check_result_path, and
// check_output_paths: a result_path that is one of the inputs is refused as
// output_clash rather than replacing it); the result
// is written whole or not at all (write_whole_file): a failure or a cancel
// leaves an earlier file at result_path as it was. With records, a line is "ref_record
// ref_start record_1 start_1 ... length". Cost: as find_mums; the lines are
// written as they come, never held. Runs at once with any other call, but not
// two on one result path.
void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  const char* result_path, const mum_run_options& options = {});

// The same lines written to an open stream (left open; flushed). A failed
// write is cannot_write_result with no path. Runs at once with any other
// call, but not two on one stream.
void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  FILE* result_stream, const mum_run_options& options = {});

// What each sequence of a table holds (kavo-cli --summary, kavo's
// MumTable.summary()): per strand the MUMs with a start in it and the
// positions they cover, each counted once though MUMs may overlap. Strand 1
// (reverse) stays 0 unless the run read both strands.
struct mum_sequence_summary {
    int64_t mums[2] = {0, 0};   // forward, reverse
    int64_t bases[2] = {0, 0};  // forward, reverse
    int64_t length = 0;         // the sequence's length, as in mum_sequence
};

namespace kavo {  // a table's summary: kavo::

// One summary per sequence of the table, in path order. Cost: sorting each
// sequence's MUMs, O(n log n) for n MUMs, and memory for their intervals.
std::vector<mum_sequence_summary> summarize_mums(const mum_table& table);

// The summary as kavo-cli --summary writes it: a header line, then one line
// per sequence, its name as the table's sequences hold it: "sequence mums
// bases share", or with both strands "sequence forward_mums forward_bases
// forward_share reverse_mums reverse_bases reverse_share", tab-separated;
// share is bases over the sequence's length with 4 decimals (0 for an empty one).
std::string mum_summary(const mum_table& table, bool both_strands);

}  // namespace kavo
