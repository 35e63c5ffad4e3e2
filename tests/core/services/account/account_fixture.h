#pragma once

#include "core/events/app_event_bus.h"
#include "core/http/service_endpoints.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/account/user_mode_store.h"
#include "core/services/auth/auth_event_publisher.h"
#include "core/services/auth/auth_state_store.h"
#include "platform/encrypted_file_secure_store.h"
#include "platform/json_file_preferences_store.h"
#include "support/account_service_stand_in.h"
#include "support/api_stand_in.h"
#include "support/fake_clock.h"
#include "support/recording_secure_store.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace velmo::test {

// What the account service announced, with the auth state as a handler saw it.
struct Announcement {
    // Either "authenticated" or "signed_out", as set by the two handlers in the constructor.
    QString kind;
    QString source;
    // Stays 0 for a sign-out, since that handler has no user id to record.
    qint64 userId = 0;
    // Read from authState inside the handler, so it shows whether the auth state had already
    // changed when the event was published.
    bool stateSignedIn = false;
};

// An account service over a secure store in a temporary folder, the account endpoints of the
// stand-in service, its own auth state and event bus, a fake clock, and hooks that record
// what the service asks of the tunnel side.
class AccountServiceFixture : public ::testing::Test {
protected:
    // Members are built in declaration order, not list order: folder comes before backend, standIn
    // before accounts, and authState and bus before events. Reordering the fields would hand
    // unbuilt objects to these constructors.
    AccountServiceFixture()
        : accounts(standIn),
          backend(std::make_shared<RecordingSecureStore>(
              std::make_shared<EncryptedFileSecureStore>(folder.filePath("secure")))),
          store(backend), events(authState, bus)
    {
        ServiceEndpoints::setApiBaseOverride(standIn.apiBase());
        preferences = JsonFilePreferencesStore::open(folder.filePath("preferences.json"));
        PreferencesStore::setShared(preferences);
        // Placed after setShared so that each test starts with no user mode in its own fresh
        // preferences file.
        runTask(UserModeStore::clear());
        // The handler reads authState when the event arrives, not when the test checks, which lets
        // tests tell the order of the state change and the announcement.
        bus.subscribeToTypeCallback<UserAuthenticatedEvent>([this](const auto& event) {
            announcements.push_back({QStringLiteral("authenticated"), event.source(),
                                     event.userId(), authState.isAccountSignedIn()});
        });
        bus.subscribeToTypeCallback<UserSignedOutEvent>([this](const auto& event) {
            announcements.push_back(
                {QStringLiteral("signed_out"), event.source(), 0, authState.isAccountSignedIn()});
        });
        // Caps the wait for logout revocation at 300 ms; service() picks it up only if no service
        // was made yet.
        timings.logoutRevocationLimit = std::chrono::milliseconds(300);
    }

    // Undoes the global overrides from the constructor, so no state leaks into the next test.
    ~AccountServiceFixture() override
    {
        ServiceEndpoints::setApiBaseOverride(std::nullopt);
        PreferencesStore::setShared(nullptr);
    }

    // Made on first use, so that a test can set the timings first.
    AccountAuthService& service()
    {
        // Made only once; timings changed after the first call no longer reach this service.
        if (!m_service) {
            m_service = std::make_unique<AccountAuthService>(store, events, clock, timings);
            installHooks(*m_service);
        }
        return *m_service;
    }

    // Another service over the same store, as after a restart of the program.
    std::unique_ptr<AccountAuthService> restartedService()
    {
        // Shares store, events, clock and timings but starts with fresh in-memory state, so
        // initialize() sees only what was stored.
        auto restarted = std::make_unique<AccountAuthService>(store, events, clock, timings);
        installHooks(*restarted);
        return restarted;
    }

    void installHooks(AccountAuthService& target)
    {
        auto& hooks = target.hooks();
        // Each hook reads or bumps a fixture field at call time, so a test may change
        // holdsTunnelSession or failProfileHint after the hooks are installed.
        hooks.holdsTunnelSession = [this] { return holdsTunnelSession; };
        hooks.clearTunnelSession = [this]() -> QCoro::Task<void> {
            ++tunnelSessionClears;
            co_return;
        };
        hooks.clearAllConfigs = [this]() -> QCoro::Task<void> {
            ++configCacheClears;
            co_return;
        };
        // The hint is recorded before the throw, so a failed store still shows up in profileHints.
        hooks.syncProfileHint = [this](VpnProfileInfo vpn,
                                       std::optional<QString> email) -> QCoro::Task<void> {
            profileHints.emplace_back(std::move(vpn), std::move(email));
            if (failProfileHint)
                throw std::runtime_error("profile hint could not be stored");
            co_return;
        };
    }

    // The profile context of a tunnel session of the account's own primary profile.
    static VpnProfileContext primaryContext(const QString& ownerToken,
                                            std::optional<qint64> expiresIn = std::nullopt)
    {
        // The ids 70 and 7 are what the tests expect in "vpn_profile_id" and "vpn_account_id", and
        // 7 is also the id signInAccount gives its account.
        VpnProfileContext context;
        context.profileId = 70;
        context.accountId = 7;
        context.isPrimary = true;
        context.ownerSessionToken = ownerToken;
        context.ownerSessionExpiresIn = expiresIn;
        context.identityKind = SessionIdentityKind::accountOwner;
        return context;
    }

    // runTask drives the coroutine to completion; a key that is not stored reads as nullopt.
    std::optional<QString> stored(const QString& key) { return runTask(store.readGeneric(key)); }
    void put(const QString& key, const QString& value) { runTask(store.writeGeneric(key, value)); }

    // Every key a sign-in or the owner session may touch.
    std::map<QString, std::optional<QString>> storedKeys()
    {
        std::map<QString, std::optional<QString>> values;
        // Missing keys are kept as nullopt entries, so a test can compare whole maps to see which
        // keys a step wrote or removed.
        for (const QString key :
             {"sanctum_token", "user_email", "account_user_id", "manage_vpn_profiles",
              "vpn_username", "vpn_password", "owner_session_token", "owner_session_expires_at",
              "is_primary_vpn_profile", "vpn_profile_id", "vpn_account_id"})
            values[key] = stored(key);
        return values;
    }

    const AccountServiceStandIn::Account& addAccount(qint64 id, const QString& email,
                                                     bool manageVpnProfiles = false)
    {
        AccountServiceStandIn::Account account;
        account.id = id;
        account.email = email;
        account.name = email.section('@', 0, 0);
        // Every added account shares this password, which signInAccount passes to loginDashboard.
        account.password = QStringLiteral("correct horse");
        account.vpnUsername = email.section('@', 0, 0) + QStringLiteral("-vpn");
        account.manageVpnProfiles = manageVpnProfiles;
        return accounts.addAccount(account);
    }

    QTemporaryDir folder;
    ApiStandIn standIn;
    AccountServiceStandIn accounts;
    // Shared with store, so tests can look at what reached the encrypted backend.
    std::shared_ptr<RecordingSecureStore> backend;
    SecureCredentialStore store;
    std::shared_ptr<JsonFilePreferencesStore> preferences;
    FakeClock clock;
    AuthStateStore authState;
    AppEventBus bus;
    AuthEventPublisher events;
    AccountAuthService::Timings timings;
    // Filled by the bus handlers in the order the events were published.
    std::vector<Announcement> announcements;

    // Read and written by the hooks that installHooks sets up.
    bool holdsTunnelSession = false;
    bool failProfileHint = false;
    int tunnelSessionClears = 0;
    int configCacheClears = 0;
    std::vector<std::pair<VpnProfileInfo, std::optional<QString>>> profileHints;

private:
    std::unique_ptr<AccountAuthService> m_service;
};

} // namespace velmo::test
