#pragma once

#include "platform/tunnel_resolvers.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace velmo {

class NftablesTunnelResolvers;
class ResolvedTunnelResolvers;

// The tunnel's resolvers on this machine: through systemd-resolved when it runs and the
// system's lookups go to its stub; otherwise through our nftables redirect. Release undoes
// both, so whatever an earlier run left goes too.
class LinuxTunnelResolvers final : public TunnelResolvers {
public:
    struct Parts {
        std::shared_ptr<ResolvedTunnelResolvers> resolved;
        std::shared_ptr<NftablesTunnelResolvers> nftables;
        // The resolver configuration the C library reads.
        QString resolvConf = QStringLiteral("/etc/resolv.conf");
    };

    LinuxTunnelResolvers();
    explicit LinuxTunnelResolvers(Parts parts);
    ~LinuxTunnelResolvers() override;

    QCoro::Task<void> use(QString device, QStringList resolvers) override;
    QCoro::Task<void> release(QString device) override;

    // Whether the C library's resolvers are only resolved's stub listeners.
    static bool sendsLookupsToStub(const QByteArray& resolvConf);

private:
    QCoro::Task<bool> resolvedHandlesLookups();

    Parts m_parts;
};

} // namespace velmo
