// The map's words: names of sequences and records, a MUM or a place in
// words (tooltips), the legend and where its lines go, the description of
// an SVG picture, and the room all this text takes around the plot.
#pragma once

#include "map_geometry.h"
#include "map_shapes.h"
#include "map_style.h"

#include <QFontMetricsF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <limits>
#include <vector>

namespace kavo::map {

// "4,641,652 bp".
QString length_text(int64_t length);

// A sequence's short name: its name without FASTA or gzip extensions.
QString sequence_label(const map_data& data, int j);
// A sequence's name: its file name, with the folders that tell it from
// another of that name ("a/MG1655.fa"), or "sequence N" without one.
QString sequence_name(const map_data& data, int j);
// "N315.fasta  2,814,816 bp" ("0 bp" when empty), with its record count when there are several.
QString sequence_title(const map_data& data, int j);

// Record r of sequence j as written on the picture, cut at its end to
// `width` pixels, " (rc)" after it when shown reverse-complemented.
QString shown_name(const map_data& data, int j, uint32_t r, const QFontMetricsF& metrics,
                   double width = std::numeric_limits<double>::max());

// MUM m in words, each sequence named: "COL 901,050 · N315 875,852 (+) · 411 bp",
// with records "COL chr1 901,050 · draft ctg7 1,204 (−) · 411 bp". Starts and
// strands are the result's.
QString mum_description(const map_data& data, size_t m);

// What lies under `pixel` besides MUMs, in words: the sequence, record and
// position ("USA300-draft NODE_15 (shown reverse-complemented) 12,345"), on
// each axis of a dot plot or on the bar of a track; empty elsewhere.
QString place_description(const map_data& data, const map_frame& frame, QPointF pixel);

// Every record of every sequence read as records, where the picture puts it
// ("Records of USA300-draft.fasta along the picture: NODE_15 1-194,511
// (reverse-complemented); ..."): the description of an SVG picture.
QString record_summary(const map_data& data);

// What a swatch of the legend shows, coloured by the style.
enum class legend_swatch { forward, reverse, record_run, bar, held_by, uncovered, difference, identity, anchor };

// The legend above the picture: a title, what was run, and the colour key.
struct legend_item {
    legend_swatch swatch;
    QString text;
    int holders = 0;  // held_by: the count of sequences it stands for
};
struct legend_content {
    QString title;
    QString run;
    std::vector<legend_item> key;
};
// Every row the map may draw: the room the legend takes.
legend_content make_legend(const map_data& data);
// The rows of what `drawn` (a frame's primitives) holds, and a line for the
// anchors in view left out: the legend of that picture.
legend_content make_legend(const map_data& data, const map_primitives& drawn);

// `text` broken at spaces into lines of at most `width` pixels, a word
// longer than that cut at its end; one line when it fits.
QStringList wrap_text(const QString& text, const QFontMetricsF& metrics, double width);

// The legend laid out across `width` pixels from the top, in the style's
// font, every line within the width: long texts wrap.
struct placed_line {
    QPointF at;  // the start of its baseline
    QString text;
};
struct placed_key {
    QRectF box;                      // the swatch
    std::vector<placed_line> lines;  // its text
};
struct legend_layout {
    legend_content content;
    std::vector<placed_line> title;  // in bold
    std::vector<placed_line> run;
    std::vector<placed_key> key;     // per item of content.key
    double height = 0;               // down to the plot's room
};
legend_layout layout_legend(const map_data& data, const map_style& style, double width);
// The same of a given content.
legend_layout layout_legend(const legend_content& content, const map_style& style, double width);

// The room around the plot that the style's text needs: the tracks' names,
// the legend above, the record names of a dot plot.
map_room picture_room(const map_data& data, QSize size, const map_style& style = {});

// The frame of a picture of `size` with the style's text.
map_frame layout_picture(const map_data& data, QSize size, const QRectF& view, const map_style& style = {});

}  // namespace kavo::map
