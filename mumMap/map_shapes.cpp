#include "map_shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace kavo::map {

// A block's stretch on one bar.
struct block_bar {
    double low;      // positions it spans, as drawn
    double high;
    uint8_t strand;  // 0 forward, 1 reverse, 2 not held
};

// MUMs that run on together, joined along the reference.
struct track_block {
    uint32_t longest;    // its longest MUM, which names it
    uint32_t first_bar;  // its stretches: bars[first_bar ..] of shape_scratch, one per bar
};

struct shape_scratch {
    size_t tracks = 0;
    std::vector<track_block> blocks;
    std::vector<block_bar> bars;
    std::vector<double> between;   // per bar, while joining: the bases between two MUMs
    std::vector<QPointF> clipped;  // for cutting bands to the picture
    std::vector<double> gap_bins;  // per pixel of the plot: the part in no MUM
};

map_primitives::map_primitives() : scratch(std::make_unique<shape_scratch>()) {}
map_primitives::map_primitives(map_primitives&&) noexcept = default;
map_primitives& map_primitives::operator=(map_primitives&&) noexcept = default;
map_primitives::~map_primitives() = default;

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

size_t map_primitives::size() const
{
    return lines[0].size() + lines[1].size() + points[0].size() + points[1].size() + bands.size();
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

// Slightly beyond the plot, so that nothing cut shows an edge inside it.
QRectF clip_box(const map_frame& frame)
{
    return frame.plot.adjusted(-2, -2, 2, 2);
}

void collect_dot_plot(const map_data& data, const map_frame& frame, map_primitives& out)
{
    const mum_table& table = *data.table;
    const QRectF& view = frame.view;
    const QRectF box = clip_box(frame);
    const double x_scale = frame.plot.width() / view.width(), y_scale = frame.plot.height() / view.height();
    for (size_t m = 0; m < table.size(); ++m) {
        const double length = table.lengths[m];
        if (!mum_held(data, m, 1))
            continue;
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
}

std::span<block_bar> bars_of(shape_scratch& scratch, const track_block& block)
{
    return {scratch.bars.data() + block.first_bar, scratch.tracks};
}

// Whether MUM m continues `bars` on every bar: held where they are, on the
// same strand, within `join` positions of their end in its direction.
bool continues(const map_data& data, size_t m, double length, std::span<const block_bar> bars, double join)
{
    for (size_t j = 0; j < bars.size(); ++j) {
        // MUMs held by some sequences only stay blocks of their own.
        if (!mum_held(data, m, int(j)) || bars[j].strand > 1)
            return false;
        const bool reverse = mum_reverse(data, m, int(j));
        const double begin = double(mum_begin(data, m, int(j)));
        const bool near = reverse ? std::abs(begin + length - bars[j].low) <= join
                                  : std::abs(begin - bars[j].high) <= join;
        if (reverse != bool(bars[j].strand) || !near)
            return false;
    }
    return true;
}

// Joins MUM m to `block`; where the two meet the sequences differ, and those
// with more bases between the two MUMs than others hold extra sequence there.
void extend_block(const map_data& data, const map_frame& frame, size_t m, track_block& block, shape_scratch& scratch,
                  std::vector<std::vector<map_primitives::difference>>& differences)
{
    const double length = data.table->lengths[m];
    const std::span<block_bar> bars = bars_of(scratch, block);
    double fewest = std::numeric_limits<double>::max();
    for (size_t j = 0; j < bars.size(); ++j) {
        const double begin = double(mum_begin(data, m, int(j)));
        scratch.between[j] = bars[j].strand ? bars[j].low - (begin + length) : begin - bars[j].high;
        fewest = std::min(fewest, scratch.between[j]);
    }
    for (size_t j = 0; j < bars.size(); ++j) {
        const double begin = double(mum_begin(data, m, int(j)));
        const double meet = bars[j].strand ? (begin + length + bars[j].low) / 2 : (begin + bars[j].high) / 2;
        if (meet >= frame.view.left() && meet <= frame.view.right())
            differences[j].push_back({frame.x(meet), scratch.between[j] > fewest});
        bars[j].low = std::min(bars[j].low, begin);
        bars[j].high = std::max(bars[j].high, begin + length);
    }
    if (length > data.table->lengths[block.longest])
        block.longest = uint32_t(m);
}

void open_block(const map_data& data, size_t m, shape_scratch& scratch)
{
    const double length = data.table->lengths[m];
    const double reference = double(mum_begin(data, m, 0));
    scratch.blocks.push_back({uint32_t(m), uint32_t(scratch.bars.size())});
    for (size_t j = 0; j < scratch.tracks; ++j) {
        const bool held = mum_held(data, m, int(j));
        const double begin = held ? double(mum_begin(data, m, int(j))) : reference;
        scratch.bars.push_back({begin, held ? begin + length : begin,
                                held ? uint8_t(mum_reverse(data, m, int(j))) : uint8_t(2)});
    }
}

// Blocks: MUMs taken along the reference, each joined to a recent block that
// it continues on every bar, within a few pixels and on the same strands.
// The blocks end up from the shortest to the longest on the reference.
void join_blocks(const map_data& data, const map_frame& frame, double scale, shape_scratch& scratch,
                 std::vector<std::vector<map_primitives::difference>>& differences)
{
    const double join = 3 * scale / (frame.plot.width() / frame.view.width());
    scratch.blocks.clear();
    scratch.bars.clear();
    scratch.between.resize(scratch.tracks);
    size_t open_from = 0;  // blocks before it are closed
    for (uint32_t m : data.along) {
        const double length = data.table->lengths[m];
        const double reference = double(mum_begin(data, m, 0));
        // Blocks left far behind on the reference take no more MUMs.
        while (open_from < scratch.blocks.size()
               && (bars_of(scratch, scratch.blocks[open_from])[0].high + join < reference
                   || scratch.blocks.size() - open_from > 8))
            ++open_from;
        size_t joined = scratch.blocks.size();
        for (size_t b = scratch.blocks.size(); b-- > open_from;)
            if (continues(data, m, length, bars_of(scratch, scratch.blocks[b]), join)) {
                joined = b;
                break;
            }
        if (joined < scratch.blocks.size())
            extend_block(data, frame, m, scratch.blocks[joined], scratch, differences);
        else
            open_block(data, m, scratch);
    }
    auto reference_width = [&](const track_block& block) {
        const block_bar& bar = bars_of(scratch, block)[0];
        return bar.high - bar.low;
    };
    std::stable_sort(scratch.blocks.begin(), scratch.blocks.end(),
                     [&](const track_block& a, const track_block& b) { return reference_width(a) < reference_width(b); });
}

// Keeps the band whose points were just added to out.band_points, cut to the
// picture, with its sides from bar to bar when wide; drops it when nothing is left.
void push_band(map_primitives& out, shape_scratch& scratch, const QRectF& box, uint32_t mum, int pair, bool reverse,
               bool thin)
{
    const auto first = uint32_t(out.band_points.size() - (thin ? 2 : 4));
    const auto first_side = uint32_t(out.band_sides.size());
    if (!thin && pair >= 0) {
        const QPointF* corner = out.band_points.data() + first;
        for (QLineF side : {QLineF(corner[0], corner[1]), QLineF(corner[3], corner[2])})
            if (clip_line(side, box))
                out.band_sides.push_back(side);
    }
    clip_x(out.band_points, first, box.left(), box.right(), !thin, scratch.clipped);
    const auto drawn = uint32_t(out.band_points.size() - first);
    if (drawn >= 2) {
        out.bands.push_back({mum, first, drawn, pair, reverse, thin, first_side, uint32_t(out.band_sides.size() - first_side)});
    } else {
        out.band_points.resize(first);
        out.band_sides.resize(first_side);
    }
}

// A sequence alone: its block on its bar.
void add_band_on_bar(const map_frame& frame, std::span<const block_bar> bars, bool thin, std::vector<QPointF>& points)
{
    const double top = frame.track_top[0], bottom = top + frame.bar_height;
    const double a = frame.x(bars[0].low), b = frame.x(bars[0].high);
    if (thin) {
        points.emplace_back((a + b) / 2, top);
        points.emplace_back((a + b) / 2, bottom);
    } else {
        points.insert(points.end(), {{a, top}, {a, bottom}, {b, bottom}, {b, top}});
    }
}

// The band of a block between bar j and bar j + 1: down the side where the
// reference's first position goes, back up the other.
void add_band_between(const map_frame& frame, std::span<const block_bar> bars, size_t j, bool thin,
                      std::vector<QPointF>& points)
{
    const size_t k = j + 1;
    const double bottom = frame.track_top[j] + frame.bar_height, top = frame.track_top[k];
    if (thin) {
        points.emplace_back(frame.x((bars[j].low + bars[j].high) / 2), bottom);
        points.emplace_back(frame.x((bars[k].low + bars[k].high) / 2), top);
        return;
    }
    auto first_edge = [&](size_t t) { return frame.x(bars[t].strand == 1 ? bars[t].high : bars[t].low); };
    auto last_edge = [&](size_t t) { return frame.x(bars[t].strand == 1 ? bars[t].low : bars[t].high); };
    points.insert(points.end(), {{first_edge(j), bottom}, {first_edge(k), top}, {last_edge(k), top}, {last_edge(j), bottom}});
}

// The bands of one block in view: on the bar of a sequence alone, else
// between each two neighbouring bars that both hold it.
void add_block_bands(const map_frame& frame, std::span<const block_bar> bars, uint32_t mum, map_primitives& out,
                     shape_scratch& scratch)
{
    double widest = 0, leftmost = std::numeric_limits<double>::max(), rightmost = std::numeric_limits<double>::lowest();
    for (const block_bar& bar : bars) {
        if (bar.strand > 1)
            continue;
        widest = std::max(widest, bar.high - bar.low);
        leftmost = std::min(leftmost, bar.low);
        rightmost = std::max(rightmost, bar.high);
    }
    if (rightmost < frame.view.left() || leftmost > frame.view.right())
        return;
    const bool thin = widest * (frame.plot.width() / frame.view.width()) < 1;
    const QRectF box = clip_box(frame);
    if (bars.size() == 1) {
        add_band_on_bar(frame, bars, thin, out.band_points);
        push_band(out, scratch, box, mum, -1, false, thin);
        return;
    }
    for (size_t j = 0; j + 1 < bars.size(); ++j) {
        if (bars[j].strand > 1 || bars[j + 1].strand > 1)  // a gap where a sequence lacks it
            continue;
        add_band_between(frame, bars, j, thin, out.band_points);
        push_band(out, scratch, box, mum, int(j), (bars[j].strand == 1) != (bars[j + 1].strand == 1), thin);
    }
}

// Differences inside blocks only while they are few for the width (a mark
// then stands for those within 3 pixels of it); many would make the bars a
// wall of marks again.
void thin_differences(std::vector<std::vector<map_primitives::difference>>& differences, double plot_width, double scale)
{
    for (auto& marks : differences) {
        if (double(marks.size()) > plot_width / (8 * scale)) {
            marks.clear();
            continue;
        }
        std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
        size_t kept = 0;
        for (size_t i = 0; i < marks.size(); ++i) {
            if (kept > 0 && marks[i].x - marks[kept - 1].x < 3 * scale)
                marks[kept - 1].extra = marks[kept - 1].extra || marks[i].extra;
            else
                marks[kept++] = marks[i];
        }
        marks.resize(kept);
    }
}

// Stretches of bar j in no MUM, by pixel: a pixel is marked when most of
// what it shows is in no MUM, so that scattered differences (a base here and
// there) leave the bar light and a missing stretch shows even when it is
// under a pixel wide; neighbouring pixels make one stretch.
void mark_gaps_on_bar(const map_data& data, const map_frame& frame, size_t j, std::vector<double>& bins,
                      std::vector<std::pair<double, double>>& marks)
{
    const QRectF& view = frame.view;
    const QRectF box = clip_box(frame);
    const double left = std::max(box.left(), frame.plot.left()), right = std::min(box.right(), frame.plot.right());
    const auto bin_count = size_t(std::max(1.0, std::ceil(right - left)));
    marks.clear();
    bins.assign(bin_count, 0.0);
    const auto& uncovered = data.uncovered[j];
    auto it = std::lower_bound(uncovered.begin(), uncovered.end(), view.left(),
                               [](const auto& gap, double at) { return double(gap.second) < at; });
    for (; it != uncovered.end() && double(it->first) <= view.right(); ++it) {
        const double a = std::max(frame.x(double(it->first)), left) - left;
        const double b = std::min(frame.x(double(it->second)), right) - left;
        for (auto bin = size_t(std::max(a, 0.0)); bin < bin_count && double(bin) < b; ++bin)
            bins[bin] += std::min(b, double(bin) + 1) - std::max(a, double(bin));
    }
    const double last = std::min(right, frame.x(double(data.lengths[j]))) - left;
    for (size_t bin = 0; bin < bin_count; ++bin) {
        // The bar's last pixel counts only the part the sequence reaches.
        const double shown = std::clamp(last - double(bin), 0.0, 1.0);
        if (shown <= 0 || bins[bin] < 0.5 * shown)
            continue;
        const double a = left + double(bin), b = left + double(bin) + shown;
        if (!marks.empty() && marks.back().second >= a)
            marks.back().second = b;
        else
            marks.emplace_back(a, b);
    }
}

void collect_tracks(const map_data& data, const map_frame& frame, map_primitives& out, double scale)
{
    shape_scratch& scratch = *out.scratch;
    scratch.tracks = size_t(data.table->file_count);
    out.differences.resize(scratch.tracks);
    join_blocks(data, frame, scale, scratch, out.differences);
    for (const track_block& block : scratch.blocks)
        add_block_bands(frame, bars_of(scratch, block), block.longest, out, scratch);
    thin_differences(out.differences, frame.plot.width(), scale);
    out.gaps.resize(scratch.tracks);
    for (size_t j = 0; j < scratch.tracks; ++j)
        mark_gaps_on_bar(data, frame, j, scratch.gap_bins, out.gaps[j]);
}

}  // namespace

void collect_primitives(const map_data& data, const map_frame& frame, map_primitives& out, double scale)
{
    out.clear();
    if (!out.scratch)
        out.scratch = std::make_unique<shape_scratch>();
    if (data.kind == map_kind::dot_plot)
        collect_dot_plot(data, frame, out);
    else if (data.table->file_count >= 1)
        collect_tracks(data, frame, out, scale);
}

}  // namespace kavo::map
