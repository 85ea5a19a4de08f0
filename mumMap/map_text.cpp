/*
 * Puts map data into words: names, tooltips, the legend and the description of a picture, and
 * measures the room that the text takes around the plot. make_legend first builds the rows that
 * the settings allow; given a frame's primitives as well, it keeps the rows which that frame drew.
 * layout_legend wraps and places those texts. picture_room takes the legend's height from the
 * unfiltered key, so the plot can be framed by layout_picture before anything is collected for
 * drawing. Nothing is stored between calls: all of it is worked out from map_data, the style and
 * the sizes passed in.
 */
#include "map_text.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kavo::map {

namespace {

// Puts commas in from the right, so an insertion never shifts a place still to come: 1234567
// becomes 1234,567 and then 1,234,567.
QString grouped(int64_t number)
{
    QString digits = QString::number(number);
    // A negative number stops one character earlier, so that no comma follows the minus sign:
    // -123456 becomes -123,456, not -,123,456.
    for (qsizetype at = digits.size() - 3; at > (number < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

// Indexes without checks: the caller has to pass a record of sequence j that exists, so the
// callers here test for a negative record first.
QString record_name(const map_data& data, int j, int record)
{
    return QString::fromStdString(data.table->sequences[size_t(j)].records[size_t(record)].name);
}

// A count of 0 takes the plural. The English locale is named outright so that the commas don't
// depend on the user's system and match those of grouped().
QString count_text(size_t count, const char* one, const char* many)
{
    return QLocale(QLocale::English).toString(qulonglong(count)) + QLatin1Char(' ')
           + QLatin1String(count == 1 ? one : many);
}

// Counts entries equal to 1 exactly, so a flag stored as another nonzero value would be missed. A
// sequence without placed records has an empty list and gives 0.
size_t flipped_count(const map_data& data, int j)
{
    const auto& flipped = data.records[size_t(j)].flipped;
    return size_t(std::count(flipped.begin(), flipped.end(), uint8_t(1)));
}

// Position `position` of sequence j as drawn, in words; empty outside the sequence.
QString place_on(const map_data& data, int j, double position)
{
    QString text = sequence_label(data, j);
    // Rounding down comes before the range test: -0.3 becomes -1 and is refused, where a plain
    // cast to an integer would turn it into 0.
    position = std::floor(position);
    if (position < 0 || position >= double(data.lengths[size_t(j)]))
        return QString();
    // Where no record covers the position, record_at gives a negative index and the position is
    // reported along the whole sequence.
    const int record = record_at(data, j, position);
    if (record >= 0) {
        const record_placement& placement = data.records[size_t(j)];
        double inside = position - double(placement.offsets[size_t(record)]);
        text += QLatin1Char(' ') + record_name(data, j, record);
        if (placement.flipped[size_t(record)]) {
            // A flipped record is drawn from its last base to its first, so the offset is
            // mirrored: in a record of 100 bases the first one drawn has offset 0, becomes 99 and
            // is written as 100.
            inside = double(data.table->sequences[size_t(j)].records[size_t(record)].length) - 1 - inside;
            text += QStringLiteral(" (shown reverse-complemented)");
        }
        position = inside;
    }
    // Positions count from 0 inside the code and from 1 in the text.
    return text + QLatin1Char(' ') + grouped(int64_t(position) + 1);
}

// Whether any record is shown reverse-complemented: colours then tell orientation as drawn.
bool any_flipped(const map_data& data)
{
    for (int j = 0; j < int(data.records.size()); ++j)
        if (flipped_count(data, j) > 0)
            return true;
    return false;
}

// "45,884 MUMs of at least 20 bp held by at least 3 of 5 sequences, the reference on top".
QString run_text(const map_data& data)
{
    const mum_table& table = *data.table;
    const int count = table.file_count;
    QString run = count_text(table.size(), "MUM", "MUMs");
    // An unset minimum adds nothing to the text, a positive one is named, and 0 is written as
    // every length.
    const std::optional<int32_t>& min_length = data.settings.min_length;
    if (min_length)
        run += *min_length > 0 ? QStringLiteral(" of at least %1").arg(length_text(*min_length))
                               : QStringLiteral(" (every length)");
    // With two sequences that both hold every MUM neither branch applies, and the text ends after
    // the length.
    const int fewest = data.fewest_holders;
    if (fewest < count)
        run += QStringLiteral(" held by at least %1 of %2 sequences, the reference on top").arg(fewest).arg(count);
    else if (count > 2)
        run += QStringLiteral(" shared by %1 sequences, the reference on top").arg(count);
    return run;
}

// The strands searched, and with records how they are laid out.
QStringList option_texts(const map_data& data)
{
    const mum_table& table = *data.table;
    QStringList options{data.settings.both_strands ? QStringLiteral("both strands") : QStringLiteral("forward strands")};
    // Without records in the table there is no layout to describe, so the strands are the sole
    // option named.
    if (table.records.empty())
        return options;
    size_t flipped = 0;
    // Starts at 1 because sequence 0 is the reference, against which the others are laid out.
    for (int j = 1; j < table.file_count; ++j)
        flipped += flipped_count(data, j);
    options.append(data.settings.order == record_order::file
                       ? QStringLiteral("records in file order")
                       : QStringLiteral("records laid out along the reference, those without MUMs last"));
    if (flipped)
        options.append(count_text(flipped, "record", "records") + QStringLiteral(" shown reverse-complemented (rc)"));
    return options;
}

// "every stretch of 500 bp or more marked".
QString marked_text()
{
    return QStringLiteral("every stretch of %1 or more marked").arg(length_text(marked_length));
}

// "by most (7 to 9 of 10)": the counts of a class, among those the run holds.
QString class_counts(int low, int high, int all)
{
    // Both ends are included. A class of one count is written without a range, as in "9 of 10" for
    // low and high both 9.
    return low == high ? QStringLiteral("%1 of %2").arg(low).arg(all)
                       : QStringLiteral("%1 to %2 of %3").arg(low).arg(high).arg(all);
}

// Builds the key of the track picture in the order it is shown. `reverse` tells whether a reverse
// row is wanted at all; whether the frame drew a row's mark is decided later by row_drawn.
std::vector<legend_item> track_key(const map_data& data, bool reverse)
{
    const int all = data.table->file_count, fewest = data.fewest_holders;
    // One sequence has no partner to share a strand with, so the rows on strands, holders and
    // differences are left out.
    if (all == 1)
        return {{legend_swatch::bar, QStringLiteral("in MUMs: unique in the sequence")},
                {legend_swatch::uncovered, QStringLiteral("in no MUM, ") + marked_text()}};
    // Once a record is flipped, the colours no longer tell the strands of the sequences
    // themselves, so the wording changes to orientation as drawn.
    const bool flipped = any_flipped(data);
    std::vector<legend_item> key{{legend_swatch::forward, flipped ? QStringLiteral("same orientation as drawn")
                                                                  : QStringLiteral("same strand in both sequences")}};
    if (reverse)
        key.push_back({legend_swatch::reverse, flipped ? QStringLiteral("opposite orientation") : QStringLiteral("opposite strands")});
    if (fewest < all) {
        // Per class of holders, the shade of the bars where the most widely held MUM is in it.
        key.push_back({legend_swatch::bar, QStringLiteral("in MUMs held by all %1").arg(all), all});
        // Finds the lowest count that class_of does not call few, walking down from all. If 6 of
        // 10 is the highest count classed as few, the walk stops at 7. The bound of 1 ends it when
        // no count is few.
        int least_most = all;
        while (least_most > 1 && class_of(least_most - 1, all) != holder_class::few)
            --least_most;
        // The range starts no lower than the run's own minimum: with 10 sequences, least_most 7
        // and fewest 8 the row says 8 to 9 of 10. When least_most equals all, no count below all
        // is in this class and the row is dropped.
        if (least_most < all && all - 1 >= fewest)
            key.push_back({legend_swatch::held_by,
                           QStringLiteral("by most (%1)").arg(class_counts(std::max(least_most, fewest), all - 1, all)),
                           all - 1});
        // Takes the counts below the class above: fewest 3 and least_most 7 of 10 give 3 to 6. The
        // row carries `fewest` as its holders, a member of the class, from which row_drawn finds
        // the class again.
        if (fewest < least_most)
            key.push_back({legend_swatch::held_by,
                           QStringLiteral("by few (%1)").arg(class_counts(fewest, least_most - 1, all)), fewest});
        key.push_back({legend_swatch::uncovered,
                       QStringLiteral("in no MUM held by at least %1 of %2, ").arg(fewest).arg(all) + marked_text()});
    } else {
        key.push_back({legend_swatch::bar, QStringLiteral("sequence in MUMs")});
        key.push_back({legend_swatch::uncovered, QStringLiteral("in no MUM: not shared by all, ") + marked_text()});
    }
    key.push_back({legend_swatch::identity,
                   QStringLiteral("strip under a bar: its share of bases in no MUM, darker to 20% or more")});
    key.push_back({legend_swatch::difference,
                   QStringLiteral("where two MUMs meet, drawn when few: sequences differ; bold: extra bases here")});
    // Faded bands are explained only for runs that accept MUMs missing from some sequences.
    if (fewest < all)
        key.push_back({legend_swatch::anchor, QStringLiteral("faded: MUMs over less than %1, out of order with their neighbours")
                                                  .arg(length_text(anchor_length))});
    return key;
}

// Whether the frame drew what the row stands for.
bool row_drawn(const map_data& data, const legend_item& item, const map_primitives& drawn)
{
    const int all = data.table->file_count;
    // A dot plot keeps its marks in two lists, 0 forward and 1 reverse. In tracks a faded band
    // does not count here, since it has the anchor row to itself; otherwise a picture with nothing
    // but faded bands would keep the forward or reverse row.
    auto any_band = [&](bool reverse) {
        if (data.kind == map_kind::dot_plot)
            return !drawn.lines[reverse ? 1 : 0].empty() || !drawn.points[reverse ? 1 : 0].empty();
        return std::any_of(drawn.bands.begin(), drawn.bands.end(),
                           [&](const map_primitives::band& band) { return band.reverse == reverse && !band.faded; });
    };
    // For marks grouped in one list per bar: true as soon as a single mark on some bar passes the
    // test.
    auto any_of_bars = [](const auto& per_bar, auto test) {
        return std::any_of(per_bar.begin(), per_bar.end(),
                           [&](const auto& marks) { return std::any_of(marks.begin(), marks.end(), test); });
    };
    switch (item.swatch) {
    case legend_swatch::forward: return any_band(false);
    case legend_swatch::reverse: return any_band(true);
    case legend_swatch::held_by:
        return any_of_bars(drawn.shared, [&](const map_primitives::shared_mark& mark) {
            // Compares classes and not counts: a row that carries 9 of 10 also stands for a mark
            // held by 8 if class_of puts both in the same class.
            return mark.held == class_of(item.holders, all);
        });
    case legend_swatch::uncovered:
        return std::any_of(drawn.gaps.begin(), drawn.gaps.end(), [](const auto& marks) { return !marks.empty(); });
    case legend_swatch::difference:
        return std::any_of(drawn.differences.begin(), drawn.differences.end(),
                           [](const auto& marks) { return !marks.empty(); });
    case legend_swatch::identity:
        return std::any_of(drawn.identity.begin(), drawn.identity.end(), [](const auto& track) {
            // Shares under 0.04 don't count as a visible strip, so a picture with nothing above
            // that loses the row.
            return std::any_of(track.shares.begin(), track.shares.end(), [](float share) { return share >= 0.04F; });
        });
    case legend_swatch::anchor:
        return std::any_of(drawn.bands.begin(), drawn.bands.end(), [](const auto& band) { return band.faded; });
    // These rows are kept without looking at the primitives, so they stay in the key whatever the
    // frame holds.
    case legend_swatch::record_run:
    case legend_swatch::bar: return true;
    }
    return true;
}

}  // namespace

QString length_text(int64_t length)
{
    return grouped(length) + QStringLiteral(" bp");
}

// Falls back to a number counted from 1 when the name is missing or empty, so the result is never
// empty.
QString sequence_label(const map_data& data, int j)
{
    QString name = size_t(j) < data.names.size() ? QString::fromLocal8Bit(data.names[size_t(j)].c_str()) : QString();
    // Each extension is tried once, in this order. With .gz first, "x.fasta.gz" loses .gz and then
    // .fasta; were it last, .fasta would no longer be tried and would stay. A name that is nothing
    // but an extension, such as ".fa", is kept because it must be longer than what is cut.
    for (const char* extension : {".gz", ".fasta", ".fas", ".fna", ".ffn", ".fa", ".seq", ".txt"})
        if (name.size() > qsizetype(std::strlen(extension)) && name.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            name.chop(qsizetype(std::strlen(extension)));
    return name.isEmpty() ? QStringLiteral("sequence %1").arg(j + 1) : name;
}

QString sequence_name(const map_data& data, int j)
{
    const QString name = size_t(j) < data.names.size() ? QString::fromLocal8Bit(data.names[size_t(j)].c_str()) : QString();
    return name.isEmpty() ? QStringLiteral("sequence %1").arg(j + 1) : name;
}

QString sequence_title(const map_data& data, int j)
{
    QString text = sequence_name(data, j) + QStringLiteral("  ") + length_text(sequence_length(data, j));
    // A single record is not mentioned, since its length is that of the sequence already given.
    if (record_count(data, j) > 1)
        text += QStringLiteral(", %1 records").arg(record_count(data, j));
    return text;
}

// Names tend to differ at their start, so they are cut at their end.
QString shown_name(const map_data& data, int j, uint32_t r, const QFontMetricsF& metrics, double width)
{
    const QString name = QString::fromStdString(data.table->sequences[size_t(j)].records[r].name);
    const QString mark = data.records[size_t(j)].flipped[r] ? QStringLiteral(" (rc)") : QString();
    // The mark's width is taken off before the name is cut, so "(rc)" is never lost to the cut.
    // When the width is less than the mark needs, the name gets 0 pixels and the mark is still
    // added whole.
    return metrics.elidedText(name, Qt::ElideRight, std::max(width - metrics.horizontalAdvance(mark), 0.0)) + mark;
}

QString mum_description(const map_data& data, size_t m)
{
    const mum_table& table = *data.table;
    QStringList parts;
    for (int j = 0; j < table.file_count; ++j) {
        QString part = sequence_label(data, j) + QLatin1Char(' ');
        if (!mum_held(data, m, j)) {  // a MUM held by some sequences only
            parts.append(part + QStringLiteral("\u2013"));
            continue;
        }
        const int32_t record = mum_record_index(data, m, j);
        if (record >= 0)
            part += record_name(data, j, record) + QLatin1Char(' ');
        // The sign carries the strand and the size the place, so the number is printed without its
        // sign and the strand written after it. This is the start in the result, which a flipped
        // record on the picture does not change.
        const int64_t start = mum_start(data, m, j);
        part += grouped(std::abs(start));
        // The reference gets no strand, as the strands of the others are given relative to it.
        if (j > 0)
            part += start < 0 ? QStringLiteral(" (\u2212)") : QStringLiteral(" (+)");
        parts.append(part);
    }
    parts.append(length_text(table.lengths[m]));
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString place_description(const map_data& data, const map_frame& frame, QPointF pixel)
{
    // The table is tested here because a tooltip can be asked for before there is data to
    // describe.
    if (!frame.plot.contains(pixel) || !data.table)
        return {};
    const double x = frame.position_at_x(pixel.x());
    if (data.kind == map_kind::dot_plot) {
        // Both axes have to hit a sequence: with one of them outside, the text would name half a
        // place, so nothing is returned.
        const QString across = place_on(data, 0, x), up = place_on(data, 1, frame.position_at_y(pixel.y()));
        return across.isEmpty() || up.isEmpty() ? QString() : across + QStringLiteral(" \u00b7 ") + up;
    }
    // A bar can be only a few pixels high, so 2 pixels above and below it count as the bar.
    for (size_t j = 0; j < frame.track_top.size(); ++j)
        if (pixel.y() >= frame.track_top[j] - 2 && pixel.y() <= frame.track_top[j] + frame.bar_height + 2)
            return place_on(data, int(j), x);
    return {};
}

QString record_summary(const map_data& data)
{
    QStringList lines;
    for (int j = 0; j < int(data.records.size()); ++j) {
        const record_placement& placement = data.records[size_t(j)];
        // A sequence without placed records gets no line at all, so the result is empty when no
        // sequence has any.
        if (placement.order.empty())
            continue;
        const auto& all = data.table->sequences[size_t(j)].records;
        QStringList parts;
        // Follows the drawn order and not the file's. The range counts from 1 with both ends
        // included: offset 100 and length 50 give 101-150.
        for (uint32_t r : placement.order)
            parts.append(QStringLiteral("%1 %2-%3%4")
                             .arg(QString::fromStdString(all[r].name))
                             .arg(placement.offsets[r] + 1)
                             .arg(placement.offsets[r] + all[r].length)
                             .arg(placement.flipped[r] ? QStringLiteral(" (reverse-complemented)") : QString()));
        lines.append(QStringLiteral("Records of %1 along the picture: %2").arg(sequence_name(data, j), parts.join(QStringLiteral("; "))));
    }
    return lines.join(QLatin1Char('\n'));
}

// Builds the full key from settings and table alone. For a dot plot the title names the two
// sequences and the run line holds run and options; for tracks the run is the title and the
// options follow below.
legend_content make_legend(const map_data& data)
{
    const mum_table& table = *data.table;
    legend_content legend;
    const QString run = run_text(data);
    const QString options = option_texts(data).join(QStringLiteral("  \u00b7  "));
    // The reverse colour is keyed only when it can show.
    const bool reverse = data.settings.both_strands
                         || std::any_of(table.starts.begin(), table.starts.end(), [](int64_t start) { return start < 0; });
    if (data.kind == map_kind::dot_plot) {
        legend.title = QStringLiteral("%1 (x) against %2 (y)").arg(sequence_title(data, 0), sequence_title(data, 1));
        legend.run = run + QStringLiteral("  \u00b7  ") + options;
        const bool flipped = any_flipped(data);
        legend.key = {{legend_swatch::forward, flipped ? QStringLiteral("same orientation as drawn") : QStringLiteral("forward strand")}};
        if (reverse)
            legend.key.push_back({legend_swatch::reverse, flipped ? QStringLiteral("opposite orientation") : QStringLiteral("reverse strand")});
        if (!table.records.empty())
            legend.key.push_back({legend_swatch::record_run, QStringLiteral("records: shaded in turn, darker where too small to mark")});
        return legend;
    }
    legend.title = run;
    legend.run = options;
    legend.key = track_key(data, reverse);
    return legend;
}

// Filters the full key, so the rows stay in the same order and are never more than the room was
// measured for, except for the one line on anchors added at the end.
legend_content make_legend(const map_data& data, const map_primitives& drawn)
{
    legend_content legend = make_legend(data);
    std::vector<legend_item> kept;
    for (const legend_item& item : legend.key)
        if (row_drawn(data, item, drawn))
            kept.push_back(item);
    // Added after the filter, because this row speaks of marks that were not drawn and row_drawn
    // could not find them.
    if (drawn.anchors_not_drawn > 0)
        kept.push_back({legend_swatch::anchor,
                        QStringLiteral("%1 short MUMs out of order in view: not drawn, zoom in")
                            .arg(QLocale(QLocale::English).toString(qulonglong(drawn.anchors_not_drawn)))});
    legend.key = std::move(kept);
    return legend;
}

// Greedy: each line takes as many words as fit. At 6 characters a line, "aaa bb cccc" becomes "aaa
// bb" and "cccc". An empty text gives no lines.
QStringList wrap_text(const QString& text, const QFontMetricsF& metrics, double width)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        QString rest = text.mid(start);
        if (metrics.horizontalAdvance(rest) <= width) {
            lines.append(rest);
            break;
        }
        // The longest run of whole words that fits; else the first word, cut.
        qsizetype cut = -1;
        for (qsizetype space = text.indexOf(QLatin1Char(' '), start + 1); space > 0;
             space = text.indexOf(QLatin1Char(' '), space + 1)) {
            // Measured from the start of the line each time rather than summed word by word, so
            // the spaces and kerning between words are in the width.
            if (metrics.horizontalAdvance(text.mid(start, space - start)) > width)
                break;
            cut = space;
        }
        // No break fits, so the first word alone is too wide: it is shortened with an ellipsis and
        // the next line starts after it.
        if (cut < 0) {
            const qsizetype space = text.indexOf(QLatin1Char(' '), start);
            cut = space < 0 ? text.size() : space;
            lines.append(metrics.elidedText(text.mid(start, cut - start), Qt::ElideRight, width));
        } else {
            lines.append(text.mid(start, cut - start).trimmed());
        }
        start = cut;
        // Skipping the spaces starts the next line on a word, and moves past a leading space at
        // which the cut could otherwise stay put and loop for ever.
        while (start < text.size() && text[start] == QLatin1Char(' '))
            ++start;
    }
    return lines;
}

legend_layout layout_legend(const map_data& data, const map_style& style, double width)
{
    return layout_legend(make_legend(data), style, width);
}

legend_layout layout_legend(const legend_content& content, const map_style& style, double width)
{
    const double s = style.scale;
    legend_layout layout;
    layout.content = content;
    // Refers to the copy inside the layout, so the placed keys and the content returned with them
    // match item by item.
    const legend_content& legend = layout.content;
    QFont bold = style.font;
    bold.setBold(true);
    const QFontMetricsF metrics(style.font), bold_metrics(bold);
    const double line = metrics.height() * 1.25, swatch = metrics.ascent(), left = 10 * s;
    const double room = std::max(width - 2 * left, 1.0);
    double y = 6 * s;
    // Advances y itself, so the order of the calls is the order down the page: title, run, then
    // the key rows. Text is placed by its baseline, hence the ascent added to the top of the line.
    auto text_lines = [&](const QString& text, const QFontMetricsF& fm, std::vector<placed_line>& placed) {
        for (const QString& piece : wrap_text(text, fm, room)) {
            placed.push_back({QPointF(left, y + fm.ascent()), piece});
            y += line;
        }
    };
    text_lines(legend.title, bold_metrics, layout.title);
    text_lines(legend.run, metrics, layout.run);
    // Each item a swatch and its text, wrapped when wider than the room.
    const double text_room = std::max(room - swatch - 5 * s, 1.0);
    // The texts are wrapped and measured before any is placed, since flow_rows needs all the
    // widths to decide where the rows break.
    std::vector<QStringList> texts;
    std::vector<double> widths;
    for (const legend_item& item : legend.key) {
        texts.push_back(wrap_text(item.text, metrics, text_room));
        double widest = 0;
        for (const QString& piece : texts.back())
            widest = std::max(widest, metrics.horizontalAdvance(piece));
        widths.push_back(swatch + 5 * s + widest);
    }
    const double gap = 22 * s;
    const std::vector<size_t> rows = flow_rows(widths, room, gap);
    for (size_t row = 0; row < rows.size(); ++row) {
        // rows holds the index of the first item of each row, so a row ends where the next begins
        // and the last one at the end of the key.
        const size_t end = row + 1 < rows.size() ? rows[row + 1] : legend.key.size();
        double x = left;
        // Starts at 1 so that an item whose text wrapped to no lines still leaves room for its
        // swatch.
        qsizetype deepest = 1;
        for (size_t i = rows[row]; i < end; ++i) {
            const QRectF box(x, y + (metrics.height() - swatch) / 2, swatch, swatch);
            placed_key key{box, {}};
            for (qsizetype l = 0; l < texts[i].size(); ++l)
                key.lines.push_back({QPointF(box.right() + 5 * s, y + metrics.ascent() + double(l) * line), texts[i][l]});
            layout.key.push_back(std::move(key));
            deepest = std::max(deepest, texts[i].size());
            x += widths[i] + gap;
        }
        // The tallest item sets the height of the row, so a wrapped text doesn't run into the row
        // below.
        y += double(deepest) * line;
    }
    layout.height = y + 4 * s;
    return layout;
}

map_room picture_room(const map_data& data, QSize size, const map_style& style)
{
    map_room room;
    room.scale = style.scale;
    // Uses the unfiltered key, so the plot keeps its place while zooming and panning change which
    // rows are drawn.
    room.header = layout_legend(data, style, size.width()).height;
    const QFontMetricsF metrics(style.font);
    if (data.kind == map_kind::tracks) {
        // Measured in the font of scale 1 and enlarged, with room for the
        // larger font's own widths: the plot is then the same at any scale,
        // and so are the marks along it.
        QFont base = style.font;
        // The style's font has to be set in pixels, because QFont::pixelSize() gives -1 for one
        // set in points. Rounding may make the base font slightly smaller than the true quotient.
        base.setPixelSize(std::max(1, int(std::lround(style.font.pixelSize() / style.scale))));
        const QFontMetricsF base_metrics(base);
        double widest = 0;
        for (int j = 0; j < int(data.lengths.size()); ++j)
            widest = std::max(widest, base_metrics.horizontalAdvance(sequence_title(data, j)));
        // The 2% covers what rounding the font size and its widths can add once the width is
        // scaled back up.
        room.legend_width = std::ceil(widest * 1.02) * style.scale;
        return room;
    }
    room.legend_width = 0;
    // A single record needs no name beside the axis, so no room is taken for it.
    if (record_count(data, 0) > 1)
        room.top_names = metrics.height() + 8 * style.scale;
    if (record_count(data, 1) > 1) {
        double widest = 0;
        for (uint32_t r = 0; r < record_count(data, 1); ++r)
            widest = std::max(widest, metrics.horizontalAdvance(shown_name(data, 1, r, metrics)));
        // Long names get at most 16% of the picture's width, 160 pixels of 1000, so that they
        // can't squeeze out the plot; the scaled 18 pixels come on top.
        room.right_names = std::min(widest, 0.16 * size.width()) + 18 * style.scale;
    }
    return room;
}

map_frame layout_picture(const map_data& data, QSize size, const QRectF& view, const map_style& style)
{
    return layout_map(data, size, view, picture_room(data, size, style));
}

}  // namespace kavo::map
