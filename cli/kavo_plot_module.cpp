// kavo-plot.so: the picture of kavo-cli --plot, drawn with the MUM map
// (kavo_plot_module.h). Everything that needs Qt lives here.
#include "kavo_plot_module.h"

#include "Kavo.h"
#include "map_picture.h"
#include "map_view.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>

namespace {

constexpr int failure_status = 255;

// Standard error is kavo-cli's own: Qt's notes (a missing runtime folder and
// the like) are dropped, its errors kept.
void drop_qt_notes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kavo_plot_draw(const mum_table* table,
                                                                    const kavo_plot_picture* picture)
{
    // Fonts and painting need a GUI application; the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(drop_qt_notes);
    static int argc = 1;
    static char name[] = "kavo-cli";
    static char* argv[] = {name, nullptr};
    const auto application = std::make_unique<QGuiApplication>(argc, argv);

    kavo::map::map_settings settings;
    settings.min_length = picture->min_length;
    settings.both_strands = picture->both_strands != 0;
    settings.order = picture->file_order ? kavo::map::record_order::file : kavo::map::record_order::reference;
    const kavo::map::map_data data = kavo::map::make_map_data(*table, settings);
    const QString path = QString::fromLocal8Bit(picture->path);
    const QString error =
        kavo::map::save_map_picture(data, kavo::map::full_view(data), QSize(picture->width, picture->height), path);
    if (error.isEmpty())
        return 0;
    std::fprintf(stderr, KAVO_PLOT_CANNOT_WRITE, qPrintable(error), picture->path);
    return failure_status;
}
