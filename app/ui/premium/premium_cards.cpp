/*
 * Builds the home screen's download and upload speed tiles. PremiumLayoutRules splits each value
 * string into a number and a unit, MetricValueText draws both on one baseline and elides them to
 * its width, and SpeedTile lays out an icon well, a one-line label and that value over a solid
 * tile decoration. speedTilesRow puts two tiles side by side at equal widths.
 */
#include "ui/premium/premium_cards.h"

#include "core/preview/premium_layout_rules.h"
#include "ui/settings_kit/kit_parts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

using T = PremiumUiTokens;

// Shared by the tile label and the unit text.
const QColor labelInk{0xFFD0D8E8u};

// The icon well of a tile: a circle holding the icon in the accent colour.
class SpeedIconWell : public QWidget {
public:
    SpeedIconWell(QColor accent, UiIcon icon, QWidget* parent)
        : QWidget(parent), m_accent(accent), m_icon(std::move(icon))
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        T::mockupSpeedIconWellDecoration(this).paint(painter, QRectF(rect()));
        // The icon is painted at size 18 in the accent colour over the well's decoration.
        m_icon.paint(painter, QRectF(rect()), 18, m_accent);
    }

private:
    QColor m_accent;
    UiIcon m_icon;
};

} // namespace

MetricValueText::MetricValueText(const QString& value, QWidget* parent) : QWidget(parent)
{
    // The value is split only once, here; the size hint and painting use only the stored number
    // and unit.
    const auto split = PremiumLayoutRules::splitMetricValue(value);
    m_number = split.number;
    m_unit = split.unit;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

TextStyle MetricValueText::numberStyle()
{
    TextStyle style(whiteAt(96), 18, 700, -0.2, 1.1);
    style.tabularFigures = true;
    return style;
}

TextStyle MetricValueText::unitStyle()
{
    return TextStyle(labelInk, 13, 500, 0.1, 1.1);
}

QSize MetricValueText::sizeHint() const
{
    const QFontMetricsF number(numberStyle().font());
    // The width is the number's advance plus a space and the unit, rounded up and padded by 1; the
    // height is one line of the number style.
    double width = number.horizontalAdvance(m_number);
    if (!m_unit.isEmpty())
        width += QFontMetricsF(unitStyle().font()).horizontalAdvance(QLatin1Char(' ') + m_unit);
    return {static_cast<int>(std::ceil(width)) + 1,
            static_cast<int>(std::ceil(numberStyle().lineHeight()))};
}

QSize MetricValueText::minimumSizeHint() const
{
    // A minimum width of 0 lets layouts squeeze the text, and painting then elides it instead of
    // overflowing.
    return {0, sizeHint().height()};
}

void MetricValueText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QFont numberFont = numberStyle().font();
    const QFont unitFont = unitStyle().font();
    const QFontMetricsF numberMetrics(numberFont);
    const QFontMetricsF unitMetrics(unitFont);
    const double available = width();
    // The number is elided first across the full width. The unit is drawn only when the whole
    // number fits, elided into the space left: a narrow "125.4 Mbps" can keep the number and show
    // the unit as " Mb…".
    const QString number =
        numberMetrics.elidedText(m_number, Qt::ElideRight, available, Qt::TextSingleLine);
    const double numberWidth = numberMetrics.horizontalAdvance(number);
    const QString unit = m_unit.isEmpty() || number != m_number
                             ? QString()
                             : unitMetrics.elidedText(QLatin1Char(' ') + m_unit, Qt::ElideRight,
                                                      available - numberWidth, Qt::TextSingleLine);
    const double unitWidth = unitMetrics.horizontalAdvance(unit);
    // Both parts share the number's baseline.
    const double baseline = (height() + numberMetrics.ascent() - numberMetrics.descent()) / 2;
    // A quantity reads number first in either direction; only the group's side follows it,
    // on whole pixels as the size hint counts them.
    const double group = std::ceil(numberWidth + unitWidth) + 1;
    // In right-to-left layouts the group is pushed to the right edge, but never left of 0.
    const double numberX = rtl ? std::max(0.0, available - group) : 0;
    // Forcing left-to-right keeps the unit drawn after the number whatever the widget's direction
    // is.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.setFont(numberFont);
    painter.setPen(numberStyle().colour);
    painter.drawText(QPointF(numberX, baseline), number);
    if (unit.isEmpty())
        return;
    painter.setFont(unitFont);
    painter.setPen(unitStyle().colour);
    painter.drawText(QPointF(numberX + numberWidth, baseline), unit);
}

SpeedTile::SpeedTile(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_value(new MetricValueText(m_config.value))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    settings_kit::setDirectionalMargins(row, 14, 14, 12, 14);
    row->setSpacing(12);
    row->addWidget(new SpeedIconWell(m_config.accent, m_config.icon, this), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* label = new settings_kit::KitText(this);
    label->setText(m_config.label);
    label->setStyle(TextStyle(labelInk, 11, 600, 0.4, 1.2));
    label->setMaxLines(1);
    column->addWidget(label);
    column->addWidget(m_value);
    row->addLayout(column, 1);
}

void SpeedTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    T::mockupSolidMetricTileDecoration(this, 12).paint(painter, QRectF(rect()));
}

QWidget* PremiumCards::speedTilesRow(const QString& downloadLabel, const QString& downloadValue,
                                     const QString& uploadLabel, const QString& uploadValue)
{
    auto* row = new QWidget;
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Both tiles are created without a parent and take the row as parent when the layout adds
    // them.
    for (SpeedTile* tile :
         {speedTile(downloadAccent, UiIcon::arrowDown(), downloadLabel, downloadValue),
          speedTile(uploadAccent, UiIcon::arrowUp(), uploadLabel, uploadValue)}) {
        // Equal halves, whatever their values ask for.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The Ignored policy sets aside each tile's size hint, and the stretch of 1 on both splits
        // the width evenly.
        layout->addWidget(tile, 1);
    }
    return row;
}

SpeedTile* PremiumCards::speedTile(QColor accent, UiIcon icon, const QString& label,
                                   const QString& value)
{
    // The fields follow Config's order: accent, icon, label, value.
    return new SpeedTile({accent, std::move(icon), label, value});
}

} // namespace velmo
