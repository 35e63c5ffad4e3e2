#pragma once

#include <QDateTime>
#include <QString>

#include "platform/json.h"

#include <optional>

namespace velmo {

// The service's session lease of one tunnel. The client uses the id, the token and the
// expiry; the rest is kept as the service sent it.
struct VelmoSessionLease {
    qint64 id = 0;
    QString leaseToken;
    std::optional<QString> status;
    std::optional<QString> deviceId;
    std::optional<QString> stableKey;
    std::optional<qint64> serverId;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QDateTime> endedAt;
    qint64 bytesUp = 0;
    qint64 bytesDown = 0;
    qint64 bytesTotal = 0;

    // Every key optional; unreadable values take their defaults.
    static VelmoSessionLease fromJson(const nlohmann::json& object);
};

// The parsed answer of a lease call (start, usage or end).
struct VelmoSessionActionResult {
    std::optional<VelmoSessionLease> session;
    std::optional<nlohmann::json> server;
    bool mustDisconnect = false;
    std::optional<QString> disconnectReason;
    // Never none for a failure.
    std::optional<QString> errorCode;
    std::optional<QString> message;
    // 0 when no answer was received.
    int status = 0;
    std::optional<nlohmann::json> data;

    static VelmoSessionActionResult failure(QString errorCode, int status,
                                            std::optional<QString> message = std::nullopt,
                                            std::optional<nlohmann::json> errorData = std::nullopt);
    // Any status; a body that is no JSON object counts as an empty object.
    static VelmoSessionActionResult fromResponse(int status, const QByteArray& body);

    std::optional<qint64> retryAfterSeconds() const;
    bool isSessionLimitReached() const;
    // No error code, a 2xx status and a lease.
    bool isStarted() const;
};

} // namespace velmo
