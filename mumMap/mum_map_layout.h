// The MUM map in numbers: where the MUMs of a result go on a picture of a given
// size, for a given view, as plain drawing primitives. No painting here, so
// that every rule of the map can be tested on small tables.
//
// Two sequences give a dot plot: the reference along x, the further sequence
// along y (upwards), each MUM a segment on its diagonal, a reverse-strand MUM
// on the anti-diagonal. Any other count gives tracks: one horizontal bar per
// sequence in the order of the result columns, each MUM one band joining its
// regions from the reference's bar down to the last bar, crossed between two
// bars whose strands differ.
//
// Positions along a sequence are counted from 0 over the whole sequence, its
// records (when the run reads records) laid end to end in file order.
#pragma once

#include "Kavo.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class map_kind { dot_plot, tracks };

// What the map needs of a result, worked out once per table. Refers to the
// table, which must outlive it.
struct map_data {
    const mum_table* table = nullptr;
    map_kind kind = map_kind::tracks;
    std::vector<int64_t> lengths;                      // per sequence, at least 1
    std::vector<std::vector<int64_t>> record_offsets;  // per sequence: where each record starts
    std::vector<uint32_t> order;                       // MUMs from the shortest to the longest
};

map_data make_map_data(const mum_table& table);

// Where MUM m lies along sequence j: its first position and whether the
// sequence holds it on the reverse strand.
int64_t mum_begin(const map_data& data, size_t m, int j);
bool mum_reverse(const map_data& data, size_t m, int j);
// Whether sequence j holds MUM m (a run for MUMs held by some leaves out others).
bool mum_held(const map_data& data, size_t m, int j);

// The whole of every sequence: x along the reference (tracks: along the
// longest sequence), y along the further sequence (dot plot; tracks use 0 to 1).
QRectF full_view(const map_data& data);

// `view` kept inside the full view, and no narrower than a few positions.
QRectF fit_view(const map_data& data, QRectF view);

// Where things go on a picture of a given size showing `view`.
struct map_frame {
    map_kind kind = map_kind::tracks;
    QRectF plot;                 // the drawing area, in pixels
    QRectF view;                 // the positions it shows
    std::vector<double> track_top;  // tracks: the top of each bar, in pixels
    double bar_height = 0;          // tracks: the bar's height

    double x(double position) const { return plot.left() + (position - view.left()) * plot.width() / view.width(); }
    // Upwards: position view.top() at the bottom of the plot.
    double y(double position) const { return plot.bottom() - (position - view.top()) * plot.height() / view.height(); }
    double position_at_x(double pixel) const { return view.left() + (pixel - plot.left()) * view.width() / plot.width(); }
    double position_at_y(double pixel) const { return view.top() + (plot.bottom() - pixel) * view.height() / plot.height(); }
};

// Margins for the axes and the legend, then the plot: `legend_width` is the
// room the tracks' legend asks for (clamped to a share of the width).
map_frame layout_map(const map_data& data, QSize size, const QRectF& view, double legend_width = 180);

// The view after zooming by `factor` (above 1: closer) around `pixel`, kept
// within the full view; tracks zoom along x alone.
QRectF zoom_view(const map_data& data, const map_frame& frame, QPointF pixel, double factor);
// The view showing the pixels of `rectangle` (tracks: its width alone).
QRectF view_of_rectangle(const map_data& data, const map_frame& frame, const QRectF& rectangle);
// The view moved by `pixels` the way a dragged picture moves, kept within the full view.
QRectF pan_view(const map_data& data, const map_frame& frame, QPointF pixels);

// A MUM held by some sequences only: no point in a dot plot whose further
// sequence lacks it; in tracks, a band over each run of adjacent bars that
// hold it, and a gap in the bars that do not.
//
// Drawing primitives of one picture, reused from picture to picture so that
// painting allocates nothing per MUM once the vectors have grown.
struct map_primitives {
    // Dot plot, [0] forward and [1] reverse: segments, and MUMs shorter than a
    // pixel either way as points. mums_* name the MUM of each entry.
    std::vector<QLineF> lines[2];
    std::vector<QPointF> points[2];
    std::vector<uint32_t> line_mums[2];
    std::vector<uint32_t> point_mums[2];
    // Tracks, from the shortest MUM to the longest: one band per MUM, a closed
    // polygon of band_points[first .. first+count), or an open line through
    // the regions' middles when the MUM is narrower than a pixel.
    struct band {
        uint32_t mum;
        uint32_t first;
        uint32_t count;
        bool reverse;  // on the reverse strand in some further sequence
        bool thin;
    };
    std::vector<band> bands;
    std::vector<QPointF> band_points;
    std::vector<QPointF> scratch;  // for cutting bands to the picture

    void clear();
    size_t size() const;  // MUMs drawn
};

// Fills `out` with the MUMs that show in the frame's view.
void collect_primitives(const map_data& data, const map_frame& frame, map_primitives& out);

// The MUM drawn under `pixel`, within `tolerance` pixels; the topmost one
// (the longest) when several are.
std::optional<size_t> mum_at(const map_data& data, const map_frame& frame, QPointF pixel, double tolerance = 3);

// Axis ticks over positions first..last across `pixels`, at least
// `spacing` pixels apart, at 1, 2 or 5 times a power of ten, labelled in
// bp, kb or Mb ("0", "500 kb", "1.5 Mb").
struct map_tick {
    double position;
    QString label;
};
std::vector<map_tick> axis_ticks(double first, double last, double pixels, double spacing = 80);

// "4,641,652 bp".
QString length_text(int64_t length);

