#include "core/services/account/user_mode_store.h"
#include "core/services/auth/auth_logout_service.h"
#include "tunnel_session_fixture.h"

namespace velmo::test {
namespace {

class AuthLogoutServiceTest : public TunnelSessionFixture {
protected:
    AuthLogoutServiceTest()
    {
        timings.socialSignOutLimit = std::chrono::milliseconds(50);
        timings.configCacheLimit = std::chrono::milliseconds(50);
        extras.socialSignOuts = [this] {
            QList<AuthLogoutService::Step> steps;
            for (const QString source : {"google", "apple"})
                steps << [this, source]() -> QCoro::Task<void> {
                    socialCalls << source;
                    if (source == QStringLiteral("google"))
                        co_await neverOpened.wait();
                };
            return steps;
        };
        extras.clearConfigCache = [this]() -> QCoro::Task<void> {
            ++cacheLogouts;
            throw std::runtime_error("cache gone");
            co_return;
        };
    }

    // The hung sign-out ends with the test, so nothing stays suspended.
    ~AuthLogoutServiceTest() override
    {
        neverOpened.complete();
        drainEvents();
    }

    // Signed in on both sides, with everything a sign-in leaves on the device.
    void signInEverywhere()
    {
        addOwnProfile();
        signInAccount();
        runTask(service().initialize());
        ASSERT_TRUE(
            runTask(tunnel.authenticate(QStringLiteral("vpn-7"), QStringLiteral("pw-7"))).success);
        runTask(UserModeStore::setMode(UserMode::owner));
    }

    void expectNothingLocalLeft()
    {
        EXPECT_FALSE(tunnel.currentSession());
        EXPECT_FALSE(service().isAuthenticated());
        for (const QString key : {"tunnel_session_json", "sanctum_token", "vpn_username",
                                  "vpn_password", "user_email", "account_user_id"})
            EXPECT_FALSE(stored(key)) << key.toStdString();
        EXPECT_FALSE(runTask(UserModeStore::getMode()));
    }

    AuthLogoutService::Timings timings;
    AuthLogoutService::Extras extras;
    Completer<> neverOpened;
    QStringList socialCalls;
    int cacheLogouts = 0;
};

TEST_F(AuthLogoutServiceTest, CompletesWhileASocialSignOutNeverReturns)
{
    signInEverywhere();
    AuthLogoutService logout(tunnel, service(), store, extras, timings);
    runTask(logout.performFullLogout());
    expectNothingLocalLeft();
    EXPECT_FALSE(authState.isAccountSignedIn() || authState.isTunnelActive());

    // The hung source gets its limit, then the next one runs.
    EXPECT_TRUE(waitUntil([&] { return socialCalls.size() == 2; }));
    EXPECT_EQ(socialCalls, (QStringList{"google", "apple"}));
    EXPECT_TRUE(waitUntil([&] { return cacheLogouts == 1; }));
}

TEST_F(AuthLogoutServiceTest, AFailingStepStillClearsEverythingLocal)
{
    signInEverywhere();
    // The account's own sign-out fails; the steps after it must still run.
    backend->failingOnce << QStringLiteral("remove:sanctum_token");
    AuthLogoutService logout(tunnel, service(), store, extras, timings);
    EXPECT_THROW(runTask(logout.performFullLogout()), SecureStoreError);
    expectNothingLocalLeft();
    EXPECT_TRUE(waitUntil([&] { return socialCalls.size() == 2; }));
}

TEST_F(AuthLogoutServiceTest, LeadsToTheSignInScreen)
{
    EXPECT_EQ(AuthLogoutService::postLogoutDestination(), "UnifiedLoginScreen");
}

} // namespace
} // namespace velmo::test
