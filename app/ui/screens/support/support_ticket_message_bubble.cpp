/*
 * Lays out one ticket message as an author label, a rounded body and a time, stacked in a column.
 * The column sits at the start edge for staff and at the end edge for the user. The inner Bubble
 * paints the body: the settings panel decoration for staff, and a green outline and fill
 * otherwise. apply() can run again on an existing bubble; it rebuilds the outer row each time, and
 * resizeEvent caps the column at maxWidthShare of the row's width.
 */
#include "ui/screens/support/support_ticket_message_bubble.h"

#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::KitText;
using T = PremiumUiTokens;

// The rounded body: the settings panel's look for staff, a green tint for the user.
class SupportTicketMessageBubble::Bubble : public QWidget {
public:
    explicit Bubble(QWidget* parent = nullptr) : QWidget(parent) {}
    void setFromStaff(bool fromStaff)
    {
        m_fromStaff = fromStaff;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so the 1 px outline falls on pixel centres and is not clipped.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_fromStaff) {
            T::settingsPanelDecoration(this, T::radiusTile).paint(painter, box);
            return;
        }
        painter.setPen(QPen(colourAt(T::green, 28), 1));
        painter.setBrush(colourAt(T::green, 14));
        painter.drawRoundedRect(box, T::radiusTile, T::radiusTile);
    }

private:
    bool m_fromStaff = false;
};

// m_column is parented here; the other widgets get their parents when they are added to layouts.
SupportTicketMessageBubble::SupportTicketMessageBubble(Config config, QWidget* parent)
    : QWidget(parent), m_column(new QWidget(this)), m_author(new KitText), m_bubble(new Bubble),
      m_body(new KitText), m_time(new KitText)
{
    setObjectName(QStringLiteral("supportTicketMessageBubble"));
    m_author->setObjectName(QStringLiteral("author"));
    m_body->setObjectName(QStringLiteral("body"));
    m_time->setObjectName(QStringLiteral("time"));
    m_bubble->setObjectName(QStringLiteral("bubble"));
    auto* inside = new QVBoxLayout(m_bubble);
    inside->setContentsMargins(14, 10, 14, 10);
    inside->addWidget(m_body);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_author);
    column->addWidget(m_bubble);
    column->addWidget(m_time);

    // Left empty here; apply() fills it.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    apply(std::move(config));
}

void SupportTicketMessageBubble::apply(Config config)
{
    m_config = std::move(config);
    const bool staff = m_config.message.fromStaff;
    m_author->setText(m_config.authorLabel);
    m_author->setStyle(TextStyle(T::textSecondary(this), 12, 600));
    m_body->setText(m_config.message.body);
    // A message reads in its own script's direction, whatever the interface language.
    m_body->setLayoutDirection(m_config.message.body.isRightToLeft() ? Qt::RightToLeft
                                                                     : Qt::LeftToRight);
    m_body->setStyle(TextStyle(T::textPrimary(this), 14, 400, 0, 1.35));
    m_time->setText(m_config.timeText);
    m_time->setStyle(TextStyle(T::textTertiary(this), 11, 400));
    m_time->setVisible(!m_config.timeText.isEmpty());
    const auto side = staff ? KitText::Align::start : KitText::Align::end;
    m_author->setAlign(side);
    m_time->setAlign(side);
    m_bubble->setFromStaff(staff);

    // Static casts hold because the constructor installed exactly these layout types.
    auto* column = static_cast<QVBoxLayout*>(m_column->layout());
    const Qt::Alignment edge = staff ? Qt::AlignLeading : Qt::AlignTrailing;
    column->setAlignment(m_bubble, edge);
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Removes every row item and deletes the stretch items. Deleting a widget item leaves m_column
    // alive, and it is added again below.
    while (row->count() > 0)
        delete row->takeAt(0);
    // Laid out from the start edge, so right to left mirrors it.
    if (!staff)
        row->addStretch(1);
    row->addWidget(m_column, 0, Qt::AlignTop);
    if (staff)
        row->addStretch(1);
}

QWidget* SupportTicketMessageBubble::bubble() const
{
    return m_bubble;
}

void SupportTicketMessageBubble::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cast truncates the fractional pixel.
    m_column->setMaximumWidth(static_cast<int>(width() * maxWidthShare));
}

} // namespace velmo
