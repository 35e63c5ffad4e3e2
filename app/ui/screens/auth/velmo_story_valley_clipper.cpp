/*
 * Builds the outline that clips a brand panel: straight top and sides, and a bottom edge that
 * rises to a crest in the middle and falls back to both corners.
 */
#include "ui/screens/auth/velmo_story_valley_clipper.h"

#include <algorithm>
#include <cmath>

namespace velmo {

double VelmoStoryValleyClipper::crest(double height) const
{
    // A NaN or infinite depth becomes the minimum crest before clamping.
    const double depth = std::isfinite(m_depth) ? m_depth : minimumCrest;
    return std::min(std::max(depth, minimumCrest), crestShareOfHeight * height);
}

QPainterPath VelmoStoryValleyClipper::clip(const QSizeF& size) const
{
    const double w = size.width();
    const double h = size.height();
    const double d = crest(h);
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(w, 0);
    path.lineTo(w, h);
    // Two mirrored cubics meet at (w/2, h - d); their control points keep the tangent flat at both
    // bottom corners and at the crest.
    path.cubicTo(0.78 * w, h, 0.62 * w, h - d, 0.5 * w, h - d);
    path.cubicTo(0.38 * w, h - d, 0.22 * w, h, 0, h);
    path.closeSubpath();
    return path;
}

bool VelmoStoryValleyClipper::shouldReclip(const VelmoStoryValleyClipper& previous) const
{
    // A NaN on either side compares unequal, so it clips again as well.
    return !(previous.m_depth == m_depth);
}

} // namespace velmo
