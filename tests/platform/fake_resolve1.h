/*
 * Answers the four resolve1 link calls as a D-Bus object, recording each as one line of text in
 * calls so tests can compare the arguments as plain strings. When refuse is set, the call is
 * recorded first and then answered with an AccessDenied error.
 */
#pragma once

#include "platform/resolved_tunnel_resolvers.h"

#include <QDBusContext>
#include <QDBusError>
#include <QHostAddress>
#include <QObject>
#include <QStringList>

namespace velmo::test {

// systemd-resolved's link calls as the tunnel makes them, recorded; refuses while `refuse`.
class FakeResolve1 : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.resolve1.Manager")

public:
    QStringList calls;
    bool refuse = false;

public slots:
    void SetLinkDNS(int index, const QList<velmo::ResolvedLinkAddress>& servers)
    {
        QStringList addresses;
        for (const velmo::ResolvedLinkAddress& server : servers) {
            quint32 value = 0;
            // Folds the address bytes with the first byte most significant, so bytes 10, 8, 0, 1
            // give 0x0A080001, which QHostAddress prints as 10.8.0.1.
            for (const char byte : server.address)
                value = value << 8 | static_cast<quint8>(byte);
            addresses
                << QStringLiteral("%1/%2").arg(QHostAddress(value).toString()).arg(server.family);
        }
        answer(QStringLiteral("SetLinkDNS %1 %2").arg(index).arg(addresses.join(QLatin1Char(','))));
    }
    void SetLinkDomains(int index, const QList<velmo::ResolvedLinkDomain>& domains)
    {
        QStringList names;
        for (const velmo::ResolvedLinkDomain& domain : domains)
            names << domain.domain + (domain.routingOnly ? QStringLiteral(":routing") : QString());
        answer(QStringLiteral("SetLinkDomains %1 %2").arg(index).arg(names.join(QLatin1Char(','))));
    }
    void SetLinkDefaultRoute(int index, bool enable)
    {
        answer(QStringLiteral("SetLinkDefaultRoute %1 %2")
                   .arg(index)
                   .arg(enable ? QStringLiteral("true") : QStringLiteral("false")));
    }
    void RevertLink(int index) { answer(QStringLiteral("RevertLink %1").arg(index)); }

private:
    void answer(const QString& call)
    {
        // The call is recorded before any refusal, so a test sees the refused calls too.
        calls << call;
        // sendErrorReply comes from QDBusContext and applies to the D-Bus call currently being
        // delivered to this object.
        if (refuse)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not allowed"));
    }
};

} // namespace velmo::test
