/*
 * Provides two small painted widgets for settings screens. StatusChip draws a rounded, tinted box
 * around a single-line label and sizes itself from the label's font metrics. SettingsInfoBanner
 * places an icon beside a wrapping message over a dark tile whose border takes the accent colour.
 * Both keep a Config and send every change through apply(), which the constructor also calls.
 * apply() stores the config, refreshes geometry or child widgets and schedules a repaint, and
 * paintEvent reads only the stored config.
 */
#include "ui/settings_kit/settings_notes.h"

#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace velmo {

using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// Horizontal padding around the chip's label. sizeHint adds it on both sides and paintEvent insets
// the text box by the same amount, so the measured and drawn sizes agree.
constexpr int kChipPadX = 8;
constexpr int kChipPadY = 4;

} // namespace

StatusChip::StatusChip(Config config, QWidget* parent) : QWidget(parent)
{
    // With a Maximum width policy the chip never grows past its hint. It may shrink down to
    // minimumSizeHint, where the label gets an ellipsis.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    apply(std::move(config));
}

void StatusChip::apply(Config config)
{
    m_config = std::move(config);
    // The size hint depends on the label, so the layout must be told to ask for it again.
    updateGeometry();
    update();
}

QSize StatusChip::sizeHint() const
{
    const TextStyle style = T::statusChip(m_config.color);
    const QFontMetricsF metrics(style.font());
    // For example, a label 40.2 px wide rounds up to 41, and 41 + 2 * 8 = 57 px of chip width.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_config.label))) + 2 * kChipPadX,
            static_cast<int>(std::ceil(metrics.height())) + 2 * kChipPadY};
}

QSize StatusChip::minimumSizeHint() const
{
    // 2 * 8 + 12 = 28 px, which leaves 12 px for an elided label.
    return {2 * kChipPadX + 12, sizeHint().height()};
}

void StatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px stroke on pixel centres, inside the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colourAt(m_config.color, 40), 1));
    painter.setBrush(colourAt(m_config.color, 12));
    painter.drawRoundedRect(box, T::radiusChip, T::radiusChip);
    const TextStyle style = T::statusChip(m_config.color);
    painter.setFont(style.font());
    painter.setPen(style.colour);
    const QRectF inner = QRectF(rect()).adjusted(kChipPadX, kChipPadY, -kChipPadX, -kChipPadY);
    // Elides against the inner width plus one pixel of slack.
    const QString shown =
        QFontMetricsF(style.font()).elidedText(m_config.label, Qt::ElideRight, inner.width() + 1);
    painter.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

SettingsInfoBanner::SettingsInfoBanner(Config config, QWidget* parent)
    : QWidget(parent), m_icon(new KitIcon({}, 18, {})), m_message(new KitText)
{
    auto* layout = new QHBoxLayout(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_icon);
    layout->addWidget(m_message, 1);
    apply(std::move(config));
}

QColor SettingsInfoBanner::accent() const
{
    // Without a configured colour, the accent falls back to the secondary text colour. It tints
    // both the icon and the border.
    return m_config.color.value_or(T::textSecondary(this));
}

void SettingsInfoBanner::apply(Config config)
{
    m_config = std::move(config);
    const bool compact = m_config.compact;
    // The cast relies on the constructor having installed a QHBoxLayout.
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    // Compact banners use 10 px horizontal and 7 px vertical margins; the regular form uses 12 px
    // on every side.
    layout->setContentsMargins(compact ? 10 : 12, compact ? 7 : 12, compact ? 10 : 12,
                               compact ? 7 : 12);
    layout->setSpacing(compact ? 6 : 8);
    // Compact banners centre the icon on the message. Otherwise both are top-aligned, so the icon
    // stays beside the first line of a multi-line message.
    const Qt::Alignment vertical = compact ? Qt::AlignVCenter : Qt::AlignTop;
    layout->setAlignment(m_icon, vertical);
    layout->setAlignment(m_message, vertical);
    m_icon->set(m_config.icon, compact ? 16 : 18, accent());
    m_message->setStyle(
        TextStyle(T::textSecondary(this), compact ? 12 : 13, 400, 0, compact ? 1.25 : 1.4));
    m_message->setText(m_config.message);
    update();
}

void SettingsInfoBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    BoxDecoration decoration = T::mockupDarkTileDecoration(this, 12);
    // Keeps the tile's fill and swaps its border for a 1 px line derived from the accent.
    decoration.border = BorderSide{colourAt(accent(), 22), 1};
    decoration.paint(painter, QRectF(rect()));
}

} // namespace velmo
