#include "core/network/network_access_pool.h"

#include "core/network/http_client.h"
#include "support/api_stand_in.h"
#include "support/network_namespace.h"
#include "support/run_task.h"

#include <QNetworkAccessManager>
#include <QSslCertificate>

#include <gtest/gtest.h>

#include <unistd.h>

namespace velmo {
namespace {

TEST(NetworkAccessPool, ClientsOfOneThreadShareAManagerPerTlsTrust)
{
    const auto platformDefaults = NetworkAccessPool::forThisThread(nullptr);
    EXPECT_EQ(NetworkAccessPool::forThisThread(nullptr), platformDefaults);

    QSslConfiguration nothing = QSslConfiguration::defaultConfiguration();
    nothing.setCaCertificates({});
    const auto trustingNothing = std::make_shared<const TlsTrust>(nothing);
    const auto own = NetworkAccessPool::forThisThread(trustingNothing);
    EXPECT_NE(own, platformDefaults) << "a connection opened under another trust was shared";
    EXPECT_EQ(NetworkAccessPool::forThisThread(trustingNothing), own);
    EXPECT_NE(NetworkAccessPool::forThisThread(std::make_shared<const TlsTrust>(nothing)), own)
        << "another trust object shared the pool";
}

// The shared manager outlives tests and sends from the namespace its network thread started
// in: a test that moves the thread into a namespace of its own reaches a server there, and the
// requests after it reach the host's again. Root only.
TEST(NetworkAccessPool, RequestsFollowTheThreadIntoANamespaceAndBack)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace";
    const auto client = HttpClient::create();
    const auto statusAt = [&](const test::ApiStandIn& server) {
        return test::runTask(client->get(server.url(QStringLiteral("/where")))).statusCode;
    };
    test::ApiStandIn host;
    host.route("GET", "/where", test::StandInAnswer::empty(204));
    ASSERT_EQ(statusAt(host), 204);

    test::NetworkNamespace scratch("velmo-http-" + std::to_string(getpid()));
    std::string reason;
    ASSERT_TRUE(scratch.create(reason)) << reason;
    {
        const test::EnterNamespaceWithHttp inside(scratch.fd());
        ASSERT_TRUE(inside.entered());
        test::ApiStandIn there;
        there.route("GET", "/where", test::StandInAnswer::empty(200));
        EXPECT_EQ(statusAt(there), 200) << "the request went out from the host";
    }
    EXPECT_EQ(statusAt(host), 204) << "the request went out from the namespace left";
}

} // namespace
} // namespace velmo
