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
    bool shown;          // not lying under MUMs held by more sequences
    double bases;        // in its MUMs, on the reference
};

// Where two MUMs of a block meet on a bar.
struct block_meet {
    uint32_t block;
    uint32_t bar;
    map_primitives::difference mark;
};

// Pixels of a bar showing one kind of stretch (in no MUM, or held by so many).
struct run_mark {
    double a;
    double b;
    size_t kind;
};

struct shape_scratch {
    size_t tracks = 0;
    std::vector<run_mark> runs, forced;  // while marking a bar: by pixel, and long stretches
    std::vector<track_block> blocks;
    std::vector<block_meet> meets;
    std::vector<block_bar> bars;
    std::vector<double> between;   // per bar, while joining: the bases between two MUMs
    std::vector<QPointF> clipped;  // for cutting bands to the picture
    std::vector<double> bins;      // per pixel of the plot and kind of stretch: the part it shows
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
    shared.clear();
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

// Whether MUM m continues `bars`: held by the same sequences, on each of them
// on the same strand and within `join` positions of its end in its direction.
bool continues(const map_data& data, size_t m, double length, std::span<const block_bar> bars, double join)
{
    for (size_t j = 0; j < bars.size(); ++j) {
        const bool held = mum_held(data, m, int(j));
        if (held != (bars[j].strand < 2))
            return false;
        if (!held)
            continue;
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
void extend_block(const map_data& data, const map_frame& frame, size_t m, size_t b, shape_scratch& scratch)
{
    track_block& block = scratch.blocks[b];
    const double length = data.table->lengths[m];
    const std::span<block_bar> bars = bars_of(scratch, block);
    double fewest = std::numeric_limits<double>::max();
    for (size_t j = 0; j < bars.size(); ++j) {
        if (bars[j].strand > 1)
            continue;
        const double begin = double(mum_begin(data, m, int(j)));
        scratch.between[j] = bars[j].strand ? bars[j].low - (begin + length) : begin - bars[j].high;
        fewest = std::min(fewest, scratch.between[j]);
    }
    for (size_t j = 0; j < bars.size(); ++j) {
        if (bars[j].strand > 1)
            continue;
        const double begin = double(mum_begin(data, m, int(j)));
        const double meet = bars[j].strand ? (begin + length + bars[j].low) / 2 : (begin + bars[j].high) / 2;
        if (meet >= frame.view.left() && meet <= frame.view.right())
            scratch.meets.push_back({uint32_t(b), uint32_t(j), {frame.x(meet), scratch.between[j] > fewest}});
        bars[j].low = std::min(bars[j].low, begin);
        bars[j].high = std::max(bars[j].high, begin + length);
    }
    if (length > data.table->lengths[block.longest])
        block.longest = uint32_t(m);
    block.bases += length;
}

void open_block(const map_data& data, size_t m, shape_scratch& scratch)
{
    const double length = data.table->lengths[m];
    const double reference = double(mum_begin(data, m, 0));
    scratch.blocks.push_back({uint32_t(m), uint32_t(scratch.bars.size()), true, length});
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
void join_blocks(const map_data& data, const map_frame& frame, double scale, shape_scratch& scratch)
{
    const double join = 3 * scale / (frame.plot.width() / frame.view.width());
    scratch.blocks.clear();
    scratch.bars.clear();
    scratch.meets.clear();
    scratch.between.resize(scratch.tracks);
    // Blocks of several holder sets run side by side with MUMs held by some (-k).
    const size_t open_limit = data.fewest_holders < int(scratch.tracks) ? 64 : 8;
    size_t open_from = 0;  // blocks before it are closed
    for (uint32_t m : data.along) {
        const double length = data.table->lengths[m];
        const double reference = double(mum_begin(data, m, 0));
        // Blocks left far behind on the reference take no more MUMs.
        while (open_from < scratch.blocks.size()
               && (bars_of(scratch, scratch.blocks[open_from])[0].high + join < reference
                   || scratch.blocks.size() - open_from > open_limit))
            ++open_from;
        size_t joined = scratch.blocks.size();
        for (size_t b = scratch.blocks.size(); b-- > open_from;)
            if (continues(data, m, length, bars_of(scratch, scratch.blocks[b]), join)) {
                joined = b;
                break;
            }
        if (joined < scratch.blocks.size())
            extend_block(data, frame, m, joined, scratch);
        else
            open_block(data, m, scratch);
    }
}

// Bases of [low, high) on bar j covered by a MUM held by more than `holders`
// sequences: neither in no MUM nor where the most widely held MUM has at most that many.
double held_by_more(const map_data& data, size_t j, double low, double high, int holders)
{
    // Bases of [low, high) in the sorted, disjoint `stretches` that `counts`.
    auto overlap = [&](const auto& stretches, auto span, auto counts) {
        double bases = 0;
        auto it = std::lower_bound(stretches.begin(), stretches.end(), low,
                                   [&](const auto& stretch, double at) { return double(span(stretch).second) <= at; });
        for (; it != stretches.end() && double(span(*it).first) < high; ++it)
            if (counts(*it))
                bases += std::min(high, double(span(*it).second)) - std::max(low, double(span(*it).first));
        return bases;
    };
    const double in_no_mum = overlap(data.uncovered[j], [](const auto& gap) { return gap; }, [](const auto&) { return true; });
    const double held_by_fewer = overlap(
        data.partly_shared[j], [](const shared_stretch& stretch) { return std::pair{stretch.begin, stretch.end}; },
        [&](const shared_stretch& stretch) { return stretch.holders <= holders; });
    return (high - low) - in_no_mum - held_by_fewer;
}

// With MUMs held by some (-k), a block of fewer holders mostly lying where
// MUMs of more holders cover its first sequence adds nothing the bands of
// those do not show (a difference in one sequence within what others share):
// it is not drawn, so that bands and bar shades tell the same.
void hide_shadowed_blocks(const map_data& data, shape_scratch& scratch)
{
    for (track_block& block : scratch.blocks) {
        const std::span<block_bar> bars = bars_of(scratch, block);
        int holders = 0;
        size_t first = bars.size();
        for (size_t j = 0; j < bars.size(); ++j)
            if (bars[j].strand < 2) {
                ++holders;
                first = std::min(first, j);
            }
        if (holders < int(bars.size()) && first < bars.size()) {
            const block_bar& bar = bars[first];
            block.shown = held_by_more(data, first, bar.low, bar.high, holders) < 0.5 * (bar.high - bar.low);
        }
    }
}

// The blocks from the shortest to the longest on the reference, and the
// differences of those shown.
void order_blocks(shape_scratch& scratch, std::vector<std::vector<map_primitives::difference>>& differences)
{
    for (const block_meet& meet : scratch.meets)
        if (scratch.blocks[meet.block].shown)
            differences[meet.bar].push_back(meet.mark);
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
               bool thin, bool widened)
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
        out.bands.push_back(
            {mum, first, drawn, pair, reverse, thin, first_side, uint32_t(out.band_sides.size() - first_side), widened});
    } else {
        out.band_points.resize(first);
        out.band_sides.resize(first_side);
    }
}

// A block's edges on one bar in pixels, the first where the reference's first
// position goes, spread around their middle to `least` pixels apart; true
// when spread.
bool band_edges(const map_frame& frame, const block_bar& bar, double least, double& first, double& last)
{
    first = frame.x(bar.strand == 1 ? bar.high : bar.low);
    last = frame.x(bar.strand == 1 ? bar.low : bar.high);
    if (std::abs(last - first) >= least)
        return false;
    const double middle = (first + last) / 2, half = (bar.strand == 1 ? -least : least) / 2;
    first = middle - half;
    last = middle + half;
    return true;
}

// A sequence alone: its block on its bar.
bool add_band_on_bar(const map_frame& frame, std::span<const block_bar> bars, bool thin, double least,
                     std::vector<QPointF>& points)
{
    const double top = frame.track_top[0], bottom = top + frame.bar_height;
    double a, b;
    const bool widened = band_edges(frame, bars[0], least, a, b);
    if (thin) {
        points.emplace_back((a + b) / 2, top);
        points.emplace_back((a + b) / 2, bottom);
    } else {
        points.insert(points.end(), {{a, top}, {a, bottom}, {b, bottom}, {b, top}});
    }
    return widened;
}

// The band of a block between bar j and bar j + 1: down the side where the
// reference's first position goes, back up the other.
bool add_band_between(const map_frame& frame, std::span<const block_bar> bars, size_t j, bool thin, double least,
                      std::vector<QPointF>& points)
{
    const size_t k = j + 1;
    const double bottom = frame.track_top[j] + frame.bar_height, top = frame.track_top[k];
    if (thin) {
        points.emplace_back(frame.x((bars[j].low + bars[j].high) / 2), bottom);
        points.emplace_back(frame.x((bars[k].low + bars[k].high) / 2), top);
        return false;
    }
    double first_j, last_j, first_k, last_k;
    const bool widened_j = band_edges(frame, bars[j], least, first_j, last_j);
    const bool widened_k = band_edges(frame, bars[k], least, first_k, last_k);
    points.insert(points.end(), {{first_j, bottom}, {first_k, top}, {last_k, top}, {last_j, bottom}});
    return widened_j || widened_k;
}

// The bands of one block in view: on the bar of a sequence alone, else
// between each two neighbouring bars that both hold it. A long block is
// drawn at least `least` pixels wide, so that a small rearrangement shows.
void add_block_bands(const map_frame& frame, std::span<const block_bar> bars, const track_block& block, double least,
                     map_primitives& out, shape_scratch& scratch)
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
    // Long in its MUMs, not only in its span: MUMs a few kb apart join at full view.
    const bool long_block = block.bases >= double(marked_length);
    const uint32_t mum = block.longest;
    const bool thin = !long_block && widest * (frame.plot.width() / frame.view.width()) < 1;
    if (!long_block)
        least = 0;
    const QRectF box = clip_box(frame);
    if (bars.size() == 1) {
        const bool widened = add_band_on_bar(frame, bars, thin, least, out.band_points);
        push_band(out, scratch, box, mum, -1, false, thin, widened);
        return;
    }
    for (size_t j = 0; j + 1 < bars.size(); ++j) {
        if (bars[j].strand > 1 || bars[j + 1].strand > 1)  // a gap where a sequence lacks it
            continue;
        const bool widened = add_band_between(frame, bars, j, thin, least, out.band_points);
        push_band(out, scratch, box, mum, int(j), (bars[j].strand == 1) != (bars[j + 1].strand == 1), thin, widened);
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

// The marks by pixel and those of long stretches (both in order along the
// bar) as one list, marks of a kind closer than a unit joined.
void join_marks(shape_scratch& scratch, double unit)
{
    auto by_start = [](const run_mark& x, const run_mark& y) { return x.a < y.a; };
    std::sort(scratch.forced.begin(), scratch.forced.end(), by_start);  // widened near the bar's end, out of order
    const size_t by_pixel = scratch.runs.size();
    scratch.runs.insert(scratch.runs.end(), scratch.forced.begin(), scratch.forced.end());
    std::inplace_merge(scratch.runs.begin(), scratch.runs.begin() + std::ptrdiff_t(by_pixel), scratch.runs.end(), by_start);
    size_t kept = 0;
    for (size_t r = 0; r < scratch.runs.size(); ++r) {
        const run_mark run = scratch.runs[r];
        run_mark* last = kept > 0 ? &scratch.runs[kept - 1] : nullptr;
        if (last && last->kind == run.kind && run.a - last->b < unit - 1e-9)
            last->b = std::max(last->b, run.b);
        else
            scratch.runs[kept++] = run;
    }
    scratch.runs.resize(kept);
}

// Marks of one kind of stretch on a bar: where they lie, how many kinds
// there are (each stretch one of them), and whether long ones are marked
// at any size.
struct stretch_kinds {
    size_t count;
    bool long_ones_marked;
};

// The pixels of bar j (in units of about `scale` pixels) that show
// mostly stretches of `stretches`, by the kind most of them are, so that
// scattered differences (a base here and there) leave the bar light and a
// missing stretch shows even under a pixel; then, when asked, each stretch of
// marked_length or more at least a unit wide. Marks of a kind closer than a
// unit are joined. `span` gives a stretch's [begin, end) and its kind.
template <typename Stretch, typename Span>
void mark_stretches(const map_data& data, const map_frame& frame, size_t j, double scale,
                    const std::vector<Stretch>& stretches, stretch_kinds kinds, Span span, shape_scratch& scratch)
{
    const QRectF& view = frame.view;
    const QRectF box = clip_box(frame);
    const double left = std::max(box.left(), frame.plot.left()), right = std::min(box.right(), frame.plot.right());
    // A whole number of units across the plot, so that a picture `scale`
    // times larger has the same units, each `scale` pixels wide.
    const auto bin_count = size_t(std::max(1.0, std::round((right - left) / scale)));
    const double unit = (right - left) / double(bin_count);
    std::vector<double>& bins = scratch.bins;  // bin b, kind k at b * kinds.count + k
    bins.assign(bin_count * kinds.count, 0.0);
    scratch.runs.clear();
    scratch.forced.clear();
    const double end = std::min(right, frame.x(double(data.lengths[j]))) - left;
    auto it = std::lower_bound(stretches.begin(), stretches.end(), view.left(),
                               [&](const Stretch& stretch, double at) { return double(span(stretch).end) < at; });
    for (; it != stretches.end() && double(span(*it).begin) <= view.right(); ++it) {
        const auto [begin, finish, kind] = span(*it);
        const double a = std::max(frame.x(double(begin)), left) - left;
        const double b = std::min(frame.x(double(finish)), right) - left;
        for (auto bin = size_t(std::max(a, 0.0) / unit); bin < bin_count && double(bin) * unit < b; ++bin)
            bins[bin * kinds.count + kind] += std::min(b, double(bin) * unit + unit) - std::max(a, double(bin) * unit);
        if (kinds.long_ones_marked && finish - begin >= marked_length) {
            // At least a unit wide around its middle, inside the bar.
            const double middle = std::clamp((a + b) / 2, unit / 2, std::max(end - unit / 2, unit / 2));
            scratch.forced.push_back({left + std::min(a, middle - unit / 2), left + std::max(b, middle + unit / 2), kind});
        }
    }
    for (size_t bin = 0; bin < bin_count; ++bin) {
        // The bar's last pixel counts only the part the sequence reaches.
        const double low = double(bin) * unit;
        const double shown = std::clamp(end - low, 0.0, unit);
        const double* counts = bins.data() + bin * kinds.count;
        double total = 0;
        size_t kind = 0;
        for (size_t k = 0; k < kinds.count; ++k) {
            total += counts[k];
            if (counts[k] >= counts[kind])
                kind = k;
        }
        if (shown <= 0 || total < 0.5 * shown)
            continue;
        const double a = left + low, b = left + low + shown;
        if (!scratch.runs.empty() && scratch.runs.back().kind == kind && scratch.runs.back().b >= a)
            scratch.runs.back().b = b;
        else
            scratch.runs.push_back({a, b, kind});
    }
    if (!scratch.forced.empty())
        join_marks(scratch, unit);
}

struct stretch_span {
    int64_t begin;
    int64_t end;
    size_t kind;
};

void mark_gaps_on_bar(const map_data& data, const map_frame& frame, size_t j, double scale, shape_scratch& scratch,
                      std::vector<std::pair<double, double>>& marks)
{
    mark_stretches(data, frame, j, scale, data.uncovered[j], {1, true},
                   [](const std::pair<int64_t, int64_t>& gap) { return stretch_span{gap.first, gap.second, 0}; }, scratch);
    marks.clear();
    for (const run_mark& run : scratch.runs)
        marks.emplace_back(run.a, run.b);
}

// With -k: the stretches of bar j held by fewer than all, by their count.
void mark_shared_on_bar(const map_data& data, const map_frame& frame, size_t j, double scale, shape_scratch& scratch,
                        std::vector<map_primitives::shared_mark>& marks)
{
    marks.clear();
    const int fewest = data.fewest_holders, all = data.table->file_count;
    if (fewest >= all || j >= data.partly_shared.size())
        return;
    mark_stretches(data, frame, j, scale, data.partly_shared[j], {size_t(all - fewest), true},
                   [&](const shared_stretch& stretch) {
                       return stretch_span{stretch.begin, stretch.end, size_t(stretch.holders - fewest)};
                   },
                   scratch);
    for (const run_mark& run : scratch.runs)
        marks.push_back({run.a, run.b, int32_t(run.kind) + fewest});
}

void collect_tracks(const map_data& data, const map_frame& frame, map_primitives& out, double scale)
{
    shape_scratch& scratch = *out.scratch;
    scratch.tracks = size_t(data.table->file_count);
    out.differences.resize(scratch.tracks);
    join_blocks(data, frame, scale, scratch);
    if (data.fewest_holders < data.table->file_count)
        hide_shadowed_blocks(data, scratch);
    order_blocks(scratch, out.differences);
    for (const track_block& block : scratch.blocks)
        if (block.shown)
            add_block_bands(frame, bars_of(scratch, block), block, min_band_width * scale, out, scratch);
    thin_differences(out.differences, frame.plot.width(), scale);
    out.gaps.resize(scratch.tracks);
    out.shared.resize(scratch.tracks);
    for (size_t j = 0; j < scratch.tracks; ++j) {
        mark_shared_on_bar(data, frame, j, scale, scratch, out.shared[j]);
        mark_gaps_on_bar(data, frame, j, scale, scratch, out.gaps[j]);
    }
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
