// Painting the MUM map with QPainter, onto a widget, an image or an SVG file,
// from the primitives of mum_map_layout.h.
#pragma once

#include "mum_map_layout.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QPainter;

struct map_style {
    QColor forward{31, 95, 191};    // dot plot: forward strand; tracks: both occurrences on one strand
    QColor reverse{214, 70, 16};    // dot plot: reverse strand; tracks: occurrences on different strands
    QColor text{30, 30, 30};
    QColor frame{110, 110, 110};
    QColor records{175, 175, 175};         // record boundaries
    QColor record_shade{243, 243, 243};    // every other record
    QColor record_run{228, 228, 228};      // runs of records too narrow for lines
    QColor bar{200, 200, 200};             // tracks: sequence covered by MUMs
    QColor uncovered{40, 40, 40};          // tracks: sequence in no MUM
    QColor difference{140, 20, 120};       // tracks: where two MUMs of a block meet
    QColor background{255, 255, 255};
    int band_alpha = 55;            // tracks: light fill, so that overlapping bands add up
    int side_alpha = 230;           // tracks: the bands' edges from bar to bar
    int thin_alpha = 70;           // tracks: blocks under a pixel, many to a pixel, show by their density
    double line_width = 2;          // dot plot segments and points, in pixels
    double scale = 1;               // text, lines and margins against a 1200 x 900 picture
    QFont font = default_font();

    static QFont default_font();
    // This style with text, lines and margins `factor` times larger.
    map_style scaled(double factor) const;
};

// The default style for a picture of `size`: scaled by picture_scale.
map_style style_for_size(QSize size);

// The room around the plot that the style's text needs: the tracks' names,
// the legend above, the record names of a dot plot.
map_room picture_room(const map_data& data, QSize size, const map_style& style = {});

// The frame of a picture of `size` with the style's text.
map_frame layout_picture(const map_data& data, QSize size, const QRectF& view, const map_style& style = {});

// Paints the whole picture of the frame: background, legend, MUMs, axes,
// names. `scratch` is refilled with the frame's primitives.
void paint_mum_map(QPainter& painter, const map_data& data, const map_frame& frame, map_primitives& scratch,
                   const map_style& style = {});

// Every record of every sequence read as records, where the picture puts it
// ("USA300-draft: NODE_15 1-194,511 (reverse-complemented); ..."): the
// description of an SVG picture, where all names are kept.
QString record_summary(const map_data& data);

enum class picture_format { png, svg };

// By the name's extension, in any case; none for any other.
std::optional<picture_format> picture_format_of(const QString& path);

// Draws the map of `view` at `size` into `path` as PNG or SVG (by the
// extension), through a temporary file beside it that replaces `path` only
// once complete, in `style` (by default style_for_size). Both formats claim
// 150 dots per inch times the style's scale, so that a larger picture is the
// same figure, finer. Returns an empty text, or what went wrong.
QString save_map_picture(const map_data& data, const QRectF& view, QSize size, const QString& path,
                         const std::optional<map_style>& style = std::nullopt);
