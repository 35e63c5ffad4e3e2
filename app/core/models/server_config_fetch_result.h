#pragma once

#include <QString>

#include <optional>

namespace velmo {

// The outcome of a server's profile fetch: a profile, a not-modified answer or a failure.
struct ServerConfigFetchResult {
    bool notModified = false;
    std::optional<QString> ovpn;
    std::optional<QString> etag;
    // The HTTP status: 200 for a fetched profile, 304 for not modified.
    int status = 200;
    std::optional<QString> message;
    std::optional<QString> errorCode;
    // "user_pass" for rows that need a user name and password.
    std::optional<QString> authMode;
    std::optional<QString> username;
    std::optional<QString> password;

    static ServerConfigFetchResult ok(QString ovpn, std::optional<QString> authMode,
                                      std::optional<QString> etag, std::optional<QString> password,
                                      std::optional<QString> username);
    static ServerConfigFetchResult failure(int status, std::optional<QString> message,
                                           std::optional<QString> errorCode);
    static ServerConfigFetchResult notModifiedWith(std::optional<QString> etag);

    bool isSuccess() const;
    bool hasPartnerUserPass() const;
    bool isPartnerAccessDenied() const;
};

} // namespace velmo
