/*
 * Turns the command line into a filled cli_request or an exit status. parse_arguments hands
 * "index" to parse_index_arguments and otherwise reads a run itself; both register the shared
 * settings through add_reference_options, and CLI11 writes values straight into the request while
 * parsing. Rules on one value sit on its option; rules that join several are tested after parsing,
 * ending with the engine's own check through check_settings. check_against_index needs an opened
 * index, so it comes later and relies on the settings_given marks left by parsing. Throughout, -1
 * means go on and a status of 0 or more means stop.
 */
#include "cli_arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

namespace {

// A CLI11 check or conversion whose refusal reads as this program's own:
// "'TEXT' is not WHAT".
CLI::Validator worded(CLI::Validator check, const std::string& what)
{
    // In CLI11 an empty string from a validator means the text is accepted, and anything else is
    // the error message. The wrapped check's own wording is dropped: "-t -1" gives "'-1' is not a
    // number of threads (0 or more)".
    return CLI::Validator(
        [check, what](std::string& text) -> std::string {
            // Copied first because a check may rewrite text in place, and the message must quote
            // what was typed.
            const std::string given = text;
            return check(text).empty() ? "" : "'" + given + "' is not " + what;
        },
        "");
}

// Lengths are read as plain decimal numbers: "010" is ten, not an octal eight.
const CLI::Validator decimal_int32(
    [](std::string& text) -> std::string {
        int32_t value = 0;
        // from_chars takes neither leading spaces nor a plus sign, and stops at the first
        // character that is not a digit. The number counts only if it stopped at the very end:
        // "12x" stops at the x and is refused, and 2147483648 is refused through error as out of
        // range.
        const char* end = text.data() + text.size();
        auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc() || stop != end)
            return "'" + text + "' is not a whole number from -2147483648 to 2147483647";
        // The rewritten text is what CLI11 converts afterwards, so "010" reaches it as "10" and
        // cannot be taken for octal. This needs the validator attached with transform(), since
        // check() discards changes to the text.
        text = std::to_string(value);
        return {};
    },
    "");

// --max-memory as the Python module reads max_memory: CLI11's sizes would
// also take "G" or "8 GiB".
const CLI::Validator size_text(
    [](std::string& text) -> std::string {
        uint64_t bytes = 0;
        if (!kavo::read_size_text(text, bytes))
            return "'" + text + "' is not a size such as 8G, 512M or 1000000";
        // Written back as a plain count of bytes, which CLI11 can then convert into the numeric
        // option without knowing the size suffixes.
        text = std::to_string(bytes);
        return {};
    },
    "");

}  // namespace

int refuse(const std::string& message)
{
    // The status is returned rather than exited with, so that a caller can write "return
    // refuse(...)" and pass it up unchanged.
    std::fprintf(stderr, "kavo-cli: %s\nRun with --help for more information.\n", message.c_str());
    return usage_error;
}

int check_settings(int file_count, const mum_run_options& options)
{
    // Only a kavo_failure becomes a usage error here; another exception would pass through to the
    // caller.
    try {
        kavo::check_run_options(file_count, options);
        return -1;
    } catch (const kavo_failure& failure) {
        // The failure's reason is preferred, and what() stands in when it has none.
        return refuse(failure.reason.value_or(failure.what()));
    }
}

namespace {

// The settings that shape the reference's tree, shared by a run and an index.
void add_reference_options(CLI::App& app, cli_request& request)
{
    mum_run_options& options = request.options;
    // The callbacks below run during app.parse(), after this function has returned. They therefore
    // copy this pointer, as a reference to the local variable would dangle, while options refers
    // to the request's own object. The request must outlive the parse.
    bool* given = request.settings_given;
    app.add_option("-t,--threads", options.threads,
                   "scanning threads: further files at once, or one file in pieces [one per processor]")
        ->type_name("INT")
        ->check(worded(CLI::Range(0, INT_MAX), "a number of threads (0 or more)"));
    // A callback rather than a bound flag, because two things are recorded: the setting and the
    // fact that it was given. check_against_index needs the second to tell a typed -b from a
    // default.
    app.add_flag_callback(
        "-b,--both-strands", [&options, given] { options.both_strands = given[given_both_strands] = true; },
        "also match the reverse complement of every sequence; its starts are written negative");
    app.add_flag_callback(
        "-r,--records", [&options, given] { options.records = given[given_records] = true; },
        "read FASTA records apart: starts within records, lines 'REF_RECORD REF_START RECORD_1 START_1 ... "
        "LENGTH', no MUM across a record boundary or a letter that is not a nucleotide");
    app.add_option_function<std::string>(
           "--part",
           [&options, given](const std::string& text) {
               // The text is read twice: the check below refuses a bad one with a message and
               // keeps nothing, then this callback stores the two numbers.
               given[given_part] = kavo::read_part_text(text, options.part, options.part_count);
           },
           "with -r: only part I of K of the reference's records (consecutive records of near-equal length); "
           "the K results one after another are the whole result")
        ->type_name("I/K")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                int i = 0, k = 0;
                return kavo::read_part_text(text, i, k) ? ""
                                                  : "'" + text + "' is not a part I/K with 1 <= I <= K <= " +
                                                        std::to_string(kavo::max_part_count);
            },
            ""));
}

void add_run_options(CLI::App& app, cli_request& request, std::string& format)
{
    mum_run_options& options = request.options;
    add_reference_options(app, request);
    app.add_option("--max-memory", options.max_memory,
                   "memory the run may take, e.g. 8G [what the machine has available]; with -r a larger reference "
                   "runs in parts, one after another, with the same result")
        ->type_name("SIZE")
        ->transform(size_text);
    // The name stays text during parsing, so that IsMember can list the choices; parse_arguments
    // turns it into the enum afterwards.
    app.add_option("--format", format,
                   "result lines: mums (the starts and the length), paf (one PAF line per MUM and further file), "
                   "bed (one BED line per MUM held by one sequence, see --bed-sequence) or mummer (the layout of "
                   "'mummer -mum')")
        ->capture_default_str()
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"mums", "paf", "bed", "mummer"}));
    // Only the lower bound can be tested here. The upper one depends on how many files are given,
    // so check_together applies it.
    app.add_option("--bed-sequence", options.bed_sequence,
                   "with --format bed, the sequence whose MUMs the lines give: 0 the reference, 1.. the further "
                   "files in order [0]")
        ->type_name("K")
        ->check(worded(CLI::Range(0, INT_MAX), "a sequence's number (0 for the reference)"));
    app.add_option("-k,--min-sequences", options.min_sequences,
                   "report MUMs held by at least K sequences, the reference included, at most once in each; "
                   "'.' for the others [all]")
        ->type_name("K")
        ->check(worded(CLI::Range(1, INT_MAX), "a number of sequences (1 or more)"));
}

// What the options alone cannot tell: how they go together.
int check_together(const cli_request& request)
{
    const mum_run_options& options = request.options;
    const bool indexed = !request.index.empty();
    // With an index, paths holds the further files alone and the index stands for the reference.
    // "--index X a b" thus counts 3 sequences, as "ref a b" does.
    const size_t sequences = request.paths.size() + (indexed ? 1 : 0);
    if (request.paths.empty() && !indexed)
        return refuse("REFERENCE is required");
    if (options.min_sequences > int(sequences))
        return refuse("--min-sequences: " + std::to_string(options.min_sequences) + " is more than the " +
                      std::to_string(sequences) + " sequences given");
    // Numbering starts at 0 for the reference, so with 3 sequences the last valid number is 2,
    // whereas --min-sequences may be 3.
    if (options.bed_sequence >= int(sequences))
        return refuse("--bed-sequence: " + std::to_string(options.bed_sequence) + " names no sequence: give 0 for the " +
                      "reference or 1 to " + std::to_string(sequences - 1) + " for a further file in order");
    // Standard input can be read once only.
    if (std::count(request.paths.begin(), request.paths.end(), "-") > 1)
        return refuse("standard input (-) may be given once only");
    // An index brings its own -r: the part is checked against it once opened.
    if (options.part_count > 0 && !options.records && !indexed)
        return refuse("--part needs -r: without records a MUM could cross from one part into another");
    // With an index the engine's check is not made here, since -b, -r and the part come from the
    // index, which is not open yet.
    return indexed ? -1 : check_settings(int(sequences), options);
}

// kavo-cli index: the reference's tree built once and saved for many runs.
int parse_index_arguments(int argc, char** argv, cli_request& request)
{
    CLI::App app{"kavo-cli index: builds the suffix tree of the reference, with everything a run derives from it\n"
                 "alone, and saves it in one file. 'kavo-cli --index INDEX FURTHER...' then runs from it at\n"
                 "the cost of the scans alone, with the result of a run given the reference. The index holds\n"
                 "the settings -b, -r and --part it was built with; runs take them from it. It is up to 24\n"
                 "bytes per reference base, and is refused once the reference changes.",
                 "kavo-cli index"};
    request.build_index = true;
    // paths is a vector and would take several files; expected(1) limits it to the reference.
    app.add_option("REFERENCE", request.paths, "reference file (FASTA or plain text, possibly gzip-compressed)")
        ->required()
        ->expected(1)
        ->type_name("FILE");
    app.add_option("-o,--output", request.output, "index file to write")->required()->type_name("FILE");
    add_reference_options(app, request);
    // Must follow add_reference_options, since get_option throws for an option not yet registered.
    // Only the help text changes: an index build has no further files to scan.
    app.get_option("--threads")
        ->description("threads marking the tree's unique ends and scanning the reverse strand and other records "
                      "[one per processor]");
    app.add_option("--max-memory", request.options.max_memory,
                   "memory the build may take, e.g. 8G [what the machine has available]")
        ->type_name("SIZE")
        ->transform(size_text);
    app.add_flag("-v,--verbose", request.verbose, "report each stage and its time on standard error");
    app.add_flag("-q,--quiet", request.quiet,
                 "no progress, even on a terminal (where one line shows how far the build is)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Asking for help arrives as an exception derived from ParseError, so it is caught first;
        // otherwise --help would end as a usage error. exit() prints the help and returns 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return refuse(e.what());
    }
    if (request.options.part_count > 0 && !request.options.records)
        return refuse("--part needs -r: without records a MUM could cross from one part into another");
    // The count is 1 because an index build involves the reference alone.
    if (const int status = check_settings(1, request.options); status >= 0)
        return status;
    if (request.output == "-")
        return refuse("--output: an index is written to a file, not to standard output");
    // paths[0] exists here, because parsing fails when the required REFERENCE is absent.
    if (request.paths[0] == "-")
        return refuse("REFERENCE: an index is built from a file, not from standard input");
    return -1;
}

std::string part_text(int part, int part_count)
{
    // A part_count of 0 means no division into parts. Otherwise the text reads like "part 2/4",
    // and check_against_index cuts its first 5 characters to leave "2/4".
    return part_count > 0 ? "part " + std::to_string(part) + "/" + std::to_string(part_count) : "the whole reference";
}

}  // namespace

int check_against_index(const cli_request& request, const mum_index& index)
{
    const mum_run_options& options = request.options;
    const bool* given = request.settings_given;
    const std::string named = "the index " + request.index;
    // Only a setting that was typed can contradict. Leaving -b out with an index built with it is
    // accepted, and likewise for -r and --part.
    if (given[given_both_strands] && !index.both_strands)
        return refuse("-b contradicts " + named + ", built for the forward strand alone: build an index with -b");
    if (given[given_records] && !index.records)
        return refuse("-r contradicts " + named + ", built without records: build an index with -r");
    // Both numbers must match: part 1/2 is refused against an index of part 1/4, since the two
    // cover different records.
    if (given[given_part] && (options.part != index.part || options.part_count != index.part_count))
        return refuse("--part " + part_text(options.part, options.part_count).substr(5) + " contradicts " + named +
                      ", built for " + part_text(index.part, index.part_count));
    return -1;
}

int parse_arguments(int argc, char** argv, cli_request& request)
{
    // Only the first argument is looked at, so "index" further along is an ordinary file name.
    // Moving argv on by one puts "index" in the program name's place, which the parser skips.
    if (argc > 1 && std::string(argv[1]) == "index")
        return parse_index_arguments(argc - 1, argv + 1, request);
    CLI::App app{"kavo-cli " KAVO_VERSION
                 ": finds the maximal unique matches (MUMs) shared by a reference and further DNA\n"
                 "sequences (FASTA or plain text). The suffix tree is built over the reference, so\n"
                 "give the smallest sequence first.\n\n"
                 "Output: one line per MUM, in reference order:\n"
                 "  REF_START START_IN_FURTHER_1 ... START_IN_FURTHER_N LENGTH\n"
                 "with starts counted from 1 in nucleotides (header lines and other letters are not counted).\n"
                 "With -k, a sequence that does not hold a MUM has '.' for its start. --format paf, bed or\n"
                 "mummer writes PAF, BED or MUMmer's lines instead. A file named - is standard input (once\n"
                 "at most).\n\n"
                 "kavo-cli index [-b] [-r] [--part I/K] REFERENCE -o INDEX saves the reference's tree for many\n"
                 "runs (kavo-cli index --help); a reference file named index is then given as ./index.",
                 "kavo-cli"};
    // Set before the option is registered, because capture_default_str copies the value at that
    // moment into the help.
    std::string format = "mums";
    app.add_option("REFERENCE", request.paths,
                   "reference file, then the further files in the order of the result columns; - for standard input; "
                   "with --index the further files alone")
        ->type_name("FILE");
    app.add_option("--index", request.index,
                   "the reference's index, written by 'kavo-cli index': no tree is built, and -b, -r and --part are "
                   "the index's")
        ->type_name("INDEX");
    app.add_option("-l,--min-length", request.min_length, "minimum MUM length; 0 or less reports every MUM")
        ->capture_default_str()
        ->type_name("INT")
        ->transform(decimal_int32);
    app.add_option("-o,--output", request.output, "result file; - for standard output")
        ->capture_default_str()
        ->type_name("FILE");
    add_run_options(app, request, format);
    app.add_option("--summary", request.summary,
                   "also write per sequence the MUMs it holds, the bases they cover and the share covered "
                   "(tab-separated); - for standard output")
        ->type_name("FILE");
    app.add_flag("-v,--verbose", request.verbose, "report each stage and its time on standard error");
    app.add_flag("-q,--quiet", request.quiet,
                 "no progress, even on a terminal (where one line shows how far the run is)");
    add_plot_options(app, request.plot);
    app.set_version_flag("--version", "kavo-cli " KAVO_VERSION);
    // Lets options and files be mixed, so that "ref a -l 20 b" still gives three files in order.
    app.positionals_at_end(false);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return refuse(e.what());
    }
    // IsMember has already refused other names, so the last branch is reached by "mums" alone.
    request.options.format = format == "paf"      ? mum_format::paf
                             : format == "bed"    ? mum_format::bed
                             : format == "mummer" ? mum_format::mummer
                                                  : mum_format::mums;
    // Asks whether the option was typed, as its value cannot tell: 0 is also the default.
    // "--bed-sequence 0" without --format bed is therefore refused too.
    if (app.count("--bed-sequence") && request.options.format != mum_format::bed)
        return refuse("--bed-sequence chooses the sequence of BED lines: give it with --format bed");
    return check_together(request);
}
