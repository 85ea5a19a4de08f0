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
    bool verbose = false;
    bool quiet = false;
};

// Program exit statuses.
constexpr int usage_error = 2;
constexpr int failure_status = 255;  // any failure of the run: an input, the memory or the result

// Reads the arguments into request. Returns -1 to go on with the run, or the
// status to exit with at once: 0 after --help or --version, usage_error after
// a usage error named on standard error.
int parse_arguments(int argc, char** argv, cli_request& request);
