/*
 * Chooses between systemd-resolved and the nftables redirect on each use: resolved only when
 * resolv.conf sends every lookup to its stub and the service runs. The default constructor builds
 * both parts; the Parts constructor lets them and the resolv.conf path be supplied.
 */
#include "platform/linux_tunnel_resolvers.h"

#include "platform/nftables_tunnel_resolvers.h"
#include "platform/resolved_tunnel_resolvers.h"

#include <QFile>

namespace velmo {

LinuxTunnelResolvers::LinuxTunnelResolvers()
    : LinuxTunnelResolvers(Parts{std::make_shared<ResolvedTunnelResolvers>(),
                                 std::make_shared<NftablesTunnelResolvers>()})
{
}

LinuxTunnelResolvers::LinuxTunnelResolvers(Parts parts) : m_parts(std::move(parts))
{
}

LinuxTunnelResolvers::~LinuxTunnelResolvers() = default;

bool LinuxTunnelResolvers::sendsLookupsToStub(const QByteArray& resolvConf)
{
    bool any = false;
    // Example: a sole stub nameserver line gives true; one more nameserver line with any other
    // address gives false; a file with no nameserver line gives false.
    for (const QByteArray& rawLine : resolvConf.split('\n')) {
        // simplified collapses tabs and runs of spaces, so splitting on one space yields the
        // words.
        const QList<QByteArray> words = rawLine.simplified().split(' ');
        if (words.size() < 2 || words.first() != "nameserver")
            continue;
        if (words.at(1) != "127.0.0.53" && words.at(1) != "127.0.0.54")
            return false;
        any = true;
    }
    return any;
}

QCoro::Task<bool> LinuxTunnelResolvers::resolvedHandlesLookups()
{
    // With resolv.conf naming the upstream servers themselves, resolved's link settings
    // would steer nothing.
    QFile file(m_parts.resolvConf);
    // Only the first 64 KiB are read; a file that cannot be opened counts as lookups not going
    // through resolved.
    if (!file.open(QIODevice::ReadOnly) || !sendsLookupsToStub(file.read(64 * 1024)))
        co_return false;
    const bool running = co_await m_parts.resolved->isRunning();
    co_return running;
}

QCoro::Task<void> LinuxTunnelResolvers::use(QString device, QStringList resolvers)
{
    const bool throughResolved = co_await resolvedHandlesLookups();
    // The choice is made afresh on each use, so a change of resolv.conf or of resolved between
    // uses moves the resolvers to the other part.
    if (throughResolved) {
        // A redirect of an earlier use must not outlive the switch.
        co_await m_parts.nftables->release(device);
        co_await m_parts.resolved->use(device, resolvers);
    } else {
        co_await m_parts.nftables->use(device, resolvers);
    }
}

QCoro::Task<void> LinuxTunnelResolvers::release(QString device)
{
    // Both parts are released whichever one was used, nftables first.
    co_await m_parts.nftables->release(device);
    co_await m_parts.resolved->release(device);
}

} // namespace velmo
