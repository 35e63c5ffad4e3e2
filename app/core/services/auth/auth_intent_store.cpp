/*
 * Keeps at most one pending action intent as a JSON string under a single preferences key. save
 * serializes the intent with toJson and overwrites the key. peek reads the string and parses it
 * back through fromJson. take is peek followed by an unconditional clear, and clear removes the
 * key. A wrongly typed preference, or a missing or empty string, reads as none rather than
 * failing.
 */
#include "core/services/auth/auth_intent_store.h"

#include "platform/bounded_json.h"
#include "platform/preferences_store.h"

namespace velmo {

namespace {

// Every method reads or writes only this key, so each save replaces whatever intent was there.
const QString kIntentKey = QStringLiteral("pending_auth_intent_v1");

} // namespace

std::optional<ActionIntent> ActionIntent::fromJson(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto type = object.find("type");
    // A missing, non-string or empty type rejects the whole object; for example {"type": ""} gives
    // none.
    if (type == object.end() || !type->is_string() || type->get_ref<const std::string&>().empty())
        return std::nullopt;
    ActionIntent intent;
    intent.type = QString::fromStdString(type->get<std::string>());
    const auto payload = object.find("payload");
    // An absent or null payload keeps the default empty object, so {"type":"x"} and
    // {"type":"x","payload":null} both read back with payload {}. Any other non-object payload,
    // such as an array, rejects the intent.
    if (payload != object.end() && !payload->is_null()) {
        if (!payload->is_object())
            return std::nullopt;
        intent.payload = *payload;
    }
    return intent;
}

nlohmann::ordered_json ActionIntent::toJson() const
{
    nlohmann::ordered_json json;
    json["type"] = type.toStdString();
    json["payload"] = payload;
    return json;
}

QCoro::Task<void> AuthIntentStore::save(ActionIntent intent)
{
    PreferencesStore::shared()->setString(kIntentKey,
                                          QString::fromStdString(intent.toJson().dump()));
    co_return;
}

QCoro::Task<std::optional<ActionIntent>> AuthIntentStore::peek()
{
    std::optional<QString> text;
    try {
        text = PreferencesStore::shared()->getString(kIntentKey);
    } catch (const PreferenceTypeError&) {
        co_return std::nullopt;
    }
    if (!text || text->isEmpty())
        co_return std::nullopt;
    const QByteArray utf8 = text->toUtf8();
    co_return ActionIntent::fromJson(parseBoundedJson(utf8.constBegin(), utf8.constEnd(), false));
}

QCoro::Task<std::optional<ActionIntent>> AuthIntentStore::take()
{
    // The key is removed even when peek gives none, so a stored value that peek leaves in place is
    // dropped here.
    auto intent = co_await peek();
    co_await clear();
    co_return intent;
}

QCoro::Task<void> AuthIntentStore::clear()
{
    PreferencesStore::shared()->remove(kIntentKey);
    co_return;
}

} // namespace velmo
