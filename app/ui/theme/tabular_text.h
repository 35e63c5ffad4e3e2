#pragma once

#include "ui/theme/premium_ui_tokens.h"

#include <QFont>
#include <QString>

#include <vector>

class QPainter;
class QPointF;
class QRectF;

namespace velmo {

// Text with tabular figures: each digit is centred in a cell as wide as the widest digit, so
// a running clock keeps its place. Qt cannot switch on the font's own "tnum".
class TabularText {
public:
    // The advance of each character as drawn.
    static std::vector<double> advances(const QFont& font, const QString& text);
    static double width(const QFont& font, const QString& text);
    // Draws `text` from the start of its base line at `origin`.
    static void draw(QPainter& painter, const QPointF& origin, const QFont& font,
                     const QString& text);
    // Draws `text` in `style` aligned in `rect` (horizontal and vertical alignment flags).
    static void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment,
                     const QString& text, const TextStyle& style);
};

} // namespace velmo
