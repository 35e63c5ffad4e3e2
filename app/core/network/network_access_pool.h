#pragma once

#include <QSslConfiguration>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velmo {

// The connection pools of the HTTP clients: one QNetworkAccessManager per thread and TLS
// configuration, shared by every client that asks, so that the service clients of a thread
// reuse connections and TLS sessions. Clients with another TLS configuration get a pool of
// their own: Qt reuses a connection by host alone, and one opened under another trust must
// not carry their requests. A manager lives while a client or a request holds it.
class NetworkAccessPool {
public:
    // None stands for the platform's defaults.
    static std::shared_ptr<QNetworkAccessManager>
    forThisThread(const std::optional<QSslConfiguration>& tlsConfiguration);
};

} // namespace velmo
