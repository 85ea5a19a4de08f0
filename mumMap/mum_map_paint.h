// Painting the MUM map with QPainter, onto a widget, an image or an SVG file,
// from the primitives of mum_map_layout.h.
#pragma once

#include "mum_map_layout.h"

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;

struct map_style {
    QColor forward{31, 95, 191};   // MUMs on the forward strand
    QColor reverse{214, 70, 16};   // MUMs on the reverse strand of a further sequence
    QColor text{30, 30, 30};
    QColor frame{110, 110, 110};
    QColor records{200, 200, 200};  // record boundaries
    QColor bar{85, 85, 85};         // tracks
    QColor background{255, 255, 255};
    int band_alpha = 170;           // tracks: bands let the ones beneath show
    int thin_alpha = 90;            // tracks: MUMs under a pixel, many to a pixel, show by their density
    double line_width = 2;          // dot plot segments and points, in pixels
    QFont font = default_font();

    static QFont default_font();
};

// The room the tracks' legend needs with the style's font ("name  N bp" per
// sequence), to hand to layout_map.
double legend_width(const map_data& data, const map_style& style = {});

// The frame of a picture of `size` with the style's font.
map_frame layout_picture(const map_data& data, QSize size, const QRectF& view, const map_style& style = {});

// Paints the whole picture of the frame: background, MUMs, axes, legend.
// `scratch` is refilled with the frame's primitives.
void paint_mum_map(QPainter& painter, const map_data& data, const map_frame& frame, map_primitives& scratch,
                   const map_style& style = {});

enum class picture_format { png, svg };

// By the name's extension, in any case; none for any other.
std::optional<picture_format> picture_format_of(const QString& path);

// Draws the map of `view` at `size` into `path` as PNG or SVG (by the
// extension), through a temporary file beside it that replaces `path` only
// once complete. Returns an empty text, or what went wrong.
QString save_map_picture(const map_data& data, const QRectF& view, QSize size, const QString& path,
                         const map_style& style = {});
