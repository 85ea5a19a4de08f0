/*
 * Scales the default look to a picture's size and picks a bar's shade by how widely its MUMs are
 * held.
 */
#include "map_style.h"

#include "map_geometry.h"

#include <algorithm>
#include <cmath>

namespace kavo::map {

QFont map_style::default_font()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

map_style map_style::scaled(double factor) const
{
    map_style style = *this;
    // Factors compound: scaled(2).scaled(1.5) gives 3 times this style's scale.
    style.scale = scale * factor;
    style.line_width = line_width * factor;
    // Qt needs a pixel size above 0: 12 times 0.04 rounds to 0 and is raised to 1. A font set in
    // points would report -1 here.
    style.font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    return style;
}

QColor held_colour(const map_style& style, int holders, int, int all)
{
    switch (class_of(holders, all)) {
    case holder_class::all: return style.bar;
    case holder_class::most: return style.held_by_most;
    case holder_class::few: return style.held_by_fewest;
    }
    return style.bar;
}

map_style style_for_size(QSize size)
{
    return map_style().scaled(picture_scale(size));
}

}  // namespace kavo::map
