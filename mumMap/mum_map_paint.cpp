#include "mum_map_paint.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <algorithm>

namespace {

QString sequence_name(const map_data& data, int j)
{
    const auto& sequences = data.table->sequences;
    const QString path = size_t(j) < sequences.size() ? QString::fromLocal8Bit(sequences[size_t(j)].path.c_str())
                                                      : QString();
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("sequence %1").arg(j + 1) : name;
}

QString legend_text(const map_data& data, int j)
{
    return sequence_name(data, j) + QStringLiteral("  ") + length_text(data.lengths[size_t(j)]);
}

// Record boundaries of sequence j inside positions first..last, with the room
// up to the next boundary (for its name).
template <class Visit>
void for_each_boundary(const map_data& data, int j, double first, double last, Visit visit)
{
    const auto& offsets = data.record_offsets[size_t(j)];  // filled only from the table's own records
    for (size_t r = 0; r < offsets.size(); ++r) {
        const auto& records = data.table->sequences[size_t(j)].records;
        const double begin = double(offsets[r]);
        const double end = r + 1 < offsets.size() ? double(offsets[r + 1]) : double(data.lengths[size_t(j)]);
        if (end < first || begin > last)
            continue;
        visit(begin, end, QString::fromStdString(records[r].name));
    }
}

void paint_dot_plot(QPainter& painter, const map_data& data, const map_frame& frame, const map_primitives& mums,
                    const map_style& style)
{
    const QRectF& plot = frame.plot;
    const QRectF& view = frame.view;
    const QFontMetricsF metrics(style.font);

    // Record boundaries under the MUMs; the names inside the plot, the
    // reference's along the top, the further sequence's along the left.
    const QPen line(style.records, 0), name_pen(style.frame);
    for_each_boundary(data, 0, view.left(), view.right(), [&](double begin, double end, const QString& name) {
        const double x = frame.x(begin), room = frame.x(end) - std::max(x, plot.left());
        painter.setPen(line);
        if (begin > view.left())
            painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(name_pen);
        if (room > metrics.horizontalAdvance(name) + 6)
            painter.drawText(QPointF(std::max(x, plot.left()) + 3, plot.top() + metrics.ascent() + 2), name);
    });
    for_each_boundary(data, 1, view.top(), view.bottom(), [&](double begin, double end, const QString& name) {
        const double y = frame.y(begin), room = std::min(y, plot.bottom()) - frame.y(end);
        painter.setPen(line);
        if (begin > view.top())
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(name_pen);
        if (room > 2 * metrics.height() + 4)
            painter.drawText(QPointF(plot.left() + 4, std::min(y, plot.bottom()) - 4), name);
    });

    painter.save();
    painter.setClipRect(plot);
    for (int strand = 0; strand < 2; ++strand) {
        QPen pen(strand ? style.reverse : style.forward, style.line_width, Qt::SolidLine, Qt::SquareCap);
        painter.setPen(pen);
        painter.drawLines(mums.lines[strand].data(), int(mums.lines[strand].size()));
        painter.drawPoints(mums.points[strand].data(), int(mums.points[strand].size()));
    }
    painter.restore();

    painter.setPen(QPen(style.frame, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
    painter.setPen(style.text);
    for (const map_tick& tick : axis_ticks(view.left(), view.right(), plot.width())) {
        const double x = frame.x(tick.position);
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4));
        const double width = metrics.horizontalAdvance(tick.label);
        painter.drawText(QPointF(x - width / 2, plot.bottom() + 6 + metrics.ascent()), tick.label);
    }
    for (const map_tick& tick : axis_ticks(view.top(), view.bottom(), plot.height(), 50)) {
        const double y = frame.y(tick.position);
        painter.drawLine(QPointF(plot.left() - 4, y), QPointF(plot.left(), y));
        const double width = metrics.horizontalAdvance(tick.label);
        painter.drawText(QPointF(plot.left() - 7 - width, y + metrics.ascent() / 2 - 1), tick.label);
    }
    const QString x_title = metrics.elidedText(legend_text(data, 0), Qt::ElideMiddle, plot.width());
    painter.drawText(QPointF(plot.center().x() - metrics.horizontalAdvance(x_title) / 2,
                             plot.bottom() + 10 + metrics.height() + metrics.ascent()),
                     x_title);
    const QString y_title = metrics.elidedText(legend_text(data, 1), Qt::ElideMiddle, plot.height());
    painter.save();
    painter.translate(plot.left() - 60, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QPointF(-metrics.horizontalAdvance(y_title) / 2, 0), y_title);
    painter.restore();
}

void paint_tracks(QPainter& painter, const map_data& data, const map_frame& frame, const map_primitives& mums,
                  const map_style& style)
{
    const QRectF& plot = frame.plot;
    const QRectF& view = frame.view;
    const QFontMetricsF metrics(style.font);

    painter.save();
    painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
    QColor colours[4] = {style.forward, style.reverse, style.forward, style.reverse};
    for (int i = 0; i < 4; ++i)
        colours[i].setAlpha(i < 2 ? style.band_alpha : style.thin_alpha);
    int current = -1;  // pen and brush set for: 0 forward band, 1 reverse band, 2 and 3 the thin ones
    for (const map_primitives::band& band : mums.bands) {
        const int wanted = (band.reverse ? 1 : 0) + (band.thin ? 2 : 0);
        if (wanted != current) {
            current = wanted;
            // Wide bands without an outline, so that neighbouring MUMs read as one stretch.
            painter.setPen(band.thin ? QPen(colours[wanted], 0) : QPen(Qt::NoPen));
            painter.setBrush(band.thin ? QBrush(Qt::NoBrush) : QBrush(colours[wanted]));
        }
        const QPointF* points = mums.band_points.data() + band.first;
        if (band.thin)
            painter.drawPolyline(points, int(band.count));
        else
            painter.drawPolygon(points, int(band.count), Qt::OddEvenFill);
    }

    painter.setPen(Qt::NoPen);
    for (size_t j = 0; j < frame.track_top.size(); ++j) {
        const double left = std::max(frame.x(0), plot.left());
        const double right = std::min(frame.x(double(data.lengths[j])), plot.right());
        if (right > left) {
            painter.setBrush(style.bar);
            painter.drawRect(QRectF(left, frame.track_top[j], right - left, frame.bar_height));
        }
        painter.setPen(QPen(style.background, 0));
        for_each_boundary(data, int(j), view.left(), view.right(), [&](double begin, double, const QString&) {
            if (begin > 0)
                painter.drawLine(QPointF(frame.x(begin), frame.track_top[j]),
                                 QPointF(frame.x(begin), frame.track_top[j] + frame.bar_height));
        });
        painter.setPen(Qt::NoPen);
    }
    painter.restore();

    // Legend: each sequence's file and length beside its bar.
    painter.setPen(style.text);
    const double legend_room = plot.left() - 16;
    for (size_t j = 0; j < frame.track_top.size(); ++j) {
        const QString name = sequence_name(data, int(j));
        const QString length = QStringLiteral("  ") + length_text(data.lengths[j]);
        const double length_width = metrics.horizontalAdvance(length);
        const QString shown =
            metrics.elidedText(name, Qt::ElideMiddle, std::max(legend_room - length_width, 0.0)) + length;
        const double baseline = frame.track_top[j] + frame.bar_height / 2 + metrics.ascent() / 2 - 1;
        painter.drawText(QPointF(8, baseline), shown);
    }

    painter.setPen(QPen(style.frame, 0));
    const double axis = plot.bottom() + 6;
    painter.drawLine(QPointF(plot.left(), axis), QPointF(plot.right(), axis));
    painter.setPen(style.text);
    for (const map_tick& tick : axis_ticks(view.left(), view.right(), plot.width())) {
        const double x = frame.x(tick.position);
        painter.drawLine(QPointF(x, axis), QPointF(x, axis + 4));
        painter.drawText(QPointF(x - metrics.horizontalAdvance(tick.label) / 2, axis + 6 + metrics.ascent()),
                         tick.label);
    }
}

}  // namespace

QFont map_style::default_font()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

double legend_width(const map_data& data, const map_style& style)
{
    if (data.kind != map_kind::tracks)
        return 0;
    const QFontMetricsF metrics(style.font);
    double widest = 0;
    for (int j = 0; j < int(data.lengths.size()); ++j)
        widest = std::max(widest, metrics.horizontalAdvance(legend_text(data, j)));
    return widest;
}

map_frame layout_picture(const map_data& data, QSize size, const QRectF& view, const map_style& style)
{
    return layout_map(data, size, view, legend_width(data, style));
}

void paint_mum_map(QPainter& painter, const map_data& data, const map_frame& frame, map_primitives& scratch,
                   const map_style& style)
{
    collect_primitives(data, frame, scratch);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(style.font);
    painter.fillRect(painter.window(), style.background);
    if (data.kind == map_kind::dot_plot)
        paint_dot_plot(painter, data, frame, scratch, style);
    else
        paint_tracks(painter, data, frame, scratch, style);
    if (data.table->size() == 0) {
        painter.setPen(style.text);
        painter.drawText(frame.plot, Qt::AlignCenter, QStringLiteral("no MUM"));
    }
    painter.restore();
}

std::optional<picture_format> picture_format_of(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return picture_format::png;
    if (suffix == QLatin1String("svg"))
        return picture_format::svg;
    return std::nullopt;
}

QString save_map_picture(const map_data& data, const QRectF& view, QSize size, const QString& path,
                         const map_style& style)
{
    const std::optional<picture_format> format = picture_format_of(path);
    if (!format)
        return QStringLiteral("A picture is saved as .png or .svg");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const map_frame frame = layout_picture(data, size, view, style);
    map_primitives primitives;
    bool drawn = false;
    if (*format == picture_format::png) {
        QImage image(size, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);  // 96 dpi, as on a screen
        image.setDotsPerMeterY(3780);
        image.fill(style.background);
        QPainter painter(&image);
        paint_mum_map(painter, data, frame, primitives, style);
        painter.end();
        drawn = image.save(&file, "PNG");
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(QStringLiteral("MUM map"));
        QPainter painter;
        drawn = painter.begin(&svg);
        if (drawn) {
            paint_mum_map(painter, data, frame, primitives, style);
            drawn = painter.end();
        }
    }
    if (!drawn || !file.commit())
        return file.errorString().isEmpty() ? QStringLiteral("The picture could not be written") : file.errorString();
    return {};
}
