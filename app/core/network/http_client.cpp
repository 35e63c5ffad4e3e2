#include "core/network/http_client.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace velmo {

namespace {

HttpClient::Factory& installedFactory()
{
    static HttpClient::Factory factory;
    return factory;
}

struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QNetworkRequest networkRequest(const HttpRequest& request, const HttpClientOptions& options)
{
    QNetworkRequest result(request.url);
    for (const auto& [name, value] : request.headers.entries())
        result.setRawHeader(name.toUtf8(), value.toUtf8());
    // Redirects are ours to follow, so that the Authorization header stays on its origin.
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        QNetworkRequest::ManualRedirectPolicy);
    result.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (options.tlsConfiguration)
        result.setSslConfiguration(*options.tlsConfiguration);
    return result;
}

QNetworkReply* dispatch(QNetworkAccessManager& manager, const QNetworkRequest& networkRequest,
                        const HttpRequest& request)
{
    if (!request.body && request.method == "GET")
        return manager.get(networkRequest);
    if (!request.body && request.method == "HEAD")
        return manager.head(networkRequest);
    // A custom request sends exactly our headers: Qt's POST and PUT would add a Content-Type.
    return manager.sendCustomRequest(networkRequest, request.method,
                                     request.body.value_or(QByteArray()));
}

// Errors below the content range are failures of the connection or the proxy; the content,
// protocol-operation and server ranges stand for HTTP statuses and so are responses.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return false;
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
    default:
        throw HttpSocketError(text, url);
    }
}

HttpResponse responseOf(QNetworkReply& reply, int statusCode)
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
    response.body = reply.readAll();
    return response;
}

enum class Expiry { none, connect, transfer };

// One exchange without following redirects.
QCoro::Task<HttpResponse> exchange(std::shared_ptr<QNetworkAccessManager> manager,
                                   HttpClientOptions options, HttpRequest request)
{
    const auto transferLimit = request.timeLimit.value_or(options.timings.transferLimit);
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        dispatch(*manager, networkRequest(request, options), request));

    Expiry expiry = Expiry::none;
    QTimer transferTimer;
    transferTimer.setSingleShot(true);
    transferTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&transferTimer, &QTimer::timeout, reply.get(), [&] {
        expiry = Expiry::transfer;
        reply->abort();
    });
    transferTimer.start(transferLimit);

    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    connectTimer.setTimerType(Qt::PreciseTimer);
    if (options.timings.connectTimeout) {
        QObject::connect(&connectTimer, &QTimer::timeout, reply.get(), [&] {
            expiry = Expiry::connect;
            reply->abort();
        });
        // Any of these means the connection stands.
        QObject::connect(reply.get(), &QNetworkReply::encrypted, &connectTimer, &QTimer::stop);
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &connectTimer, &QTimer::stop);
        QObject::connect(reply.get(), &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
        connectTimer.start(*options.timings.connectTimeout);
    }

    co_await reply.get();
    transferTimer.stop();
    connectTimer.stop();

    if (expiry == Expiry::connect)
        throw HttpTimeoutError(QStringLiteral("Connection not made within %1 ms")
                                   .arg(options.timings.connectTimeout->count()),
                               request.url, *options.timings.connectTimeout);
    if (expiry == Expiry::transfer)
        throw HttpTimeoutError(
            QStringLiteral("No complete response within %1 ms").arg(transferLimit.count()),
            request.url, transferLimit);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportFailure(reply->error()))
        throwTransportError(reply->error(), reply->errorString(), request.url);
    co_return responseOf(*reply, status.toInt());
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

} // namespace

HttpClient::HttpClient(HttpClientOptions options)
    : m_options(std::move(options)),
      m_manager(new QNetworkAccessManager,
                [](QNetworkAccessManager* manager) { manager->deleteLater(); })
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
    for (int redirects = 0;; ++redirects) {
        HttpResponse response = co_await exchange(manager, options, request);
        const auto location = response.header(QStringLiteral("location"));
        if (!location || !followsRedirect(request.method, response.statusCode))
            co_return response;
        if (redirects >= options.maxRedirects)
            throw HttpProtocolError(QStringLiteral("Redirect limit exceeded"), request.url);
        const QUrl target = request.url.resolved(QUrl(*location));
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
