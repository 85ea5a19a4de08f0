// How long the MUM map takes to draw: runs the MUMs of the files once, then
// draws their map full view and zoomed, onto an image as the window does and
// into SVG as kavo-cli --plot does, and prints the median of several draws.
//
//   build/release/bench/map_bench [-b] [-r] [-l MIN_LENGTH] [-s WxH] [-n DRAWS] REFERENCE FURTHER...
// -b and -r as in kavo-cli: both strands, records.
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
#include <functional>
#include <vector>

namespace {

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
        std::fprintf(stderr, "usage: map_bench [-b] [-r] [-l MIN_LENGTH] [-s WxH] [-n DRAWS] REFERENCE FURTHER...\n");
        return 2;
    }

    const mum_table table = kavo::find_mums(int(paths.size()), paths.data(), min_length, options);
    using namespace kavo::map;
    const map_data data = make_map_data(table);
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
    return 0;
}
