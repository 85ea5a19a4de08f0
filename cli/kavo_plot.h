// kavo-cli --plot FILE [--plot-size WxH] [--plot-order reference|file]: the MUM map of the run drawn into a
// PNG or SVG file beside the result, without a display. Kept apart from
// kavo_cli.cpp: the options and one call. The drawing is in the module
// kavo-plot.so (kavo_plot_module.h), loaded only for --plot, so that kavo-cli
// maps no Qt library otherwise. A build without Qt has no --plot.
#pragma once

#include "Kavo.h"

#include <string>

namespace CLI {
class App;
}

struct plot_request {
    std::string path;  // empty: no picture
    int width = 1200;
    int height = 900;
    bool file_order = false;  // a further sequence's records as the file holds them, not along the reference
};

// Adds --plot, --plot-size and --plot-order to the program's options. A
// picture name that ends neither in .png nor in .svg, a size that is not WxH,
// or an order other than reference or file is a usage error.
void add_plot_options(CLI::App& app, plot_request& request);

// The run with its picture: the result written to `output` (- for standard
// output) exactly as compute_mums writes it, then the map drawn into
// request.path through a temporary file beside it. The module is loaded
// first: when it is missing or does not load, that is reported on standard
// error and gives the failure status before the run, nothing written. Failures
// of the run throw kavo_failure as compute_mums does, before any picture is
// written; a picture that cannot be written is reported on standard error and
// gives the failure status, the result being written already. With a
// summary_path, the summary (kavo_summary.h) is written after the result,
// before the picture.
int compute_mums_and_plot(int file_count, const char* const* paths, int32_t min_length, const std::string& output,
                          const mum_run_options& options, const plot_request& request,
                          const std::string& summary_path = {});
