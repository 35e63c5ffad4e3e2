/*
 * Saves, loads and clears the tunnel session JSON in the SecureCredentialStore, and writes the VPN
 * user name and password under their own keys. persist strips the e-mail from the JSON and removes
 * the legacy preferences copy only after the encrypted writes. loadRaw prefers the encrypted copy,
 * then rebuilds AuthData from the JSON plus a password taken from the JSON or from the store. Each
 * method catches every exception and reports it through debugTrace.
 */
#include "core/services/auth/tunnel_session_storage.h"

#include "core/models/json_fields.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"
#include "platform/bounded_json.h"
#include "platform/preferences_store.h"

namespace velmo {

namespace {

const QString kLegacyKey = QStringLiteral("velmo_session");
const QString kTraceSource = QStringLiteral("TunnelSessionStorage");

void traceFailure(const QString& what)
{
    debugTrace(what + QStringLiteral(": ") + describeException(std::current_exception()),
               kTraceSource);
}

} // namespace

QCoro::Task<void> TunnelSessionStorage::persist(SecureCredentialStore& store, AuthData session)
{
    try {
        auto json = session.toJson();
        json["user"].erase("email");
        // The legacy preferences key is removed only after every store write has succeeded; a
        // throw anywhere before that leaves it in place.
        co_await store.saveTunnelSessionJson(QString::fromStdString(json.dump()));
        const QString username = session.user.username.trimmed();
        // Credentials are saved only as a pair: a blank trimmed user name or an empty password
        // leaves the stored ones as they were.
        if (!username.isEmpty() && !session.password.isEmpty()) {
            co_await store.saveVpnUsernameHint(username);
            co_await store.saveVpnPassword(session.password);
        }
        PreferencesStore::shared()->remove(kLegacyKey);
    } catch (...) {
        traceFailure(QStringLiteral("Persisting the tunnel session failed"));
    }
}

QCoro::Task<std::optional<TunnelSessionStorage::Loaded>>
TunnelSessionStorage::loadRaw(SecureCredentialStore& store, const Clock& clock)
{
    try {
        auto text = co_await store.getTunnelSessionJson();
        if (!text) {
            const auto preferences = PreferencesStore::shared();
            // Migration: the preferences copy is read only when the encrypted store holds nothing.
            // If saving it throws, the copy stays in preferences for the next load.
            text = preferences->getString(kLegacyKey);
            if (text) {
                co_await store.saveTunnelSessionJson(*text);
                preferences->remove(kLegacyKey);
            }
        }
        if (!text)
            co_return std::nullopt;

        const QByteArray utf8 = text->toUtf8();
        // Malformed text, or text that is not an object, throws here, and the catch turns that
        // into no session.
        const auto object = parseBoundedJson(utf8.constBegin(), utf8.constEnd());
        JsonFields::requireObject(object, "the stored tunnel session");
        QString password;
        // A password member in the JSON takes precedence over the stored VPN password; a null or
        // empty member falls through to the store.
        if (const auto* legacy = JsonFields::member(object, "password");
            legacy && !legacy->is_null())
            password = JsonFields::textForm(*legacy);
        const bool hadLegacyPassword = !password.isEmpty();
        if (!hadLegacyPassword)
            password = (co_await store.getVpnPassword()).value_or(QString());
        co_return Loaded{hadLegacyPassword, AuthData::fromJson(object, password, clock)};
    } catch (...) {
        traceFailure(QStringLiteral("Loading the tunnel session failed"));
    }
    co_return std::nullopt;
}

QCoro::Task<void> TunnelSessionStorage::clear(SecureCredentialStore& store)
{
    try {
        co_await store.clearTunnelSession();
        // The legacy key is removed only after the encrypted clear, so a failed clear keeps both
        // copies.
        PreferencesStore::shared()->remove(kLegacyKey);
    } catch (...) {
        traceFailure(QStringLiteral("Clearing the tunnel session failed"));
    }
}

} // namespace velmo
