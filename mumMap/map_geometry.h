// Where things go on a picture of a given size: the plot, the bars of the
// tracks, positions to pixels and back, axis ticks, record marks, labels kept
// clear of each other, the legend's rows, and which MUM lies under a pixel.
#pragma once

#include "map_data.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kavo::map {

// Where things go on a picture of a given size showing `view`.
struct map_frame {
    map_kind kind = map_kind::tracks;
    QRectF plot;                    // the drawing area, in pixels
    QRectF view;                    // the positions it shows
    std::vector<double> track_top;  // tracks: the top of each bar, in pixels
    double bar_height = 0;          // tracks: the bar's height

    double x(double position) const { return plot.left() + (position - view.left()) * plot.width() / view.width(); }
    // Upwards: position view.top() at the bottom of the plot.
    double y(double position) const { return plot.bottom() - (position - view.top()) * plot.height() / view.height(); }
    double position_at_x(double pixel) const { return view.left() + (pixel - plot.left()) * view.width() / plot.width(); }
    double position_at_y(double pixel) const { return view.top() + (plot.bottom() - pixel) * view.height() / plot.height(); }
};

// The room the painting asks for around the plot, in pixels of the picture.
struct map_room {
    double legend_width = 180;  // tracks: the names beside the bars (clamped to a share of the width)
    double header = 0;          // the legend above everything
    double top_names = 0;       // dot plot: the reference's record names above the plot
    double right_names = 0;     // dot plot: the further sequence's record names right of it
    double scale = 1;           // text and lines against a 1200 x 900 picture
};

// Margins for the axes and the room asked for, then the plot and the bars.
map_frame layout_map(const map_data& data, QSize size, const QRectF& view, const map_room& room);
// The same with only the names' width beside the bars given.
map_frame layout_map(const map_data& data, QSize size, const QRectF& view, double legend_width = 180);

// Text and lines grow with the picture: 1 up to 1200 x 900, then the
// picture's size over that, the smaller ratio of the two.
double picture_scale(QSize size);

// Axis ticks over positions first..last across `pixels`, at least
// `spacing` pixels apart, at 1, 2 or 5 times a power of ten, labelled in
// bp, kb or Mb ("0", "500 kb", "1.5 Mb").
struct map_tick {
    double position;
    QString label;
};
std::vector<map_tick> axis_ticks(double first, double last, double pixels, double spacing = 80);

// Record boundaries along one axis, thinned: `edges` are the pixels where the
// records in view begin, then where the last ends. A boundary gets a line only
// when the records on both sides are at least `min_gap` pixels wide; runs of
// narrower records are shaded as one stretch, wider records alternately.
struct record_marks {
    std::vector<double> lines;
    std::vector<std::pair<double, double>> runs;       // narrow records, shaded together
    std::vector<std::pair<double, double>> alternate;  // every other wide record
};
record_marks mark_records(const std::vector<double>& edges, double min_gap);

// Records of sequence j overlapping positions first..last: their file
// indexes, and their edges in pixels along the axis from `first`.
void records_in_view(const map_data& data, int j, double first, double last, double pixels_per_position,
                     std::vector<uint32_t>& records, std::vector<double>& edges);

// Labels along one axis: each wants to be centred at `centre`, `extent`
// pixels long. The most important first (the largest `weight`), each moved
// inside [low, high] if it pokes out and kept only if `gap` pixels clear of
// those kept; returns those kept, in order along the axis.
struct label_wish {
    double centre;
    double extent;
    double weight;
};
struct placed_label {
    size_t wish;
    double centre;
};
std::vector<placed_label> place_labels(const std::vector<label_wish>& wishes, double low, double high, double gap);

// Items of a legend flowed into rows `width` pixels wide, `gap` apart: the
// first item of each row.
std::vector<size_t> flow_rows(const std::vector<double>& widths, double width, double gap);

// The MUM drawn under `pixel`, within `tolerance` pixels; the topmost one
// (the longest) when several are.
std::optional<size_t> mum_at(const map_data& data, const map_frame& frame, QPointF pixel, double tolerance = 3);

}  // namespace kavo::map
