// kavo-cli: the command line over the MUM engine.
#include "Kavo.h"
#include "kavo_plot.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int usage_error = 2;
constexpr int failure_status = 255;  // any failure of the run: an input, the memory or the result

struct Progress {
    const std::vector<std::string>* paths;
    std::chrono::steady_clock::time_point started;
};

void report_stage(const char* stage, int file, void* context)
{
    const auto& progress = *static_cast<Progress*>(context);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.started).count();
    if (file >= 0)
        std::fprintf(stderr, "[kavo-cli %7.2fs] %s %s\n", seconds, stage, (*progress.paths)[file].c_str());
    else
        std::fprintf(stderr, "[kavo-cli %7.2fs] %s\n", seconds, stage);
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
                 "with starts counted from 1 in nucleotides (header lines and other letters are not counted).",
                 "kavo-cli"};
    std::vector<std::string> paths;
    int32_t min_length = 10;
    std::string output = "-";
    int threads = 0;
    bool quiet = false;
    bool both_strands = false;
    bool records = false;
    bool verbose = false;
    app.add_option("REFERENCE", paths, "reference file, then the further files in the order of the result columns")
        ->required()
        ->type_name("FILE");
    app.add_option("-l,--min-length", min_length, "minimum MUM length; 0 or less reports every MUM")
        ->capture_default_str()
        ->type_name("INT")
        ->transform(decimal_int32);
    app.add_option("-o,--output", output, "result file; - for standard output")->capture_default_str()->type_name("FILE");
    app.add_option("-t,--threads", threads, "further files scanned at once [one per processor]")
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
    app.add_flag("-v,--verbose", verbose, "report each stage on standard error");
    app.add_flag("-q,--quiet", quiet, "no progress, even on a terminal");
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

    std::vector<const char*> path_vector;
    for (const auto& path : paths)
        path_vector.push_back(path.c_str());
    Progress progress{&paths, std::chrono::steady_clock::now()};
    bool show_progress = !quiet && (verbose || isatty(STDERR_FILENO));
    mum_run_options options;
    options.progress = show_progress ? report_stage : nullptr;
    options.progress_context = &progress;
    options.threads = threads;
    options.both_strands = both_strands;
    options.records = records;
    bool to_stdout = output == "-";
    int status = 0;
    try {
        if (!plot.path.empty())
            status = compute_mums_and_plot(int(path_vector.size()), path_vector.data(), min_length, output, options, plot);
        else if (to_stdout)
            compute_mums(int(path_vector.size()), path_vector.data(), min_length, stdout, options);
        else
            compute_mums(int(path_vector.size()), path_vector.data(), min_length, output.c_str(), options);
    } catch (const kavo_failure& failure) {
        std::fputs(failure.what(), stderr);
        if (failure.path)
            std::fprintf(stderr, "kavo-cli: %s\n", failure.path->empty() ? "'' (an empty file name)" : failure.path->c_str());
        else if (failure.kind == kavo_failure_kind::cannot_write_result)
            std::fputs("kavo-cli: standard output\n", stderr);
        return failure_status;
    }
    if (show_progress)
        report_stage("done", -1, &progress);
    return status;
}
