#pragma once

#include "core/models/payout_models.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

class AppLocalizations;

// What the payout screen shows of the overview, apart from its widgets.

enum class PayoutBadgeTone { success, warning, error };
QColor payoutToneColour(PayoutBadgeTone tone);

// The amount typed, "," read as ".", when it is a decimal number; none otherwise.
std::optional<double> parsePayoutAmount(const QString& text);
// The amount field's message: required when blank, invalid when not a number above 0.
std::optional<QString> payoutAmountError(const QString& text, const AppLocalizations& l10n);
// An amount in minor units as major units with two decimals and no currency: 8000 is "80.00".
QString payoutMajorText(qint64 amountMinor);

// Whether a payout can be asked for now: eligible, the payout account connected when payouts
// go to it, and no request under way.
bool canRequestPayout(const PayoutsOverview& overview);
// The payout account must be connected first.
bool payoutAccountMissing(const PayoutsOverview& overview);

// The filled share of the threshold meter, 0 to 1.
double payoutThresholdShare(const PayoutBalance& balance);
// The caption beside the available amount under the meter.
QString payoutThresholdCaption(const PayoutBalance& balance, const AppLocalizations& l10n);

QString payoutStatusLabel(PayoutRequestStatus status, const AppLocalizations& l10n);
PayoutBadgeTone payoutStatusTone(PayoutRequestStatus status);
// The amount of a history row: the service's label, else the major units.
QString payoutRequestAmountText(const PayoutRequest& request);
// The local date and time in the language's short forms.
QString payoutRequestTimeText(const QDateTime& time, const AppLocalizations& l10n);

} // namespace velmo
