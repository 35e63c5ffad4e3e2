#pragma once

#include <QPainterPath>
#include <QSizeF>

namespace velmo {

// The outline of a blue brand panel whose bottom edge rises in the middle to a crest, so
// that the yellow below shows through as a hill.
class VelmoStoryValleyClipper {
public:
    static constexpr double minimumCrest = 20;
    static constexpr double crestShareOfHeight = 0.28;

    explicit VelmoStoryValleyClipper(double depth) : m_depth(depth) {}

    double depth() const { return m_depth; }
    // The crest's height on a panel `height` high: the depth held between 20 and 0.28 of the
    // height. On panels under about 72 high that range is empty and the share of the height
    // wins, so the crest never eats more than 0.28 of the panel; a depth that is not a
    // number counts as the smallest crest.
    double crest(double height) const;
    QPainterPath clip(const QSizeF& size) const;
    // Whether a panel clipped with `previous` must be clipped again.
    bool shouldReclip(const VelmoStoryValleyClipper& previous) const;

private:
    double m_depth;
};

} // namespace velmo
