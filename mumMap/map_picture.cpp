/*
 * Renders a map as PNG or SVG and saves it to disk. The path's extension settles the format before
 * any file is opened. Both formats share one layout and one painting call and differ only in the
 * device painted on. Drawing writes to an open QIODevice, and the saving step commits its file
 * only after drawing succeeds.
 */
#include "map_picture.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <cmath>

namespace kavo::map {

std::optional<picture_format> picture_format_of(const QString& path)
{
    // Only what follows the last dot counts: "a.svg.PNG" gives "png".
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return picture_format::png;
    if (suffix == QLatin1String("svg"))
        return picture_format::svg;
    return std::nullopt;
}

bool draw_map_picture(const map_data& data, const QRectF& view, QSize size, picture_format format,
                      QIODevice& device, const std::optional<map_style>& chosen, map_share* done)
{
    const map_style style = chosen ? *chosen : style_for_size(size);
    // At scale 2 this is 300, which the PNG stores as 11811 dots per metre.
    const double dots_per_inch = 150 * style.scale;
    const map_frame frame = layout_picture(data, size, view, style);
    map_primitives primitives;
    if (format == picture_format::png) {
        QImage image(size, QImage::Format_RGB32);
        image.setDotsPerMeterX(int(std::lround(dots_per_inch / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(dots_per_inch / 0.0254)));
        // A new QImage holds uninitialised pixels, so it is filled before painting.
        image.fill(style.background);
        QPainter painter(&image);
        // With no stop flag the painting cannot be cut short, so its result is not checked.
        paint_mum_map(painter, data, frame, primitives, style, nullptr, done);
        painter.end();
        return image.save(&device, "PNG");
    }
    QSvgGenerator svg;
    svg.setOutputDevice(&device);
    svg.setSize(size);
    // One SVG unit equals one pixel of the layout.
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(int(std::lround(dots_per_inch)));
    svg.setTitle(QStringLiteral("MUM map"));
    svg.setDescription(record_summary(data));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    paint_mum_map(painter, data, frame, primitives, style, nullptr, done);
    return painter.end();
}

QString save_map_picture(const map_data& data, const QRectF& view, QSize size, const QString& path,
                         const std::optional<map_style>& style, map_share* done)
{
    const std::optional<picture_format> format = picture_format_of(path);
    if (!format)
        return QStringLiteral("A picture is saved as .png or .svg");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const bool drawn = draw_map_picture(data, view, size, *format, file, style, done);
    // After a failed drawing commit() is skipped, and QSaveFile's destructor discards the
    // temporary file, leaving an existing picture untouched.
    if (!drawn || !file.commit())
        return file.errorString().isEmpty() ? QStringLiteral("The picture could not be written") : file.errorString();
    return {};
}

}  // namespace kavo::map
