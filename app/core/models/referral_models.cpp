/*
 * Reads the account area's referrals answer into ReferralsOverview and its parts, and derives from
 * them the code, link and message a user can share. Most readers are lenient: they accept
 * alternative key names, take defaults for missing members and skip elements of the wrong kind. A
 * flag or currency of the wrong kind, an amount out of range or a balance past a trillion fails
 * with FormatError. The currency is read before stats and payout, so their money texts use it.
 * shareMessage builds on shareableLink, which builds on shareableCode.
 */
#include "core/models/referral_models.h"

#include "core/exceptions/platform_errors.h"
#include "core/models/json_fields.h"
#include "core/models/payout_models.h"

#include <QUrl>
#include <QUrlQuery>

#include "platform/json.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

const QString kSlugPlaceholder = QStringLiteral("{slug}");
const QString kCodePlaceholder = QStringLiteral("{code}");

// A member counts as present only when it exists and is not null, so a null first key lets the
// alternative key be read.
bool present(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = JsonFields::member(object, key);
    return value && !value->is_null();
}

// The member when it is an object, else null.
const nlohmann::json* objectMember(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = JsonFields::member(object, key);
    return value && value->is_object() ? value : nullptr;
}

// The static empty object lets the sub-readers run on a missing or non-object member and fill in
// their defaults. The returned reference stays valid for the life of the program.
const nlohmann::json& objectOrEmpty(const nlohmann::json& object, const char* key)
{
    static const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json* value = objectMember(object, key);
    return value ? *value : empty;
}

// The first key wins only when it holds non-blank text after trimming; otherwise the second key is
// read. So a blank code falls through to referral_code.
std::optional<QString> firstText(const nlohmann::json& object, const char* first,
                                 const char* second)
{
    if (auto text = JsonFields::optionalText(object, first))
        return text;
    return JsonFields::optionalText(object, second);
}

std::optional<QString> formattedText(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* formatted = objectMember(object, "formatted");
    return formatted ? JsonFields::optionalText(*formatted, key) : std::nullopt;
}

std::optional<QString> minorText(std::optional<qint64> amount, const QString& currency)
{
    if (!amount)
        return std::nullopt;
    return referralMinorUnitsText(*amount, currency);
}

// The formatted text comes first, then the minor-unit amount, then the major-unit number. Example:
// with no formatted text, reward_balance_minor 1250 and USD give "12.50 USD". An out-of-range
// minor amount fails the answer only when no formatted text comes before it.
QString moneyText(const nlohmann::json& object, const char* formattedKey, const char* minorKey,
                  double major, const QString& currency)
{
    if (auto text = formattedText(object, formattedKey))
        return *text;
    if (auto text = minorText(readMinorAmount(object, minorKey), currency))
        return *text;
    return referralMajorUnitsText(major, currency);
}

// No balance comes near a trillion; past it an amount is no balance but a misread answer,
// and its text would run to hundreds of digits.
constexpr double kMostBalance = 1e12;

// A balance in major units, checked where it is read.
double majorBalance(std::optional<double> amount, const char* key)
{
    // A missing or unreadable balance counts as 0. The check rejects magnitudes past a trillion in
    // either direction, so -2e12 fails too.
    const double value = amount.value_or(0.0);
    if (std::abs(value) > kMostBalance)
        throw FormatError(QStringLiteral("\"%1\" is out of range").arg(QString::fromLatin1(key)));
    return value;
}

bool holdsPlaceholder(const QString& text)
{
    return text.contains(kSlugPlaceholder) || text.contains(kCodePlaceholder);
}

// A link is offered only when it is non-empty and holds no unfilled {slug} or {code} placeholder.
bool offerable(const std::optional<QString>& link)
{
    return link && !link->isEmpty() && !holdsPlaceholder(*link);
}

// The "ref" query parameter of a link, when it is a usable slug.
std::optional<QString> refOf(const std::optional<QString>& link)
{
    if (!link || link->isEmpty())
        return std::nullopt;
    // Tolerant parsing accepts links with stray characters. An invalid URL gives no slug rather
    // than failing.
    const QUrl url(*link, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    // FullyDecoded turns percent escapes back into characters, so ref=a%20b gives "a b". A ref
    // that still holds a placeholder counts as no slug.
    const QString ref = QUrlQuery(url).queryItemValue(QStringLiteral("ref"), QUrl::FullyDecoded);
    if (ref.isEmpty() || holdsPlaceholder(ref))
        return std::nullopt;
    return ref;
}

} // namespace

QString referralMinorUnitsText(qint64 amountMinor, const QString& currency)
{
    return formatPayoutFromMinor(amountMinor, currency);
}

// Example: 12.5 with EUR gives "12.50 EUR".
QString referralMajorUnitsText(double amount, const QString& currency)
{
    return QStringLiteral("%1 %2").arg(QString::number(amount, 'f', 2), currency);
}

ReferralLinkDetail ReferralLinkDetail::fromJson(const nlohmann::json& object)
{
    return {JsonFields::optionalText(object, "url"), JsonFields::optionalText(object, "slug")};
}

ReferralStats ReferralStats::fromJson(const nlohmann::json& object, const QString& currency)
{
    ReferralStats stats;
    // referrals_count wins whenever it is present and not null. When it does not read, the count
    // is 0; total_referrals is not tried.
    stats.referredCount =
        (present(object, "referrals_count") ? JsonFields::lenientInteger(object, "referrals_count")
                                            : JsonFields::lenientInteger(object, "total_referrals"))
            .value_or(0);
    // The chosen key is also the one the FormatError names. credits is read only when
    // reward_balance is missing or null, but the money text still looks up the formatted
    // reward_balance text.
    const char* balanceKey = present(object, "reward_balance") ? "reward_balance" : "credits";
    stats.rewardBalance = majorBalance(JsonFields::lenientNumber(object, balanceKey), balanceKey);
    stats.pendingBalance = majorBalance(JsonFields::lenientNumber(object, "pending"), "pending");
    stats.rewardBalanceText =
        moneyText(object, "reward_balance", "reward_balance_minor", stats.rewardBalance, currency);
    stats.pendingText =
        moneyText(object, "pending", "pending_minor", stats.pendingBalance, currency);
    return stats;
}

ReferralPayout ReferralPayout::fromJson(const nlohmann::json& object, const QString& currency)
{
    ReferralPayout payout;
    payout.eligible = JsonFields::boolean(object, "eligible").value_or(false);
    payout.progressPercent = JsonFields::lenientInteger(object, "progress_percent");
    payout.availableMinor = readMinorAmount(object, "available_minor");
    payout.thresholdMinor = readMinorAmount(object, "threshold_minor");
    payout.availableText = formattedText(object, "available");
    if (!payout.availableText)
        payout.availableText = minorText(payout.availableMinor, currency);
    payout.thresholdText = formattedText(object, "threshold");
    if (!payout.thresholdText)
        payout.thresholdText = minorText(payout.thresholdMinor, currency);
    return payout;
}

ReferralProgram ReferralProgram::fromJson(const nlohmann::json& object)
{
    ReferralProgram program;
    program.discountLabel = JsonFields::optionalText(object, "discount_label");
    program.commissionLabel = JsonFields::optionalText(object, "commission_label");
    program.cookieDays = JsonFields::lenientInteger(object, "cookie_days");
    program.isRecurring = JsonFields::boolean(object, "is_recurring").value_or(false);
    // The first present key of the three decides the discount even when its value does not read;
    // the later keys are then not tried.
    for (const char* key : {"discount_percent", "friend_discount_percent", "friend_discount"}) {
        if (present(object, key)) {
            program.discountPercent = JsonFields::lenientNumber(object, key);
            break;
        }
    }
    return program;
}

ReferralShare ReferralShare::fromJson(const nlohmann::json& object)
{
    return {JsonFields::optionalText(object, "message_template"),
            JsonFields::optionalText(object, "link_format")};
}

ReferralCodeItem ReferralCodeItem::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "a referral code");
    ReferralCodeItem item;
    item.id = JsonFields::lenientInteger(object, "id").value_or(0);
    const nlohmann::json* code = JsonFields::member(object, "code");
    // A code of any JSON kind keeps its text form, so 123 gives "123"; null or missing leaves it
    // empty.
    item.code = code && !code->is_null() ? JsonFields::textForm(*code) : QString();
    // An item is active unless is_active reads false, or active reads false when is_active is
    // missing or null. Example: "0" or false archives the item.
    item.isActive = present(object, "is_active") ? JsonFields::flag(object, "is_active", true)
                                                 : JsonFields::flag(object, "active", true);
    item.isBootstrap = JsonFields::flag(object, "is_bootstrap", false);
    item.canArchive = JsonFields::flag(object, "can_archive", true);
    return item;
}

ReferralCodesSummary ReferralCodesSummary::fromJson(const nlohmann::json& object)
{
    ReferralCodesSummary codes;
    codes.total = JsonFields::lenientInteger(object, "total").value_or(0);
    // An unreadable "max" keeps the default rather than trusting "limit".
    codes.max = (present(object, "max") ? JsonFields::lenientInteger(object, "max")
                                        : JsonFields::lenientInteger(object, "limit"))
                    .value_or(5);
    codes.remaining = JsonFields::lenientInteger(object, "remaining");
    const std::optional<bool> canCreateMore = JsonFields::boolean(object, "can_create_more");
    // The service's flag wins. Without it, a known remaining count decides; otherwise the total is
    // compared with the max, so a total of 3 against the default max of 5 allows more.
    codes.canCreateMore = canCreateMore     ? *canCreateMore
                          : codes.remaining ? *codes.remaining > 0
                                            : codes.total < codes.max;
    const nlohmann::json* items = JsonFields::member(object, "items");
    if (items && items->is_array())
        for (const auto& element : *items)
            if (element.is_object())
                codes.items.append(ReferralCodeItem::fromJson(element));
    // Left absent when the service does not say, so callers can tell unknown from false.
    codes.canArchiveAny = JsonFields::boolean(object, "can_archive_any");
    return codes;
}

QList<ReferralCodeItem> ReferralCodesSummary::activeItems() const
{
    QList<ReferralCodeItem> active;
    std::copy_if(items.begin(), items.end(), std::back_inserter(active),
                 [](const ReferralCodeItem& item) { return item.isActive; });
    return active;
}

QList<ReferralCodeItem> ReferralCodesSummary::archivedItems() const
{
    QList<ReferralCodeItem> archived;
    std::copy_if(items.begin(), items.end(), std::back_inserter(archived),
                 [](const ReferralCodeItem& item) { return !item.isActive; });
    return archived;
}

ReferralCodesSummary ReferralCodesSummary::withUpdatedItem(const ReferralCodeItem& item) const
{
    ReferralCodesSummary next = *this;
    // Every item with the same id is replaced. An id that is not found changes nothing, and the
    // item is never appended.
    for (ReferralCodeItem& existing : next.items)
        if (existing.id == item.id)
            existing = item;
    return next;
}

ReferralActivityItem ReferralActivityItem::fromJson(const nlohmann::json& object)
{
    ReferralActivityItem item;
    const nlohmann::json* label = JsonFields::member(object, "label");
    item.label = label && !label->is_null() ? JsonFields::textForm(*label) : QString();
    item.detail = JsonFields::optionalText(object, "detail");
    item.at = JsonFields::optionalText(object, "at");
    return item;
}

ReferralsOverview ReferralsOverview::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "a referrals overview");
    ReferralsOverview overview;
    const nlohmann::json* referral = objectMember(object, "referral");
    const nlohmann::json* detail = objectMember(object, "referral_link_detail");
    overview.code = firstText(object, "code", "referral_code");
    // Code and link are looked up at the top level first, then in the nested referral object. The
    // link is looked up last in referral_link_detail's url.
    if (!overview.code && referral)
        overview.code = firstText(*referral, "code", "referral_code");
    overview.link = firstText(object, "link", "referral_link");
    if (!overview.link && referral)
        overview.link = firstText(*referral, "link", "referral_link");
    if (!overview.link && detail)
        overview.link = JsonFields::optionalText(*detail, "url");
    if (detail)
        overview.linkDetail = ReferralLinkDetail::fromJson(*detail);
    // Read whatever the code says: a flag of another kind fails the answer either way.
    const std::optional<bool> hasStarted = JsonFields::boolean(object, "has_started");
    // Example: a code alone makes hasStarted true, even when has_started is false.
    overview.hasStarted = overview.code || overview.link || hasStarted.value_or(false);
    const std::optional<QString> currency = JsonFields::text(object, "currency");
    if (currency && !currency->trimmed().isEmpty())
        overview.currency = *currency;
    // Missing or non-object sections are read from an empty object, so stats, payout, program and
    // share always hold defaults; codes, by contrast, stays absent.
    overview.stats = ReferralStats::fromJson(objectOrEmpty(object, "stats"), overview.currency);
    overview.payout = ReferralPayout::fromJson(objectOrEmpty(object, "payout"), overview.currency);
    overview.program = ReferralProgram::fromJson(objectOrEmpty(object, "program"));
    overview.share = ReferralShare::fromJson(objectOrEmpty(object, "share"));
    if (const nlohmann::json* codes = objectMember(object, "codes"))
        overview.codes = ReferralCodesSummary::fromJson(*codes);
    // Only a creation_limits object sets the hourly rate. A missing or unreadable rate inside it
    // gives 10.
    if (const nlohmann::json* limits = objectMember(object, "creation_limits"))
        overview.creationLimits.rateLimitPerHour =
            JsonFields::lenientInteger(*limits, "rate_limit_per_hour").value_or(10);
    overview.canCreateMore = JsonFields::boolean(object, "can_create_more");
    const nlohmann::json* activity = JsonFields::member(object, "recent_activity");
    if (activity && activity->is_array())
        for (const auto& element : *activity)
            if (element.is_object())
                overview.recentActivity.append(ReferralActivityItem::fromJson(element));
    return overview;
}

std::optional<ReferralCodeItem> ReferralsOverview::codeItemById(qint64 id) const
{
    if (!codes)
        return std::nullopt;
    // The first item with the id is returned. Without a codes summary no item is found.
    for (const ReferralCodeItem& item : codes->items)
        if (item.id == id)
            return item;
    return std::nullopt;
}

ReferralsOverview ReferralsOverview::withUpdatedCodeItem(const ReferralCodeItem& item) const
{
    if (!codes)
        return *this;
    ReferralsOverview next = *this;
    next.codes = codes->withUpdatedItem(item);
    return next;
}

bool ReferralsOverview::hasArchivedCodesOnly() const
{
    return codes && !codes->items.isEmpty() && codes->activeItems().isEmpty() &&
           !codes->archivedItems().isEmpty();
}

std::optional<QString> ReferralsOverview::shareableCode() const
{
    // Without a codes list, the top-level code is shared as it is. With a list, only an active
    // item's code can be shared.
    if (!codes || codes->items.isEmpty())
        return code;
    const QList<ReferralCodeItem> active = codes->activeItems();
    if (active.isEmpty())
        return std::nullopt;
    const QString own = code.value_or(QString()).trimmed();
    // The user's own code wins when an active item matches it regardless of case. Example: own
    // "abc" matching item "ABC" returns "abc". Otherwise the first active item's code is used.
    if (!own.isEmpty())
        for (const ReferralCodeItem& item : active)
            if (item.code.toUpper() == own.toUpper())
                return own;
    return active.first().code;
}

std::optional<QString> ReferralsOverview::shareableLink() const
{
    const std::optional<QString> shareCode = shareableCode();
    if (!shareCode)
        return std::nullopt;
    const std::optional<QString> detailUrl = linkDetail ? linkDetail->url : std::nullopt;
    // A link from the answer, or else the detail url, is returned as it is when it is offerable;
    // whether it carries the share code is not checked.
    for (const auto& candidate : {link, detailUrl})
        if (offerable(candidate))
            return candidate;

    // Otherwise a slug is taken from the link detail, then from the ref parameter of the link,
    // then from that of the detail url. The slug fills the share link format.
    std::optional<QString> slug = linkDetail ? linkDetail->slug : std::nullopt;
    if (!slug)
        slug = refOf(link);
    if (!slug)
        slug = refOf(detailUrl);
    const QString format = share.linkFormat.value_or(QString());
    if (format.isEmpty())
        return std::nullopt;
    QString filled = format;
    // Example: format "r/{slug}/{code}" with slug "ab" and code "Q1" gives "r/ab/Q1". A
    // placeholder left unfilled makes the result not offerable, so no link comes back.
    if (slug && !slug->isEmpty())
        filled.replace(kSlugPlaceholder, *slug);
    if (!shareCode->isEmpty())
        filled.replace(kCodePlaceholder, *shareCode);
    if (offerable(filled))
        return filled;
    return std::nullopt;
}

QString ReferralsOverview::shareMessage() const
{
    const std::optional<QString> shareLink = shareableLink();
    const QString messageTemplate = share.messageTemplate.value_or(QString());
    // Without a template the bare link is the message, or the empty text when there is no link.
    // Without a link the template comes back with {link} unreplaced.
    if (messageTemplate.isEmpty())
        return shareLink.value_or(QString());
    if (!shareLink || shareLink->isEmpty())
        return messageTemplate;
    // Every {link} in the template is replaced by the link.
    return QString(messageTemplate).replace(QStringLiteral("{link}"), *shareLink);
}

} // namespace velmo
