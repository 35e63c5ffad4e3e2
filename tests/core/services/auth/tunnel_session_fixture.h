#pragma once

#include "../account/account_fixture.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/stable_device_id.h"
#include "core/services/vpn/vpn_auth_coordinator.h"
#include "support/capture.h"
#include "support/tunnel_service_stand_in.h"

#include <QStringList>

#include "platform/json.h"

namespace velmo::test {

// The account fixture with the tunnel side: the tunnel endpoints of the stand-in, a tunnel
// session service over the same store, auth state and clock, a device identifier, the
// re-authentication coordinator, and monitoring hooks that record what they are asked.
class TunnelSessionFixture : public AccountServiceFixture {
protected:
    TunnelSessionFixture()
        : tunnels(standIn), tunnel(store, events, service(), clock),
          deviceId(store,
                   []() -> QCoro::Task<std::optional<QString>> {
                       co_return QStringLiteral("device-1");
                   }),
          coordinator(service(), tunnel, store, deviceId)
    {
        clock.set(QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC));
        auto& monitor = tunnel.monitorHooks();
        monitor.scheduleMonitoring = [this] { monitoring << QStringLiteral("schedule"); };
        monitor.cancelMonitoring = [this] { monitoring << QStringLiteral("cancel"); };
        monitor.onTunnelSessionExpired = [this](QString source,
                                                bool alreadyCleared) -> QCoro::Task<void> {
            monitoring << QStringLiteral("expired:%1:%2").arg(source).arg(alreadyCleared);
            co_return;
        };
        bus.subscribeToTypeCallback<TunnelSessionEstablishedEvent>([this](const auto& event) {
            tunnelEvents << QStringLiteral("established:%1:%2")
                                .arg(event.source())
                                .arg(event.hasConfigToken());
        });
        bus.subscribeToTypeCallback<UserSignedOutEvent>([this](const auto& event) {
            if (event.scope() == AuthSignOutScope::tunnel)
                tunnelEvents << QStringLiteral("signed_out:") + event.source();
        });
    }

    // A VPN profile of account 7 that signs in as vpn-7 / pw-7.
    const TunnelServiceStandIn::Profile& addOwnProfile(bool connectedElsewhere = false)
    {
        return tunnels.addProfile(ownProfile(connectedElsewhere));
    }

    static TunnelServiceStandIn::Profile ownProfile(bool connectedElsewhere = false)
    {
        TunnelServiceStandIn::Profile profile;
        profile.id = 70;
        profile.accountId = 7;
        profile.userId = QStringLiteral("u-7");
        profile.username = QStringLiteral("vpn-7");
        profile.password = QStringLiteral("pw-7");
        profile.email = QStringLiteral("owner@example.com");
        profile.connectedElsewhere = connectedElsewhere;
        return profile;
    }

    // The device signed in to account 7 with an account token the exchange accepts.
    void signInAccount()
    {
        put(QStringLiteral("sanctum_token"), QStringLiteral("acct-7"));
        put(QStringLiteral("account_user_id"), QStringLiteral("7"));
        put(QStringLiteral("user_email"), QStringLiteral("owner@example.com"));
        tunnels.acceptBearer(QStringLiteral("acct-7"), 7);
    }

    // A stored session with these members over the defaults of an active user.
    void storeSession(const nlohmann::json& members)
    {
        nlohmann::json session{
            {"user", {{"id", "u-7"}, {"username", "vpn-7"}, {"is_active", true}}}};
        if (members.is_object())
            session.update(members);
        put(QStringLiteral("tunnel_session_json"), QString::fromStdString(session.dump()));
    }

    TunnelServiceStandIn tunnels;
    AuthService tunnel;
    StableDeviceId deviceId;
    VpnAuthCoordinator coordinator;
    QStringList monitoring;
    QStringList tunnelEvents;
};

} // namespace velmo::test
