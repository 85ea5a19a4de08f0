// kavo-cli built without Qt: no --plot option, so no picture is ever asked for.
#include "kavo_plot.h"

void add_plot_options(CLI::App&, plot_request&) {}

kavo_plot_draw_function* load_plot_module()
{
    return nullptr;
}
