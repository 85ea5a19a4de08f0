#include "mum_map_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace {

int32_t start_of(const mum_table& table, size_t m, int j)
{
    return table.starts[m * size_t(table.file_count) + size_t(j)];
}

}  // namespace

// A pixel per position is as close as anything is worth.
QRectF fit_view(const map_data& data, QRectF view)
{
    const QRectF full = full_view(data);
    auto clamp_axis = [](double start, double size, double full_start, double full_size) {
        const double wanted = std::clamp(size, std::min(16.0, full_size), full_size);
        start = std::clamp(start + (size - wanted) / 2, full_start, full_start + full_size - wanted);
        size = wanted;
        return std::pair{start, size};
    };
    const auto [left, width] = clamp_axis(view.left(), view.width(), full.left(), full.width());
    if (data.kind == map_kind::tracks)
        return QRectF(left, full.top(), width, full.height());
    const auto [top, height] = clamp_axis(view.top(), view.height(), full.top(), full.height());
    return QRectF(left, top, width, height);
}

namespace {

// Cuts a line to `box` (Liang and Barsky); false when nothing of it is inside.
bool clip_line(QLineF& line, const QRectF& box)
{
    double t0 = 0, t1 = 1;
    const double dx = line.dx(), dy = line.dy();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {line.x1() - box.left(), box.right() - line.x1(), line.y1() - box.top(),
                         box.bottom() - line.y1()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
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
        scratch.assign(points.begin() + std::ptrdiff_t(first), points.end());
        points.resize(first);
        const size_t count = scratch.size();
        if (count == 0)
            return;
        auto inside = [&](const QPointF& p) { return keep_above ? p.x() >= bound : p.x() <= bound; };
        auto crossing = [&](const QPointF& a, const QPointF& b) {
            const double t = (bound - a.x()) / (b.x() - a.x());
            return QPointF(bound, a.y() + t * (b.y() - a.y()));
        };
        for (size_t i = 0; i < count; ++i) {
            const QPointF& current = scratch[i];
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
    cut(left, true);
    cut(right, false);
}

double distance_to_segment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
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

map_data make_map_data(const mum_table& table)
{
    map_data data;
    data.table = &table;
    data.kind = table.file_count == 2 ? map_kind::dot_plot : map_kind::tracks;
    const int count = std::max(table.file_count, 0);
    data.lengths.assign(size_t(count), 1);
    data.record_offsets.resize(size_t(count));
    for (int j = 0; j < count && size_t(j) < table.sequences.size(); ++j) {
        const mum_sequence& sequence = table.sequences[size_t(j)];
        data.lengths[size_t(j)] = std::max<int64_t>(sequence.length, 1);
        int64_t offset = 0;
        for (const mum_record& record : sequence.records) {
            data.record_offsets[size_t(j)].push_back(offset);
            offset += record.length;
        }
    }
    // A table without its sequences (made by hand) still shows every MUM.
    for (size_t m = 0; m < table.size(); ++m)
        for (int j = 0; j < count; ++j)
            if (mum_held(data, m, j))
                data.lengths[size_t(j)] = std::max(data.lengths[size_t(j)], mum_begin(data, m, j) + table.lengths[m]);
    data.order.resize(table.size());
    std::iota(data.order.begin(), data.order.end(), 0u);
    std::stable_sort(data.order.begin(), data.order.end(),
                     [&](uint32_t a, uint32_t b) { return table.lengths[a] < table.lengths[b]; });
    return data;
}

int64_t mum_begin(const map_data& data, size_t m, int j)
{
    const mum_table& table = *data.table;
    int64_t begin = std::abs(int64_t(start_of(table, m, j))) - 1;
    if (!table.records.empty()) {
        const auto& offsets = data.record_offsets[size_t(j)];
        const int32_t record = table.records[m * size_t(table.file_count) + size_t(j)];
        if (record >= 0 && size_t(record) < offsets.size())
            begin += offsets[size_t(record)];
    }
    return begin;
}

bool mum_held(const map_data& data, size_t m, int j)
{
    return start_of(*data.table, m, j) != 0;
}

bool mum_reverse(const map_data& data, size_t m, int j)
{
    return start_of(*data.table, m, j) < 0;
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

map_frame layout_map(const map_data& data, QSize size, const QRectF& view, double legend_width)
{
    map_frame frame;
    frame.kind = data.kind;
    frame.view = view;
    const double width = std::max(size.width(), 1), height = std::max(size.height(), 1);
    double left, right = 30, top, bottom;
    if (data.kind == map_kind::dot_plot) {
        left = 78, top = 14, bottom = 52;
    } else {
        left = std::clamp(legend_width + 16, 24.0, std::max(24.0, 0.4 * width)), top = 12, bottom = 40;
    }
    frame.plot = QRectF(left, top, std::max(width - left - right, 1.0), std::max(height - top - bottom, 1.0));
    if (data.kind == map_kind::tracks) {
        const size_t count = data.lengths.size();
        frame.bar_height = count ? std::clamp(0.2 * frame.plot.height() / double(count), 3.0, 10.0) : 0;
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
    QRectF zoomed(x - (x - view.left()) / factor, y - (y - view.top()) / factor, view.width() / factor,
                  view.height() / factor);
    return fit_view(data, zoomed);
}

QRectF view_of_rectangle(const map_data& data, const map_frame& frame, const QRectF& rectangle)
{
    const QRectF r = rectangle.normalized();
    const double left = frame.position_at_x(r.left()), right = frame.position_at_x(r.right());
    const double low = frame.position_at_y(r.bottom()), high = frame.position_at_y(r.top());
    return fit_view(data, QRectF(left, low, right - left, high - low));
}

QRectF pan_view(const map_data& data, const map_frame& frame, QPointF pixels)
{
    const QRectF& view = frame.view;
    const double dx = -pixels.x() * view.width() / frame.plot.width();
    const double dy = pixels.y() * view.height() / frame.plot.height();
    return fit_view(data, view.translated(dx, data.kind == map_kind::dot_plot ? dy : 0));
}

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
}

size_t map_primitives::size() const
{
    return lines[0].size() + lines[1].size() + points[0].size() + points[1].size() + bands.size();
}

void collect_primitives(const map_data& data, const map_frame& frame, map_primitives& out)
{
    out.clear();
    const mum_table& table = *data.table;
    const QRectF& view = frame.view;
    const double x_scale = frame.plot.width() / view.width();
    const QRectF box = frame.plot.adjusted(-2, -2, 2, 2);

    if (data.kind == map_kind::dot_plot) {
        const double y_scale = frame.plot.height() / view.height();
        for (size_t m = 0; m < table.size(); ++m) {
            if (!mum_held(data, m, 1))
                continue;
            const double length = table.lengths[m];
            const double r = double(mum_begin(data, m, 0)), q = double(mum_begin(data, m, 1));
            if (r + length < view.left() || r > view.right() || q + length < view.top() || q > view.bottom())
                continue;
            const int strand = mum_reverse(data, m, 1) ? 1 : 0;
            if (length * x_scale < 1 && length * y_scale < 1) {
                const QPointF middle(frame.x(r + length / 2), frame.y(q + length / 2));
                if (box.contains(middle)) {
                    out.points[strand].push_back(middle);
                    out.point_mums[strand].push_back(uint32_t(m));
                }
                continue;
            }
            QLineF line = strand ? QLineF(frame.x(r), frame.y(q + length), frame.x(r + length), frame.y(q))
                                 : QLineF(frame.x(r), frame.y(q), frame.x(r + length), frame.y(q + length));
            if (clip_line(line, box)) {
                out.lines[strand].push_back(line);
                out.line_mums[strand].push_back(uint32_t(m));
            }
        }
        return;
    }

    const int count = table.file_count;
    if (count < 1)
        return;
    for (uint32_t m : data.order) {
        const double length = table.lengths[m];
        double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
        bool reverse = false;
        for (int j = 0; j < count; ++j) {
            if (!mum_held(data, m, j))
                continue;
            const double begin = double(mum_begin(data, m, j));
            low = std::min(low, begin);
            high = std::max(high, begin + length);
            reverse = reverse || mum_reverse(data, m, j);
        }
        if (high < view.left() || low > view.right())
            continue;
        const bool thin = length * x_scale < 1;
        // One band per run lo .. hi of adjacent bars holding the MUM (all of them when all hold it).
        for (int lo = 0, hi = 0; lo < count; lo = hi + 1) {
            if (!mum_held(data, m, lo)) {
                hi = lo;
                continue;
            }
            for (hi = lo; hi + 1 < count && mum_held(data, m, hi + 1);)
                ++hi;
            const auto first = uint32_t(out.band_points.size());
            // Down the side where the reference's first position goes, then up the other.
            for (int j = lo; j <= hi; ++j) {
                const double begin = double(mum_begin(data, m, j));
                const double edge = thin ? begin + length / 2 : mum_reverse(data, m, j) ? begin + length : begin;
                if (j > lo || lo == hi)
                    out.band_points.emplace_back(frame.x(edge), frame.track_top[size_t(j)]);
                if (j < hi || lo == hi)
                    out.band_points.emplace_back(frame.x(edge), bar_bottom(frame, j));
            }
            if (!thin) {
                for (int j = hi; j >= lo; --j) {
                    const double begin = double(mum_begin(data, m, j));
                    const double edge = mum_reverse(data, m, j) ? begin : begin + length;
                    if (j < hi || lo == hi)
                        out.band_points.emplace_back(frame.x(edge), bar_bottom(frame, j));
                    if (j > lo || lo == hi)
                        out.band_points.emplace_back(frame.x(edge), frame.track_top[size_t(j)]);
                }
            }
            clip_x(out.band_points, first, box.left(), box.right(), !thin, out.scratch);
            const auto drawn = uint32_t(out.band_points.size() - first);
            if (drawn >= 2)
                out.bands.push_back({m, first, drawn, reverse, thin});
            else
                out.band_points.resize(first);
        }
    }
}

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
            if (!mum_held(data, m, 1))
                continue;
            const double length = table.lengths[m];
            const double r = double(mum_begin(data, m, 0)), q = double(mum_begin(data, m, 1));
            const bool reverse = mum_reverse(data, m, 1);
            const QPointF a(frame.x(r), frame.y(reverse ? q + length : q));
            const QPointF b(frame.x(r + length), frame.y(reverse ? q : q + length));
            const double distance = distance_to_segment(pixel, a, b);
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
            if (j + 1 < count && mum_held(data, m, j + 1) && pixel.y() > bottom && pixel.y() < frame.track_top[size_t(j) + 1]) {
                const double t = (pixel.y() - bottom) / (frame.track_top[size_t(j) + 1] - bottom);
                const auto [next_first, next_last] = edges(j + 1);
                const double a = first + t * (next_first - first), b = last + t * (next_last - last);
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
    if (!(pixels > 0) || !(last > first))
        return ticks;
    const double wanted = (last - first) * spacing / pixels;
    const double power = std::pow(10.0, std::floor(std::log10(std::max(wanted, 1.0))));
    double step = 10 * power;
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= wanted) {
            step = factor * power;
            break;
        }
    for (double position = std::ceil(first / step) * step; position <= last + step * 1e-9; position += step) {
        QString label;
        if (position == 0) {
            label = QStringLiteral("0");
        } else {
            const double unit = position >= 1e6 ? 1e6 : position >= 1e3 ? 1e3 : 1;
            const int decimals = std::max(0, int(std::ceil(std::log10(unit / step) - 1e-9)));
            label = QString::number(position / unit, 'f', decimals);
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
    QString digits = QString::number(length);
    for (qsizetype at = digits.size() - 3; at > (length < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits + QStringLiteral(" bp");
}
