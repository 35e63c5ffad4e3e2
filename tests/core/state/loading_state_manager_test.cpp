/*
 * Tests LoadingStateManager, which keeps a loading flag and an optional message per string key. It
 * has shortcuts for the connection, servers and vpn_sync keys and notifies its listeners on
 * changes. The fixture counts notifications, so each test also pins exactly which calls notify.
 */
#include "core/state/loading_state_manager.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

class LoadingStateManagerTest : public ::testing::Test {
protected:
    LoadingStateManager manager;
    int notifications = 0;
    // Registered in the initializer after manager is built, so every notification from any test
    // call is counted.
    ChangeNotifier::Id listener = manager.addListener([this] { ++notifications; });
};

TEST_F(LoadingStateManagerTest, UnsetKeysAreNotLoadingAndHaveNoMessage)
{
    EXPECT_FALSE(manager.isLoading("anything"));
    EXPECT_EQ(manager.getLoadingMessage("anything"), QString());
    EXPECT_FALSE(manager.isLoadingConnection());
    EXPECT_FALSE(manager.isLoadingServers());
    EXPECT_FALSE(manager.isVpnSyncLoading());
}

TEST_F(LoadingStateManagerTest, ConnectionMessageIsUpdatedOnlyWhileLoading)
{
    manager.startLoadingConnection("Connecting...");
    EXPECT_TRUE(manager.isLoadingConnection());
    EXPECT_TRUE(manager.isLoading("connection"));
    EXPECT_EQ(manager.getLoadingMessage("connection"), "Connecting...");

    manager.updateLoadingMessage("connection", "Authenticating...");
    EXPECT_EQ(manager.getLoadingMessage("connection"), "Authenticating...");
    // Starting and updating each notified once.
    EXPECT_EQ(notifications, 2);

    manager.stopLoadingConnection();
    EXPECT_FALSE(manager.isLoadingConnection());
    EXPECT_EQ(manager.getLoadingMessage("connection"), QString());

    // Updating a key that is no longer loading is ignored; the stop before it was the third
    // notification.
    manager.updateLoadingMessage("connection", "Too late");
    EXPECT_EQ(manager.getLoadingMessage("connection"), QString());
    EXPECT_FALSE(manager.isLoadingConnection());
    EXPECT_EQ(notifications, 3) << "an update of a key that is not loading notifies nobody";
}

TEST_F(LoadingStateManagerTest, SetLoadingStoresTheMessageOnlyWithTheFlagAndAlwaysNotifies)
{
    // Setting the flag without a message stores no message.
    manager.setLoading("servers", true);
    EXPECT_TRUE(manager.isLoadingServers());
    EXPECT_EQ(manager.getLoadingMessage("servers"), QString());

    manager.startLoadingServers("Loading servers");
    manager.setLoading("servers", true);
    EXPECT_EQ(manager.getLoadingMessage("servers"), QString())
        << "setting the flag without a message drops the old one";

    // Turning the flag off drops any message passed with it.
    manager.setLoading("servers", false, "ignored");
    EXPECT_EQ(manager.getLoadingMessage("servers"), QString());
    manager.stopLoadingServers();
    EXPECT_FALSE(manager.isLoadingServers());
    // Five notifications: three setLoading calls, one start and one stop.
    EXPECT_EQ(notifications, 5) << "every call notifies, also when nothing changed";
}

TEST_F(LoadingStateManagerTest, ClearingAndDisposingForgetEveryKey)
{
    manager.startLoadingConnection("Connecting...");
    manager.startLoading("vpn_sync", "Syncing");
    EXPECT_TRUE(manager.isVpnSyncLoading());
    manager.clearAllLoading();
    EXPECT_FALSE(manager.isLoadingConnection());
    EXPECT_FALSE(manager.isVpnSyncLoading());
    // Two starts and one clear make three.
    EXPECT_EQ(notifications, 3);

    manager.startLoadingServers("Loading servers");
    manager.dispose();
    // The start makes four and dispose's clear makes five, after which no listeners remain.
    EXPECT_EQ(notifications, 5) << "disposing clears everything first, with a notification";
    EXPECT_FALSE(manager.isLoadingServers());
    EXPECT_FALSE(manager.hasListeners());
}

} // namespace
} // namespace velmo
