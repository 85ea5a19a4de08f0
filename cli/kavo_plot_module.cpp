// kavo-plot.so: the picture of kavo-cli --plot, drawn with the MUM map
// (kavo_plot_module.h). Everything that needs Qt lives here.
#include "kavo_plot_module.h"

#include "Kavo.h"
#include "map_picture.h"
#include "map_view.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// The shares of a picture's work: its map's data, its painting, then the
// writing, weighed by the time each takes on a large result.
struct picture_shares {
    kavo::map::map_share data{0};
    kavo::map::map_share painting{0};
    double total() const { return 0.45 * data.load() + 0.5 * painting.load(); }
};

// Hands the shares done to `progress` from a thread of its own while it
// lives, five times a second when they have moved; then 1.
class share_reports {
public:
    share_reports(const picture_shares& shares, kavo_plot_progress* progress, void* context)
        : progress_(progress), context_(context)
    {
        if (!progress_)
            return;
        progress_(0, context_);
        thread_ = std::thread([this, &shares] {
            double told = 0;
            std::unique_lock<std::mutex> hold(lock_);
            while (!ended_) {
                ended_changed_.wait_for(hold, std::chrono::milliseconds(200));
                const double now = shares.total();
                if (!ended_ && now > told) {
                    told = now;
                    progress_(now, context_);
                }
            }
        });
    }
    ~share_reports()
    {
        if (!progress_)
            return;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            ended_ = true;
        }
        ended_changed_.notify_one();
        thread_.join();
        progress_(1, context_);
    }
    share_reports(const share_reports&) = delete;
    share_reports& operator=(const share_reports&) = delete;

private:
    kavo_plot_progress* progress_;
    void* context_;
    std::mutex lock_;
    std::condition_variable ended_changed_;
    bool ended_ = false;
    std::thread thread_;
};

// What both entry points share: a GUI application for the drawing (the
// caller's own when it has one), Qt's notes dropped meanwhile, and the map's
// data as the picture asks for it. Members end in reverse: the data, then
// the application, then the notes.
struct drawing {
    dropped_notes notes;
    std::unique_ptr<QGuiApplication> application;
    kavo::map::map_data data;

    drawing(const mum_table& table, const kavo_plot_picture& picture, kavo::map::map_share* done = nullptr)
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
        data = kavo::map::make_map_data(table, settings, nullptr, done);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int kavo_plot_draw(const mum_table* table,
                                                                    const kavo_plot_picture* picture,
                                                                    kavo_plot_progress* progress, void* context)
{
    picture_shares shares;
    QString error;
    {
        const share_reports reports(shares, progress, context);
        const drawing drawn(*table, *picture, &shares.data);
        const QString path = QString::fromLocal8Bit(picture->path);
        error = kavo::map::save_map_picture(drawn.data, kavo::map::full_view(drawn.data),
                                            QSize(picture->width, picture->height), path, std::nullopt,
                                            &shares.painting);
    }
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
