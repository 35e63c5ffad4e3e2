#pragma once

#include "core/services/vpn/tap/tap_service_direct.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <optional>

namespace velmo {

// Where the query reads what `ip` does not tell.
struct TunnelAdapterSources {
    // The kernel's devices: the alias a device was given describes it.
    QString deviceRoot = QStringLiteral("/sys/class/net");
    // systemd-resolved's state of each link, one file per interface index: the DNS servers
    // set for that link.
    QString resolverLinkRoot = QStringLiteral("/run/systemd/resolve/netif");
};

// Looks up the tunnel's network interface: our device, else the first that looks like a VPN
// device, with its addresses from `ip -d -j addr`, its description from its alias and its DNS
// servers from the resolver's per-link configuration.
class TunnelAdapterQuery {
public:
    explicit TunnelAdapterQuery(TapCommandRunner runner = {}, TunnelAdapterSources sources = {});

    // One JSON object with the keys TunnelDetails reads, or {"found": false, ...} when no
    // device matched; none when `ip` failed or printed nothing.
    QCoro::Task<std::optional<nlohmann::json>> run();

    // The object for this `ip -d -j addr` output. Throws FormatError when it is unreadable.
    static nlohmann::json describe(const QByteArray& listing, const TunnelAdapterSources& sources);
    // The DNS servers of a resolver link state file, as plain addresses.
    static QStringList resolverLinkServers(const QByteArray& content);

private:
    TapCommandRunner m_runner;
    TunnelAdapterSources m_sources;
};

} // namespace velmo
