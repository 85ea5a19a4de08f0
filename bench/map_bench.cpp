// How long the MUM map takes to draw: runs the MUMs of the files once, makes
// the map's data (timed), then draws the map full view and zoomed, onto an
// image as the window does and into SVG as kavo-cli --plot does, and prints
// the median of several draws, the memory the process holds after each step
// and its peak.
//
//   build/release/bench/map_bench [-b] [-r] [-k N] [-l MIN_LENGTH] [-s WxH] [-n DRAWS] REFERENCE FURTHER...
// -b, -r and -k as in kavo-cli: both strands, records, MUMs held by at least N.
#include "map_paint.h"
#include "map_view.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"), or -1 where there is none.
double status_mib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + key.size()) / 1024;
    return -1;
}

double median_ms(int draws, const std::function<void()>& draw)
{
    std::vector<double> times;
    for (int i = 0; i < draws; ++i) {
        QElapsedTimer timer;
        timer.start();
        draw();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QGuiApplication application(qt_argc, argv);

    int32_t min_length = 20;
    int width = 1200, height = 900, draws = 9;
    std::vector<const char*> paths;
    mum_run_options options;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-b"))
            options.both_strands = true;
        else if (!std::strcmp(argv[i], "-r"))
            options.records = true;
        else if (!std::strcmp(argv[i], "-k") && i + 1 < argc)
            options.min_sequences = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-l") && i + 1 < argc)
            min_length = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-s") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (!std::strcmp(argv[i], "-n") && i + 1 < argc)
            draws = std::max(1, std::atoi(argv[++i]));
        else
            paths.push_back(argv[i]);
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: map_bench [-b] [-r] [-k N] [-l MIN_LENGTH] [-s WxH] [-n DRAWS] REFERENCE FURTHER...\n");
        return 2;
    }

    const mum_table table = kavo::find_mums(int(paths.size()), paths.data(), min_length, options);
    const double table_rss = status_mib("VmRSS");
    using namespace kavo::map;
    map_settings settings;
    settings.min_length = min_length;
    settings.both_strands = options.both_strands;
    QElapsedTimer made;
    made.start();
    const map_data data = make_map_data(table, settings);
    const double made_ms = double(made.nsecsElapsed()) / 1e6;
    const double data_rss = status_mib("VmRSS");
    const double before_drawing_peak = status_mib("VmHWM");
    const QSize size(width, height);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);  // the format of a widget's backing store
    map_primitives primitives;
    auto draw_image = [&](const QRectF& view) {
        return [&, view] {
            QPainter painter(&image);
            paint_mum_map(painter, data, layout_picture(data, size, view), primitives);
        };
    };
    const QRectF full = full_view(data);
    const QRectF tenth(full.left() + full.width() * 0.45, full.top() + full.height() * 0.45, full.width() / 10,
                       full.height() / 10);
    const double full_ms = median_ms(draws, draw_image(full));
    const double zoomed_ms = median_ms(draws, draw_image(fit_view(data, tenth)));
    const double svg_ms = median_ms(std::min(draws, 3), [&] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        QPainter painter(&svg);
        map_primitives fresh;
        paint_mum_map(painter, data, layout_picture(data, size, full), fresh);
    });
    std::printf("%zu MUMs, %d sequences, %dx%d: full view %.1f ms, a tenth %.1f ms, SVG %.1f ms (median of %d)\n",
                table.size(), table.file_count, width, height, full_ms, zoomed_ms, svg_ms, draws);
    std::printf("map data made in %.0f ms; memory held: %.0f MiB with the table, %.0f MiB with the map's data, "
                "%.0f MiB after drawing; peak %.0f MiB before drawing, %.0f MiB in all\n",
                made_ms, table_rss, data_rss, status_mib("VmRSS"), before_drawing_peak, status_mib("VmHWM"));
    return 0;
}
