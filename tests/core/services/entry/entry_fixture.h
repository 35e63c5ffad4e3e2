#pragma once

#include "../auth/tunnel_session_fixture.h"
#include "core/services/auth/app_session_identity.h"
#include "core/services/auth/auth_bootstrap.h"
#include "core/services/auth/desktop_owner_tunnel_bootstrap.h"
#include "core/services/entry/entry_gate_ladder.h"
#include "core/services/privacy/privacy_consent_store.h"
#include "support/recording_analytics_sink.h"

namespace velmo::test {

// How the device looks at start.
struct StartSituation {
    const char* name = "";
    bool accountToken = false;
    bool storyDone = false;
    bool noticeShown = false;
    bool validTunnelSession = false;
    bool storedVpnCredentials = false;
    // The account's profile refuses the exchange (in use elsewhere).
    bool exchangeRefused = false;
    EntryDestination first = EntryDestination::story;
    // What the second gate decides when the first leads to it.
    std::optional<EntryDestination> second = std::nullopt;
};

// The tunnel-session fixture with the start gates' decisions over it: a start situation to
// arrange, the consent store and the ladder, and the analytics it reports.
class EntryFixture : public TunnelSessionFixture {
protected:
    EntryFixture() { analytics = RecordingAnalyticsSink::install(); }
    ~EntryFixture() override { AnalyticsService::setSink(nullptr); }

    void arrange(const StartSituation& situation)
    {
        addOwnProfile(situation.exchangeRefused);
        if (situation.accountToken)
            signInAccount();
        if (situation.storyDone)
            preferences->setBool(QString::fromLatin1(VelmoOnboardingStore::completedKey), true);
        if (situation.noticeShown)
            runTask(consent.acceptAll());
        if (situation.validTunnelSession)
            storeSession({{"account_id", 7}, {"config_token", "cfg"}});
        if (situation.storedVpnCredentials) {
            put(QStringLiteral("vpn_username"), QStringLiteral("vpn-7"));
            put(QStringLiteral("vpn_password"), QStringLiteral("pw-7"));
        }
    }

    static AnalyticsValue text(const char* value) { return QString::fromLatin1(value); }

    std::optional<AnalyticsParameters> routedEvent() const
    {
        for (const auto& event : analytics->events)
            if (event.name == "app_entry_routed")
                return event.parameters;
        return std::nullopt;
    }

    PrivacyConsentStore consent;
    AppSessionIdentity identity{service(), tunnel, store, authState};
    AuthBootstrap bootstrap{service(), events};
    DesktopOwnerTunnelBootstrap owner{service(), coordinator};
    EntryGateLadder ladder{{service(),
                            tunnel,
                            authState,
                            bootstrap,
                            {service(), identity, owner, coordinator},
                            [this]() -> QCoro::Task<void> {
                                ++localeStarts;
                                co_return;
                            }}};
    int localeStarts = 0;
    std::shared_ptr<RecordingAnalyticsSink> analytics;
};

} // namespace velmo::test
