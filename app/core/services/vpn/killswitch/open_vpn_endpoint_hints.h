#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// What an OpenVPN profile says about the server the handshake goes to.
struct OpenVpnEndpointHints {
    // The `remote` hosts in profile order, repeats kept.
    QStringList hosts;
    // The distinct `remote` ports in first-seen order.
    QList<int> ports;
    // "tcp" or "udp".
    std::optional<QString> proto;
};

class OpenVpnConfigUtils {
public:
    // The first protocol word seen wins, from a `proto` line or the end of a `remote` line.
    static OpenVpnEndpointHints parseEndpointHints(const QString& profile);

    // The handshake port: the cached one, else the server's, else one the profile names
    // (443 for tcp and 1194 for udp when it names them), else the protocol's usual port.
    static int chooseHandshakePort(std::optional<int> cached, std::optional<int> serverPort,
                                   const QList<int>& hintPorts,
                                   const std::optional<QString>& proto);
};

} // namespace velmo
