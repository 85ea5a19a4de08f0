// What is shown: the whole of every sequence, or a part of it zoomed into and
// panned along, always kept within the whole.
#pragma once

#include "map_geometry.h"

#include <QPointF>
#include <QRectF>

namespace kavo::map {

// The whole of every sequence: x along the reference (tracks: along the
// longest sequence), y along the further sequence (dot plot; tracks use 0 to 1).
QRectF full_view(const map_data& data);

// `view` kept inside the full view, and no narrower than a few positions.
QRectF fit_view(const map_data& data, QRectF view);

// The view after zooming by `factor` (above 1: closer) around `pixel`, kept
// within the full view; tracks zoom along x alone.
QRectF zoom_view(const map_data& data, const map_frame& frame, QPointF pixel, double factor);
// The view showing the pixels of `rectangle` (tracks: its width alone).
QRectF view_of_rectangle(const map_data& data, const map_frame& frame, const QRectF& rectangle);
// The view moved by `pixels` the way a dragged picture moves, kept within the full view.
QRectF pan_view(const map_data& data, const map_frame& frame, QPointF pixels);

}  // namespace kavo::map
