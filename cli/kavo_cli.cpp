// kavo-cli: the command line over the MUM engine. Reads the arguments, then
// runs: one find_mums, its lines written as they come, or, when a summary or
// a picture needs them, held as a table and handed to each in turn.
#include "Kavo.h"
#include "cli_arguments.h"
#include "cli_progress.h"
#include "kavo_plot.h"
#include "kavo_summary.h"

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
    check_inputs(int(paths.size()), paths.data());
    for (const std::string* path : {&request.output, &request.summary})
        if (!path->empty() && *path != "-")
            check_result_path(path->c_str());
    if (request.plot.path.empty())
        return true;
    try {
        check_result_path(request.plot.path.c_str());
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
        write_mum_table(table, stdout, request.options.format);
    else
        write_mum_table(table, request.output.c_str(), request.options.format);
}

// The run, once its files are checked: the result, then the summary and the
// picture that need the table. Returns the exit status; throws kavo_failure.
int run(const cli_request& request, const std::vector<const char*>& paths, cli_progress& progress)
{
    const int file_count = int(paths.size());
    if (!check_files(request, paths))
        return failure_status;
    kavo_plot_draw_function* draw = nullptr;
    if (!request.plot.path.empty() && !(draw = load_plot_module()))
        return failure_status;
    if (request.summary.empty() && !draw) {
        if (request.output == "-")
            compute_mums(file_count, paths.data(), request.min_length, stdout, request.options);
        else
            compute_mums(file_count, paths.data(), request.min_length, request.output.c_str(), request.options);
        finish_progress(progress);
        return 0;
    }
    const mum_table table = find_mums(file_count, paths.data(), request.min_length, request.options);
    write_table(table, request);
    if (!request.summary.empty())
        write_summary_file(table, request.options.both_strands, request.summary);
    int status = 0;
    if (draw) {
        const plot_request& plot = request.plot;
        const kavo_plot_picture picture{plot.path.c_str(),  plot.width, plot.height, plot.file_order ? 1 : 0,
                                        request.min_length, request.options.both_strands ? 1 : 0};
        status = draw(&table, &picture);
    }
    finish_progress(progress);
    return status;
}

// Ctrl-C, or a cluster's time limit: the result being written is dropped,
// an earlier one stays, and the status says which signal ended the run
// (130 for SIGINT, 143 for SIGTERM), as a shell reports it.
extern "C" void end_on_signal(int signal)
{
    remove_incomplete_results();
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
    for (int signal : {SIGINT, SIGTERM})
        sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    cli_request request;
    if (const int status = parse_arguments(argc, argv, request); status >= 0)
        return status;
    std::vector<const char*> paths;
    for (const auto& path : request.paths)
        paths.push_back(path.c_str());
    end_on_signals();
    cli_progress progress;
    progress.paths = &request.paths;
    progress.stage_lines = request.verbose && !request.quiet;
    progress.live_line = !request.quiet && isatty(STDERR_FILENO);
    request.options.progress_context = &progress;
    request.options.empty_input = warn_empty_input;
    if (progress.stage_lines || progress.live_line)
        request.options.progress = report_progress;
    try {
        return run(request, paths, progress);
    } catch (const kavo_failure& failure) {
        clear_live_line(progress);
        print_failure(failure);
        return failure_status;
    }
}
