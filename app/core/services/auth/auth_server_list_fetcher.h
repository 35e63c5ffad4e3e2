#pragma once

#include "core/models/server_list_fetch_result.h"
#include "core/network/http_client.h"
#include "core/network/http_headers.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

// Fetches the server catalog (GET /vpn/servers, first page of 100 rows) conditionally: a known
// entity tag goes out as If-None-Match, and 304 hands back the tag and revision to keep.
// Raises on every failure (network, an unreadable body or row, a refusal, any other status);
// the caller keeps its cached catalog then.
class AuthServerListFetcher {
public:
    // Receives the configs revision of every successful answer, none included.
    using ConfigsRevisionReceiver = std::function<void(std::optional<QString>)>;

    explicit AuthServerListFetcher(std::shared_ptr<HttpClient> client = HttpClient::create());

    QCoro::Task<ServerListFetchResult> fetchIfChanged(HttpHeaders extraHeaders,
                                                      std::optional<QString> etag,
                                                      std::optional<QString> knownRevision,
                                                      ConfigsRevisionReceiver onConfigsRevision,
                                                      bool conditional);

    // How long a catalog request may take before the transport gives up on it.
    std::chrono::milliseconds transferLimit() const
    {
        return m_client->options().timings.transferLimit;
    }

private:
    std::shared_ptr<HttpClient> m_client;
};

} // namespace velmo
