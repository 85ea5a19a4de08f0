// kavo-cli's command line: the options, their checks and their help, read
// into one request.
#pragma once

#include "Kavo.h"
#include "kavo_plot.h"

#include <string>
#include <vector>

// What the command line asks for.
struct cli_request {
    std::vector<std::string> paths;  // the reference, then the further files; "-" is standard input
    int32_t min_length = 10;
    std::string output = "-";        // "-": standard output
    std::string summary;             // empty: none; "-": standard output
    plot_request plot;               // plot.path empty: no picture
    mum_run_options options;         // every run setting but the progress
    std::string index;               // --index: the reference's saved index; paths are then the further files
    bool build_index = false;        // "kavo-cli index": paths holds the reference, output the index file
    bool settings_given[3] = {};     // -b, -r and --part given, to be checked against an index
    bool verbose = false;
    bool quiet = false;
};

// Program exit statuses.
constexpr int usage_error = 2;
constexpr int failure_status = 255;  // any failure of the run: an input, the memory or the result

// Indexes of cli_request::settings_given.
enum given_setting { given_both_strands, given_records, given_part };

// Reads the arguments into request. Returns -1 to go on with the run, or the
// status to exit with at once: 0 after --help or --version, usage_error after
// a usage error named on standard error.
int parse_arguments(int argc, char** argv, cli_request& request);

// Checks the settings given with --index against the index's own: one given
// that contradicts it is refused (usage_error, named on standard error with
// both values); the index's settings then stand for the run. Returns -1 to
// go on.
int check_against_index(const cli_request& request, const mum_index& index);

// The engine's own check of the run's settings (check_run_options): a setting
// it refuses is a usage error with its reason. Returns -1 to go on.
int check_settings(int file_count, const mum_run_options& options);

// Prints "kavo-cli: MESSAGE" and the pointer to --help; returns usage_error.
int refuse(const std::string& message);
