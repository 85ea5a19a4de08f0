/*
 * Lays MUMs and records out on the picture and turns them into shapes, and finds the MUM or place
 * under a pixel. make_map_data comes first: it orders and flips the records with place_records,
 * then derives lengths, drawing order and uncovered stretches. layout_map ties a view in positions
 * to the plot in pixels, and collect_primitives and mum_at both work from that data and frame.
 * They share mum_begin, mum_held and mum_reverse, so what is drawn and what is found under the
 * pointer agree. Positions on the picture count from 0, while the table's starts count from 1 and
 * carry the strand in their sign.
 */
#include "mum_map_layout.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

// The starts lie in one array, row after row, with one entry per sequence: with 3 sequences, MUM 2
// on sequence 1 is entry 7. A start of 0 means that the sequence lacks the MUM, a negative one
// that it lies on the reverse strand.
int64_t start_of(const mum_table& table, size_t m, int j)
{
    return table.starts[m * size_t(table.file_count) + size_t(j)];
}

}  // namespace

// A pixel per position is as close as anything is worth.
QRectF fit_view(const map_data& data, QRectF view)
{
    const QRectF full = full_view(data);
    auto clamp_axis = [](double start, double size, double full_start, double full_size) {
        // At least 16 positions are shown, or the whole axis when it is shorter; the inner min
        // keeps the lower bound from passing the upper one, which std::clamp requires.
        const double wanted = std::clamp(size, std::min(16.0, full_size), full_size);
        // Half the change in size goes to either side, so a view that is too small or too large
        // keeps its middle, and is then moved by no more than it takes to fit.
        start = std::clamp(start + (size - wanted) / 2, full_start, full_start + full_size - wanted);
        size = wanted;
        return std::pair{start, size};
    };
    const auto [left, width] = clamp_axis(view.left(), view.width(), full.left(), full.width());
    // Tracks have no vertical zoom, so whatever vertical part the caller computed is replaced by
    // the full one.
    if (data.kind == map_kind::tracks)
        return QRectF(left, full.top(), width, full.height());
    const auto [top, height] = clamp_axis(view.top(), view.height(), full.top(), full.height());
    return QRectF(left, top, width, height);
}

namespace {

// Cuts a line to `box` (Liang and Barsky); false when nothing of it is inside.
bool clip_line(QLineF& line, const QRectF& box)
{
    // The part kept runs from t0 to t1 as fractions of the line. Each edge of the box can only
    // raise t0 or lower t1.
    double t0 = 0, t1 = 1;
    const double dx = line.dx(), dy = line.dy();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {line.x1() - box.left(), box.right() - line.x1(), line.y1() - box.top(),
                         box.bottom() - line.y1()};
    for (int i = 0; i < 4; ++i) {
        // The line runs parallel to this edge: it is either wholly outside, or the edge cuts
        // nothing. The test also avoids a division by zero.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        // For a line from x -10 to 10 and a box from 0 to 5, the left edge gives -10 / -20 = 0.5
        // for t0 and the right edge 15 / 20 = 0.75 for t1, which leaves x 0 to 5.
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
    // Both new ends are measured from the old start, so it is copied before the line is
    // overwritten.
    const QPointF start = line.p1();
    line = QLineF(start + t0 * QPointF(dx, dy), start + t1 * QPointF(dx, dy));
    return true;
}

// Cuts the points from `first` on to x within [left, right] (Sutherland and
// Hodgman, one half-plane at a time), in place at the end of `points`, so that
// no coordinate handed to a painter is far off the picture when zoomed in.
// `closed`: a polygon, else an open line.
void clip_x(std::vector<QPointF>& points, size_t first, double left, double right, bool closed,
            std::vector<QPointF>& scratch)
{
    auto cut = [&](double bound, bool keep_above) {
        // The tail is moved to scratch and rebuilt in place. Points before `first` belong to
        // shapes already stored and are left alone.
        scratch.assign(points.begin() + std::ptrdiff_t(first), points.end());
        points.resize(first);
        const size_t count = scratch.size();
        if (count == 0)
            return;
        auto inside = [&](const QPointF& p) { return keep_above ? p.x() >= bound : p.x() <= bound; };
        auto crossing = [&](const QPointF& a, const QPointF& b) {
            // Called only for two points on different sides of the bound, so their x values differ
            // and the division is sound.
            const double t = (bound - a.x()) / (b.x() - a.x());
            return QPointF(bound, a.y() + t * (b.y() - a.y()));
        };
        for (size_t i = 0; i < count; ++i) {
            const QPointF& current = scratch[i];
            // An open line has no edge leading to its first point, so the point is kept or dropped
            // by itself. A polygon instead takes its last point as the one before the first.
            if (i == 0 && !closed) {
                if (inside(current))
                    points.push_back(current);
                continue;
            }
            const QPointF& previous = scratch[i == 0 ? count - 1 : i - 1];
            if (inside(current)) {
                if (!inside(previous))
                    points.push_back(crossing(previous, current));
                points.push_back(current);
            } else if (inside(previous)) {
                points.push_back(crossing(previous, current));
            }
        }
    };
    // The second cut works on what the first left. A polygon can come out with more corners than
    // it had, or with none.
    cut(left, true);
    cut(right, false);
}

double distance_to_segment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    // Clamping t keeps the nearest point on the segment rather than on the endless line through
    // it. A segment of no length is treated as the point a.
    const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// Tracks: where bar j starts and ends vertically; the first bar's bottom and
// the last bar's top are where the bands meet them.
double bar_bottom(const map_frame& frame, int j)
{
    return frame.track_top[size_t(j)] + frame.bar_height;
}

}  // namespace

// Decides the order, direction and offset of the records of sequence j. The offsets are computed
// last, as they follow from the order. The result is empty when the table has no such sequence,
// which record_shown and record_at take as having no records to place.
record_layout place_records(const mum_table& table, int j, record_order order)
{
    record_layout layout;
    if (j < 0 || size_t(j) >= table.sequences.size())
        return layout;
    const auto& records = table.sequences[size_t(j)].records;
    const size_t n = records.size();
    // Starts from file order with nothing flipped, which is also the final answer for the
    // reference and for the file order setting.
    layout.flipped.assign(n, 0);
    layout.order.resize(n);
    std::iota(layout.order.begin(), layout.order.end(), 0u);
    layout.offsets.assign(n, 0);
    const size_t files = size_t(std::max(table.file_count, 0));
    if (j > 0 && n > 1 && order == record_order::reference && !table.records.empty() && !table.sequences.empty()) {
        // Where each reference record begins when they are laid end to end in file order, which is
        // how the reference itself is placed. This makes positions in different reference records
        // comparable.
        std::vector<int64_t> reference_offsets;
        int64_t offset = 0;
        for (const mum_record& record : table.sequences[0].records) {
            reference_offsets.push_back(offset);
            offset += record.length;
        }
        // Per record: the reference positions of its MUMs' middles, weighted
        // by length, and the bases on either strand.
        std::vector<std::vector<std::pair<double, double>>> hits(n);
        std::vector<double> bases[2] = {std::vector<double>(n), std::vector<double>(n)};
        for (size_t m = 0; m < table.size(); ++m) {
            const int32_t r = table.records[m * files + size_t(j)];
            const int32_t r0 = table.records[m * files];
            // A MUM without a valid record on this sequence has no say in where a record goes.
            if (r < 0 || size_t(r) >= n)
                continue;
            const double length = table.lengths[m];
            const double base = r0 >= 0 && size_t(r0) < reference_offsets.size() ? double(reference_offsets[size_t(r0)]) : 0;
            // The start counts from 1, so a MUM of 20 bases at 101 has its middle at 100 + 10 =
            // 110, plus the offset of its reference record.
            hits[size_t(r)].emplace_back(base + std::abs(double(start_of(table, m, 0))) - 1 + length / 2, length);
            bases[start_of(table, m, j) < 0 ? 1 : 0][size_t(r)] += length;
        }
        std::vector<double> median(n, 0);
        for (size_t r = 0; r < n; ++r) {
            // A record is flipped only when more of its matched bases lie on the reverse strand; a
            // tie, or no match at all, leaves it as it is.
            layout.flipped[r] = bases[1][r] > bases[0][r];
            auto& at = hits[r];
            std::sort(at.begin(), at.end());
            double half = 0, walked = 0;
            for (const auto& hit : at)
                half += hit.second / 2;
            // Weighted median: the first middle at which half the matched bases are reached.
            // Lengths 20, 100 and 30 at 50, 400 and 900 have a half of 75; the walk gives 20, then
            // 120, so the median is 400. A few stray matches far away therefore hardly move a
            // record.
            for (const auto& hit : at) {
                walked += hit.second;
                median[r] = hit.first;
                if (walked >= half)
                    break;
            }
        }
        // Records with matches come first by median, those without last. For two without matches
        // the comparison is false both ways, and the stable sort leaves them in file order.
        std::stable_sort(layout.order.begin(), layout.order.end(), [&](uint32_t a, uint32_t b) {
            const bool placed_a = !hits[a].empty(), placed_b = !hits[b].empty();
            if (placed_a != placed_b)
                return placed_a;
            return placed_a && median[a] < median[b];
        });
    }
    int64_t offset = 0;
    for (uint32_t r : layout.order) {
        // Stored by record and not by place in the order: lengths 100, 50 and 30 in the order 2,
        // 0, 1 give record 2 offset 0, record 0 offset 30 and record 1 offset 130.
        layout.offsets[r] = offset;
        offset += records[r].length;
    }
    return layout;
}

// Derives what drawing and searching need. The order of the steps matters: mum_begin reads the
// placed records, so those come first, and the uncovered stretches need the final lengths.
map_data make_map_data(const mum_table& table, const map_settings& settings)
{
    map_data data;
    // Keeps a pointer and no copy, so the table has to outlive the map data and stay unchanged
    // while it is in use.
    data.table = &table;
    data.settings = settings;
    data.kind = table.file_count == 2 ? map_kind::dot_plot : map_kind::tracks;
    const int count = std::max(table.file_count, 0);
    // Lengths are never below 1, so even an empty sequence gives an axis that can be scaled.
    data.lengths.assign(size_t(count), 1);
    data.records.resize(size_t(count));
    for (int j = 0; j < count && size_t(j) < table.sequences.size(); ++j) {
        data.lengths[size_t(j)] = std::max<int64_t>(table.sequences[size_t(j)].length, 1);
        if (!table.records.empty())
            data.records[size_t(j)] = place_records(table, j, settings.order);
    }
    // A table without its sequences (made by hand) still shows every MUM.
    for (size_t m = 0; m < table.size(); ++m)
        for (int j = 0; j < count; ++j)
            if (mum_held(data, m, j))
                data.lengths[size_t(j)] = std::max(data.lengths[size_t(j)], mum_begin(data, m, j) + table.lengths[m]);
    data.order.resize(table.size());
    std::iota(data.order.begin(), data.order.end(), 0u);
    // Shortest first, ties in table order. mum_at walks this list backwards and so meets the
    // longest MUMs first.
    std::stable_sort(data.order.begin(), data.order.end(),
                     [&](uint32_t a, uint32_t b) { return table.lengths[a] < table.lengths[b]; });
    data.along.resize(table.size());
    std::iota(data.along.begin(), data.along.end(), 0u);
    // Sorted by place on the reference, which collect_primitives relies on to join neighbouring
    // MUMs in one pass. Without sequences there is no reference start to read.
    if (count > 0)
        std::stable_sort(data.along.begin(), data.along.end(),
                         [&](uint32_t a, uint32_t b) { return mum_begin(data, a, 0) < mum_begin(data, b, 0); });

    data.uncovered.resize(size_t(count));
    std::vector<std::pair<int64_t, int64_t>> covered(table.size());
    for (int j = 0; j < count; ++j) {
        for (size_t m = 0; m < table.size(); ++m) {
            // A MUM that this sequence lacks becomes the empty interval 0 to 0, which covers
            // nothing and opens no gap.
            const int64_t begin = mum_held(data, m, j) ? mum_begin(data, m, j) : 0;
            covered[m] = {begin, mum_held(data, m, j) ? begin + table.lengths[m] : 0};
        }
        std::sort(covered.begin(), covered.end());
        int64_t reached = 0;
        auto& gaps = data.uncovered[size_t(j)];
        // Sweeps the sorted intervals, with `reached` as the furthest end so far. Taking the
        // maximum copes with overlapping and nested MUMs: 10-30, 20-50 and 70-90 on a length of
        // 100 leave 0-10, 50-70 and 90-100.
        for (const auto& [begin, end] : covered) {
            if (begin > reached)
                gaps.emplace_back(reached, begin);
            reached = std::max(reached, end);
        }
        if (reached < data.lengths[size_t(j)])
            gaps.emplace_back(reached, data.lengths[size_t(j)]);
    }
    return data;
}

namespace {

// Gives -1 for a table without records, which record_shown then turns down.
int32_t record_of(const mum_table& table, size_t m, int j)
{
    return table.records.empty() ? -1 : table.records[m * size_t(table.file_count) + size_t(j)];
}

// Whether the record has its place in the layout (not when the sequence is read whole).
bool record_shown(const map_data& data, int j, int32_t record)
{
    return record >= 0 && size_t(record) < data.records[size_t(j)].offsets.size();
}

QString grouped(int64_t number)
{
    // Works from the right end, so the places still to come aren't shifted; the bound of 1 for
    // negative numbers keeps a comma from following the sign.
    QString digits = QString::number(number);
    for (qsizetype at = digits.size() - 3; at > (number < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

QString record_name(const map_data& data, int j, int record)
{
    const auto& records = data.table->sequences[size_t(j)].records;
    return QString::fromStdString(records[size_t(record)].name);
}

}  // namespace

// Where the MUM begins on the picture, from 0, at its left end whatever its strand. The table's
// start counts within the record, so a placed record adds its offset.
int64_t mum_begin(const map_data& data, size_t m, int j)
{
    const mum_table& table = *data.table;
    int64_t begin = std::abs(start_of(table, m, j)) - 1;
    const int32_t record = record_of(table, m, j);
    if (record_shown(data, j, record)) {
        const record_layout& layout = data.records[size_t(j)];
        // Flipping mirrors the MUM inside its record: in a record of 100, a MUM of 20 starting at
        // 11 covers 10 to 30 and then begins at 100 - 30 = 70. This has to happen before the
        // offset is added.
        if (layout.flipped[size_t(record)])
            begin = table.sequences[size_t(j)].records[size_t(record)].length - (begin + table.lengths[m]);
        begin += layout.offsets[size_t(record)];
    }
    return begin;
}

bool mum_held(const map_data& data, size_t m, int j)
{
    return start_of(*data.table, m, j) != 0;
}

bool mum_reverse(const map_data& data, size_t m, int j)
{
    const int32_t record = record_of(*data.table, m, j);
    const bool flipped = record_shown(data, j, record) && data.records[size_t(j)].flipped[size_t(record)];
    // Two reversals cancel out: a reverse MUM in a flipped record is drawn forward, and a forward
    // MUM in a flipped record is drawn reverse.
    return (start_of(*data.table, m, j) < 0) != flipped;
}

QString sequence_label(const map_data& data, int j)
{
    const auto& sequences = data.table->sequences;
    QString name = size_t(j) < sequences.size()
                       ? QFileInfo(QString::fromLocal8Bit(sequences[size_t(j)].path.c_str())).fileName()
                       : QString();
    // One pass in list order, so .gz has to come before the extensions it may hide, as in
    // "x.fna.gz". An extension is cut only when something is left of the name.
    for (const char* extension : {".gz", ".fasta", ".fas", ".fna", ".ffn", ".fa", ".seq", ".txt"})
        if (name.size() > qsizetype(std::strlen(extension)) && name.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            name.chop(qsizetype(std::strlen(extension)));
    return name.isEmpty() ? QStringLiteral("sequence %1").arg(j + 1) : name;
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
        const int32_t record = record_of(table, m, j);
        if (record_shown(data, j, record))
            part += record_name(data, j, record) + QLatin1Char(' ');
        // Taken from the table and not from mum_begin, so the text gives the result's own
        // coordinates and strand even for a record that is drawn flipped.
        const int64_t start = start_of(table, m, j);
        part += grouped(std::abs(int64_t(start)));
        if (j > 0)
            part += start < 0 ? QStringLiteral(" (\u2212)") : QStringLiteral(" (+)");
        parts.append(part);
    }
    parts.append(length_text(table.lengths[m]));
    return parts.join(QStringLiteral(" \u00b7 "));
}

// Searches the records as laid out. This works because the offsets rise along layout.order, though
// not by record index. A sequence without placed records gives -1.
int record_at(const map_data& data, int j, double position)
{
    if (j < 0 || size_t(j) >= data.records.size())
        return -1;
    const record_layout& layout = data.records[size_t(j)];
    const auto& records = data.table->sequences[size_t(j)].records;
    // The last record along the picture starting at or before `position`.
    auto after = std::upper_bound(layout.order.begin(), layout.order.end(), position,
                                  [&](double at, uint32_t r) { return at < double(layout.offsets[r]); });
    if (after == layout.order.begin())
        return -1;
    const uint32_t r = *std::prev(after);
    // The end is not part of the record, so a position at or past the end of the record found
    // gives -1.
    return position < double(layout.offsets[r] + records[r].length) ? int(r) : -1;
}

QString place_description(const map_data& data, const map_frame& frame, QPointF pixel)
{
    auto describe = [&](int j, double position) {
        QString text = sequence_label(data, j);
        // A base covers the whole stretch from its position to the next, so the pointer's position
        // is rounded down before it is compared or looked up.
        position = std::floor(position);
        if (position < 0 || position >= double(data.lengths[size_t(j)]))
            return QString();
        const int record = record_at(data, j, position);
        if (record >= 0) {
            const record_layout& layout = data.records[size_t(j)];
            double inside = position - double(layout.offsets[size_t(record)]);
            text += QLatin1Char(' ') + record_name(data, j, record);
            if (layout.flipped[size_t(record)]) {
                // Counts from the other end, as a flipped record is drawn backwards: in 100 bases,
                // offset 10 on the picture is offset 89 in the record and is written as 90.
                inside = double(data.table->sequences[size_t(j)].records[size_t(record)].length) - 1 - inside;
                text += QStringLiteral(" (shown reverse-complemented)");
            }
            position = inside;
        }
        return text + QLatin1Char(' ') + grouped(int64_t(position) + 1);
    };
    if (!frame.plot.contains(pixel) || !data.table)
        return {};
    const double x = frame.position_at_x(pixel.x());
    if (data.kind == map_kind::dot_plot) {
        const QString across = describe(0, x), up = describe(1, frame.position_at_y(pixel.y()));
        // With either axis off its sequence the whole text is dropped.
        return across.isEmpty() || up.isEmpty() ? QString() : across + QStringLiteral(" \u00b7 ") + up;
    }
    for (size_t j = 0; j < frame.track_top.size(); ++j)
        if (pixel.y() >= frame.track_top[j] - 2 && pixel.y() <= frame.track_top[j] + frame.bar_height + 2)
            return describe(int(j), x);
    return {};
}

QRectF full_view(const map_data& data)
{
    if (data.kind == map_kind::dot_plot)
        return QRectF(0, 0, double(data.lengths[0]), double(data.lengths[1]));
    int64_t longest = 1;
    for (int64_t length : data.lengths)
        longest = std::max(longest, length);
    return QRectF(0, 0, double(longest), 1);
}

double picture_scale(QSize size)
{
    // Grows with the tighter of the two sides and never falls below 1: 2400 by 1800 gives 2, while
    // 2400 by 900 stays at 1.
    return std::max(1.0, std::min(size.width() / 1200.0, size.height() / 900.0));
}

map_frame layout_map(const map_data& data, QSize size, const QRectF& view, double legend_width)
{
    map_room room;
    room.legend_width = legend_width;
    return layout_map(data, size, view, room);
}

// Sets the plot inside the picture from the room left for text. The margins grow with the room's
// scale; the view is stored as given, so it should have been through fit_view or full_view first.
map_frame layout_map(const map_data& data, QSize size, const QRectF& view, const map_room& room)
{
    map_frame frame;
    frame.kind = data.kind;
    frame.view = view;
    const double s = room.scale;
    const double width = std::max(size.width(), 1), height = std::max(size.height(), 1);
    double left, right = 30 * s, top, bottom;
    if (data.kind == map_kind::dot_plot) {
        left = 78 * s, top = room.header + 14 * s + room.top_names, bottom = 52 * s;
        // The record names on the right can widen the margin but not shrink it.
        right = std::max(right, room.right_names);
    } else {
        // Sequence names get at most 40% of the width: a margin of 500 in a picture of 1000 is
        // held to 400. The inner max keeps the upper bound from dropping below 24 in a very narrow
        // picture, as std::clamp requires.
        left = std::clamp(room.legend_width + 16 * s, 24.0, std::max(24.0, 0.4 * width));
        top = room.header + 12 * s, bottom = 40 * s;
    }
    // At least one pixel each way, because the scaling and pan_view divide by the sizes of the
    // plot.
    frame.plot = QRectF(left, top, std::max(width - left - right, 1.0), std::max(height - top - bottom, 1.0));
    if (data.kind == map_kind::tracks) {
        const size_t count = data.lengths.size();
        // A fifth of each track's share of the height, held between 3 and 10 scaled pixels: at
        // scale 1, 600 pixels for 5 tracks give 24, held to 10.
        frame.bar_height = count ? std::clamp(0.2 * frame.plot.height() / double(count), 3.0 * s, 10.0 * s) : 0;
        // Spreads the bars from the top of the plot to its bottom edge: a height of 300 and 3 bars
        // of 10 put them 0, 145 and 290 below the top. A single bar is centred, which also avoids
        // dividing by count - 1 = 0.
        for (size_t j = 0; j < count; ++j)
            frame.track_top.push_back(count == 1 ? frame.plot.center().y() - frame.bar_height / 2
                                                 : frame.plot.top() + double(j) * (frame.plot.height() - frame.bar_height)
                                                                          / double(count - 1));
    }
    return frame;
}

QRectF zoom_view(const map_data& data, const map_frame& frame, QPointF pixel, double factor)
{
    const QRectF& view = frame.view;
    const double x = frame.position_at_x(pixel.x()), y = frame.position_at_y(pixel.y());
    // Shrinks the distance from the pointed-at position to each side by the factor, so that
    // position stays under the same pixel unless fit_view has to move the view.
    QRectF zoomed(x - (x - view.left()) / factor, y - (y - view.top()) / factor, view.width() / factor,
                  view.height() / factor);
    return fit_view(data, zoomed);
}

QRectF view_of_rectangle(const map_data& data, const map_frame& frame, const QRectF& rectangle)
{
    const QRectF r = rectangle.normalized();
    const double left = frame.position_at_x(r.left()), right = frame.position_at_x(r.right());
    // Pixels grow downwards and positions upwards, so the bottom of the rectangle gives the low
    // end.
    const double low = frame.position_at_y(r.bottom()), high = frame.position_at_y(r.top());
    return fit_view(data, QRectF(left, low, right - left, high - low));
}

QRectF pan_view(const map_data& data, const map_frame& frame, QPointF pixels)
{
    const QRectF& view = frame.view;
    const double dx = -pixels.x() * view.width() / frame.plot.width();
    // Has the opposite sign to dx because the position axis points up while pixels count down.
    const double dy = pixels.y() * view.height() / frame.plot.height();
    return fit_view(data, view.translated(dx, data.kind == map_kind::dot_plot ? dy : 0));
}

// Vectors keep their capacity when cleared, so using the same object for frame after frame saves
// allocations.
void map_primitives::clear()
{
    for (int s = 0; s < 2; ++s) {
        lines[s].clear();
        points[s].clear();
        line_mums[s].clear();
        point_mums[s].clear();
    }
    bands.clear();
    band_points.clear();
    band_sides.clear();
    gaps.clear();
    differences.clear();
}

// Counts the marks that stand for MUMs; band sides, gaps and differences are not in it.
size_t map_primitives::size() const
{
    return lines[0].size() + lines[1].size() + points[0].size() + points[1].size() + bands.size();
}

// Fills `out` for one frame. A dot plot gives a line or a point per visible MUM and returns early.
// Tracks go through four steps: join MUMs into blocks, turn blocks into bands, thin out the
// difference marks, and find the uncovered stretches. `scale` enlarges the pixel distances for
// joining and thinning.
void collect_primitives(const map_data& data, const map_frame& frame, map_primitives& out, double scale)
{
    out.clear();
    const mum_table& table = *data.table;
    const QRectF& view = frame.view;
    const double x_scale = frame.plot.width() / view.width();
    // Two pixels wider than the plot, so that the cut ends of lines and bands fall outside the
    // part that is seen.
    const QRectF box = frame.plot.adjusted(-2, -2, 2, 2);

    if (data.kind == map_kind::dot_plot) {
        const double y_scale = frame.plot.height() / view.height();
        for (size_t m = 0; m < table.size(); ++m) {
            const double length = table.lengths[m];
            if (!mum_held(data, m, 1))
                continue;
            const double r = double(mum_begin(data, m, 0)), q = double(mum_begin(data, m, 1));
            if (r + length < view.left() || r > view.right() || q + length < view.top() || q > view.bottom())
                continue;
            const int strand = mum_reverse(data, m, 1) ? 1 : 0;
            // Under a pixel both ways a line would hardly show, so the MUM becomes a point at its
            // middle.
            if (length * x_scale < 1 && length * y_scale < 1) {
                const QPointF middle(frame.x(r + length / 2), frame.y(q + length / 2));
                if (box.contains(middle)) {
                    out.points[strand].push_back(middle);
                    out.point_mums[strand].push_back(uint32_t(m));
                }
                continue;
            }
            // A reverse MUM falls as the reference rises, so it starts at the high end of the
            // other sequence.
            QLineF line = strand ? QLineF(frame.x(r), frame.y(q + length), frame.x(r + length), frame.y(q))
                                 : QLineF(frame.x(r), frame.y(q), frame.x(r + length), frame.y(q + length));
            if (clip_line(line, box)) {
                out.lines[strand].push_back(line);
                // The lists of MUM indices run in step with the shapes, so both are appended under
                // the same condition.
                out.line_mums[strand].push_back(uint32_t(m));
            }
        }
        return;
    }

    const int count = table.file_count;
    if (count < 1)
        return;
    const auto tracks = size_t(count);
    // Blocks: MUMs taken along the reference, each joined to a recent block
    // that it continues on every bar, within a few pixels and on the same
    // strands. edges holds per block and bar its low and high position.
    const double join = 3 * scale / x_scale;
    std::vector<double>& between = out.between;
    between.resize(tracks);
    out.differences.resize(tracks);
    for (auto& marks : out.differences)
        marks.clear();
    auto& blocks = out.blocks;
    auto& edges = out.block_edges;
    auto& strands = out.block_strands;
    blocks.clear();
    edges.clear();
    strands.clear();
    size_t open_from = 0;  // blocks before it are closed
    for (uint32_t m : data.along) {
        const double length = table.lengths[m];
        const double reference = double(mum_begin(data, m, 0));
        // Blocks left far behind on the reference take no more MUMs.
        while (open_from < blocks.size()
               && (edges[blocks[open_from].at + 1] + join < reference || blocks.size() - open_from > 8))
            ++open_from;
        std::optional<size_t> joined;
        // Tries the newest block first. The index is lowered after the comparison, so the body
        // sees blocks.size() - 1 down to open_from without the unsigned index wrapping.
        for (size_t b = blocks.size(); b-- > open_from;) {
            const size_t at = blocks[b].at;
            bool fits = true;
            for (size_t j = 0; j < tracks && fits; ++j) {
                // MUMs held by some sequences only stay blocks of their own.
                if (!mum_held(data, m, int(j)) || strands[at / 2 + j] > 1) {
                    fits = false;
                    break;
                }
                const bool reverse = mum_reverse(data, m, int(j));
                const double begin = double(mum_begin(data, m, int(j)));
                // Forward, the next MUM goes on from the block's high edge. In reverse it goes on
                // below the low edge: a block at 500-600 is continued by a MUM at 455-495, which
                // lies 5 positions away.
                fits = reverse == bool(strands[at / 2 + j])
                       && (reverse ? std::abs(begin + length - edges[at + 2 * j]) <= join
                                   : std::abs(begin - edges[at + 2 * j + 1]) <= join);
            }
            if (fits) {
                joined = b;
                break;
            }
        }
        if (joined) {
            map_primitives::block& block = blocks[*joined];
            // Where the two MUMs meet the sequences differ; those with more
            // bases between the two than the others hold extra sequence there.
            double fewest = std::numeric_limits<double>::max();
            // All distances are needed before any mark is made, since "extra" is relative to the
            // smallest of them. Distances of 3 and 1 mark the first bar as holding extra bases.
            // Overlapping MUMs give negative distances, which compare the same way.
            for (size_t j = 0; j < tracks; ++j) {
                const double begin = double(mum_begin(data, m, int(j)));
                between[j] = strands[block.at / 2 + j] ? edges[block.at + 2 * j] - (begin + length)
                                                       : begin - edges[block.at + 2 * j + 1];
                fewest = std::min(fewest, between[j]);
            }
            for (size_t j = 0; j < tracks; ++j) {
                const double begin = double(mum_begin(data, m, int(j)));
                // The middle between the two facing edges, read before the block's edges are
                // widened just below.
                const double meet = strands[block.at / 2 + j] ? (begin + length + edges[block.at + 2 * j]) / 2
                                                              : (begin + edges[block.at + 2 * j + 1]) / 2;
                if (meet >= view.left() && meet <= view.right())
                    out.differences[j].push_back({frame.x(meet), between[j] > fewest});
                edges[block.at + 2 * j] = std::min(edges[block.at + 2 * j], begin);
                edges[block.at + 2 * j + 1] = std::max(edges[block.at + 2 * j + 1], begin + length);
            }
            // The longest MUM stands for the whole block and is the one stored with its bands.
            if (length > table.lengths[block.longest])
                block.longest = m;
            continue;
        }
        // `at` is taken before the edges are appended, so it points at the block's first edge.
        blocks.push_back({m, uint32_t(edges.size())});
        for (size_t j = 0; j < tracks; ++j) {
            const bool held = mum_held(data, m, int(j));
            // A bar that lacks the MUM gets an empty interval at the reference's begin, so that
            // each block still has two edges and one strand per bar and the index arithmetic
            // holds. The reference comes first in the loop and has to hold the MUM.
            const double begin = held ? double(mum_begin(data, m, int(j))) : edges[blocks.back().at];
            edges.push_back(begin);
            edges.push_back(held ? begin + length : begin);
            strands.push_back(held ? uint8_t(mum_reverse(data, m, int(j))) : uint8_t(2));  // 2: not held
        }
    }
    auto low = [&](const map_primitives::block& b, size_t j) { return edges[b.at + 2 * j]; };
    auto high = [&](const map_primitives::block& b, size_t j) { return edges[b.at + 2 * j + 1]; };
    auto reverse_on = [&](const map_primitives::block& b, size_t j) { return strands[b.at / 2 + j] == 1; };
    auto held_on = [&](const map_primitives::block& b, size_t j) { return strands[b.at / 2 + j] < 2; };
    // Sorts by length on the reference, so the longest blocks end up last. The edges and strands
    // stay where they are and each block finds its own through `at`, but indices of blocks from
    // before this point are no longer valid.
    std::stable_sort(blocks.begin(), blocks.end(), [&](const auto& a, const auto& b) {
        return high(a, 0) - low(a, 0) < high(b, 0) - low(b, 0);
    });

    for (const map_primitives::block& block : blocks) {
        double widest = 0, leftmost = std::numeric_limits<double>::max(), rightmost = std::numeric_limits<double>::lowest();
        for (size_t j = 0; j < tracks; ++j) {
            if (!held_on(block, j))
                continue;
            widest = std::max(widest, high(block, j) - low(block, j));
            leftmost = std::min(leftmost, low(block, j));
            rightmost = std::max(rightmost, high(block, j));
        }
        // Judged over all bars that hold the block: one lying left of the view on one bar and
        // right of it on the next is kept, because its band crosses the picture.
        if (rightmost < view.left() || leftmost > view.right())
            continue;
        // Less than a pixel wide on every bar, so the band is drawn as a line of two points rather
        // than a polygon of four.
        const bool thin = widest * x_scale < 1;
        // Expects the band's points, 2 if thin and 4 otherwise, to have just been appended to
        // band_points; it clips them there and records the band.
        auto add = [&](int pair, bool reverse) {
            const auto first = uint32_t(out.band_points.size() - (thin ? 2 : 4));
            const auto first_side = uint32_t(out.band_sides.size());
            // The slanting sides are kept apart because clipping the polygon adds upright edges at
            // the box, which are no real sides of the band. They have to be read before clip_x
            // rewrites the corners.
            if (!thin && pair >= 0) {
                const QPointF* corner = out.band_points.data() + first;
                for (QLineF side : {QLineF(corner[0], corner[1]), QLineF(corner[3], corner[2])})
                    if (clip_line(side, box))
                        out.band_sides.push_back(side);
            }
            clip_x(out.band_points, first, box.left(), box.right(), !thin, out.scratch);
            const auto drawn = uint32_t(out.band_points.size() - first);
            if (drawn >= 2) {
                out.bands.push_back({block.longest, first, drawn, pair, reverse, thin, first_side,
                                     uint32_t(out.band_sides.size() - first_side)});
            } else {
                // Nothing drawable is left, so points and sides are both taken back; otherwise
                // they would stay in the lists without a band.
                out.band_points.resize(first);
                out.band_sides.resize(first_side);
            }
        };
        // With one sequence there is no next bar to reach, so the MUM is drawn on the bar itself,
        // and pair -1 says that it joins no two bars.
        if (count == 1) {
            const double top = frame.track_top[0], bottom = bar_bottom(frame, 0);
            const double a = frame.x(low(block, 0)), b = frame.x(high(block, 0));
            if (thin) {
                out.band_points.emplace_back((a + b) / 2, top);
                out.band_points.emplace_back((a + b) / 2, bottom);
            } else {
                out.band_points.insert(out.band_points.end(), {{a, top}, {a, bottom}, {b, bottom}, {b, top}});
            }
            add(-1, false);
            continue;
        }
        for (size_t j = 0; j + 1 < tracks; ++j) {
            const size_t k = j + 1;
            // Bands join neighbouring bars only: a block held by bars 0 and 2 but not by 1 gets no
            // band at all.
            if (!held_on(block, j) || !held_on(block, k))  // a gap where a sequence lacks it
                continue;
            const double bottom = bar_bottom(frame, int(j)), top = frame.track_top[k];
            if (thin) {
                out.band_points.emplace_back(frame.x((low(block, j) + high(block, j)) / 2), bottom);
                out.band_points.emplace_back(frame.x((low(block, k) + high(block, k)) / 2), top);
            } else {
                // The side where the reference's first position goes, then the other.
                auto first_edge = [&](size_t t) { return frame.x(reverse_on(block, t) ? high(block, t) : low(block, t)); };
                auto last_edge = [&](size_t t) { return frame.x(reverse_on(block, t) ? low(block, t) : high(block, t)); };
                // Corners run round the shape: first edge down, across the next bar, last edge up.
                // When just one of the bars is reversed the two sides cross, which gives the twist
                // of an inversion.
                out.band_points.insert(out.band_points.end(), {{first_edge(j), bottom}, {first_edge(k), top},
                                                               {last_edge(k), top}, {last_edge(j), bottom}});
            }
            // Compares the two bars with each other and not with the reference, so two bars that
            // are both reversed are joined by a forward band.
            add(int(j), reverse_on(block, j) != reverse_on(block, k));
        }
    }

    // Differences inside blocks only while they are few for the width (a
    // mark then stands for those within 3 pixels of it); many would make
    // the bars a wall of marks again.
    for (auto& marks : out.differences) {
        // Decided per bar: a plot 800 pixels wide at scale 1 takes up to 100 marks, and with more
        // than that the bar shows none.
        if (double(marks.size()) > frame.plot.width() / (8 * scale)) {
            marks.clear();
            continue;
        }
        std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
        size_t kept = 0;
        for (size_t i = 0; i < marks.size(); ++i) {
            // Compared with the last mark kept, which does not move: at scale 1, marks at 10, 12
            // and 14 leave 10 and 14. The mark kept becomes "extra" if one merged into it was.
            if (kept > 0 && marks[i].x - marks[kept - 1].x < 3 * scale)
                marks[kept - 1].extra = marks[kept - 1].extra || marks[i].extra;
            else
                marks[kept++] = marks[i];
        }
        marks.resize(kept);
    }

    // Stretches of each bar in no MUM, by pixel: a pixel is marked when most
    // of what it shows is in no MUM, so that scattered differences (a base
    // here and there) leave the bar light and a missing stretch shows even
    // when it is under a pixel wide; neighbouring pixels make one stretch.
    out.gaps.resize(tracks);
    auto& bins = out.gap_bins;
    const double left = std::max(box.left(), frame.plot.left()), right = std::min(box.right(), frame.plot.right());
    // One bin per pixel column, and at least one, each gathering how much of its width lies in no
    // MUM.
    const auto bin_count = size_t(std::max(1.0, std::ceil(right - left)));
    for (size_t j = 0; j < tracks; ++j) {
        auto& marks = out.gaps[j];
        marks.clear();
        bins.assign(bin_count, 0.0);
        const auto& uncovered = data.uncovered[j];
        // Skips to the first stretch that reaches the view. This relies on make_map_data listing
        // the stretches in order and without overlap.
        auto it = std::lower_bound(uncovered.begin(), uncovered.end(), view.left(),
                                   [](const auto& gap, double at) { return double(gap.second) < at; });
        for (; it != uncovered.end() && double(it->first) <= view.right(); ++it) {
            const double a = std::max(frame.x(double(it->first)), left) - left;
            const double b = std::min(frame.x(double(it->second)), right) - left;
            // Adds the part of each pixel that the stretch covers: from 2.25 to 4.5 adds 0.75 to
            // pixel 2, 1 to pixel 3 and 0.5 to pixel 4. Several short stretches in one pixel add
            // up.
            for (auto bin = size_t(std::max(a, 0.0)); bin < bin_count && double(bin) < b; ++bin)
                bins[bin] += std::min(b, double(bin) + 1) - std::max(a, double(bin));
        }
        const double last = std::min(right, frame.x(double(data.lengths[j]))) - left;
        for (size_t bin = 0; bin < bin_count; ++bin) {
            // The bar's last pixel counts only the part the sequence reaches.
            const double shown = std::clamp(last - double(bin), 0.0, 1.0);
            // Measured against the part of the pixel the sequence fills: where the bar ends 0.4
            // into a pixel, 0.2 uncovered is enough to mark it.
            if (shown <= 0 || bins[bin] < 0.5 * shown)
                continue;
            const double a = left + double(bin), b = left + double(bin) + shown;
            // The stretch before ends where this pixel begins, so it is lengthened instead of
            // starting a new one.
            if (!marks.empty() && marks.back().second >= a)
                marks.back().second = b;
            else
                marks.emplace_back(a, b);
        }
    }
}

// Gives the MUM under the pixel, or none. A dot plot looks for the nearest within the tolerance;
// tracks take the longest that is hit. Every MUM is tested on its own, not the joined blocks, so
// the answer doesn't depend on how they were drawn.
std::optional<size_t> mum_at(const map_data& data, const map_frame& frame, QPointF pixel, double tolerance)
{
    const mum_table& table = *data.table;
    if (!frame.plot.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(pixel))
        return std::nullopt;
    if (data.kind == map_kind::dot_plot) {
        std::optional<size_t> found;
        double best = tolerance;
        for (auto it = data.order.rbegin(); it != data.order.rend(); ++it) {
            const size_t m = *it;
            const double length = table.lengths[m];
            if (!mum_held(data, m, 1))
                continue;
            const double r = double(mum_begin(data, m, 0)), q = double(mum_begin(data, m, 1));
            const bool reverse = mum_reverse(data, m, 1);
            const QPointF a(frame.x(r), frame.y(reverse ? q + length : q));
            const QPointF b(frame.x(r + length), frame.y(reverse ? q : q + length));
            const double distance = distance_to_segment(pixel, a, b);
            // The first hit may lie exactly at the tolerance; after that only a strictly nearer
            // one replaces it. As the longest come first, a tie goes to the longer MUM.
            if (distance <= best && (!found || distance < best)) {
                best = distance;
                found = m;
            }
        }
        return found;
    }
    const int count = table.file_count;
    for (auto it = data.order.rbegin(); it != data.order.rend(); ++it) {
        const size_t m = *it;
        const double length = table.lengths[m];
        // The pixels of the MUM's first and last reference base on bar j, so `first` lies to the
        // right of `last` where it is drawn reversed.
        auto edges = [&](int j) {
            const double begin = double(mum_begin(data, m, j));
            const double first = frame.x(mum_reverse(data, m, j) ? begin + length : begin);
            const double last = frame.x(mum_reverse(data, m, j) ? begin : begin + length);
            return std::pair{first, last};
        };
        for (int j = 0; j < count; ++j) {
            if (!mum_held(data, m, j))
                continue;
            const double top = frame.track_top[size_t(j)], bottom = top + frame.bar_height;
            const auto [first, last] = edges(j);
            if (pixel.y() >= top - tolerance && pixel.y() <= bottom + tolerance
                && pixel.x() >= std::min(first, last) - tolerance && pixel.x() <= std::max(first, last) + tolerance)
                return m;
            if (j + 1 < count && mum_held(data, m, j + 1) && pixel.y() > bottom
                && pixel.y() < frame.track_top[size_t(j) + 1]) {
                // How far down between the two bars the pixel is, used to slide both edges: with
                // bars at 110 and 210, y 135 gives 0.25, and an edge going from 40 to 80 is at 50
                // there.
                const double t = (pixel.y() - bottom) / (frame.track_top[size_t(j) + 1] - bottom);
                const auto [next_first, next_last] = edges(j + 1);
                const double a = first + t * (next_first - first), b = last + t * (next_last - last);
                // The edges of a twisted band swap sides on the way down, so the smaller and
                // larger are sorted out at this height.
                if (pixel.x() >= std::min(a, b) - tolerance && pixel.x() <= std::max(a, b) + tolerance)
                    return m;
            }
        }
    }
    return std::nullopt;
}

std::vector<map_tick> axis_ticks(double first, double last, double pixels, double spacing)
{
    std::vector<map_tick> ticks;
    // Written as negated comparisons so that a NaN is turned down as well.
    if (!(pixels > 0) || !(last > first))
        return ticks;
    // The step is the smallest of 1, 2, 5 or 10 times a power of ten that keeps ticks `spacing`
    // pixels apart. For 10,000 positions on 800 pixels at a spacing of 100, 1,250 are wanted and
    // the step is 2,000. It never goes below 1, as there is nothing between two bases.
    const double wanted = (last - first) * spacing / pixels;
    const double power = std::pow(10.0, std::floor(std::log10(std::max(wanted, 1.0))));
    double step = 10 * power;
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= wanted) {
            step = factor * power;
            break;
        }
    // Starts at the first multiple of the step inside the range. The small allowance keeps a last
    // tick that rounding has pushed just past the end.
    for (double position = std::ceil(first / step) * step; position <= last + step * 1e-9; position += step) {
        QString label;
        if (position == 0) {
            label = QStringLiteral("0");
        } else {
            const double unit = position >= 1e6 ? 1e6 : position >= 1e3 ? 1e3 : 1;
            // Enough decimals to tell neighbouring ticks apart: a step of 200,000 in Mb needs 1,
            // one of 50,000 needs 2. Taking off 1e-9 keeps a logarithm that is a hair above a
            // whole number from adding a decimal.
            const int decimals = std::max(0, int(std::ceil(std::log10(unit / step) - 1e-9)));
            label = QString::number(position / unit, 'f', decimals);
            // Zeros are cut only after a decimal point, so 1.50 becomes 1.5 while 10 stays 10.
            if (label.contains(QLatin1Char('.'))) {
                while (label.endsWith(QLatin1Char('0')))
                    label.chop(1);
                if (label.endsWith(QLatin1Char('.')))
                    label.chop(1);
            }
            label += unit == 1e6 ? QStringLiteral(" Mb") : unit == 1e3 ? QStringLiteral(" kb") : QStringLiteral(" bp");
        }
        ticks.push_back({position, label});
    }
    return ticks;
}

QString length_text(int64_t length)
{
    return grouped(length) + QStringLiteral(" bp");
}

// Takes the pixel edges of records lying side by side, one more than there are records. With edges
// 0, 50, 52, 53, 100 and a gap of 5, the two narrow records become one run 50-53, record 3 is
// shaded as alternate, and no line is drawn.
record_marks mark_records(const std::vector<double>& edges, double min_gap)
{
    record_marks marks;
    if (edges.size() < 2)
        return marks;
    const size_t count = edges.size() - 1;
    auto narrow = [&](size_t r) { return edges[r + 1] - edges[r] < min_gap; };
    for (size_t r = 0; r < count; ++r) {
        // A line needs a wide record on both sides; next to a run the change of shade already
        // shows the border.
        if (r > 0 && !narrow(r - 1) && !narrow(r))
            marks.lines.push_back(edges[r]);
        if (!narrow(r)) {
            // Parity goes by the record's own index, narrow ones included, so a record keeps its
            // shade when zooming changes which ones are narrow.
            if (r % 2 == 1)
                marks.alternate.emplace_back(edges[r], edges[r + 1]);
        } else if (r > 0 && narrow(r - 1)) {
            // The record before was narrow too, so it has opened or extended a run and runs can't
            // be empty here.
            marks.runs.back().second = edges[r + 1];
        } else {
            marks.runs.emplace_back(edges[r], edges[r + 1]);
        }
    }
    return marks;
}

// Greedy by weight: the heaviest label is placed first and lighter ones are dropped if they would
// come too close to one already kept. Equal weights keep the order of the wishes.
std::vector<placed_label> place_labels(const std::vector<label_wish>& wishes, double low, double high, double gap)
{
    std::vector<size_t> by_weight(wishes.size());
    std::iota(by_weight.begin(), by_weight.end(), size_t(0));
    std::stable_sort(by_weight.begin(), by_weight.end(),
                     [&](size_t a, size_t b) { return wishes[a].weight > wishes[b].weight; });
    std::vector<placed_label> kept;  // in order along the axis
    for (size_t w : by_weight) {
        const label_wish& wish = wishes[w];
        // A label longer than the axis can't be placed; leaving it out also keeps the bounds of
        // the clamp below in order.
        if (wish.extent > high - low)
            continue;
        // Moved inwards so that it doesn't stick out: an extent of 20 wished at 3 on an axis from
        // 0 is centred at 10.
        const double centre = std::clamp(wish.centre, low + wish.extent / 2, high - wish.extent / 2);
        auto next = std::lower_bound(kept.begin(), kept.end(), centre,
                                     [](const placed_label& label, double at) { return label.centre < at; });
        auto clear_of = [&](const placed_label& other) {
            return std::abs(other.centre - centre) >= (wishes[other.wish].extent + wish.extent) / 2 + gap;
        };
        // The kept labels are in order and clear of each other, so checking the nearest on either
        // side is enough. Extents of 40 and 20 with a gap of 4 need centres 34 apart.
        if ((next != kept.end() && !clear_of(*next)) || (next != kept.begin() && !clear_of(*std::prev(next))))
            continue;
        // Inserting before `next` keeps the list sorted, which the binary search for the following
        // wish depends on.
        kept.insert(next, {w, centre});
    }
    return kept;
}

// Returns the index of the first item of each row. Widths 50, 60 and 40 in 150 with a gap of 22
// fill 132 with the first two, and the third would reach 194, so the rows start at 0 and 2.
std::vector<size_t> flow_rows(const std::vector<double>& widths, double width, double gap)
{
    std::vector<size_t> rows;
    double x = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        // The first item of a row is taken without a test of its width, so one wider than the row
        // still gets a place, on a row to itself.
        if (rows.empty() || x + gap + widths[i] > width) {
            rows.push_back(i);
            x = widths[i];
        } else {
            x += gap + widths[i];
        }
    }
    return rows;
}
