// Painting the MUM map with QPainter, onto a widget, an image or an SVG
// file: the shapes of map_shapes.h, the words of map_text.h, in a style.
#pragma once

#include "map_shapes.h"
#include "map_style.h"
#include "map_text.h"

class QPainter;

namespace kavo::map {

// Paints the whole picture of the frame: background, legend, MUMs, axes,
// names. `scratch` is refilled with the frame's primitives. Safe on any
// thread, several at once, each with its own painter and scratch. Returns
// false, the picture unfinished, once `stop` is set; `done` follows the work.
bool paint_mum_map(QPainter& painter, const map_data& data, const map_frame& frame, map_primitives& scratch,
                   const map_style& style = {}, const std::atomic<bool>* stop = nullptr, map_share* done = nullptr);

}  // namespace kavo::map
