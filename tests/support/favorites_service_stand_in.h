#pragma once

#include "support/api_stand_in.h"

#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <functional>

namespace velmo::test {

// The account's favourites on a stand-in service: GET, PUT and PATCH of /vpn/user/favorites
// with the service's answers. Every change moves the version on; a PATCH that names another
// version than the current one is refused with 409. Answers carry the version both in the body
// and as the entity tag.
class FavoritesServiceStandIn {
public:
    // Requests whose bearer `acceptsBearer` refuses get 401.
    FavoritesServiceStandIn(ApiStandIn& standIn,
                            std::function<bool(const QString& token)> acceptsBearer);
    FavoritesServiceStandIn(const FavoritesServiceStandIn&) = delete;
    FavoritesServiceStandIn& operator=(const FavoritesServiceStandIn&) = delete;

    static QString path();

    const QStringList& favorites() const { return m_favorites; }
    void setFavorites(QStringList serverIds);
    QString version() const;

    // The service's answer with the current list.
    StandInAnswer currentAnswer(int status = 200) const;

private:
    StandInAnswer get(const RecordedRequest& request) const;
    StandInAnswer put(const RecordedRequest& request);
    StandInAnswer patch(const RecordedRequest& request);
    bool authorized(const RecordedRequest& request) const;

    std::function<bool(const QString&)> m_acceptsBearer;
    QStringList m_favorites;
    int m_version = 1;
};

} // namespace velmo::test
