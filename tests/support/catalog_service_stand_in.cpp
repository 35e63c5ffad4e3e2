#include "support/catalog_service_stand_in.h"

#include <QCryptographicHash>

#include <utility>

namespace velmo::test {

CatalogServiceStandIn::CatalogServiceStandIn(ApiStandIn& standIn)
{
    // An empty catalog first, so a request arriving before any setCatalog still gets a body and a
    // tag.
    setCatalog(nlohmann::json::array());
    standIn.route("GET", path(),
                  [this](const RecordedRequest& request) { return answer(request); });
}

QString CatalogServiceStandIn::path()
{
    return QStringLiteral("/api/v1/vpn/servers");
}

void CatalogServiceStandIn::setCatalog(nlohmann::json rows, std::optional<QString> serversRevision,
                                       std::optional<QString> configsRevision)
{
    m_body = QByteArray::fromStdString(
        serverCatalogBody(rows, serversRevision, std::move(configsRevision)).dump());
    // First 16 hex digits of the body's SHA-1, quoted: the same rows give the same tag, and
    // changed bytes give a new one.
    m_etag = QStringLiteral("\"%1\"").arg(QString::fromLatin1(
        QCryptographicHash::hash(m_body, QCryptographicHash::Sha1).toHex().left(16)));
    // Moved only after the body was built from it; configsRevision goes into the body alone.
    m_serversRevision = std::move(serversRevision);
}

void CatalogServiceStandIn::setRealisticCatalog(const ServerCatalogShape& shape)
{
    setCatalog(realisticServerRows(shape), QStringLiteral("rev-%1").arg(shape.count));
}

StandInAnswer CatalogServiceStandIn::answer(const RecordedRequest& request)
{
    // Exact comparison with the quoted tag; a missing header, a list of tags or a weak tag never
    // matches.
    const bool unchanged = request.header(QStringLiteral("If-None-Match")) == m_etag;
    StandInAnswer reply = unchanged ? StandInAnswer::empty(304)
                                    : StandInAnswer::text(200, m_body, "application/json");
    reply.withHeader("ETag", m_etag.toUtf8());
    if (m_serversRevision)
        reply.withHeader("X-Servers-Revision", m_serversRevision->toUtf8());
    // exchange clears the gate, so only the next answer waits and later ones go out at once.
    if (gate)
        reply.heldUntil(*std::exchange(gate, std::nullopt));
    return reply;
}

} // namespace velmo::test
