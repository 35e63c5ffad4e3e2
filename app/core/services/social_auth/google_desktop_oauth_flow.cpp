/*
 * Runs the desktop Google sign-in with a loopback redirect and PKCE, and returns the ID token.
 * obtainIdToken resolves the client secret, creates a Run holding a fresh state and verifier,
 * starts its listener, opens the browser at the authorization URL and waits on the Run's callback.
 * handle or the timer settles that wait once, with a code or an exception. The code and verifier
 * then go to exchangeCode, which posts them to the token endpoint and reads id_token from the
 * answer. Failures the flow detects are thrown as GoogleDesktopOAuthException codes, and a
 * malformed token answer throws FormatError.
 */
#include "core/services/social_auth/google_desktop_oauth_flow.h"

#include "core/exceptions/platform_errors.h"
#include "core/utils/build_settings.h"
#include "core/network/velmo_http_client.h"
#include "core/services/social_auth/google_desktop_oauth_exception.h"
#include "core/services/social_auth/google_oauth_config.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/bounded_json.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>
#include <QTimer>

#include "platform/json.h"

#include <array>
#include <type_traits>
#include <utility>

namespace velmo {

namespace {

using FormFields = QList<std::pair<QString, QString>>;

const QString kCategory = QStringLiteral("auth");
const QString kCallbackPath = QStringLiteral("/oauth2callback");
// 32 random bytes give a 43-character state and 64 give an 86-character verifier, both base64url
// without padding. 86 lies within PKCE's allowed 43 to 128 characters.
constexpr int kStateBytes = 32;
constexpr int kVerifierBytes = 64;

QByteArray base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

template <int Bytes>
QString randomBase64Url()
{
    // The bytes are drawn as whole 32-bit words from the system generator, so the count must be a
    // multiple of four.
    static_assert(Bytes % sizeof(quint32) == 0);
    std::array<quint32, Bytes / sizeof(quint32)> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        base64Url(QByteArray(reinterpret_cast<const char*>(words.data()), Bytes)));
}

QString codeChallenge(const QString& verifier)
{
    // The S256 challenge: base64url of the SHA-256 of the verifier's UTF-8 bytes, always 43
    // characters.
    return QString::fromLatin1(
        base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
}

// Every character but the unreserved ones percent-encoded, so the fields read back the same
// whatever the reader's idea of a form.
QByteArray formEncoded(const FormFields& fields)
{
    QByteArray encoded;
    for (const auto& [name, value] : fields) {
        if (!encoded.isEmpty())
            encoded += '&';
        // Spaces become %20, so the scope "openid email profile" goes out as
        // openid%20email%20profile.
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return encoded;
}

QUrl authorizationUrl(const GoogleDesktopOAuthFlow::Settings& settings, const QString& redirectUri,
                      const QString& state, const QString& challenge)
{
    QUrl url = settings.authorizationEndpoint;
    // The redirect URI here must match, character for character, the one sent later with the token
    // request. The state and challenge tie the browser's answer to this run.
    url.setQuery(QString::fromLatin1(formEncoded({{"client_id", settings.clientId},
                                                  {"redirect_uri", redirectUri},
                                                  {"response_type", "code"},
                                                  {"scope", "openid email profile"},
                                                  {"state", state},
                                                  {"code_challenge", challenge},
                                                  {"code_challenge_method", "S256"},
                                                  {"prompt", "select_account"}})),
                 QUrl::StrictMode);
    return url;
}

QByteArray tokenRequestBody(const QString& code, const QString& clientId, const QString& secret,
                            const QString& redirectUri, const QString& verifier)
{
    // Carries the verifier whose hash went out as code_challenge, tying this exchange to the
    // browser request.
    return formEncoded({{"code", code},
                        {"client_id", clientId},
                        {"client_secret", secret},
                        {"redirect_uri", redirectUri},
                        {"grant_type", "authorization_code"},
                        {"code_verifier", verifier}});
}

HttpHeaders tokenRequestHeaders()
{
    return {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
}

// The ID token of a token answer with a 2xx status.
QString idTokenOf(const QByteArray& body)
{
    nlohmann::json answer;
    try {
        answer = parseBoundedJson(body);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's own message quotes the answer, which is not for the logs.
        throw FormatError(QStringLiteral("The token answer is not JSON (syntax error at byte %1)")
                              .arg(error.byte));
    } catch (const nlohmann::json::exception&) {
        throw FormatError(QStringLiteral("The token answer is nested too deeply"));
    }
    if (!answer.is_object())
        throw FormatError(QStringLiteral("The token answer is not a JSON object"));
    const auto idToken = answer.find("id_token");
    // A missing, non-string or empty id_token all count as missing; an answer like {"id_token":
    // ""} fails here.
    if (idToken == answer.end() || !idToken->is_string() ||
        idToken->get_ref<const std::string&>().empty())
        throw GoogleDesktopOAuthException(QStringLiteral("token_missing_id_token"));
    AppLogger::info(QStringLiteral("Desktop Google OAuth token exchange succeeded"), kCategory);
    return QString::fromStdString(idToken->get<std::string>());
}

LoopbackHttpListener::Answer page(bool signedIn)
{
    // signedIn is true only when the callback brought a non-empty code; the page then answers 200,
    // otherwise 400.
    const QByteArray title = signedIn ? "Signed in" : "Sign-in failed";
    const QByteArray message = signedIn ? "You can close this tab and return to VelmoVPN."
                                        : "Return to VelmoVPN and try again.";
    return {signedIn ? 200 : 400, QByteArrayLiteral("text/html; charset=utf-8"),
            "<html><head><title>" + title + "</title></head><body><p>" + message +
                "</p></body></html>"};
}

LoopbackHttpListener::Answer notFound()
{
    return {404, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("Not found")};
}

QString queryValue(const QUrlQuery& query, const QString& name)
{
    // Fully decoded. A missing item yields an empty string, which is why presence is checked
    // separately where it matters.
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

// One run of the flow: its state and verifier, the wait for the browser's redirect and the
// listener that receives it.
struct GoogleDesktopOAuthFlow::Run {
    // The handler and the timer slot capture this, so a Run stays where it was built. The listener
    // is the slot's context, so the connection ends with it.
    explicit Run(LoopbackHttpListener::Timings listenerTimings)
        : listener([this](const LoopbackHttpListener::Request& request) { return handle(request); },
                   listenerTimings)
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &listener, [this] {
            settle(std::make_exception_ptr(
                GoogleDesktopOAuthException(QStringLiteral("callback_timeout"))));
        });
    }

    LoopbackHttpListener::Answer handle(const LoopbackHttpListener::Request& request)
    {
        // Requests to any other path get 404 and leave the wait unsettled.
        if (request.path != kCallbackPath)
            return notFound();
        // Once the wait is settled, any later callback only gets the failure page.
        if (settled)
            return page(false);
        try {
            const QString error = queryValue(request.query, QStringLiteral("error"));
            // An error redirect is reported before the state is checked, with its error value as
            // the detail.
            if (!error.isEmpty()) {
                settle(std::make_exception_ptr(
                    GoogleDesktopOAuthException(QStringLiteral("callback_error"), error)));
                return page(false);
            }
            // An absent or different state fails the run. Since the state is never empty, an empty
            // value also fails.
            if (!request.query.hasQueryItem(QStringLiteral("state")) ||
                queryValue(request.query, QStringLiteral("state")) != state) {
                settle(std::make_exception_ptr(
                    GoogleDesktopOAuthException(QStringLiteral("callback_state_mismatch"))));
                return page(false);
            }
            // An absent code settles with nothing and an empty one with an empty string.
            // obtainIdToken turns both into callback_missing_code, and the page shows failure.
            std::optional<QString> code;
            if (request.query.hasQueryItem(QStringLiteral("code")))
                code = queryValue(request.query, QStringLiteral("code"));
            const bool hasCode = code && !code->isEmpty();
            AppLogger::info(QStringLiteral("Desktop Google OAuth callback received"), kCategory);
            settle(std::move(code));
            return page(hasCode);
        } catch (...) {
            const QString failure = describeException(std::current_exception());
            AppLogger::error(QStringLiteral("Desktop Google OAuth callback handler failed"),
                             kCategory, failure);
            settle(std::make_exception_ptr(
                GoogleDesktopOAuthException(QStringLiteral("callback_error"), failure)));
            return page(false);
        }
    }

    // The first outcome settles the wait, on the next turn of the loop: the flow then drops
    // the listener and the timer, which must not happen inside their own signals.
    template <typename Outcome>
    void settle(Outcome outcome)
    {
        // Only the first outcome counts, whether it comes from the timer, a failed check or a
        // code.
        if (settled)
            return;
        settled = true;
        timer.stop();
        // The completer is copied into the posted call. With the listener as context, the call is
        // dropped if the listener is destroyed first.
        QTimer::singleShot(0, &listener, [wait = callback, outcome = std::move(outcome)]() mutable {
            if constexpr (std::is_same_v<Outcome, std::exception_ptr>)
                wait.fail(outcome);
            else
                wait.complete(std::move(outcome));
        });
    }

    // Members are built in this order, so state, verifier, callback and timer exist before the
    // listener that calls handle, and the listener is destroyed first.
    const QString state = randomBase64Url<kStateBytes>();
    const QString verifier = randomBase64Url<kVerifierBytes>();
    Completer<std::optional<QString>> callback;
    bool settled = false;
    QTimer timer;
    LoopbackHttpListener listener;
};

GoogleDesktopOAuthFlow::Settings GoogleDesktopOAuthFlow::Settings::fromBuild()
{
    Settings settings;
    settings.authorizationEndpoint =
        QUrl(QString::fromUtf8(build_settings::kGoogleAuthorizationUrl));
    settings.tokenEndpoint = QUrl(QString::fromUtf8(build_settings::kGoogleTokenUrl));
    settings.clientId = QString::fromUtf8(build_settings::kGoogleClientId);
    // programFolder is where obtainIdToken looks for the client secret.
    settings.programFolder = QCoreApplication::applicationDirPath();
    return settings;
}

GoogleDesktopOAuthFlow::GoogleDesktopOAuthFlow(std::shared_ptr<UrlLauncher> launcher,
                                               Settings settings, Timings timings)
    : m_launcher(std::move(launcher)), m_settings(std::move(settings)), m_timings(timings)
{
}

QCoro::Task<QString> GoogleDesktopOAuthFlow::obtainIdToken()
{
    // Checked before anything is bound or opened; the detail names where the file is expected.
    const QString secret = GoogleOAuthConfig::resolveWebClientSecret(m_settings.programFolder);
    if (secret.isEmpty())
        throw GoogleDesktopOAuthException(
            QStringLiteral("missing_client_secret"),
            QStringLiteral("No Google OAuth client secret is installed: place the OAuth "
                           "client's google_oauth_web_client.json at ") +
                GoogleOAuthConfig::installedFilePath(m_settings.programFolder));

    Run run(m_timings.listener);
    try {
        run.listener.listen(m_settings.port);
        const QString redirectUri =
            QStringLiteral("http://127.0.0.1:%1").arg(run.listener.port()) + kCallbackPath;
        // Started before the browser opens, so callbackWait covers all the time the user spends in
        // the browser.
        run.timer.start(m_timings.callbackWait);
        if (!openBrowser(
                authorizationUrl(m_settings, redirectUri, run.state, codeChallenge(run.verifier))))
            throw GoogleDesktopOAuthException(QStringLiteral("browser_launch_failed"));

        const std::optional<QString> code = co_await run.callback.wait();
        if (!code || code->isEmpty())
            throw GoogleDesktopOAuthException(QStringLiteral("callback_missing_code"));
        // The listener is closed once the code is in hand, so the port is not held during the
        // token request.
        auto exchange = exchangeCode(secret, *code, run.verifier, redirectUri);
        run.listener.close();
        co_return co_await std::move(exchange);
    } catch (const SocketError& error) {
        run.listener.close();
        AppLogger::error(
            QStringLiteral("Desktop Google OAuth loopback bind failed (port %1 in use?): ")
                    .arg(m_settings.port) +
                error.message(),
            kCategory);
        throw GoogleDesktopOAuthException(QStringLiteral("loopback_bind_failed"), error.message());
    } catch (...) {
        // Every other exception closes the listener and passes on unchanged, including the codes
        // thrown above.
        run.listener.close();
        throw;
    }
}

// Tries an external application first when the launcher says it can. If that is refused or throws,
// it falls back to the platform default, and returns false only when that fails too.
bool GoogleDesktopOAuthFlow::openBrowser(const QUrl& url)
{
    try {
        if (m_launcher->canLaunch(url) &&
            m_launcher->launch(url, UrlLaunchMode::externalApplication))
            return true;
    } catch (...) {
        AppLogger::error(QStringLiteral("launchUrl externalApplication failed: ") +
                             describeException(std::current_exception()),
                         kCategory);
    }
    try {
        return m_launcher->launch(url, UrlLaunchMode::platformDefault);
    } catch (...) {
        AppLogger::error(QStringLiteral("launchUrl platformDefault failed: ") +
                             describeException(std::current_exception()),
                         kCategory);
        return false;
    }
}

// Parameters are taken by value so they stay valid in the coroutine across the wait for the
// answer.
QCoro::Task<QString> GoogleDesktopOAuthFlow::exchangeCode(QString secret, QString code,
                                                          QString verifier,
                                                          QString redirectUri) const
{
    const QUrl endpoint = m_settings.tokenEndpoint;
    const QByteArray body =
        tokenRequestBody(code, m_settings.clientId, secret, redirectUri, verifier);
    const std::shared_ptr<HttpClient> client = VelmoHttpClient::shared();
    const HttpResponse response = co_await client->post(endpoint, tokenRequestHeaders(), body);
    // Only the status goes into the log and the detail, e.g. "HTTP 400"; the body is not read on
    // failure.
    if (response.statusCode < 200 || response.statusCode > 299) {
        const QString status = QStringLiteral("HTTP %1").arg(response.statusCode);
        AppLogger::warning(QStringLiteral("Desktop Google OAuth token exchange failed: ") + status,
                           kCategory);
        throw GoogleDesktopOAuthException(QStringLiteral("token_exchange_failed"), status);
    }
    co_return idTokenOf(response.body);
}

} // namespace velmo
