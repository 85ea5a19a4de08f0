/*
 * Computes which part of the sequences is shown, as a rectangle in positions and not pixels.
 * Zooming, panning and choosing a rectangle each turn pixels into positions through the current
 * frame, form a new view and pass it to fit_view, which keeps it within full_view. The caller then
 * lays out a new frame from the result.
 */
#include "map_view.h"

#include <algorithm>
#include <utility>

namespace kavo::map {

QRectF full_view(const map_data& data)
{
    if (data.kind == map_kind::dot_plot)
        return QRectF(0, 0, double(data.lengths[0]), double(data.lengths[1]));
    // Starting at 1 keeps the view from having no width, which the scaling divides by.
    int64_t longest = 1;
    for (int64_t length : data.lengths)
        longest = std::max(longest, length);
    return QRectF(0, 0, double(longest), 1);
}

// A pixel per position is as close as anything is worth.
QRectF fit_view(const map_data& data, QRectF view)
{
    const QRectF full = full_view(data);
    auto clamp_axis = [](double start, double size, double full_start, double full_size) {
        const double wanted = std::clamp(size, std::min(16.0, full_size), full_size);
        // Resizes about the middle and then moves inside: start 100 and size 4 become start 94 and
        // size 16.
        start = std::clamp(start + (size - wanted) / 2, full_start, full_start + full_size - wanted);
        size = wanted;
        return std::pair{start, size};
    };
    const auto [left, width] = clamp_axis(view.left(), view.width(), full.left(), full.width());
    if (data.kind == map_kind::tracks)
        return QRectF(left, full.top(), width, full.height());
    const auto [top, height] = clamp_axis(view.top(), view.height(), full.top(), full.height());
    return QRectF(left, top, width, height);
}

QRectF zoom_view(const map_data& data, const map_frame& frame, QPointF pixel, double factor)
{
    const QRectF& view = frame.view;
    const double x = frame.position_at_x(pixel.x()), y = frame.position_at_y(pixel.y());
    // Keeps the pointed-at position in place: x 300 in a view from 100 to 500, at factor 2, gives
    // 200 to 400, with 300 still halfway.
    QRectF zoomed(x - (x - view.left()) / factor, y - (y - view.top()) / factor, view.width() / factor,
                  view.height() / factor);
    return fit_view(data, zoomed);
}

QRectF view_of_rectangle(const map_data& data, const map_frame& frame, const QRectF& rectangle)
{
    const QRectF r = rectangle.normalized();
    const double left = frame.position_at_x(r.left()), right = frame.position_at_x(r.right());
    const double low = frame.position_at_y(r.bottom()), high = frame.position_at_y(r.top());
    return fit_view(data, QRectF(left, low, right - left, high - low));
}

QRectF pan_view(const map_data& data, const map_frame& frame, QPointF pixels)
{
    const QRectF& view = frame.view;
    // The view moves against the drag: 50 pixels right on a plot of 500, showing 1000 positions,
    // move it by -100.
    const double dx = -pixels.x() * view.width() / frame.plot.width();
    const double dy = pixels.y() * view.height() / frame.plot.height();
    return fit_view(data, view.translated(dx, data.kind == map_kind::dot_plot ? dy : 0));
}

}  // namespace kavo::map
