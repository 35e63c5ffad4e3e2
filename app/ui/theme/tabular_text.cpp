#include "ui/theme/tabular_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace velmo {

namespace {

bool isArabicIndicDigit(QChar ch)
{
    return ch >= QChar(0x0660) && ch <= QChar(0x0669);
}

bool isTabularDigit(QChar ch)
{
    return (ch >= u'0' && ch <= u'9') || isArabicIndicDigit(ch);
}

// The widest digit of the kinds the text writes, so that every digit of a clock takes one cell.
// Arabic-Indic digits count only where the text has them: Inter lacks them, and measuring them
// loads a fallback font that a Latin clock never draws.
double digitCell(const QFontMetricsF& metrics, const QString& text)
{
    const bool arabicIndic = std::any_of(text.begin(), text.end(), isArabicIndicDigit);
    double widest = 0;
    for (char16_t digit = 0; digit < 10; ++digit) {
        widest = std::max(widest, metrics.horizontalAdvance(QChar(u'0' + digit)));
        if (arabicIndic)
            widest = std::max(widest, metrics.horizontalAdvance(QChar(0x0660 + digit)));
    }
    return widest;
}

} // namespace

std::vector<double> TabularText::advances(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    const double cell = digitCell(metrics, text);
    std::vector<double> result;
    result.reserve(static_cast<std::size_t>(text.size()));
    // Letter spacing is in the metrics' own advances; the digit cell carries it as well.
    for (const QChar ch : text)
        result.push_back(isTabularDigit(ch) ? cell : metrics.horizontalAdvance(ch));
    return result;
}

double TabularText::width(const QFont& font, const QString& text)
{
    double total = 0;
    for (const double advance : advances(font, text))
        total += advance;
    return total;
}

void TabularText::draw(QPainter& painter, const QPointF& origin, const QFont& font,
                       const QString& text)
{
    const QFontMetricsF metrics(font);
    const std::vector<double> cells = advances(font, text);
    painter.save();
    painter.setFont(font);
    double x = origin.x();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        const double own = metrics.horizontalAdvance(ch);
        // The glyph sits in the middle of its cell; spacing stays on the trailing side.
        const double shift = (cells[static_cast<std::size_t>(i)] - own) / 2;
        painter.drawText(QPointF(x + shift, origin.y()), QString(ch));
        x += cells[static_cast<std::size_t>(i)];
    }
    painter.restore();
}

void TabularText::draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment,
                       const QString& text, const TextStyle& style)
{
    const QFont font = style.font();
    const QFontMetricsF metrics(font);
    const double textWidth = width(font, text);
    double x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - textWidth / 2;
    else if (alignment & Qt::AlignRight)
        x = rect.right() - textWidth;
    const double lineHeight = style.lineHeight();
    double top = rect.top();
    if (alignment & Qt::AlignVCenter)
        top = rect.center().y() - lineHeight / 2;
    else if (alignment & Qt::AlignBottom)
        top = rect.bottom() - lineHeight;
    // The glyphs sit centred in the line box, whatever its height factor.
    const double baseline =
        top + (lineHeight - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
    painter.save();
    painter.setPen(style.colour);
    draw(painter, QPointF(x, baseline), font, text);
    painter.restore();
}

} // namespace velmo
