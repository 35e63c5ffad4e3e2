#include "core/services/auth/auth_bootstrap.h"
#include "tunnel_session_fixture.h"

namespace velmo::test {
namespace {

class AuthBootstrapTest : public TunnelSessionFixture {
protected:
    int tokenReads() const
    {
        return int(backend->operations.count(QStringLiteral("read:sanctum_token")));
    }

    AuthBootstrap bootstrap{service(), events};
};

TEST_F(AuthBootstrapTest, ConcurrentCallersShareOneRun)
{
    storeSession({});
    backend->held << QStringLiteral("read:sanctum_token");
    auto first = launch(bootstrap.ensureHydrated(tunnel));
    auto second = launch(bootstrap.ensureHydrated(tunnel));
    ASSERT_TRUE(waitUntil([&] { return backend->waiting > 0; }));
    drainEvents();
    EXPECT_EQ(tokenReads(), 1);
    EXPECT_FALSE(first.isCompleted() || second.isCompleted());
    EXPECT_FALSE(authState.isHydrated());

    backend->openGate();
    ASSERT_TRUE(waitUntil([&] { return first.isCompleted() && second.isCompleted(); }));
    first.get();
    second.get();
    EXPECT_EQ(tokenReads(), 1);
    EXPECT_TRUE(authState.isHydrated());
    EXPECT_TRUE(authState.isTunnelActive());
    EXPECT_TRUE(tunnel.currentSession());

    // Once hydrated, a call returns without loading anything.
    backend->operations.clear();
    runTask(bootstrap.ensureHydrated(tunnel));
    EXPECT_TRUE(backend->operations.isEmpty());
}

TEST_F(AuthBootstrapTest, AFailedRunReachesEveryCallerAndIsTriedAgain)
{
    backend->held << QStringLiteral("read:sanctum_token");
    backend->failing << QStringLiteral("read:sanctum_token");
    auto first = launch(bootstrap.ensureHydrated(tunnel));
    auto second = launch(bootstrap.ensureHydrated(tunnel));
    ASSERT_TRUE(waitUntil([&] { return backend->waiting > 0; }));
    backend->openGate();
    ASSERT_TRUE(waitUntil([&] { return first.isCompleted() && second.isCompleted(); }));
    EXPECT_THROW(first.get(), SecureStoreError);
    EXPECT_THROW(second.get(), SecureStoreError);
    EXPECT_FALSE(bootstrap.isHydrated());
    EXPECT_FALSE(authState.isHydrated());

    backend->failing.clear();
    runTask(bootstrap.ensureHydrated(tunnel));
    EXPECT_EQ(tokenReads(), 2);
    EXPECT_TRUE(bootstrap.isHydrated());
    EXPECT_TRUE(authState.isHydrated());
}

TEST_F(AuthBootstrapTest, WithoutAStoredSessionTheTunnelIsMarkedInactive)
{
    AuthStateStore::TunnelValues values;
    values.userId = QStringLiteral("u-old");
    authState.commitTunnel(true, values);
    runTask(bootstrap.ensureHydrated(tunnel));
    EXPECT_FALSE(authState.isTunnelActive());
    EXPECT_FALSE(authState.tunnelUserId());
}

} // namespace
} // namespace velmo::test
