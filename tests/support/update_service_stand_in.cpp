/*
 * A fake update service for the client tests. The constructor registers three GET routes on an
 * ApiStandIn: the bootstrap document, the update check and the release list. Each route reads the
 * public fields at request time, so a test can change `releases`, `checkEndpoint` or
 * `bootstrapData` after construction. The check and the list build their JSON from
 * `StandInRelease::json`.
 */
#include "support/update_service_stand_in.h"

#include "core/models/update_info.h"

namespace velmo::test {

nlohmann::json StandInRelease::json() const
{
    // Every release reports a fixed 1 MiB file size and the "linux" platform; only version and
    // mandatory come from the test.
    nlohmann::json release{{"version", utf8(version)},
                           {"is_mandatory", mandatory},
                           {"file_size", 1048576},
                           {"platform", "linux"}};
    // Empty URL and title leave their keys out entirely, so a test can check how the client
    // handles a missing field.
    if (!downloadUrl.isEmpty())
        release["download_url"] = utf8(downloadUrl);
    if (!title.isEmpty())
        release["title"] = utf8(title);
    // The changelog key is always present, as an empty array when there are no lines.
    auto lines = nlohmann::json::array();
    for (const QString& line : changelog)
        lines.push_back(utf8(line));
    release["changelog"] = lines;
    return release;
}

UpdateServiceStandIn::UpdateServiceStandIn(ApiStandIn& standIn)
{
    standIn.route("GET", bootstrapPath(), [this](const RecordedRequest&) {
        return StandInAnswer::json(200, successEnvelope(bootstrapData));
    });
    standIn.route("GET", checkPath(), [this](const RecordedRequest& r) { return check(r); });
    standIn.route("GET", listPath(), [this](const RecordedRequest&) { return list(); });
}

StandInAnswer UpdateServiceStandIn::check(const RecordedRequest& request) const
{
    if (!checkEndpoint)
        return StandInAnswer::json(
            404, errorEnvelope(QStringLiteral("not_found"), QStringLiteral("Not found.")));
    const QString current = request.query.queryItemValue(QStringLiteral("current_version"));
    // With no releases the check echoes the client's version as the latest: current "1.2.0"
    // answers latest "1.2.0" with no update available.
    if (releases.isEmpty())
        return StandInAnswer::json(200, {{"update_available", false},
                                         {"latest_version", utf8(current)},
                                         {"current_version", utf8(current)}});
    const StandInRelease& newest = releases.first();
    nlohmann::json answer = newest.json();
    // The check names the version `latest_version`, so the release's own `version` key is dropped;
    // its other fields are kept.
    answer.erase("version");
    answer["latest_version"] = utf8(newest.version);
    answer["current_version"] = utf8(current);
    // Availability rests only on `compareVersions` ranking the first listed release above the sent
    // version; the other releases are never consulted.
    answer["update_available"] = compareVersions(newest.version, current) > 0;
    return StandInAnswer::json(200, answer);
}

StandInAnswer UpdateServiceStandIn::list() const
{
    auto updates = nlohmann::json::array();
    for (const StandInRelease& release : releases)
        updates.push_back(release.json());
    return StandInAnswer::json(
        200, {{"updates", updates}, {"total", releases.size()}, {"platform", "linux"}});
}

} // namespace velmo::test
