#pragma once

#include "support/api_stand_in.h"
#include "support/server_catalog.h"

#include <QString>

#include "platform/json.h"

#include <optional>

namespace velmo::test {

// The catalog endpoint of the service (GET /vpn/servers) on a stand-in: it serves the rows set
// last with an entity tag of their content and the catalog revision as a header, and answers
// 304 to an If-None-Match that names the current tag. Tests replace the route for other shapes.
class CatalogServiceStandIn {
public:
    explicit CatalogServiceStandIn(ApiStandIn& standIn);
    CatalogServiceStandIn(const CatalogServiceStandIn&) = delete;
    CatalogServiceStandIn& operator=(const CatalogServiceStandIn&) = delete;

    // The path the client requests, below the stand-in's API base.
    static QString path();

    void setCatalog(nlohmann::json rows, std::optional<QString> serversRevision = std::nullopt,
                    std::optional<QString> configsRevision = std::nullopt);
    // A realistic catalog of this shape, with the revision "rev-<count>".
    void setRealisticCatalog(const ServerCatalogShape& shape);

    // The quoted entity tag of the rows served now.
    const QString& etag() const { return m_etag; }
    // While set, the next catalog answer waits for the gate.
    std::optional<Completer<void>> gate;

private:
    StandInAnswer answer(const RecordedRequest& request);

    QByteArray m_body;
    QString m_etag;
    std::optional<QString> m_serversRevision;
};

} // namespace velmo::test
