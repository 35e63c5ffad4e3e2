/*
 * Checks the auth state store, which keeps account and tunnel flags with their values and notifies
 * its listeners only when a commit changes something. Notifications go through a FrameScheduler,
 * so several commits inside one frame become a single notification at its end. The publisher test
 * checks that state is committed to the store before the matching event goes out on the app event
 * bus, so subscribers read fresh values. The fixture's listener counts notifications, and most
 * tests assert that count after each step.
 */
#include "core/services/auth/auth_event_publisher.h"
#include "core/services/auth/auth_state_store.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

class AuthStateStoreTest : public ::testing::Test {
protected:
    AuthStateStoreTest()
    {
        // Registered before any commit, so every notification caused by the test body is counted.
        store.addListener([this] { ++notifications; });
    }

    FrameScheduler scheduler;
    // Declared after scheduler because members initialize in declaration order and the store takes
    // the scheduler.
    AuthStateStore store{scheduler};
    int notifications = 0;
};

// Committing equal values, or only an unchanged flag, must not notify. A nullopt field leaves the
// held value as it was.
TEST_F(AuthStateStoreTest, AccountCommitsNotifyOnlyOnChange)
{
    store.commitAccount(true,
                        {.userId = 7, .email = QString("a@b.example"), .manageVpnProfiles = true});
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(store.isAccountSignedIn());
    EXPECT_EQ(store.accountUserId(), 7);
    EXPECT_EQ(store.accountEmail(), "a@b.example");
    EXPECT_TRUE(store.manageVpnProfiles());

    store.commitAccount(true,
                        {.userId = 7, .email = QString("a@b.example"), .manageVpnProfiles = true});
    store.commitAccount(true);
    EXPECT_EQ(notifications, 1);

    store.commitAccount(true, {.userId = std::nullopt,
                               .email = QString("c@d.example"),
                               .manageVpnProfiles = std::nullopt});
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(store.accountUserId(), 7) << "values not given stay";
}

// A false flag drops all account values, even ones passed in the same call. Dropping values that
// are already gone does not notify.
TEST_F(AuthStateStoreTest, SigningOutDropsTheAccountValuesEvenWhenAlreadySignedOut)
{
    // Values committed with a false flag are dropped at once.
    store.commitAccount(false, {.userId = std::nullopt,
                                .email = QString("a@b.example"),
                                .manageVpnProfiles = std::nullopt});
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(store.accountEmail(), std::nullopt);

    store.commitAccount(true,
                        {.userId = 7, .email = QString("a@b.example"), .manageVpnProfiles = true});
    store.commitAccount(false);
    // One notification from the first commit, one for signing in, one for signing out.
    EXPECT_EQ(notifications, 3);
    EXPECT_FALSE(store.isAccountSignedIn());
    EXPECT_EQ(store.accountUserId(), std::nullopt);
    EXPECT_EQ(store.accountEmail(), std::nullopt);
    EXPECT_FALSE(store.manageVpnProfiles());

    store.commitAccount(
        false, {.userId = std::nullopt, .email = std::nullopt, .manageVpnProfiles = false});
    EXPECT_EQ(notifications, 3);
}

// Tunnel commits keep the same rules: equal values are silent, and a false flag clears user id,
// account id and username.
TEST_F(AuthStateStoreTest, TunnelCommitsFollowTheSameRules)
{
    store.commitTunnel(true,
                       {.userId = QString("u1"), .accountId = 7, .username = QString("ann-vpn")});
    EXPECT_EQ(notifications, 1);
    store.commitTunnel(true,
                       {.userId = QString("u1"), .accountId = 7, .username = QString("ann-vpn")});
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(store.isTunnelActive());
    EXPECT_EQ(store.tunnelUsername(), "ann-vpn");

    store.commitTunnel(false);
    EXPECT_EQ(notifications, 2);
    EXPECT_FALSE(store.isTunnelActive());
    EXPECT_EQ(store.tunnelUserId(), std::nullopt);
    EXPECT_EQ(store.tunnelAccountId(), std::nullopt);
    EXPECT_EQ(store.tunnelUsername(), std::nullopt);

    // An empty user name alone is nothing to drop.
    store.commitTunnel(
        false, {.userId = std::nullopt, .accountId = std::nullopt, .username = QString("")});
    EXPECT_EQ(notifications, 3);
    store.commitTunnel(false);
    EXPECT_EQ(notifications, 3);
}

// Only the first markHydrated changes state, so only it notifies.
TEST_F(AuthStateStoreTest, HydratesOnce)
{
    store.markHydrated();
    store.markHydrated();
    EXPECT_TRUE(store.isHydrated());
    EXPECT_EQ(notifications, 1);
}

// Both commits land while the frame is open; the listener stays silent until endFrame delivers one
// notification.
TEST_F(AuthStateStoreTest, ANotificationDuringAFrameComesAfterIt)
{
    scheduler.beginFrame();
    store.commitAccount(true,
                        {.userId = 1, .email = std::nullopt, .manageVpnProfiles = std::nullopt});
    store.commitAccount(true,
                        {.userId = 2, .email = std::nullopt, .manageVpnProfiles = std::nullopt});
    EXPECT_EQ(notifications, 0);
    scheduler.endFrame();
    EXPECT_EQ(notifications, 1);
}

// Subscribers read the store inside their callbacks, so each recorded line shows what was
// committed when the event fired.
TEST(AuthEventPublisherTest, TheStateIsCommittedBeforeTheEventIsPublished)
{
    FrameScheduler scheduler;
    AuthStateStore store(scheduler);
    AppEventBus bus;
    AuthEventPublisher publisher(store, bus);
    QStringList seen;
    bus.subscribeToTypeCallback<UserAuthenticatedEvent>([&](const UserAuthenticatedEvent& event) {
        seen << QStringLiteral("authenticated %1 %2 signedIn=%3")
                    .arg(event.source())
                    .arg(event.userId())
                    .arg(store.isAccountSignedIn());
    });
    bus.subscribeToTypeCallback<UserSignedOutEvent>([&](const UserSignedOutEvent& event) {
        seen << QStringLiteral("signed out %1 %2 account=%3 tunnel=%4")
                    .arg(toString(event.scope()), event.source())
                    .arg(store.isAccountSignedIn())
                    .arg(store.isTunnelActive());
    });

    // Commits the account values and user 7, then publishes with source login_dashboard.
    publisher.publishUserAuthenticated("a@b.example", true, "login_dashboard", 7);
    EXPECT_EQ(store.accountEmail(), "a@b.example");
    EXPECT_TRUE(store.manageVpnProfiles());

    store.commitTunnel(
        true, {.userId = QString("u1"), .accountId = std::nullopt, .username = std::nullopt});
    // A tunnel-scope sign-out clears only the tunnel state before publishing.
    publisher.publishUserSignedOut(AuthSignOutScope::tunnel, "expired");
    EXPECT_TRUE(store.isAccountSignedIn()) << "a tunnel sign-out leaves the account alone";
    publisher.publishUserSignedOut(AuthSignOutScope::account, "logout");

    EXPECT_EQ(seen, QStringList({"authenticated login_dashboard 7 signedIn=1",
                                 "signed out AuthSignOutScope.tunnel expired account=1 tunnel=0",
                                 "signed out AuthSignOutScope.account logout account=0 tunnel=0"}));

    // syncAccountFromStorage only commits state; no event is published.
    publisher.syncAccountFromStorage(true, false, QString("c@d.example"), 9);
    EXPECT_EQ(store.accountUserId(), 9);
    EXPECT_EQ(seen.size(), 3) << "loading from storage publishes nothing";
}

} // namespace
} // namespace velmo
