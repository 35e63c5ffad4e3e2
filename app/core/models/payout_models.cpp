/*
 * Reads the service's payout answers into PayoutsOverview, PayoutRequest and PayoutBalance, and
 * formats and converts minor-unit amounts. PayoutsOverview::fromJson reads the currency first and
 * hands it to PayoutBalance::fromJson, which uses it for the fallback texts. Requests and balance
 * are taken only from members of the right JSON kind; others are skipped. Every amount passes
 * through readMinorAmount, so one out-of-range value fails the whole answer with FormatError.
 * withPrependedRequest returns a changed copy and leaves the overview it is called on as it was.
 */
#include "core/models/payout_models.h"

#include "core/exceptions/platform_errors.h"
#include "core/models/json_fields.h"
#include "core/models/local_iso_time.h"

#include "platform/json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo {

namespace {

// A date of any JSON kind is read through its text form. A value that does not parse as an ISO
// date-time gives nothing rather than failing.
std::optional<QDateTime> dateOf(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = JsonFields::member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    return parseIsoDateTime(JsonFields::textForm(*value));
}

} // namespace

std::optional<qint64> readMinorAmount(const nlohmann::json& object, const char* key)
{
    const std::optional<qint64> amount = JsonFields::lenientInteger(object, key);
    // The range check applies only to a value that read, so an unreadable amount still gives
    // nothing and the caller takes its default. Example: -1 fails, while 5000 passes.
    if (amount && (*amount < 0 || *amount > kMaxMinorAmount))
        throw FormatError(
            QStringLiteral("\"%1\" is not an amount in range").arg(QString::fromUtf8(key)));
    return amount;
}

std::optional<qint64> minorAmountDifference(qint64 minuend, qint64 subtrahend)
{
    qint64 difference = 0;
    // __builtin_sub_overflow, a GCC and Clang builtin, stores the wrapped result and reports
    // whether it overflowed. Example: the qint64 minimum minus 1 gives nothing.
    if (__builtin_sub_overflow(minuend, subtrahend, &difference))
        return std::nullopt;
    return difference;
}

PayoutRequestStatus parsePayoutRequestStatus(const std::optional<QString>& text)
{
    if (!text)
        return PayoutRequestStatus::unknown;
    const QString lower = text->toLower();
    const std::pair<const char*, PayoutRequestStatus> names[] = {
        {"pending", PayoutRequestStatus::pending},
        {"approved", PayoutRequestStatus::approved},
        {"processing", PayoutRequestStatus::processing},
        {"paid", PayoutRequestStatus::paid},
        {"failed", PayoutRequestStatus::failed},
        {"rejected", PayoutRequestStatus::rejected},
    };
    for (const auto& [name, status] : names)
        if (lower == QLatin1String(name))
            return status;
    return PayoutRequestStatus::unknown;
}

PayoutRequest PayoutRequest::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "a payout request");
    PayoutRequest request;
    request.id = JsonFields::lenientInteger(object, "id").value_or(0);
    request.amountMinor = readMinorAmount(object, "amount_minor").value_or(0);
    const nlohmann::json* label = JsonFields::member(object, "amount_label");
    // A label of any JSON kind is kept in its text form; a missing or null label leaves it empty.
    request.amountLabel = label && !label->is_null() ? JsonFields::textForm(*label) : QString();
    const nlohmann::json* status = JsonFields::member(object, "status");
    request.status = parsePayoutRequestStatus(
        status && !status->is_null() ? std::optional(JsonFields::textForm(*status)) : std::nullopt);
    request.notes = JsonFields::optionalText(object, "notes");
    request.createdAt = dateOf(object, "created_at");
    return request;
}

PayoutBalance PayoutBalance::fromJson(const nlohmann::json& object, const QString& currency)
{
    JsonFields::requireObject(object, "a payout balance");
    PayoutBalance balance;
    balance.currency = currency;
    balance.availableMinor = readMinorAmount(object, "available_minor").value_or(0);
    // A missing threshold takes 5000, the same as the struct default. Without an eligible flag,
    // eligibility comes from comparing the two amounts: 6000 available against 5000 gives
    // eligible.
    balance.thresholdMinor = readMinorAmount(object, "threshold_minor").value_or(5000);
    balance.eligible = JsonFields::boolean(object, "eligible")
                           .value_or(balance.availableMinor >= balance.thresholdMinor);
    const nlohmann::json* formatted = JsonFields::member(object, "formatted");
    // The service's own formatted texts win. A formatted member that is not an object is ignored,
    // and a blank text counts as missing because optionalText trims.
    if (formatted && formatted->is_object()) {
        balance.availableText = JsonFields::optionalText(*formatted, "available");
        balance.thresholdText = JsonFields::optionalText(*formatted, "threshold");
    }
    if (!balance.availableText)
        balance.availableText = formatPayoutFromMinor(balance.availableMinor, currency);
    if (!balance.thresholdText)
        balance.thresholdText = formatPayoutFromMinor(balance.thresholdMinor, currency);
    return balance;
}

PayoutsOverview PayoutsOverview::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "a payouts overview");
    PayoutsOverview overview;
    const QString currency = JsonFields::text(object, "currency").value_or(QString());
    // A blank or missing currency keeps USD. This has to run before the balance is read, so that
    // the balance's fallback texts use this currency.
    if (!currency.trimmed().isEmpty())
        overview.currency = currency;
    const nlohmann::json* requests = JsonFields::member(object, "requests");
    if (requests && requests->is_array())
        for (const auto& element : *requests)
            if (element.is_object())
                overview.requests.append(PayoutRequest::fromJson(element));
    const nlohmann::json* balance = JsonFields::member(object, "balance");
    if (balance && balance->is_object())
        overview.balance = PayoutBalance::fromJson(*balance, overview.currency);
    overview.automaticPayoutsEnabled =
        JsonFields::boolean(object, "automatic_payouts_enabled").value_or(false);
    overview.stripeConnectReady =
        JsonFields::boolean(object, "stripe_connect_ready").value_or(false);
    return overview;
}

bool PayoutsOverview::hasPendingRequest() const
{
    return std::any_of(requests.begin(), requests.end(), [](const PayoutRequest& request) {
        return request.status == PayoutRequestStatus::pending ||
               request.status == PayoutRequestStatus::approved ||
               request.status == PayoutRequestStatus::processing;
    });
}

PayoutsOverview PayoutsOverview::withPrependedRequest(const PayoutRequest& request) const
{
    PayoutsOverview next = *this;
    next.requests.prepend(request);
    const qint64 old = balance.availableMinor;
    // Compared before subtracting, so that no amount of any size wraps around.
    const qint64 left = request.amountMinor <= 0     ? old
                        : request.amountMinor >= old ? 0
                                                     : old - request.amountMinor;
    // The clamp keeps the result between 0 and the old balance, so a negative old balance becomes
    // 0. Example: 6000 available and 2500 requested gives 3500; 9000 requested gives 0.
    next.balance.availableMinor = std::clamp<qint64>(left, 0, std::max<qint64>(old, 0));
    next.balance.eligible = next.balance.availableMinor >= balance.thresholdMinor;
    return next;
}

QString formatPayoutFromMinor(qint64 amountMinor, const QString& currency)
{
    // In integers, so that no amount loses cents to a double.
    const bool negative = amountMinor < 0;
    // Negating in unsigned arithmetic keeps the magnitude of the most negative qint64, which no
    // positive qint64 can hold. Example: -1234 gives magnitude 1234, written "-12.34 USD".
    const quint64 magnitude =
        negative ? 0 - static_cast<quint64>(amountMinor) : static_cast<quint64>(amountMinor);
    return QStringLiteral("%1%2.%3 %4")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'))
        .arg(currency);
}

qint64 payoutMajorToMinor(double amountMajor)
{
    const double minor = std::round(amountMajor * 100.0);
    // Outside the type's range no amount is meant; the nearest end stands for it.
    if (std::isnan(minor))
        return 0;
    // 9.2e18 lies just under the qint64 maximum, so every value that reaches the cast fits in the
    // type. Infinities are caught by these bounds as well.
    if (minor >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (minor <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(minor);
}

} // namespace velmo
