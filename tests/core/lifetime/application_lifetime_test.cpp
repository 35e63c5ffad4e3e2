/*
 * Checks that process-wide objects end with the QCoreApplication that was alive when they were
 * made. ApplicationScope runs the callbacks registered with atEnd when the application object is
 * destroyed, the latest first, and it also runs callbacks added while that happens. The shared
 * HTTP client, network pool, auth service, registry and operation manager let go of their Qt
 * objects at that point. A later application object then gets fresh ones.
 */
#include "core/managers/async_operation_manager.h"
#include "core/network/network_access_pool.h"
#include "core/network/velmo_http_client.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/app_service_registry.h"
#include "core/utils/application_scope.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

// Each test makes and ends application objects of its own: what process-wide objects hold of
// Qt must be gone when one ends.
namespace velmo {
namespace {

class ApplicationObject {
public:
    // m_application is declared last, so it is built after the name, argv and argc it refers to
    // and destroyed before them. QCoreApplication keeps a reference to argc, so argc must outlive
    // it.
    ApplicationObject() : m_application(m_argc, m_argv) {}

private:
    char m_name[9] = "lifetime";
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    QCoreApplication m_application;
};

TEST(ApplicationScope, ReleasesRunLatestFirstWhenTheApplicationObjectGoes)
{
    QStringList order;
    {
        ApplicationObject application;
        ApplicationScope::atEnd([&] { order << "first"; });
        ApplicationScope::atEnd([&] {
            order << "second";
            // A callback added while the list is running still runs in the same pass. It runs
            // before the remaining older callback, which puts it between "second" and "first".
            ApplicationScope::atEnd([&] { order << "registered while ending"; });
        });
        EXPECT_TRUE(order.isEmpty());
    }
    EXPECT_EQ(order, (QStringList{"second", "registered while ending", "first"}));

    {
        ApplicationObject next;
        ApplicationScope::atEnd([&] { order << "next application"; });
    }
    // atEnd works again once an application object has gone: the next application keeps a list of
    // its own.
    EXPECT_EQ(order.last(), "next application");
}

TEST(ApplicationScope, ProcessWideServicesLetGoOfTheirQtObjectsWithTheApplicationObject)
{
    // Test mode keeps the services' standard paths out of the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
    // A QPointer becomes null when its object is deleted, which is how the test sees whether the
    // manager ended with the application.
    QPointer<QNetworkAccessManager> sharedManager;
    {
        ApplicationObject application;
        const auto client = VelmoHttpClient::shared();
        sharedManager = NetworkAccessPool::forThisThread(client->options().tlsTrust).get();
        AccountAuthService::instance();
        AppServiceRegistry::instance();
        AsyncOperationManager::instance().start();
        ASSERT_TRUE(sharedManager);
    }
    EXPECT_FALSE(sharedManager) << "the service clients' network manager outlived the application";

    ApplicationObject later;
    const auto client = VelmoHttpClient::shared();
    sharedManager = NetworkAccessPool::forThisThread(client->options().tlsTrust).get();
    EXPECT_TRUE(sharedManager) << "a later application object gets services of its own";
    // The registry of the new application starts uninitialized; it carries nothing over from the
    // one before.
    EXPECT_FALSE(AppServiceRegistry::instance().isInitialized());
}

} // namespace
} // namespace velmo
