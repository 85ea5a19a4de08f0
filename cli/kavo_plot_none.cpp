// kavo-cli built without Qt: no --plot option, so the run below is never asked for.
#include "kavo_plot.h"

void add_plot_options(CLI::App&, plot_request&) {}

int compute_mums_and_plot(int file_count, const char* const* paths, int32_t min_length, const std::string& output,
                          const mum_run_options& options, const plot_request&)
{
    if (output == "-")
        compute_mums(file_count, paths, min_length, stdout, options);
    else
        compute_mums(file_count, paths, min_length, output.c_str(), options);
    return 0;
}
