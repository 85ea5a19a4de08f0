/*
 * Turns the positions of the map into pixels and a pixel back into a MUM. layout_map fixes the
 * plot and the bars first, and the painting and mum_at both read that same frame, so a hit test
 * agrees with the picture only while both are given the same one. Axis ticks, record marks, label
 * placing and legend rows are plain calculations on numbers that keep no state between calls. Hit
 * testing narrows the MUMs by binary search over the sorted index lists of map_data, then tests
 * the geometry of those left.
 */
#include "map_geometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kavo::map {

namespace {

// Projects p on the line through a and b and clamps the foot to the segment, so beyond an end the
// distance is to that end. When a and b coincide, t stays 0 and the distance is to a, which avoids
// a division by zero.
double distance_to_segment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// The topmost of two MUMs drawn: the longer, else the later.
bool above(const mum_table& table, size_t a, size_t b)
{
    // Equal lengths are settled by index, so two different MUMs are never tied, and a MUM is not
    // above itself.
    return table.lengths[a] != table.lengths[b] ? table.lengths[a] > table.lengths[b] : a > b;
}

// MUMs whose begin along the reference lies near the pixel's column: those
// found by binary search in data.along.
std::optional<size_t> dot_plot_mum_at(const map_data& data, const map_frame& frame, QPointF pixel, double tolerance)
{
    const mum_table& table = *data.table;
    std::optional<size_t> found;
    double best = tolerance;
    // The tolerance in pixels becomes a distance in positions by the view's scale. The 1 added to
    // the upper end below is there because the range of mums_in excludes its end.
    const double at = frame.position_at_x(pixel.x()), slack = tolerance * frame.view.width() / frame.plot.width();
    const auto [first, last] = mums_in(data, data.along, 0, at - slack, at + slack + 1);
    for (size_t i = first; i < last; ++i) {
        const size_t m = data.along[i];
        const double length = table.lengths[m];
        if (!mum_held(data, m, 1))
            continue;
        // A reverse MUM falls from left to right, so its q ends are swapped: with r 100, q 500 and
        // length 50 it runs from (100, 550) to (150, 500), a forward one from (100, 500) to (150,
        // 550).
        const double r = double(mum_begin(data, m, 0)), q = double(mum_begin(data, m, 1));
        const bool reverse = mum_reverse(data, m, 1);
        const QPointF a(frame.x(r), frame.y(reverse ? q + length : q));
        const QPointF b(frame.x(r + length), frame.y(reverse ? q : q + length));
        const double distance = distance_to_segment(pixel, a, b);
        // The nearest line wins here, and length decides only between equal distances. As best
        // starts at the tolerance, a first MUM exactly that far away still counts.
        if (distance <= best && (!found || distance < best || above(table, m, *found))) {
            best = distance;
            found = m;
        }
    }
    return found;
}

// Whether MUM m is drawn under `pixel` on bar j or on its band down to bar j + 1.
bool on_track(const map_data& data, const map_frame& frame, size_t m, int j, QPointF pixel, double tolerance)
{
    const double length = data.table->lengths[m];
    const int count = int(frame.track_top.size());
    // Gives the pixels where the MUM starts and ends in its own direction, so on a reversed bar
    // first lies right of last. Joining first to first and last to last between two bars then
    // gives the crossed shape of a band between opposite strands.
    auto edges = [&](int t) {
        const double begin = double(mum_begin(data, m, t));
        const double first = frame.x(mum_reverse(data, m, t) ? begin + length : begin);
        const double last = frame.x(mum_reverse(data, m, t) ? begin : begin + length);
        return std::pair{first, last};
    };
    const double top = frame.track_top[size_t(j)], bottom = top + frame.bar_height;
    const auto [first, last] = edges(j);
    if (pixel.y() >= top - tolerance && pixel.y() <= bottom + tolerance
        && pixel.x() >= std::min(first, last) - tolerance && pixel.x() <= std::max(first, last) + tolerance)
        return true;
    if (j + 1 < count && mum_held(data, m, j + 1) && pixel.y() > bottom && pixel.y() < frame.track_top[size_t(j) + 1]) {
        // t is how far down the band the pixel lies, and the band's sides are interpolated to that
        // height. With the bar's bottom at 110, the next top at 210 and the pixel at 135, t is
        // 0.25, and a side going from x 40 to 80 is at 50. The test above ensures that the divisor
        // is positive.
        const double t = (pixel.y() - bottom) / (frame.track_top[size_t(j) + 1] - bottom);
        const auto [next_first, next_last] = edges(j + 1);
        const double a = first + t * (next_first - first), b = last + t * (next_last - last);
        if (pixel.x() >= std::min(a, b) - tolerance && pixel.x() <= std::max(a, b) + tolerance)
            return true;
    }
    return false;
}

}  // namespace

double picture_scale(QSize size)
{
    // The smaller ratio decides: 2400 x 1200 gives min(2, 1.33), so 1.33, and anything smaller
    // than the base size stays at 1.
    return std::max(1.0, std::min(size.width() / 1200.0, size.height() / 900.0));
}

map_frame layout_map(const map_data& data, QSize size, const QRectF& view, double legend_width)
{
    // Everything but the names' width keeps the defaults of map_room: no header, no record names,
    // scale 1.
    map_room room;
    room.legend_width = legend_width;
    return layout_map(data, size, view, room);
}

map_frame layout_map(const map_data& data, QSize size, const QRectF& view, const map_room& room)
{
    map_frame frame;
    frame.kind = data.kind;
    frame.view = view;
    const double s = room.scale;
    // A picture without width or height is laid out as one pixel, and the plot below is kept at
    // least one pixel each way, because map_frame divides by the plot's size.
    const double width = std::max(size.width(), 1), height = std::max(size.height(), 1);
    double left, right = 30 * s, top, bottom;
    if (data.kind == map_kind::dot_plot) {
        left = 78 * s, top = room.header + 14 * s + room.top_names, bottom = 52 * s;
        right = std::max(right, room.right_names);
    } else {
        // The names get at most 0.4 of the width: 180 at scale 1 needs 196 of a 1200 wide picture,
        // well under the limit of 480. The inner max keeps the upper bound from falling below 24
        // in a picture narrower than 60, as std::clamp needs its bounds in order.
        left = std::clamp(room.legend_width + 16 * s, 24.0, std::max(24.0, 0.4 * width));
        top = room.header + 12 * s, bottom = 40 * s;
    }
    frame.plot = QRectF(left, top, std::max(width - left - right, 1.0), std::max(height - top - bottom, 1.0));
    if (data.kind == map_kind::tracks) {
        const size_t count = data.lengths.size();
        // Bars take a fifth of their share of the height, held between 3 and 10 scaled pixels,
        // which leaves the rest to the bands between them.
        frame.bar_height = count ? std::clamp(0.2 * frame.plot.height() / double(count), 3.0 * s, 10.0 * s) : 0;
        // The first bar starts at the plot's top and the last ends at its bottom: three bars of 10
        // in a plot 510 high start 0, 250 and 500 below its top. A single bar is centred, since
        // count - 1 would be a zero divisor.
        for (size_t j = 0; j < count; ++j)
            frame.track_top.push_back(count == 1 ? frame.plot.center().y() - frame.bar_height / 2
                                                 : frame.plot.top() + double(j) * (frame.plot.height() - frame.bar_height)
                                                                          / double(count - 1));
    }
    return frame;
}

std::vector<map_tick> axis_ticks(double first, double last, double pixels, double spacing)
{
    std::vector<map_tick> ticks;
    // Written as negated comparisons so that NaN also ends here, with no ticks.
    if (!(pixels > 0) || !(last > first))
        return ticks;
    // The least step that keeps ticks `spacing` apart, rounded up to 1, 2, 5 or 10 times its power
    // of ten. For 3,000,000 positions over 1000 pixels at 80, wanted is 240,000 and power 100,000;
    // 200,000 is too small, so the step is 500,000. A step is never below one position.
    const double wanted = (last - first) * spacing / pixels;
    const double power = std::pow(10.0, std::floor(std::log10(std::max(wanted, 1.0))));
    double step = 10 * power;
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= wanted) {
            step = factor * power;
            break;
        }
    // Starts at the first multiple of the step not before `first`. The small allowance keeps a
    // tick at `last` that rounding in the repeated addition pushed just past it.
    for (double position = std::ceil(first / step) * step; position <= last + step * 1e-9; position += step) {
        QString label;
        if (position == 0) {
            label = QStringLiteral("0");
        } else {
            const double unit = position >= 1e6 ? 1e6 : position >= 1e3 ? 1e3 : 1;
            // As many decimals as the step needs in this unit: steps of 500,000 in Mb give
            // log10(2), rounded up to 1, hence "1.5". The 1e-9 keeps an exact power of ten from
            // gaining a decimal through rounding.
            const int decimals = std::max(0, int(std::ceil(std::log10(unit / step) - 1e-9)));
            label = QString::number(position / unit, 'f', decimals);
            // Zeros are stripped only after a decimal point, so "1.0" becomes "1" while "500"
            // stays whole.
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

record_marks mark_records(const std::vector<double>& edges, double min_gap)
{
    record_marks marks;
    if (edges.size() < 2)
        return marks;
    const size_t count = edges.size() - 1;
    // Edges 0, 10, 12, 14, 30 with a gap of 4 make records 1 and 2 narrow: they form one run from
    // 10 to 14, record 3 is shaded as an alternate, and no boundary gets a line.
    auto narrow = [&](size_t r) { return edges[r + 1] - edges[r] < min_gap; };
    for (size_t r = 0; r < count; ++r) {
        if (r > 0 && !narrow(r - 1) && !narrow(r))
            marks.lines.push_back(edges[r]);
        if (!narrow(r)) {
            if (r % 2 == 1)
                marks.alternate.emplace_back(edges[r], edges[r + 1]);
        } else if (r > 0 && narrow(r - 1)) {
            // The record before was narrow too and so opened or extended a run, which means runs
            // is not empty here.
            marks.runs.back().second = edges[r + 1];
        } else {
            marks.runs.emplace_back(edges[r], edges[r + 1]);
        }
    }
    return marks;
}

void records_in_view(const map_data& data, int j, double first, double last, double pixels_per_position,
                     std::vector<uint32_t>& records, std::vector<double>& edges)
{
    // Both vectors are emptied first, so a caller can reuse them, and they stay empty on an early
    // return.
    records.clear();
    edges.clear();
    // A table made by hand may describe fewer sequences than it has columns.
    if (size_t(j) >= data.records.size() || size_t(j) >= data.table->sequences.size())
        return;
    const record_placement& placement = data.records[size_t(j)];
    const auto& all = data.table->sequences[size_t(j)].records;
    for (uint32_t r : placement.order) {
        if (r >= all.size())
            continue;
        const double begin = double(placement.offsets[r]), end = begin + double(all[r].length);
        // Records that merely touch an end of the range are kept.
        if (end < first || begin > last)
            continue;
        // Records lie end to end in placement.order, so one edge serves two neighbours and edges
        // holds one more entry than records. Edges are not cut to the view: the first may be
        // negative and the last beyond the axis.
        if (edges.empty())
            edges.push_back((begin - first) * pixels_per_position);
        records.push_back(r);
        edges.push_back((end - first) * pixels_per_position);
    }
}

std::vector<placed_label> place_labels(const std::vector<label_wish>& wishes, double low, double high, double gap)
{
    std::vector<size_t> by_weight(wishes.size());
    std::iota(by_weight.begin(), by_weight.end(), size_t(0));
    // The stable sort lets the earlier of two equally weighted wishes go first.
    std::stable_sort(by_weight.begin(), by_weight.end(),
                     [&](size_t a, size_t b) { return wishes[a].weight > wishes[b].weight; });
    std::vector<placed_label> kept;  // in order along the axis
    for (size_t w : by_weight) {
        const label_wish& wish = wishes[w];
        // A label longer than the whole range is dropped, which also keeps the clamp's bounds
        // below in order.
        if (wish.extent > high - low)
            continue;
        const double centre = std::clamp(wish.centre, low + wish.extent / 2, high - wish.extent / 2);
        // kept is sorted by centre and its labels are already clear of each other, so only the two
        // neighbours of the new centre need checking. Extents of 40 and 20 with a gap of 8 need
        // centres 38 apart.
        auto next = std::lower_bound(kept.begin(), kept.end(), centre,
                                     [](const placed_label& label, double at) { return label.centre < at; });
        auto clear_of = [&](const placed_label& other) {
            return std::abs(other.centre - centre) >= (wishes[other.wish].extent + wish.extent) / 2 + gap;
        };
        if ((next != kept.end() && !clear_of(*next)) || (next != kept.begin() && !clear_of(*std::prev(next))))
            continue;
        kept.insert(next, {w, centre});
    }
    return kept;
}

std::vector<size_t> flow_rows(const std::vector<double>& widths, double width, double gap)
{
    std::vector<size_t> rows;
    double x = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        // x is the right edge of the row so far. Widths 60, 50 and 40 in 120 with a gap of 10 give
        // rows starting at 0 and 2, since 60 + 10 + 50 just fits. An item wider than the row still
        // gets a row of its own.
        if (rows.empty() || x + gap + widths[i] > width) {
            rows.push_back(i);
            x = widths[i];
        } else {
            x += gap + widths[i];
        }
    }
    return rows;
}

std::optional<size_t> mum_at(const map_data& data, const map_frame& frame, QPointF pixel, double tolerance)
{
    if (!frame.plot.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(pixel))
        return std::nullopt;
    if (data.kind == map_kind::dot_plot)
        return dot_plot_mum_at(data, frame, pixel, tolerance);
    // Only MUMs beginning near the pointer on the bar above it or below it
    // can be drawn there: those of the indexes by position, by binary search.
    const int count = data.table->file_count;
    const double at = frame.position_at_x(pixel.x());
    const double slack = tolerance * frame.view.width() / frame.plot.width() + 1;
    std::optional<size_t> found;
    // `sorted` must be ordered by begin on bar j, or the binary search fails.
    auto look = [&](const std::vector<uint32_t>& sorted, int j) {
        const auto [first, last] = mums_in(data, sorted, j, at - slack, at + slack);
        for (size_t i = first; i < last; ++i) {
            const uint32_t m = sorted[i];
            // Cheap test before the geometry: only a MUM above the one found can replace it. It
            // also drops a MUM met again through a second list.
            if (found && !above(*data.table, m, *found))
                continue;
            // A MUM listed for bar j may be under the pixel on the band coming down from bar j -
            // 1, on bar j, or on the band below it, so both bars are tried as the upper one.
            for (int t = std::max(j - 1, 0); t <= j && t < count; ++t)
                if (mum_held(data, m, t) && on_track(data, frame, m, t, pixel, tolerance)) {
                    found = m;
                    break;
                }
        }
    };
    for (int j = 0; j < count && size_t(j) < frame.track_top.size(); ++j) {
        const double top = frame.track_top[size_t(j)];
        // A bar answers for itself and the space down to the next bar, the last one for its own
        // height only. Near a boundary the tolerance lets two bars look, and `found` carries over
        // between them.
        const double next = size_t(j) + 1 < frame.track_top.size() ? frame.track_top[size_t(j) + 1] : top + frame.bar_height;
        if (pixel.y() < top - tolerance || pixel.y() > next + tolerance)
            continue;
        if (size_t(j) < data.alone.size())
            look(data.alone[size_t(j)], j);
        for (int side = 0; side < 2; ++side) {
            // Pair j - 1 (bars j - 1 and j) by its lower bar, pair j by its upper one, and the next bar's.
            for (int p : {j - 1, j}) {
                if (p < 0 || size_t(p) >= data.pairs.size())
                    continue;
                const pair_index& index = data.pairs[size_t(p)];
                // Each list goes with the bar it is sorted on: by_lower of pair p with bar p + 1,
                // by_upper with bar p.
                look(side ? index.by_lower : index.by_upper, side ? p + 1 : p);
                look(side ? index.anchors_by_lower : index.anchors_by_upper, side ? p + 1 : p);
            }
        }
        if (size_t(j + 1) < data.alone.size())
            look(data.alone[size_t(j) + 1], j + 1);
    }
    return found;
}

}  // namespace kavo::map
