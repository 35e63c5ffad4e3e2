#include "core/network/network_access_pool.h"

#include <QNetworkAccessManager>
#include <QSslCertificate>

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(NetworkAccessPool, ClientsOfOneThreadShareAManagerPerTlsConfiguration)
{
    const auto platformDefaults = NetworkAccessPool::forThisThread(std::nullopt);
    EXPECT_EQ(NetworkAccessPool::forThisThread(std::nullopt), platformDefaults);

    QSslConfiguration trustingNothing = QSslConfiguration::defaultConfiguration();
    trustingNothing.setCaCertificates({});
    const auto own = NetworkAccessPool::forThisThread(trustingNothing);
    EXPECT_NE(own, platformDefaults) << "a connection opened under another trust was shared";
    EXPECT_EQ(NetworkAccessPool::forThisThread(trustingNothing), own);
}

} // namespace
} // namespace velmo
