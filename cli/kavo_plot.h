// kavo-cli --plot FILE [--plot-size WxH] [--plot-order reference|file]: the MUM map of the run drawn into a
// PNG or SVG file beside the result, without a display. Kept apart from
// kavo_cli.cpp: the options and the module. The drawing is in the module
// kavo-plot.so (kavo_plot_module.h), loaded only for --plot, so that kavo-cli
// maps no Qt library otherwise. A build without Qt has no --plot.
#pragma once

#include "Kavo.h"
#include "kavo_plot_module.h"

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

// The drawing module, kavo-plot.so, looked up beside the program (the build
// tree), then in ../lib/kavo/ (installed), and loaded with the Qt libraries
// it needs, before the run, so that a missing module costs no run. Null, with
// what failed, why and what to do on standard error, when it is in neither
// place or does not load (and always in a build without Qt, which has no
// --plot).
kavo_plot_draw_function* load_plot_module();
