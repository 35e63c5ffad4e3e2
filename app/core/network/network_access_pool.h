#pragma once

#include "core/network/tls_trust.h"

#include <memory>

class QNetworkAccessManager;

namespace velmo {

// The connection pools of the HTTP clients: one QNetworkAccessManager per thread and TLS
// trust, shared by every client that asks, so that the service clients of a thread reuse
// connections and TLS sessions. Clients with another trust object get a pool of their own,
// even when its configuration is the same: Qt reuses a connection by host alone, and one
// opened under another trust must not carry their requests. A manager lives while a client
// or a request holds it.
class NetworkAccessPool {
public:
    // None stands for the platform's defaults.
    static std::shared_ptr<QNetworkAccessManager>
    forThisThread(const std::shared_ptr<const TlsTrust>& tlsTrust);
};

} // namespace velmo
