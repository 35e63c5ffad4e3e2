#include "core/network/network_access_pool.h"

#include <QNetworkAccessManager>
#include <QSslCertificate>

#include <gtest/gtest.h>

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

} // namespace
} // namespace velmo
