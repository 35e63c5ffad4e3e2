#pragma once

#include "support/api_stand_in.h"

#include <QList>
#include <QString>

#include "platform/json.h"

#include <optional>

namespace velmo::test {

// A desktop release as the service lists it.
struct StandInRelease {
    QString version;
    QString downloadUrl;
    bool mandatory = false;
    QString title;
    QStringList changelog;

    nlohmann::json json() const;
};

// The bootstrap document and the update endpoints of the service on a stand-in. The check
// answers from the newest release against the version the client sends; without the check
// endpoint it answers 404, as older services do. Tests replace single routes for other answers.
class UpdateServiceStandIn {
public:
    explicit UpdateServiceStandIn(ApiStandIn& standIn);
    UpdateServiceStandIn(const UpdateServiceStandIn&) = delete;
    UpdateServiceStandIn& operator=(const UpdateServiceStandIn&) = delete;

    static QString bootstrapPath() { return QStringLiteral("/api/v1/bootstrap"); }
    static QString checkPath() { return QStringLiteral("/api/v1/updates/check"); }
    static QString listPath() { return QStringLiteral("/api/v1/updates"); }

    // The bootstrap document's `data`.
    nlohmann::json bootstrapData = {{"config", {{"maintenance", false}}}};
    // Newest first.
    QList<StandInRelease> releases;
    bool checkEndpoint = true;

private:
    StandInAnswer check(const RecordedRequest& request) const;
    StandInAnswer list() const;
};

} // namespace velmo::test
