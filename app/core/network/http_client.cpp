#include "core/network/http_client.h"

#include "core/network/http_body_decoder.h"
#include "core/network/network_access_pool.h"
#include "core/network/http_unsent_error.h"
#include "core/network/one_shot_body_device.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace velmo {

namespace {

// Replies are read in pieces of this size, so that each is decoded and counted against the
// limit before the next is taken.
constexpr qint64 kReadPiece = 64 * 1024;
// What Qt holds unread for a request at most before it stops reading the socket.
constexpr qint64 kReadBuffer = 4 * kReadPiece;

HttpClient::Factory& installedFactory()
{
    static HttpClient::Factory factory;
    return factory;
}

struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool isTokenCharacter(QChar c)
{
    static const QString punctuation = QStringLiteral("!#$%&'*+-.^_`|~");
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || punctuation.contains(c);
}

// A line break in a value (a stored token, a value from the service) would end the header
// and begin another of the sender's choosing. The message names the header, never its value.
void checkHeaders(const HttpRequest& request)
{
    for (const auto& [name, value] : request.headers.entries()) {
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenCharacter))
            throw HttpInvalidHeaderError(QStringLiteral("Invalid header name refused"),
                                         request.url);
        if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) ||
            value.contains(QChar(0)))
            throw HttpInvalidHeaderError(
                QStringLiteral("Line break in the value of header %1 refused").arg(name),
                request.url);
    }
}

QNetworkRequest networkRequest(const HttpRequest& request, const HttpClientOptions& options)
{
    QNetworkRequest result(request.url);
    for (const auto& [name, value] : request.headers.entries())
        result.setRawHeader(name.toUtf8(), value.toUtf8());
    // Asking for the coding ourselves turns Qt's decoding off: ours counts the decoded bytes
    // against the limit and fails on a broken stream, where Qt's gives a short body as success.
    if (!result.hasRawHeader("Accept-Encoding"))
        result.setRawHeader("Accept-Encoding", "gzip");
    // Redirects are ours to follow, so that the Authorization header stays on its origin.
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        QNetworkRequest::ManualRedirectPolicy);
    result.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Plain http needs no trust, so it never makes the configuration.
    if (options.tlsTrust &&
        request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        result.setSslConfiguration(options.tlsTrust->configuration());
    return result;
}

QNetworkReply* dispatch(QNetworkAccessManager& manager, QNetworkRequest networkRequest,
                        const HttpRequest& request)
{
    if (!request.body && request.method == "GET")
        return manager.get(networkRequest);
    if (!request.body && request.method == "HEAD")
        return manager.head(networkRequest);
    // Qt sends a request again when its connection closes before the answer; the service may
    // have acted on this one already, so its body cannot be rewound and Qt fails it instead.
    // Unbuffered, Qt reads the body from our device rather than from a copy it could rewind.
    const QByteArray body = request.body.value_or(QByteArray());
    networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* device = new OneShotBodyDevice(body);
    // A custom request sends exactly our headers: Qt's POST and PUT would add a Content-Type.
    QNetworkReply* reply = manager.sendCustomRequest(networkRequest, request.method, device);
    device->setParent(reply);
    return reply;
}

// Errors below the content range are failures of the connection or the proxy; the content,
// protocol-operation and server ranges stand for HTTP statuses and so are responses.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return false;
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolFailure:
        return true;
    default:
        return error < QNetworkReply::ContentAccessDenied;
    }
}

[[noreturn]] void throwTransportError(QNetworkReply::NetworkError error, const QString& text,
                                      const QUrl& url)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        throw HttpTlsError(text, url);
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolFailure:
        throw HttpProtocolError(text, url);
    // No connection was made, so nothing of the request went out.
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        throw HttpUnsentError(text, url);
    case QNetworkReply::ContentReSendError:
        throw HttpSocketError(
            QStringLiteral("Connection closed before the answer; the request is not sent again"),
            url);
    default:
        throw HttpSocketError(text, url);
    }
}

HttpResponse responseOf(QNetworkReply& reply, int statusCode, QByteArray body)
{
    HttpResponse response;
    response.statusCode = statusCode;
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        const QString key = QString::fromLatin1(name).toLower();
        const QString text = QString::fromUtf8(value);
        auto [it, inserted] = response.headers.try_emplace(key, text);
        if (!inserted)
            it->second += QStringLiteral(", ") + text;
    }
    response.body = std::move(body);
    return response;
}

// Why the client ended a request before Qt did.
enum class Ending { none, connectTimeout, transferTimeout, bodyTooLarge, content };

[[noreturn]] void throwEnding(Ending ending, const HttpClientOptions& options,
                              const HttpRequest& request, std::chrono::milliseconds transferLimit,
                              qint64 bodyLimit)
{
    switch (ending) {
    case Ending::connectTimeout:
        throw HttpTimeoutError(QStringLiteral("Connection not made within %1 ms")
                                   .arg(options.timings.connectTimeout->count()),
                               request.url, *options.timings.connectTimeout);
    case Ending::transferTimeout:
        throw HttpTimeoutError(
            QStringLiteral("No complete response within %1 ms").arg(transferLimit.count()),
            request.url, transferLimit);
    case Ending::bodyTooLarge:
        throw HttpBodyTooLargeError(
            QStringLiteral("The answer is larger than the limit of %1 bytes").arg(bodyLimit),
            request.url, bodyLimit);
    case Ending::content:
    case Ending::none:
        break;
    }
    throw HttpContentError(QStringLiteral("The answer's body cannot be decoded"), request.url);
}

// One exchange without following redirects.
QCoro::Task<HttpResponse> exchange(std::shared_ptr<QNetworkAccessManager> manager,
                                   HttpClientOptions options, HttpRequest request)
{
    const auto transferLimit = request.timeLimit.value_or(options.timings.transferLimit);
    const qint64 bodyLimit = request.maxBodyBytes.value_or(options.maxBodyBytes);
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        dispatch(*manager, networkRequest(request, options), request));
    // Without a bound Qt's network thread queues what it reads for us without end, and may
    // outrun the event loop so far that no readyRead comes before memory runs out.
    reply->setReadBufferSize(kReadBuffer);
    // The handlers below refer to this frame; they are disconnected with it.
    QObject scope;

    Ending ending = Ending::none;
    // The abort is queued: done at once it would finish this frame inside its own handler.
    auto end = [&](Ending why) {
        if (ending != Ending::none)
            return;
        ending = why;
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };

    std::optional<HttpBodyDecoder> decoder;
    // Taken in as it arrives, so that an answer too large ends before it is all in memory.
    auto takeIn = [&] {
        if (!decoder)
            decoder.emplace(reply->rawHeader("Content-Encoding"), bodyLimit);
        while (ending == Ending::none && reply->bytesAvailable() > 0) {
            switch (decoder->append(reply->read(kReadPiece))) {
            case HttpBodyDecoder::State::reading:
                break;
            case HttpBodyDecoder::State::tooLarge:
                end(Ending::bodyTooLarge);
                break;
            case HttpBodyDecoder::State::corrupt:
                end(Ending::content);
                break;
            }
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &scope, takeIn);
    // An announced length past the limit ends the request before any of the body.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &scope, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (request.method != "HEAD" && length.isValid() && length.toLongLong() > bodyLimit)
            end(Ending::bodyTooLarge);
    });

    QTimer transferTimer;
    transferTimer.setSingleShot(true);
    transferTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&transferTimer, &QTimer::timeout, &scope,
                     [&] { end(Ending::transferTimeout); });
    transferTimer.start(transferLimit);

    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    connectTimer.setTimerType(Qt::PreciseTimer);
    if (options.timings.connectTimeout) {
        QObject::connect(&connectTimer, &QTimer::timeout, &scope,
                         [&] { end(Ending::connectTimeout); });
        // Any of these means the connection stands.
        QObject::connect(reply.get(), &QNetworkReply::encrypted, &connectTimer, &QTimer::stop);
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &connectTimer, &QTimer::stop);
        QObject::connect(reply.get(), &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
        connectTimer.start(*options.timings.connectTimeout);
    }

    co_await reply.get();
    transferTimer.stop();
    connectTimer.stop();
    if (ending != Ending::none)
        throwEnding(ending, options, request, transferLimit, bodyLimit);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportFailure(reply->error()))
        throwTransportError(reply->error(), reply->errorString(), request.url);
    // Below 400 no status stands behind an error, so Qt found fault with the answer itself.
    if (reply->error() != QNetworkReply::NoError && status.toInt() < 400)
        throw HttpContentError(reply->errorString(), request.url);

    takeIn();
    if (ending == Ending::none && decoder->finish() != HttpBodyDecoder::State::reading)
        ending = Ending::content;
    if (ending != Ending::none)
        throwEnding(ending, options, request, transferLimit, bodyLimit);
    co_return responseOf(*reply, status.toInt(), decoder->takeBody());
}

bool followsRedirect(const QByteArray& method, int statusCode)
{
    if (method != "GET" && method != "HEAD")
        return false;
    switch (statusCode) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QStringLiteral("https")  ? 443
                    : scheme == QStringLiteral("http") ? 80
                                                       : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(a) == effectivePort(b);
}

// A redirect never lowers https to http, and never leaves HTTP: Qt would read a file: or
// data: target as readily as a web address.
void checkRedirect(const QUrl& from, const QUrl& to)
{
    const QString fromScheme = from.scheme().toLower();
    const QString toScheme = to.scheme().toLower();
    const bool toHttp = toScheme == QStringLiteral("https") || toScheme == QStringLiteral("http");
    if (!toHttp || (fromScheme == QStringLiteral("https") && toScheme != fromScheme))
        throw HttpInsecureRedirectError(
            QStringLiteral("Redirect from %1 to %2 refused").arg(fromScheme, toScheme), from);
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options)
    : m_options(std::move(options)), m_manager(NetworkAccessPool::forThisThread(m_options.tlsTrust))
{
}

HttpClient::~HttpClient() = default;

std::shared_ptr<HttpClient> HttpClient::create()
{
    if (const auto& factory = installedFactory())
        return factory();
    return std::make_shared<HttpClient>();
}

void HttpClient::installFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // Copies, because this client may be gone before the request ends.
    auto manager = m_manager;
    const auto options = m_options;
    checkHeaders(request);
    for (int redirects = 0;; ++redirects) {
        HttpResponse response = co_await exchange(manager, options, request);
        const auto location = response.header(QStringLiteral("location"));
        if (!location || !followsRedirect(request.method, response.statusCode))
            co_return response;
        if (redirects >= options.maxRedirects)
            throw HttpProtocolError(QStringLiteral("Redirect limit exceeded"), request.url);
        const QUrl target = request.url.resolved(QUrl(*location));
        checkRedirect(request.url, target);
        if (!sameOrigin(target, request.url))
            request.headers.removeIgnoringCase(QStringLiteral("Authorization"));
        request.url = target;
    }
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    return send(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, HttpHeaders headers, QByteArray body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    return send(std::move(request));
}

} // namespace velmo
