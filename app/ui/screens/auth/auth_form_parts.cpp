/*
 * Implements the small controls of the account forms: an icon button, a text link and a field
 * spinner. Both buttons send clicks to their config's callback and stay disabled while it is
 * empty, then drawing their colour at 38 percent of its alpha. apply may be called again at any
 * time to swap the config. The spinner's follow state is tied to its visibility.
 */
#include "ui/screens/auth/auth_form_parts.h"

#include <QPainter>

namespace velmo {

AuthIconButton::AuthIconButton(Config config, QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The callback is read from m_config at click time, so a later apply takes effect without
    // reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_config.onPressed)
            m_config.onPressed();
    });
    apply(std::move(config));
}

void AuthIconButton::apply(Config config)
{
    m_config = std::move(config);
    setEnabled(static_cast<bool>(m_config.onPressed));
    setToolTip(m_config.tooltip);
    setAccessibleName(m_config.tooltip);
    update();
}

void AuthIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QColor colour = m_config.colour;
    // Disabled fades the colour: an opaque colour drops to alpha 0.38.
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.38);
    m_config.icon.paint(painter, QRectF(rect()), m_config.iconSize, colour);
}

AuthTextButton::AuthTextButton(Config config, QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_config.onPressed)
            m_config.onPressed();
    });
    apply(std::move(config));
}

void AuthTextButton::apply(Config config)
{
    m_config = std::move(config);
    setText(m_config.label);
    setEnabled(static_cast<bool>(m_config.onPressed));
    updateGeometry();
    update();
}

QFont AuthTextButton::labelFont() const
{
    QFont font = this->font();
    // Fixed 14 px demibold label. sizeHint measures it with the same font, adding 12 px per side
    // at a 40 px height.
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize AuthTextButton::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    return {metrics.horizontalAdvance(m_config.label) + 24, 40};
}

void AuthTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QColor colour = m_config.colour;
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.38);
    painter.setPen(colour);
    painter.setFont(labelFont());
    painter.drawText(rect(), Qt::AlignCenter, m_config.label);
}

AuthFieldSpinner::AuthFieldSpinner(QColor colour, QWidget* parent)
    : QWidget(parent), m_colour(colour), m_spinner(*this)
{
}

void AuthFieldSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), QSizeF(16, 16));
    // A 16 px square moved so that its centre meets the widget's centre, whatever the widget's
    // size.
    m_spinner.paint(painter, box.translated(QRectF(rect()).center() - box.center()), m_colour, 2);
}

void AuthFieldSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The spinner's follow state tracks visibility: it is set on show and cleared on hide.
    m_spinner.follow(true);
}

void AuthFieldSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spinner.follow(false);
}

} // namespace velmo
