/*
 * Builds the payout screen's widgets: a meter that animates its fill toward a share of the minimum
 * payout, a balance card that lays out the wallet icon, available amount, eligibility chip,
 * threshold title, meter and caption, and a history row for one request. Each widget is built
 * empty in its constructor and filled by apply, which can be called again to update texts, styles
 * and colours in place. The card passes its tone colour and threshold share down to the meter
 * through the meter's own apply. Two helpers make the payout icons and the named texts used here
 * and by the screen.
 */
#include "ui/screens/referrals/payout_parts.h"

#include "ui/screens/referrals/payout_display.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace velmo {

using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// Track thickness and the two circle radii in pixels; the marker radius also sets the widget's
// height and the inset at both ends of the track.
constexpr double kTrackHeight = 8;
constexpr double kMarkerRadius = 6;
constexpr double kDotRadius = 4;

// A horizontal layout with zero margins, so nested rows line up with the edges of the column that
// holds them.
QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// Icons are read from the payouts folder of the resources; the file name is converted as Latin-1.
UiIcon payoutIcon(const char* file)
{
    return UiIcon(QStringLiteral(":/assets/icons/payouts/") + QString::fromLatin1(file));
}

KitText* payoutText(const char* name, int maxLines)
{
    auto* made = new KitText;
    made->setObjectName(QString::fromLatin1(name));
    made->setMaxLines(maxLines);
    return made;
}

PayoutThresholdMeter::PayoutThresholdMeter(std::chrono::milliseconds fillDuration, QWidget* parent)
    : QWidget(parent), m_fillDuration(fillDuration), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("payoutThresholdMeter"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tall enough for the marker's diameter plus 2 pixels on each side: 2 * 6 + 4 = 16, the same
    // height sizeHint reports.
    setFixedHeight(static_cast<int>(2 * kMarkerRadius + 4));
    m_animation->setEasingCurve(UiMotion::easeOutCubic());
    // Every animation step copies the tweened value into m_shown and repaints; apply also hands
    // UiMotion::animate a setter for the same field.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toDouble();
        update();
    });
}

// The colour is always replaced, but the animation restarts only when the share differs, and it
// starts from m_shown, so a change during a running fill continues from where the fill is drawn
// instead of jumping.
void PayoutThresholdMeter::apply(double share, QColor colour)
{
    m_colour = colour;
    if (share != m_share) {
        m_share = share;
        UiMotion::animate(*m_animation, m_shown, share, UiMotion::durationMs(m_fillDuration),
                          [this](qreal value) { m_shown = value; });
    }
    // Repaint even when the share is unchanged, since the colour may have changed.
    update();
}

void PayoutThresholdMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double left = kMarkerRadius + 1;
    // The track is inset by the marker radius plus 1 on each side so the end marker fits inside
    // the widget; a widget narrower than 14 pixels gets a zero-length track.
    const double length = std::max(0.0, width() - 2 * left);
    const double middle = height() / 2.0;
    const QRectF track(left, middle - kTrackHeight / 2, length, kTrackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAt(12));
    painter.drawRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);

    // Measured from the start of the reading direction.
    const auto at = [&](double share) {
        // With left 7 and length 100, a share of 0.25 maps to x 32 left-to-right and to x 82
        // right-to-left.
        return rtl ? left + length * (1 - share) : left + length * share;
    };
    // The fill follows m_shown, the animated value, not m_share, so it grows while the animation
    // runs.
    const double filled = length * m_shown;
    if (filled > 0) {
        // Right-to-left the fill is anchored at the track's right end and grows leftward.
        const QRectF fill(rtl ? left + length - filled : left, track.top(), filled, kTrackHeight);
        painter.setBrush(m_colour);
        painter.drawRoundedRect(fill, kTrackHeight / 2, kTrackHeight / 2);
    }

    // The minimum, at the far end.
    const QPointF minimum(at(1), middle);
    // The marker is filled solid once the fill reaches the end, and drawn as a ring on the surface
    // colour before that.
    const bool reached = m_shown >= 1;
    painter.setPen(QPen(m_colour, 2));
    painter.setBrush(reached ? QBrush(m_colour) : QBrush(T::surfaceFor(this)));
    painter.drawEllipse(minimum, kMarkerRadius - 1, kMarkerRadius - 1);

    // The dot appears only strictly between the ends: at 0 nothing is filled, and at 1 the filled
    // marker already shows the position.
    if (m_shown > 0 && m_shown < 1) {
        painter.setPen(QPen(T::primaryText, 1.5));
        painter.setBrush(m_colour);
        painter.drawEllipse(QPointF(at(m_shown), middle), kDotRadius, kDotRadius);
    }
}

// The meter is created without a parent; adding it to the card's layout below makes the card its
// parent.
PayoutBalanceCard::PayoutBalanceCard(std::chrono::milliseconds fillDuration, QWidget* parent)
    : QWidget(parent), m_wallet(new KitIcon(payoutIcon("wallet.svg"), 26, {})),
      m_label(payoutText("availableLabel", 1)), m_available(payoutText("availableAmount", 1)),
      m_badge(new StatusChip({})), m_thresholdTitle(payoutText("thresholdTitle")),
      m_meter(new PayoutThresholdMeter(fillDuration)),
      m_meterAvailable(payoutText("meterAvailable", 1)),
      m_caption(payoutText("thresholdCaption", 2))
{
    setObjectName(QStringLiteral("payoutBalanceCard"));
    m_badge->setObjectName(QStringLiteral("eligibilityBadge"));
    // The caption sits at the far end of the foot row, opposite the amount under the meter.
    m_caption->setAlign(KitText::Align::end);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* head = row(12);
    head->addWidget(m_wallet, 0, Qt::AlignTop);
    auto* amounts = new QVBoxLayout;
    amounts->setSpacing(2);
    amounts->addWidget(m_label);
    amounts->addWidget(m_available);
    // Stretch 1 gives the amounts column the spare width, which pushes the badge to the trailing
    // edge.
    head->addLayout(amounts, 1);
    head->addWidget(m_badge, 0, Qt::AlignTop);
    column->addLayout(head);
    column->addSpacing(4);
    column->addWidget(m_thresholdTitle);
    column->addWidget(m_meter);
    auto* foot = row(8);
    foot->addWidget(m_meterAvailable, 0, Qt::AlignTop);
    foot->addWidget(m_caption, 1, Qt::AlignTop);
    column->addLayout(foot);
}

void PayoutBalanceCard::apply(const PayoutBalance& balance, const AppLocalizations& l10n)
{
    // Eligibility picks one tone, success or warning, and its colour is shared by the wallet icon,
    // the badge, the meter and the amount under the meter.
    const PayoutBadgeTone tone =
        balance.eligible ? PayoutBadgeTone::success : PayoutBadgeTone::warning;
    const QColor colour = payoutToneColour(tone);
    m_wallet->set(payoutIcon("wallet.svg"), 26, colour);
    m_label->setText(l10n.referralAvailableBalanceLabel());
    m_label->setStyle(TextStyle(T::textSecondary(this), 13, 500));
    // A missing available label shows "0.00"; the same text is set in the header and under the
    // meter.
    const QString available = balance.availableText.value_or(QStringLiteral("0.00"));
    m_available->setText(available);
    m_available->setStyle(TextStyle(T::textPrimary(this), 28, 700));
    m_badge->apply(
        {balance.eligible ? l10n.payoutsEligibleBadge() : l10n.payoutsNotEligibleBadge(), colour});
    // The service's threshold label is used when present; otherwise the minor units are formatted
    // with the balance's currency.
    m_thresholdTitle->setText(l10n.payoutsBalanceThreshold(balance.thresholdText.value_or(
        formatPayoutFromMinor(balance.thresholdMinor, balance.currency))));
    m_thresholdTitle->setStyle(TextStyle(T::textSecondary(this), 13, 600));
    m_meter->apply(payoutThresholdShare(balance), colour);
    m_meterAvailable->setText(available);
    m_meterAvailable->setStyle(TextStyle(colour, 12, 600));
    m_caption->setText(payoutThresholdCaption(balance, l10n));
    m_caption->setStyle(TextStyle(T::textTertiary(this), 12, 500));
}

PayoutHistoryRow::PayoutHistoryRow(QWidget* parent)
    : QWidget(parent), m_amount(payoutText("requestAmount", 1)),
      m_notes(payoutText("requestNotes", 2)), m_time(payoutText("requestTime", 1)),
      m_badge(new StatusChip({}))
{
    setObjectName(QStringLiteral("payoutHistoryRow"));
    m_badge->setObjectName(QStringLiteral("statusBadge"));
    auto* column = new QVBoxLayout(this);
    // The 12-pixel vertical padding leaves room for the 1-pixel divider painted along the top
    // edge.
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(4);
    auto* head = row(10);
    head->addWidget(m_amount, 1);
    head->addWidget(m_badge, 0, Qt::AlignVCenter);
    column->addLayout(head);
    column->addWidget(m_notes);
    column->addWidget(m_time);
}

void PayoutHistoryRow::apply(const PayoutRequest& request, const AppLocalizations& l10n,
                             bool dividerAbove)
{
    m_dividerAbove = dividerAbove;
    m_amount->setText(payoutRequestAmountText(request));
    m_amount->setStyle(TextStyle(T::textPrimary(this), 15, 700));
    m_notes->setText(request.notes.value_or(QString()));
    m_notes->setStyle(TextStyle(T::textSecondary(this), 13, 400));
    // Absent notes and time are hidden rather than left blank, so they take no height in the
    // column.
    m_notes->setVisible(request.notes.has_value());
    m_time->setText(request.createdAt ? payoutRequestTimeText(*request.createdAt, l10n)
                                      : QString());
    m_time->setStyle(TextStyle(T::textTertiary(this), 12, 400));
    m_time->setVisible(request.createdAt.has_value());
    m_badge->apply({payoutStatusLabel(request.status, l10n),
                    payoutToneColour(payoutStatusTone(request.status))});
    // Repaint so a changed divider flag takes effect.
    update();
}

// Only the divider is painted, a 1-pixel line across the full width at the top, and only when
// apply asked for one.
void PayoutHistoryRow::paintEvent(QPaintEvent*)
{
    if (!m_dividerAbove)
        return;
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), whiteAt(7));
}

} // namespace velmo
