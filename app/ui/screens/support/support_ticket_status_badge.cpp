/*
 * Turns a ticket status string into a label, colour and icon, and paints that style as a rounded
 * pill. forStatus normalizes the status with the helper and tests the awaiting case first, then
 * fixed groups of known statuses, and otherwise falls back to the raw text title-cased. The badge
 * keeps only the chosen style: apply swaps it and asks for new geometry and a repaint, sizeHint
 * measures the label in the 12-point weight-600 style, and paintEvent draws tint, icon and elided
 * label, mirroring the sides for right-to-left layouts.
 */
#include "ui/screens/support/support_ticket_status_badge.h"

#include "ui/theme/premium_ui_tokens.h"

#include "core/services/support/support_ticket_status_helper.h"
#include "l10n/app_localizations.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

namespace velmo {

namespace {

// Pixel sizes shared by sizeHint and paintEvent, e.g. a label 60 px wide gives a hint width of 2*9
// + 13 + 5 + 60 = 96, and the height is max(13, font height) plus 8.
constexpr int kIconSize = 13;
constexpr int kPadX = 9;
constexpr int kPadY = 4;
constexpr int kGap = 5;

const QColor kBlue{0xFF4D8FFFu};
const QColor kSlate{0xFF64748Bu};

UiIcon iconFile(const char* file)
{
    return UiIcon(QStringLiteral(":/assets/icons/") + QString::fromLatin1(file));
}

TextStyle labelStyle(QColor colour)
{
    return TextStyle(colour, 12, 600);
}

} // namespace

QString supportShownStatus(bool closed, bool awaitingUser, const QString& status)
{
    // Closed wins over awaiting, so a closed ticket whose last message came from staff still shows
    // "closed".
    if (closed)
        return QStringLiteral("closed");
    return awaitingUser ? QStringLiteral("awaiting_response") : status;
}

QString supportTimeText(const std::optional<QDateTime>& time, const AppLocalizations& l10n)
{
    if (!time)
        return {};
    const QLocale locale(l10n.languageCode());
    // Uses the app's language code rather than the system locale, and lower-cases the whole
    // result, month abbreviation included.
    return locale.toString(time->toLocalTime(), QStringLiteral("d MMM, HH:mm")).toLower();
}

QString SupportTicketStatusStyle::titleCase(const QString& text)
{
    // Skipping empty parts drops leading, trailing and repeated blanks, e.g. "  in   review "
    // becomes "In Review"; underscores do not split, so "on_hold" becomes "On_hold".
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words;
    for (const QString& word : text.split(blanks, Qt::SkipEmptyParts))
        words << word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

SupportTicketStatusStyle SupportTicketStatusStyle::forStatus(const QString& status,
                                                             const AppLocalizations& l10n)
{
    const QString normalized = SupportTicketStatusHelper::normalize(status);
    // Checked before the fixed groups, so any status the helper counts as awaiting gets the
    // awaiting style whatever else it matches.
    if (SupportTicketStatusHelper::isAwaitingStatus(normalized))
        return {l10n.supportStatusAwaitingResponse(), kBlue, UiIcon::infoOutline()};
    if (normalized == QLatin1String("processing") || normalized == QLatin1String("in_progress") ||
        normalized == QLatin1String("pending"))
        return {l10n.supportStatusProcessing(), PremiumUiTokens::amber, iconFile("sync.svg")};
    if (normalized == QLatin1String("closed"))
        return {l10n.supportStatusClosed(), kSlate, iconFile("lock.svg")};
    if (normalized == QLatin1String("resolved") || normalized == QLatin1String("done"))
        return {l10n.supportStatusResolved(), PremiumUiTokens::green, iconFile("check_circle.svg")};
    if (normalized == QLatin1String("open") || normalized == QLatin1String("new"))
        return {l10n.supportStatusOpen(), kBlue, iconFile("chat_unread.svg")};
    // The fallback title-cases the raw trimmed status, not the normalized one; a blank status
    // shows the localized open label instead.
    const QString trimmed = status.trimmed();
    return {titleCase(trimmed.isEmpty() ? l10n.supportStatusOpen() : trimmed), kBlue,
            UiIcon::infoOutline()};
}

SupportTicketStatusBadge::SupportTicketStatusBadge(QString status, const AppLocalizations& l10n,
                                                   QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("supportTicketStatusBadge"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    apply(std::move(status), l10n);
}

void SupportTicketStatusBadge::apply(QString status, const AppLocalizations& l10n)
{
    m_style = SupportTicketStatusStyle::forStatus(status, l10n);
    setAccessibleName(m_style.label);
    // The label width feeds sizeHint, so the layout must re-query it when the status changes.
    updateGeometry();
    update();
}

QSize SupportTicketStatusBadge::sizeHint() const
{
    const QFontMetricsF metrics(labelStyle(m_style.colour).font());
    const int text = static_cast<int>(std::ceil(metrics.horizontalAdvance(m_style.label)));
    const int height = std::max(kIconSize, static_cast<int>(std::ceil(metrics.height())));
    return {2 * kPadX + kIconSize + kGap + text, height + 2 * kPadY};
}

QSize SupportTicketStatusBadge::minimumSizeHint() const
{
    // Keeps room for 12 px of text so that, when squeezed, the label is elided rather than the
    // icon clipped.
    return {2 * kPadX + kIconSize + kGap + 12, sizeHint().height()};
}

void SupportTicketStatusBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = PremiumUiTokens::isDark(this);
    const QColor colour = m_style.colour;
    // The half-pixel inset puts the 1 px border on pixel centres inside the widget rather than
    // half outside it.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colourAt(colour, dark ? 42 : 32), 1));
    painter.setBrush(colourAt(colour, dark ? 18 : 10));
    // A radius of half the height gives fully round ends at any badge height.
    const double radius = box.height() / 2;
    painter.drawRoundedRect(box, radius, radius);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF inner = QRectF(rect()).adjusted(kPadX, kPadY, -kPadX, -kPadY);
    // The icon sits at the leading edge, the right one in right-to-left layouts, centred
    // vertically in the padded area.
    const QRectF iconBox(rtl ? inner.right() - kIconSize : inner.left(),
                         inner.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
    m_style.icon.paint(painter, iconBox, kIconSize, colour);
    QRectF textBox =
        inner.adjusted(rtl ? 0 : kIconSize + kGap, 0, rtl ? -(kIconSize + kGap) : 0, 0);
    const TextStyle style = labelStyle(colour);
    painter.setFont(style.font());
    painter.setPen(colour);
    // One pixel of slack over the text box so a label that sizeHint measured to fit is not elided
    // by rounding.
    const QString shown =
        QFontMetricsF(style.font()).elidedText(m_style.label, Qt::ElideRight, textBox.width() + 1);
    painter.drawText(textBox,
                     Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     shown);
}

} // namespace velmo
