// kavo-plot.so: the picture of kavo-cli --plot, drawn with the MUM map
// (kavo_plot_module.h). Everything that needs Qt lives here.
#include "kavo_plot_module.h"

#include "Kavo.h"
#include "map_picture.h"
#include "map_view.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int failure_status = 255;

// Standard error is kavo-cli's own: Qt's notes (a missing runtime folder and
// the like) are dropped, its errors kept.
void drop_qt_notes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Qt's notes dropped while it lives; the caller's handler back after.
struct dropped_notes {
    QtMessageHandler earlier = qInstallMessageHandler(drop_qt_notes);
    dropped_notes() = default;
    ~dropped_notes() { qInstallMessageHandler(earlier); }
    dropped_notes(const dropped_notes&) = delete;
    dropped_notes& operator=(const dropped_notes&) = delete;
};

// What both entry points share: a GUI application for the drawing (the
// caller's own when it has one), Qt's notes dropped meanwhile, and the map's
// data as the picture asks for it. Members end in reverse: the data, then
// the application, then the notes.
struct drawing {
    dropped_notes notes;
    std::unique_ptr<QGuiApplication> application;
    kavo::map::map_data data;

    drawing(const mum_table& table, const kavo_plot_picture& picture)
    {
        // Fonts and painting need a GUI application; the offscreen platform needs no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "kavo-cli";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            application = std::make_unique<QGuiApplication>(argc, argv);
        kavo::map::map_settings settings;
        settings.min_length = picture.min_length;
        settings.both_strands = picture.both_strands != 0;
        settings.order = picture.file_order ? kavo::map::record_order::file : kavo::map::record_order::reference;
        data = kavo::map::make_map_data(table, settings);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int kavo_plot_draw(const mum_table* table,
                                                                    const kavo_plot_picture* picture)
{
    const drawing drawn(*table, *picture);
    const QString path = QString::fromLocal8Bit(picture->path);
    const QString error = kavo::map::save_map_picture(drawn.data, kavo::map::full_view(drawn.data),
                                                      QSize(picture->width, picture->height), path);
    if (error.isEmpty())
        return 0;
    std::fprintf(stderr, KAVO_PLOT_CANNOT_WRITE, qPrintable(error), picture->path);
    return failure_status;
}

extern "C" __attribute__((visibility("default"))) int kavo_plot_render(const mum_table* table,
                                                                      const kavo_plot_picture* picture,
                                                                      kavo_plot_sink* sink, void* context,
                                                                      char* error, size_t error_size)
{
    auto fail = [&](const char* reason) {
        if (error_size > 0)
            std::snprintf(error, error_size, "%s", reason);
        return failure_status;
    };
    const std::optional<kavo::map::picture_format> format =
        kavo::map::picture_format_of(QString::fromLocal8Bit(picture->path));
    if (!format)
        return fail("a picture is PNG or SVG");
    const drawing drawn(*table, *picture);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!kavo::map::draw_map_picture(drawn.data, kavo::map::full_view(drawn.data),
                                     QSize(picture->width, picture->height), *format, buffer))
        return fail("the picture could not be drawn");
    sink(bytes.constData(), size_t(bytes.size()), context);
    return 0;
}
