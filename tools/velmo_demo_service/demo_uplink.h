#pragma once

#include "support/open_vpn_test_bed.h"

#include <QString>

#include <sys/types.h>

namespace velmo::demo {

// The demo server's way out, set up on this host and in the server's namespace, and taken
// down again with the object:
// - the server's address stays on the demo's link: OpenVPN on this host adds a route to the
//   server through the default gateway when it redirects the default route, and a rule of
//   this run sends the address to a table of its own that holds the link;
// - what leaves the tunnel is forwarded and masqueraded in the namespace, and on this host
//   forwarded and masqueraded again; packets that arrive from the link look up the same table,
//   which holds a copy of this host's routes as they were at start, so that they never loop
//   back into a tunnel that redirects this host's default route.
// The table is named after `pid`; everything else of this host is left as found.
class DemoUplink {
public:
    DemoUplink(const test::OpenVpnTestBed& server, const test::OpenVpnTestBed::HostLink& link,
               pid_t pid);
    ~DemoUplink();
    DemoUplink(const DemoUplink&) = delete;
    DemoUplink& operator=(const DemoUplink&) = delete;

    // The route to the server is pinned to the demo's link.
    bool serverPinned() const { return m_serverPinned; }
    // Traffic from the tunnel is forwarded, and this host had a default route to send it on.
    bool forwarding() const { return m_forwarding; }
    bool hasUpstream() const { return m_upstream; }
    // Why forwarding could not be set up.
    const QString& failure() const { return m_failure; }

private:
    bool setUpNamespace(const test::OpenVpnTestBed& server);
    bool setUpHost();
    void copyRoutes();

    test::OpenVpnTestBed::HostLink m_link;
    QString m_table;
    QString m_serverRoute;
    bool m_serverPinned = false;
    bool m_forwarding = false;
    bool m_upstream = false;
    bool m_fromLinkRule = false;
    bool m_hostTable = false;
    // The host's forwarding switch as found, when this run turned it on.
    QByteArray m_forwardingBefore;
    QString m_failure;
};

} // namespace velmo::demo
