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
    style.scale = scale * factor;
    style.line_width = line_width * factor;
    style.font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    return style;
}

QColor held_colour(const map_style& style, int holders, int fewest, int all)
{
    const double t = std::clamp(double(all - 1 - holders) / std::max(all - 1 - fewest, 1), 0.0, 1.0);
    const QColor& a = style.held_by_most;
    const QColor& b = style.held_by_fewest;
    auto mix = [t](int from, int to) { return int(std::lround(from + t * (to - from))); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

map_style style_for_size(QSize size)
{
    return map_style().scaled(picture_scale(size));
}

}  // namespace kavo::map
