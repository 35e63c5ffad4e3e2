#pragma once

#include "core/models/vpn_profile_context.h"
#include "core/services/account/owner_session_account.h"
#include "core/services/auth/secure_credential_store.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <map>
#include <optional>

namespace velmo {

// The owner session: a bearer that comes with a tunnel session of the account's primary
// VPN profile and stands in for the account token while none is held. The service slides
// its lifetime with each successful call made with it. Failures of the secure store reach
// the caller of the operation that writes.
class OwnerBillingSession {
public:
    struct Timings {
        // The lifetime of an owner session whose profile context names none.
        std::chrono::seconds defaultLifetime = std::chrono::hours(24);
    };

    OwnerBillingSession(const OwnerSessionAccount& account, SecureCredentialStore& store,
                        const Clock& clock, Timings timings);

    const std::optional<QString>& token() const { return m_token; }
    // None means the session does not expire on the client.
    const std::optional<QDateTime>& expiresAt() const { return m_expiresAt; }
    // The last applied profile context was the account's primary profile.
    bool isPrimaryProfile() const { return m_isPrimaryProfile; }

    // Loads the stored session; one that is no longer valid is removed from the store.
    QCoro::Task<void> loadFromStore();
    // A token that is not empty and, when it has an expiry, the expiry still ahead.
    bool hasValidOwnerSession() const;
    // Takes the session of a tunnel-session answer: a shared profile marks the user as a
    // shared user and drops the session, a primary profile keeps its new token, another
    // profile drops the session.
    QCoro::Task<void> applyVpnProfileContext(VpnProfileContext context);
    QCoro::Task<void> clearOwnerSession();
    // No account token is held and the owner session is valid.
    bool isUsingOwnerSessionBearer() const;
    // Moves the expiry by the answer's "x-owner-session-expires-in", while the owner session
    // is the bearer.
    QCoro::Task<void> applyOwnerSessionSlideFromHeaders(std::map<QString, QString> headers);
    // Renews the session through a tunnel sign-in with the stored VPN credentials; whether a
    // valid owner session is there afterwards.
    QCoro::Task<bool> refreshOwnerSessionViaVpnAuth();

private:
    const OwnerSessionAccount& m_account;
    SecureCredentialStore& m_store;
    const Clock& m_clock;
    Timings m_timings;
    std::optional<QString> m_token;
    std::optional<QDateTime> m_expiresAt;
    bool m_isPrimaryProfile = false;
};

} // namespace velmo
