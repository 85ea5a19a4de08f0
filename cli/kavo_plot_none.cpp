// kavo-cli built without Qt: no --plot option, so the run below is never asked for.
#include "kavo_plot.h"
#include "kavo_summary.h"

void add_plot_options(CLI::App&, plot_request&) {}

int compute_mums_and_plot(int file_count, const char* const* paths, int32_t min_length, const std::string& output,
                          const mum_run_options& options, const plot_request&, const std::string& summary_path)
{
    if (!summary_path.empty()) {
        compute_mums_with_summary(file_count, paths, min_length, output, options, summary_path);
        return 0;
    }
    if (output == "-")
        compute_mums(file_count, paths, min_length, stdout, options);
    else
        compute_mums(file_count, paths, min_length, output.c_str(), options);
    return 0;
}
