// The map saved as a picture file, PNG or SVG, whole or not at all.
#pragma once

#include "map_paint.h"

#include <QIODevice>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

namespace kavo::map {

enum class picture_format { png, svg };

// By the name's extension, in any case; none for any other.
std::optional<picture_format> picture_format_of(const QString& path);

// Draws the map of `view` at `size` as `format` into `device`, open for
// writing: the bytes save_map_picture writes into its file. In `style` (by
// default style_for_size). Returns false when the picture cannot be written.
// `done`, when given, follows the painting (paint_mum_map), not the writing.
bool draw_map_picture(const map_data& data, const QRectF& view, QSize size, picture_format format,
                      QIODevice& device, const std::optional<map_style>& style = std::nullopt,
                      map_share* done = nullptr);

// Draws the map of `view` at `size` into `path` as PNG or SVG (by the
// extension), through a temporary file beside it that replaces `path` only
// once complete, in `style` (by default style_for_size). Both formats claim
// 150 dots per inch times the style's scale, so that a larger picture is the
// same figure, finer. Returns an empty text, or what went wrong. `done` as
// for draw_map_picture.
QString save_map_picture(const map_data& data, const QRectF& view, QSize size, const QString& path,
                         const std::optional<map_style>& style = std::nullopt, map_share* done = nullptr);

}  // namespace kavo::map
