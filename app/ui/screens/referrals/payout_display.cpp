/*
 * Turns payout data into what the referral payout screens show: it parses and validates a typed
 * amount, decides whether a payout can be requested, computes the balance's progress toward the
 * threshold and its caption, and maps request statuses to labels and badge tones. Amounts travel
 * as minor units and become text through formatPayoutFromMinor, unless the data already carries a
 * ready label.
 */
#include "ui/screens/referrals/payout_display.h"

#include "l10n/app_localizations.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace velmo {

QColor payoutToneColour(PayoutBadgeTone tone)
{
    switch (tone) {
    case PayoutBadgeTone::success:
        return QColor(0xFF22C55Eu);
    case PayoutBadgeTone::warning:
        return QColor(0xFFE19213u);
    case PayoutBadgeTone::error:
        break;
    }
    // Reached for error and for any value outside the enum.
    return QColor(0xFFE53935u);
}

std::optional<double> parsePayoutAmount(const QString& text)
{
    // Accepts digits with at most one point, or a point followed by digits, so "12." and ".5" pass
    // while "-5", "1e3" and "1 000" fail.
    static const QRegularExpression decimal(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
    // A comma becomes a point so "12,50" parses as 12.5; "1,000.50" becomes "1.000.50" and fails
    // the pattern.
    const QString amount = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (!decimal.match(amount).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The C locale keeps the point as the decimal separator whatever the user's language.
    const double value = QLocale::c().toDouble(amount, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QString> payoutAmountError(const QString& text, const AppLocalizations& l10n)
{
    if (text.trimmed().isEmpty())
        return l10n.requiredField();
    const std::optional<double> amount = parsePayoutAmount(text);
    // Zero, such as "0.00", is reported as invalid rather than required.
    if (!amount || !(*amount > 0))
        return l10n.payoutsInvalidAmount();
    return std::nullopt;
}

QString payoutMajorText(qint64 amountMinor)
{
    return formatPayoutFromMinor(amountMinor, {}).trimmed();
}

bool payoutAccountMissing(const PayoutsOverview& overview)
{
    // A not-ready payout account blocks payouts only when automatic payouts are enabled.
    return overview.automaticPayoutsEnabled && !overview.stripeConnectReady;
}

bool canRequestPayout(const PayoutsOverview& overview)
{
    return overview.balance.eligible && !payoutAccountMissing(overview) &&
           !overview.hasPendingRequest();
}

double payoutThresholdShare(const PayoutBalance& balance)
{
    // A zero or negative threshold yields 0 instead of dividing by it.
    if (balance.thresholdMinor < 1)
        return 0;
    // Available 2500 of threshold 10000 gives 0.25; balances above the threshold stop at 1.
    return std::clamp(static_cast<double>(balance.availableMinor) /
                          static_cast<double>(balance.thresholdMinor),
                      0.0, 1.0);
}

QString payoutThresholdCaption(const PayoutBalance& balance, const AppLocalizations& l10n)
{
    // Text supplied with the balance wins over formatting the minor amounts.
    const QString available = balance.availableText.value_or(
        formatPayoutFromMinor(balance.availableMinor, balance.currency));
    const QString threshold = balance.thresholdText.value_or(
        formatPayoutFromMinor(balance.thresholdMinor, balance.currency));
    const std::optional<qint64> missing =
        minorAmountDifference(balance.thresholdMinor, balance.availableMinor);
    // Threshold 10000 with 7500 available and not eligible shows the 2500 still missing.
    if (!balance.eligible && missing && *missing > 0)
        return l10n.referralsPayoutMoreToMinimum(formatPayoutFromMinor(*missing, balance.currency));
    if (balance.eligible)
        return l10n.referralsPayoutEligible(threshold);
    // Not eligible with no positive shortfall to show falls back to available against threshold.
    return l10n.referralsPayoutProgress(available, threshold);
}

QString payoutStatusLabel(PayoutRequestStatus status, const AppLocalizations& l10n)
{
    switch (status) {
    case PayoutRequestStatus::pending:
        return l10n.payoutsStatusPending();
    case PayoutRequestStatus::approved:
        return l10n.payoutsStatusApproved();
    case PayoutRequestStatus::processing:
        return l10n.payoutsStatusProcessing();
    case PayoutRequestStatus::paid:
        return l10n.payoutsStatusPaid();
    case PayoutRequestStatus::failed:
        return l10n.payoutsStatusFailed();
    case PayoutRequestStatus::rejected:
        return l10n.payoutsStatusRejected();
    case PayoutRequestStatus::unknown:
        break;
    }
    // An unknown status gets this fixed, untranslated label.
    return QStringLiteral("unknown");
}

PayoutBadgeTone payoutStatusTone(PayoutRequestStatus status)
{
    switch (status) {
    case PayoutRequestStatus::paid:
        return PayoutBadgeTone::success;
    case PayoutRequestStatus::failed:
    case PayoutRequestStatus::rejected:
        return PayoutBadgeTone::error;
    case PayoutRequestStatus::pending:
    case PayoutRequestStatus::approved:
    case PayoutRequestStatus::processing:
    case PayoutRequestStatus::unknown:
        break;
    }
    return PayoutBadgeTone::warning;
}

QString payoutRequestAmountText(const PayoutRequest& request)
{
    // An empty label falls back to the minor amount formatted without a currency.
    return request.amountLabel.isEmpty() ? payoutMajorText(request.amountMinor)
                                         : request.amountLabel;
}

QString payoutRequestTimeText(const QDateTime& time, const AppLocalizations& l10n)
{
    // Dates follow the app's chosen language, not the system locale, and are shown in the local
    // time zone.
    const QLocale locale(l10n.languageCode());
    const QDateTime local = time.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace velmo
