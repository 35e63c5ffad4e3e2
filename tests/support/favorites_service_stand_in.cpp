/*
 * Serves the account's favourites list for HTTP tests: the constructor routes GET, PUT and PATCH
 * on one path of an ApiStandIn to handlers that check the bearer, validate the JSON body and
 * answer with the whole current list. PUT replaces the list; PATCH applies add and remove
 * operations to a copy and keeps it only when every operation is valid. Both store through
 * setFavorites, so each accepted change moves the version on by one.
 */
#include "support/favorites_service_stand_in.h"

namespace velmo::test {

namespace {

// Error answers wrap the code and message in the service's error envelope with the given status.
StandInAnswer refused(int status, const QString& code, const QString& message)
{
    return StandInAnswer::json(status, errorEnvelope(code, message));
}

// The identifiers of a list of {"server_id": ...} objects; none when the list is malformed.
std::optional<QStringList> serverIdsIn(const nlohmann::json& list)
{
    if (!list.is_array())
        return std::nullopt;
    QStringList ids;
    for (const auto& item : list) {
        // One malformed item rejects the whole list rather than being skipped.
        if (!item.is_object() || !item.contains("server_id") || !item["server_id"].is_string())
            return std::nullopt;
        ids << QString::fromStdString(item["server_id"].get<std::string>());
    }
    return ids;
}

} // namespace

FavoritesServiceStandIn::FavoritesServiceStandIn(
    ApiStandIn& standIn, std::function<bool(const QString& token)> acceptsBearer)
    : m_acceptsBearer(std::move(acceptsBearer))
{
    standIn.route("GET", path(), [this](const RecordedRequest& request) { return get(request); });
    standIn.route("PUT", path(), [this](const RecordedRequest& request) { return put(request); });
    standIn.route("PATCH", path(),
                  [this](const RecordedRequest& request) { return patch(request); });
}

QString FavoritesServiceStandIn::path()
{
    return QStringLiteral("/api/v1/vpn/user/favorites");
}

void FavoritesServiceStandIn::setFavorites(QStringList serverIds)
{
    m_favorites = std::move(serverIds);
    // The version moves on even when the list is unchanged: a PUT of the same list still turns v2
    // into v3.
    ++m_version;
}

QString FavoritesServiceStandIn::version() const
{
    // Version 1 reads "v1"; the same text goes into the body, the entity tag and the PATCH
    // comparison.
    return QStringLiteral("v%1").arg(m_version);
}

StandInAnswer FavoritesServiceStandIn::currentAnswer(int status) const
{
    auto favorites = nlohmann::json::array();
    for (const auto& id : m_favorites)
        favorites.push_back({{"server_id", id.toStdString()}});
    auto answer = StandInAnswer::json(
        status, successEnvelope({{"favorites", favorites}, {"version", version().toStdString()}}));
    // The tag is the version in double quotes, so version 3 sends "v3" wrapped in quote
    // characters.
    answer.withHeader("ETag", QStringLiteral("\"%1\"").arg(version()).toUtf8());
    return answer;
}

bool FavoritesServiceStandIn::authorized(const RecordedRequest& request) const
{
    const QString authorization =
        request.header(QStringLiteral("Authorization")).value_or(QString());
    // Only the exact prefix "Bearer " with one space is accepted, and the token is everything
    // after its seven characters; a missing header becomes an empty string and fails the prefix
    // check.
    return authorization.startsWith(QStringLiteral("Bearer ")) &&
           m_acceptsBearer(authorization.mid(7));
}

StandInAnswer FavoritesServiceStandIn::get(const RecordedRequest& request) const
{
    if (!authorized(request))
        return refused(401, QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated."));
    return currentAnswer();
}

StandInAnswer FavoritesServiceStandIn::put(const RecordedRequest& request)
{
    if (!authorized(request))
        return refused(401, QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated."));
    const auto body = request.json();
    // A body that is not an object, lacks favorites, or holds a malformed item gets 422; an empty
    // list is valid and clears the favourites.
    const auto ids = body.is_object() && body.contains("favorites") ? serverIdsIn(body["favorites"])
                                                                    : std::nullopt;
    if (!ids)
        return refused(422, QStringLiteral("validation_failed"),
                       QStringLiteral("The favorites field must be a list of servers."));
    setFavorites(*ids);
    return currentAnswer();
}

StandInAnswer FavoritesServiceStandIn::patch(const RecordedRequest& request)
{
    if (!authorized(request))
        return refused(401, QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated."));
    const auto body = request.json();
    // The operations field is checked before the version, so a body without it gets 422 even when
    // its version is stale.
    if (!body.is_object() || !body.contains("operations") || !body["operations"].is_array())
        return refused(422, QStringLiteral("validation_failed"),
                       QStringLiteral("The operations field is required."));
    // The version check is optional: a PATCH without last_known_version applies to the list as it
    // is now. The comparison is against a JSON string, so a number 1 does not match "v1".
    if (body.contains("last_known_version") &&
        body["last_known_version"] != nlohmann::json(version().toStdString()))
        return refused(409, QStringLiteral("version_conflict"),
                       QStringLiteral("Favorites changed on another device."));
    // Operations change a copy, so a bad operation late in the list leaves the stored list and
    // version untouched.
    QStringList changed = m_favorites;
    for (const auto& operation : body["operations"]) {
        if (!operation.is_object() || !operation.contains("server_id") ||
            !operation["server_id"].is_string())
            return refused(422, QStringLiteral("validation_failed"),
                           QStringLiteral("Each operation needs a server_id."));
        const QString id = QString::fromStdString(operation["server_id"].get<std::string>());
        // A missing op reads as empty and is refused as unknown; adding an id already present or
        // removing an absent one changes nothing, yet the version still moves on.
        const auto op = operation.value("op", std::string());
        if (op == "add" && !changed.contains(id))
            changed << id;
        else if (op == "remove")
            changed.removeAll(id);
        else if (op != "add")
            return refused(422, QStringLiteral("validation_failed"),
                           QStringLiteral("Unknown operation."));
    }
    setFavorites(changed);
    return currentAnswer();
}

} // namespace velmo::test
