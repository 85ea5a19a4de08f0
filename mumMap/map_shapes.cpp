#include "map_shapes.h"

#include "map_chains.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <array>
#include <span>
#include <utility>

namespace kavo::map {

// A block's stretch on one bar.
struct block_bar {
    double low;      // positions it spans, as drawn
    double high;
    uint8_t strand;  // 0 forward, 1 reverse, 2 not held
};

// A chain to draw between bar `pair` and the next.
struct drawn_chain {
    pair_chain chain;
    int pair;
    bool faded;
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
    std::vector<drawn_chain> drawn;      // chains in view, then drawn from the shortest
    std::vector<std::pair<int64_t, uint32_t>> gathered;  // MUMs in view of a pair, by begin on the upper bar
    std::vector<pair_chain> items, chains;
    std::vector<uint32_t> last;    // per chain joined for the picture: its last MUM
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
    identity.clear();
    anchors_not_drawn = 0;
    finest_level = -2;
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

// Keeps the band whose points were just added to out.band_points, cut to the
// picture, with its sides from bar to bar when wide; drops it when nothing is left.
void push_band(map_primitives& out, shape_scratch& scratch, const QRectF& box, uint32_t mum, int pair, bool reverse,
               bool thin, bool widened, bool faded = false)
{
    const auto first = uint32_t(out.band_points.size() - (thin ? 2 : 4));
    const auto first_side = uint32_t(out.band_sides.size());
    if (!thin && !faded && pair >= 0) {
        const QPointF* corner = out.band_points.data() + first;
        for (QLineF side : {QLineF(corner[0], corner[1]), QLineF(corner[3], corner[2])})
            if (clip_line(side, box))
                out.band_sides.push_back(side);
    }
    clip_x(out.band_points, first, box.left(), box.right(), !thin, scratch.clipped);
    const auto drawn = uint32_t(out.band_points.size() - first);
    if (drawn >= 2) {
        out.bands.push_back(
            {mum, first, drawn, pair, reverse, thin, first_side, uint32_t(out.band_sides.size() - first_side), widened, faded});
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
    // bars[0] is bar j, bars[1] the next.
    const size_t k = 1;
    const size_t t = j;
    j = 0;
    const double bottom = frame.track_top[t] + frame.bar_height, top = frame.track_top[t + 1];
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


// Bars of a chain: the upper one and the next, each with its strand as drawn.
std::array<block_bar, 2> chain_bars(const pair_chain& chain)
{
    const auto upper = uint8_t(chain.upper_reverse), lower = uint8_t(chain.upper_reverse != chain.reverse);
    return {block_bar{double(chain.low[0]), double(chain.high[0]), upper},
            block_bar{double(chain.low[1]), double(chain.high[1]), lower}};
}

// The band of one chain between bar `pair` and the next. A long chain is
// drawn at least `least` pixels wide, so that a small rearrangement shows;
// an anchor never is, and has no sides.
void add_chain_band(const map_frame& frame, const drawn_chain& drawn, double least, map_primitives& out,
                    shape_scratch& scratch)
{
    const std::array<block_bar, 2> bars = chain_bars(drawn.chain);
    const double widest = std::max(bars[0].high - bars[0].low, bars[1].high - bars[1].low);
    // Long in its MUMs, not only in its span: MUMs a few kb apart join at full view.
    const bool long_block = !drawn.faded && drawn.chain.bases >= marked_length;
    const bool thin = !long_block && widest * (frame.plot.width() / frame.view.width()) < 1;
    const bool widened = add_band_between(frame, bars, size_t(drawn.pair), thin, long_block ? least : 0, out.band_points);
    push_band(out, scratch, clip_box(frame), drawn.chain.longest, drawn.pair, drawn.chain.reverse, thin, widened,
              drawn.faded);
}

// Per pair: where the sequences differ where two MUMs of a chain meet,
// marked on both bars when in view; bold on a bar whose sequence holds more
// bases between the two than another sequence holding both does.
void mark_meet(const map_data& data, const map_frame& frame, int pair, uint32_t before, uint32_t after,
               const pair_chain& chain, const pair_chain& next, map_primitives& out)
{
    const mum_table& table = *data.table;
    auto between = [&](int s) {
        const int64_t a = mum_begin(data, before, s), b = mum_begin(data, after, s);
        return mum_reverse(data, after, s) ? a - (b + table.lengths[after]) : b - (a + table.lengths[before]);
    };
    int64_t fewest = std::numeric_limits<int64_t>::max();
    for (int s = 0; s < table.file_count; ++s)
        if (mum_held(data, before, s) && mum_held(data, after, s))
            fewest = std::min(fewest, between(s));
    const std::array<block_bar, 2> bars = chain_bars(chain);
    for (int side = 0; side < 2; ++side) {
        const bool reverse = bars[size_t(side)].strand == 1;
        const double meet = reverse ? (double(next.high[side]) + double(chain.low[side])) / 2
                                    : (double(next.low[side]) + double(chain.high[side])) / 2;
        if (meet >= frame.view.left() && meet <= frame.view.right())
            out.differences[size_t(pair + side)].push_back({frame.x(meet), between(pair + side) > fewest});
    }
}

// The MUMs of pair p with a begin on either bar within [from, to), joined
// into chains for the picture at `join`, with their differences.
void join_for_picture(const map_data& data, const map_frame& frame, int p, double from, double to, int64_t join,
                      map_primitives& out, shape_scratch& scratch)
{
    const pair_index& index = data.pairs[size_t(p)];
    scratch.gathered.clear();
    const auto [a, b] = mums_in(data, index.by_upper, p, from, to);
    for (size_t i = a; i < b; ++i)
        scratch.gathered.emplace_back(mum_begin(data, index.by_upper[i], p), index.by_upper[i]);
    const auto [c, d] = mums_in(data, index.by_lower, p + 1, from, to);
    for (size_t i = c; i < d; ++i)
        scratch.gathered.emplace_back(mum_begin(data, index.by_lower[i], p), index.by_lower[i]);
    std::sort(scratch.gathered.begin(), scratch.gathered.end());
    scratch.gathered.erase(std::unique(scratch.gathered.begin(), scratch.gathered.end()), scratch.gathered.end());
    scratch.items.clear();
    for (const auto& entry : scratch.gathered)
        scratch.items.push_back(chain_of_mum(data, entry.second, p));
    scratch.last.clear();
    join_chains(
        scratch.items.size(), [&](size_t i) -> const pair_chain& { return scratch.items[i]; }, join, scratch.chains,
        [&](const pair_chain& chain, const pair_chain& next, size_t grown, bool opened) {
            if (opened) {
                scratch.last.push_back(next.longest);
                return;
            }
            // A MUM lying over the chain (held by fewer, with -k) meets nothing.
            const uint32_t before = std::exchange(scratch.last[grown], next.longest);
            if (next.low[0] >= chain.high[0])
                mark_meet(data, frame, p, before, next.longest, chain, next, out);
        },
        data.table->lengths.data());
    for (const pair_chain& chain : scratch.chains)
        scratch.drawn.push_back({chain, p, false});
}

// The chains of pair p's level in view: from the first whose reach gets
// into [from, to), while they begin before its end.
void level_in_view(const chain_level& level, int p, double from, double to, shape_scratch& scratch)
{
    auto it = std::lower_bound(level.reach.begin(), level.reach.end(), from,
                               [](int64_t reach, double at) { return double(reach) < at; });
    for (auto i = size_t(it - level.reach.begin()); i < level.chains.size(); ++i) {
        const pair_chain& chain = level.chains[i];
        if (double(chain_left(chain)) > to)
            break;
        if (double(chain_right(chain)) >= from)
            scratch.drawn.push_back({chain, p, false});
    }
}

// Anchors of every pair in view, faded, joined at `join` as blocks are: a
// cluster of dozens of short MUMs in one place (related prophages, say) is one
// faded band, not dozens whose faint fills add up to a strong line. None when
// too many to draw (the legend says how many) or hidden.
void anchors_in_view(const map_data& data, double from, double to, int64_t join, bool hide, map_primitives& out,
                     shape_scratch& scratch)
{
    size_t count = 0;
    for (size_t p = 0; p < data.pairs.size(); ++p) {
        const auto [a, b] = mums_in(data, data.pairs[p].anchors_by_upper, int(p), from, to);
        const auto [c, d] = mums_in(data, data.pairs[p].anchors_by_lower, int(p) + 1, from, to);
        count += (b - a) + (d - c);
    }
    if (hide || count > 2 * anchors_per_picture) {
        out.anchors_not_drawn = count;
        return;
    }
    for (size_t p = 0; p < data.pairs.size(); ++p) {
        const pair_index& index = data.pairs[p];
        scratch.gathered.clear();
        const auto [a, b] = mums_in(data, index.anchors_by_upper, int(p), from, to);
        for (size_t i = a; i < b; ++i)
            scratch.gathered.emplace_back(mum_begin(data, index.anchors_by_upper[i], int(p)), index.anchors_by_upper[i]);
        const auto [c, d] = mums_in(data, index.anchors_by_lower, int(p) + 1, from, to);
        for (size_t i = c; i < d; ++i)
            scratch.gathered.emplace_back(mum_begin(data, index.anchors_by_lower[i], int(p)), index.anchors_by_lower[i]);
        std::sort(scratch.gathered.begin(), scratch.gathered.end());
        scratch.gathered.erase(std::unique(scratch.gathered.begin(), scratch.gathered.end()), scratch.gathered.end());
        scratch.items.clear();
        for (const auto& entry : scratch.gathered)
            scratch.items.push_back(chain_of_mum(data, entry.second, int(p)));
        join_chains(
            scratch.items.size(), [&](size_t i) -> const pair_chain& { return scratch.items[i]; }, join, scratch.chains,
            [](const pair_chain&, const pair_chain&, size_t, bool) {}, data.table->lengths.data());
        for (const pair_chain& chain : scratch.chains)
            scratch.drawn.push_back({chain, int(p), true});
    }
}

// The level of pair p drawn at `join`: the coarsest whose join is within it; -1 for none.
int level_for(const pair_index& index, double join)
{
    int chosen = -1;
    for (size_t l = 0; l < index.levels.size(); ++l)
        if (double(index.levels[l].join) <= join)
            chosen = int(l);
    return chosen;
}

// A sequence alone: its MUMs in view joined along it, each block on the bar.
void collect_single(const map_data& data, const map_frame& frame, double scale, map_primitives& out,
                    shape_scratch& scratch)
{
    const double join = 3 * scale / (frame.plot.width() / frame.view.width());
    const double least = min_band_width * scale;
    const mum_table& table = *data.table;
    const auto [a, b] = mums_in(data, data.along, 0, frame.view.left() - 2 * join, frame.view.right() + 2 * join);
    std::vector<std::pair<double, double>> blocks;  // [low, high), bases
    std::vector<double> bases;
    for (size_t i = a; i < b; ++i) {
        const uint32_t m = data.along[i];
        const double begin = double(mum_begin(data, m, 0)), end = begin + table.lengths[m];
        if (!blocks.empty() && begin <= blocks.back().second + join) {
            blocks.back().second = std::max(blocks.back().second, end);
            bases.back() += table.lengths[m];
        } else {
            blocks.emplace_back(begin, end);
            bases.push_back(table.lengths[m]);
        }
    }
    const QRectF box = clip_box(frame);
    for (size_t k = 0; k < blocks.size(); ++k) {
        const block_bar bar{blocks[k].first, blocks[k].second, 0};
        const bool long_block = bases[k] >= double(marked_length);
        const bool thin = !long_block && (bar.high - bar.low) * (frame.plot.width() / frame.view.width()) < 1;
        const bool widened = add_band_on_bar(frame, {&bar, 1}, thin, long_block ? least : 0, out.band_points);
        push_band(out, scratch, box, data.along[a], -1, false, thin, widened);
    }
}

// Differences inside blocks only while they are few for the width (a mark
// then stands for those within 3 pixels of it); many would make the bars a
// wall of marks again.
void thin_differences(std::vector<std::vector<map_primitives::difference>>& differences, double plot_width, double scale)
{
    for (auto& marks : differences) {
        // The same meeting seen from the pairs above and below the bar counts once.
        std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.x < b.x || (a.x == b.x && a.extra > b.extra); });
        marks.erase(std::unique(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.x == b.x; }),
                    marks.end());
        if (double(marks.size()) > plot_width / (8 * scale)) {
            marks.clear();
            continue;
        }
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

// The pixels of bar j (in units of about `scale` pixels) that show mostly
// stretches of `stretches`, by the kind most of them are, so that scattered
// differences (a base here and there) leave the bar light and a missing
// stretch shows even under a pixel; then, when asked, each long stretch (its
// index in `long_ones`) at least a unit wide. Marks of a kind closer than a
// unit are joined. `span` gives a stretch's [begin, end) and its kind. Units
// of many bins are summed from data.bins (`binned` per kind), so that the
// work is bounded by the pixels; smaller ones from the stretches in view.
template <typename Stretch, typename Span>
void mark_stretches(const map_data& data, const map_frame& frame, size_t j, double scale,
                    const std::vector<Stretch>& stretches, const std::vector<uint32_t>& long_ones, stretch_kinds kinds,
                    Span span, const std::vector<const std::vector<uint32_t>*>& binned, shape_scratch& scratch)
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
    const double positions_per_unit = unit * view.width() / frame.plot.width();
    const coverage_bins& summary = data.bins[j];
    if (positions_per_unit >= 4 * summary.width) {
        // Each unit's positions, the bins at its ends counted by the part inside.
        const auto count = int64_t(summary.uncovered.size());
        for (size_t u = 0; u < bin_count; ++u) {
            const double from = frame.position_at_x(left + double(u) * unit);
            const double to = frame.position_at_x(left + double(u + 1) * unit);
            const int64_t first = std::max<int64_t>(0, int64_t(from / summary.width));
            const int64_t last = std::min<int64_t>(count - 1, int64_t(to / summary.width));
            for (int64_t bin = first; bin <= last; ++bin) {
                const double low = double(bin) * summary.width;
                const double part = (std::min(to, low + summary.width) - std::max(from, low)) / summary.width;
                if (part <= 0)
                    continue;
                for (size_t k = 0; k < kinds.count; ++k)
                    if (binned[k] && !binned[k]->empty())
                        bins[u * kinds.count + k] += part * double((*binned[k])[size_t(bin)]) * unit / positions_per_unit;
            }
        }
    } else {
        auto it = std::lower_bound(stretches.begin(), stretches.end(), view.left(),
                                   [&](const Stretch& stretch, double at) { return double(span(stretch).end) < at; });
        for (; it != stretches.end() && double(span(*it).begin) <= view.right(); ++it) {
            const auto [begin, finish, kind] = span(*it);
            const double a = std::max(frame.x(double(begin)), left) - left;
            const double b = std::min(frame.x(double(finish)), right) - left;
            for (auto bin = size_t(std::max(a, 0.0) / unit); bin < bin_count && double(bin) * unit < b; ++bin)
                bins[bin * kinds.count + kind] += std::min(b, double(bin) * unit + unit) - std::max(a, double(bin) * unit);
        }
    }
    if (kinds.long_ones_marked) {
        auto it = std::lower_bound(long_ones.begin(), long_ones.end(), view.left(), [&](uint32_t s, double at) {
            return double(span(stretches[s]).end) < at;
        });
        for (; it != long_ones.end() && double(span(stretches[*it]).begin) <= view.right(); ++it) {
            const auto [begin, finish, kind] = span(stretches[*it]);
            const double a = std::max(frame.x(double(begin)), left) - left;
            const double b = std::min(frame.x(double(finish)), right) - left;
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

// The marks of sequence in no MUM on bar j, and per unit the share of its bases so.
void mark_gaps_on_bar(const map_data& data, const map_frame& frame, size_t j, double scale, shape_scratch& scratch,
                      std::vector<std::pair<double, double>>& marks, map_primitives::share_track& identity)
{
    mark_stretches(data, frame, j, scale, data.uncovered[j], data.long_uncovered[j], {1, true},
                   [](const std::pair<int64_t, int64_t>& gap) { return stretch_span{gap.first, gap.second, 0}; },
                   {&data.bins[j].uncovered}, scratch);
    marks.clear();
    for (const run_mark& run : scratch.runs)
        marks.emplace_back(run.a, run.b);
    // scratch.bins still holds the bases in no MUM per unit.
    const QRectF box = clip_box(frame);
    const double left = std::max(box.left(), frame.plot.left()), right = std::min(box.right(), frame.plot.right());
    const size_t units = scratch.bins.size();
    identity.left = left;
    identity.unit = units ? (right - left) / double(units) : 1;
    identity.shares.assign(units, 0);
    const double end = frame.x(double(data.lengths[j]));
    for (size_t u = 0; u < units; ++u) {
        const double shown = std::clamp(end - (left + double(u) * identity.unit), 0.0, identity.unit);
        identity.shares[u] = shown > 0 ? float(std::min(1.0, scratch.bins[u] / shown)) : 0.0F;
    }
}

// With -k: the stretches of bar j held by fewer than all, by their class.
void mark_shared_on_bar(const map_data& data, const map_frame& frame, size_t j, double scale, shape_scratch& scratch,
                        std::vector<map_primitives::shared_mark>& marks)
{
    marks.clear();
    const int fewest = data.fewest_holders, all = data.table->file_count;
    if (fewest >= all || j >= data.partly_shared.size())
        return;
    int least_most = all;  // the fewest holders counted as most
    while (least_most > 1 && class_of(least_most - 1, all) != holder_class::few)
        --least_most;
    mark_stretches(data, frame, j, scale, data.partly_shared[j], data.long_shared[j], {2, true},
                   [&](const shared_stretch& stretch) {
                       return stretch_span{stretch.begin, stretch.end,
                                           size_t(class_of(stretch.holders, all) == holder_class::most ? 0 : 1)};
                   },
                   {&data.bins[j].most, &data.bins[j].few}, scratch);
    for (const run_mark& run : scratch.runs)
        marks.push_back({run.a, run.b, run.kind == 0 ? least_most : fewest,
                         run.kind == 0 ? holder_class::most : holder_class::few});
}

void collect_tracks(const map_data& data, const map_frame& frame, map_primitives& out, const shape_options& options)
{
    shape_scratch& scratch = *out.scratch;
    const double scale = options.scale;
    scratch.tracks = size_t(data.table->file_count);
    out.differences.resize(scratch.tracks);
    scratch.drawn.clear();
    if (scratch.tracks == 1) {
        collect_single(data, frame, scale, out, scratch);
    } else {
        const double per_position = frame.plot.width() / frame.view.width();
        const double join = 3 * scale / per_position;
        // Beyond the view by more than a join and the clipping margin, so
        // that no chain cut short by the view ends inside the picture.
        const double from = frame.view.left() - 2 * join - 4 / per_position;
        const double to = frame.view.right() + 2 * join + 4 / per_position;
        int finest = std::numeric_limits<int>::max();
        for (size_t p = 0; p < data.pairs.size(); ++p) {
            const pair_index& index = data.pairs[p];
            const int level = level_for(index, join);
            bool one_by_one = options.detail == map_detail::mums || level < 0;
            if (options.detail == map_detail::automatic && !one_by_one) {
                const auto [a, b] = mums_in(data, index.by_upper, int(p), from, to);
                const auto [c, d] = mums_in(data, index.by_lower, int(p) + 1, from, to);
                one_by_one = (b - a) + (d - c) <= 2 * mums_joined_per_picture;
            }
            if (one_by_one) {
                join_for_picture(data, frame, int(p), from, to, int64_t(std::floor(join)), out, scratch);
                finest = std::min(finest, -1);
            } else {
                level_in_view(index.levels[size_t(level)], int(p), from, to, scratch);
                finest = std::min(finest, level);
            }
        }
        out.finest_level = data.pairs.empty() ? -2 : finest;
        const size_t chains = scratch.drawn.size();
        anchors_in_view(data, from, to, int64_t(std::floor(join)), options.hide_anchors, out, scratch);
        // Anchors under everything, then chains from the narrowest to the widest on either bar.
        std::rotate(scratch.drawn.begin(), scratch.drawn.begin() + std::ptrdiff_t(chains), scratch.drawn.end());
        const auto first_chain = scratch.drawn.begin() + std::ptrdiff_t(scratch.drawn.size() - chains);
        auto width = [](const pair_chain& chain) {
            return std::max(chain.high[0] - chain.low[0], chain.high[1] - chain.low[1]);
        };
        std::stable_sort(first_chain, scratch.drawn.end(),
                         [&](const drawn_chain& a, const drawn_chain& b) { return width(a.chain) < width(b.chain); });
        for (const drawn_chain& drawn : scratch.drawn)
            add_chain_band(frame, drawn, min_band_width * scale, out, scratch);
    }
    thin_differences(out.differences, frame.plot.width(), scale);
    out.gaps.resize(scratch.tracks);
    out.shared.resize(scratch.tracks);
    out.identity.resize(scratch.tracks);
    for (size_t j = 0; j < scratch.tracks; ++j) {
        mark_shared_on_bar(data, frame, j, scale, scratch, out.shared[j]);
        mark_gaps_on_bar(data, frame, j, scale, scratch, out.gaps[j], out.identity[j]);
    }
}

}  // namespace

void collect_primitives(const map_data& data, const map_frame& frame, map_primitives& out, const shape_options& options)
{
    out.clear();
    if (!out.scratch)
        out.scratch = std::make_unique<shape_scratch>();
    if (data.kind == map_kind::dot_plot)
        collect_dot_plot(data, frame, out);
    else if (data.table->file_count >= 1)
        collect_tracks(data, frame, out, options);
}

void collect_primitives(const map_data& data, const map_frame& frame, map_primitives& out, double scale)
{
    shape_options options;
    options.scale = scale;
    collect_primitives(data, frame, out, options);
}

}  // namespace kavo::map
