// The MUM map in numbers: where the MUMs of a result go on a picture of a given
// size, for a given view, as plain drawing primitives. No painting here, so
// that every rule of the map can be tested on small tables.
//
// Two sequences give a dot plot: the reference along x, the further sequence
// along y (upwards), each MUM a segment on its diagonal, a reverse-strand MUM
// on the anti-diagonal. Any other count gives tracks: one horizontal bar per
// sequence in the order of the result columns, MUMs that run on together
// joined into blocks, each block one band between each two neighbouring bars,
// crossed (and reverse-coloured) where its two occurrences lie on different
// strands; the bars show what no MUM covers.
//
// Positions along a sequence are counted from 0 over the whole sequence, its
// records (when the run reads records) laid end to end: the reference's in
// file order, a further sequence's along the reference (see place_records).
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

// How a further sequence's records are laid out: along the reference, or as
// the file holds them.
enum class record_order { reference, file };

// What the run was asked for, which the table does not say: for the legend,
// and how records are laid out.
struct map_settings {
    std::optional<int32_t> min_length;  // unknown for a table made by hand
    bool both_strands = false;
    record_order order = record_order::reference;
};

// The records of one sequence as the map lays them out.
struct record_layout {
    std::vector<uint32_t> order;    // records along the picture
    std::vector<int64_t> offsets;   // per record (file index): where it starts on the picture
    std::vector<uint8_t> flipped;   // per record: shown reverse-complemented
};

// Records of sequence j of a table read as records. The reference, a sequence
// of one record, and record_order::file keep file order and strands. Else each
// record is placed by the weighted median of the reference positions of its
// MUMs and shown reverse-complemented when most of its MUM bases lie on the
// reverse strand; records without MUMs follow, in file order.
record_layout place_records(const mum_table& table, int j, record_order order);

// What the map needs of a result, worked out once per table. Refers to the
// table, which must outlive it.
struct map_data {
    const mum_table* table = nullptr;
    map_kind kind = map_kind::tracks;
    map_settings settings;
    std::vector<int64_t> lengths;        // per sequence, at least 1
    std::vector<record_layout> records;  // per sequence; empty layouts without records
    std::vector<uint32_t> order;         // MUMs from the shortest to the longest
    std::vector<uint32_t> along;         // MUMs by their first position on the reference
    // Per sequence: the stretches [begin, end) that no MUM covers, in order.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> uncovered;
};

map_data make_map_data(const mum_table& table, const map_settings& settings = {});

// Where MUM m lies along sequence j as drawn: its first position and whether
// it runs against the picture's direction (the result's strand, turned over
// in a record shown reverse-complemented).
int64_t mum_begin(const map_data& data, size_t m, int j);
bool mum_reverse(const map_data& data, size_t m, int j);
// Whether sequence j holds MUM m (a run for MUMs held by some leaves out others).
bool mum_held(const map_data& data, size_t m, int j);

// A sequence's short name: its file name without FASTA or gzip extensions.
QString sequence_label(const map_data& data, int j);

// MUM m in words, each sequence named: "COL 901,050 · N315 875,852 (+) · 411 bp",
// with records "COL chr1 901,050 · draft ctg7 1,204 (−) · 411 bp". Starts and
// strands are the result's.
QString mum_description(const map_data& data, size_t m);

// The record of sequence j at picture position `position`, or -1.
int record_at(const map_data& data, int j, double position);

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

// The room the painting asks for around the plot, in pixels of the picture.
struct map_room {
    double legend_width = 180;  // tracks: the names beside the bars (clamped to a share of the width)
    double header = 0;          // the legend above everything
    double top_names = 0;       // dot plot: the reference's record names above the plot
    double right_names = 0;     // dot plot: the further sequence's record names right of it
    double scale = 1;           // text and lines against a 1200 x 900 picture
};

// Margins for the axes and the room asked for, then the plot.
map_frame layout_map(const map_data& data, QSize size, const QRectF& view, const map_room& room);
map_frame layout_map(const map_data& data, QSize size, const QRectF& view, double legend_width = 180);

// Text and lines grow with the picture: 1 up to 1200 x 900, then the
// picture's size over that, the smaller ratio of the two.
double picture_scale(QSize size);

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
    // Tracks: neighbouring MUMs that run on together in every sequence (gaps
    // of a few pixels at most, the same strands) drawn as one block, so that
    // a near-identical stretch reads as one and what is not shared stands
    // out. Blocks from the shortest to the longest; per block one band
    // between each two neighbouring bars, a closed polygon of
    // band_points[first .. first+count) (crossed when the strands differ), or
    // an open line through the middles when the block is under a pixel wide.
    struct band {
        uint32_t mum;    // the block's longest MUM
        uint32_t first;
        uint32_t count;
        int pair;        // between bar pair and pair + 1; on the bar for a sequence alone
        bool reverse;    // the two occurrences on different strands
        bool thin;
        uint32_t first_side;  // its edges from bar to bar: band_sides[first_side .. first_side+sides)
        uint32_t sides;
    };
    std::vector<band> bands;
    std::vector<QPointF> band_points;
    std::vector<QLineF> band_sides;
    // Tracks: per bar, the pixels along x that show mostly sequence in no
    // MUM, neighbours joined into stretches.
    std::vector<std::vector<std::pair<double, double>>> gaps;
    std::vector<double> gap_bins;  // per pixel of the plot: the part in no MUM
    // Tracks: per bar, where two MUMs of a block meet (the sequences differ
    // there), in pixels along x, one mark for those within 3 pixels (times
    // the scale); none while there are more than one per 8 pixels of the
    // plot, so that they show once zoomed in. `extra`: this sequence holds
    // more bases between the two MUMs than another one does (an insertion
    // in it, or a deletion in another).
    struct difference {
        double x;
        bool extra;
    };
    std::vector<std::vector<difference>> differences;
    std::vector<double> between;  // per bar, while joining: the bases between two MUMs
    std::vector<QPointF> scratch;  // for cutting bands to the picture
    // Tracks, while joining MUMs: each block's longest MUM and where its
    // edges (low and high per bar) and strands (one per bar, at / 2) begin.
    struct block {
        uint32_t longest;
        uint32_t at;
    };
    std::vector<block> blocks;
    std::vector<double> block_edges;
    std::vector<uint8_t> block_strands;

    void clear();
    size_t size() const;  // MUMs drawn
};

// Fills `out` with the MUMs that show in the frame's view. `scale`: the
// picture's (picture_scale), for the few pixels that join blocks.
void collect_primitives(const map_data& data, const map_frame& frame, map_primitives& out, double scale = 1);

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

// What lies under `pixel` besides MUMs, in words: the sequence, record and
// position ("USA300-draft NODE_15 (shown reverse-complemented) 12,345"), on
// each axis of a dot plot or on the bar of a track; empty elsewhere.
QString place_description(const map_data& data, const map_frame& frame, QPointF pixel);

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

