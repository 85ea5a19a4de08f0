// kavo-cli: the command line over the MUM engine.
#include "Kavo.h"
#include "kavo_plot.h"
#include "kavo_summary.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int usage_error = 2;
constexpr int failure_status = 255;  // any failure of the run: an input, the memory or the result

// How far the run is, on standard error: with -v a line per stage with its
// time; on a terminal one line rewritten in place with the share and the
// time elapsed.
struct Progress {
    const std::vector<std::string>* paths;
    std::chrono::steady_clock::time_point started;
    bool stage_lines = false;
    bool live_line = false;
    bool line_shown = false;
};

double elapsed(const Progress& progress)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.started).count();
}

void clear_live_line(Progress& progress)
{
    if (progress.line_shown)
        std::fputs("\r\033[K", stderr);
    progress.line_shown = false;
}

std::string stage_text(const char* stage, int file, const std::vector<std::string>& paths)
{
    const std::string what = stage;
    if (file < 0)
        return what == "writing" ? "writing the result" : what;
    const std::string& path = paths[size_t(file)];
    if (what == "building")
        return "building the tree of " + path;
    if (what == "reverse strand")
        return "reverse strand of " + path;
    if (file > 0 && (what == "reading" || what == "scanning"))
        return what + " " + std::to_string(file) + " of " + std::to_string(paths.size() - 1) + " (" + path + ")";
    return what + " " + path;
}

// The time as 0:07 or 1:02:07.
std::string clock_text(double seconds)
{
    const long total = long(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

void show_live_line(Progress& progress, const char* stage, int file, double done)
{
    std::string line = "kavo-cli: " + stage_text(stage, file, *progress.paths);
    const std::string stage_name = stage;
    if (stage_name == "building" || stage_name == "scanning" || stage_name == "reverse strand" ||
        stage_name == "other records")
        line += "  " + std::to_string(int(done * 100)) + "%";
    line += "  " + clock_text(elapsed(progress));
    // A line longer than the terminal wraps and can no longer be rewritten in place.
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
        line.resize(size_t(size.ws_col) - 1);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    progress.line_shown = true;
}

void report_stage(const char* stage, int file, double done, void* context)
{
    auto& progress = *static_cast<Progress*>(context);
    // A part begins with the share of the parts before it.
    if (progress.stage_lines && (done == 0.0 || std::string_view(stage).starts_with("part "))) {
        clear_live_line(progress);
        if (file >= 0)
            std::fprintf(stderr, "[kavo-cli %7.2fs] %s %s\n", elapsed(progress), stage,
                         (*progress.paths)[size_t(file)].c_str());
        else
            std::fprintf(stderr, "[kavo-cli %7.2fs] %s\n", elapsed(progress), stage);
    }
    if (progress.live_line)
        show_live_line(progress, stage, file, done);
}

// A failure as the user reads it: the fixed message, then the file and the
// system's reason, "kavo-cli: FILE: REASON".
void print_failure(const kavo_failure& failure)
{
    std::fputs(failure.what(), stderr);
    std::string where;
    if (failure.path)
        where = failure.path->empty() ? "'' (an empty file name)" : *failure.path;
    else if (failure.kind == kavo_failure_kind::cannot_write_result)
        where = "standard output";
    if (failure.reason)
        where += (where.empty() ? "" : ": ") + *failure.reason;
    if (!where.empty())
        std::fprintf(stderr, "kavo-cli: %s\n", where.c_str());
}

// The picture's place is checked before the run as the result's is; it is
// reported as a picture that cannot be written is after the run.
bool check_plot_path(const plot_request& plot)
{
    try {
        check_result_path(plot.path.c_str());
        return true;
    } catch (const kavo_failure& failure) {
        std::fprintf(stderr, "I can't write the picture file: %s\nkavo-cli: %s\n",
                     failure.reason ? failure.reason->c_str() : "", plot.path.c_str());
        return false;
    }
}

// "I/K": part I of K, 1 <= I <= K.
bool parse_part(const std::string& text, int& part, int& part_count)
{
    int i = 0, k = 0, used = 0;
    if (std::sscanf(text.c_str(), "%6d/%6d%n", &i, &k, &used) != 2 || size_t(used) != text.size())
        return false;
    if (i < 1 || k < 1 || i > k)
        return false;
    part = i;
    part_count = k;
    return true;
}

// A size in bytes, with K, M, G or T for powers of 1024: "8G".
bool parse_size(const std::string& text, uint64_t& bytes)
{
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    if (digits == 0 || digits > 15 || text.size() - digits > 1)
        return false;
    const std::string units = "KMGT";
    const size_t unit = digits < text.size() ? units.find(char(std::toupper(static_cast<unsigned char>(text[digits]))))
                                             : std::string::npos;
    if (digits < text.size() && unit == std::string::npos)
        return false;
    bytes = std::stoull(text.substr(0, digits)) << (unit == std::string::npos ? 0 : 10 * (unit + 1));
    return bytes > 0;
}

// Lengths are read as plain decimal numbers: "010" is ten, not an octal eight.
const CLI::Validator decimal_int32(
    [](std::string& text) -> std::string {
        int32_t value = 0;
        const char* end = text.data() + text.size();
        auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc() || stop != end)
            return "'" + text + "' is not a whole number from -2147483648 to 2147483647";
        text = std::to_string(value);
        return {};
    },
    "");

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"kavo-cli " KAVO_VERSION
                 ": finds the maximal unique matches (MUMs) shared by a reference and further DNA\n"
                 "sequences (FASTA or plain text). The suffix tree is built over the reference, so\n"
                 "give the smallest sequence first.\n\n"
                 "Output: one line per MUM, in reference order:\n"
                 "  REF_START START_IN_FURTHER_1 ... START_IN_FURTHER_N LENGTH\n"
                 "with starts counted from 1 in nucleotides (header lines and other letters are not counted).\n"
                 "With -k, a sequence that does not hold a MUM has '.' for its start. --format paf writes PAF\n"
                 "lines instead. A file named - is standard input (once at most).",
                 "kavo-cli"};
    std::vector<std::string> paths;
    int32_t min_length = 10;
    std::string output = "-";
    int threads = 0;
    bool quiet = false;
    bool both_strands = false;
    bool records = false;
    bool verbose = false;
    std::string format = "mums";
    int min_sequences = 0;
    std::string summary;
    app.add_option("REFERENCE", paths,
                   "reference file, then the further files in the order of the result columns; - for standard input")
        ->required()
        ->type_name("FILE");
    app.add_option("-l,--min-length", min_length, "minimum MUM length; 0 or less reports every MUM")
        ->capture_default_str()
        ->type_name("INT")
        ->transform(decimal_int32);
    app.add_option("-o,--output", output, "result file; - for standard output")->capture_default_str()->type_name("FILE");
    app.add_option("-t,--threads", threads, "scanning threads: further files at once, or one file in pieces [one per processor]")
        ->type_name("INT")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return text.find_first_not_of("0123456789") == std::string::npos && !text.empty() && text.size() < 10
                           ? ""
                           : "'" + text + "' is not a number of threads (0 or more)";
            },
            ""));
    app.add_flag("-b,--both-strands", both_strands,
                 "also match the reverse complement of every sequence; its starts are written negative");
    app.add_flag("-r,--records", records,
                 "read FASTA records apart: starts within records, lines 'REF_RECORD REF_START RECORD_1 START_1 ... "
                 "LENGTH', no MUM across a record boundary or a letter that is not a nucleotide");
    int part = 0, part_count = 0;
    app.add_option_function<std::string>(
           "--part", [&](const std::string& text) { parse_part(text, part, part_count); },
           "with -r: only part I of K of the reference's records (consecutive records of near-equal length); "
           "the K results one after another are the whole result")
        ->type_name("I/K")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                int i = 0, k = 0;
                return parse_part(text, i, k) ? "" : "'" + text + "' is not a part I/K with 1 <= I <= K";
            },
            ""));
    uint64_t max_memory = 0;
    app.add_option_function<std::string>(
           "--max-memory", [&](const std::string& text) { parse_size(text, max_memory); },
           "memory the run may take, e.g. 8G [what the machine has available]; with -r a larger reference "
           "runs in parts, one after another, with the same result")
        ->type_name("SIZE")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                uint64_t bytes = 0;
                return parse_size(text, bytes) ? "" : "'" + text + "' is not a size such as 8G, 512M or 1000000";
            },
            ""));
    app.add_option("--format", format,
                   "result lines: mums (the starts and the length) or paf (one PAF line per MUM and further file)")
        ->capture_default_str()
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"mums", "paf"}));
    app.add_option("-k,--min-sequences", min_sequences,
                   "report MUMs held by at least K sequences, the reference included, at most once in each; "
                   "'.' for the others [all]")
        ->type_name("K")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return text.find_first_not_of("0123456789") == std::string::npos && !text.empty() &&
                               text.size() < 10 && std::stoi(text) > 0
                           ? ""
                           : "'" + text + "' is not a number of sequences (1 or more)";
            },
            ""));
    app.add_option("--summary", summary,
                   "also write per sequence the MUMs it holds, the bases they cover and the share covered "
                   "(tab-separated)")
        ->type_name("FILE");
    app.add_flag("-v,--verbose", verbose, "report each stage and its time on standard error");
    app.add_flag("-q,--quiet", quiet, "no progress, even on a terminal (where one line shows how far the run is)");
    plot_request plot;
    add_plot_options(app, plot);
    app.set_version_flag("--version", "kavo-cli " KAVO_VERSION);
    app.positionals_at_end(false);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "kavo-cli: %s\nRun with --help for more information.\n", e.what());
        return usage_error;
    }
    if (min_sequences > int(paths.size())) {
        std::fprintf(stderr,
                     "kavo-cli: --min-sequences: %d is more than the %zu sequences given\n"
                     "Run with --help for more information.\n",
                     min_sequences, paths.size());
        return usage_error;
    }

    // Standard input can be read once only.
    if (std::count(paths.begin(), paths.end(), "-") > 1) {
        std::fprintf(stderr, "kavo-cli: standard input (-) may be given once only\nRun with --help for more information.\n");
        return usage_error;
    }

    if (part_count > 0 && !records) {
        std::fprintf(stderr, "kavo-cli: --part needs -r: without records a MUM could cross from one part into "
                             "another\nRun with --help for more information.\n");
        return usage_error;
    }

    std::vector<const char*> path_vector;
    for (const auto& path : paths)
        path_vector.push_back(path.c_str());
    Progress progress{&paths, std::chrono::steady_clock::now()};
    progress.stage_lines = verbose && !quiet;
    progress.live_line = !quiet && isatty(STDERR_FILENO);
    mum_run_options options;
    options.progress = progress.stage_lines || progress.live_line ? report_stage : nullptr;
    options.progress_context = &progress;
    options.threads = threads;
    options.both_strands = both_strands;
    options.records = records;
    options.part = part;
    options.part_count = part_count;
    options.max_memory = max_memory;
    options.format = format == "paf" ? mum_format::paf : mum_format::mums;
    options.min_sequences = min_sequences;
    bool to_stdout = output == "-";
    int status = 0;
    try {
        // Every file the run needs is checked before the work, so a misspelt
        // name costs a second, not the hours of a large reference's tree.
        check_inputs(int(path_vector.size()), path_vector.data());
        if (!to_stdout)
            check_result_path(output.c_str());
        if (!summary.empty())
            check_result_path(summary.c_str());
        if (!plot.path.empty() && !check_plot_path(plot))
            return failure_status;
        if (!plot.path.empty())
            status = compute_mums_and_plot(int(path_vector.size()), path_vector.data(), min_length, output, options, plot,
                                           summary);
        else if (!summary.empty())
            compute_mums_with_summary(int(path_vector.size()), path_vector.data(), min_length, output, options,
                                      summary);
        else if (to_stdout)
            compute_mums(int(path_vector.size()), path_vector.data(), min_length, stdout, options);
        else
            compute_mums(int(path_vector.size()), path_vector.data(), min_length, output.c_str(), options);
    } catch (const kavo_failure& failure) {
        clear_live_line(progress);
        print_failure(failure);
        return failure_status;
    }
    clear_live_line(progress);
    if (progress.stage_lines)
        report_stage("done", -1, 0.0, &progress);
    return status;
}
