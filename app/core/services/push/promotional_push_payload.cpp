/*
 * Builds a promotional push payload from two sources: an incoming push message, and the JSON text
 * that a tapped notification hands back. It also turns a payload back into that text. Both readers
 * trim every field and share one helper for the three optional fields, which become empty
 * optionals when blank. toPayloadText goes through toJson, so both list the same members, each
 * written as a JSON string.
 */
#include "core/services/push/promotional_push_payload.h"

#include "core/utils/logging/app_logger.h"
#include "platform/bounded_json.h"
#include "platform/json_error_text.h"

#include "platform/json.h"

namespace velmo {

namespace {

const QString kCampaignId = QStringLiteral("campaign_id");
const QString kDeepLink = QStringLiteral("deep_link");
const QString kCorrelationId = QStringLiteral("correlation_id");

// Trims the text first, so empty text and all-whitespace text such as "  " both give nullopt.
std::optional<QString> nonBlank(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// A member as text: a string as written, null or missing as empty, anything else as JSON.
QString memberText(const nlohmann::json& object, const char* key)
{
    const auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return {};
    if (member->is_string())
        return QString::fromStdString(member->get<std::string>());
    // A number, bool, array or object is kept as its JSON text, so a campaign_id of 42 reads as
    // "42" rather than failing.
    return QString::fromStdString(member->dump());
}

// The three optional fields, from any reader of a value as text.
template <typename TextOf>
void readOptionalFields(PromotionalPushPayload& payload, TextOf textOf)
{
    payload.campaignId = nonBlank(textOf(kCampaignId));
    payload.deepLink = nonBlank(textOf(kDeepLink));
    payload.correlationId = nonBlank(textOf(kCorrelationId));
}

} // namespace

PromotionalPushPayload PromotionalPushPayload::fromRemoteMessage(const PushMessage& message)
{
    PromotionalPushPayload payload;
    const auto partTitle =
        message.notification ? nonBlank(message.notification->title) : std::nullopt;
    const auto partBody =
        message.notification ? nonBlank(message.notification->body) : std::nullopt;
    // A blank notification title falls back to the data's "title", trimmed. If both are blank, the
    // title is empty, and isValid rejects the payload.
    payload.title = partTitle.value_or(message.dataText(QStringLiteral("title")).trimmed());
    payload.body = partBody.value_or(message.dataText(QStringLiteral("body")).trimmed());
    readOptionalFields(payload, [&message](const QString& key) { return message.dataText(key); });
    return payload;
}

PromotionalPushPayload PromotionalPushPayload::fromNotificationPayload(const QString& payload)
{
    if (payload.isEmpty())
        return {};
    // The length is counted in QString UTF-16 units and checked before any conversion or parse.
    if (payload.size() > kMaxPayloadLength) {
        AppLogger::warning(QStringLiteral("Notification payload refused: %1 characters, over %2")
                               .arg(payload.size())
                               .arg(kMaxPayloadLength),
                           QStringLiteral("push"));
        return {};
    }
    nlohmann::json decoded;
    try {
        decoded = parseBoundedJson(payload.toStdString());
    } catch (const nlohmann::json::exception& error) {
        AppLogger::warning(QStringLiteral("Notification payload unreadable: ") +
                               QString::fromStdString(describeJsonError(error)),
                           QStringLiteral("push"));
        return {};
    }
    // Only an object whose "type" member reads as "promotional" is accepted. Arrays, scalars and
    // other types all give the empty payload.
    if (!decoded.is_object() || memberText(decoded, "type") != QLatin1String(type))
        return {};
    PromotionalPushPayload read;
    read.title = memberText(decoded, "title").trimmed();
    read.body = memberText(decoded, "body").trimmed();
    readOptionalFields(read, [&decoded](const QString& key) {
        // The key is always one of the three ASCII member names, so the Latin-1 conversion keeps
        // it intact.
        return memberText(decoded, key.toLatin1().constData());
    });
    return read;
}

QVariantMap PromotionalPushPayload::toJson() const
{
    QVariantMap json{{QStringLiteral("type"), QString::fromLatin1(type)},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("body"), body}};
    if (campaignId)
        json.insert(kCampaignId, *campaignId);
    if (deepLink)
        json.insert(kDeepLink, *deepLink);
    if (correlationId)
        json.insert(kCorrelationId, *correlationId);
    return json;
}

QString PromotionalPushPayload::toPayloadText() const
{
    nlohmann::json json = nlohmann::json::object();
    const QVariantMap members = toJson();
    for (auto member = members.cbegin(); member != members.cend(); ++member)
        json[member.key().toStdString()] = member.value().toString().toStdString();
    return QString::fromStdString(json.dump());
}

} // namespace velmo
