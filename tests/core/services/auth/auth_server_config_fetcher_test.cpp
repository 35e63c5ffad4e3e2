#include "core/network/http_transport_error.h"
#include "core/services/auth/auth_server_config_fetcher.h"
#include "support/profile_service_stand_in.h"
#include "support/test_log_folders.h"
#include "tunnel_session_fixture.h"

#include <vector>

namespace velmo::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const QString kPartnerAlias = QStringLiteral("partner|de-1");

class ProfileFetchTest : public TunnelSessionFixture {
protected:
    ProfileFetchTest() : profiles(standIn)
    {
        profiles.setPublicProfile(QStringLiteral("de-1"));
        profiles.setProfile(kPartnerAlias,
                            ProfileServiceStandIn::Profile::partnerOne(
                                realisticOpenVpnProfile(QStringLiteral("partner-de.example")),
                                QStringLiteral("p-user"), QStringLiteral("p-secret")));
    }

    AuthServerConfigFetcher& fetcher()
    {
        if (!m_fetcher)
            m_fetcher = std::make_unique<AuthServerConfigFetcher>(
                service(), HttpClient::create(),
                [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
                    waits.push_back(delay);
                    co_return;
                });
        return *m_fetcher;
    }

    ServerConfigFetchResult fetch(const QString& serverId, std::optional<QString> ifNoneMatch = {},
                                  bool refreshCredentials = false,
                                  std::optional<QString> authMode = {})
    {
        AuthServerConfigFetcher::Request request;
        request.serverId = serverId;
        request.alias = serverId;
        request.authMode = std::move(authMode);
        request.ifNoneMatch = std::move(ifNoneMatch);
        request.refreshCredentials = refreshCredentials;
        return runTask(fetcher().fetchServerConfig(std::move(request)));
    }
    QList<RecordedRequest> requestsFor(const QString& serverId) const
    {
        return standIn.requestsTo("GET", ProfileServiceStandIn::path(serverId));
    }
    void partnerAnswers(QList<StandInAnswer> answers)
    {
        profiles.script(kPartnerAlias, std::move(answers));
    }
    void signInPartner()
    {
        signInAccount();
        profiles.acceptBearer(QStringLiteral("acct-7"));
    }

    ProfileServiceStandIn profiles;
    std::vector<std::chrono::milliseconds> waits;

private:
    std::unique_ptr<AuthServerConfigFetcher> m_fetcher;
};

TEST_F(ProfileFetchTest, APublicProfileComesWithItsTagAndA304KeepsIt)
{
    const auto fetched = fetch(QStringLiteral("de-1"));
    ASSERT_TRUE(fetched.isSuccess());
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.ovpn, profiles.profileText(QStringLiteral("de-1")));
    EXPECT_TRUE(fetched.ovpn->contains(QStringLiteral("BEGIN CERTIFICATE")));
    EXPECT_EQ(fetched.etag, profiles.etag(QStringLiteral("de-1")));
    auto request = requestsFor(QStringLiteral("de-1")).last();
    EXPECT_FALSE(request.header(QStringLiteral("Authorization")));
    EXPECT_FALSE(request.header(QStringLiteral("If-None-Match")));
    EXPECT_EQ(request.header(QStringLiteral("Accept")), "application/json");

    const auto unchanged = fetch(QStringLiteral("de-1"), fetched.etag);
    EXPECT_TRUE(unchanged.notModified);
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_EQ(unchanged.etag, fetched.etag);
    EXPECT_TRUE(unchanged.isSuccess());
    EXPECT_EQ(requestsFor(QStringLiteral("de-1")).last().header(QStringLiteral("If-None-Match")),
              fetched.etag);

    // An identifier that is no plain segment stays one segment of the path.
    fetch(QStringLiteral("a b/c"));
    EXPECT_EQ(standIn.requests().last().target,
              QStringLiteral("/api/v1/vpn/servers/a%20b%2Fc/config"));
}

TEST_F(ProfileFetchTest, PublicAnswersWithoutAProfileAreFailures)
{
    struct Case {
        StandInAnswer answer;
        int status;
        QString message;
        std::optional<QString> code;
    };
    const QList<Case> cases = {
        {StandInAnswer::json(200, successEnvelope({{"ovpn", "  \n"}})), 200,
         QStringLiteral("OpenVPN config missing in response"),
         QStringLiteral("config_unavailable")},
        {StandInAnswer::text(200, "<html>"), 200,
         QStringLiteral("OpenVPN config missing in response"),
         QStringLiteral("config_unavailable")},
        {StandInAnswer::text(500, "<html>oops</html>", "text/html"), 500,
         QStringLiteral("Server error: 500"), std::nullopt},
        {StandInAnswer::json(404, errorEnvelope(QStringLiteral("server_not_found"),
                                                QStringLiteral("Server not found"))),
         404, QStringLiteral("Server not found"), QStringLiteral("server_not_found")},
        {StandInAnswer::json(422, json{{"error", "bad id"}}), 422, QStringLiteral("bad id"),
         QStringLiteral("bad id")},
        {StandInAnswer::json(422, json{{"message", 5}, {"error_code", "x"}}), 422,
         QStringLiteral("Server error: 422"), std::nullopt},
    };
    for (const auto& entry : cases) {
        profiles.script(QStringLiteral("de-1"), {entry.answer});
        const auto result = fetch(QStringLiteral("de-1"));
        EXPECT_FALSE(result.isSuccess()) << entry.message.toStdString();
        EXPECT_EQ(result.status, entry.status);
        EXPECT_EQ(result.message, entry.message);
        EXPECT_EQ(result.errorCode, entry.code) << entry.message.toStdString();
    }
}

// A cut answer made the parser's message, which quotes what it was reading, land in the log.
TEST_F(ProfileFetchTest, ACutAnswerIsLoggedWithoutAnyOfItsText)
{
    ScopedFileLogging logging;
    const QByteArray cut = R"({"data":{"username":"p-user","password":"PartnerPw9Z",)"
                           R"("ovpn":"<key>\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqh)";
    for (const QByteArray& body : {cut, cut.left(cut.indexOf("PartnerPw9Z") + 5)}) {
        profiles.script(QStringLiteral("de-1"), {StandInAnswer::text(200, body)});
        const auto result = fetch(QStringLiteral("de-1"));
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(result.errorCode, "config_unavailable");
    }
    const QByteArray written = logging.writtenText();
    EXPECT_TRUE(written.contains("Velmo config parse failed: JSON")) << written.toStdString();
    for (const char* secret : {"Partn", "MIIEvQ", "PRIVATE KEY"})
        EXPECT_FALSE(written.contains(secret)) << secret << " in " << written.toStdString();
}

TEST_F(ProfileFetchTest, APartnerRowWithoutABearerFailsWithoutARequest)
{
    const auto result = fetch(kPartnerAlias);
    EXPECT_EQ(result.status, 401);
    EXPECT_EQ(result.errorCode, "sign_in_required");
    EXPECT_EQ(result.message, "Sign in required");
    EXPECT_TRUE(requestsFor(kPartnerAlias).isEmpty());
}

TEST_F(ProfileFetchTest, APartnerProfileGoesOutWithTheAccountBearerAndBringsItsCredentials)
{
    signInPartner();
    const auto result = fetch(kPartnerAlias, std::nullopt, true);
    ASSERT_TRUE(result.isSuccess()) << result.message.value_or("").toStdString();
    EXPECT_TRUE(result.hasPartnerUserPass());
    EXPECT_EQ(result.username, "p-user");
    EXPECT_EQ(result.password, "p-secret");
    const auto request = requestsFor(kPartnerAlias).last();
    EXPECT_EQ(request.header(QStringLiteral("Authorization")), "Bearer acct-7");
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("refresh_credentials")), "1");

    fetch(kPartnerAlias);
    EXPECT_FALSE(requestsFor(kPartnerAlias)
                     .last()
                     .query.hasQueryItem(QStringLiteral("refresh_credentials")));
}

TEST_F(ProfileFetchTest, TheOwnerSessionStandsInForTheAccountToken)
{
    runTask(service().applyVpnProfileContext(primaryContext(QStringLiteral("owner-1"), 3600)));
    profiles.acceptBearer(QStringLiteral("owner-1"));
    const auto result = fetch(kPartnerAlias);
    EXPECT_TRUE(result.isSuccess()) << result.message.value_or("").toStdString();
    EXPECT_EQ(requestsFor(kPartnerAlias).last().header(QStringLiteral("Authorization")),
              "Bearer owner-1");
}

TEST_F(ProfileFetchTest, PartnerCredentialsMissingOnlyMatterForUserPassProfiles)
{
    signInPartner();
    const QString ovpn = profiles.profileText(kPartnerAlias);
    struct Case {
        json data;
        bool success;
    };
    const QList<Case> cases = {
        {{{"ovpn", ovpn.toStdString()}, {"username", " "}, {"password", "pw"}}, false},
        {{{"ovpn", ovpn.toStdString()}, {"username", "u"}}, false},
        {{{"ovpn", ovpn.toStdString()}, {"auth_mode", " USER_PASS "}, {"username", "u"}}, false},
        {{{"ovpn", ovpn.toStdString()}, {"auth_mode", "certificate"}}, true},
        {{{"ovpn", ovpn.toStdString()}, {"username", " u "}, {"password", " pw "}}, true},
    };
    for (const auto& entry : cases) {
        partnerAnswers({StandInAnswer::json(200, successEnvelope(entry.data))});
        const auto result = fetch(kPartnerAlias);
        EXPECT_EQ(result.isSuccess(), entry.success) << entry.data.dump();
        if (!entry.success) {
            EXPECT_EQ(result.errorCode, "partner_credentials_unavailable");
            EXPECT_EQ(result.message, "Partner VPN credentials are temporarily unavailable. "
                                      "Please try again.");
        }
    }
    EXPECT_EQ(fetch(kPartnerAlias).username, "u") << "the user name is trimmed";
    EXPECT_EQ(fetch(kPartnerAlias).password, " pw ") << "the password is not";
}

TEST_F(ProfileFetchTest, APartnerAccessRefusalIsToldApartFromAPlain401)
{
    signInPartner();
    profiles.refusePartnerAccessFor(QStringLiteral("acct-7"));
    const auto refused = fetch(kPartnerAlias);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.errorCode, "partner_access_denied");
    EXPECT_TRUE(refused.isPartnerAccessDenied());

    partnerAnswers({StandInAnswer::json(
        401, errorEnvelope(QStringLiteral("Partner_Access_Denied"), QStringLiteral("no")))});
    const auto plain = fetch(kPartnerAlias);
    EXPECT_EQ(plain.status, 401);
    EXPECT_EQ(plain.errorCode, "Partner_Access_Denied") << "only a 403 is rewritten";
    EXPECT_FALSE(plain.isPartnerAccessDenied());
    EXPECT_TRUE(waits.empty());
}

TEST_F(ProfileFetchTest, PartnerRequestsAreRetriedWithGrowingDelaysAndHints)
{
    signInPartner();
    const auto unavailable = StandInAnswer::json(503, errorEnvelope(std::nullopt, "busy"));
    const auto ok = StandInAnswer::json(
        200, successEnvelope({{"ovpn", "client\n"}, {"username", "u"}, {"password", "p"}}));
    using Waits = std::vector<std::chrono::milliseconds>;

    partnerAnswers({unavailable, unavailable, unavailable, ok});
    EXPECT_TRUE(fetch(kPartnerAlias).isSuccess());
    EXPECT_EQ(waits, (Waits{250ms, 550ms, 1210ms}));

    waits.clear();
    partnerAnswers({unavailable});
    const auto exhausted = fetch(kPartnerAlias);
    EXPECT_EQ(exhausted.status, 503);
    EXPECT_EQ(exhausted.message, "busy");
    EXPECT_EQ(waits.size(), 3u) << "the fourth answer is returned";

    struct HintCase {
        StandInAnswer limited;
        std::chrono::milliseconds wait;
    };
    const QList<HintCase> hints = {
        {StandInAnswer::empty(429).withHeader("Retry-After", "120"), 30000ms},
        {StandInAnswer::empty(429).withHeader("Retry-After", "0"), 250ms},
        {StandInAnswer::empty(429).withHeader("Retry-After", "soon"), 250ms},
        {StandInAnswer::json(429, json{{"retry_after_seconds", "3"}}), 3000ms},
    };
    for (const auto& hint : hints) {
        waits.clear();
        partnerAnswers({hint.limited, ok});
        EXPECT_TRUE(fetch(kPartnerAlias).isSuccess());
        EXPECT_EQ(waits, (Waits{hint.wait}));
    }

    // Public rows go out once.
    waits.clear();
    profiles.script(QStringLiteral("de-1"), {unavailable});
    EXPECT_EQ(fetch(QStringLiteral("de-1")).status, 503);
    EXPECT_TRUE(waits.empty());
}

TEST_F(ProfileFetchTest, ANetworkFailureRaisesWithoutRetry)
{
    signInPartner();
    partnerAnswers({StandInAnswer::drop()});
    EXPECT_THROW(fetch(kPartnerAlias), HttpTransportError);
    // The transport may resend an idempotent GET on a closed connection; the loop adds none.
    EXPECT_LE(requestsFor(kPartnerAlias).size(), 2);
    EXPECT_TRUE(waits.empty());

    profiles.script(QStringLiteral("de-1"), {StandInAnswer::drop()});
    EXPECT_THROW(fetch(QStringLiteral("de-1")), HttpTransportError);
}

} // namespace
} // namespace velmo::test
