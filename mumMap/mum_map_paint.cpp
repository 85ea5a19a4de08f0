/*
 * Paints a MUM map through a QPainter and saves it as a PNG or SVG picture. A style is sized for
 * the picture first, then the legend is run through once without a painter to learn its height,
 * and layout_map turns that room and the view into a frame. paint_mum_map collects the primitives
 * for that frame and draws legend, plot and axes from them. Layout and painting must be given the
 * same data, style and picture width, or the legend would need other room than the frame left for
 * it.
 */
#include "mum_map_paint.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Falls back to a number counted from 1 when the table has no entry for j or its path has no file
// name, so j = 0 reads "sequence 1".
QString sequence_name(const map_data& data, int j)
{
    const auto& sequences = data.table->sequences;
    const QString path = size_t(j) < sequences.size() ? QString::fromLocal8Bit(sequences[size_t(j)].path.c_str())
                                                      : QString();
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("sequence %1").arg(j + 1) : name;
}

// 0 for a table without records, since its layouts are empty. Callers compare with 1 or 2, so that
// no records and a single record are treated alike.
size_t record_count(const map_data& data, int j)
{
    return data.records[size_t(j)].order.size();
}

// Matches flags equal to 1, so place_records has to write exactly 0 or 1.
size_t flipped_count(const map_data& data, int j)
{
    const auto& flipped = data.records[size_t(j)].flipped;
    return size_t(std::count(flipped.begin(), flipped.end(), uint8_t(1)));
}

// "N315.fasta  2,814,816 bp", with its records when there are several.
QString legend_text(const map_data& data, int j)
{
    QString text = sequence_name(data, j) + QStringLiteral("  ") + length_text(data.lengths[size_t(j)]);
    if (record_count(data, j) > 1)
        text += QStringLiteral(", %1 records").arg(record_count(data, j));
    return text;
}

// A record's name as written on the picture, cut at its end to `width`
// pixels (names tend to differ at their start): marked when shown
// reverse-complemented.
QString shown_name(const map_data& data, int j, uint32_t r, const QFontMetricsF& metrics,
                   double width = std::numeric_limits<double>::max())
{
    const QString name = QString::fromStdString(data.table->sequences[size_t(j)].records[r].name);
    const QString mark = data.records[size_t(j)].flipped[r] ? QStringLiteral(" (rc)") : QString();
    // The mark's width is taken off first, so that a long name never pushes " (rc)" out: of 100
    // pixels with a mark of 25, the name gets 75. When the mark alone is wider than the room, the
    // name gets 0 rather than a negative width.
    return metrics.elidedText(name, Qt::ElideRight, std::max(width - metrics.horizontalAdvance(mark), 0.0)) + mark;
}

// The English locale groups thousands with commas whatever the system's language. Only 1 takes the
// singular, so an empty table reads "0 MUMs".
QString count_text(size_t count, const char* one, const char* many)
{
    return QLocale(QLocale::English).toString(qulonglong(count)) + QLatin1Char(' ')
           + QLatin1String(count == 1 ? one : many);
}

// The legend above the picture: a title, what was run, and the colour key.
struct legend_item {
    QColor swatch;
    QString text;
};
// In a dot plot the title names both sequences and `run` holds the run and its options. In tracks
// the title is the run itself and `run` the options alone, as the sequences are named beside their
// bars.
struct legend_content {
    QString title;
    QString run;
    std::vector<legend_item> key;
};

// Goes over the whole table for each sequence, and is called both when the picture is laid out and
// when it is painted.
legend_content make_legend(const map_data& data, const map_style& style)
{
    const mum_table& table = *data.table;
    legend_content legend;
    const int count = table.file_count;
    QString run = count_text(table.size(), "MUM", "MUMs");
    // An unknown minimum is left out of the text; 0 or less reads as every length.
    const std::optional<int32_t>& min_length = data.settings.min_length;
    if (min_length)
        run += *min_length > 0 ? QStringLiteral(" of at least %1").arg(length_text(*min_length))
                               : QStringLiteral(" (every length)");
    // MUMs held by some sequences only (-k): the fewest that hold one.
    int fewest = count;
    // With three sequences, one MUM held by all and one held by two give 2. An empty table leaves
    // `fewest` at `count`, and so takes the "shared by" wording or, with two sequences, none.
    for (size_t m = 0; m < table.size(); ++m) {
        int held = 0;
        for (int j = 0; j < count; ++j)
            held += mum_held(data, m, j) ? 1 : 0;
        fewest = std::min(fewest, held);
    }
    if (fewest < count)
        run += QStringLiteral(" held by at least %1 of %2 sequences, the reference on top").arg(fewest).arg(count);
    else if (count > 2)
        run += QStringLiteral(" shared by %1 sequences, the reference on top").arg(count);
    QStringList options{data.settings.both_strands ? QStringLiteral("both strands") : QStringLiteral("forward strands")};
    if (!table.records.empty()) {
        size_t flipped = 0;
        // Starts at 1 because the reference keeps its file order and strands.
        for (int j = 1; j < count; ++j)
            flipped += flipped_count(data, j);
        options.append(data.settings.order == record_order::file ? QStringLiteral("records in file order")
                                                                 : QStringLiteral("records laid out along the reference, those without MUMs last"));
        if (flipped)
            options.append(count_text(flipped, "record", "records") + QStringLiteral(" shown reverse-complemented (rc)"));
    }
    legend.run = run + QStringLiteral("  \u00b7  ") + options.join(QStringLiteral("  \u00b7  "));
    // The reverse colour is keyed only when it can show.
    const bool reverse = data.settings.both_strands
                         || std::any_of(table.starts.begin(), table.starts.end(), [](int64_t start) { return start < 0; });
    if (data.kind == map_kind::dot_plot) {
        legend.title = QStringLiteral("%1 (x) against %2 (y)").arg(legend_text(data, 0), legend_text(data, 1));
        legend.key = {{style.forward, QStringLiteral("forward strand")}};
        // `reverse` is also true when a start in the table is negative, which stands for the
        // reverse strand, so the key is right even where the settings say forward strands.
        if (reverse)
            legend.key.push_back({style.reverse, QStringLiteral("reverse strand")});
        if (!table.records.empty())
            legend.key.push_back({style.record_run, QStringLiteral("records: shaded in turn, darker where too small to mark")});
        return legend;
    }
    // Replaces the `run` put together above, which suits the dot plot.
    legend.title = run;
    legend.run = options.join(QStringLiteral("  \u00b7  "));
    // A sequence alone has no partner to compare strands with, so the key explains the bar's two
    // colours instead.
    if (count == 1) {
        legend.key = {{style.bar, QStringLiteral("in MUMs: unique in the sequence")},
                      {style.uncovered, QStringLiteral("in no MUM")}};
        return legend;
    }
    legend.key = {{style.forward, QStringLiteral("same strand in both sequences")}};
    if (reverse)
        legend.key.push_back({style.reverse, QStringLiteral("opposite strands")});
    legend.key.push_back({style.bar, QStringLiteral("sequence in MUMs")});
    legend.key.push_back({style.uncovered, QStringLiteral("in no MUM: not shared by all")});
    legend.key.push_back(
        {style.difference, QStringLiteral("where two MUMs meet, drawn when few: sequences differ; bold: extra bases here")});
    return legend;
}

// Lays out (and with a painter, paints) the legend across `width` from the
// top; returns its height.
double paint_legend(QPainter* painter, const map_data& data, const map_style& style, double width)
{
    // Both passes take the same steps and move y alike; just the drawing depends on the painter.
    // That keeps the height measured by picture_room equal to the height painted, so a new line
    // here must move y without a painter too.
    const double s = style.scale;
    const legend_content legend = make_legend(data, style);
    QFont bold = style.font;
    bold.setBold(true);
    const QFontMetricsF metrics(style.font), bold_metrics(bold);
    const double line = metrics.height() * 1.25, swatch = metrics.ascent(), left = 10 * s;
    // y is the top of the line being laid out; text is drawn at y plus the font's ascent, since
    // drawText takes the baseline.
    double y = 6 * s;
    auto text_line = [&](const QString& text, const QFont& font, const QFontMetricsF& fm) {
        if (painter) {
            painter->setFont(font);
            painter->setPen(style.text);
            painter->drawText(QPointF(left, y + fm.ascent()), fm.elidedText(text, Qt::ElideMiddle, width - 2 * left));
        }
        y += line;
    };
    text_line(legend.title, bold, bold_metrics);
    text_line(legend.run, style.font, metrics);
    std::vector<double> widths;
    // Must match what is drawn below: the swatch, 5 scaled pixels, then the text. A mismatch would
    // let items overlap or run past the row's end.
    for (const legend_item& item : legend.key)
        widths.push_back(swatch + 5 * s + metrics.horizontalAdvance(item.text));
    const double gap = 22 * s;
    const std::vector<size_t> rows = flow_rows(widths, width - 2 * left, gap);
    for (size_t row = 0; row < rows.size(); ++row) {
        // A row ends where the next begins, the last one at the end of the key: rows {0, 3} of 5
        // items hold items 0 to 2 and 3 to 4.
        const size_t end = row + 1 < rows.size() ? rows[row + 1] : legend.key.size();
        double x = left;
        for (size_t i = rows[row]; i < end && painter; ++i) {
            const QRectF box(x, y + (metrics.height() - swatch) / 2, swatch, swatch);
            QColor fill = legend.key[i].swatch;
            painter->setPen(QPen(style.frame, 0));
            painter->setBrush(fill);
            painter->drawRect(box);
            painter->setPen(style.text);
            painter->setFont(style.font);
            painter->drawText(QPointF(box.right() + 5 * s, y + metrics.ascent()), legend.key[i].text);
            x += widths[i] + gap;
        }
        y += line;
    }
    // The plot painting that follows sets no font of its own and measures its text with this one.
    if (painter)
        painter->setFont(style.font);
    return y + 4 * s;
}

// Records of sequence j overlapping positions first..last: their file
// indexes, and their edges in pixels along the axis from `first`.
void records_in_view(const map_data& data, int j, double first, double last, double pixels_per_position,
                     std::vector<uint32_t>& records, std::vector<double>& edges)
{
    // When any record is in view, `edges` is one longer than `records`, and record i spans
    // edges[i] to edges[i + 1]. This rests on the records lying end to end. With lengths 100, 50
    // and 200, a view of 120 to 200 and 2 pixels per position, the first record is skipped and the
    // edges are -40, 60 and 460. Edges may thus lie outside the plot, and callers clip or clamp
    // them.
    records.clear();
    edges.clear();
    const record_layout& layout = data.records[size_t(j)];
    const auto& all = data.table->sequences[size_t(j)].records;
    for (uint32_t r : layout.order) {
        const double begin = double(layout.offsets[r]), end = begin + double(all[r].length);
        // A record that just touches the view is kept.
        if (end < first || begin > last)
            continue;
        // Only the first record adds its start; each later start is the end already stored.
        if (edges.empty())
            edges.push_back((begin - first) * pixels_per_position);
        records.push_back(r);
        edges.push_back((end - first) * pixels_per_position);
    }
}

// Paints from back to front: record shading, record lines and MUMs inside the plot's clip, then
// the frame, ticks, titles and names, most of which lie outside it.
void paint_dot_plot(QPainter& painter, const map_data& data, const map_frame& frame, const map_primitives& mums,
                    const map_style& style)
{
    const QRectF& plot = frame.plot;
    const QRectF& view = frame.view;
    const double s = style.scale;
    const QFontMetricsF metrics(style.font);
    const double x_scale = plot.width() / view.width(), y_scale = plot.height() / view.height();

    // Records under the MUMs: every other one shaded, lines where they are far
    // enough apart, runs of small ones shaded as one; their names outside.
    std::vector<uint32_t> records[2];
    std::vector<double> edges[2];
    records_in_view(data, 0, view.left(), view.right(), x_scale, records[0], edges[0]);
    records_in_view(data, 1, view.top(), view.bottom(), y_scale, records[1], edges[1]);
    const record_marks marks[2] = {mark_records(edges[0], 4 * s), mark_records(edges[1], 4 * s)};
    auto column = [&](double a, double b) { return QRectF(QPointF(plot.left() + a, plot.top()), QPointF(plot.left() + b, plot.bottom())); };
    // Pixels along y are counted upwards from the plot's bottom, so the larger edge b gives the
    // rectangle's top: with the bottom at 500, 10 to 30 becomes 470 to 490.
    auto row = [&](double a, double b) { return QRectF(QPointF(plot.left(), plot.bottom() - b), QPointF(plot.right(), plot.bottom() - a)); };
    painter.save();
    // The first and last records in view usually reach past the plot, and their shading would
    // otherwise run over the margins.
    painter.setClipRect(plot);
    painter.setPen(Qt::NoPen);
    for (int axis = 0; axis < 2; ++axis) {
        for (const auto& [a, b] : marks[axis].alternate)
            painter.fillRect(axis ? row(a, b) : column(a, b), style.record_shade);
        for (const auto& [a, b] : marks[axis].runs)
            painter.fillRect(axis ? row(a, b) : column(a, b), style.record_run);
    }
    // A pen of width 0 is cosmetic in Qt: one pixel wide under any transformation.
    painter.setPen(QPen(style.records, 0));
    for (double a : marks[0].lines)
        painter.drawLine(QPointF(plot.left() + a, plot.top()), QPointF(plot.left() + a, plot.bottom()));
    for (double a : marks[1].lines)
        painter.drawLine(QPointF(plot.left(), plot.bottom() - a), QPointF(plot.right(), plot.bottom() - a));

    // Reverse MUMs come second and so lie over forward ones where they cross.
    for (int strand = 0; strand < 2; ++strand) {
        // The square cap carries each segment half a line width past its ends, so short ones stay
        // visible.
        QPen pen(strand ? style.reverse : style.forward, style.line_width, Qt::SolidLine, Qt::SquareCap);
        painter.setPen(pen);
        painter.drawLines(mums.lines[strand].data(), int(mums.lines[strand].size()));
        painter.drawPoints(mums.points[strand].data(), int(mums.points[strand].size()));
    }
    // Drops the clip, without which the ticks and names outside the plot would not show.
    painter.restore();

    painter.setPen(QPen(style.frame, s));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
    painter.setPen(QPen(style.text, s));
    const double tick = 4 * s;
    for (const map_tick& t : axis_ticks(view.left(), view.right(), plot.width(), 80 * s)) {
        const double x = frame.x(t.position);
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + tick));
        const double width = metrics.horizontalAdvance(t.label);
        painter.drawText(QPointF(x - width / 2, plot.bottom() + tick + 2 * s + metrics.ascent()), t.label);
    }
    // Ticks may stand closer than along x, since labels above one another need their height clear
    // and not their width.
    for (const map_tick& t : axis_ticks(view.top(), view.bottom(), plot.height(), 50 * s)) {
        const double y = frame.y(t.position);
        painter.drawLine(QPointF(plot.left() - tick, y), QPointF(plot.left(), y));
        const double width = metrics.horizontalAdvance(t.label);
        painter.drawText(QPointF(plot.left() - tick - 3 * s - width, y + metrics.ascent() / 2 - 1), t.label);
    }
    const QString x_title = metrics.elidedText(legend_text(data, 0), Qt::ElideMiddle, plot.width());
    painter.drawText(QPointF(plot.center().x() - metrics.horizontalAdvance(x_title) / 2,
                             plot.bottom() + 10 * s + metrics.height() + metrics.ascent()),
                     x_title);
    const QString y_title = metrics.elidedText(legend_text(data, 1), Qt::ElideMiddle, plot.height());
    // Moves the origin to the middle of the title's place and turns it, so that the text reads
    // upwards. The restore keeps the turn from reaching the record names.
    painter.save();
    painter.translate(plot.left() - 60 * s, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QPointF(-metrics.horizontalAdvance(y_title) / 2, 0), y_title);
    painter.restore();

    // Record names: the reference's above the plot, the further sequence's to
    // its right, the largest records first, none over another.
    const double name_room_top = 200 * s;
    // The width left of the picture beside the plot, less a margin. It may be too small for any
    // text; shown_name then cuts the name down to no width.
    const double name_room_right = frame.plot.right() < painter.window().width()
                                       ? painter.window().width() - plot.right() - 10 * s
                                       : 0;
    for (int axis = 0; axis < 2; ++axis) {
        // A single record needs no name of its own, as the axis title already names the sequence.
        if (record_count(data, axis) < 2)
            continue;
        const auto& all = data.table->sequences[size_t(axis)].records;
        std::vector<label_wish> wishes;
        std::vector<QString> names;
        for (size_t i = 0; i < records[axis].size(); ++i) {
            const uint32_t r = records[axis][i];
            // Cuts the record to the plot, so that its name is centred on the part in view: edges
            // -40 and 60 give 0 and 60, centre 30.
            const double low = std::max(edges[axis][i], 0.0);
            const double high = std::min(edges[axis][i + 1], axis ? plot.height() : plot.width());
            names.push_back(shown_name(data, axis, r, metrics, axis ? name_room_right - 8 * s : name_room_top));
            // The extent is measured along the axis: the text's height beside y, its width above
            // x. The weight is the record's whole length, so a large record keeps its rank when
            // little of it is in view.
            wishes.push_back({(low + high) / 2, axis ? metrics.height() : metrics.horizontalAdvance(names.back()),
                              double(all[r].length)});
        }
        painter.setPen(QPen(style.text, s));
        for (const placed_label& label :
             place_labels(wishes, 0, axis ? plot.height() : plot.width(), axis ? 1 * s : 8 * s)) {
            const QString& name = names[label.wish];
            // The small tick stays at the middle of the record's visible part, while the text goes
            // to label.centre, which place_labels may have moved to keep it inside the plot.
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
                painter.drawText(QPointF(plot.right() + 6 * s, plot.bottom() - label.centre + metrics.ascent() / 2 - 1),
                                 name);
            }
        }
    }
}

void paint_tracks(QPainter& painter, const map_data& data, const map_frame& frame, const map_primitives& mums,
                  const map_style& style)
{
    const QRectF& plot = frame.plot;
    const QRectF& view = frame.view;
    const double s = style.scale;
    const QFontMetricsF metrics(style.font);

    painter.save();
    // One pixel wider than the plot on each side, so that lines on its border are not cut off.
    painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
    // Pen and brush per kind of band: [same or opposite strands][wide or thin].
    QColor fills[2] = {style.forward, style.reverse}, sides[2] = {style.forward, style.reverse},
           thins[2] = {style.forward, style.reverse};
    for (int i = 0; i < 2; ++i) {
        fills[i].setAlpha(style.band_alpha);
        sides[i].setAlpha(style.side_alpha);
        thins[i].setAlpha(style.thin_alpha);
    }
    const QPen side_pens[2] = {QPen(sides[0], s), QPen(sides[1], s)};
    const QPen thin_pens[2] = {QPen(thins[0], s), QPen(thins[1], s)};
    // The bands come from the shortest block to the longest, so long blocks end up on top. This is
    // also the order in which mum_at picks the topmost MUM.
    for (const map_primitives::band& band : mums.bands) {
        const int strand = band.reverse ? 1 : 0;
        const QPointF* points = mums.band_points.data() + band.first;
        // Under a pixel wide there is no area to fill, so the points are an open line and not a
        // polygon.
        if (band.thin) {
            painter.setPen(thin_pens[strand]);
            painter.drawPolyline(points, int(band.count));
            continue;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fills[strand]);
        // A crossed band is a polygon that cuts itself; the odd-even rule fills both of its
        // halves.
        painter.drawPolygon(points, int(band.count), Qt::OddEvenFill);
        // A narrow band's edges would make it look as strong as a wide one.
        const QLineF* band_sides = mums.band_sides.data() + band.first_side;
        // Both ends must be under 4 scaled pixels wide. At scale 1, sides 3 pixels apart above and
        // 2 below count as narrow and take the fainter pen. A band without exactly two sides keeps
        // the stronger one.
        const bool narrow = band.sides == 2 && std::abs(band_sides[0].x1() - band_sides[1].x1()) < 4 * s
                            && std::abs(band_sides[0].x2() - band_sides[1].x2()) < 4 * s;
        painter.setPen(narrow ? thin_pens[strand] : side_pens[strand]);
        painter.drawLines(band_sides, int(band.sides));
    }

    // Bars over the bands' ends: covered sequence light, sequence in no MUM dark.
    std::vector<uint32_t> records;
    std::vector<double> edges;
    const double x_scale = plot.width() / view.width();
    for (size_t j = 0; j < frame.track_top.size(); ++j) {
        const double top = frame.track_top[j];
        // The bar is cut to the plot. A sequence that ends left of the view gets a right end below
        // its left one, and so no bar.
        const double left = std::max(frame.x(0), plot.left());
        const double right = std::min(frame.x(double(data.lengths[j])), plot.right());
        if (right > left)
            painter.fillRect(QRectF(left, top, right - left, frame.bar_height), style.bar);
        // Gaps are already in pixels of this frame, so they need no conversion; this is why the
        // primitives must be collected anew whenever the view changes.
        if (j < mums.gaps.size())
            for (const auto& [a, b] : mums.gaps[j])
                painter.fillRect(QRectF(a, top, b - a, frame.bar_height), style.uncovered);
        if (j < mums.differences.size()) {
            // A light mark for every difference, a strong one where this sequence holds extra bases.
            QColor light = style.difference;
            light.setAlpha(110);
            for (const map_primitives::difference& mark : mums.differences[j]) {
                painter.setPen(QPen(mark.extra ? style.difference : light, mark.extra ? 2 * s : s));
                painter.drawLine(QPointF(mark.x, top), QPointF(mark.x, top + frame.bar_height));
            }
        }
        if (record_count(data, int(j)) < 2)
            continue;
        records_in_view(data, int(j), view.left(), view.right(), x_scale, records, edges);
        // Drawn in the background colour, a boundary looks like a cut through the bar. Runs of
        // narrow records get no mark here, since just the lines are used.
        painter.setPen(QPen(style.background, s));
        for (double a : mark_records(edges, 4 * s).lines)
            painter.drawLine(QPointF(plot.left() + a, top), QPointF(plot.left() + a, top + frame.bar_height));
    }
    painter.restore();

    // Each sequence's file and length beside its bar.
    painter.setPen(style.text);
    // Text starts at 8 scaled pixels and stops 8 before the plot: with the plot at 200 and scale 1
    // it runs from 8 to 192. Longer names lose their middle, which keeps the length at the end
    // readable.
    const double legend_room = plot.left() - 16 * s;
    for (size_t j = 0; j < frame.track_top.size(); ++j) {
        const QString shown = metrics.elidedText(legend_text(data, int(j)), Qt::ElideMiddle, std::max(legend_room, 0.0));
        const double baseline = frame.track_top[j] + frame.bar_height / 2 + metrics.ascent() / 2 - 1;
        painter.drawText(QPointF(8 * s, baseline), shown);
    }

    painter.setPen(QPen(style.frame, s));
    // The axis stands clear of the plot's bottom, so that its line does not touch what is drawn
    // there.
    const double axis = plot.bottom() + 6 * s;
    painter.drawLine(QPointF(plot.left(), axis), QPointF(plot.right(), axis));
    painter.setPen(QPen(style.text, s));
    for (const map_tick& tick : axis_ticks(view.left(), view.right(), plot.width(), 80 * s)) {
        const double x = frame.x(tick.position);
        painter.drawLine(QPointF(x, axis), QPointF(x, axis + 4 * s));
        painter.drawText(QPointF(x - metrics.horizontalAdvance(tick.label) / 2, axis + 6 * s + metrics.ascent()),
                         tick.label);
    }
}

}  // namespace

// Set in pixels rather than points, since scaled() reads pixelSize(), which is -1 for a font sized
// in points.
QFont map_style::default_font()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

// Multiplies what the style already has, so calls add up: 2 and then 1.5 gives a scale of 3.
// Colours and opacities stay as they are.
map_style map_style::scaled(double factor) const
{
    map_style style = *this;
    style.scale = scale * factor;
    style.line_width = line_width * factor;
    // Qt takes whole pixels only: 12 at 1.3 is 15.6 and becomes 16. The lower bound of 1 keeps
    // tiny factors from giving size 0, which Qt refuses.
    style.font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    return style;
}

// A picture of 2400 x 1800 gets everything twice the default size, one of 1200 x 900 or less the
// default itself.
map_style style_for_size(QSize size)
{
    return map_style().scaled(picture_scale(size));
}

map_room picture_room(const map_data& data, QSize size, const map_style& style)
{
    map_room room;
    room.scale = style.scale;
    // Without a painter this only measures. The height depends on the width, since a narrower
    // picture wraps the key into more rows.
    room.header = paint_legend(nullptr, data, style, size.width());
    const QFontMetricsF metrics(style.font);
    if (data.kind == map_kind::tracks) {
        double widest = 0;
        for (int j = 0; j < int(data.lengths.size()); ++j)
            widest = std::max(widest, metrics.horizontalAdvance(legend_text(data, j)));
        // The widest name uncut; layout_map limits it to a share of the picture, and paint_tracks
        // shortens names to what is left.
        room.legend_width = widest;
        return room;
    }
    room.legend_width = 0;
    if (record_count(data, 0) > 1)
        room.top_names = metrics.height() + 8 * style.scale;
    if (record_count(data, 1) > 1) {
        double widest = 0;
        // Measures all records, not just those in view, so that the plot keeps its width while the
        // view is moved or zoomed.
        for (uint32_t r = 0; r < record_count(data, 1); ++r)
            widest = std::max(widest, metrics.horizontalAdvance(shown_name(data, 1, r, metrics)));
        // Names get at most 0.16 of the width: a widest name of 300 pixels on a picture of 1200 is
        // held to 192, plus 18. The 18 covers the 10 and 8 that paint_dot_plot takes off again.
        room.right_names = std::min(widest, 0.16 * size.width()) + 18 * style.scale;
    }
    return room;
}

map_frame layout_picture(const map_data& data, QSize size, const QRectF& view, const map_style& style)
{
    return layout_map(data, size, view, picture_room(data, size, style));
}

void paint_mum_map(QPainter& painter, const map_data& data, const map_frame& frame, map_primitives& scratch,
                   const map_style& style)
{
    // Comes first because both plot painters read `scratch`. The caller keeps it, so its vectors
    // can be reused for the next picture.
    collect_primitives(data, frame, scratch, style.scale);
    painter.save();
    // Keeps thin lines and bar edges sharp on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(style.font);
    painter.fillRect(painter.window(), style.background);
    // The window's width must be the width the frame was laid out for, or the key could wrap into
    // another number of rows and run into the plot.
    paint_legend(&painter, data, style, painter.window().width());
    if (data.kind == map_kind::dot_plot)
        paint_dot_plot(painter, data, frame, scratch, style);
    else
        paint_tracks(painter, data, frame, scratch, style);
    // An empty table still gets its axes and bars, with this text over them.
    if (data.table->size() == 0) {
        painter.setPen(style.text);
        painter.drawText(frame.plot, Qt::AlignCenter, QStringLiteral("no MUM"));
    }
    painter.restore();
}

// Positions are written from 1 with both ends included: offset 100 and length 50 give 101-150.
// Sequences without records are left out, so the text is empty for a table without records.
QString record_summary(const map_data& data)
{
    QStringList lines;
    for (int j = 0; j < int(data.records.size()); ++j) {
        const record_layout& layout = data.records[size_t(j)];
        if (layout.order.empty())
            continue;
        const auto& all = data.table->sequences[size_t(j)].records;
        QStringList parts;
        for (uint32_t r : layout.order)
            parts.append(QStringLiteral("%1 %2-%3%4")
                             .arg(QString::fromStdString(all[r].name))
                             .arg(layout.offsets[r] + 1)
                             .arg(layout.offsets[r] + all[r].length)
                             .arg(layout.flipped[r] ? QStringLiteral(" (reverse-complemented)") : QString()));
        lines.append(QStringLiteral("Records of %1 along the picture: %2").arg(sequence_name(data, j), parts.join(QStringLiteral("; "))));
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<picture_format> picture_format_of(const QString& path)
{
    // Looks at the last extension alone and ignores case: "map.PNG" is a PNG, "map.svg.gz" is
    // neither.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return picture_format::png;
    if (suffix == QLatin1String("svg"))
        return picture_format::svg;
    return std::nullopt;
}

// Returns an empty string on success, else the message to show.
QString save_map_picture(const map_data& data, const QRectF& view, QSize size, const QString& path,
                         const std::optional<map_style>& chosen)
{
    const map_style style = chosen ? *chosen : style_for_size(size);
    // The resolution grows with the scale, so that enlarged pictures print at the same size: 2400
    // pixels at 300 dots per inch are 8 inches, as are 1200 at 150.
    const double dots_per_inch = 150 * style.scale;
    const std::optional<picture_format> format = picture_format_of(path);
    // Checked before the file is opened, so an unknown extension touches nothing on disk.
    if (!format)
        return QStringLiteral("A picture is saved as .png or .svg");
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failure on the
    // way leaves an existing picture as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const map_frame frame = layout_picture(data, size, view, style);
    map_primitives primitives;
    bool drawn = false;
    if (*format == picture_format::png) {
        QImage image(size, QImage::Format_RGB32);
        // Qt wants dots per metre, and an inch is 0.0254 m: 150 dots per inch become 5906.
        image.setDotsPerMeterX(int(std::lround(dots_per_inch / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(dots_per_inch / 0.0254)));
        image.fill(style.background);
        QPainter painter(&image);
        paint_mum_map(painter, data, frame, primitives, style);
        // The painter has to let go of the image before it is saved.
        painter.end();
        drawn = image.save(&file, "PNG");
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        // Makes one unit of the drawing one pixel of `size`, the units the frame is laid out in.
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setResolution(int(std::lround(dots_per_inch)));
        svg.setTitle(QStringLiteral("MUM map"));
        svg.setDescription(record_summary(data));
        QPainter painter;
        drawn = painter.begin(&svg);
        if (drawn) {
            paint_mum_map(painter, data, frame, primitives, style);
            // Ending the painter finishes the SVG document, so it must happen before the commit
            // below.
            drawn = painter.end();
        }
    }
    // The commit is reached only when the drawing succeeded; otherwise the temporary file is
    // dropped with `file`.
    if (!drawn || !file.commit())
        return file.errorString().isEmpty() ? QStringLiteral("The picture could not be written") : file.errorString();
    return {};
}
