// kavo-cli: the command line over the MUM engine. Reads the arguments, then
// runs: one find_mums, its lines written as they come, or, when a summary or
// a picture needs them, held as a table and handed to each in turn.
#include "Kavo.h"
#include "cli_arguments.h"
#include "cli_progress.h"
#include "kavo_plot.h"
#include "kavo_summary.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A failure as the user reads it: the fixed message, then the file and the
// system's reason, "kavo-cli: FILE: REASON".
void print_failure(const kavo_failure& failure)
{
    std::fputs(failure.what(), stderr);
    std::string where;
    if (failure.path)
        where = quoted_path(*failure.path);
    else if (failure.kind == kavo_failure_kind::cannot_write_result)
        where = "standard output";
    if (failure.reason && !(failure.path && failure.path->empty()))  // no file, no system's word on it
        where += (where.empty() ? "" : ": ") + *failure.reason;
    if (!where.empty())
        std::fprintf(stderr, "kavo-cli: %s\n", where.c_str());
}

// Every file the run needs is checked before the work, so a misspelt name
// costs a second, not the hours of a large reference's tree. The picture's
// place is checked as the result's is, and reported as a picture that
// cannot be written is after the run.
bool check_files(const cli_request& request, const std::vector<const char*>& paths)
{
    // From an index, the reference is not read: its index was checked against it.
    const int skip = request.options.index ? 1 : 0;
    kavo::check_inputs(int(paths.size()) - skip, paths.data() + skip);
    for (const std::string* path : {&request.output, &request.summary})
        if (!path->empty() && *path != "-")
            kavo::check_result_path(path->c_str());
    if (request.plot.path.empty())
        return true;
    try {
        kavo::check_result_path(request.plot.path.c_str());
        return true;
    } catch (const kavo_failure& failure) {
        std::fprintf(stderr, KAVO_PLOT_CANNOT_WRITE,
                     failure.reason ? failure.reason->c_str() : "", request.plot.path.c_str());
        return false;
    }
}

void write_table(const mum_table& table, const cli_request& request)
{
    if (request.output == "-")
        kavo::write_mum_table(table, stdout, request.options.format, request.options.bed_sequence);
    else
        kavo::write_mum_table(table, request.output.c_str(), request.options.format, request.options.bed_sequence);
}

// No output may replace an input or another output: a usage error naming
// both, before any work. Returns -1 to go on.
int check_outputs(const cli_request& request, const std::vector<const char*>& paths)
{
    std::vector<mum_file_role> inputs;
    const bool indexed = !request.index.empty();
    for (size_t j = 0; j < paths.size(); ++j)
        inputs.push_back({paths[j], j == 0 ? "the reference" : "the further file"});
    if (indexed)
        inputs.push_back({request.index.c_str(), "the index"});
    std::vector<mum_file_role> outputs;
    if (request.build_index)
        outputs.push_back({request.output.c_str(), "the index file (-o)"});
    else if (request.output != "-")
        outputs.push_back({request.output.c_str(), "the result file (-o)"});
    if (!request.summary.empty() && request.summary != "-")
        outputs.push_back({request.summary.c_str(), "the summary (--summary)"});
    if (!request.plot.path.empty())
        outputs.push_back({request.plot.path.c_str(), "the picture (--plot)"});
    try {
        kavo::check_output_paths(int(inputs.size()), inputs.data(), int(outputs.size()), outputs.data());
    } catch (const kavo_failure& failure) {
        return refuse(failure.reason.value_or(failure.what()) + ": it would be replaced; name another file");
    }
    return -1;
}

// The run, once its files are checked: the result, then the summary and the
// picture that need the table. Returns the exit status; throws kavo_failure.
int run(const cli_request& request, const std::vector<const char*>& paths, cli_progress& progress)
{
    if (!check_files(request, paths))
        return failure_status;
    // From an index the engine takes the further files alone; paths keeps the
    // reference in front for the reports, whose file indexes count it.
    const int skip = request.options.index ? 1 : 0;
    const int file_count = int(paths.size()) - skip;
    const char* const* given = paths.data() + skip;
    kavo_plot_draw_function* draw = nullptr;
    if (!request.plot.path.empty() && !(draw = load_plot_module()))
        return failure_status;
    if (request.summary.empty() && !draw) {
        if (request.output == "-")
            compute_mums(file_count, given, request.min_length, stdout, request.options);
        else
            compute_mums(file_count, given, request.min_length, request.output.c_str(), request.options);
        finish_progress(progress);
        return 0;
    }
    const mum_table table = kavo::find_mums(file_count, given, request.min_length, request.options);
    write_table(table, request);
    if (!request.summary.empty())
        write_summary_file(table, request.options.both_strands, request.summary);
    int status = 0;
    if (draw) {
        const plot_request& plot = request.plot;
        const kavo_plot_picture picture{plot.path.c_str(),  plot.width, plot.height, plot.file_order ? 1 : 0,
                                        request.min_length, request.options.both_strands ? 1 : 0};
        const bool shown = progress.stage_lines || progress.live_line;
        status = draw(&table, &picture, shown ? report_drawing : nullptr, &progress);
    }
    finish_progress(progress);
    return status;
}

std::string seconds_since(std::chrono::steady_clock::time_point start)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return text;
}

std::string mib_text(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1 << 20));
    return text;
}

// kavo-cli index: the reference's index built and saved whole.
int build_index(const cli_request& request, cli_progress& progress)
{
    if (const int status = check_outputs(request, {request.paths[0].c_str()}); status >= 0)
        return status;
    kavo::check_result_path(request.output.c_str());
    const mum_index index = kavo::build_mum_index(request.paths[0].c_str(), request.options);
    const auto started = std::chrono::steady_clock::now();
    kavo::save_mum_index(index, request.output.c_str());
    if (progress.stage_lines) {
        char per_base[64];
        const double bases = double(std::max<int64_t>(index.bases, 1));
        std::snprintf(per_base, sizeof per_base, "%.1f", double(index.bytes) / bases);
        report_line(progress, "index: " + quoted_path(request.output) + " written, " + mib_text(index.bytes) + " (" +
                                  per_base + " bytes per base), in " + seconds_since(started));
    }
    finish_progress(progress);
    return 0;
}

// --index: the index opened, checked against the settings given, and its
// reference made the run's first path, named as it was when indexed.
int open_index(cli_request& request, mum_index& index, cli_progress& progress)
{
    const auto started = std::chrono::steady_clock::now();
    index = kavo::open_mum_index(request.index.c_str());
    if (const int status = check_against_index(request, index); status >= 0)
        return status;
    // The run takes the index's settings, and so do the summary and the picture.
    request.options.both_strands = index.both_strands;
    request.options.records = index.records;
    request.options.part = index.part;
    request.options.part_count = index.part_count;
    request.options.index = &index;
    if (const int status = check_settings(int(request.paths.size()), request.options); status >= 0)
        return status;
    request.paths.insert(request.paths.begin(), index.reference_path);
    if (progress.stage_lines)
        report_line(progress, "index: " + quoted_path(request.index) + " of " + quoted_path(index.reference_path) +
                                  ", " + mib_text(index.bytes) + ", opened in " +
                                  seconds_since(started));
    return -1;
}

// Ctrl-C, a cluster's time limit, a closed terminal, a reader of standard
// output gone (| head): the result being written is dropped, an earlier one
// stays, and the status says which signal ended the run (130 for SIGINT, 143
// for SIGTERM, 141 for SIGPIPE), as a shell reports it.
extern "C" void end_on_signal(int signal)
{
    kavo::remove_incomplete_results();
    const char clear_line[] = "\r\033[K";
    if (isatty(STDERR_FILENO))
        (void)!write(STDERR_FILENO, clear_line, sizeof clear_line - 1);
    _exit(128 + signal);
}

void end_on_signals()
{
    struct sigaction action{};
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE})
        sigaction(signal, &action, nullptr);
    // A file-size limit (ulimit -f) then fails the write itself, which says so
    // ("I can't write the output file: File too large") and drops the file.
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv)
{
    cli_request request;
    if (const int status = parse_arguments(argc, argv, request); status >= 0)
        return status;
    end_on_signals();
    cli_progress progress;
    progress.paths = &request.paths;
    progress.stage_lines = request.verbose && !request.quiet;
    progress.live_line = !request.quiet && isatty(STDERR_FILENO);
    request.options.progress_context = &progress;
    request.options.empty_input = warn_empty_input;
    request.options.warning = print_warning;
    if (progress.stage_lines || progress.live_line)
        request.options.progress = report_progress;
    // The picture is a stage of its own after the engine's: this share of the run.
    if (!request.plot.path.empty())
        progress.after_run = 0.1;
    try {
        if (request.build_index)
            return build_index(request, progress);
        mum_index index;
        if (!request.index.empty())
            if (const int status = open_index(request, index, progress); status >= 0)
                return status;
        std::vector<const char*> paths;
        for (const auto& path : request.paths)
            paths.push_back(path.c_str());
        if (const int status = check_outputs(request, paths); status >= 0)
            return status;
        return run(request, paths, progress);
    } catch (const kavo_failure& failure) {
        clear_live_line(progress);
        print_failure(failure);
        return failure_status;
    }
}
