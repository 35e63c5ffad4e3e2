#include "core/services/bootstrap/bootstrap_api_service.h"
#include "core/services/bootstrap/bootstrap_state_store.h"
#include "core/services/update/app_update_block_coordinator.h"
#include "core/services/update/app_update_session_teardown.h"
#include "core/services/update/update_fixture.h"

namespace velmo {
namespace {

class AppUpdateBlockCoordinatorTest : public test::DesktopUpdateFixture {
protected:
    AppUpdateBlockCoordinatorTest()
        : bootstrap(std::make_shared<BootstrapApiService>(&account, nullptr,
                                                          [] { return QStringLiteral("1.0.1"); })),
          coordinator(&bootstrap, &service())
    {
        coordinator.addListener([this] { ++notifications; });
    }

    void loadBootstrap(const nlohmann::json& data)
    {
        updates.bootstrapData = data;
        test::runTask(bootstrap.refreshOnColdStart());
    }

    test::SignedOutAccount account;
    BootstrapStateStore bootstrap;
    AppUpdateBlockCoordinator coordinator;
    int notifications = 0;
};

TEST_F(AppUpdateBlockCoordinatorTest, MaintenanceAloneBlocksTheVpnButNotTheApplication)
{
    coordinator.bind();
    coordinator.bind();
    loadBootstrap({{"config", {{"maintenance", true}}}});
    EXPECT_EQ(notifications, 2) << "the load's start and end, heard once each";
    EXPECT_FALSE(coordinator.isBlocking());
    EXPECT_TRUE(coordinator.blocksVpn());
}

TEST_F(AppUpdateBlockCoordinatorTest, EitherSourceDemandingAnUpdateBlocks)
{
    loadBootstrap({{"update", {{"is_mandatory", true}}}});
    EXPECT_EQ(notifications, 0) << "nothing is heard before bind";
    EXPECT_TRUE(coordinator.isBlocking());
    EXPECT_TRUE(coordinator.blocksVpn());

    coordinator.bind();
    loadBootstrap({{"config", {{"maintenance", false}}}});
    EXPECT_FALSE(coordinator.blocksVpn());

    updates.releases = {release("2.0", true)};
    test::runTask(service().checkForUpdate(true));
    EXPECT_EQ(notifications, 3);
    EXPECT_TRUE(coordinator.isBlocking());
}

TEST(AppUpdateSessionTeardown, NeverHoldsTheRecoveryBack)
{
    EXPECT_FALSE(test::runTask(AppUpdateSessionTeardown::isStaleTunnelRecoveryPending()));
}

} // namespace
} // namespace velmo
