#pragma once

#include <QString>

#include "platform/json.h"

#include <optional>

namespace velmo::test {

// A catalog shaped like the service's GET /vpn/servers: servers spread over the countries in
// turn, with the row shapes the service mixes (country as an object or as name and code,
// numbers as texts, "ip" or "ip_address", "ping" or "ping_ms"), a partner row every
// `partnerEvery` servers (stable key "partner|<country>-<n>", source "partner") and, when
// asked, catalog-display and preview rows. The same arguments give the same rows.
struct ServerCatalogShape {
    int count = 50;
    int partnerEvery = 10;
    int catalogDisplayRows = 0;
    int previewRows = 0;
    // Rows over some fifty cities in about forty countries instead of twelve places.
    bool worldwide = false;
};

// One full catalog row of a public server, with `extra`'s members put over it.
nlohmann::json catalogRow(const QString& id, const char* countryCode = "DE",
                          const char* countryName = "Germany",
                          nlohmann::json extra = nlohmann::json::object());

nlohmann::json realisticServerRows(const ServerCatalogShape& shape);

// The service's answer body for the rows: the success envelope whose "data" holds "servers"
// and, when given, the catalog and configs revisions.
nlohmann::json serverCatalogBody(const nlohmann::json& rows,
                                 std::optional<QString> serversRevision = std::nullopt,
                                 std::optional<QString> configsRevision = std::nullopt);

} // namespace velmo::test
