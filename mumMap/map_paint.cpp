/*
 * Paints a whole map with QPainter from the shapes that collect_primitives gathers for the view.
 * paint_mum_map runs the steps in order: it fills the scratch primitives, clears the window, draws
 * the legend from those primitives, then the dot plot or the tracks. Later painting covers
 * earlier, so the order of calls decides what stays visible, and the margins used here have to
 * match those of layout_map. The stop flag is read after collecting and while bands are painted; a
 * stopped run returns false.
 */
#include "map_paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kavo::map {

namespace {

// Gives the legend the colours the painting uses, so that swatch and drawing agree. A swatch
// without a case of its own gets the text colour.
QColor swatch_colour(const map_style& style, const map_data& data, const legend_item& item)
{
    switch (item.swatch) {
    case legend_swatch::forward: return style.forward;
    case legend_swatch::reverse: return style.reverse;
    case legend_swatch::record_run: return style.record_run;
    case legend_swatch::bar: return style.bar;
    case legend_swatch::held_by: return held_colour(style, item.holders, data.fewest_holders, data.table->file_count);
    case legend_swatch::uncovered: return style.uncovered;
    case legend_swatch::difference: return style.difference;
    case legend_swatch::identity: return style.identity;
    case legend_swatch::anchor: {
        QColor faded = style.forward;
        // The swatch is twice as opaque as the anchors themselves and at least 40 of 255, so that
        // a single small box can still be seen: an anchor_alpha of 15 gives 40, one of 30 gives
        // 60.
        faded.setAlpha(std::max(style.anchor_alpha * 2, 40));
        return faded;
    }
    }
    return style.text;
}

void paint_legend(QPainter& painter, const map_data& data, const legend_layout& legend, const map_style& style)
{
    QFont bold = style.font;
    bold.setBold(true);
    auto paint_lines = [&](const std::vector<placed_line>& lines, const QFont& font) {
        for (const placed_line& line : lines) {
            painter.setFont(font);
            painter.setPen(style.text);
            painter.drawText(line.at, line.text);
        }
    };
    paint_lines(legend.title, bold);
    paint_lines(legend.run, style.font);
    // legend.key holds the placed boxes and lines, legend.content.key what they mean; the two are
    // matched by index and must be equally long.
    for (size_t i = 0; i < legend.key.size(); ++i) {
        // A pen of width 0 is cosmetic in Qt: one pixel wide whatever the scale.
        painter.setPen(QPen(style.frame, 0));
        painter.setBrush(swatch_colour(style, data, legend.content.key[i]));
        painter.drawRect(legend.key[i].box);
        painter.setPen(style.text);
        painter.setFont(style.font);
        for (const placed_line& line : legend.key[i].lines)
            painter.drawText(line.at, line.text);
    }
    // If only the title had lines, the painter would still hold the bold font here.
    painter.setFont(style.font);
}

// The records of one axis in view: file indexes and edges in pixels from the plot's start.
struct axis_records {
    std::vector<uint32_t> records;
    // One more than records when any are in view, else empty, as records_in_view leaves them.
    std::vector<double> edges;
};

// Records under the MUMs: every other one shaded, lines where they are far
// enough apart, runs of small ones shaded as one; then the MUMs over them.
void paint_dot_plot_inside(QPainter& painter, const map_frame& frame, const axis_records (&axes)[2],
                           const map_primitives& mums, const map_style& style)
{
    const QRectF& plot = frame.plot;
    const double s = style.scale;
    // Records under 4 scaled pixels count as narrow and are shaded in runs.
    const record_marks marks[2] = {mark_records(axes[0].edges, 4 * s), mark_records(axes[1].edges, 4 * s)};
    auto column = [&](double a, double b) { return QRectF(QPointF(plot.left() + a, plot.top()), QPointF(plot.left() + b, plot.bottom())); };
    // Positions on the second axis run upwards, so edges are taken from the plot's bottom: 10 and
    // 30 with the bottom at 500 give a row from 470 to 490.
    auto row = [&](double a, double b) { return QRectF(QPointF(plot.left(), plot.bottom() - b), QPointF(plot.right(), plot.bottom() - a)); };
    painter.save();
    // Needed because the edges of records partly in view lie outside the plot. The restore at the
    // end lifts the clip, so the axes and names can be drawn in the margins.
    painter.setClipRect(plot);
    painter.setPen(Qt::NoPen);
    for (int axis = 0; axis < 2; ++axis) {
        for (const auto& [a, b] : marks[axis].alternate)
            painter.fillRect(axis ? row(a, b) : column(a, b), style.record_shade);
        for (const auto& [a, b] : marks[axis].runs)
            painter.fillRect(axis ? row(a, b) : column(a, b), style.record_run);
    }
    painter.setPen(QPen(style.records, 0));
    for (double a : marks[0].lines)
        painter.drawLine(QPointF(plot.left() + a, plot.top()), QPointF(plot.left() + a, plot.bottom()));
    for (double a : marks[1].lines)
        painter.drawLine(QPointF(plot.left(), plot.bottom() - a), QPointF(plot.right(), plot.bottom() - a));
    // Forward MUMs first, so reverse ones lie on top where they cross.
    for (int strand = 0; strand < 2; ++strand) {
        // The square cap adds half the pen's width at each end, so a very short line stays
        // visible, and points come out as squares of the line's width.
        QPen pen(strand ? style.reverse : style.forward, style.line_width, Qt::SolidLine, Qt::SquareCap);
        painter.setPen(pen);
        painter.drawLines(mums.lines[strand].data(), int(mums.lines[strand].size()));
        painter.drawPoints(mums.points[strand].data(), int(mums.points[strand].size()));
    }
    painter.restore();
}

// The plot's frame, ticks in bp, kb or Mb, and each axis's sequence.
void paint_dot_plot_axes(QPainter& painter, const map_data& data, const map_frame& frame, const map_style& style)
{
    const QRectF& plot = frame.plot;
    const QRectF& view = frame.view;
    const double s = style.scale;
    const QFontMetricsF metrics(style.font);
    painter.setPen(QPen(style.frame, s));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
    painter.setPen(QPen(style.text, s));
    const double tick = 4 * s;
    for (const map_tick& t : axis_ticks(view.left(), view.right(), plot.width(), 80 * s)) {
        const double x = frame.x(t.position);
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + tick));
        const double width = metrics.horizontalAdvance(t.label);
        // drawText takes the baseline, so the ascent is added to put the label's top just under
        // the tick.
        painter.drawText(QPointF(x - width / 2, plot.bottom() + tick + 2 * s + metrics.ascent()), t.label);
    }
    // Ticks may be nearer here than on the other axis, since labels stacked above each other need
    // only their height. The view's top is its lowest position, which frame.y puts at the plot's
    // bottom.
    for (const map_tick& t : axis_ticks(view.top(), view.bottom(), plot.height(), 50 * s)) {
        const double y = frame.y(t.position);
        painter.drawLine(QPointF(plot.left() - tick, y), QPointF(plot.left(), y));
        const double width = metrics.horizontalAdvance(t.label);
        painter.drawText(QPointF(plot.left() - tick - 3 * s - width, y + metrics.ascent() / 2 - 1), t.label);
    }
    // A title too long for its axis loses its middle, which keeps both the beginning and the end
    // readable.
    const QString x_title = metrics.elidedText(sequence_title(data, 0), Qt::ElideMiddle, plot.width());
    painter.drawText(QPointF(plot.center().x() - metrics.horizontalAdvance(x_title) / 2,
                             plot.bottom() + 10 * s + metrics.height() + metrics.ascent()),
                     x_title);
    const QString y_title = metrics.elidedText(sequence_title(data, 1), Qt::ElideMiddle, plot.height());
    painter.save();
    // The origin moves to the middle of the axis and the painter turns a quarter left, so the
    // title reads upwards and is centred by half its width. The 60 units lie within the 78 that
    // layout_map leaves on the left at the same scale.
    painter.translate(plot.left() - 60 * s, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QPointF(-metrics.horizontalAdvance(y_title) / 2, 0), y_title);
    painter.restore();
}

// Record names: the reference's above the plot (axis 0), the further
// sequence's to its right, the largest records first, none over another.
void paint_record_names(QPainter& painter, const map_data& data, const map_frame& frame, int axis,
                        const axis_records& in_view, const map_style& style)
{
    const QRectF& plot = frame.plot;
    const double s = style.scale;
    const QFontMetricsF metrics(style.font);
    // The width a name may take: beside the plot what is left up to the window's edge, so 182 for
    // a plot ending at 1000 in a window of 1200 at scale 1; above the plot a fixed 200. With no
    // room on the right it is negative.
    const double room = axis ? (plot.right() < painter.window().width() ? painter.window().width() - plot.right() - 10 * s : 0) - 8 * s
                             : 200 * s;
    const double extent = axis ? plot.height() : plot.width();
    const auto& all = data.table->sequences[size_t(axis)].records;
    std::vector<label_wish> wishes;
    std::vector<QString> names;
    for (size_t i = 0; i < in_view.records.size(); ++i) {
        const uint32_t r = in_view.records[i];
        // Only the visible part counts, so a name is centred on what can be seen: edges -200 and
        // 100 give 0 to 100 and a centre of 50.
        const double low = std::max(in_view.edges[i], 0.0), high = std::min(in_view.edges[i + 1], extent);
        // names and wishes grow together, one entry per record in view, so that label.wish finds
        // the name again.
        names.push_back(shown_name(data, axis, r, metrics, room));
        // The extent is measured along the axis: names on the right are written level and take
        // only their height there. The weight is the record's full length, even when just a part
        // is in view.
        wishes.push_back({(low + high) / 2, axis ? metrics.height() : metrics.horizontalAdvance(names.back()),
                          double(all[r].length)});
    }
    painter.setPen(QPen(style.text, s));
    for (const placed_label& label : place_labels(wishes, 0, extent, axis ? 1 * s : 8 * s)) {
        const QString& name = names[label.wish];
        // The small mark stays at the middle of the record's visible part, while the name is drawn
        // at label.centre, which place_labels may have moved inwards.
        const double at = wishes[label.wish].centre;
        if (axis == 0) {
            const double x = plot.left() + at;
            painter.drawLine(QPointF(x, plot.top() - 3 * s), QPointF(x, plot.top()));
            painter.drawText(QPointF(plot.left() + label.centre - metrics.horizontalAdvance(name) / 2,
                                     plot.top() - 5 * s - metrics.descent()),
                             name);
        } else {
            const double y = plot.bottom() - at;
            painter.drawLine(QPointF(plot.right(), y), QPointF(plot.right() + 3 * s, y));
            painter.drawText(QPointF(plot.right() + 6 * s, plot.bottom() - label.centre + metrics.ascent() / 2 - 1), name);
        }
    }
}

void paint_dot_plot(QPainter& painter, const map_data& data, const map_frame& frame, const map_primitives& mums,
                    const map_style& style)
{
    const QRectF& plot = frame.plot;
    const QRectF& view = frame.view;
    axis_records axes[2];
    // The edges are worked out once per axis and serve both the shading and the names, so the two
    // cannot disagree.
    records_in_view(data, 0, view.left(), view.right(), plot.width() / view.width(), axes[0].records, axes[0].edges);
    records_in_view(data, 1, view.top(), view.bottom(), plot.height() / view.height(), axes[1].records, axes[1].edges);
    paint_dot_plot_inside(painter, frame, axes, mums, style);
    // Drawn after the inside, so the frame lies over the shading and the MUMs at the plot's
    // border.
    paint_dot_plot_axes(painter, data, frame, style);
    // A sequence read whole or with a single record gets no record names; its title on the axis is
    // enough.
    for (int axis = 0; axis < 2; ++axis)
        if (record_count(data, axis) >= 2)
            paint_record_names(painter, data, frame, axis, axes[axis], style);
}

// Blocks as light bands with darker sides, or faint lines when under a
// pixel; anchors faded. False once `stop` is set.
bool paint_bands(QPainter& painter, const map_primitives& mums, const map_style& style, const std::atomic<bool>* stop)
{
    const double s = style.scale;
    // Pen and brush per kind of band: [same or opposite strands].
    QColor fills[2] = {style.forward, style.reverse}, sides[2] = {style.forward, style.reverse},
           thins[2] = {style.forward, style.reverse}, widened[2] = {style.forward, style.reverse};
    // The strand gives the colour, the kind of band only its opacity. Pens and colours are made
    // once here rather than for each band.
    for (int i = 0; i < 2; ++i) {
        fills[i].setAlpha(style.band_alpha);
        widened[i].setAlpha(style.widened_alpha);
        sides[i].setAlpha(style.side_alpha);
        thins[i].setAlpha(style.thin_alpha);
    }
    const QPen side_pens[2] = {QPen(sides[0], s), QPen(sides[1], s)};
    const QPen thin_pens[2] = {QPen(thins[0], s), QPen(thins[1], s)};
    QColor faded[2] = {style.forward, style.reverse};
    for (QColor& colour : faded)
        colour.setAlpha(style.anchor_alpha);
    const QPen faded_pens[2] = {QPen(faded[0], s), QPen(faded[1], s)};
    size_t painted = 0;
    for (const map_primitives::band& band : mums.bands) {
        // The flag is read once per 4096 bands, which keeps the check cheap in a loop that may be
        // long.
        if (++painted % 4096 == 0 && stop && stop->load())
            return false;
        const int strand = band.reverse ? 1 : 0;
        // All bands share one array of points, and another of sides; a band holds its first index
        // and its count in each.
        const QPointF* points = mums.band_points.data() + band.first;
        if (band.faded) {
            // A faded band has no darker sides: a thin one is a line, a wider one a fill without
            // outline.
            painter.setPen(band.thin ? faded_pens[strand] : QPen(Qt::NoPen));
            painter.setBrush(faded[strand]);
            if (band.thin)
                painter.drawPolyline(points, int(band.count));
            else
                painter.drawPolygon(points, int(band.count), Qt::OddEvenFill);
            continue;
        }
        if (band.thin) {
            painter.setPen(thin_pens[strand]);
            painter.drawPolyline(points, int(band.count));
            continue;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(band.widened ? widened[strand] : fills[strand]);
        painter.drawPolygon(points, int(band.count), Qt::OddEvenFill);
        // A narrow band's edges would make it look as strong as a wide one.
        const QLineF* band_sides = mums.band_sides.data() + band.first_side;
        // Both ends have to be under 4 scaled pixels apart: a band narrow on one bar but wide on
        // the other keeps its strong sides. Without exactly two sides there is no width to
        // measure, and it is not taken as narrow.
        const bool narrow = band.sides == 2 && std::abs(band_sides[0].x1() - band_sides[1].x1()) < 4 * s
                            && std::abs(band_sides[0].x2() - band_sides[1].x2()) < 4 * s;
        // A widened band keeps the strong sides however narrow it is.
        painter.setPen(narrow && !band.widened ? thin_pens[strand] : side_pens[strand]);
        painter.drawLines(band_sides, int(band.sides));
    }
    return true;
}

// The strip under bar j: per unit, darker by the share of its bases in no
// MUM, full at a fifth; light where every base is in MUMs.
void paint_identity(QPainter& painter, const map_frame& frame, const map_primitives::share_track& track, size_t j,
                    const map_style& style)
{
    const double top = frame.track_top[j] + frame.bar_height + 1 * style.scale;
    // Three tenths of the bar's height but at least 2 pixels, so that the strip does not vanish
    // under the thinnest bars.
    const double height = std::max(2.0, 0.3 * frame.bar_height);
    for (size_t u = 0; u < track.shares.size();) {
        // The opacity of a unit: a share of 0.04 gives 0.04 * 5 * 255 = 51, and from 0.2 on it
        // stays at 255.
        const int shade = std::min(255, int(std::lround(track.shares[u] * 5 * 255)));
        // Neighbouring units of the same shade are filled as one rectangle, which saves painting
        // calls. v starts past u, so the loop always moves on.
        size_t v = u + 1;
        while (v < track.shares.size() && std::min(255, int(std::lround(track.shares[v] * 5 * 255))) == shade)
            ++v;
        // Units with a shade of 0 are left unpainted, and what lies beneath shows through.
        if (shade > 0) {
            QColor colour = style.identity;
            colour.setAlpha(shade);
            painter.fillRect(QRectF(track.left + double(u) * track.unit, top, double(v - u) * track.unit, height), colour);
        }
        u = v;
    }
}

// Bar j over the bands' ends: covered sequence light (with -k shaded by how
// many hold it), sequence in no MUM dark, the marks where sequences differ,
// white lines between records.
void paint_bar(QPainter& painter, const map_data& data, const map_frame& frame, const map_primitives& mums, size_t j,
               const map_style& style, axis_records& records)
{
    const QRectF& plot = frame.plot;
    const double s = style.scale;
    const double top = frame.track_top[j];
    // The bar is cut to the part of the sequence in view; when the view lies wholly beyond it,
    // right is not above left and no bar is drawn.
    const double left = std::max(frame.x(0), plot.left());
    const double right = std::min(frame.x(double(data.lengths[j])), plot.right());
    if (right > left)
        painter.fillRect(QRectF(left, top, right - left, frame.bar_height), style.bar);
    // From here each layer covers the one before: holders over the plain bar, then uncovered
    // stretches, differences and record lines. The lists may have fewer entries than there are
    // bars, hence the size checks.
    if (j < mums.shared.size())
        for (const map_primitives::shared_mark& mark : mums.shared[j])
            painter.fillRect(QRectF(mark.a, top, mark.b - mark.a, frame.bar_height),
                             held_colour(style, mark.holders, data.fewest_holders, data.table->file_count));
    if (j < mums.gaps.size())
        for (const auto& [a, b] : mums.gaps[j])
            painter.fillRect(QRectF(a, top, b - a, frame.bar_height), style.uncovered);
    if (j < mums.differences.size()) {
        // A light mark for every difference, a strong one where this sequence holds extra bases.
        QColor light = style.difference;
        light.setAlpha(110);
        for (const map_primitives::difference& mark : mums.differences[j]) {
            // Extra bases get a line twice as wide and in the full colour, so they stand out among
            // light marks close by.
            painter.setPen(QPen(mark.extra ? style.difference : light, mark.extra ? 2 * s : s));
            painter.drawLine(QPointF(mark.x, top), QPointF(mark.x, top + frame.bar_height));
        }
    }
    if (record_count(data, int(j)) < 2)
        return;
    const QRectF& view = frame.view;
    // The buffers come from paint_tracks and are refilled for each bar, which avoids allocating
    // them anew.
    records_in_view(data, int(j), view.left(), view.right(), plot.width() / view.width(), records.records, records.edges);
    // Lines in the background colour look like cuts in the bar. Only the lines of mark_records are
    // used, so boundaries next to narrow records are not shown.
    painter.setPen(QPen(style.background, s));
    for (double a : mark_records(records.edges, 4 * s).lines)
        painter.drawLine(QPointF(plot.left() + a, top), QPointF(plot.left() + a, top + frame.bar_height));
}

// Each sequence's file and length beside its bar, and the axis under the last.
void paint_track_names_and_axis(QPainter& painter, const map_data& data, const map_frame& frame, const map_style& style)
{
    const QRectF& plot = frame.plot;
    const double s = style.scale;
    const QFontMetricsF metrics(style.font);
    painter.setPen(style.text);
    // layout_map adds the same 16 units to the names' width. The text starts at 8, which leaves 8
    // before the plot. If the plot begins further left than that, the max below passes a width of
    // 0.
    const double legend_room = plot.left() - 16 * s;
    for (size_t j = 0; j < frame.track_top.size(); ++j) {
        const QString shown = metrics.elidedText(sequence_title(data, int(j)), Qt::ElideMiddle, std::max(legend_room, 0.0));
        // Half the ascent below the bar's middle puts the letters level with the bar.
        const double baseline = frame.track_top[j] + frame.bar_height / 2 + metrics.ascent() / 2 - 1;
        painter.drawText(QPointF(8 * s, baseline), shown);
    }
    painter.setPen(QPen(style.frame, s));
    // Far enough down to miss the last bar's identity strip, which for a bar of 10 units ends 4
    // units below the plot.
    const double axis = plot.bottom() + 6 * s;
    painter.drawLine(QPointF(plot.left(), axis), QPointF(plot.right(), axis));
    painter.setPen(QPen(style.text, s));
    for (const map_tick& tick : axis_ticks(frame.view.left(), frame.view.right(), plot.width(), 80 * s)) {
        const double x = frame.x(tick.position);
        painter.drawLine(QPointF(x, axis), QPointF(x, axis + 4 * s));
        painter.drawText(QPointF(x - metrics.horizontalAdvance(tick.label) / 2, axis + 6 * s + metrics.ascent()),
                         tick.label);
    }
}

bool paint_tracks(QPainter& painter, const map_data& data, const map_frame& frame, const map_primitives& mums,
                  const map_style& style, const std::atomic<bool>* stop, map_share* done)
{
    painter.save();
    // One pixel more on each side, so that lines lying exactly on the plot's border are not cut
    // off.
    painter.setClipRect(frame.plot.adjusted(-1, -1, 1, 1));
    // Bands go first, so that the bars cover their ends. A stopped run restores the painter before
    // leaving, or its saved states would no longer pair up.
    if (!paint_bands(painter, mums, style, stop)) {
        painter.restore();
        return false;
    }
    advance_share(done, 0.8);
    axis_records records;
    for (size_t j = 0; j < frame.track_top.size(); ++j)
        paint_bar(painter, data, frame, mums, j, style, records);
    // The strips under the bars, the last one's below the plot.
    painter.setClipRect(frame.plot.adjusted(-1, -1, 1, frame.bar_height));
    for (size_t j = 0; j < frame.track_top.size() && j < mums.identity.size(); ++j)
        paint_identity(painter, frame, mums.identity[j], j, style);
    painter.restore();
    // Names and axis lie outside the plot, so they come after the restore has lifted the clip.
    paint_track_names_and_axis(painter, data, frame, style);
    return true;
}

}  // namespace

bool paint_mum_map(QPainter& painter, const map_data& data, const map_frame& frame, map_primitives& scratch,
                   const map_style& style, const std::atomic<bool>* stop, map_share* done)
{
    // The shapes are collected at the style's scale, the one they are painted with.
    shape_options options;
    options.scale = style.scale;
    options.hide_anchors = style.hide_anchors;
    collect_primitives(data, frame, scratch, options);
    // Nothing has been painted yet, so a run stopped here leaves the picture as it was. One
    // stopped later leaves it unfinished.
    if (stop && stop->load())
        return false;
    // Collecting counts as half the work; the tracks report 0.8 after the bands, and 1 comes only
    // when everything is painted.
    advance_share(done, 0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(style.font);
    painter.fillRect(painter.window(), style.background);
    // The room is the whole legend's (picture_room), so that the plot stays
    // put from view to view; the rows are those of what this view draws.
    paint_legend(painter, data, layout_legend(make_legend(data, scratch), style, painter.window().width()), style);
    if (data.kind == map_kind::dot_plot) {
        paint_dot_plot(painter, data, frame, scratch, style);
    } else if (!paint_tracks(painter, data, frame, scratch, style, stop, done)) {
        painter.restore();
        return false;
    }
    // An empty table still gets its legend, axes and bars, with the note in the middle of the
    // plot.
    if (data.table->size() == 0) {
        painter.setPen(style.text);
        painter.drawText(frame.plot, Qt::AlignCenter, QStringLiteral("no MUM"));
    }
    painter.restore();
    advance_share(done, 1);
    return true;
}

}  // namespace kavo::map
