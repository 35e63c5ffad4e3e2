#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <stdexcept>

namespace velmo {

// Why a request got no complete response.
enum class HttpTransportErrorKind {
    socket,           // no connection, or the connection broke: refused, unreachable, reset, closed
    protocol,         // the answer was not valid HTTP, or too many redirects
    tls,              // the TLS handshake failed, for example an untrusted certificate
    timeout,          // the connect or transfer limit ran out
    bodyTooLarge,     // the answer's body, decoded, passed the size limit
    content,          // the answer's body could not be decoded by its content coding
    insecureRedirect, // a redirect to a weaker scheme, or away from HTTP, was refused
    invalidHeader,    // a header would have broken the request apart; nothing was sent
};

// A request that ended without a complete response. Callers tell the kinds apart by type
// or by `kind`.
class HttpTransportError : public std::runtime_error {
public:
    HttpTransportError(HttpTransportErrorKind kind, const QString& message, QUrl url);

    HttpTransportErrorKind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const QUrl& url() const { return m_url; }

private:
    HttpTransportErrorKind m_kind;
    QString m_message;
    QUrl m_url;
};

class HttpSocketError : public HttpTransportError {
public:
    HttpSocketError(const QString& message, QUrl url)
        : HttpTransportError(HttpTransportErrorKind::socket, message, std::move(url))
    {
    }
};

class HttpProtocolError : public HttpTransportError {
public:
    HttpProtocolError(const QString& message, QUrl url)
        : HttpTransportError(HttpTransportErrorKind::protocol, message, std::move(url))
    {
    }
};

class HttpTlsError : public HttpTransportError {
public:
    HttpTlsError(const QString& message, QUrl url)
        : HttpTransportError(HttpTransportErrorKind::tls, message, std::move(url))
    {
    }
};

class HttpTimeoutError : public HttpTransportError {
public:
    HttpTimeoutError(const QString& message, QUrl url, std::chrono::milliseconds limit)
        : HttpTransportError(HttpTransportErrorKind::timeout, message, std::move(url)),
          m_limit(limit)
    {
    }
    std::chrono::milliseconds limit() const { return m_limit; }

private:
    std::chrono::milliseconds m_limit;
};

class HttpBodyTooLargeError : public HttpTransportError {
public:
    HttpBodyTooLargeError(const QString& message, QUrl url, qint64 limit)
        : HttpTransportError(HttpTransportErrorKind::bodyTooLarge, message, std::move(url)),
          m_limit(limit)
    {
    }
    qint64 limit() const { return m_limit; }

private:
    qint64 m_limit;
};

class HttpContentError : public HttpTransportError {
public:
    HttpContentError(const QString& message, QUrl url)
        : HttpTransportError(HttpTransportErrorKind::content, message, std::move(url))
    {
    }
};

class HttpInsecureRedirectError : public HttpTransportError {
public:
    HttpInsecureRedirectError(const QString& message, QUrl url)
        : HttpTransportError(HttpTransportErrorKind::insecureRedirect, message, std::move(url))
    {
    }
};

class HttpInvalidHeaderError : public HttpTransportError {
public:
    HttpInvalidHeaderError(const QString& message, QUrl url)
        : HttpTransportError(HttpTransportErrorKind::invalidHeader, message, std::move(url))
    {
    }
};

} // namespace velmo
