#pragma once

#include "core/models/vpn_server.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace velmo {

// When a cached OpenVPN profile may serve a connect, how a profile's content and endpoint are
// fingerprinted, and which connect errors point at a stale profile.
class ConfigCachePolicy {
public:
    static constexpr std::chrono::hours kSoftStaleAge{24};
    static constexpr std::chrono::days kDefaultHardExpiry{30};

    // Strictly older than the soft-stale age: still used, refreshed in the background.
    static bool isSoftStale(const QDateTime& cachedAt, const QDateTime& now);
    // Strictly older than its time to live (30 days when it has none): downloaded anew.
    static bool isHardExpired(const QDateTime& cachedAt,
                              const std::optional<std::chrono::milliseconds>& ttl,
                              const QDateTime& now);
    // SHA-256 of the UTF-8 text as 64 lower-case hexadecimal digits.
    static QString contentHash(const QString& text);
    static QString endpointFingerprint(const VpnServer& server);
    // The connect error reads like one a fresh profile would cure.
    static bool isStaleConfigRetryableError(const QString& error);
};

} // namespace velmo
