// The MUMs of one picture as plain drawing primitives, in pixels: segments
// and points of a dot plot; the blocks, bar stretches and difference marks
// of tracks. No painting here, so that every rule can be tested on small
// tables.
//
// Two sequences give a dot plot: the reference along x, the further sequence
// along y (upwards), each MUM a segment on its diagonal, a reverse-strand MUM
// on the anti-diagonal. Any other count gives tracks: one horizontal bar per
// sequence in the order of the result columns, MUMs that run on together
// joined into blocks, each block one band between each two neighbouring bars
// that hold it, crossed (and reverse-coloured) where its two occurrences lie
// on different strands; the bars show what no MUM covers and, with MUMs held
// by some sequences only (-k), how many sequences hold what covers them.
//
// A MUM held by some sequences only: no point in a dot plot whose further
// sequence lacks it; in tracks, joined only with MUMs of the same holders,
// a band over each run of adjacent bars that hold it, and a gap in the bars
// that do not.
#pragma once

#include "map_geometry.h"

#include <QLineF>
#include <QPointF>

#include <memory>
#include <utility>
#include <vector>

namespace kavo::map {

struct shape_scratch;  // working arrays of collect_primitives, kept between pictures

// Drawing primitives of one picture, reused from picture to picture so that
// painting allocates nothing per MUM once the vectors have grown.
struct map_primitives {
    // Dot plot, [0] forward and [1] reverse: segments, and MUMs shorter than a
    // pixel either way as points. *_mums name the MUM of each entry.
    std::vector<QLineF> lines[2];
    std::vector<QPointF> points[2];
    std::vector<uint32_t> line_mums[2];
    std::vector<uint32_t> point_mums[2];
    // Tracks: per pair of neighbouring bars, the MUMs both hold that run on
    // together (gaps of a few pixels at most, the same strands: a chain, see
    // map_chains.h) drawn as one block, so that a near-identical stretch
    // reads as one and what is not shared stands out. Anchors (map_data.h)
    // first and faded, joined as blocks are, then blocks from the shortest
    // to the longest; per block one band, a closed polygon of
    // band_points[first .. first+count) (crossed when the strands differ), or
    // an open line through the middles when the block is under a pixel
    // wide. A block of marked_length bases or more is drawn at least
    // min_band_width pixels (times the scale) wide on both bars.
    struct band {
        uint32_t mum;    // the block's longest MUM
        uint32_t first;
        uint32_t count;
        int pair;        // between bar pair and pair + 1; on the bar for a sequence alone
        bool reverse;    // the two occurrences on different strands
        bool thin;
        uint32_t first_side;  // its edges from bar to bar: band_sides[first_side .. first_side+sides)
        uint32_t sides;
        bool widened;         // drawn wider than it is, to the least width
        bool faded;           // anchors: short MUMs held by few, out of order
    };
    std::vector<band> bands;
    std::vector<QPointF> band_points;
    std::vector<QLineF> band_sides;
    // Tracks: per bar, stretches in pixels along x marking sequence in no
    // MUM: every pixel (times the scale) that shows mostly such sequence, and
    // every stretch of marked_length bases or more, at least a pixel wide;
    // marks closer than a pixel joined.
    std::vector<std::vector<std::pair<double, double>>> gaps;
    // Tracks with MUMs held by some (-k): per bar, the pixels (times the
    // scale) showing mostly sequence whose most widely held MUM is held by
    // fewer than all, by that count; neighbours of one count joined.
    struct shared_mark {
        double a;
        double b;
        int32_t holders;     // the fewest of its class
        holder_class held;   // most or few
    };
    std::vector<std::vector<shared_mark>> shared;
    // Tracks: per bar, where two MUMs of a block meet (the sequences differ
    // there), in pixels along x, one mark for those within 3 pixels (times
    // the scale); none while there are more than one per 8 pixels of the
    // plot, so that they show once zoomed in. `extra`: this sequence holds
    // more bases between the two MUMs than another one does (an insertion
    // in it, or a deletion in another).
    struct difference {
        double x;
        bool extra;
    };
    std::vector<std::vector<difference>> differences;
    // Tracks: per bar, the share of its bases in no MUM per unit of about
    // `scale` pixels from `left`, for a thin strip under it.
    struct share_track {
        double left = 0;
        double unit = 1;
        std::vector<float> shares;
    };
    std::vector<share_track> identity;
    size_t anchors_not_drawn = 0;  // anchors in view left out: too many to draw, or hidden
    int finest_level = -2;         // the finest chain level drawn (-1: MUMs joined for the picture; -2: none)
    std::unique_ptr<shape_scratch> scratch;

    map_primitives();
    map_primitives(map_primitives&&) noexcept;
    map_primitives& operator=(map_primitives&&) noexcept;
    ~map_primitives();

    void clear();         // empties every primitive, keeping the memory
    size_t size() const;  // MUMs drawn
};

// Where the blocks of tracks come from: the MUMs in view joined for the
// picture where they are few or no level is fine enough, else the chains of
// the level whose join is the largest within 3 pixels; or one way alone.
enum class map_detail { automatic, mums, levels };

// How the primitives are made: the picture's scale (picture_scale), for the
// few pixels that join blocks; the detail; anchors left out.
struct shape_options {
    double scale = 1;
    map_detail detail = map_detail::automatic;
    bool hide_anchors = false;
};

// Fills `out` with the MUMs that show in the frame's view, in work bounded by
// the MUMs, chains and stretches in view and by the pixels.
void collect_primitives(const map_data& data, const map_frame& frame, map_primitives& out, const shape_options& options);
// The same with the scale alone.
void collect_primitives(const map_data& data, const map_frame& frame, map_primitives& out, double scale = 1);

// MUMs in view of one pair of bars joined for the picture at most this many;
// more are drawn from a level. Anchors in view drawn at most this many in all.
constexpr size_t mums_joined_per_picture = 20000;
constexpr size_t anchors_per_picture = 20000;

// The least width of a block of marked_length bases or more, in pixels at scale 1.
constexpr double min_band_width = 4;

}  // namespace kavo::map
