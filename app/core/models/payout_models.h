#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// The referral programme's payouts as the service reports them. Amounts are integers in minor
// units of the overview's currency (cents for "USD"). The readers take integers leniently
// (numbers truncated, texts parsed, the default otherwise) and fail with FormatError on a flag
// or currency of the wrong JSON kind, and on an amount outside 0 to kMaxMinorAmount.

// The largest amount in minor units an answer may hold (ten trillion in major units): far
// beyond any balance, and the sum or difference of two such amounts never leaves qint64.
inline constexpr qint64 kMaxMinorAmount = 1'000'000'000'000'000;

// The lenient integer of `key` as an amount in minor units; nothing when absent or unreadable.
// A value below 0 or above kMaxMinorAmount fails with FormatError naming the key.
std::optional<qint64> readMinorAmount(const nlohmann::json& object, const char* key);
// `minuend` - `subtrahend`; nothing when the result leaves qint64.
std::optional<qint64> minorAmountDifference(qint64 minuend, qint64 subtrahend);

enum class PayoutRequestStatus { pending, approved, processing, paid, failed, rejected, unknown };

// The member named by the lower-cased text (not trimmed); `unknown` for anything else.
PayoutRequestStatus parsePayoutRequestStatus(const std::optional<QString>& text);

struct PayoutRequest {
    qint64 id = 0;
    qint64 amountMinor = 0;
    QString amountLabel;
    PayoutRequestStatus status = PayoutRequestStatus::unknown;
    std::optional<QString> notes;
    std::optional<QDateTime> createdAt;

    static PayoutRequest fromJson(const nlohmann::json& object);
    friend bool operator==(const PayoutRequest&, const PayoutRequest&) = default;
};

struct PayoutBalance {
    qint64 availableMinor = 0;
    qint64 thresholdMinor = 5000;
    bool eligible = false;
    // Read from JSON both are always set; only the default balance has none.
    std::optional<QString> availableText;
    std::optional<QString> thresholdText;
    QString currency = QStringLiteral("USD");

    static PayoutBalance fromJson(const nlohmann::json& object, const QString& currency);
    friend bool operator==(const PayoutBalance&, const PayoutBalance&) = default;
};

struct PayoutsOverview {
    // In the service's order; a request made here goes first.
    QList<PayoutRequest> requests;
    PayoutBalance balance;
    bool automaticPayoutsEnabled = false;
    bool stripeConnectReady = false;
    QString currency = QStringLiteral("USD");

    static PayoutsOverview fromJson(const nlohmann::json& object);
    // A request pending, approved or processing.
    bool hasPendingRequest() const;
    // The overview after `request` succeeded: it goes first and its amount leaves the
    // available balance (never below 0), eligibility computed again.
    PayoutsOverview withPrependedRequest(const PayoutRequest& request) const;
    friend bool operator==(const PayoutsOverview&, const PayoutsOverview&) = default;
};

// The amount / 100 with exactly two decimals, a blank and the currency: "50.00 USD".
QString formatPayoutFromMinor(qint64 amountMinor, const QString& currency);
// The amount × 100 in double precision, rounded half away from zero (1.005 gives 100).
qint64 payoutMajorToMinor(double amountMajor);

} // namespace velmo
