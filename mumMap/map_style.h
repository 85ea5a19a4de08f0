// The look of the map: colours, font, line widths, and how they grow with
// the picture.
#pragma once

#include "map_data.h"

#include <QColor>
#include <QFont>
#include <QSize>

namespace kavo::map {

struct map_style {
    QColor forward{31, 95, 191};    // dot plot: forward strand; tracks: both occurrences on one strand
    QColor reverse{214, 70, 16};    // dot plot: reverse strand; tracks: occurrences on different strands
    QColor text{30, 30, 30};
    QColor frame{110, 110, 110};
    QColor records{175, 175, 175};         // record boundaries
    QColor record_shade{243, 243, 243};    // every other record
    QColor record_run{228, 228, 228};      // runs of records too narrow for lines
    QColor bar{200, 200, 200};             // tracks: sequence covered by MUMs
    QColor held_by_most{240, 200, 80};     // tracks, -k: covered by MUMs held by most sequences (holder_class)
    QColor held_by_fewest{150, 60, 150};   // tracks, -k: by few
    QColor identity{60, 60, 60};           // tracks: the strip under a bar, by its share of bases in no MUM
    QColor uncovered{40, 40, 40};          // tracks: sequence in no MUM
    QColor difference{140, 20, 120};       // tracks: where two MUMs of a block meet
    QColor background{255, 255, 255};
    int band_alpha = 55;            // tracks: light fill, so that overlapping bands add up
    int side_alpha = 230;           // tracks: the bands' edges from bar to bar
    int thin_alpha = 70;            // tracks: blocks under a pixel, many to a pixel, show by their density
    int widened_alpha = 150;        // tracks: long blocks drawn wider than they are, filled to stand out
    int anchor_alpha = 30;          // tracks: anchors, faded
    bool hide_anchors = false;      // tracks: anchors left out rather than faded
    double line_width = 2;          // dot plot segments and points, in pixels
    double scale = 1;               // text, lines and margins against a 1200 x 900 picture
    QFont font = default_font();

    // A 12-pixel font of the system's default family.
    static QFont default_font();
    // This style with text, lines and margins `factor` times larger.
    map_style scaled(double factor) const;
};

// The shade of a bar covered by MUMs held by `holders` of `all` sequences:
// the bar's for all, held_by_most or held_by_fewest by holder_class; `fewest`
// (the fewest holding any MUM) is not needed any more and kept for callers.
QColor held_colour(const map_style& style, int holders, int fewest, int all);

// The default style for a picture of `size`: scaled by picture_scale.
map_style style_for_size(QSize size);

}  // namespace kavo::map
