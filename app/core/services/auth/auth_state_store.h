#pragma once

#include "core/state/safe_notify_change_notifier.h"

#include <QString>

#include <optional>

namespace velmo {

// The one observable view of both sign-in states: the dashboard account and the tunnel
// session. A notification asked for during a frame is delivered after it.
class AuthStateStore final : public SafeNotifyChangeNotifier {
public:
    // Values a commit sets; those not given stay as they are.
    struct AccountValues {
        std::optional<qint64> userId;
        std::optional<QString> email;
        std::optional<bool> manageVpnProfiles;
    };
    struct TunnelValues {
        std::optional<QString> userId;
        std::optional<qint64> accountId;
        std::optional<QString> username;
    };

    explicit AuthStateStore(FrameScheduler& scheduler = FrameScheduler::instance());

    // The process's store, made on first use.
    static AuthStateStore& instance();

    bool isHydrated() const { return m_isHydrated; }
    bool isAccountSignedIn() const { return m_isAccountSignedIn; }
    const std::optional<qint64>& accountUserId() const { return m_accountUserId; }
    const std::optional<QString>& accountEmail() const { return m_accountEmail; }
    bool manageVpnProfiles() const { return m_manageVpnProfiles; }
    bool isTunnelActive() const { return m_isTunnelActive; }
    const std::optional<QString>& tunnelUserId() const { return m_tunnelUserId; }
    const std::optional<qint64>& tunnelAccountId() const { return m_tunnelAccountId; }
    const std::optional<QString>& tunnelUsername() const { return m_tunnelUsername; }

    // Listeners hear of it only when something changed. Signing out drops the account's
    // values.
    void commitAccount(bool signedIn, const AccountValues& values = {});
    // The same for the tunnel half.
    void commitTunnel(bool active, const TunnelValues& values = {});
    // Once per process; later calls do nothing.
    void markHydrated();

private:
    bool m_isHydrated = false;
    bool m_isAccountSignedIn = false;
    std::optional<qint64> m_accountUserId;
    std::optional<QString> m_accountEmail;
    bool m_manageVpnProfiles = false;
    bool m_isTunnelActive = false;
    std::optional<QString> m_tunnelUserId;
    std::optional<qint64> m_tunnelAccountId;
    std::optional<QString> m_tunnelUsername;
};

} // namespace velmo
