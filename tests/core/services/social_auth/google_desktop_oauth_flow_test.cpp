/*
 * Runs the desktop Google sign-in flow end to end on the loopback: a recording launcher takes the
 * place of opening a browser, and on each launch a fake browser reads the state and redirect port
 * from the authorization URL and sends real requests to the flow's listener. The token endpoint
 * and the account service answer from standIn, so tests check the authorization parameters, the
 * PKCE code exchange, the pages the browser received and that no secret reaches the log. Failure
 * tests cover bad callbacks, token answers, a timeout, a taken port, the browser launch modes and
 * an absent client secret, each ending with the redirect port free again.
 */
#include "core/services/social_auth/google_desktop_oauth_flow.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/account/account_fixture.h"
#include "core/services/social_auth/google_desktop_oauth_exception.h"
#include "core/services/social_auth/google_social_auth_token_source.h"
#include "core/services/social_auth/social_auth_orchestrator.h"
#include "loopback_browser.h"
#include "support/capture.h"
#include "support/recording_url_launcher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QUrlQuery>

namespace velmo {
namespace {

using nlohmann::json;
using test::AccountServiceStandIn;
using test::LoopbackAnswer;
using test::RecordedRequest;
using test::RecordingUrlLauncher;
using test::runTask;
using test::StandInAnswer;

const QString kSecret = QStringLiteral("install-time-secret");
const QString kClientId = QStringLiteral("velmo-desktop.apps.example");
// The code holds '+', '/' and '=', so the test shows it survives percent-encoding in the callback
// and the token request.
const QString kCode = QStringLiteral("4/0Ab-code+with/odd=chars");
const QString kIdToken = QStringLiteral("google-id-token-1");

// Keeps the names in order, so tests check parameter order as well as presence.
QStringList namesOf(const QList<std::pair<QString, QString>>& items)
{
    QStringList names;
    for (const auto& item : items)
        names << item.first;
    return names;
}

QString formField(const RecordedRequest& request, const QString& name)
{
    // Reads one field of a form-encoded body, fully decoded so percent-escapes come back as the
    // original characters.
    return QUrlQuery(QString::fromLatin1(request.body)).queryItemValue(name, QUrl::FullyDecoded);
}

// The outcome of a flow as one text: the ID token, or the failure.
QString outcomeOf(QCoro::Task<QString> flow)
{
    // Only these two exception types become text; any other exception still escapes to the test.
    try {
        return QStringLiteral("token ") + runTask(std::move(flow));
    } catch (const GoogleDesktopOAuthException& error) {
        return error.toString();
    } catch (const FormatError&) {
        return QStringLiteral("FormatError");
    }
}

// The desktop Google flow against a fake browser that makes real requests to its loopback
// listener, with the token endpoint and the account service on the stand-in.
class GoogleDesktopOAuthFlowTest : public test::AccountServiceFixture {
protected:
    GoogleDesktopOAuthFlowTest()
    {
        // The flow reads its client secret from config/google_oauth_web_client.json under the
        // program folder, so the fixture installs one there.
        QDir(programFolder.path()).mkpath("config");
        writeProgramFile("config/google_oauth_web_client.json",
                         json{{"web",
                               {{"client_id", kClientId.toStdString()},
                                {"client_secret", kSecret.toStdString()}}}}
                             .dump()
                             .c_str());
        settings.authorizationEndpoint = QUrl("https://accounts.example/o/oauth2/v2/auth");
        settings.tokenEndpoint = standIn.url("/token");
        settings.clientId = kClientId;
        // Port 0 lets the system choose a free port; tests read the chosen one back from
        // redirect_uri.
        settings.port = 0;
        settings.programFolder = programFolder.path();
        // The default answer carries kIdToken; tests needing other answers re-route /token.
        standIn.route("POST", "/token",
                      StandInAnswer::json(200, {{"access_token", "access-1"},
                                                {"id_token", kIdToken.toStdString()},
                                                {"refresh_token", "refresh-1"}}));
        // The browser follows the redirect with whatever the test put in `browserVisits`.
        launcher->onOpened = [this](const QUrl& url) {
            // Only the latest browsing task is kept, and finishBrowsing waits for that one.
            authorizationUrl = url;
            browsing = test::launch(visit(url, browserVisits));
        };
    }

    // A fresh flow on each call, built from settings and timings as the test has left them.
    GoogleDesktopOAuthFlow flow() { return GoogleDesktopOAuthFlow(launcher, settings, timings); }

    void writeProgramFile(const QString& name, const QByteArray& text)
    {
        QFile file(QDir(programFolder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QString authorizationParameter(const QString& name) const
    {
        return QUrlQuery(authorizationUrl).queryItemValue(name, QUrl::FullyDecoded);
    }

    quint16 redirectPort() const
    {
        return quint16(QUrl(authorizationParameter("redirect_uri")).port());
    }

    // Each target in turn, "{state}" standing for the flow's state.
    QCoro::Task<void> visit(QUrl url, QList<QByteArray> targets)
    {
        // url and targets are by-value coroutine parameters, so the frame keeps its own copies
        // across every co_await below.
        const QByteArray state = QUrlQuery(url).queryItemValue("state").toLatin1();
        const auto port =
            quint16(QUrl(QUrlQuery(url).queryItemValue("redirect_uri", QUrl::FullyDecoded)).port());
        for (QByteArray target : targets) {
            target.replace("{state}", state);
            // Answers are kept in visiting order, error pages included.
            pages.push_back(co_await test::browserGet(port, target));
        }
    }

    void finishBrowsing()
    {
        // Does nothing when no launch has started browsing.
        if (browsing) {
            ASSERT_TRUE(test::waitUntil([this] { return browsing->isCompleted(); }));
        }
    }

    void expectPortFree(quint16 port)
    {
        // Listening succeeds only if the flow's listener has let the port go.
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, port)) << "port " << port;
    }

    QTemporaryDir programFolder;
    std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
    GoogleDesktopOAuthFlow::Settings settings;
    GoogleDesktopOAuthFlow::Timings timings;
    QList<QByteArray> browserVisits;
    QUrl authorizationUrl;
    std::optional<Completer<void>> browsing;
    std::vector<LoopbackAnswer> pages;
};

TEST_F(GoogleDesktopOAuthFlowTest, TheBrowsersCodeBecomesAnIdTokenThatSignsTheAccountIn)
{
    AccountServiceStandIn::Account account;
    account.email = "gil@example.com";
    account.vpnUsername = "gil-vpn";
    account.googleIdToken = kIdToken;
    accounts.addAccount(account);
    // The icon request comes before the callback, and the code is percent-encoded in it; the token
    // request must carry it decoded back to kCode.
    browserVisits = {"/favicon.ico",
                     "/oauth2callback?state={state}&code=" + QUrl::toPercentEncoding(kCode)};
    test::LogCapture logs;

    // The token source wraps the flow, and its ID token then signs in through the orchestrator.
    GoogleSocialAuthTokenSource source(flow());
    const auto idToken = runTask(source.obtainIdToken());
    ASSERT_EQ(idToken, kIdToken);
    SocialAuthOrchestrator orchestrator(service());
    const auto signedIn =
        runTask(orchestrator.authenticate(*idToken, SocialAuthPathPolicy::plan(std::nullopt)));
    // Waits for the browser task so pages holds both answers before they are checked.
    finishBrowsing();

    // The browser was sent to Google once, with the parameters in order.
    ASSERT_EQ(launcher->launches.size(), 1u);
    EXPECT_EQ(launcher->launches[0].mode, UrlLaunchMode::externalApplication);
    EXPECT_EQ(authorizationUrl.adjusted(QUrl::RemoveQuery), settings.authorizationEndpoint);
    const QUrlQuery query(authorizationUrl);
    EXPECT_EQ(namesOf(query.queryItems()),
              QStringList({"client_id", "redirect_uri", "response_type", "scope", "state",
                           "code_challenge", "code_challenge_method", "prompt"}));
    EXPECT_EQ(authorizationParameter("client_id"), kClientId);
    EXPECT_EQ(authorizationParameter("redirect_uri"),
              QStringLiteral("http://127.0.0.1:%1/oauth2callback").arg(redirectPort()));
    EXPECT_NE(redirectPort(), 0);
    EXPECT_EQ(authorizationParameter("response_type"), "code");
    EXPECT_EQ(authorizationParameter("scope"), "openid email profile");
    EXPECT_EQ(authorizationParameter("state").size(), 43);
    EXPECT_EQ(authorizationParameter("code_challenge_method"), "S256");
    EXPECT_EQ(authorizationParameter("prompt"), "select_account");

    // The site icon is not found and the wait went on; the redirect got the success page.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].status(), 404);
    EXPECT_EQ(pages[0].body(), "Not found");
    EXPECT_EQ(pages[1].status(), 200);
    EXPECT_EQ(pages[1].body(), "<html><head><title>Signed in</title></head><body><p>You can close "
                               "this tab and return to VelmoVPN.</p></body></html>");
    EXPECT_TRUE(pages[1].raw.contains("\r\nContent-Type: text/html; charset=utf-8\r\n"));

    // The code went to the token endpoint with the verifier behind the challenge.
    const auto exchanges = standIn.requestsTo("POST", "/token");
    ASSERT_EQ(exchanges.size(), 1);
    const RecordedRequest& exchange = exchanges[0];
    // The code goes to the token endpoint as a form, not JSON.
    EXPECT_EQ(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(namesOf(QUrlQuery(QString::fromLatin1(exchange.body)).queryItems()),
              QStringList({"code", "client_id", "client_secret", "redirect_uri", "grant_type",
                           "code_verifier"}));
    EXPECT_EQ(formField(exchange, "code"), kCode);
    EXPECT_EQ(formField(exchange, "client_id"), kClientId);
    EXPECT_EQ(formField(exchange, "client_secret"), kSecret);
    EXPECT_EQ(formField(exchange, "redirect_uri"), authorizationParameter("redirect_uri"));
    EXPECT_EQ(formField(exchange, "grant_type"), "authorization_code");
    const QString verifier = formField(exchange, "code_verifier");
    EXPECT_EQ(verifier.size(), 86);
    // Recomputes the S256 challenge from the verifier sent at exchange, SHA-256 then unpadded
    // base64url; a match ties the exchange to this authorization.
    EXPECT_EQ(authorizationParameter("code_challenge"),
              QString::fromLatin1(
                  QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));

    // The ID token signed the account in at the service.
    ASSERT_TRUE(signedIn.success());
    EXPECT_TRUE(service().isAuthenticated());
    EXPECT_EQ(service().user()->email, "gil@example.com");
    const auto google = standIn.requestsTo("POST", "/api/v1/auth/social/google");
    ASSERT_EQ(google.size(), 1);
    EXPECT_EQ(google[0].json().at("id_token"), kIdToken.toStdString());

    EXPECT_TRUE(logs.contains("Google OAuth secret source: install_config"));
    EXPECT_TRUE(logs.contains("Desktop Google OAuth callback received"));
    EXPECT_TRUE(logs.contains("Desktop Google OAuth token exchange succeeded"));
    // No log message or error text may contain the code, the verifier, the client secret, the ID
    // token or the access token.
    for (const auto& entry : logs.entries()) {
        const QString line = entry.message + entry.error.value_or(QString());
        for (const QString& secret : {kCode, verifier, kSecret, kIdToken, QString("access-1")})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
    // The listener is closed once the flow returns.
    expectPortFree(redirectPort());
}

TEST_F(GoogleDesktopOAuthFlowTest, EachFailureEndsWithItsCodeAndFreesThePort)
{
    const QByteArray callback = "/oauth2callback?state={state}&code=the-code";
    // Each case: what the browser visits, how /token answers, the expected outcome text, and the
    // status of the single page the browser gets.
    struct Case {
        const char* name;
        QList<QByteArray> visits;
        StandInAnswer tokenAnswer;
        const char* outcome;
        int page;
    };
    const auto tokenOk = StandInAnswer::json(200, {{"id_token", "id-1"}});
    // An error parameter is reported even when the state is absent, so it is checked before the
    // state; token failures come after the browser already got the 200 page.
    const std::vector<Case> cases{
        {"wrong state",
         {"/oauth2callback?state=forged&code=c"},
         tokenOk,
         "GoogleDesktopOAuthException(callback_state_mismatch)",
         400},
        {"no state",
         {"/oauth2callback?code=c"},
         tokenOk,
         "GoogleDesktopOAuthException(callback_state_mismatch)",
         400},
        {"access denied",
         {"/oauth2callback?state={state}&error=access_denied"},
         tokenOk,
         "GoogleDesktopOAuthException(callback_error: access_denied)",
         400},
        {"an error without the state",
         {"/oauth2callback?error=access_denied"},
         tokenOk,
         "GoogleDesktopOAuthException(callback_error: access_denied)",
         400},
        {"no code",
         {"/oauth2callback?state={state}"},
         tokenOk,
         "GoogleDesktopOAuthException(callback_missing_code)",
         400},
        {"an empty code",
         {"/oauth2callback?state={state}&code="},
         tokenOk,
         "GoogleDesktopOAuthException(callback_missing_code)",
         400},
        {"token 400",
         {callback},
         StandInAnswer::json(400, {{"error", "invalid_grant"}}),
         "GoogleDesktopOAuthException(token_exchange_failed: HTTP 400)",
         200},
        {"token 503",
         {callback},
         StandInAnswer::text(503, "busy"),
         "GoogleDesktopOAuthException(token_exchange_failed: HTTP 503)",
         200},
        {"token answer not JSON",
         {callback},
         StandInAnswer::text(200, "<html>oops</html>"),
         "FormatError",
         200},
        {"token answer a JSON list",
         {callback},
         StandInAnswer::json(200, json::array()),
         "FormatError",
         200},
        {"no ID token",
         {callback},
         StandInAnswer::json(200, {{"access_token", "a"}}),
         "GoogleDesktopOAuthException(token_missing_id_token)",
         200},
        {"an empty ID token",
         {callback},
         StandInAnswer::json(200, {{"id_token", ""}}),
         "GoogleDesktopOAuthException(token_missing_id_token)",
         200},
    };
    // Every case gets a new flow and its own /token route; pages is cleared so exactly one answer
    // is expected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pages.clear();
        browserVisits = c.visits;
        standIn.route("POST", "/token", c.tokenAnswer);

        EXPECT_EQ(outcomeOf(flow().obtainIdToken()), c.outcome);
        finishBrowsing();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].status(), c.page);
        // The port is free after every kind of failure.
        expectPortFree(redirectPort());
    }
}

TEST_F(GoogleDesktopOAuthFlowTest, NoCallbackInTimeEndsTheWaitAndClosesTheListener)
{
    timings.callbackWait = std::chrono::milliseconds(50);
    // This launcher records the URL but never browses, so no callback arrives.
    launcher->onOpened = [this](const QUrl& url) { authorizationUrl = url; };

    EXPECT_EQ(outcomeOf(flow().obtainIdToken()), "GoogleDesktopOAuthException(callback_timeout)");

    // After the timeout a request to the old port gets no answer at all.
    const auto late = runTask(test::browserGet(redirectPort(), "/oauth2callback?code=c"));
    EXPECT_TRUE(late.raw.isEmpty()) << "nobody listens any more";
    expectPortFree(redirectPort());
}

TEST_F(GoogleDesktopOAuthFlowTest, ATakenPortFailsBeforeTheBrowserOpens)
{
    QTcpServer taken;
    // Port 0 gets a free port from the system; the flow is then told to use that same, now
    // occupied, port.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    settings.port = taken.serverPort();
    test::LogCapture logs;

    try {
        runTask(flow().obtainIdToken());
        ADD_FAILURE() << "the flow bound a taken port";
    } catch (const GoogleDesktopOAuthException& error) {
        EXPECT_EQ(error.code(), "loopback_bind_failed");
        EXPECT_FALSE(error.detail().value_or(QString()).isEmpty());
    }
    // Binding fails before the browser is opened, so nothing was launched, and the failure is
    // logged exactly once naming the port.
    EXPECT_TRUE(launcher->launches.empty());
    EXPECT_TRUE(logs.messages()
                    .filter(QStringLiteral("Desktop Google OAuth loopback bind failed (port %1 "
                                           "in use?): ")
                                .arg(settings.port))
                    .size() == 1);
}

TEST_F(GoogleDesktopOAuthFlowTest, TheBrowserIsTriedInEachModeBeforeTheFlowGivesUp)
{
    // Each case sets the recording launcher's flags and lists the modes the flow must try, in
    // order.
    struct Case {
        const char* name;
        bool launchable;
        bool opensExternal;
        bool failExternal;
        bool opensDefault;
        std::vector<UrlLaunchMode> modes;
        const char* outcome;
    };
    using enum UrlLaunchMode;
    // When the launcher cannot launch only platformDefault is tried; otherwise externalApplication
    // comes first and platformDefault follows when it does not open, also after an external launch
    // that fails and is logged.
    const std::vector<Case> cases{
        {"refused in both modes",
         true,
         false,
         false,
         false,
         {externalApplication, platformDefault},
         "GoogleDesktopOAuthException(browser_launch_failed)"},
        {"cannot launch",
         false,
         true,
         false,
         false,
         {platformDefault},
         "GoogleDesktopOAuthException(browser_launch_failed)"},
        {"the second try opens it",
         true,
         false,
         false,
         true,
         {externalApplication, platformDefault},
         "token google-id-token-1"},
        {"the first try fails",
         true,
         true,
         true,
         true,
         {externalApplication, platformDefault},
         "token google-id-token-1"},
    };
    // Every case that opens a browser gets a valid callback, so success yields kIdToken.
    browserVisits = {"/oauth2callback?state={state}&code=c"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launcher->launches.clear();
        launcher->launchable = c.launchable;
        launcher->opensExternal = c.opensExternal;
        launcher->failExternal = c.failExternal;
        launcher->opensDefault = c.opensDefault;
        test::LogCapture logs;

        EXPECT_EQ(outcomeOf(flow().obtainIdToken()), c.outcome);
        finishBrowsing();
        std::vector<UrlLaunchMode> modes;
        for (const auto& launch : launcher->launches)
            modes.push_back(launch.mode);
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(logs.messages()
                      .filter("launchUrl externalApplication failed: no external application")
                      .size(),
                  c.failExternal ? 1 : 0);
        // The port is taken from the first launch's URL, which every case has.
        expectPortFree(quint16(QUrl(QUrlQuery(launcher->launches.at(0).url)
                                        .queryItemValue("redirect_uri", QUrl::FullyDecoded))
                                   .port()));
    }
}

TEST_F(GoogleDesktopOAuthFlowTest, WithoutAnInstalledSecretTheFlowSaysWhereTheFileGoes)
{
    // Removes the only secret file, so nothing is left to read.
    QFile::remove(QDir(programFolder.path()).filePath("config/google_oauth_web_client.json"));

    try {
        runTask(flow().obtainIdToken());
        ADD_FAILURE() << "the flow ran without a secret";
    } catch (const GoogleDesktopOAuthException& error) {
        EXPECT_EQ(error.code(), "missing_client_secret");
        // The detail names the path where the secret file is expected.
        EXPECT_TRUE(error.detail().value_or(QString()).contains(
            QDir(programFolder.path()).filePath("config/google_oauth_web_client.json")));
    }
    // The flow fails before the browser is opened.
    EXPECT_TRUE(launcher->launches.empty());
}

} // namespace
} // namespace velmo
