/*
 * Stateless checks and helpers for cached VPN profiles: a soft and a hard age threshold measured
 * from the time a profile was cached, a content hash, the server's endpoint fingerprint, and a
 * test of whether a connection error message points to a stale profile.
 */
#include "core/services/cache/config_cache_policy.h"

#include <QCryptographicHash>

namespace velmo {

namespace {

bool olderThan(const QDateTime& cachedAt, std::chrono::milliseconds age, const QDateTime& now)
{
    // The test is strict, so an entry exactly at the limit is still fresh. A cachedAt later than
    // now gives a negative age, which never counts as old.
    return cachedAt.msecsTo(now) > age.count();
}

} // namespace

bool ConfigCachePolicy::isSoftStale(const QDateTime& cachedAt, const QDateTime& now)
{
    return olderThan(cachedAt, kSoftStaleAge, now);
}

bool ConfigCachePolicy::isHardExpired(const QDateTime& cachedAt,
                                      const std::optional<std::chrono::milliseconds>& ttl,
                                      const QDateTime& now)
{
    // A profile's own time to live takes the place of the default hard expiry.
    return olderThan(cachedAt, ttl.value_or(kDefaultHardExpiry), now);
}

QString ConfigCachePolicy::contentHash(const QString& text)
{
    // Lowercase hex of SHA-256 over the UTF-8 bytes: always 64 characters, and equal texts give
    // equal hashes.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString ConfigCachePolicy::endpointFingerprint(const VpnServer& server)
{
    return server.endpointFingerprint();
}

bool ConfigCachePolicy::isStaleConfigRetryableError(const QString& error)
{
    static const QStringList phrases = {
        QStringLiteral("failed to get server configuration"),
        QStringLiteral("tls handshake failed"),
        QStringLiteral("certificate verify failed"),
        QStringLiteral("certificate has expired"),
        QStringLiteral("peer certificate"),
        QStringLiteral("verify error"),
        QStringLiteral("unknown ca"),
        QStringLiteral("remote option"),
        QStringLiteral("cannot resolve host"),
        QStringLiteral("server poll"),
        QStringLiteral("inactivity timeout"),
    };
    // Matching is a case-insensitive substring search, so "TLS Handshake Failed: timeout" matches.
    // The phrases must therefore stay lowercase.
    const QString lowered = error.toLower();
    for (const auto& phrase : phrases)
        if (lowered.contains(phrase))
            return true;
    return false;
}

} // namespace velmo
