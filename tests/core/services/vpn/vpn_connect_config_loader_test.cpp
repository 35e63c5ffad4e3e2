/*
 * Tests VpnConnectConfigLoader with each of its sources replaced by a free coroutine over a shared
 * Sources record. Sources holds the scripted fetch answer and cached profile, and records every
 * fetch request and every cache write, so tests can check what the loader asked for and stored.
 * Partner servers are served by the fetch hook and other servers by the cached profile; `failure`
 * runs one load and turns each exception type into a tagged string that a case table can compare.
 */
#include "core/models/vpn_exceptions.h"
#include "core/services/vpn/vpn_connect_config_loader.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

// One record per test, written by the test and read by the hooks through a pointer.
struct Sources {
    ServerConfigFetchResult answer;
    std::optional<QString> cachedProfile;
    bool failCacheWrite = false;
    QStringList cached;
    QList<AuthServerConfigFetcher::Request> requests;
};

QCoro::Task<ServerConfigFetchResult> fetch(Sources* sources,
                                           AuthServerConfigFetcher::Request request)
{
    sources->requests << request;
    // Copies the current answer on each call, so a case table can swap answers between loads.
    co_return ServerConfigFetchResult(sources->answer);
}

QCoro::Task<std::optional<QString>> cachedFor(Sources* sources, QString)
{
    co_return std::optional<QString>(sources->cachedProfile);
}

QCoro::Task<void> cache(Sources* sources, QString serverId, VpnConfig config)
{
    // Throws before recording, so a failed write leaves `cached` unchanged.
    if (sources->failCacheWrite)
        throw std::runtime_error("disk full");
    sources->cached << serverId + ":" + config.config();
    co_return;
}

// Only a partner server gets source "partner" and id p-1; the tests show that this alone decides
// between fetching and the cached profile.
Server server(bool partner)
{
    Server result;
    result.id = partner ? QStringLiteral("p-1") : QStringLiteral("de-1");
    result.name = QStringLiteral("Frankfurt 1");
    result.alias = QStringLiteral("de-fra-1");
    result.country = QStringLiteral("Germany");
    if (partner)
        result.source = QStringLiteral("partner");
    return result;
}

class ConfigLoaderTest : public ::testing::Test {
protected:
    ConfigLoaderTest()
    {
        VpnConnectConfigSources hooks;
        hooks.fetchPartnerConfig = [this](AuthServerConfigFetcher::Request request) {
            return fetch(&sources, std::move(request));
        };
        hooks.profileForConnect = [this](QString id) { return cachedFor(&sources, id); };
        hooks.cacheProfile = [this](QString id, VpnConfig config, std::optional<QString>) {
            return cache(&sources, id, std::move(config));
        };
        // No adapter service registered yet: the connect goes on.
        hooks.tapAdapterService = [] { return nullptr; };
        loader = std::make_unique<VpnConnectConfigLoader>(std::move(hooks));
    }

    // Each exception type gets a prefix so the outcome names both the type and its detail;
    // VpnException returns its bare message.
    QString failure(bool partner)
    {
        try {
            runTask(loader->loadForConnect(server(partner)));
        } catch (const vpn::VpnException& e) {
            return e.message();
        } catch (const vpn::PartnerCredentialsUnavailableException& e) {
            return QStringLiteral("PartnerCredentials:") + e.message();
        } catch (const vpn::PartnerAccessDeniedException& e) {
            return QStringLiteral("AccessDenied:") + e.serverId();
        }
        // Reached only when the load returns normally.
        return QStringLiteral("no failure");
    }

    Sources sources;
    std::unique_ptr<VpnConnectConfigLoader> loader;
    LogCapture logs;
};

TEST_F(ConfigLoaderTest, PartnerAnswersMapToTheirFailures)
{
    const QString credentials = QStringLiteral(
        "PartnerCredentials:Partner VPN credentials are temporarily unavailable. Please try "
        "again.");
    struct Case {
        const char* name;
        ServerConfigFetchResult answer;
        QString outcome;
    };
    // Each partner answer maps to one outcome; an ok answer with user_pass mode and a username but
    // no password counts as credentials unavailable, like the explicit 503 reason.
    const std::vector<Case> cases = {
        {"503 with nothing", ServerConfigFetchResult::failure(503, std::nullopt, std::nullopt),
         "This server is temporarily unavailable. Please choose another."},
        {"503 credentials unavailable",
         ServerConfigFetchResult::failure(503, std::nullopt,
                                          QStringLiteral("partner_credentials_unavailable")),
         credentials},
        {"profile without password",
         ServerConfigFetchResult::ok("client\n", QStringLiteral("user_pass"), std::nullopt,
                                     std::nullopt, QStringLiteral("u")),
         credentials},
        {"sign-in required",
         ServerConfigFetchResult::failure(401, std::nullopt, QStringLiteral("sign_in_required")),
         "Sign in required"},
        {"access denied",
         ServerConfigFetchResult::failure(403, std::nullopt,
                                          QStringLiteral("partner_access_denied")),
         "AccessDenied:p-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sources.answer = c.answer;
        sources.cached.clear();
        EXPECT_EQ(failure(true), c.outcome);
        // No failing answer writes to the cache.
        EXPECT_TRUE(sources.cached.isEmpty());
    }
}

TEST_F(ConfigLoaderTest, APartnerProfileComesWithItsCredentialsEvenWhenCachingFails)
{
    sources.answer =
        ServerConfigFetchResult::ok("client\nauth-user-pass\n", std::nullopt, std::nullopt,
                                    QStringLiteral("pw"), QStringLiteral(" user "));
    // The write throws, yet the load must still return its config with credentials.
    sources.failCacheWrite = true;
    // The second argument asks for refreshed credentials, which shows up as refreshCredentials in
    // the single fetch request.
    const VpnConnectLoad load = runTask(loader->loadForConnect(server(true), true));
    // The partner username arrives as " user " and is trimmed.
    EXPECT_EQ(load.config.username(), "user");
    EXPECT_EQ(load.config.password(), "pw");
    EXPECT_EQ(load.serverConfig, "client\nauth-user-pass\n");
    ASSERT_EQ(sources.requests.size(), 1);
    EXPECT_TRUE(sources.requests[0].refreshCredentials);
    // Partner fetches ask for user_pass mode.
    EXPECT_EQ(sources.requests[0].authMode, "user_pass");
    EXPECT_TRUE(
        logs.contains(QStringLiteral("Partner ovpn cache write failed (non-fatal): disk full")));
}

TEST_F(ConfigLoaderTest, AServerOfTheServiceTakesTheCachedProfileWithoutCredentials)
{
    // Without a cached profile, a service server fails with a message naming the server.
    EXPECT_EQ(failure(false), "Failed to get server configuration for Frankfurt 1");
    sources.cachedProfile = QStringLiteral("client\n<cert>\n");
    const VpnConnectLoad load = runTask(loader->loadForConnect(server(false)));
    EXPECT_EQ(load.config.config(), "client\n<cert>\n");
    EXPECT_TRUE(load.config.username().isEmpty());
    // A service server never reaches the partner fetch.
    EXPECT_TRUE(sources.requests.isEmpty());
}

} // namespace
} // namespace velmo::test
